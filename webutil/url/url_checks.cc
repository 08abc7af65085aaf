// The URL and host-name checks of HtmlUtils.
#include <algorithm>
#include <cstring>
#include <string>

#include "absl/flags/flag.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/string_view.h"
#include "webutil/html/html_utils.h"
#include "webutil/url/idna.h"
#include "webutil/url/tld.h"

// When false, IsValidDNSName skips the top-level-domain lookup entirely.
ABSL_FLAG(bool, validate_tld, true, "");
// When true, a URL host that fails the DNS-name check can still pass as a WINS name.
ABSL_FLAG(bool, allow_wins_names_in_url, false, "");

// Rows by first letter, columns by second letter: ' ' for no country code, the second letter in
// lower case for a country code, in upper case for a popular single-part one.
const char HtmlUtils::valid_cctlds_[26][27] = {
    "  cdefg i  lmno qrsTu wx z",  // A
    "ab dEfghij  mno  rst vw yz",  // B
    "A cd fgHi klmno  r  uvwxyz",  // C
    "    E    jK m o          z",  // D
    "  c e gh         rStu     ",  // E
    "        Ijk m o  R        ",  // F
    "ab defghi  lmn pqrstu w y ",  // G
    "          k mn   r tu     ",  // H
    "   de      lmno qrsT      ",  // I
    "    e       m oP          ",  // J
    "    e ghi   mn p r    w yz",  // K
    "abc     i k      rstuv  y ",  // L
    "a cde gh  klmnopqrstuvwxyz",  // M
    "a c efg i  L  op r  u    z",  // N
    "            m             ",  // O
    "a   efgh  klmn   rst  w y ",  // P
    "a                         ",  // Q
    "    e         o   s u w   ",  // R
    "abcdE ghijklmno  rstuv xyz",  // S
    "  cd fgh jklmnop r t vw  z",  // T
    "a     g   k m     s     yz",  // U
    "a c e g i    n      u     ",  // V
    "     f            s       ",  // W
    "                          ",  // X
    "    e              tu     ",  // Y
    "a           m         w   ",  // Z
};

namespace {

// prefix is matched at the start, ignoring case. app_link marks schemes whose host only has to be
// non-empty.
struct UrlProtocol {
  absl::string_view prefix;
  bool app_link;
};

// Scanned in order, and the first prefix that matches is removed.
constexpr UrlProtocol kValidUrlProtocols[] = {
    {"http://", false},        {"https://", false},   {"ftp://", false},
    {"ostrel-app://", true},   {"ios-app://", true},
};

// The cast keeps bytes at or above 0x80 from becoming negative values before classification.
bool IsWhitespace(char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); }
bool IsDigit(char c) { return absl::ascii_isdigit(static_cast<unsigned char>(c)); }
bool IsLetter(char c) { return absl::ascii_isalpha(static_cast<unsigned char>(c)); }

// A dotted quad: at most 15 bytes, exactly three dots, only digits and dots, and a last label of
// digits (the test also lets '-' through there).
bool IsRawIP(absl::string_view name, size_t last_dot) {
  if (name.size() > 15) return false;
  const absl::string_view last = name.substr(last_dot + 1);
  // A trailing dot, as in "1.2.3.", leaves an empty last label and fails.
  if (last.empty()) return false;
  for (char c : last) {
    if (!IsDigit(c) && c != '-') return false;
  }
  if (std::count(name.begin(), name.end(), '.') != 3) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return IsDigit(c) || c == '.'; });
}

