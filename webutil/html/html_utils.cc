/*
 * Helpers for HTML text. A fast stripper drops everything from '<' to the next '>'; RemoveHtmlTags
 * instead asks HtmlTag's reader where each tag ends. ApproximateCleanText chains the fast
 * stripper, UnescapeString and a pass that collapses whitespace. SkipPastTag reads one tag and,
 * after a style or script start tag, hands off to the end-tag scanners, which confirm each
 * candidate with the same reader. The remaining helpers judge page titles against fixed lists,
 * clamp font sizes and format numbers with SI prefixes.
 */
#include "webutil/html/html_utils.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "absl/container/flat_hash_set.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_format.h"
#include "strings/numbers.h"
#include "util/math/si_prefix.h"
#include "util/utf8/internal/unicodeprops.h"
#include "util/utf8/internal/unilib.h"
#include "webutil/html/html_unescape.h"
#include "webutil/html/htmltag.h"

namespace {

// Titles that say nothing about a page, in lower case. One occurs twice.
constexpr const char* kBadTitles[] = {
    "untitled", "untitled page", "untitled document", "no title", "index", "index.html",
    "index.htm", "home", "home page", "main", "top", "under construction", "default",
    "404 not found", "domain available!", "redirecting...", "powerpoint presentation",
    "microsoft powerpoint - presentation.ppt", "netscape enterprise server home page",
    "please update your bookmarks", "error page", "blank", "neue internetpr&auml;senz",
    "unbenanntes dokument", "impressum", "homepage", "start", "startseite", "inhalt",
    "inhaltsverzeichnis", "willkommen", "nuova pagina", "documento senza titolo", "indice",
    "titolo pagina", "errore", "sito in costruzione", "sans titre", "document sans-titre",
    "document sans titre", "document sans nom", "titre de page", "accueil", "contact",
    "page d'accueil", "documento sin t&iacute;tulo", "error", "documento sin título",
    "documento sem t&iacute;tulo", "documento sin t&iacute;tulo", "principal",
    "nieuwe pagina 1", "documento sin t\xEDtulo", "&nbsp;", "1", "2", "3", "4", "5",
    "无标题文档", "首页", "主页", "动网博客-首页", "动网博客-博客用户索引", "动网博客-书签",
    "动网博客-相册", "动网博客-交易", "动网博客-收藏", "动网博客-提示信息",
    "动网博客-博客话题分类", "动网博客-文章", "powerpoint 演示文稿", "网站正在建设中", "首頁",
    "主頁", "無標題文件", "沒有標題", "標題", "無標題文檔", "未命名文件", "powerpoint 簡報",
    "無投影片標題", "一", "一、", "無題ドキュメント",
    "-- \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD --", "\xE3\x80\x80",
    "\xE3\x80\x80\xE3\x80\x80", "\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD",
};

// Prefixes that make a title meaningless when at most three more bytes follow.
constexpr const char* kBadTitlePrefix[] = {
    "page",         "slide",       "new page",     "willkommen bei adobe golive",
    "neue seite",   "nuova pagina", "mise en page", "nouvelle page",
    "pagina nueva", "nova pagina", "nova página",  "welcome to adobe golive",
    "幻灯片",       "新建网页",    "新增網頁",     "新網頁",
    "投影片",
};

// The tag name ReadTagEnd reports is compared with this, slash included; the bytes after '<' are
// also matched against it.
constexpr absl::string_view kScriptEndTag = "/script";
constexpr absl::string_view kStyleEndTag = "/style";

using BadTitleDetector = absl::flat_hash_set<std::string>;

// Built once, on the first call, from the table; the duplicate entry collapses in the set. It is
// heap-allocated and never freed.
const BadTitleDetector& BadTitles() {
  static const BadTitleDetector* const titles =
      new BadTitleDetector(std::begin(kBadTitles), std::end(kBadTitles));
  return *titles;
}

bool IsAsciiWhitespace(char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); }

bool EqualsMaybeIgnoringCase(absl::string_view a, absl::string_view b, bool case_sensitive) {
  return case_sensitive ? a == b : absl::EqualsIgnoreCase(a, b);
}

// The end of the tag at `pos` (and its name), read with a fresh per-document state; null when
// none ends within `size` bytes.
const char* ReadTagEnd(const char* pos, int64_t size, absl::string_view* name) {
  // A fresh state per call means no parsing state carries from one tag to the next.
  HtmlTag::PerDocState state;
  const char* name_start = nullptr;
  int name_length = 0;
  // The reader takes an int size, so longer spans are cut to INT32_MAX bytes.
  const int bounded = static_cast<int>(std::min<int64_t>(size, INT32_MAX));
  const char* tag_end =
      HtmlTag::ReadToEndOfTagInternal(pos, bounded, &name_start, &name_length, &state);
  if (tag_end != nullptr && name != nullptr) {
    *name = name_start == nullptr ? absl::string_view()
                                  : absl::string_view(name_start, name_length);
  }
  return tag_end;
}

