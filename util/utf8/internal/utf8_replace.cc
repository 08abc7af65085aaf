/*
 * Runs UTF-8 text through a replace table's state machine, copying each byte to the output and
 * rewriting a character's output in place when the table exits with a rewrite code. ReplaceOnce
 * does one run from the first state and tracks where the current character began, so any stop
 * rewinds to a character boundary. GenericReplace repeats that run on the rest of the input while
 * the table asks to run again. EditRecorder turns length-changing rewrites into offset-map
 * records, and MergeSoundMark folds a following half-width sound mark into kana just written. The
 * lower-case and folding drivers first lower-case ASCII a word at a time, then hand the rest to a
 * table.
 */
#include "util/utf8/internal/utf8_replace.h"

#include <string.h>

#include <climits>
#include <cstdint>

#include "absl/log/log.h"
#include "unicode/edits.h"
#include "util/utf8/internal/offset_map.h"
#include "util/utf8/internal/utf8_tables.h"

namespace {

// Continuation bytes have the form 10xxxxxx, that is 0x80-0xBF.
inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Appends what one machine run changed to an offset map (or nothing when there is none). `last_`
// is the input position up to which the map is complete.
void AddUnchanged(OffsetMap* map, size_t length) {
  // ICU's Edits takes int32_t lengths, so longer runs are split into INT32_MAX pieces. A length of
  // 0 appends nothing.
  while (length > 0) {
    const int32_t piece = static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length);
    map->mutable_edit_log()->addUnchanged(piece);
    length -= piece;
  }
}

// Turns length-changing rewrites into offset-map records; each method does nothing when there is
// no map. A rewrite is modelled as unchanged input followed by an insertion or a deletion at the
// character's end.
class EditRecorder {
 public:
  EditRecorder(OffsetMap* map, const uint8_t* start) : map_(map), last_(start) {}

  // A rewrite of `deleted` output bytes into `added` ones, ending at input position `src`.
  void Rewrite(const uint8_t* src, int deleted, int added) {
    // Same-length rewrites count as unchanged text, so they add no record and leave `last_` where
    // it is.
    if (map_ == nullptr || deleted == added) return;
    if (added > deleted) {
      // When the text grows, everything up to the character's end is unchanged and the extra bytes
      // are then inserted. Example: in "x" U+023A "y", lowering U+023A (2 bytes) to U+2C65 (3
      // bytes) ends at src 3, giving =3 +1.
      AddUnchanged(map_, src - last_);
      map_->mutable_edit_log()->addReplace(0, added - deleted);
    } else {
      // When the text shrinks, the character's first `added` bytes count as unchanged and the rest
      // as deleted. Example: U+0130 (2 bytes) lowered to "i" gives 2 - 0 - 1 = 1 unchanged byte,
      // then -1.
      AddUnchanged(map_, src - last_ - (deleted - added));
      map_->mutable_edit_log()->addReplace(deleted - added, 0);
    }
    last_ = src;
  }

  // `length` input bytes at `src` dropped.
  void Drop(const uint8_t* src, int length) {
    if (map_ == nullptr) return;
    // The dropped bytes begin at `src`, so `last_` moves past them and the next record starts
    // after them.
    AddUnchanged(map_, src - last_);
    map_->mutable_edit_log()->addReplace(length, 0);
    last_ = src + length;
  }

  // The input up to `stop` is unchanged since the last record.
  void Finish(const uint8_t* stop) {
    if (map_ != nullptr) AddUnchanged(map_, stop - last_);
  }

 private:
  OffsetMap* map_;
  const uint8_t* last_;
};

