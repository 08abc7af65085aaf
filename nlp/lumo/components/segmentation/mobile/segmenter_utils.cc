/*
 * Implements the segmenter's character rules: cutting UTF-8 text into one-character views by lead
 * byte, the set of break characters and their break levels, the Thai segment-property table,
 * building one token per character, and checking that a token lies on character boundaries. The
 * break set and the property table live in function-local statics that are built on first use and
 * never freed, so later reads need no locking. The property table is built through GetUTF8Chars
 * and IsBreakChar, so building it also builds the break set. Invalid input is reported through a
 * process-wide limiter that allows one log line a minute. The utils namespace adds a bounded UTF-8
 * end finder and a 32-bit hash.
 */
#include "nlp/lumo/components/segmentation/mobile/segmenter_utils.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "absl/log/log.h"
#include "nlp/lumo/components/common/mobile/lite_logging.h"

namespace nlp_lumo {
namespace mobile {
namespace {

// These 8 codes, U+2000 to U+200A (11 codes) and U+2028 and U+2029 (2 codes) make up the 21
// entries of the break set.
constexpr int kSpaceCodes[] = {0x0020, 0x00A0, 0x1680, 0x180E, 0x202F, 0x205F, 0x3000, 0xE5E5};

// The Thai characters of the segment-property table, separated by blanks.
constexpr char kThaiNonInitial[] =
    "\u0E30   \u0E34 \u0E35 \u0E37 \u0E36 \u0E38 \u0E39 \u0E31 \u0E32 \u0E33 \u0E45 \u0E48 \u0E49 "
    "\u0E4A \u0E4B \u0E47 \u0E4C";

// A continuation byte has the form 10xxxxxx. The mask keeps the top two bits, so for example 0xB8
// & 0xC0 = 0x80 is a continuation byte, while the lead byte 0xE4 & 0xC0 = 0xC0 is not.
bool IsContinuationByte(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// True at most once a minute across the process.
bool InvalidUtf8LogAllowed() {
  static std::atomic<int64_t> last_log_seconds{INT64_MIN};
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  int64_t last = last_log_seconds.load(std::memory_order_relaxed);
  // The INT64_MIN test comes first, so now - last is never computed against the sentinel, where
  // the subtraction would overflow.
  while (last == INT64_MIN || now - last >= 60) {
    // On failure compare_exchange_weak reloads last with the stored time. If another thread has
    // just logged, the 60-second test then fails and this call returns false; a spurious failure
    // simply retries.
    if (last_log_seconds.compare_exchange_weak(last, now, std::memory_order_relaxed)) return true;
  }
  return false;
}

}  // namespace

void SegmenterUtils::AddChar(int code_point, CharSet* chars) {
  const uint32_t cp = static_cast<uint32_t>(code_point);
  char bytes[4];
  int n;
  if (cp < 0x80) {
    bytes[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp <= 0xFFFF) {
    bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  chars->emplace(bytes, n);
}

const SegmenterUtils::CharSet& SegmenterUtils::GetBreakCharSet() {
  // The lambda runs once under the language's static-initialisation guarantee, and the set is
  // leaked on purpose, so references returned from it stay valid until the process exits.
  static const CharSet* const set = [] {
    CharSet* chars = new CharSet;
    AddChar(0x2028, chars);
    AddChar(0x2029, chars);
    for (int code : kSpaceCodes) AddChar(code, chars);
    for (int code = 0x2000; code <= 0x200A; ++code) AddChar(code, chars);
    return chars;
  }();
  return *set;
}

bool SegmenterUtils::IsBreakChar(absl::string_view text) {
  // Only the first byte is tested for tab and newline, so a longer text such as "\tabc" still
  // counts as a break. Every other break must match a whole set entry exactly.
  if (!text.empty() && (text[0] == '\t' || text[0] == '\n')) return true;
  return GetBreakCharSet().count(std::string(text)) > 0;
}

Token::BreakLevel SegmenterUtils::BreakLevel(absl::string_view text) {
  // Newline and U+2028 are tested before the set lookup because U+2028 is also in the break set,
  // where it would otherwise be read as SPACE_BREAK.
  if ((!text.empty() && text[0] == '\n') || text == "\u2028") return Token::LINE_BREAK;
  if (text == "\u2029") return Token::SENTENCE_BREAK;
  if ((!text.empty() && text[0] == '\t') || GetBreakCharSet().count(std::string(text)) > 0) {
    return Token::SPACE_BREAK;
  }
  return Token::NO_BREAK;
}

const SegmenterUtils::SegmentPropertyMap& SegmenterUtils::GetSegmentProperties() {
  static const SegmentPropertyMap* const map = [] {
    SegmentPropertyMap* m = new SegmentPropertyMap;
    std::vector<absl::string_view> chars;
    GetUTF8Chars(kThaiNonInitial, &chars);
    for (absl::string_view c : chars) {
      // The blanks that separate the Thai marks in the source string come out as characters of
      // their own; they are break characters, so they are skipped, which leaves 17 entries.
      if (IsBreakChar(c)) continue;
      const bool inserted = m->emplace(std::string(c), THAI_NON_INITIAL).second;
      LUMO_LITE_CHECK(inserted) << "duplicate key: " << c;
    }
    return m;
  }();
  return *map;
}

void SegmenterUtils::GetUTF8Chars(absl::string_view text, std::vector<absl::string_view>* chars) {
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  while (p < end) {
    const int length = utils::OneCharLen(p);
    // A lead byte whose sequence would run past the end, or a zero byte, rejects the whole text.
    // The list is cleared, including entries that were in it before the call.
    if (length > end - p || *p == '\0') {
      // The rate-limited ERROR line carries only the byte count. The text itself appears only at
      // verbose level 1.
      if (InvalidUtf8LogAllowed()) {
        LUMO_LITE_LOG(ERROR) << "Input text not valid utf8: " << text.size() << " bytes";
      }
      VLOG(1) << "Input text not valid utf8: " << text;
      chars->clear();
      return;
    }
    chars->emplace_back(p, length);
    p += length;
  }
}

void SegmenterUtils::SetCharsAsTokens(absl::string_view text,
                                      const std::vector<absl::string_view>& chars,
                                      Sentence* sentence) {
  sentence->clear_token();
  sentence->set_text(std::string(text));
  const char* const begin = text.data();
  const char* const end = text.data() + text.size();
  for (absl::string_view c : chars) {
    Token* token = sentence->add_token();
    token->set_word(std::string(c));
    // Comparing unrelated pointers is unspecified, so compare addresses as integers.
    const uintptr_t first = reinterpret_cast<uintptr_t>(c.data());
    // An empty view, or a view that does not lie wholly inside text, gets start = end = 0 instead
    // of a span.
    const bool inside = !c.empty() && first >= reinterpret_cast<uintptr_t>(begin) &&
                        first + c.size() <= reinterpret_cast<uintptr_t>(end);
    if (inside) {
      // The end is inclusive. For "中a", 中 gets the span 0..2 and a gets 3..3.
      const int start = static_cast<int>(first - reinterpret_cast<uintptr_t>(begin));
      token->set_start(start);
      token->set_end(start + static_cast<int>(c.size()) - 1);
    } else {
      token->set_start(0);
      token->set_end(0);
    }
  }
}

bool SegmenterUtils::IsValidSegment(const Sentence& sentence, const Token& token) {
  const std::string& text = sentence.text();
  const int size = static_cast<int>(text.size());
  if (token.word().empty()) return false;
  // Because end < size, text[end + 1] reads at most text[size].
  if (token.start() < 0 || token.start() > token.end() || token.end() >= size) return false;
  // std::string keeps a terminating zero, so text[size] may be read.
  return !IsContinuationByte(text[token.start()]) && !IsContinuationByte(text[token.end() + 1]);
}

namespace utils {

const char* GetSafeEndOfUtf8String(const char* data, size_t length) {
  const char* p = data;
  const char* const end = data + length;
  while (p < end) {
    // The zero byte is checked before its length is measured, so text after an embedded zero is
    // never stepped over.
    if (*p == '\0') return p;
    const int n = OneCharLen(p);
    // A character cut off by length leaves p at its lead byte. For "a\xE4\xB8" with length 3 the
    // result is data + 1.
    if (n > end - p) break;
    p += n;
  }
  return p;
}

uint32_t Hash32(const char* data, size_t length, uint32_t seed) {
  constexpr uint32_t m = 0x5BD1E995;
  uint32_t h = seed ^ static_cast<uint32_t>(length);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  // Each 4-byte block is read little-endian byte by byte, so the hash does not depend on the
  // host's byte order or alignment.
  while (length >= 4) {
    uint32_t k = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
    p += 4;
    length -= 4;
  }
  // Tail bytes (1 to 3) are folded in from the highest one downward. With no tail, the switch does
  // nothing.
  switch (length) {
    case 3:
      h ^= static_cast<uint32_t>(p[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<uint32_t>(p[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= p[0];
      h *= m;
  }
  // Final mixing. For empty input with seed 0, h stays 0 through every step, so the result is 0.
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

}  // namespace utils
}  // namespace mobile
}  // namespace nlp_lumo
