/*
 * Methods of LazyString, which keeps its text in value_, a heap string created by set and freed by
 * clear. get and Equals treat a null value_ as the empty string.
 */
#include "strings/lazy_string.h"

#include <string>

namespace NUVIOx_strings {

void LazyString::CopyFrom(const LazyString& other) {
  if (&other == this) return;
  if (other.value_ == nullptr) {
    clear();
  } else {
    set(*other.value_);
  }
}

void LazyString::clear() {
  delete value_;
  value_ = nullptr;
}

void LazyString::set(absl::string_view text) {
  // Allocates even for "", so set("") leaves value_ non-null.
  if (value_ == nullptr) value_ = new std::string;
  value_->assign(text.data(), text.size());
}

bool LazyString::Equals(const LazyString& other) const {
  if (value_ == nullptr && other.value_ == nullptr) return true;
  // With only one side null, equality holds just when the other text is empty.
  if (value_ == nullptr) return other.value_->empty();
  if (other.value_ == nullptr) return value_->empty();
  return *value_ == *other.value_;
}

const std::string& LazyString::EmptyString() {
  // Never deleted, so the reference stays valid through exit; C++ makes this local static's
  // initialization thread-safe.
  static const std::string* const empty = new std::string;
  return *empty;
}

}  // namespace NUVIOx_strings
