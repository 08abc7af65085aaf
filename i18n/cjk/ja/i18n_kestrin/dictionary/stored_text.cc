/*
 * Converts dictionary texts between UTF-8 and their stored forms. Swap tables exchange kana with
 * low code points; byte forms A and B give each code point one to four bytes. Encoding and length
 * counting share `AppendEncodedChar`, which returns the byte count and writes bytes only when
 * given an output, so `EncodedLengthB` agrees with `AppendEncoded` by construction. `DecodeChar`
 * reverses one character from its lead byte, and `AppendDecoded` calls it until the input ends or
 * a character is cut short.
 */
#include "i18n/cjk/ja/i18n_kestrin/dictionary/stored_text.h"

#include <cstdint>

#include "absl/log/log.h"
#include "i18n/cjk/ja/i18n_kestrin/base/util.h"

namespace i18n_kestrin {
namespace dictionary {
namespace stored_text {
namespace {

struct SwapRange {
  char32_t text_first;
  char32_t text_last;
  char32_t distance;  // text code point - stored code point
};

// Table A moves hiragana U+3041..U+305F to 0x01..0x1F, U+3060..U+3095 to 0x40..0x75, and ・ー to
// 0x76..0x77; for example あ U+3042 becomes 0x02.
constexpr SwapRange kSwapTableA[] = {
    {0x3041, 0x305F, 0x3040},
    {0x3060, 0x3095, 0x3020},
    {0x30FB, 0x30FC, 0x3085},
};

// Table B splits the hiragana over four rows, moves ・ー to 0x23..0x24 and moves ～ U+FF5E to 0x25,
// so "ー～" becomes "$%".
constexpr SwapRange kSwapTableB[] = {
    {0x3041, 0x305F, 0x3040}, {0x3060, 0x306F, 0x3020}, {0x3070, 0x308F, 0x3010},
    {0x3090, 0x309E, 0x3040}, {0x30FB, 0x30FC, 0x30D8}, {0xFF5E, 0xFF5E, 0xFF39},
};

template <size_t kSize>
char32_t Swap(const SwapRange (&table)[kSize], char32_t c) {
  // In each table, no text span overlaps any stored span. At most one row therefore matches `c` in
  // either direction, and applying the same table twice gives `c` back.
  for (const SwapRange& range : table) {
    if (c >= range.text_first && c <= range.text_last) return c - range.distance;
    if (c >= range.text_first - range.distance && c <= range.text_last - range.distance) {
      return c + range.distance;
    }
  }
  return c;
}

void AppendByte(uint32_t byte, std::string* output) { output->push_back(static_cast<char>(byte)); }

// The form-independent rows, after the kana rows; also the byte count for `EncodedLengthB`.
size_t AppendCommon(ByteForm form, char32_t c, std::string* output) {
  const uint32_t high = (c >> 8) & 0xFF;
  const uint32_t low = c & 0xFF;
  if (c < 0x100) {
    if (output != nullptr) {
      AppendByte(0xFC, output);
      AppendByte(c, output);
    }
    return 2;
  }
  // A BMP code point with a zero low byte stores only its high byte after 0xFD, so U+3000 gives FD
  // 30. This row runs before the kanji row, so 一 U+4E00 becomes FD 4E rather than a kanji pair.
  if (c < 0x10000 && low == 0) {
    if (output != nullptr) {
      AppendByte(0xFD, output);
      AppendByte(c >> 8, output);
    }
    return 2;
  }
  // Kanji U+4E00..U+97FF keep their low byte behind a shifted high byte: leads 0xB1..0xFA in form
  // B and 0x01..0x4A in form A. For example, 日 U+65E5 is 18 E5 in form A.
  if (c >= 0x4E00 && c <= 0x97FF) {
    if (output != nullptr) {
      AppendByte(form == ByteForm::kB ? (c >> 8) + 0x63 : (c >> 8) - 0x4D, output);
      AppendByte(low, output);
    }
    return 2;
  }
  // The flag byte holds the plane in bits 0-4, bit 7 for a zero high byte and bit 6 for a zero low
  // byte; only the non-zero bytes follow. U+10000 gives FF C1, and U+1F600 gives FF 41 F6.
  if (c >= 0x10000 && c <= 0x10FFFF) {
    const uint32_t flags = (c >> 16) | (high == 0 ? 0x80 : 0) | (low == 0 ? 0x40 : 0);
    if (output != nullptr) {
      AppendByte(0xFF, output);
      AppendByte(flags, output);
      if (high != 0) AppendByte(high, output);
      if (low != 0) AppendByte(low, output);
    }
    return 2 + (high != 0) + (low != 0);
  }
  if (output != nullptr) {
    AppendByte(0xFE, output);
    AppendByte(high, output);
    AppendByte(low, output);
  }
  return 3;
}

size_t AppendEncodedChar(ByteForm form, char32_t c, std::string* output) {
  // Hiragana U+3041..U+3094 take one byte: 0x01..0x54 in form B, 0x4B..0x9E in form A. U+3095
  // falls outside and goes to the three-byte row.
  if (c >= 0x3041 && c <= 0x3094) {
    if (output != nullptr) {
      AppendByte(form == ByteForm::kB ? (c & 0xFF) - 0x40 : (c & 0xFF) + 0x0A, output);
    }
    return 1;
  }
  // Katakana take 0x55..0xB0 in form B and 0x9F..0xFA in form A. Within each form, the one-byte
  // rows and the kanji leads stay disjoint and below 0xFC, which keeps every lead byte
  // unambiguous.
  if (c >= 0x30A1 && c <= 0x30FC) {
    if (output != nullptr) {
      AppendByte(form == ByteForm::kB ? (c & 0xFF) - 0x4C : (c & 0xFF) - 0x02, output);
    }
    return 1;
  }
  return AppendCommon(form, c, output);
}

// Decodes the character at `bytes[*position]`, advancing `*position`. False when its bytes run
// past the end; `*c` is then unset. A form-B lead byte 0 gives no character (`*has_char` false).
bool DecodeChar(ByteForm form, absl::string_view bytes, size_t* position, char32_t* c,
                bool* has_char) {
  // Callers keep `*position` below `bytes.size()`, so the lead byte is read unchecked; every
  // longer row checks `left` before reading further.
  const size_t left = bytes.size() - *position;
  auto at = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[*position + i]));
  };
  const uint32_t lead = at(0);
  *has_char = true;
  size_t length = 1;
  if (lead >= 0xFC) {
    switch (lead) {
      case 0xFC:
        length = 2;
        if (left < length) return false;
        *c = at(1);
        break;
      case 0xFD:
        length = 2;
        if (left < length) return false;
        *c = at(1) << 8;
        break;
      case 0xFE:
        length = 3;
        if (left < length) return false;
        *c = at(1) << 8 | at(2);
        break;
      default: {
        if (left < 2) return false;
        const uint32_t flags = at(1);
        const bool has_high = (flags & 0x80) == 0;
        const bool has_low = (flags & 0x40) == 0;
        length = 2 + has_high + has_low;
        if (left < length) return false;
        const uint32_t high = has_high ? at(2) : 0;
        const uint32_t low = has_low ? at(2 + has_high) : 0;
        *c = (flags & 0x1F) << 16 | high << 8 | low;
        break;
      }
    }
  } else if (form == ByteForm::kB) {
    if (lead == 0) {
      VLOG(1) << "should never come here";
      *has_char = false;
    } else if (lead <= 0x54) {
      *c = 0x3040 + lead;
    } else if (lead <= 0xB0) {
      *c = 0x304C + lead;
    } else {
      length = 2;
      if (left < length) return false;
      *c = ((lead << 8) | at(1)) - 0x6300;
    }
  } else {
    if (lead <= 0x4A) {
      length = 2;
      if (left < length) return false;
      *c = ((lead << 8) | at(1)) + 0x4D00;
    } else if (lead <= 0x9E) {
      *c = 0x2FF6 + lead;
    } else {
      *c = 0x3002 + lead;
    }
  }
  *position += length;
  return true;
}

}  // namespace