// The byte length of the UTF-8 character whose lead byte is `lead`.
int CharLengthFromLeadByte(unsigned char lead) {
  // The top nibble picks the length, so 0xE2 gives 3. Continuation and invalid lead bytes count as
  // 1, and the caller checks validity.
  switch (lead >> 4) {
    case 0xC:
    case 0xD:
      return 2;
    case 0xE:
      return 3;
    case 0xF:
      return 4;
    default:
      return 1;
  }
}

// Scans the inside of an HTML comment of a script from `pos`. Returns the position after "-->"
// (clearing `*in_comment`), or a '<' that follows a line break with no quote, slash or dash in
// between (the comment goes on), or `end`.
const char* ScanScriptComment(const char* pos, const char* end, bool* in_comment) {
  // Starts false, so a '<' before the first line break is never returned.
  bool line_start = false;
  for (const char* p = pos; p < end; ++p) {
    const char c = *p;
    if (c == '\r' || c == '\n') {
      line_start = true;
    } else if (c == '-') {
      // The length check keeps p[1] and p[2] inside the text.
      if (end - p >= 3 && p[1] == '-' && p[2] == '>') {
        *in_comment = false;
        return p + 3;
      }
      line_start = false;
    } else if (line_start) {
      // A quote or slash at a line start cancels it. Any other byte, such as a space, leaves it
      // set, so "\n  <" returns at the '<'.
      if (c == '"' || c == '\'' || c == '/') {
        line_start = false;
      } else if (c == '<') {
        return p;
      }
    }
  }
  return end;
}

}  // namespace

// ---- Tag stripping

int HtmlUtils::ApproximateRemoveHtmlTags(const char* src, int srclen, char* dst, int dstlen) {
  CHECK(dst != nullptr);
  CHECK_GE(srclen, 0) << "Negative input size";
  CHECK_GE(dstlen, 0) << "Negative destination buffer size";
  if (dstlen == 0) return 0;
  const char* const srcend = src + srclen;
  // At most dstlen - 1 text bytes are written, keeping the last byte for the terminator.
  char* const dstend = dst + dstlen - 1;  // reserved for the terminating zero
  const char* readpos = src;
  char* writepos = dst;
  const char* open = static_cast<const char*>(std::memchr(readpos, '<', srcend - readpos));
  while (open != nullptr && writepos < dstend) {
    CHECK(*open == '<') << "*readpos == '<'";
    const char* close = static_cast<const char*>(std::memchr(open, '>', srcend - open));
    // A '<' with no later '>' ends tag removal; the rest, '<' included, is copied as text.
    if (close == nullptr) break;
    const int64_t before = open - readpos;
    // When the text before the tag does not fit, what fits is copied and the result is dstlen - 1.
    if (before > dstend - writepos) {
      std::memmove(writepos, readpos, dstend - writepos);
      *dstend = '\0';
      return dstlen - 1;
    }
    // memmove because dst may equal src; the write position never passes the read position, so
    // stripping in place works.
    std::memmove(writepos, readpos, before);
    writepos += before;
    readpos = close + 1;
    CHECK(readpos <= srcend) << "readpos <= srcend";
    open = static_cast<const char*>(std::memchr(readpos, '<', srcend - readpos));
  }
  if (src == dst && readpos == src) return std::min(srclen, dstlen);
  // Copies the tail after the last tag, cut to the room left: "a<b>c" into 10 bytes gives "ac" and
  // returns 2.
  const int64_t rest = std::min<int64_t>(srcend - readpos, dstend - writepos);
  std::memmove(writepos, readpos, rest);
  writepos += rest;
  CHECK(writepos <= dstend) << "writepos <= dstend";
  *writepos = '\0';
  return static_cast<int>(writepos - dst);
}

std::string HtmlUtils::ApproximateRemoveHtmlTags(absl::string_view text) {
  if (text.empty()) return std::string();
  // One extra byte holds the terminator so no text is cut; resize then drops it.
  std::string out(text.size() + 1, '\0');
  const int written = ApproximateRemoveHtmlTags(text.data(), static_cast<int>(text.size()),
                                                &out[0], static_cast<int>(out.size()));
  out.resize(written);
  return out;
}

