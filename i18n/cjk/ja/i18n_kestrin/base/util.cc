/*
 * Implements Util's text helpers. A strict UTF-8 decoder feeds character splitting, script
 * classification and case shifting, and an encoder handles code points up to 0x7FFFFFFF. Kana and
 * width conversions walk the compiled double arrays for the longest rule key, and byte-level
 * helpers split CSV, trim, escape and draw random numbers. ConstChar32Iterator wraps
 * SplitFirstChar32, so every loop over it ends at the end of the text or at the first invalid
 * sequence.
 */
#include "i18n/cjk/ja/i18n_kestrin/base/util.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "i18n/cjk/ja/i18n_kestrin/base/japanese_util_rule.h"

namespace i18n_kestrin {
namespace {

using japanese_util_rule::DoubleArray;

struct LeadByte {
  size_t length;     // bytes of the whole character
  uint8_t bit_mask;  // payload bits of the lead byte
  char32_t minimum;  // smallest code point of that length (refuses overlong forms)
};

// The length, payload and smallest value of a character by its lead byte; false for a byte that
// cannot start a character.
bool ReadLeadByte(uint8_t byte, LeadByte* lead) {
  // Continuation bytes 0x80-0xBF and the bytes 0xFE and 0xFF cannot start a character. Lead bytes
  // up to 0xFD allow five- and six-byte forms.
  if (byte < 0x80) {
    *lead = {1, 0x7F, 0};
  } else if (byte < 0xC0) {
    return false;
  } else if (byte < 0xE0) {
    *lead = {2, 0x1F, 0x80};
  } else if (byte < 0xF0) {
    *lead = {3, 0x0F, 0x800};
  } else if (byte < 0xF8) {
    *lead = {4, 0x07, 0x10000};
  } else if (byte < 0xFC) {
    *lead = {5, 0x03, 0x200000};
  } else if (byte < 0xFE) {
    *lead = {6, 0x01, 0x4000000};
  } else {
    return false;
  }
  return true;
}

// Decodes the character at the start of `text` into `*c`; returns its length, 0 when invalid.
size_t DecodeFirst(absl::string_view text, char32_t* c) {
  if (text.empty()) return 0;
  LeadByte lead;
  if (!ReadLeadByte(static_cast<uint8_t>(text[0]), &lead)) return 0;
  // A character cut off by the end of the text is invalid, so nothing is read past the end.
  if (text.size() < lead.length) return 0;
  char32_t value = static_cast<uint8_t>(text[0]) & lead.bit_mask;
  for (size_t i = 1; i < lead.length; ++i) {
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    if ((byte & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte & 0x3F);
  }
  // Overlong forms are refused: C0 80 decodes to 0, which is below the two-byte minimum 0x80, so
  // the length is 0.
  if (value < lead.minimum) return 0;
  *c = value;
  return lead.length;
}

// The sound marks, the middle dot and the prolonged sound mark, which take the kana script of the
// text around them.
bool IsSoundMarkOrDot(char32_t c) {
  return (c >= 0x3099 && c <= 0x309C) || c == 0x30FB || c == 0x30FC;
}

// Finds the longest rule key at the start of `input`. Returns its length (0 for none) and the
// rule's offset in the rule table.
template <size_t kUnits>
size_t LongestRuleKey(const DoubleArray (&units)[kUnits], absl::string_view input,
                      size_t* rule_offset) {
  size_t match_length = 0;
  int64_t base = units[0].base;
  for (size_t i = 0;; ++i) {
    // The current node ends a rule key when its own unit has a check equal to base and a negative
    // base. Recording i here keeps the longest key seen so far.
    if (base >= 0 && static_cast<size_t>(base) < kUnits) {
      const DoubleArray& end = units[base];
      if (end.check == static_cast<uint64_t>(base) && end.base < 0) {
        match_length = i;
        *rule_offset = static_cast<size_t>(~end.base);
      }
    }
    if (i == input.size()) break;
    // With base 5 and input byte 0x61, the child is unit 5 + 97 + 1 = 103, taken only if its check
    // is 5.
    const int64_t child = base + static_cast<uint8_t>(input[i]) + 1;
    if (child < 0 || static_cast<size_t>(child) >= kUnits ||
        units[child].check != static_cast<uint64_t>(base)) {
      break;
    }
    base = units[child].base;
  }
  return match_length;
}

template <size_t kUnits, size_t kTableSize>
void ConvertUsingDoubleArray(const DoubleArray (&units)[kUnits], const char (&table)[kTableSize],
                             absl::string_view input, std::string* output) {
  output->clear();
  size_t position = 0;
  while (position < input.size()) {
    const absl::string_view rest = input.substr(position);
    size_t rule_offset = 0;
    const size_t match_length = LongestRuleKey(units, rest, &rule_offset);
    if (match_length > 0) {
      CHECK_LT(rule_offset, kTableSize);
      const absl::string_view rule_output(table + rule_offset);
      // The byte after the output's NUL says how many matched bytes to hand back. With a 6-byte
      // match and 3 left, position advances by 3, and those 3 bytes start the next match; the
      // CHECK keeps the position moving forward.
      const size_t leave = static_cast<uint8_t>(table[rule_offset + rule_output.size() + 1]);
      CHECK_LT(leave, match_length) << "a rule must consume input";
      output->append(rule_output.data(), rule_output.size());
      position += match_length - leave;
    } else {
      // Bytes that no rule matches are copied one character at a time, by the lead byte's length,
      // clamped so that a cut-off character at the end is copied as it stands.
      const size_t length = std::min(Util::OneCharLen(rest.data()), rest.size());
      output->append(rest.data(), length);
      position += length;
    }
  }
}

// Adds `delta`, in place, to every code point in [first1, last1] or [first2, last2]; stops at the
// first invalid sequence.
void ShiftRanges(std::string* text, char32_t first1, char32_t last1, char32_t first2,
                 char32_t last2, int delta) {
  size_t position = 0;
  while (position < text->size()) {
    char32_t c = 0;
    const size_t length = DecodeFirst(absl::string_view(*text).substr(position), &c);
    if (length == 0) return;
    if ((c >= first1 && c <= last1) || (c >= first2 && c <= last2)) {
      char encoded[7];
      const size_t encoded_length = Util::UCS4ToUTF8(c + delta, encoded);
      // In-place replacement needs equal lengths, and the ranges passed here keep them: A-Z and
      // a-z are one byte each, and full-width FF21-FF3A and FF41-FF5A are three bytes each.
      if (encoded_length != length) {
        LOG(ERROR) << "The generated size differs from the source.";
        return;
      }
      text->replace(position, length, encoded, encoded_length);
    }
    position += length;
  }
}

bool IsAsciiWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool Util::SplitFirstChar32(absl::string_view text, char32_t* first_char32,
                            absl::string_view* rest) {
  char32_t c = 0;
  const size_t length = DecodeFirst(text, &c);
  // On failure the outputs are 0 and an empty view, so ConstChar32Iterator sees an empty rest.
  if (first_char32 != nullptr) *first_char32 = length == 0 ? 0 : c;
  if (rest != nullptr) *rest = length == 0 ? absl::string_view() : text.substr(length);
  return length != 0;
}

bool Util::SplitLastChar32(absl::string_view text, absl::string_view* rest, char32_t* last_char32) {
  // Both outputs are cleared first, so a failed split leaves 0 and an empty view.
  if (rest != nullptr) *rest = absl::string_view();
  if (last_char32 != nullptr) *last_char32 = 0;
  size_t start = text.size();
  // Walks back over continuation bytes to the last possible lead byte. For 61 C3 A9 the walk stops
  // at index 1, and C3 A9 decodes to U+00E9 with length 2, reaching the end exactly.
  while (start > 0) {
    --start;
    const uint8_t byte = static_cast<uint8_t>(text[start]);
    if (byte < 0x80 || byte > 0xBF) break;
  }
  char32_t c = 0;
  const size_t length = DecodeFirst(text.substr(start), &c);
  // Trailing stray continuation bytes, a character cut off at the end, and empty text all fail
  // here.
  if (length == 0 || start + length != text.size()) return false;
  if (rest != nullptr) *rest = text.substr(0, start);
  if (last_char32 != nullptr) *last_char32 = c;
  return true;
}

char32_t Util::UTF8ToUCS4(const char* begin, const char* end, size_t* mblen) {
  char32_t c = 0;
  // An empty or reversed range gives length 0 and result 0.
  const size_t length = begin < end ? DecodeFirst(absl::string_view(begin, end - begin), &c) : 0;
  *mblen = length;
  return length == 0 ? 0 : c;
}

size_t Util::UCS4ToUTF8(char32_t c, char* output) {
  size_t length = 0;
  // 0 and values above 0x7FFFFFFF give an empty string, so a NUL character encodes to nothing.
  if (c == 0 || c > 0x7FFFFFFF) {
    length = 0;
  } else if (c < 0x80) {
    output[0] = static_cast<char>(c);
    length = 1;
  } else {
    // The number of bytes and the lead byte's marker bits for each length.
    static constexpr char32_t kLimits[] = {0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF};
    static constexpr uint8_t kMarkers[] = {0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    size_t index = 0;
    while (c > kLimits[index]) ++index;
    length = index + 2;
    for (size_t i = length - 1; i > 0; --i) {
      output[i] = static_cast<char>(0x80 | (c & 0x3F));
      c >>= 6;
    }
    output[0] = static_cast<char>(kMarkers[index] | c);
  }
  // The terminating NUL needs one byte after the longest six-byte form, so callers pass 7-byte
  // buffers.
  output[length] = '\0';
  return length;
}

void Util::UCS4ToUTF8(char32_t c, std::string* output) {
  output->clear();
  UCS4ToUTF8Append(c, output);
}

void Util::UCS4ToUTF8Append(char32_t c, std::string* output) {
  char buffer[7];
  const size_t length = UCS4ToUTF8(c, buffer);
  output->append(buffer, length);
}

size_t Util::OneCharLen(const char* src) {
  // Indexed by the lead byte's high nibble, with no check of the following bytes; a continuation
  // byte counts as one.
  static constexpr uint8_t kLengths[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};
  return kLengths[static_cast<uint8_t>(*src) >> 4];
}

size_t Util::CharsLen(const char* src, size_t length) {
  size_t count = 0;
  // The last character's length may overrun length, and that character is still counted.
  for (size_t position = 0; position < length; position += OneCharLen(src + position)) ++count;
  return count;
}

void Util::SplitStringToUtf8Chars(absl::string_view text, std::vector<std::string>* output) {
  // Appends to output without clearing it; a cut-off last character is kept as its remaining
  // bytes.
  size_t position = 0;
  while (position < text.size()) {
    const size_t length = std::min(OneCharLen(text.data() + position), text.size() - position);
    output->emplace_back(text.substr(position, length));
    position += length;
  }
}

Util::ScriptType Util::GetScriptType(char32_t c) {
  if ((c >= 0x30 && c <= 0x39) || (c >= 0xFF10 && c <= 0xFF19)) return kScriptDigit;
  if ((c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0xFF21 && c <= 0xFF3A) ||
      (c >= 0xFF41 && c <= 0xFF5A)) {
    return kScriptLatin;
  }
  if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9BFF) ||
      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2A6DF) ||
      (c >= 0x2A700 && c <= 0x2B81F) || (c >= 0x2F800 && c <= 0x2FA1F) || c == 0x3005) {
    return kScriptKanji;
  }
  if ((c >= 0x3041 && c <= 0x309F) || c == 0x1B001) return kScriptHiragana;
  if ((c >= 0x30A1 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
      (c >= 0xFF65 && c <= 0xFF9F) || c == 0x1B000) {
    return kScriptKatakana;
  }
  if ((c >= 0x2300 && c <= 0x23F3) || (c >= 0x2700 && c <= 0x27BF) || c == 0x26CE ||
      (c >= 0x1F000 && c <= 0x1F64F) || (c >= 0x1F680 && c <= 0x1F77F) ||
      (c >= 0xFE000 && c <= 0xFEEA0)) {
    return kScriptEmoji;
  }
  return kScriptOther;
}

Util::ScriptType Util::GetScriptType(absl::string_view text) {
  // kScriptTypeCount marks that no character has set the script yet.
  ScriptType state = kScriptTypeCount;
  for (ConstChar32Iterator it(text); !it.Done(); it.Next()) {
    const char32_t c = it.Get();
    ScriptType type = GetScriptType(c);
    // A sound mark, middle dot or prolonged sound mark takes the kana script before it. At the
    // start it leaves the state unset, so "ーカ" is katakana. After any other script it is classed
    // by its own code point.
    if (IsSoundMarkOrDot(c) &&
        (state == kScriptKatakana || state == kScriptHiragana || state == kScriptTypeCount)) {
      type = state;
    }
    if (state != kScriptTypeCount) {
      if (state == kScriptDigit) {
        // Dots after digits are skipped, so "3.14" and "1." count as digits, while a leading dot
        // makes the text other.
        if (c == 0x2E || c == 0xFF0E) continue;
        if (type != kScriptDigit) return kScriptOther;
      } else if (type != state) {
        return kScriptOther;
      }
    }
    state = type;
  }
  // Empty text, or text made only of sound marks and dots, is other.
  return state == kScriptTypeCount ? kScriptOther : state;
}

bool Util::IsScriptType(absl::string_view text, ScriptType type) {
  for (ConstChar32Iterator it(text); !it.Done(); it.Next()) {
    const char32_t c = it.Get();
    // The prolonged sound mark also counts as hiragana, and empty text is of every type.
    if (GetScriptType(c) != type && !(c == 0x30FC && type == kScriptHiragana)) return false;
  }
  return true;
}

bool Util::ContainsScriptType(absl::string_view text, ScriptType type) {
  for (ConstChar32Iterator it(text); !it.Done(); it.Next()) {
    if (GetScriptType(it.Get()) == type) return true;
  }
  return false;
}

void Util::HiraganaToKatakana(absl::string_view input, std::string* output) {
  ConvertUsingDoubleArray(japanese_util_rule::hiragana_to_katakana_da,
                          japanese_util_rule::hiragana_to_katakana_table, input, output);
}

void Util::KatakanaToHiragana(absl::string_view input, std::string* output) {
  ConvertUsingDoubleArray(japanese_util_rule::katakana_to_hiragana_da,
                          japanese_util_rule::katakana_to_hiragana_table, input, output);
}

void Util::HalfWidthAsciiToFullWidthAscii(absl::string_view input, std::string* output) {
  ConvertUsingDoubleArray(japanese_util_rule::halfwidthascii_to_fullwidthascii_da,
                          japanese_util_rule::halfwidthascii_to_fullwidthascii_table, input,
                          output);
}

void Util::FullWidthAsciiToHalfWidthAscii(absl::string_view input, std::string* output) {
  ConvertUsingDoubleArray(japanese_util_rule::fullwidthascii_to_halfwidthascii_da,
                          japanese_util_rule::fullwidthascii_to_halfwidthascii_table, input,
                          output);
}

void Util::FullWidthKatakanaToHalfWidthKatakana(absl::string_view input, std::string* output) {
  ConvertUsingDoubleArray(japanese_util_rule::fullwidthkatakana_to_halfwidthkatakana_da,
                          japanese_util_rule::fullwidthkatakana_to_halfwidthkatakana_table, input,
                          output);
}

void Util::HalfWidthKatakanaToFullWidthKatakana(absl::string_view input, std::string* output) {
  ConvertUsingDoubleArray(japanese_util_rule::halfwidthkatakana_to_fullwidthkatakana_da,
                          japanese_util_rule::halfwidthkatakana_to_fullwidthkatakana_table, input,
                          output);
}

void Util::FullWidthToHalfWidth(absl::string_view input, std::string* output) {
  std::string ascii;
  FullWidthAsciiToHalfWidthAscii(input, &ascii);
  FullWidthKatakanaToHalfWidthKatakana(ascii, output);
}

void Util::HalfWidthToFullWidth(absl::string_view input, std::string* output) {
  std::string ascii;
  HalfWidthAsciiToFullWidthAscii(input, &ascii);
  HalfWidthKatakanaToFullWidthKatakana(ascii, output);
}

void Util::NormalizeVoicedSoundMark(absl::string_view input, std::string* output) {
  ConvertUsingDoubleArray(japanese_util_rule::normalize_voiced_sound_da,
                          japanese_util_rule::normalize_voiced_sound_table, input, output);
}

// Shifts A-Z and full-width A-Z up by 0x20 to their lower-case forms, for example 0x41 to 0x61 and
// 0xFF21 to 0xFF41.
void Util::LowerString(std::string* text) { ShiftRanges(text, 0x41, 0x5A, 0xFF21, 0xFF3A, 0x20); }

void Util::UpperString(std::string* text) { ShiftRanges(text, 0x61, 0x7A, 0xFF41, 0xFF5A, -0x20); }

void Util::CapitalizeString(std::string* text) {
  if (text->empty()) return;
  // Only the first character is upper-cased and the rest lower-cased, and only ASCII and
  // full-width Latin letters change.
  const size_t first_length = std::min(OneCharLen(text->data()), text->size());
  std::string first = text->substr(0, first_length);
  std::string rest = text->substr(first_length);
  UpperString(&first);
  LowerString(&rest);
  *text = first + rest;
}

bool Util::IsLowerAscii(absl::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool Util::IsUpperAscii(absl::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

void Util::SplitCSV(absl::string_view text, std::vector<std::string>* fields) {
  fields->clear();
  size_t position = 0;
  while (position < text.size()) {
    // Leading spaces and tabs of a field are skipped; trailing ones are kept in unquoted fields.
    while (position < text.size() && (text[position] == ' ' || text[position] == '\t')) {
      ++position;
    }
    if (position < text.size() && text[position] == '"') {
      std::string value;
      ++position;
      while (position < text.size()) {
        if (text[position] != '"') {
          value.push_back(text[position++]);
        } else if (position + 1 < text.size() && text[position + 1] == '"') {
          value.push_back('"');
          position += 2;
        } else {
          ++position;
          break;
        }
      }
      // Text between the closing quote and the next comma is dropped, so "a"x,b gives the fields a
      // and b.
      position = std::min(text.find(',', position), text.size());
      fields->push_back(std::move(value));
    } else {
      const size_t end = std::min(text.find(',', position), text.size());
      fields->emplace_back(text.substr(position, end - position));
      position = end;
    }
    // A comma that ends the text starts one more, empty field.
    if (position + 1 == text.size()) fields->emplace_back();
    // Steps over the comma: "a,b" gives a and b, "a," gives a and an empty field, and empty text
    // gives no fields.
    ++position;
  }
}

void Util::StripWhiteSpaces(absl::string_view text, std::string* output) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsAsciiWhiteSpace(text[begin])) ++begin;
  while (end > begin && IsAsciiWhiteSpace(text[end - 1])) --end;
  output->assign(text.data() + begin, end - begin);
}

bool Util::ChopReturns(std::string* text) {
  const size_t original_size = text->size();
  while (!text->empty() && (text->back() == '\r' || text->back() == '\n')) text->pop_back();
  return text->size() != original_size;
}

void Util::Escape(absl::string_view text, std::string* output) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  output->clear();
  // Each byte becomes four characters, \x and two upper-case hex digits; byte 0xE3 becomes \xE3.
  output->reserve(text.size() * 4);
  for (char c : text) {
    const uint8_t byte = static_cast<uint8_t>(c);
    output->append("\\x");
    output->push_back(kHexDigits[byte >> 4]);
    output->push_back(kHexDigits[byte & 0xF]);
  }
}

std::string Util::Escape(absl::string_view text) {
  std::string output;
  Escape(text, &output);
  return output;
}

// Multiplies std::rand() by n in 64 bits and divides the product by 2^31.
int Util::Random(int n) { return static_cast<int>((static_cast<int64_t>(n) * std::rand()) >> 31); }

void Util::SetRandomSeed(uint32_t seed) { std::srand(seed); }

void Util::GetRandomSequence(char* buffer, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    buffer[i] = static_cast<char>((static_cast<int64_t>(std::rand()) * 256) >> 31);
  }
}

ConstChar32Iterator::ConstChar32Iterator(absl::string_view text) : text_(text) { Next(); }

void ConstChar32Iterator::Next() {
  if (done_) return;
  // SplitFirstChar32 both yields the character and shrinks text_ to the rest. Once it fails, the
  // iterator stays done.
  done_ = !Util::SplitFirstChar32(text_, &current_char_, &text_);
}

}  // namespace i18n_kestrin