// One implementation behind the four URL checks.
bool IsValidUrlImpl(const char* begin, const char* end, bool require_popular_cctld,
                    bool allow_8bit, bool absolute) {
  // The view is narrowed from both ends in place, and the input is never copied.
  absl::string_view rest(begin, end - begin);
  while (!rest.empty() && IsWhitespace(rest.front())) rest.remove_prefix(1);
  bool has_scheme = false;
  bool app_link = false;
  for (const UrlProtocol& protocol : kValidUrlProtocols) {
    if (absl::StartsWithIgnoreCase(rest, protocol.prefix)) {
      rest.remove_prefix(protocol.prefix.size());
      has_scheme = true;
      app_link = protocol.app_link;
      break;
    }
  }
  // The absolute variants reject text without one of the listed schemes.
  if (!has_scheme && absolute) return false;
  // One leading "//" is dropped, so the scheme-relative "//a.de" is checked as "a.de".
  if (absl::StartsWith(rest, "//")) rest.remove_prefix(2);
  while (!rest.empty() && IsWhitespace(rest.back())) rest.remove_suffix(1);
  if (rest.size() < 4 || rest.find(' ') != absl::string_view::npos) return false;

  size_t host_end = std::min(rest.find('/'), rest.size());
  host_end = std::min(rest.substr(0, host_end).find('?'), host_end);
  const absl::string_view host = rest.substr(0, host_end);
  // A bracketed IPv6 literal decides the result by itself. "[::1]/x" has two colons and passes.
  // "[1:2]" has one and fails. "[::1" has no ']' and fails.
  if (absl::StartsWith(rest, "[")) {
    const size_t close = host.find(']');
    if (close == absl::string_view::npos) return false;
    // For "[]", close is 1 and the literal is empty, which the emptiness test below rejects.
    const absl::string_view literal = host.substr(1, close - 1);
    const auto colons = std::count(literal.begin(), literal.end(), ':');
    return !literal.empty() && colons >= 2 && colons <= 8 &&
           literal.find_first_not_of("0123456789abcdefABCDEF:.") == absl::string_view::npos;
  }
  // A port is cut at the first ':', so "a.com:8080" is checked as "a.com".
  const absl::string_view host_name = host.substr(0, host.find(':'));
  // App-link schemes skip all DNS checks.
  if (app_link) return !host_name.empty();
  if (HtmlUtils::IsValidDNSName(host_name.data(), static_cast<int>(host_name.size()),
                                require_popular_cctld && !has_scheme, allow_8bit)) {
    return true;
  }
  return absl::GetFlag(FLAGS_allow_wins_names_in_url) &&
         HtmlUtils::IsValidWINSName(host_name.data(), static_cast<int>(host_name.size()));
}