void AppendSwapped(SwapTable table, absl::string_view text, std::string* output) {
  for (ConstChar32Iterator it(text); !it.Done(); it.Next()) {
    const char32_t c =
        table == SwapTable::kA ? Swap(kSwapTableA, it.Get()) : Swap(kSwapTableB, it.Get());
    Util::UCS4ToUTF8Append(c, output);
  }
}

void AppendEncoded(ByteForm form, absl::string_view text, std::string* output) {
  for (ConstChar32Iterator it(text); !it.Done(); it.Next())
    AppendEncodedChar(form, it.Get(), output);
}

void AppendDecoded(ByteForm form, absl::string_view bytes, std::string* output) {
  size_t position = 0;
  while (position < bytes.size()) {
    char32_t c = 0;
    bool has_char = false;
    if (!DecodeChar(form, bytes, &position, &c, &has_char)) return;
    if (has_char) Util::UCS4ToUTF8Append(c, output);
  }
}

size_t EncodedLengthB(absl::string_view text) {
  size_t length = 0;
  for (ConstChar32Iterator it(text); !it.Done(); it.Next()) {
    length += AppendEncodedChar(ByteForm::kB, it.Get(), nullptr);
  }
  return length;
}

size_t SwappedLengthA(absl::string_view text) {
  // The count starts from the UTF-8 length. Each swapped kana turns three bytes into one, and each
  // low code point of a stored span turns one byte into three. For example, "あー" (6 bytes) gives
  // 2, and "\x02\x77" (2 bytes) gives 6.
  size_t length = text.size();
  for (ConstChar32Iterator it(text); !it.Done(); it.Next()) {
    const char32_t c = it.Get();
    if ((c >= 0x3041 && c <= 0x3095) || c == 0x30FB || c == 0x30FC) {
      length -= 2;
    } else if ((c >= 0x01 && c <= 0x1F) || (c >= 0x40 && c <= 0x77)) {
      length += 2;
    }
  }
  return length;
}

}  // namespace stored_text
}  // namespace dictionary
}  // namespace i18n_kestrin
