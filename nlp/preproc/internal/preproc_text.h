// The legacy text model: a text (`PreProcText`) is a list of units (`TextUnit`), a unit a list of
// tokens (`Token`). Each token has a matching form, an output form and three spacing flags; the
// postprocessors rewrite tokens in place and the text is joined back with the spacing the flags
// ask for.
//
//   PreProcText text("Hello world\tSecond unit");
//   text.GetUnit(0)->GetToken(1)->attached_to_next_ = true;
//   std::string out = text.GetRawString(" ", "\n");
//
// Errors: a token index outside a unit stops the process (callers iterate within NTokens());
// GetUnit with a bad index logs a warning and returns null. Building from a string never fails.
//
// Thread-safety: none; a text belongs to one caller at a time.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_TEXT_H_
#define NLP_PREPROC_INTERNAL_PREPROC_TEXT_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

// A legacy token (unrelated to nlp::Token). The strings and flags are read and written directly.
class Token {
 public:
  Token() : Token("", "", true, false, false) {}
  explicit Token(const char* s) : Token(s, s, true, false, false) {}
  Token(const char* s, const char* raw, bool sp) : Token(s, raw, sp, false, false) {}
  Token(const char* s, const char* raw, bool sp, bool att) : Token(s, raw, sp, att, false) {}
  Token(const char* s, const char* raw, bool sp, bool att, bool zw)
      : string_(s), raw_string_(raw), space_precedes_(sp), attached_to_next_(att),
        zero_width_space_precedes_(zw) {}

  void SetString(absl::string_view s) { string_.assign(s.data(), s.size()); }
  void SetRawString(absl::string_view s) { raw_string_.assign(s.data(), s.size()); }

  std::string string_;      // matching form: what rules test and look up
  std::string raw_string_;  // output form
  bool space_precedes_;     // the token separator goes before this token
  bool attached_to_next_;   // no separator of any kind between this token and the next
  bool zero_width_space_precedes_;  // U+200B goes before this token
};

class TextUnit {
 public:
  TextUnit() = default;
  TextUnit(const TextUnit&) = delete;
  TextUnit& operator=(const TextUnit&) = delete;

  int NTokens() const { return static_cast<int>(tokens_.size()); }
  // The token at `i`; an index outside 0..NTokens()-1 stops the process.
  Token* GetToken(int i);
  const Token* GetConstToken(int i) const;
  // Sets the tokens at i-1, i and i+1 (null past either end) and returns the one at i.
  Token* GetTokenContext(int i, Token** prev, Token** cur, Token** next);

  void AppendToken(const Token& t);
  void AppendToken(const char* s);
  void AppendToken(const char* s, const char* raw, bool sp);
  void AppendToken(const char* s, const char* raw, bool sp, bool att, bool zw);
  void Clear() { tokens_.clear(); }

  // The non-empty matching strings joined by `token_sep`; `unit_sep` is not used by a unit.
  std::string GetString(absl::string_view token_sep, absl::string_view unit_sep) const;
  // The output strings joined as the spacing flags ask, with `token_sep` and `zero_width_sep`.
  std::string GetRawString(absl::string_view token_sep, absl::string_view zero_width_sep) const;

 private:
  void CheckIndex(int i) const;

  std::vector<std::unique_ptr<Token>> tokens_;
};

class PreProcText {
 public:
  PreProcText() = default;
  explicit PreProcText(absl::string_view s) { Set(s); }
  explicit PreProcText(const std::vector<std::string>* words);
  PreProcText(const PreProcText&) = delete;
  PreProcText& operator=(const PreProcText&) = delete;

  // Units at tabs (empty parts kept), tokens at spaces (empty pieces dropped).
  void Set(absl::string_view s);
  // One unit holding copies of `u`'s tokens.
  void Set(const TextUnit& u);
  void Clear() { units_.clear(); }

  int NUnits() const { return static_cast<int>(units_.size()); }
  int NTokens() const;
  // The unit at `i`, or null (with a warning) when `i` is out of range.
  TextUnit* GetUnit(int i) const;

  TextUnit* AppendNewUnit();
  // A unit of one token per space-separated word of `s`.
  TextUnit* AppendNewUnit(absl::string_view s);
  TextUnit* AppendNewUnit(std::vector<std::string>* words);

  // The units' strings joined by `unit_sep`.
  std::string GetString(absl::string_view token_sep, absl::string_view unit_sep) const;
  // The units' output strings (U+200B as the zero-width separator) joined by `unit_sep`.
  std::string GetRawString(absl::string_view token_sep, absl::string_view unit_sep) const;

  // Cuts every unit of more than `n` tokens into pieces of at most `n`, preferring to cut after
  // punctuation tokens. Returns true when a unit was cut; `n` below 1 changes nothing.
  bool BreakUnitsLongerThan(int n);

 private:
  std::vector<std::unique_ptr<TextUnit>> units_;
};

#endif  // NLP_PREPROC_INTERNAL_PREPROC_TEXT_H_