// False when the quote at `quote` opens the first argument of a tracking call.
bool AcceptablePrefix(const char* quote, const char* text_begin) {
  // The text from the start of the scan up to, but not including, the quote.
  const absl::string_view before(text_begin, quote - text_begin);
  for (absl::string_view call : {"tasmikTracker(", "_trackPageview(", "_trackEvent("}) {
    // Only calls that fit before the quote are compared.
    if (before.size() >= call.size() && absl::EndsWith(before, call)) return false;
  }
  return true;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

// The four URL checks differ only in two flags. The 8Bit variants let bytes at or above 0x80
// through the host checks, and the Absolute variants require a listed scheme.
bool HtmlUtils::IsValidUrl(const char* begin, const char* end, bool require_popular_cctld) {
  return IsValidUrlImpl(begin, end, require_popular_cctld, false, false);
}

bool HtmlUtils::IsValid8BitUrl(const char* begin, const char* end, bool require_popular_cctld) {
  return IsValidUrlImpl(begin, end, require_popular_cctld, true, false);
}

bool HtmlUtils::IsValidAbsoluteUrl(const char* begin, const char* end,
                                   bool require_popular_cctld) {
  return IsValidUrlImpl(begin, end, require_popular_cctld, false, true);
}

bool HtmlUtils::IsValid8BitAbsoluteUrl(const char* begin, const char* end,
                                       bool require_popular_cctld) {
  return IsValidUrlImpl(begin, end, require_popular_cctld, true, true);
}

bool HtmlUtils::IsValidDNSName(const char* name, int size, bool require_popular_cctld,
                               bool allow_8bit) {
  // Rejecting a size of zero or less keeps a negative int from becoming a huge size_t length.
  if (size <= 0) return false;
  const absl::string_view host(name, size);
  const size_t last_dot = host.rfind('.');
  // At least one dot is needed and a leading dot is refused, so "localhost" and ".a.com" fail
  // here.
  if (last_dot == absl::string_view::npos || host.front() == '.') return false;
  const absl::string_view label = host.substr(last_dot + 1);
  const bool validate_tld = absl::GetFlag(FLAGS_validate_tld);

  // Starting true when the flag is off skips the list lookup below.
  bool tld_checked = !validate_tld;
  if (label.size() == 2) {
    // One dot means a single-part name such as "a.uk". With the popular requirement its cell must
    // be upper case: "de" maps to 'E' and passes, "uk" maps to 'k' and fails. "a.co.uk" has two
    // dots and is not checked here.
    if (host.find('.') == last_dot && require_popular_cctld && !IsPopularSinglePartCCTLD(label)) {
      return false;
    }
    // Two-letter alphabetic labels skip the list lookup and are judged by the country table at the
    // end instead.
    if (IsLetter(label[0]) && IsLetter(label[1])) tld_checked = true;
  }
  if (!tld_checked && !IsRawIP(host, last_dot)) {
    // name + last_dot points at the last dot, which is where the suffix comparison starts.
    const bool internationalized = IsValidInternationalizedCCTLD(name + last_dot, name + size);
    if (!IsValidTLD(label, allow_8bit) && !internationalized) {
      // "nato" and "nsa" are accepted even though the list lookup rejected them.
      const bool allowed = (label.size() == 4 && absl::EqualsIgnoreCase(label, "nato")) ||
                           (label.size() == 3 && absl::EqualsIgnoreCase(label, "nsa"));
      if (!allowed) return false;
    }
  }
  // This runs after the top-level-domain check, so "a..com" passes that check and fails here.
  if (host.find("..") != absl::string_view::npos) return false;
  if (!IsLegalHostname(name, size, allow_8bit)) return false;
  if (label.size() != 2) return true;
  return IsRawIP(host, last_dot) || IsValidCCTLD(label);
}

bool HtmlUtils::IsValidWINSName(const char* name, int size) {
  // A negative size becomes an empty view. For empty text both all_of calls are true, so it is
  // rejected.
  const absl::string_view text(name, std::max(size, 0));
  const bool legal = std::all_of(text.begin(), text.end(), [](char c) {
    return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
  // All digits is refused: "123" fails while "host-1" passes.
  return legal && !std::all_of(text.begin(), text.end(), IsDigit);
}

bool HtmlUtils::IsLegalHostname(const char* name, int size, bool allow_8bit) {
  const absl::string_view text(name, std::max(size, 0));
  return std::all_of(text.begin(), text.end(), [allow_8bit](char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Besides letters, digits, '-' and '.', the underscore is also allowed.
    return absl::ascii_isalnum(byte) || c == '-' || c == '.' || c == '_' ||
           (allow_8bit && byte >= 0x80);
  });
}

bool HtmlUtils::IsValidTLD(absl::string_view label, bool allow_8bit) {
  const bool non_ascii = std::any_of(label.begin(), label.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80;
  });
  std::string ascii;
  // Only with allow_8bit and a non-ASCII byte is the label converted to its ASCII form first. If
  // that conversion fails, the lower-cased lookup below is used.
  if (allow_8bit && non_ascii && webutil_url::ToASCII(label, &ascii)) {
    return webutil_url::IsTLD(ascii);
  }
  // The set is lower case, so "COM" is looked up as "com".
  return webutil_url::IsTLD(absl::AsciiStrToLower(label));
}

bool HtmlUtils::IsValidInternationalizedCCTLD(const char* dot, const char* end) {
  const absl::string_view host(dot, end - dot);
  // The text starts at the host's last dot, so rfind finds that dot. Without a dot, min clamps to
  // the size and the suffix is empty.
  const absl::string_view suffix = host.substr(std::min(host.rfind('.'), host.size()));
  return absl::EqualsIgnoreCase(suffix, ".xn--mgbpl2fh") ||
         absl::EqualsIgnoreCase(suffix, ".xn--mgbai9azgqp6j");
}

char HtmlUtils::LookupCCTLD(absl::string_view label) {
  // Only the first two characters are read. A label shorter than two, or one with a non-letter
  // among them, gives 0.
  if (label.size() < 2 || !IsLetter(label[0]) || !IsLetter(label[1])) return 0;
  // Example "Uk": row 'U'-'A' = 20, column 'K'-'A' = 10, which holds 'k'. Column 26 is only each
  // row's terminating NUL and is never indexed.
  return valid_cctlds_[absl::ascii_toupper(label[0]) - 'A'][absl::ascii_toupper(label[1]) - 'A'];
}

bool HtmlUtils::IsValidCCTLD(absl::string_view label) {
  const char cell = LookupCCTLD(label);
  // 0 means the label could not be looked up, and ' ' means no country code.
  return cell != 0 && cell != ' ';
}

bool HtmlUtils::IsPopularSinglePartCCTLD(absl::string_view label) {
  // Only an upper-case cell counts, so 0, ' ' and lower-case cells all fail.
  return absl::ascii_isupper(static_cast<unsigned char>(LookupCCTLD(label)));
}

bool HtmlUtils::IsGoodUrl(const char* begin, const char* end, bool require_popular_cctld) {
  // An empty or reversed range is rejected before any view is built.
  if (begin >= end) return false;
  const absl::string_view text(begin, end - begin);
  // Relative paths starting with "/", "./" or "../" pass with no further check.
  if (absl::StartsWith(text, "/") || absl::StartsWith(text, "./") ||
      absl::StartsWith(text, "../")) {
    return true;
  }
  return IsValidAbsoluteUrl(begin, end, require_popular_cctld);
}

bool HtmlUtils::ParseLinkFromText(const char* begin, const char* end, const char** link,
                                  int* length, const char** next) {
  // kOutside looks for a quote. kAfterQuote skips whitespace after an opening quote, and further
  // quotes or backslashes there move the candidate start. kInLink is inside a candidate.
  // kAfterSpace follows whitespace in a candidate, and the next plain character abandons it.
  // kAfterBackslash decides whether an escaped quote closes the candidate.
  enum State { kOutside, kAfterQuote, kInLink, kAfterSpace, kAfterBackslash };
  State state = kOutside;
  const char* quote = nullptr;  // the opening quote of the candidate
  // Takes [link_begin, link_end) when it is a good URL that no tracking call receives.
  auto take = [&](const char* link_begin, const char* link_end, const char* prefix_end,
                  const char* after) {
    // The prefix test sees only text from the scan start, so a tracking call before begin goes
    // unseen.
    if (!IsGoodUrl(link_begin, link_end, true) || !AcceptablePrefix(prefix_end, begin)) {
      return false;
    }
    *link = link_begin;
    *length = static_cast<int>(link_end - link_begin);
    *next = after;
    return true;
  };
  // The q > begin guard keeps the check from reading before the scan start.
  const auto escaped = [begin](const char* q) { return q > begin && q[-1] == '\\'; };
  for (const char* p = begin; p < end; ++p) {
    const char c = *p;
    switch (state) {
      case kOutside:
        if (IsQuote(c)) {
          quote = p;
          state = kAfterQuote;
        }
        break;
      case kAfterQuote:
        // In `\"http`, the quote becomes the candidate start, so an escaped opening quote is later
        // recognised by the backslash before it.
        if (IsQuote(c) || c == '\\') {
          quote = p;
        } else if (!IsWhitespace(c)) {
          state = kInLink;
        }
        break;
      case kInLink:
      case kAfterSpace:
        if (IsQuote(c)) {
          // An unescaped opening quote is closed by the same quote character. The link lies
          // between the two quotes, and scanning resumes after the closing one.
          if (c == *quote && !escaped(quote)) {
            if (take(quote + 1, p, quote, p + 1)) return true;
            // The closing quote is not reused as an opening one. In `f("a", '/x')`, "a" fails as a
            // URL and scanning goes on to find "/x".
            state = kOutside;
          } else {
            // A different quote character starts a new candidate at that point.
            quote = p;
            state = kAfterQuote;
          }
        } else if (c == '\\') {
          state = kAfterBackslash;
        } else if (IsWhitespace(c)) {
          state = kAfterSpace;
        } else if (state == kAfterSpace) {
          state = kOutside;
        }
        break;
      case kAfterBackslash:
        // A backslash before anything but a quote abandons the candidate.
        if (!IsQuote(c)) {
          state = kOutside;
        } else if (c == *quote && escaped(quote)) {
          // An escaped pair of quotes: the link ends before the closing backslash.
          if (take(quote + 1, p - 1, quote - 1, p + 1)) return true;
          state = kOutside;
        } else {
          quote = p;
          state = kAfterQuote;
        }
        break;
    }
  }
  *link = nullptr;
  *length = 0;
  *next = end;
  return false;
}
