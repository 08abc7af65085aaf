#include "nlp/preproc/upp2/universal_preproc_left_openings.h"

#include <utility>

#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "nlp/preproc/upp2/rule_helpers.h"

namespace nlp {
namespace universal_preprocessor {

const char UniversalPreprocLeftOpenings::kOpeningSymbols[] = "([{\"'`¡¿";

namespace {
// A run of this many identical leading bytes is cut off whole.
constexpr size_t kMinSequence = 50;
}  // namespace

absl::Status UniversalPreprocLeftOpenings::Initialize(absl::string_view /*options*/) {
  auto opening = rule_internal::Compile(
      absl::StrCat("( [", RE2::QuoteMeta(kOpeningSymbols), "])(.)"));
  if (!opening.ok()) return opening.status();
  auto year = rule_internal::Compile(" ('\\d{2})([^\\w'])");
  if (!year.ok()) return year.status();
  opening_ = *std::move(opening);
  year_ = *std::move(year);
  return absl::OkStatus();
}

namespace {

bool IsAsciiWordByte(char c) {
  return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The byte length of the opening symbol `text` starts with; 0 when it starts with none.
size_t OpeningLength(absl::string_view text) {
  for (absl::string_view symbol : {"(", "[", "{", "\"", "'", "`", "\u00A1", "\u00BF"}) {
    if (absl::StartsWith(text, symbol)) return symbol.size();
  }
  return 0;
}

}  // namespace

// The expressions' answer for a token without blanks or line breaks whose characters they look
// at are ASCII; false where the expressions must decide. In the padded token " <text> " both
// can only match at the start: year_ takes "'" and two digits followed by a character that is
// not a word character or "'" (or by the end), opening_ takes an opening symbol followed by any
// character (or by the end). Either cuts after what it took.
bool UniversalPreprocLeftOpenings::SplitByHand(const std::string& text,
                                               std::vector<Token>* new_tokens) const {
  if (text.find_first_of(" \n") != std::string::npos) return false;
  if (text.size() >= 3 && text[0] == '\'' &&
      absl::ascii_isdigit(static_cast<unsigned char>(text[1])) &&
      absl::ascii_isdigit(static_cast<unsigned char>(text[2]))) {
    if (text.size() > 3 && static_cast<unsigned char>(text[3]) >= 0x80) return false;
    if (text.size() == 3 || (!IsAsciiWordByte(text[3]) && text[3] != '\'')) {
      TextToTokens(absl::StrCat(text.substr(0, 3), " ", text.substr(3)), new_tokens);
      new_tokens->front().set_is_fixed(true);
      return true;
    }
  }
  const size_t opening = OpeningLength(text);
  if (opening == 0) return true;  // the NUL byte or the first byte of another character
  if (text.size() > opening && static_cast<unsigned char>(text[opening]) >= 0x80) return false;
  TextToTokens(absl::StrCat(text.substr(0, opening), " ", text.substr(opening)), new_tokens);
  return true;
}

void UniversalPreprocLeftOpenings::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  if (text.empty()) return;
  // The opening symbols' bytes; the NUL byte passes as well.
  const absl::string_view quick_bytes(kOpeningSymbols, sizeof(kOpeningSymbols));
  if (quick_bytes.find(text[0]) == absl::string_view::npos) return;

  const size_t run_end = text.find_first_not_of(text[0]);
  if (run_end != std::string::npos && run_end >= kMinSequence) {
    new_tokens->emplace_back(text.substr(0, run_end), /*is_fixed=*/true);
    new_tokens->emplace_back(text.substr(run_end));
    VLOG(1) << "Split sequence into " << (*new_tokens)[0] << " " << (*new_tokens)[1];
    return;
  }
  if (SplitByHand(text, new_tokens)) return;
  std::string padded = absl::StrCat(" ", text, " ");
  if (rule_internal::ReplaceFirst(*year_, "\\1 \\2", &padded)) {
    TextToTokens(padded, new_tokens);
    if (!new_tokens->empty()) new_tokens->front().set_is_fixed(true);
  } else if (rule_internal::ReplaceFirst(*opening_, "\\1 \\2", &padded)) {
    TextToTokens(padded, new_tokens);
  } else {
    VLOG(1) << "No match for left openings: " << text;
  }
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocLeftOpenings);

}  // namespace universal_preprocessor
}  // namespace nlp
