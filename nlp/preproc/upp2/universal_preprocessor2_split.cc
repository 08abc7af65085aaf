// Token splitting and fixed-token rules of UniversalPreprocessor2: markup tags, blanks and script
// changes cut tokens; single characters, ASCII words, numbers, listed tokens, abbreviations, web
// addresses and hashtags stay whole.
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "i18n/utf8/encodingutils.h"
#include "nlp/preproc/upp2/rule_helpers.h"
#include "nlp/preproc/upp2/unicode_script.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"
#include "nlp/preproc/upp2/utilities.h"
#include "util/utf8/internal/unilib.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

// The scripts an abbreviation may be written in (inserted into both character classes).
constexpr absl::string_view kAbbreviationScripts =
    "\\p{Latin}\\p{Cyrillic}\\p{Greek}\\p{Arabic}\\p{Armenian}\\p{Georgian}\\p{Hebrew}"
    "\\p{Bengali}\\p{Tamil}\\p{Telugu}\\p{Kannada}\\p{Gujarati}\\p{Malayalam}\\p{Gurmukhi}"
    "\\p{Devanagari}\\p{Sinhala}\\p{Khmer}\\p{Thai}\\p{Tibetan}\\p{Oriya}\\p{Myanmar}\\p{Lao}"
    "\\p{Ethiopic}\\p{Cherokee}\\p{Canadian_Aboriginal}";

// Builds an RE2 StringPiece from the view's data and size, so no copy is made; the whole text must
// match, not just a substring of it.
bool FullMatches(absl::string_view text, const RE2& pattern) {
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), pattern);
}