void HtmlUtils::ApproximateCleanText(const char* src, int size, std::string* out) {
  CHECK_GE(size, 0) << "Negative input size";
  out->clear();
  // The stripper writes at most size text bytes plus its terminator, which this buffer holds.
  std::string stripped(static_cast<size_t>(size) + 4, '\0');
  stripped.resize(ApproximateRemoveHtmlTags(src, size, &stripped[0],
                                            static_cast<int>(stripped.size())));
  const std::string decoded = webutil::html::UnescapeString(stripped);
  const char* p = decoded.data();
  const char* const end = p + decoded.size();
  // Whitespace runs collapse to one space. Starting as if after whitespace drops leading runs, so
  // "  <b>a</b>\n\n b " becomes "a b".
  bool after_whitespace = true;  // drops leading whitespace
  // Output ends at the first zero byte or invalid character; everything after is dropped.
  while (p < end && *p != '\0') {
    const int length = CharLengthFromLeadByte(static_cast<unsigned char>(*p));
    // A character cut off by the end of the text is as invalid as a malformed one.
    if (length > end - p || !UniLib::IsStructurallyValid(p, length)) {
      VLOG(1) << "Invalid character " << absl::CHexEscape(absl::string_view(p, 1));
      break;
    }
    if (UnicodeProps::IsUTF8Whitespace(absl::string_view(p, length))) {
      if (!after_whitespace) out->push_back(' ');
      after_whitespace = true;
    } else {
      out->append(p, length);
      after_whitespace = false;
    }
    p += length;
  }
  // A trailing whitespace run leaves one space, removed here.
  if (!out->empty() && out->back() == ' ') out->pop_back();
}

std::string HtmlUtils::ApproximateCleanText(absl::string_view text) {
  std::string out;
  ApproximateCleanText(text.data(), static_cast<int>(text.size()), &out);
  return out;
}

std::string HtmlUtils::RemoveHtmlTags(absl::string_view text) {
  std::string out;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* open = static_cast<const char*>(std::memchr(p, '<', end - p));
    if (open == nullptr) break;
    out.append(p, open);
    // Unlike SkipPastTag, this keeps script and style bodies as text.
    const char* tag_end = ReadTagEnd(open, end - open, nullptr);
    if (tag_end != nullptr) {
      p = tag_end;
    } else {
      // A '<' that starts no readable tag is kept, and scanning resumes right after it.
      out.push_back('<');
      p = open + 1;
    }
  }
  out.append(p, end);
  return out;
}

// ---- Titles