// The half-width voiced (EF BE 9E) or semi-voiced (EF BE 9F) sound mark at `src`, if any, merges
// into the full-width kana just written for the half-width kana that ends at `src`. Returns
// whether it did.
bool MergeSoundMark(const uint8_t* kana, const uint8_t* src, const uint8_t* limit, uint8_t* dst) {
  // A mark can merge only if it lies wholly inside the input and right after a 3-byte kana. `dst`
  // points just past the full-width kana already written.
  if (limit - src < 3 || src - kana != 3 || src[0] != 0xEF || src[1] != 0xBE) return false;
  // A voiced mark usually turns the full-width kana into the next code point, which is +1 on its
  // last byte. TA and U need their own paths because U+30BF ends in 0xBF, and U+30A6 voices to
  // U+30F4.
  if (src[2] == 0x9E) {
    if (kana[2] == 0x80) {  // half-width TA: U+30BF becomes U+30C0
      dst[-2] = 0x83;
      dst[-1] = 0x80;
    } else if (kana[2] == 0xB3) {  // half-width U: U+30A6 becomes U+30F4
      dst[-2] = 0x83;
      dst[-1] = 0xB4;
    } else {
      dst[-1] += 1;
    }
    return true;
  }
  // A semi-voiced mark merges only into half-width HA-HO (EF BE 8A-8E). Their full-width forms
  // move two code points, for example U+30CF to U+30D1.
  if (src[2] == 0x9F && kana[0] == 0xEF && kana[1] == 0xBE && kana[2] >= 0x8A && kana[2] <= 0x8E) {
    dst[-1] += 2;  // HA-HO to PA-PO
    return true;
  }
  return false;
}

// Per-pass totals: input bytes read, output bytes written and rewrite exits taken.
struct ReplaceCounts {
  size_t consumed = 0;
  size_t written = 0;
  int changed = 0;
};

