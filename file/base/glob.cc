/*
 * Turns glob patterns into anchored RE2 expressions and handles their escapes and braces.
 * GlobTranslator walks the glob once, dispatching on each character and appending to its output.
 * Whether the output stands at the start of a path component (the very start, or right after a
 * '/') decides which form of a wildcard fragment is used, and the options fix one row of each
 * table. ExpandBraces finds the first top-level group with FindBraceGroup and recurses on each
 * expansion, so nested and later groups expand in turn.
 */
#include "file/base/glob.h"

#include <cstddef>

#include "absl/strings/ascii.h"

namespace util {
namespace {

// These are the characters that GlobEscape escapes and CleanUpGlob keeps escaped; '{' and '}' are
// not among them.
bool IsGlobSpecial(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// ----- Fragments of GlobToRegexp -----

// One fragment for the middle of a path component and one for right after a '/'.
struct Fragment {
  // Used when the wildcard continues a path component already begun.
  const char* mid;
  // Used at the start of a component, where a leading '.' or '_' may be refused.
  const char* after_slash;
};

// The wildcard forms, each with one row per (match_leading_dots, match_leading_underscores) in
// the order (true, true), (true, false), (false, true), (false, false).
constexpr Fragment kQuestionMark[] = {
    {"[^/]", "[^/]"},
    {"[^/]", "[^/_]"},
    {"[^/]", "[^/.]"},
    {"[^/]", "[^/._]"},
};
// At a component start, each repetition begins with an allowed first character and may then take
// refused ones. So with neither option, "(?:[^/._][._]*)*" matches "" and "a.b" but not ".a".
constexpr Fragment kStar[] = {
    {"[^/]*", "[^/]*"},
    {"[^/]*", "(?:[^/_]_*)*"},
    {"[^/]*", "(?:[^/.]\\.*)*"},
    {"[^/]*", "(?:[^/._][._]*)*"},
};
// The "*?" forms act like a star but need at least one character.
constexpr Fragment kStarQuestion[] = {
    {"[^/]+", "[^/]+"},
    {"[^/]+", "[^/_][^/]*"},
    {"[^/]+", "[^/.][^/]*"},
    {"[^/]+", "[^/._][^/]*"},
};
// The "**" forms may cross '/', and after every '/' the next character obeys the first-character
// rule. The mid forms first take any run of refused characters, since those do not start a
// component.
constexpr Fragment kDoubleStar[] = {
    {".*", ".*"},
    {"_*(?:/|[^/_]_*)*", "(?:/|[^/_]_*)*"},
    {"\\.*(?:/|[^/.]\\.*)*", "(?:/|[^/.]\\.*)*"},
    {"[._]*(?:/|[^/._][._]*)*", "(?:/|[^/._][._]*)*"},
};
// The "**?" forms need at least one character, and their match never ends with '/'.
constexpr Fragment kDoubleStarQuestion[] = {
    {".*[^/]", ".*[^/]"},
    {"(?:[^/]+|[^/]*(?:/+[^/_][^/]*)+)", "(?:/|[^/_]_*)*[^/_]_*"},
    {"(?:[^/]+|[^/]*(?:/+[^/.][^/]*)+)", "(?:/|[^/.]\\.*)*[^/.]\\.*"},
    {"(?:[^/]+|[^/]*(?:/+[^/._][^/]*)+)", "(?:/|[^/._][._]*)*[^/._][._]*"},
};
constexpr Fragment kDoubleStarSlash[] = {
    {".*/", "(?:.*/|)"},
    {"_*(?:/|[^/_]_*)*/", "(?:(?:/|[^/_]_*)*/|)"},
    {"\\.*(?:/|[^/.]\\.*)*/", "(?:(?:/|[^/.]\\.*)*/|)"},
    {"[._]*(?:/|[^/._][._]*)*/", "(?:(?:/|[^/._][._]*)*/|)"},
};

// Translates one glob into a regular expression, element by element.
class GlobTranslator {
 public:
  // row_ is 2 when leading dots are refused plus 1 when leading underscores are, so refusing only
  // dots gives row 2.
  GlobTranslator(absl::string_view glob, const GlobOptions& options)
      : glob_(glob),
        options_(options),
        row_((options.match_leading_dots ? 0 : 2) + (options.match_leading_underscores ? 0 : 1)) {}

  // Each branch advances pos_ past what it consumed, so the loop ends once the glob is used up.
  std::string Translate() {
    out_ = "^";
    while (pos_ < glob_.size()) {
      const char c = glob_[pos_];
      switch (c) {
        case '?':
          Append(kQuestionMark);
          ++pos_;
          break;
        case '*':
          TranslateStars();
          break;
        case '[':
          TranslateBracket();
          break;
        case '\\':
          TranslateBackslash();
          break;
        default:
          TranslateLiteral(c);
          ++pos_;
          break;
      }
    }
    out_ += '$';
    return out_;
  }

 private:
  // Clears after_slash_ because the wildcard has begun the component.
  void Append(const Fragment* table) {
    out_ += after_slash_ ? table[row_].after_slash : table[row_].mid;
    after_slash_ = false;
  }

  // Escapes the RE2 metacharacters that are not glob specials; ']' and '-' go out unchanged. Only
  // a literal '/' marks the start of a new component.
  void TranslateLiteral(char c) {
    switch (c) {
      case '$': case '(': case ')': case '+': case '.': case '^': case '{': case '|': case '}':
        out_ += '\\';
        break;
      default:
        break;
    }
    out_ += c;
    after_slash_ = c == '/';
  }

  // A run of stars, with a '?' after it or, for a double star, a '/' after it.
  void TranslateStars() {
    size_t stars = 0;
    while (pos_ < glob_.size() && glob_[pos_] == '*') {
      ++stars;
      ++pos_;
    }
    const bool double_star = options_.allow_double_star && stars >= 2;
    if (pos_ < glob_.size() && glob_[pos_] == '?') {
      ++pos_;
      Append(double_star ? kDoubleStarQuestion : kStarQuestion);
    } else if (double_star && pos_ < glob_.size() && glob_[pos_] == '/') {
      ++pos_;
      Append(kDoubleStarSlash);
      // Append cleared the flag, but the consumed '/' means the next element begins a component.
      after_slash_ = true;
    } else {
      Append(double_star ? kDoubleStar : kStar);
    }
  }

  // A character class, or a literal '[' when no class can follow.
  void TranslateBracket() {
    // A class needs at least three characters from '[' on. The search for ']' starts two past '[',
    // so a ']' right after '[' is a member, as in "[]x]".
    const size_t open = pos_;
    const size_t close = glob_.size() - open < 3 ? absl::string_view::npos
                                                  : glob_.find(']', open + 2);
    if (close == absl::string_view::npos) {
      out_ += "\\[";
      after_slash_ = false;
      ++pos_;
      return;
    }
    out_ += '[';
    size_t i = open + 1;
    const bool negated = glob_[i] == '^' || glob_[i] == '!';
    if (negated) {
      out_ += "^/";  // a negated class never matches '/'
      ++i;
    }
    while (i < close) {
      const char c = glob_[i];
      if (c == '[' && i + 1 < close && glob_[i + 1] == ':') {
        out_ += "\\[";  // keeps RE2 from reading "[:" as a named class
        ++i;
        continue;
      }
      // A '-' forms a range only with a member on each side inside the class; in "[a-]" the '-' is
      // a member.
      if (i + 2 < close && glob_[i + 1] == '-') {
        AppendRange(c, glob_[i + 2], negated);
        i += 3;
        continue;
      }
      // Dropping '/' keeps the class from ever matching it: "[a/b]" becomes "[ab]".
      if (c != '/') out_ += c;
      ++i;
    }
    out_ += ']';
    pos_ = close + 1;
    after_slash_ = false;
  }

  // A range of a class; in a class that is not negated a range across '/' leaves '/' out.
  void AppendRange(char first, char last, bool negated) {
    // The casts make bytes above 0x7f compare as high, so they count as above '/'. A range lying
    // entirely on one side of '/', or one inside a negated class (which already excludes '/'), is
    // copied unchanged. Otherwise the range is split around '/': "+-9" gives "+-." and "0-9",
    // "#-/" gives only "#-.", and "/-9" gives only "0-9".
    const auto u_first = static_cast<unsigned char>(first);
    const auto u_last = static_cast<unsigned char>(last);
    if (negated || u_first >= '0' || u_last < '/') {
      out_ += first;
      out_ += '-';
      out_ += last;
      return;
    }
    if (u_first <= '.') {
      out_ += first;
      out_ += "-.";
    }
    if (u_last >= '0') {
      out_ += "0-";
      out_ += last;
    }
  }

  // A backslash at the end stands for itself. Before a letter or digit it is dropped, because in
  // RE2 an escaped letter or digit is not that plain character; the character then goes through
  // the literal branch. Before any other character the backslash is kept, and an escaped '/' still
  // starts a new component.
  void TranslateBackslash() {
    if (pos_ + 1 == glob_.size()) {
      out_ += "\\\\";
      after_slash_ = false;
      ++pos_;
      return;
    }
    const char next = glob_[pos_ + 1];
    if (absl::ascii_isalnum(static_cast<unsigned char>(next))) {
      ++pos_;  // the letter or digit is read next as an ordinary character
      return;
    }
    out_ += '\\';
    out_ += next;
    after_slash_ = next == '/';
    pos_ += 2;
  }

  // Views the caller's string, which GlobToRegexp keeps alive for the translator's whole life.
  const absl::string_view glob_;
  const GlobOptions options_;
  const int row_;
  std::string out_;
  size_t pos_ = 0;
  // True at first because the glob's first element begins a component.
  bool after_slash_ = true;
};

// ----- Brace expansion -----

// Where the first top-level brace group of a pattern lies.
struct BraceGroup {
  absl::string_view prefix;
  std::vector<absl::string_view> alternatives;
  absl::string_view suffix;
};

// The first group opened at depth 0; no alternatives when there is none.
BraceGroup FindBraceGroup(absl::string_view pattern) {
  BraceGroup group;
  int depth = 0;
  size_t alternative_start = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '{') {
      if (depth == 0) {
        group.prefix = pattern.substr(0, i);
        alternative_start = i + 1;
      }
      ++depth;
    } else if (c == ',' && depth == 1) {
      group.alternatives.push_back(pattern.substr(alternative_start, i - alternative_start));
      alternative_start = i + 1;
    } else if (c == '}' && depth > 0) {
      if (depth == 1) {
        group.alternatives.push_back(pattern.substr(alternative_start, i - alternative_start));
        group.suffix = pattern.substr(i + 1);
        return group;
      }
      --depth;
    }
  }
  // An unclosed group takes the rest of the pattern as its last alternative, with an empty suffix.
  if (depth > 0) group.alternatives.push_back(pattern.substr(alternative_start));
  return group;
}

}  // namespace

