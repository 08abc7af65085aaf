/*
 * Converts hiragana text to romaji by greedy longest-prefix matching against a double-array trie
 * compiled into constant tables. LookupDoubleArray walks the trie one byte at a time from the root
 * and remembers the last state that ends a key. GetTransliteration calls it at each position,
 * appends the matched entry's romaji from the string table, and then advances by the match length
 * minus the entry's rewind byte, so that a key's tail can be matched again. Bytes that start no
 * key are copied one UTF-8 character at a time.
 */
#include "nlp/plenk/translit/api/hiragana_to_romaji_translit_model.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace translit {
namespace api {
namespace {

// A transition from state s on byte b lands on unit s+b+1, which is valid only when its check
// equals s; that unit's base becomes the next state. A state s ends a key when unit s names itself
// and holds a negative base.
struct DoubleArrayUnit {
  int32_t base;
  uint32_t check;
};

#include "nlp/plenk/translit/api/hiragana_to_romaji_tables.inc"

// Bounds every index taken into the trie.
constexpr int kDoubleArraySize = sizeof(kHiraganaToRomanjiDa) / sizeof(kHiraganaToRomanjiDa[0]);

// State `base` ends a key: its own unit names it and holds the key's value, complemented.
bool EndsKey(int32_t base) {
  // Transitions land at base+byte+1, never at base itself, so unit `base` is free to mark the end
  // of a key.
  return base >= 0 && base < kDoubleArraySize &&
         kHiraganaToRomanjiDa[base].check == static_cast<uint32_t>(base) &&
         kHiraganaToRomanjiDa[base].base < 0;
}

}  // namespace

// Returns the byte length of the longest key that is a prefix of key[0, length) and writes that
// key's value offset to *result. When no key matches, it returns 0 and writes -1. For example, if
// the state after byte 3 ends a key and byte 4 has no transition, it returns 3.
int HiraganaToRomajiTranslitModel::LookupDoubleArray(const char* key, int length,
                                                     int* result) const {
  *result = -1;
  int match_length = 0;
  // The root state is unit 0's base.
  int32_t state = kHiraganaToRomanjiDa[0].base;
  for (int i = 0; i < length; ++i) {
    // The check comes before each byte is consumed, so a shorter key is recorded before a longer
    // one is tried.
    if (EndsKey(state)) {
      *result = ~kHiraganaToRomanjiDa[state].base;
      match_length = i;
    }
    // The uint8_t cast maps bytes at or above 0x80 to 128..255 rather than to negative values. The
    // int64 sum cannot overflow.
    const int64_t next = int64_t{state} + static_cast<uint8_t>(key[i]) + 1;
    if (next >= kDoubleArraySize ||
        kHiraganaToRomanjiDa[next].check != static_cast<uint32_t>(state)) {
      // With no transition, the answer is the last key end seen.
      return match_length;
    }
    state = kHiraganaToRomanjiDa[next].base;
  }
  // All bytes are consumed, so the key may cover the whole input.
  if (EndsKey(state)) {
    *result = ~kHiraganaToRomanjiDa[state].base;
    return length;
  }
  return match_length;
}

int HiraganaToRomajiTranslitModel::OneCharLen(const char* p) const {
  // Indexed by the lead byte. The tests show that continuation bytes 0x80..0xBF give 1 and
  // 0xF8..0xFF give 4.
  return kUTF8LenTbl[static_cast<uint8_t>(*p)];
}

void HiraganaToRomajiTranslitModel::GetTransliteration(absl::string_view input,
                                                       std::string* output) const {
  // Earlier contents of `output` are discarded.
  output->clear();
  const char* p = input.data();
  const char* const end = p + input.size();
  while (p < end) {
    int offset = -1;
    const int match_length = LookupDoubleArray(p, static_cast<int>(end - p), &offset);
    if (match_length >= 1) {
      // Every entry is romaji, a NUL and a rewind smaller than its key (checked by the
      // generator), so each step moves forward.
      const char* romaji = reinterpret_cast<const char*>(kHiraganaToRomanjiTable + offset);
      const size_t romaji_length = std::strlen(romaji);
      output->append(romaji, romaji_length);
      // The rewind byte follows the romaji's NUL. For example, a 6-byte match with rewind 3
      // advances only 3 bytes, so the last 3 bytes are matched again.
      p += match_length - kHiraganaToRomanjiTable[offset + romaji_length + 1];
      continue;
    }
    int char_length = OneCharLen(p);
    // Clamped so that a lead byte near the end never reads past `end`. For example, a lone "\xF0"
    // copies 1 byte.
    if (char_length > end - p) char_length = static_cast<int>(end - p);
    output->append(p, char_length);
    p += char_length;
  }
}

}  // namespace api
}  // namespace translit
