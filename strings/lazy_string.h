// `NUVIOx_strings::LazyString`: a string that costs one pointer while it is empty.
//
// The text lives on the heap once `set` is first called; a never-set string and one set to ""
// both read as empty. Not thread-safe; `EmptyString()` is.

#ifndef STRINGS_LAZY_STRING_H_
#define STRINGS_LAZY_STRING_H_

#include <string>

#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

class LazyString {
 public:
  LazyString() = default;
  LazyString(const LazyString& other) { CopyFrom(other); }
  LazyString& operator=(const LazyString& other) {
    CopyFrom(other);
    return *this;
  }
  ~LazyString() { clear(); }

  // Takes the text of `other` (nothing when `other` is this string).
  void CopyFrom(const LazyString& other);
  // Frees the text; the string reads as empty.
  void clear();
  // Sets the text; allocates on first use, even for an empty text.
  void set(absl::string_view text);
  // The text, or the shared empty string while none was set.
  const std::string& get() const { return value_ != nullptr ? *value_ : EmptyString(); }
  // True when both texts are equal, a never-set string counting as empty.
  bool Equals(const LazyString& other) const;

  // A process-wide empty string, created on first use and never freed.
  static const std::string& EmptyString();

 private:
  std::string* value_ = nullptr;
};

}  // namespace NUVIOx_strings

#endif  // STRINGS_LAZY_STRING_H_
