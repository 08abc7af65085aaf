// `HtmlUtils`: static helpers for text that comes from web pages.
//
// Text helpers (webutil/html/html_utils.cc): stripping tags approximately or exactly, cleaning
// page text into one line, judging whether a page title means anything, skipping a tag and the
// body of a script or style element, reading a font size and printing numbers with SI or binary
// prefixes.
//
//   HtmlUtils::ApproximateCleanText("  a &amp;<i>b</i>\n\n c  ")   // "a &b c"
//   HtmlUtils::IsMeaningfulTitle("Untitled", 8)                   // false
//
// URL and host-name checks (webutil/url/url_checks.cc): whether text is a usable URL, DNS, WINS
// or host name, top-level-domain and country-code tests, and links in script text.
//
// Page text and URLs are outside data: every helper reads only inside the bounds it is given,
// passes malformed markup through as text and answers bad input with false or an empty result.
// Only a broken caller contract (a null destination, a negative size) stops the process. All
// helpers are thread-safe; the tables they use are built once, on first use.
#ifndef WEBUTIL_HTML_HTML_UTILS_H_
#define WEBUTIL_HTML_HTML_UTILS_H_

#include <cstdint>
#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

// DNS names must end in a known top-level domain (default true).
ABSL_DECLARE_FLAG(bool, validate_tld);
// A URL host that is no DNS name may still pass as a WINS name (default false).
ABSL_DECLARE_FLAG(bool, allow_wins_names_in_url);

class HtmlUtils {
 public:
  // ---- Tags and text

  // Copies `src` into `dst` without its "<...>" runs (a '<' without a later '>' stays, with
  // everything after it), cutting the text to `dstlen` - 1 bytes and zero-terminating it.
  // Returns the bytes written before the zero. In place (`src` == `dst`) on text without tags,
  // returns the lesser size and writes nothing. A null `dst` or negative size is fatal.
  static int ApproximateRemoveHtmlTags(const char* src, int srclen, char* dst, int dstlen);
  static std::string ApproximateRemoveHtmlTags(absl::string_view text);
  // Strips tags approximately, decodes character references and collapses whitespace runs into
  // one space, dropping leading and trailing whitespace. Invalid UTF-8 ends the text.
  static void ApproximateCleanText(const char* src, int size, std::string* out);
  static std::string ApproximateCleanText(absl::string_view text);
  // Removes the well-formed tags of `text` (as the tag parser reads them: quoted attribute values
  // may hold '>'); a '<' that starts none stays.
  static std::string RemoveHtmlTags(absl::string_view text);

  // False for titles that say nothing about a page ("Untitled", "index.html", "Page 3", ...),
  // compared in lower case without surrounding whitespace.
  static bool IsMeaningfulTitle(const char* title, int size);

  // When `pos` is at a tag, returns the position after it, and after the body of a script or
  // style element; else `pos`. A '<' that starts no tag gives `pos` + 1.
  static const char* SkipPastTag(const char* pos, const char* end);
  // The '<' of the tag that closes a script body starting at `pos`, or `end`. Inside an HTML
  // comment, a closing tag counts only at the start of a line.
  static const char* SkipToScriptEndTag(const char* pos, const char* end, bool case_sensitive);
  // The '<' of the tag that closes a style body starting at `pos`, or `end`.
  static const char* SkipToStyleEndTag(const char* pos, const char* end, bool case_sensitive);

  // The HTML font size 1..7 of a size attribute ("+2" is relative to 3); 0 for null, 3 for text
  // without a number.
  static int ParseHtmlFontSize(const char* size);

  // Writes `value` with an SI prefix (base 1000) or a binary one (base 1024) and one decimal,
  // then `unit` (may be null): 1536, 1024, "B" gives "1.5 KiB". Base 0 writes the plain decimal
  // value without unit. Replaces `*out` and returns its text.
  static const char* HumanizeUint64(uint64_t value, int base, const char* unit, std::string* out);
  // The same for a double; base 0 writes it with six decimals.
  static const char* HumanizeDouble(double value, int base, const char* unit, std::string* out);

  // ---- URLs and host names

  // Whether [begin, end) is a usable URL: an optional known scheme (http, https, ftp and two
  // app-link schemes), then a bracketed IPv6 literal or a host that is a DNS name (with
  // `require_popular_cctld` and no scheme, a two-letter top-level domain must be a popular
  // single-part one). The Absolute forms require the scheme; the 8Bit forms allow non-ASCII host
  // bytes.
  static bool IsValidUrl(const char* begin, const char* end, bool require_popular_cctld);
  static bool IsValid8BitUrl(const char* begin, const char* end, bool require_popular_cctld);
  static bool IsValidAbsoluteUrl(const char* begin, const char* end, bool require_popular_cctld);
  static bool IsValid8BitAbsoluteUrl(const char* begin, const char* end,
                                     bool require_popular_cctld);

  // A host name with a known top-level domain (when validate_tld is set), legal bytes, no empty
  // label inside and a country-code or numeric last label when that label has two bytes.
  static bool IsValidDNSName(const char* name, int size, bool require_popular_cctld,
                             bool allow_8bit);
  // Letters, digits and '-', not all digits.
  static bool IsValidWINSName(const char* name, int size);
  // Letters, digits, '-', '.', '_' (and bytes from 0x80 with `allow_8bit`).
  static bool IsLegalHostname(const char* name, int size, bool allow_8bit);
  // A known top-level domain, in any case (Unicode labels by their ASCII form with `allow_8bit`).
  static bool IsValidTLD(absl::string_view label, bool allow_8bit);
  // Whether the text from the dot at `dot` to `end` is one of two internationalised country
  // codes.
  static bool IsValidInternationalizedCCTLD(const char* dot, const char* end);
  // The country-code cell of a two-letter label: ' ' for none, the second letter in lower case
  // for a country code, in upper case for a popular single-part one; 0 when the label does not
  // begin with two ASCII letters.
  static char LookupCCTLD(absl::string_view label);
  static bool IsValidCCTLD(absl::string_view label);
  static bool IsPopularSinglePartCCTLD(absl::string_view label);

  // Finds the first quoted string in script text [begin, end) that is a good URL and is not the
  // first argument of a tracking call. On success sets `*link` and `*length` to it and `*next`
  // after its closing quote; else null, 0 and `end`.
  static bool ParseLinkFromText(const char* begin, const char* end, const char** link,
                                int* length, const char** next);
  // A relative path ("/", "./", "../") or an absolute URL with an ASCII host.
  static bool IsGoodUrl(const char* begin, const char* end, bool require_popular_cctld);

 private:
  static const char valid_cctlds_[26][27];
};

#endif  // WEBUTIL_HTML_HTML_UTILS_H_
