/*
 * Separates the characters of one chosen set from the text around them inside a token. Initialize
 * resets all state and fills one of two mechanisms. For doublequotes and constrained it compiles
 * regex rules, which Tokenize tries in order until one changes the text. For brackets, separators
 * and misc it lists the set's characters, and SpaceRunsOfSymbols puts a blank on each side of
 * every run of one repeated character. A token containing none of the set's first bytes is
 * skipped. Otherwise the blank-separated result goes to TextToTokens, and a result of a single
 * token counts as no split.
 */
#include "nlp/preproc/upp2/universal_preproc_symbol_separator.h"

#include <algorithm>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/preproc/upp2/rule_helpers.h"

namespace nlp {
namespace universal_preprocessor {

const char UniversalPreprocSymbolSeparator::kDoubleQuotes[] = "\"";
const char UniversalPreprocSymbolSeparator::kBrackets[] = "()[]<>{}";
const char UniversalPreprocSymbolSeparator::kSeparators[] = "!?:;|\\";
// Multi-byte UTF-8 symbols sit among ASCII ones, so every loop over these sets steps by CharLength
// rather than by byte.
const char UniversalPreprocSymbolSeparator::kMiscSymbols[] =
    "/@&^~*+=%#$¢£¥©°±×÷†‡•‥…※₠₡₢₣₤₥₦₧₨₩₪₫€₭₮₯₰₱₲₳₴₵₶₷₸₹℃℉™←↑→↓∙≒≠≦≧⋮⋯■□▲△▶▷▼▽◀◁◆◇○◎●◯★☆♠♡♢♣♤♥♦♧♩♪♫♬♭♮♮・";
const char UniversalPreprocSymbolSeparator::kConstrained[] = ",·";

namespace {

// Byte length of the UTF-8 character that starts with `lead`; 1 for a stray byte.
size_t CharLength(unsigned char lead) {
  // Lead bytes from 0xF0 start 4-byte characters, from 0xE0 3-byte and from 0xC0 2-byte; ASCII and
  // continuation bytes count as 1.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string UniversalPreprocSymbolSeparator::BuildRegexp(absl::string_view set) {
  std::vector<std::string> alternatives;
  for (size_t i = 0; i < set.size();) {
    // std::min keeps a character cut off at the end of the set from reading past it.
    const size_t length = std::min(CharLength(static_cast<unsigned char>(set[i])), set.size() - i);
    const std::string quoted = RE2::QuoteMeta(re2::StringPiece(set.data() + i, length));
    // For "()" the result is "((\(+)|(\)+))": QuoteMeta escapes each character, and the "+"
    // matches a whole run.
    alternatives.push_back(absl::StrCat("(", quoted, "+)"));
    i += length;
  }
  return absl::StrCat("(", absl::StrJoin(alternatives, "|"), ")");
}

std::string UniversalPreprocSymbolSeparator::GetStringOfFirstBytesOfUTF8(absl::string_view set) {
  std::string first_bytes;
  for (size_t i = 0; i < set.size();) {
    // Several multi-byte symbols share a lead byte (for example "€" and "₹"), and each byte is
    // kept only once.
    if (first_bytes.find(set[i]) == std::string::npos) first_bytes.push_back(set[i]);
    i += CharLength(static_cast<unsigned char>(set[i]));
  }
  return first_bytes;
}

absl::Status UniversalPreprocSymbolSeparator::AddRule(absl::string_view pattern,
                                                     absl::string_view replacement) {
  auto re = rule_internal::Compile(pattern);
  if (!re.ok()) return re.status();
  regexps_.push_back(*std::move(re));
  // The rule and its replacement are pushed together, so index i of each vector describes the same
  // rule.
  replacements_.emplace_back(replacement);
  return absl::OkStatus();
}

absl::Status UniversalPreprocSymbolSeparator::Initialize(absl::string_view options) {
  regexps_.clear();
  replacements_.clear();
  symbols_.clear();
  first_bytes_ = rule_internal::ByteSet();
  auto items = rule_internal::ParseOptions(options);
  if (!items.ok()) return items.status();
  std::string set_name;
  for (const auto& [key, value] : *items) {
    // Any key other than "set" fails at once; when "set" repeats, the last value wins.
    if (key != "set") return absl::InvalidArgumentError(absl::StrCat("unknown argument: ", key));
    set_name = value;
  }
  absl::string_view set;
  absl::Status status;
  if (set_name == "doublequotes") {
    set = kDoubleQuotes;
    // Because the first rule that changes anything decides, the second rule runs only when every
    // quote run follows a Hebrew letter; then it handles a run followed by a non-Hebrew character
    // or by the end.
    status.Update(AddRule("(^|[^\\p{Hebrew}])([\"]+)", "\\1 \\2 "));
    status.Update(AddRule("([\"]+)([^\\p{Hebrew}]|$)", " \\1 \\2"));
  } else if (set_name == "brackets" || set_name == "separators" || set_name == "misc") {
    set = set_name == "brackets" ? kBrackets : set_name == "separators" ? kSeparators : kMiscSymbols;
    for (size_t i = 0; i < set.size();) {
      const size_t length =
          std::min(CharLength(static_cast<unsigned char>(set[i])), set.size() - i);
      symbols_.emplace_back(set.substr(i, length));
      i += length;
    }
  } else if (set_name == "constrained") {
    set = kConstrained;
    // For "a,b" the first rule gives "a , b"; "1,000" matches none of the four rules and stays
    // whole. A comma rule that fires means the middle-dot rules are not applied to that token.
    status.Update(AddRule("(^|[^\\d])([,]+)", "\\1 \\2 "));
    status.Update(AddRule("([,]+)([^\\d]|$)", " \\1 \\2"));
    status.Update(AddRule("(^|[^lL])([·]+)", "\\1 \\2 "));
    status.Update(AddRule("([·]+)([^lL]|$)", " \\1 \\2"));
  } else {
    return absl::InvalidArgumentError(absl::StrCat("unknown character set: ", set_name));
  }
  // status.Update keeps the first error, so the first failed rule is what Initialize returns.
  if (!status.ok()) return status;
  first_bytes_ = rule_internal::ByteSet(GetStringOfFirstBytesOfUTF8(set));
  if (regexps_.size() != replacements_.size()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "The number of regular expressions and replacements don't match: ", regexps_.size(),
        " vs ", replacements_.size()));
  }
  return absl::OkStatus();
}

void UniversalPreprocSymbolSeparator::Tokenize(i18n::languages::Language /*language*/,
                                               const std::list<Token>& /*tokens*/,
                                               const std::list<Token>::const_iterator& current,
                                               std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  // Cheap byte test before any scan or regex work.
  if (!first_bytes_.ContainsAnyOf(text)) return;
  std::string replaced;
  if (!symbols_.empty()) {
    if (SpaceRunsOfSymbols(text, &replaced)) {
      TextToTokens(replaced, new_tokens);
      // A token that is only a symbol run, such as "((", becomes " (( ", which gives one token;
      // clearing the pieces leaves the token alone.
      if (new_tokens->size() == 1) new_tokens->clear();
    } else {
      // Reached when a first byte matched but no whole symbol did, for example when a lead byte is
      // shared with a character outside the set.
      rule_internal::LogNoMatch(*this, text);
    }
    return;
  }
  replaced = text;
  for (size_t i = 0; i < regexps_.size(); ++i) {
    // A rule that replaces nothing passes on to the next rule.
    if (!rule_internal::ReplaceAll(*regexps_[i], replacements_[i], &replaced)) continue;
    TextToTokens(replaced, new_tokens);
    if (new_tokens->size() == 1) new_tokens->clear();
    return;
  }
  rule_internal::LogNoMatch(*this, text);
}

bool UniversalPreprocSymbolSeparator::SpaceRunsOfSymbols(absl::string_view text,
                                                         std::string* replaced) const {
  // The expression's alternatives are whole UTF-8 characters, none a prefix of another, so at
  // most one starts at any byte; its longest run there is the match, and the search goes on
  // after it, as a global replacement does.
  bool any = false;
  // Everything in text before `copied` has already been written to replaced.
  size_t copied = 0;
  for (size_t i = 0; i < text.size();) {
    const std::string* symbol = nullptr;
    if (first_bytes_.Contains(text[i])) {
      for (const std::string& candidate : symbols_) {
        // string_view::compare clamps the length at the end of text, so a symbol cut short by the
        // end does not match.
        if (text.compare(i, candidate.size(), candidate) == 0) {
          symbol = &candidate;
          break;
        }
      }
    }
    if (symbol == nullptr) {
      ++i;
      continue;
    }
    size_t run_end = i + symbol->size();
    while (text.compare(run_end, symbol->size(), *symbol) == 0) run_end += symbol->size();
    // Reserved once, at the first match; until then nothing has been written to replaced.
    if (!any) replaced->reserve(text.size() + 8);
    replaced->append(text.data() + copied, i - copied);
    replaced->push_back(' ');
    replaced->append(text.data() + i, run_end - i);
    replaced->push_back(' ');
    copied = run_end;
    i = run_end;
    any = true;
  }
  // The tail is copied only after a match; with no match, replaced stays as it was passed in.
  if (any) replaced->append(text.data() + copied, text.size() - copied);
  return any;
}

// Registers the class with the component factory so that specs naming
// UniversalPreprocSymbolSeparator can create it.
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocSymbolSeparator);

}  // namespace universal_preprocessor
}  // namespace nlp