// One run of the machine from the first state. `kExitBias` is what the table adds to exit codes.
template <typename Entry, int kExitBias>
int ReplaceOnce(const UTF8StateMachineObjBase<Entry>* st, absl::string_view text, char* dst_start,
                size_t dst_size, bool is_plain_text, ReplaceCounts* counts, OffsetMap* offset_map) {
  *counts = ReplaceCounts();
  // The copy never needs more room than the input. 1-3 byte rewrites keep the length, the 21, 31
  // and 32 exits shrink it, and remap growth is checked below, so the room left always covers the
  // input left.
  if (dst_size < text.size()) return kExitDstSpaceFull;

  const uint8_t* const start = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const limit = start + text.size();
  uint8_t* const out_start = reinterpret_cast<uint8_t*>(dst_start);
  uint8_t* const out_limit = out_start + dst_size;
  // Each state is a row index into `entries`; state n starts n << shift entries after the first
  // row.
  const Entry* const first_row = st->entries + st->first_state;
  const int shift = st->row_shift;
  const size_t initial_region_size = st->initial_region_size;
  // Entries from kFirstExit up are exit codes; any smaller entry is the next state.
  constexpr int kFirstExit = kExitIllegalStructure + kExitBias;
  EditRecorder edits(offset_map, start);

  const uint8_t* src = start;
  uint8_t* dst = out_start;
  // Where the current character began, in the input and in the output.
  const uint8_t* char_src = src;
  uint8_t* char_dst = dst;
  const Entry* row = first_row;
  int code;
  bool stopped = false;
  for (;;) {
    // A row inside the initial region is a start state, so the machine is between characters and
    // marks the current positions as the character start.
    const bool inside = static_cast<size_t>(row - first_row) >= initial_region_size;
    if (!inside) {
      char_src = src;
      char_dst = dst;
    }
    if (src == limit) {
      // Input that ends mid-character is a cut-short character, and the stop rewinds to its start.
      code = inside ? kExitIllegalStructure : kExitOK;
      break;
    }
    const uint8_t b = *src;
    // Rows narrower than 256 entries hold continuation bytes only.
    if (inside && shift < 8 && !IsContinuation(b)) {
      code = kExitIllegalStructure;
      break;
    }
    const int entry = row[b];
    *dst++ = b;
    ++src;
    if (entry < kFirstExit) {
      // Example with shift 8: entry 2 moves to the row 512 entries after the first.
      row = first_row + (static_cast<size_t>(entry) << shift);
      continue;
    }
    // Removing the bias puts one-byte and two-byte tables on the same exit numbers.
    code = entry - kExitBias;
    const size_t row_size = inside ? size_t{1} << shift : 256;
    // data(k) reads the k-th row after the current one, in the column of the last byte. In the
    // hand-built test table, U+20AC ends in state 2 at byte 0xAC, so rows 5, 4 and 3 supply 'X',
    // 'Y' and 'Z' for the three output bytes.
    auto data = [&](int k) { return static_cast<uint8_t>(row[row_size * k + b]); };
    const Entry* next_row = first_row;
    switch (code) {
      case kExitReplace3:
        dst[-3] = data(3);
        [[fallthrough]];
      case kExitReplace2:
        dst[-2] = data(2);
        [[fallthrough]];
      case kExitReplace1:
        dst[-1] = data(1);
        break;
      case kExitReplace21:
        dst[-2] = data(1);
        // The output steps back over the dropped byte, while the input position stays past the
        // whole character.
        dst -= 1;
        edits.Rewrite(src, 2, 1);
        break;
      case kExitReplace31:
        dst[-3] = data(1);
        dst -= 2;
        edits.Rewrite(src, 3, 1);
        break;
      case kExitReplace32:
        dst[-3] = data(2);
        dst[-2] = data(1);
        dst -= 1;
        edits.Rewrite(src, 3, 2);
        break;
      case kExitReplace1S0:
        // This exit looks in the second row of the initial region, not in the row after the
        // current one.
        dst[-1] = static_cast<uint8_t>(first_row[256 + b]);
        break;
      case kExitReplaceOffset1:
      case kExitReplaceOffset2:
      case kExitSpecial: {
        size_t index = data(1);
        // A 16-bit index takes its high byte from the second row after; for example 0x34 and 0x12
        // give record 0x1234.
        if (code == kExitReplaceOffset2) index |= static_cast<size_t>(data(2)) << 8;
        const RemapEntry* remap = &st->remap_entries[index];
        // A set high bit in add_bytes marks that the next record holds the variant for text that
        // is not plain text.
        if ((remap->add_bytes & 0x80) != 0 && !is_plain_text) ++remap;
        const int deleted = remap->delete_bytes & 0x7F;
        const int added = remap->add_bytes & 0x7F;
        // Keep room for the rest of the input copied as it is.
        if ((out_limit - dst) + deleted - added < limit - src) {
          code = kExitDstSpaceFull;
          stopped = true;
          break;
        }
        const uint8_t* bytes = st->remap_bytes + remap->bytes_offset;
        // The replacement overwrites the character's copied bytes.
        dst -= deleted;
        memcpy(dst, bytes, added);
        dst += added;
        edits.Rewrite(src, deleted, added);
        // A set high bit in delete_bytes means the state to continue in is stored right after the
        // replacement: one byte for one-byte tables, two big-endian bytes for two-byte tables.
        if ((remap->delete_bytes & 0x80) != 0) {
          const size_t state =
              sizeof(Entry) == 1 ? bytes[added] : (bytes[added] << 8) | bytes[added + 1];
          next_row = first_row + (state << shift);
        }
        // `char_src` still points at the kana's first input byte, so the merge can check its
        // length and bytes. The absorbed mark is recorded as dropped and skipped.
        if (code == kExitSpecial && MergeSoundMark(char_src, src, limit, dst)) {
          edits.Drop(src, 3);
          src += 3;
        }
        break;
      }
      // Any other exit stops the machine, kExitDoAgain included; the caller decides whether to run
      // again.
      default:  // a stop
        stopped = true;
        break;
    }
    if (stopped) break;
    ++counts->changed;
    row = next_row;
    // After a rewrite the next character starts here, so a later stop rewinds no further than this
    // point.
    char_src = src;
    char_dst = dst;
  }
  // Every stop lies before the character that caused it (or was cut short).
  src = char_src;
  dst = char_dst;
  // The map is closed at the rewound position, which is where the next pass picks up.
  edits.Finish(src);
  counts->consumed = src - start;
  counts->written = dst - out_start;
  return code;
}