// Whether `text` is one or more of [0-9A-Za-z_], all that the expression \w+ matches in full;
// checked without running an expression on every token.
bool IsAsciiWord(absl::string_view text) {
  // An empty text is not a word, just as \w+ needs at least one character.
  if (text.empty()) return false;
  for (char c : text) {
    // The cast keeps bytes of 0x80 and above as values over 127, which are neither alphanumeric
    // nor '_', so any non-ASCII text returns false.
    if (!absl::ascii_isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// True for an empty text. Any byte with the high bit set belongs to a multi-byte UTF-8 sequence or
// is invalid, so GetScriptSeparatedTokens must decode such text instead of indexing bytes.
bool IsAscii(absl::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// An empty text counts as whitespace only, so GetTagSeparatedTokens drops an empty piece before or
// after a tag just as it drops a blank one.
bool IsOnlyAsciiWhitespace(absl::string_view text) {
  for (char c : text) {
    if (!absl::ascii_isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// GetScriptSeparatedTokens gives these code points the script of the character before them instead
// of Common.
bool IsIterationMark(int c) {
  return c == 0x3005 || (c >= 0x3031 && c <= 0x3035) || c == 0x303B || c == 0x309D ||
         c == 0x309E || c == 0x30FD || c == 0x30FE;
}

// Year, day and month after a digit stay with the number ("2020年").
bool IsDateSuffix(int c) { return c == 0x5E74 || c == 0x65E5 || c == 0x6708; }

// Takes a code point, so the -1 that GetScriptSeparatedTokens uses for "no previous character" is
// never a digit.
bool IsAsciiDigitCodePoint(int c) { return c >= '0' && c <= '9'; }

// GetUnicodeScript with the answers for ASCII read from a table made on first use.
int ScriptOf(int c) {
  // Built once in a function-local static, whose initialisation C++ runs only once even across
  // threads; the table is never freed and holds the script of each of the 128 ASCII code points.
  static const auto* const ascii_scripts = [] {
    auto* table = new std::array<UnicodeScript, 128>;
    for (int a = 0; a < 128; ++a) (*table)[a] = GetUnicodeScript(a);
    return table;
  }();
  // Negative values and code points from 128 up go straight to GetUnicodeScript.
  return c >= 0 && c < 128 ? (*ascii_scripts)[c] : GetUnicodeScript(c);
}

// Whether the scripts fall into groups that a token must not span: two different groups, or a
// script without a group (Common) next to one written without spaces.
bool ScriptsDiffer(int previous_script, int script) {
  const int previous_group = ScriptGroup(previous_script);
  const int group = ScriptGroup(script);
  // Example: Latin and Cyrillic share a group, so "Москваabc" is not split, while Latin and Hangul
  // do not, so "한국abc" is.
  if (previous_group != UScript_Common && group != UScript_Common) return previous_group != group;
  if (previous_group == UScript_Common && group == UScript_Common) return false;
  // Exactly one side is Common here, and the split depends on the other side's group.
  // ScriptSeparation expects "ab-cd" to stay whole but "東京." to lose its period.
  return IsNoSpaceGroup(previous_group == UScript_Common ? group : previous_group);
}

// The bytes each number expression of CompilePatterns can match.
constexpr rule_internal::ByteSet kNumberBytes("+-.,0123456789");
constexpr rule_internal::ByteSet kCardinalBytes(".0123456789");
constexpr rule_internal::ByteSet kFractionBytes("+-/0123456789");
constexpr rule_internal::ByteSet kTimeBytes(":0123456789");
// Uppercase letters are included because the phone expression accepts three and four letters in
// place of the last digit groups.
constexpr rule_internal::ByteSet kPhoneBytes("+()-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");

// Any compile error stops the process through CHECK with the status, so a bad pattern fails when
// CompilePatterns runs, never at match time.
std::unique_ptr<RE2> CompileOrDie(absl::string_view pattern) {
  absl::StatusOr<std::unique_ptr<RE2>> compiled = rule_internal::Compile(pattern);
  CHECK(compiled.ok()) << compiled.status();
  return std::move(*compiled);
}

bool IsTrailingSymbol(char c) {
  // A NUL byte counts as trailing; strchr would report it anyway, since it finds the string's own
  // terminator.
  return c == '\0' || std::strchr(UniversalPreprocessor2::kSymbolsTrailingURL, c) != nullptr;
}

}  // namespace

// Must run before IsNumber, IsTag, IsTwitterLink, IsGenericAbbreviation or
// GetFixedTokenAnnotation, which all dereference these members. Example: "-5" matches the number
// expression with sign "-" and digits "5", and "1,000,000" matches through the repeated [,.]
// groups.
void UniversalPreprocessor2::CompilePatterns() {
  number_pattern_ = CompileOrDie("([\\+\\-]?\\.?)(\\d+)([,\\.]\\d+)*(\\+?)");
  // Needs a trailing period, so "12." fails the number expression (no digit after the dot) and is
  // left to this one.
  cardinal_pattern_ = CompileOrDie("\\d+\\.");
  fraction_pattern_ = CompileOrDie("[\\+\\-]?\\d+(/\\d+)+");
  // One or two hour digits, two minute digits and optional seconds, so "12:30:05" matches.
  time_pattern_ = CompileOrDie("\\d{1,2}:\\d{2}(:\\d{2})?");
  phone_pattern_ =
      CompileOrDie("(\\+\\d{1,2})?\\(\\d{3}\\)(\\d{3}|[A-Z]{3})\\-(\\d{4}|[A-Z]{4})");
  // At least one dot-ended part of one to four characters must come before the final one or two
  // letters and dot. So "U.S." and "e.g." match, but "Mr.", with a single dot, does not.
  abbreviation_pattern_ =
      CompileOrDie(absl::StrCat("-?([[:alnum:]", kAbbreviationScripts, "]{1,4}\\.-?)+[[:alpha:]",
                                kAbbreviationScripts, "]{1,2}\\."));
  // After the leading letters and underscores, the class allows '_', 'd' and letters, so "#tag_x"
  // and "@user" match but "#tag2" does not.
  hashtag_pattern_ = CompileOrDie("[@#][_a-zA-Z]+([\\_da-zA-Z]*)");
  // Either a closing tag of letters only, or an opening tag whose name may be followed by
  // attributes after a word boundary and an optional '/' before '>'.
  tag_pattern_ = CompileOrDie("</[A-Za-z]+>|<[A-Za-z]+(\\b[^>]*)?/?>");
}

// Finds the first <...> span in each unfixed token that IsTag accepts. The token is replaced by
// the text before it (unfixed), the tag (fixed) and the text after it (unfixed). The after piece
// becomes the current token again, so a second tag in it is found on a later round. Example:
// "x<br>y" at 0-6 gives x@0-1, <br>@1-5 and y@5-6.
void UniversalPreprocessor2::GetTagSeparatedTokens(std::list<Token>* tokens) const {
  for (auto it = tokens->begin(); it != tokens->end();) {
    if (it->is_fixed()) {
      ++it;
      continue;
    }
    if (it->text().find('<') == std::string::npos) {
      ++it;
      continue;
    }
    // Copied because the token is erased below while views into this text are still used for the
    // after piece.
    const std::string text = it->text();
    const int32_t begin = it->GetBegin();
    const int32_t end = it->GetEnd();
    size_t search = 0;
    bool replaced = false;
    while (true) {
      const size_t open = text.find('<', search);
      if (open == std::string::npos) break;
      // A '<' with no later '>' ends the search, leaving the token as it was (for example "a<b").
      const size_t close = text.find('>', open);
      if (close == std::string::npos) break;
      const std::string candidate = text.substr(open, close - open + 1);
      // The search resumes after this '>' whether or not the candidate is a tag, so "<b>" is
      // skipped and a later "<br>" is still tried.
      search = close + 1;
      if (!IsTag(candidate)) continue;
      const absl::string_view before = absl::string_view(text).substr(0, open);
      const absl::string_view after = absl::string_view(text).substr(close + 1);
      const int32_t tag_begin = begin + static_cast<int32_t>(open);
      const int32_t tag_end = tag_begin + static_cast<int32_t>(candidate.size());
      if (!IsOnlyAsciiWhitespace(before)) {
        tokens->insert(it, Token(before, false, begin, begin + static_cast<int32_t>(open)));
      }
      tokens->insert(it, Token(candidate, true, tag_begin, tag_end));
      // erase returns the token that followed. The after piece goes in before it and is examined
      // next.
      auto next = tokens->erase(it);
      if (!IsOnlyAsciiWhitespace(after)) {
        // The after piece ends at the token's own end, not at tag_end plus its length.
        next = tokens->insert(next, Token(after, false, tag_end, end));
      }
      it = next;
      replaced = true;
      break;
    }
    // When a tag was found, `it` already points at the after piece or at the following token.
    if (!replaced) ++it;
  }
}

// Splits only at ' ', not at other blanks. Each piece's range is the token's begin plus the
// piece's byte offset. Example: "x <b> y" at 0-7 gives x@0-1, <b>@2-5 and y@6-7, all unfixed.
void UniversalPreprocessor2::GetWhitespaceSeparatedTokens(std::list<Token>* tokens) const {
  for (auto it = tokens->begin(); it != tokens->end();) {
    if (it->is_fixed()) {
      ++it;
      continue;
    }
    // The pieces go in before the token, which stays in place (and its text valid) until the
    // end. A token without blanks would be replaced by its own copy: it stays as it is.
    const std::string& text = it->text();
    const int32_t begin = it->GetBegin();
    // A token whose range is not as long as its text is rebuilt with end = begin + size. An empty
    // or all-blank token yields no pieces and is simply removed.
    if (!text.empty() && text.find(' ') == std::string::npos &&
        it->GetEnd() == begin + static_cast<int32_t>(text.size())) {
      ++it;
      continue;
    }
    size_t start = 0;
    while (start < text.size()) {
      if (text[start] == ' ') {
        ++start;
        continue;
      }
      size_t stop = text.find(' ', start);
      if (stop == std::string::npos) stop = text.size();
      const int32_t piece_begin = begin + static_cast<int32_t>(start);
      tokens->insert(it, Token(absl::string_view(text).substr(start, stop - start), false,
                               piece_begin, piece_begin + static_cast<int32_t>(stop - start)));
      start = stop;
    }
    // The original goes only now. `it` moves to the following token, so the new pieces are not
    // scanned again.
    it = tokens->erase(it);
  }
}

// Puts a blank between characters whose scripts must not share a token, then retokenises the
// result. previous_script is the reference script and is kept across tokens. Example: "abc東京"
// becomes "abc 東京", giving abc@0-3 and 東京@3-9.
void UniversalPreprocessor2::GetScriptSeparatedTokens(std::list<Token>* tokens) const {
  int previous_script = UScript_Common;
  // Reused for every token: the code points of a token that is not ASCII, and the code points
  // with blanks put in at script changes.
  std::vector<int> code_points;
  std::vector<int> output;
  for (auto it = tokens->begin(); it != tokens->end();) {
    if (it->is_fixed()) {
      ++it;
      continue;
    }
    VLOG(1) << "Text: " << it->text();
    const std::string& text = it->text();
    if (text.empty()) {
      ++it;
      continue;
    }
    const bool is_ascii = IsAscii(text);
    // Only non-ASCII text is decoded; ASCII text is read byte by byte below, each byte being its
    // own code point.
    if (!is_ascii) EncodingUtils::DecodeUTF8(text, &code_points);
    const size_t length = is_ascii ? text.size() : code_points.size();
    bool first = true;
    int previous_code_point = -1;
    output.clear();
    bool split = false;
    for (size_t i = 0; i < length; ++i) {
      const int c = is_ascii ? static_cast<unsigned char>(text[i]) : code_points[i];
      int script = ScriptOf(c);
      if (script == UScript_Common) {
        if (IsIterationMark(c)) {
          // Takes over the preceding script, so the mark stays with the word it follows.
          script = previous_script;
        } else if (c == '.' && previous_script == UScript_Thai) {
          // A period after Thai counts as Thai, so "ภาษา." stays whole while "東京." splits.
          script = UScript_Thai;
        }
      }
      // A script never differs from itself, which spares most characters the group look-ups.
      int next_script;
      // A year, month or day sign after an ASCII digit never splits ("2020年"), and its own script
      // becomes the reference for what follows.
      if (IsAsciiDigitCodePoint(previous_code_point) && IsDateSuffix(c)) {
        next_script = script;
      } else if (script != previous_script && ScriptsDiffer(previous_script, script)) {
        // No blank is put before the first output character, so a token never starts with one.
        if (!output.empty()) output.push_back(' ');
        split = true;
        next_script = script;
      } else {
        // While the reference is Common, the first real script is adopted. Otherwise the reference
        // stays, so the '-' in "ab-cd" leaves it at Latin.
        next_script = previous_script == UScript_Common ? script : previous_script;
      }
      // VLOG evaluates its arguments only when verbose logging is on, so this second ScriptsDiffer
      // call costs nothing otherwise.
      VLOG(1) << "IsSameScript: " << EncodingUtils::EncodeAsUTF8(&c, 1) << "\t"
              << UnicodeScriptName(static_cast<UnicodeScript>(previous_script)) << "\t"
              << UnicodeScriptName(static_cast<UnicodeScript>(script)) << "\t"
              << !ScriptsDiffer(previous_script, script);
      output.push_back(c);
      // The first character's own script becomes the reference. Example: a leading '-' leaves it
      // at Common, and the next letter's script is then adopted.
      previous_script = first ? script : next_script;
      first = false;
      previous_code_point = c;
    }
    if (!split) {
      ++it;
      continue;
    }
    const std::string new_text =
        EncodingUtils::EncodeAsUTF8(output.data(), static_cast<int>(output.size()));
    VLOG(1) << "Has different script";
    VLOG(1) << "New text: " << new_text;
    std::vector<Token> pieces;
    TextToTokens(new_text, &pieces);
    // With skip_new set, SplitToken returns the position after the pieces
    // (ShortSpliceIsLoggedAndKept sees the following token), so they are not scanned again.
    it = SplitToken(pieces, tokens, it, /*skip_new=*/true);
  }
}

// Tries the rules in this order, and the first that accepts marks the token fixed. Fixed tokens
// are skipped by the splitting passes above.
void UniversalPreprocessor2::GetFixedTokenAnnotation(std::list<Token>* tokens,
                                                     std::list<Token>::iterator position) const {
  if (position->is_fixed()) return;
  const std::string& text = position->text();
  const char* const text_end = text.data() + text.size();
  const char* why = nullptr;
  // Stepping one UTF-8 character from the start reaching the end means at most one character, so
  // "東" is fixed and "東京" is not; an empty text is fixed too.
  if (text.empty() || EncodingUtils::AdvanceOneUTF8Character(text.data()) >= text_end) {
    why = "Fix single char token ";
  } else if (IsAsciiWord(text)) {
    why = "Fix alpha token ";
  } else if (rule_internal::HasAsciiDigit(text) && IsNumber(text)) {
    why = "Fix number token ";
  } else if (rule_internal::HasAsciiDigit(text) && std::next(position) != tokens->end() &&
             kCardinalBytes.ContainsAllOf(text) && FullMatches(text, *cardinal_pattern_)) {
    why = "Fix cardinal token ";
  } else if (token_matcher_.HasToken(text)) {
    why = "Fix TokenMatch-listed token ";
  } else if (text.back() == '.' && FullMatches(text, *abbreviation_pattern_)) {
    why = "Fix abbreviation token ";
  } else if (IsUrlOrEmail(text)) {
    why = "Fix url/email token ";
  } else if (IsTwitterLink(text)) {
    VLOG(1) << "Fix twitter hashtag or link";
    position->set_is_fixed(true);
    return;
  }
  if (why == nullptr) return;
  VLOG(1) << why << text;
  position->set_is_fixed(true);
}

// Example: "3.14" passes the number test, "1/2" the fraction test, "12:30:05" the time test and
// "(555)123-4567" the phone test; "12.5%" fails all four because '%' is in no byte set.
bool UniversalPreprocessor2::IsNumber(absl::string_view text) const {
  // Each expression is tried only on a text made of the bytes it can match.
  return (kNumberBytes.ContainsAllOf(text) && FullMatches(text, *number_pattern_)) ||
         (kFractionBytes.ContainsAllOf(text) && FullMatches(text, *fraction_pattern_)) ||
         (kTimeBytes.ContainsAllOf(text) && FullMatches(text, *time_pattern_)) ||
         (kPhoneBytes.ContainsAllOf(text) && FullMatches(text, *phone_pattern_));
}

bool UniversalPreprocessor2::IsTag(const std::string& text) const {
  if (text.empty()) return false;
  // The name starts after "<" or "</" and ends at the first space, '/' or '>', so "<br/>" gives
  // "br".
  const size_t name_begin = absl::StartsWith(text, "</") ? 2 : 1;
  size_t name_end = text.find_first_of(" />", name_begin);
  if (name_end == std::string::npos) name_end = text.size();
  const std::string name =
      name_begin < name_end ? text.substr(name_begin, name_end - name_begin) : std::string();
  VLOG(1) << "potential tagname: " << name;
  // The name is looked up lower-cased before the expression runs, so "<BR>" is accepted. The tests
  // expect "<b>" and "<div>" to fail here.
  if (tag_names_.count(UniLib::ToLower(name)) == 0) return false;
  if (!FullMatches(text, *tag_pattern_)) return false;
  VLOG(1) << "Found tag: '" << text << "'";
  return true;
}

bool UniversalPreprocessor2::IsUrlOrEmail(const std::string& text) const {
  // The dot test also ensures the text is not empty, so back() below is valid.
  if (text.find('.') == std::string::npos) return false;
  if (IsTrailingSymbol(text.back())) return false;
  if (UPP2Utilities::IsValidUrl(text)) {
    VLOG(1) << "Is good url: " << text;
    return true;
  }
  if (UPP2Utilities::IsValidAddress(text)) {
    VLOG(1) << "Is good email: " << text;
    return true;
  }
  return false;
}

bool UniversalPreprocessor2::IsTwitterLink(absl::string_view text) const {
  // The first-byte check keeps the expression off most tokens.
  return !text.empty() && (text[0] == '@' || text[0] == '#') &&
         FullMatches(text, *hashtag_pattern_);
}

bool UniversalPreprocessor2::IsGenericAbbreviation(absl::string_view text) const {
  // The same test as the abbreviation rule of GetFixedTokenAnnotation, open to other callers.
  return !text.empty() && text.back() == '.' && FullMatches(text, *abbreviation_pattern_);
}

bool UniversalPreprocessor2::EndsWithTrailingSymbol(absl::string_view text) const {
  // An empty text never ends in a trailing symbol.
  return !text.empty() && IsTrailingSymbol(text.back());
}

}  // namespace universal_preprocessor
}  // namespace nlp
