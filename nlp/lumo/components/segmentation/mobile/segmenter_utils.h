// Character rules of the word segmenter: cutting UTF-8 text into characters, one token per
// character, break characters (spaces and line breaks, which end a word and never belong to one)
// and the test that a token lies on character boundaries of its sentence.
//
//   std::vector<absl::string_view> chars;
//   SegmenterUtils::GetUTF8Chars(text, &chars);   // empty when `text` is not valid UTF-8
//   SegmenterUtils::SetCharsAsTokens(text, chars, &sentence);
//
// A character's length comes from its lead byte alone (0x0- to 0xB-: 1, 0xC- and 0xD-: 2, 0xE-:
// 3, 0xF-: 4); continuation bytes are not examined, so a stray continuation byte is a character
// of one byte. All operations are static and thread-safe; the two tables are built once on first
// use and never destroyed.
#ifndef NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_UTILS_H_
#define NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_UTILS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/sentence.pb.h"

namespace nlp_lumo {
namespace mobile {

// Value of the segment-property table; nothing in the library reads it.
enum SEGMENT_PROPERTY {
  NO_PROPERTY = 0,
  // A Thai vowel, tone mark or sign that never starts a word.
  THAI_NON_INITIAL = 1,
};

class SegmenterUtils {
 public:
  using CharSet = std::unordered_set<std::string>;
  using SegmentPropertyMap = std::unordered_map<std::string, SEGMENT_PROPERTY>;

  // Inserts the UTF-8 encoding of `code_point` (1 to 4 bytes) into `chars`.
  static void AddChar(int code_point, CharSet* chars);

  // U+2028, U+2029, the Unicode spaces U+0020, U+00A0, U+1680, U+180E, U+202F, U+205F, U+3000,
  // U+E5E5 and U+2000 to U+200A, each as its UTF-8 encoding.
  static const CharSet& GetBreakCharSet();

  // True when `text` starts with a tab or newline, or is exactly one break character. Carriage
  // return and U+200B are not break characters.
  static bool IsBreakChar(absl::string_view text);

  // LINE_BREAK for a newline (first byte) or U+2028, SENTENCE_BREAK for U+2029, SPACE_BREAK for
  // a tab (first byte) or another break character, NO_BREAK otherwise.
  static Token::BreakLevel BreakLevel(absl::string_view text);

  // Thai characters that never start a word, mapped to THAI_NON_INITIAL.
  static const SegmentPropertyMap& GetSegmentProperties();

  // Appends a view of each character of `text` to `chars`. When a character would run past the
  // end of the text or starts with a zero byte, empties `chars` (entries from before the call
  // too) and logs at ERROR, at most once a minute, the text's length (the text itself only at
  // verbose level 1).
  static void GetUTF8Chars(absl::string_view text, std::vector<absl::string_view>* chars);

  // Replaces the tokens of `sentence` by one token per character, sets its text to `text`. A
  // character that points into `text` gets its byte span; any other gets start = end = 0.
  static void SetCharsAsTokens(absl::string_view text, const std::vector<absl::string_view>& chars,
                               Sentence* sentence);

  // True when `token` has a word and 0 <= start <= end < the byte length of the sentence text,
  // and neither the byte at start nor the byte after end (the terminating zero after the last
  // byte) is a continuation byte.
  static bool IsValidSegment(const Sentence& sentence, const Token& token);
};

namespace utils {

// The byte length of the character whose lead byte is `lead`.
inline int OneCharLen(const char* lead) {
  static const uint8_t kLengths[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};
  return kLengths[static_cast<uint8_t>(*lead) >> 4];
}

// Steps over whole characters from `data` and returns the end of the last one that ends within
// `length` bytes; stops early at a zero byte and returns a pointer to it.
const char* GetSafeEndOfUtf8String(const char* data, size_t length);

// MurmurHash2, 32-bit variant, over `length` bytes at `data`.
uint32_t Hash32(const char* data, size_t length, uint32_t seed);

}  // namespace utils
}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_UTILS_H_