bool HtmlUtils::IsMeaningfulTitle(const char* title, int size) {
  const absl::string_view raw(title, std::max(size, 0));
  // A title that is not UTF-8 is lower-cased byte by byte, so that the table's one non-UTF-8
  // entry can match.
  const std::string lower =
      UniLib::IsStructurallyValid(raw) ? UniLib::ToLower(raw) : absl::AsciiStrToLower(raw);
  // Trimming removes ASCII whitespace only.
  absl::string_view trimmed = lower;
  while (!trimmed.empty() && IsAsciiWhitespace(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && IsAsciiWhitespace(trimmed.back())) trimmed.remove_suffix(1);
  // Matches against the set are exact after lowering and trimming. Entries holding references such
  // as "&auml;" match only titles that still contain them.
  if (trimmed.empty() || BadTitles().contains(trimmed)) return false;
  // Prefix checks see the title only up to its first zero byte.
  const absl::string_view up_to_zero = trimmed.substr(0, trimmed.find('\0'));
  for (absl::string_view prefix : kBadTitlePrefix) {
    // A title is rejected when it starts with a listed prefix and has at most 3 more bytes: "Page
    // 12" (7 bytes, prefix 4) is rejected, while "Page 123" is kept.
    if (up_to_zero.size() >= prefix.size() && up_to_zero.size() - prefix.size() <= 3 &&
        absl::StartsWithIgnoreCase(up_to_zero, prefix)) {
      return false;
    }
  }
  return true;
}

// ---- Skipping tags and bodies

const char* HtmlUtils::SkipPastTag(const char* pos, const char* end) {
  // Returns pos unchanged when no tag starts there, so callers can tell nothing was skipped.
  if (pos >= end || *pos != '<') return pos;
  absl::string_view name;
  const char* tag_end = ReadTagEnd(pos, end - pos, &name);
  // An unreadable tag is stepped over by its '<' only.
  if (tag_end == nullptr) return pos + 1;
  // The result is the '<' of the matching end tag, or end, not a point past that tag.
  if (name == "style") return SkipToStyleEndTag(tag_end, end, false);
  if (name == "script") return SkipToScriptEndTag(tag_end, end, false);
  return tag_end;
}

const char* HtmlUtils::SkipToScriptEndTag(const char* pos, const char* end,
                                          bool case_sensitive) {
  // A candidate end tag is confirmed by reading at most 50 bytes from its '<'.
  constexpr int kMaxEndTagBytes = 50;
  const char* p = pos;
  bool in_comment = false;
  while (p < end) {
    // Inside "<!--", only a '<' at a line start, as ScanScriptComment finds it, can begin the end
    // tag.
    if (in_comment) {
      p = ScanScriptComment(p, end, &in_comment);
      if (p == end) return end;
      // "-->" was found, so the scan resumes outside the comment.
      if (!in_comment) continue;
    } else {
      p = static_cast<const char*>(std::memchr(p, '<', end - p));
      if (p == nullptr) return end;
    }
    // At a '<' (outside a comment, or a candidate inside one).
    if (end - p - 1 >= static_cast<int64_t>(kScriptEndTag.size()) &&
        absl::EqualsIgnoreCase(absl::string_view(p + 1, kScriptEndTag.size()), kScriptEndTag)) {
      absl::string_view name;
      const int64_t available = std::min<int64_t>(kMaxEndTagBytes, end - p);
      if (ReadTagEnd(p, available, &name) != nullptr &&
          EqualsMaybeIgnoringCase(name, kScriptEndTag, case_sensitive)) {
        return p;
      }
      // A "</script" that the reader does not confirm is stepped over as a whole.
      p += kScriptEndTag.size() + 1;
    } else if (in_comment) {
      // Stepping past this '<' makes the next ScanScriptComment call start with no line start.
      ++p;
    } else if (end - p - 1 >= 3 && p[1] == '!' && p[2] == '-' && p[3] == '-') {
      p += 4;
      in_comment = true;
    } else {
      ++p;
    }
  }
  return end;
}

const char* HtmlUtils::SkipToStyleEndTag(const char* pos, const char* end, bool case_sensitive) {
  constexpr absl::string_view kOpenEndTag = "</style";
  const char* p = pos;
  // Stops once fewer than 7 bytes remain, since "</style" can no longer fit.
  while (end - p >= static_cast<int64_t>(kOpenEndTag.size())) {
    const absl::string_view rest(p, end - p);
    // The case-insensitive search compares every 7-byte window in turn.
    const size_t found = case_sensitive ? rest.find(kOpenEndTag) : [&] {
      for (size_t i = 0; i + kOpenEndTag.size() <= rest.size(); ++i) {
        if (absl::EqualsIgnoreCase(rest.substr(i, kOpenEndTag.size()), kOpenEndTag)) return i;
      }
      return absl::string_view::npos;
    }();
    if (found == absl::string_view::npos) return end;
    const char* open = p + found;
    absl::string_view name;
    if (ReadTagEnd(open, end - open, &name) != nullptr &&
        EqualsMaybeIgnoringCase(name, kStyleEndTag, case_sensitive)) {
      return open;
    }
    // An unconfirmed match is skipped whole, and the search resumes after it.
    p = open + kOpenEndTag.size();
  }
  return end;
}

// ---- Font sizes and numbers

int HtmlUtils::ParseHtmlFontSize(const char* size) {
  // Null gives 0; any other input gives a size from 1 to 7.
  if (size == nullptr) return 0;
  const char* p = size;
  while (IsAsciiWhitespace(*p)) ++p;
  const bool relative = *p == '+' || *p == '-';
  char* number_end = nullptr;
  int64_t n = strto32_adapter(p, &number_end, 10);
  // If no digits are read, the result is the default 3.
  if (number_end == p) return 3;
  // A signed value is relative to 3: "+2" gives 5 and "-1" gives 2. "-5" gives -2, which clamps to
  // 1, and anything from 4 up gives 7.
  if (relative) n = n < 4 ? n + 3 : 7;
  // Absolute sizes clamp, so "9" gives 7 and "0" gives 1.
  if (n > 7) return 7;
  if (n < 2) return 1;
  return static_cast<int>(n);
}

const char* HtmlUtils::HumanizeUint64(uint64_t value, int base, const char* unit,
                                      std::string* out) {
  // Any nonzero base formats through the double path.
  if (base != 0) return HumanizeDouble(static_cast<double>(value), base, unit, out);
  // The whole 64-bit value: a 32-bit conversion would cut it.
  *out = absl::StrCat(value);
  // The returned pointer stays valid only while *out is unchanged.
  return out->c_str();
}

const char* HtmlUtils::HumanizeDouble(double value, int base, const char* unit, std::string* out) {
  if (base == 0) {
    *out = absl::StrFormat("%f", value);
    return out->c_str();
  }
  namespace si_prefix = NUVIOx_strings::si_prefix;
  std::string mantissa;
  int exponent = 0;
  // A base of 1000 uses decimal prefixes and any other nonzero base binary ones; the prefix call
  // gets true only for 1024.
  si_prefix::ToExponentAndMantissa(
      value, 1.0, 1, base == 1000 ? si_prefix::kDecimalBase : si_prefix::kBinaryBase, &mantissa,
      &exponent);
  *out = absl::StrCat(mantissa, " ", si_prefix::ExponentToPrefix(exponent, base == 1024),
                      unit == nullptr ? "" : unit);
  return out->c_str();
}
