/*
 * Implements the legacy text model declared in preproc_text.h. Parsing splits strings into units
 * at tabs and tokens at spaces. The two joins work differently: GetString keeps each token's
 * matching form, while GetRawString puts output forms back together using each token's spacing
 * flags. BreakUnitsLongerThan rebuilds the unit list so that no unit holds more than n tokens,
 * copying tokens into new units and preferring cuts after single-character punctuation.
 */
#include "nlp/preproc/internal/preproc_text.h"

#include <algorithm>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_split.h"

namespace {

// Passed by PreProcText::GetRawString as every unit's zero-width separator.
constexpr absl::string_view kZeroWidthSpace = "\xE2\x80\x8B";

// Tokens after which BreakUnitsLongerThan prefers to cut.
bool IsBreakPunctuation(const std::string& s) {
  // Only one-character tokens count, so a multi-character token such as "..." is never a preferred
  // break.
  return s.size() == 1 && absl::string_view(",.!?();:\"").find(s[0]) != absl::string_view::npos;
}

}  // namespace

// CHECK aborts the process rather than returning an error. The death test matches this message
// text.
void TextUnit::CheckIndex(int i) const {
  CHECK(i >= 0 && static_cast<size_t>(i) < tokens_.size())
      << "index < tokens_->size() (" << i << " vs. " << tokens_.size() << ")";
}

Token* TextUnit::GetToken(int i) {
  CheckIndex(i);
  return tokens_[i].get();
}

const Token* TextUnit::GetConstToken(int i) const {
  CheckIndex(i);
  return tokens_[i].get();
}

// All three out-parameters are always written. prev is null at index 0 and next is null at the
// last index.
Token* TextUnit::GetTokenContext(int i, Token** prev, Token** cur, Token** next) {
  CheckIndex(i);
  *prev = i > 0 ? tokens_[i - 1].get() : nullptr;
  *cur = tokens_[i].get();
  *next = i + 1 < NTokens() ? tokens_[i + 1].get() : nullptr;
  return *cur;
}

void TextUnit::AppendToken(const Token& t) { tokens_.push_back(std::make_unique<Token>(t)); }

void TextUnit::AppendToken(const char* s) { tokens_.push_back(std::make_unique<Token>(s)); }

void TextUnit::AppendToken(const char* s, const char* raw, bool sp) {
  tokens_.push_back(std::make_unique<Token>(s, raw, sp));
}

void TextUnit::AppendToken(const char* s, const char* raw, bool sp, bool att, bool zw) {
  tokens_.push_back(std::make_unique<Token>(s, raw, sp, att, zw));
}

std::string TextUnit::GetString(absl::string_view token_sep, absl::string_view) const {
  std::string result;
  for (const auto& token : tokens_) {
    // A token with an empty matching form is skipped entirely, with no separator for it.
    if (token->string_.empty()) continue;
    if (!result.empty()) result.append(token_sep.data(), token_sep.size());
    result += token->string_;
  }
  return result;
}

// The first output gets no separator whatever its flags say. A token gets the token separator,
// then the zero-width separator, each only when its flag is set and the previous token was not
// attached.
std::string TextUnit::GetRawString(absl::string_view token_sep,
                                   absl::string_view zero_width_sep) const {
  std::string result;
  bool previous_attached = false;
  for (const auto& token : tokens_) {
    if (!token->raw_string_.empty()) {
      const bool separate = !result.empty() && !previous_attached;
      if (separate && token->space_precedes_) result.append(token_sep.data(), token_sep.size());
      if (separate && token->zero_width_space_precedes_) {
        result.append(zero_width_sep.data(), zero_width_sep.size());
      }
      result += token->raw_string_;
    }
    // This is updated for every token, including those whose output is empty. An attached token
    // with empty output therefore still glues the outputs on either side of it: "a", attached "",
    // "b" gives "ab".
    previous_attached = token->attached_to_next_;
  }
  return result;
}

PreProcText::PreProcText(const std::vector<std::string>* words) {
  TextUnit* unit = AppendNewUnit();
  for (const std::string& word : *words) unit->AppendToken(word.c_str());
}

void PreProcText::Set(absl::string_view s) {
  Clear();
  // StrSplit keeps empty parts, so "" gives one empty unit and "a\t\tb" gives three units.
  for (absl::string_view part : absl::StrSplit(s, '\t')) AppendNewUnit(part);
}

