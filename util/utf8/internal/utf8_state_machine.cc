#include "util/utf8/internal/utf8_state_machine.h"

#include <string.h>

namespace {

inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The start of the character that `stop` (the byte the machine stopped at, or the end of the
// text) interrupted: one byte back, then back over continuation bytes, never before `start`.
const uint8_t* BackToCharacterStart(const uint8_t* start, const uint8_t* stop) {
  const uint8_t* p = stop;
  if (p > start) --p;
  while (p > start && IsContinuation(*p)) --p;
  return p;
}

// Whether the four bytes at `p` can be skipped without running the machine: all within the
// biases' range, or all zero in the fast table.
inline bool WordSkippable(const uint8_t* p, uint32_t low_bias, uint32_t high_bias,
                          const uint8_t* fast_table) {
  uint32_t word;
  memcpy(&word, p, sizeof word);
  // A byte below the low bias borrows, one above 0x7F - high bias carries into bit 7; carries and
  // borrows only start at bytes that already set a bit 7.
  if ((((word - low_bias) | (word + high_bias)) & 0x80808080u) == 0) return true;
  return (fast_table[p[0]] | fast_table[p[1]] | fast_table[p[2]] | fast_table[p[3]]) == 0;
}

template <typename Entry, int kExitBias>
int GenericScan(const UTF8StateMachineObjBase<Entry>* st, absl::string_view text,
                size_t* bytes_consumed) {
  const uint8_t* const start = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const limit = start + text.size();
  *bytes_consumed = 0;
  if (text.empty()) return kExitOK;

  const Entry* const first_row = st->entries + st->first_state;
  const int shift = st->row_shift;
  const uint32_t initial_region_size = st->initial_region_size;
  const uint8_t* const fast_table = st->fast_table;
  constexpr int kFirstExit = kExitIllegalStructure + kExitBias;

  const uint8_t* src = start;
  for (;;) {
    if (fast_table != nullptr) {
      while (limit - src >= 8) {
        if (!WordSkippable(src, st->fast_low_bias, st->fast_high_bias, fast_table)) break;
        if (!WordSkippable(src + 4, st->fast_low_bias, st->fast_high_bias, fast_table)) {
          src += 4;
          break;
        }
        src += 8;
      }
    }
    const Entry* row = first_row;
    int exit_code = -1;
    while (src < limit) {
      const int entry = row[*src++];
      if (entry >= kFirstExit) {
        exit_code = entry - kExitBias;
        break;
      }
      row = first_row + (static_cast<size_t>(entry) << shift);
    }
    // `row` is the state the last byte was read in (or, at the end, the state reached).
    const bool inside_character = static_cast<size_t>(row - first_row) >= initial_region_size;
    if (exit_code < 0) {
      if (!inside_character) {
        *bytes_consumed = text.size();
        return kExitOK;
      }
      *bytes_consumed = BackToCharacterStart(start, limit) - start;
      return kExitIllegalStructure;
    }
    if (exit_code == kExitDoAgain) continue;  // the character is accepted; go on after it
    const uint8_t* stop = src - 1;
    if (inside_character) stop = BackToCharacterStart(start, stop);
    *bytes_consumed = stop - start;
    return exit_code;
  }
}

// Length of the character whose lead byte is `b` as the property machines see it, 0 when `b`
// cannot lead.
inline int LeadLength(uint8_t b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

// Follows the rows for the `length` bytes at `s`; `long_shift` is the row shift for characters of
// three and four bytes.
template <typename Entry>
Entry LookUpProperty(const UTF8StateMachineObjBase<Entry>* st, const uint8_t* s, int length,
                     int long_shift) {
  const Entry* const first_row = st->entries + st->first_state;
  const int shift = length >= 3 ? long_shift : st->row_shift;
  Entry entry = first_row[s[0]];
  for (int i = 1; i < length; ++i) {
    entry = first_row[(static_cast<size_t>(entry) << shift) + s[i]];
  }
  return entry;
}

template <typename Entry>
Entry GenericProperty(const UTF8StateMachineObjBase<Entry>* st, const uint8_t** src, int* srclen,
                      int long_shift) {
  if (*srclen <= 0) return 0;
  const uint8_t* s = *src;
  const int length = LeadLength(s[0]);
  if (length == 0 || length > *srclen) {
    *src += 1;
    *srclen -= 1;
    return 0;
  }
  *src += length;
  *srclen -= length;
  return LookUpProperty(st, s, length, long_shift);
}

template <typename Entry>
bool HasGenericProperty(const UTF8StateMachineObjBase<Entry>& st, const char* src) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
  const int length = LeadLength(s[0]);
  if (length == 0) return false;
  return LookUpProperty(&st, s, length, st.row_shift) != 0;
}

}  // namespace

int UTF8GenericScan(const UTF8StateMachineObj* st, absl::string_view text,
                    size_t* bytes_consumed) {
  return GenericScan<uint8_t, 0>(st, text, bytes_consumed);
}

int UTF8GenericScanTwoByte(const UTF8StateMachineObj_2* st, absl::string_view text,
                           size_t* bytes_consumed) {
  return GenericScan<uint16_t, kTwoByteExitBias>(st, text, bytes_consumed);
}

uint8_t UTF8GenericProperty(const UTF8StateMachineObj* st, const uint8_t** src, int* srclen) {
  return GenericProperty(st, src, srclen, st->row_shift);
}

uint8_t UTF8GenericPropertyBigOneByte(const UTF8StateMachineObj* st, const uint8_t** src,
                                      int* srclen) {
  return GenericProperty(st, src, srclen, st->row_shift + 4);
}

uint16_t UTF8GenericPropertyTwoByte(const UTF8StateMachineObj_2* st, const uint8_t** src,
                                    int* srclen) {
  return GenericProperty(st, src, srclen, st->row_shift);
}

bool UTF8HasGenericProperty(const UTF8StateMachineObj& st, const char* src) {
  return HasGenericProperty(st, src);
}

bool UTF8HasGenericPropertyTwoByte(const UTF8StateMachineObj_2& st, const char* src) {
  return HasGenericProperty(st, src);
}

void UTF8TrimToChars(absl::string_view* text) {
  if (text->empty()) return;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text->data());
  const size_t size = text->size();
  if (!IsContinuation(s[0]) && s[size - 1] < 0x80) return;
  size_t last_start = size;
  for (size_t i = size; i > 0; --i) {
    if (!IsContinuation(s[i - 1])) {
      last_start = i - 1;
      break;
    }
  }
  if (last_start == size) {
    *text = absl::string_view(text->data(), 0);
    return;
  }
  static constexpr uint8_t kLengthByHighNibble[16] = {1, 1, 1, 1, 1, 1, 1, 1,
                                                      1, 1, 1, 1, 2, 2, 3, 4};
  const size_t length = kLengthByHighNibble[s[last_start] >> 4];
  const size_t end = last_start + length > size ? last_start : last_start + length;
  size_t begin = 0;
  while (begin < end && IsContinuation(s[begin])) ++begin;
  *text = text->substr(begin, end - begin);
}