std::string GlobEscape(absl::string_view s) {
  std::string escaped;
  escaped.reserve(s.size());
  for (char c : s) {
    if (IsGlobSpecial(c)) escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

// Any escaped character is copied without its backslash, letters included. literal turns false on
// an unescaped '*', '?' or '[', or on a trailing '\'. Copying continues either way, so out holds
// the whole unescaped text.
bool GlobUnescape(absl::string_view glob, std::string* out) {
  out->clear();
  out->reserve(glob.size());
  bool literal = true;
  for (size_t i = 0; i < glob.size(); ++i) {
    const char c = glob[i];
    if (c == '\\') {
      if (i + 1 == glob.size()) {
        out->push_back('\\');
        literal = false;
      } else {
        out->push_back(glob[++i]);
      }
      continue;
    }
    if (c == '*' || c == '?' || c == '[') literal = false;
    out->push_back(c);
  }
  return literal;
}

// Escape pairs are consumed two characters at a time. In three backslashes, the first two form an
// escaped backslash and are kept, and the third is a trailing backslash, also kept.
std::string CleanUpGlob(absl::string_view glob) {
  std::string cleaned;
  cleaned.reserve(glob.size());
  for (size_t i = 0; i < glob.size(); ++i) {
    const char c = glob[i];
    if (c == '\\' && i + 1 < glob.size()) {
      const char next = glob[++i];
      if (IsGlobSpecial(next)) cleaned.push_back('\\');
      cleaned.push_back(next);
      continue;
    }
    cleaned.push_back(c);
  }
  return cleaned;
}

// Each call builds a fresh translator, so calls share no state.
std::string GlobToRegexp(absl::string_view glob, const GlobOptions& options) {
  return GlobTranslator(glob, options).Translate();
}

// Each expansion drops at least the group's '{', so the recursion ends. Results are appended in
// order after whatever out already holds.
void ExpandBraces(absl::string_view pattern, std::vector<std::string>* out) {
  const BraceGroup group = FindBraceGroup(pattern);
  if (group.alternatives.empty()) {
    out->emplace_back(pattern);
    return;
  }
  for (absl::string_view alternative : group.alternatives) {
    std::string expanded;
    expanded.reserve(group.prefix.size() + alternative.size() + group.suffix.size());
    expanded.append(group.prefix.data(), group.prefix.size());
    expanded.append(alternative.data(), alternative.size());
    expanded.append(group.suffix.data(), group.suffix.size());
    ExpandBraces(expanded, out);
  }
}

}  // namespace util