void PreProcText::Set(const TextUnit& u) {
  Clear();
  TextUnit* unit = AppendNewUnit();
  for (int i = 0; i < u.NTokens(); ++i) unit->AppendToken(*u.GetConstToken(i));
}

int PreProcText::NTokens() const {
  int n = 0;
  for (const auto& unit : units_) n += unit->NTokens();
  return n;
}

TextUnit* PreProcText::GetUnit(int i) const {
  if (i < 0 || i >= NUnits()) {
    LOG(WARNING) << "unit index " << i << " out of bounds (valid range: 0.." << NUnits() - 1
                 << ")";
    return nullptr;
  }
  return units_[i].get();
}

TextUnit* PreProcText::AppendNewUnit() {
  units_.push_back(std::make_unique<TextUnit>());
  return units_.back().get();
}

TextUnit* PreProcText::AppendNewUnit(absl::string_view s) {
  TextUnit* unit = AppendNewUnit();
  // Only ' ' separates tokens, so tabs or newlines in s stay inside a token. Runs of spaces give
  // no empty tokens.
  for (absl::string_view word : absl::StrSplit(s, ' ', absl::SkipEmpty())) {
    // Token copies a C string, which ends at its first NUL byte.
    unit->AppendToken(std::string(word).c_str());
  }
  return unit;
}

TextUnit* PreProcText::AppendNewUnit(std::vector<std::string>* words) {
  TextUnit* unit = AppendNewUnit();
  for (const std::string& word : *words) unit->AppendToken(word.c_str());
  return unit;
}

std::string PreProcText::GetString(absl::string_view token_sep, absl::string_view unit_sep) const {
  std::string result;
  for (size_t i = 0; i < units_.size(); ++i) {
    // unit_sep goes between units even when a unit renders empty.
    if (i > 0) result.append(unit_sep.data(), unit_sep.size());
    result += units_[i]->GetString(token_sep, unit_sep);
  }
  return result;
}

std::string PreProcText::GetRawString(absl::string_view token_sep,
                                      absl::string_view unit_sep) const {
  std::string result;
  for (size_t i = 0; i < units_.size(); ++i) {
    if (i > 0) result.append(unit_sep.data(), unit_sep.size());
    result += units_[i]->GetRawString(token_sep, kZeroWidthSpace);
  }
  return result;
}

bool PreProcText::BreakUnitsLongerThan(int n) {
  // Every unit is left in place for n below 1, where cutting could not shrink anything.
  if (n < 1) return false;
  bool split = false;
  std::vector<std::unique_ptr<TextUnit>> result;
  for (auto& unit : units_) {
    int c = unit->NTokens();
    if (c <= n) {
      result.push_back(std::move(unit));
      continue;
    }
    split = true;
    // Pieces are cut from the end, so they are collected last first.
    std::vector<std::unique_ptr<TextUnit>> pieces;
    // Each pass cuts a tail of at most n tokens from the end. The tail starts after the earliest
    // punctuation in the window c−n−1..c−2, or after c−n−1 when there is none. b is at most c−2,
    // so c falls by at least 1 and the loop ends. For "a b , c d e f" with n=3, the first pass
    // cuts "d e f" and the second cuts "c" after ",", leaving "a b ,".
    while (c > n) {
      int b = c - n - 1;
      // A punctuation token at c-1 would leave an empty tail and never shrink the run, so a
      // find there counts as none.
      for (int i = c - n - 1; i < c - 1; ++i) {
        if (IsBreakPunctuation(unit->GetConstToken(i)->string_)) {
          b = i;
          break;
        }
      }
      auto piece = std::make_unique<TextUnit>();
      for (int i = b + 1; i < c; ++i) piece->AppendToken(*unit->GetConstToken(i));
      pieces.push_back(std::move(piece));
      c = b + 1;
    }
    auto head = std::make_unique<TextUnit>();
    for (int i = 0; i < c; ++i) head->AppendToken(*unit->GetConstToken(i));
    pieces.push_back(std::move(head));
    std::reverse(pieces.begin(), pieces.end());
    for (auto& piece : pieces) result.push_back(std::move(piece));
  }
  // Every original unit has been moved out by now. Units that were short are moved over unchanged
  // and cut units are replaced by copies of their tokens.
  units_ = std::move(result);
  return split;
}
