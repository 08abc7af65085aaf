// A token of the universal preprocessor: its UTF-8 text, whether later rules must leave it
// alone ("fixed"), and the byte range [begin, end) it covers in the text that was tokenised.
// The segment views turn lists of these into segment tokens with byte offsets.
//
//   Token token("word", /*is_fixed=*/false, /*begin=*/6);  // end is 10
//
// A plain value; thread-compatible.
#ifndef NLP_PREPROC_UPP2_TOKEN_H_
#define NLP_PREPROC_UPP2_TOKEN_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"

namespace nlp {
namespace universal_preprocessor {

class Token {
 public:
  // Empty text, not fixed, range (0, 0).
  Token() = default;
  // Not fixed, range (0, byte length of `text`).
  explicit Token(absl::string_view text) : Token(text, false) {}
  // Range (0, byte length of `text`).
  Token(absl::string_view text, bool is_fixed) : Token(text, is_fixed, 0) {}
  // Range (begin, begin + byte length of `text`).
  Token(absl::string_view text, bool is_fixed, int32_t begin)
      : Token(text, is_fixed, begin, begin + static_cast<int32_t>(text.size())) {}
  Token(absl::string_view text, bool is_fixed, int32_t begin, int32_t end)
      : text_(text), is_fixed_(is_fixed), begin_(begin), end_(end) {}

  const std::string& text() const { return text_; }
  void set_text(absl::string_view text) { text_ = std::string(text); }
  bool is_fixed() const { return is_fixed_; }
  void set_is_fixed(bool is_fixed) { is_fixed_ = is_fixed; }
  int32_t GetBegin() const { return begin_; }
  int32_t GetEnd() const { return end_; }
  void SetBegin(int32_t begin) { begin_ = begin; }
  void SetEnd(int32_t end) { end_ = end; }

  friend bool operator==(const Token& a, const Token& b) {
    return a.text_ == b.text_ && a.is_fixed_ == b.is_fixed_ && a.begin_ == b.begin_ &&
           a.end_ == b.end_;
  }
  friend bool operator!=(const Token& a, const Token& b) { return !(a == b); }

 private:
  std::string text_;
  bool is_fixed_ = false;
  int32_t begin_ = 0;
  int32_t end_ = 0;
};

// The log form: text, begin, end and "true" or "false" (fixed), separated by tabs.
std::ostream& operator<<(std::ostream& out, const Token& token);

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_TOKEN_H_