template <typename Entry, int kExitBias>
int GenericReplace(const UTF8StateMachineObjBase<Entry>* st, absl::string_view text, char* dst,
                   size_t dst_size, bool is_plain_text, size_t* bytes_consumed,
                   size_t* bytes_written, int* chars_changed, OffsetMap* offset_map,
                   const char* name) {
  // Each pass works on the input and output left after the last one, so the totals are sums and
  // the output stays contiguous.
  ReplaceCounts total;
  for (;;) {
    ReplaceCounts pass;
    const int code = ReplaceOnce<Entry, kExitBias>(st, text.substr(total.consumed),
                                                   dst + total.written, dst_size - total.written,
                                                   is_plain_text, &pass, offset_map);
    total.consumed += pass.consumed;
    total.written += pass.written;
    total.changed += pass.changed;
    if (code != kExitDoAgain) {
      *bytes_consumed = total.consumed;
      *bytes_written = total.written;
      *chars_changed = total.changed;
      return code;
    }
    // A do-again pass that consumed nothing would repeat forever on the same input, so it is
    // fatal.
    if (pass.consumed == 0) {
      LOG(FATAL) << "Internal error: " << name << " source pointer did not advance.";
    }
  }
}

// A-Z to a-z, everything else as it is.
struct AsciiLowerTable {
  uint8_t map[256];
  constexpr AsciiLowerTable() : map() {
    // Built at compile time: only 'A'-'Z' (0x41-0x5A) gain 0x20.
    for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  }
};
constexpr AsciiLowerTable kAsciiLower;

// Lower-cases the ASCII prefix of `text` into `dst`. Returns kExitDstSpaceFull (having done
// nothing) when `dst` is smaller than the text, kExitDoAgain when it stopped at a non-ASCII byte,
// else kExitOK.
int AsciiToLower(absl::string_view text, char* dst, size_t dst_size, ReplaceCounts* counts) {
  *counts = ReplaceCounts();
  if (dst_size < text.size()) return kExitDstSpaceFull;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const limit = src + text.size();
  uint8_t* out = reinterpret_cast<uint8_t*>(dst);
  int changed = 0;
  auto copy_byte = [&]() {
    const uint8_t b = *src++;
    const uint8_t lower = kAsciiLower.map[b];
    changed += lower != b;
    *out++ = lower;
  };
  while (src < limit && *src < 0x80 && (reinterpret_cast<uintptr_t>(out) & 3) != 0) copy_byte();
  while (limit - src >= 4) {
    uint32_t word;
    memcpy(&word, src, 4);
    // A word with any high bit set ends the word loop, and the byte loop then stops at that byte.
    if ((word & 0x80808080u) != 0) break;
    // Upper-case letters 0x41-0x5A have bit 0x20 clear. Words that fail this test, such as "ABcd"
    // or words holding '@', are lower-cased byte by byte.
    if ((word & 0x20202020u) == 0x20202020u) {  // no byte can be an upper-case letter
      memcpy(out, &word, 4);
      src += 4;
      out += 4;
      continue;
    }
    for (int i = 0; i < 4; ++i) copy_byte();
  }
  while (src < limit && *src < 0x80) copy_byte();
  counts->consumed = src - reinterpret_cast<const uint8_t*>(text.data());
  // ASCII lower-casing maps one byte to one byte, so the output length equals the input length.
  counts->written = counts->consumed;
  counts->changed = changed;
  // Stopping short means a non-ASCII byte was reached, which asks the caller to switch to the
  // table.
  return src < limit ? kExitDoAgain : kExitOK;
}

// Alternates the ASCII pass and a pass of `table` until neither asks to go on.
int AsciiThenTable(const UTF8StateMachineObj* table, absl::string_view text, char* dst,
                   size_t dst_size, size_t* bytes_consumed, size_t* bytes_written,
                   int* chars_changed, OffsetMap* offset_map) {
  ReplaceCounts total;
  int code;
  for (;;) {
    ReplaceCounts pass;
    code = AsciiToLower(text.substr(total.consumed), dst + total.written, dst_size - total.written,
                        &pass);
    // The ASCII pass keeps the length, so its run goes into the map as unchanged before the table
    // pass adds its own records.
    if (offset_map != nullptr) AddUnchanged(offset_map, pass.consumed);
    total.consumed += pass.consumed;
    total.written += pass.written;
    total.changed += pass.changed;
    if (code != kExitDoAgain) break;
    // The table runs as plain text. It rewrites ASCII itself, so it can take the rest of the text
    // in one call.
    code = UTF8GenericReplace(table, text.substr(total.consumed), dst + total.written,
                              dst_size - total.written, true, &pass.consumed, &pass.written,
                              &pass.changed, offset_map);
    total.consumed += pass.consumed;
    total.written += pass.written;
    total.changed += pass.changed;
    if (code != kExitDoAgain) break;
  }
  *bytes_consumed = total.consumed;
  *bytes_written = total.written;
  *chars_changed = total.changed;
  return code;
}

}  // namespace

int UTF8GenericReplace(const UTF8StateMachineObj* st, absl::string_view text, char* dst,
                       size_t dst_size, bool is_plain_text, size_t* bytes_consumed,
                       size_t* bytes_written, int* chars_changed, OffsetMap* offset_map) {
  // One-byte entries carry unbiased exit codes; the name appears in the fatal message.
  return GenericReplace<uint8_t, 0>(st, text, dst, dst_size, is_plain_text, bytes_consumed,
                                    bytes_written, chars_changed, offset_map, "GenericReplace");
}

int UTF8GenericReplaceTwoByte(const UTF8StateMachineObj_2* st, absl::string_view text, char* dst,
                              size_t dst_size, bool is_plain_text, size_t* bytes_consumed,
                              size_t* bytes_written, int* chars_changed, OffsetMap* offset_map) {
  // Two-byte entries carry exit codes shifted by kTwoByteExitBias.
  return GenericReplace<uint16_t, kTwoByteExitBias>(st, text, dst, dst_size, is_plain_text,
                                                    bytes_consumed, bytes_written, chars_changed,
                                                    offset_map, "GenericReplace2");
}

int UTF8ToLowerReplace(absl::string_view text, char* dst, size_t dst_size, size_t* bytes_consumed,
                       size_t* bytes_written, int* chars_changed, bool use_unicode_tables,
                       bool widen_halfwidth_katakana, OffsetMap* offset_map) {
  // use_unicode_tables takes precedence over widen_halfwidth_katakana.
  const UTF8StateMachineObj* table = use_unicode_tables         ? &utf8cvtlower
                                     : widen_halfwidth_katakana ? &utf8cvtlowerorigja
                                                                : &utf8cvtlowerorig;
  return AsciiThenTable(table, text, dst, dst_size, bytes_consumed, bytes_written, chars_changed,
                        offset_map);
}

int UTF8ToFoldedReplace(absl::string_view text, char* dst, size_t dst_size, size_t* bytes_consumed,
                        size_t* bytes_written, int* chars_changed) {
  // Folding records no offset map.
  return AsciiThenTable(&utf8cvtfolded, text, dst, dst_size, bytes_consumed, bytes_written,
                        chars_changed, nullptr);
}

int UTF8ToUpperReplace(absl::string_view text, char* dst, size_t dst_size, size_t* bytes_consumed,
                       size_t* bytes_written, int* chars_changed) {
  // Upper-casing and title-casing skip the ASCII pass and record no offset map.
  return UTF8GenericReplace(&utf8cvtupper, text, dst, dst_size, true, bytes_consumed,
                            bytes_written, chars_changed, nullptr);
}

int UTF8ToTitleReplace(absl::string_view text, char* dst, size_t dst_size, size_t* bytes_consumed,
                       size_t* bytes_written, int* chars_changed) {
  return UTF8GenericReplace(&utf8cvttitle, text, dst, dst_size, true, bytes_consumed,
                            bytes_written, chars_changed, nullptr);
}
