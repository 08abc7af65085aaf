// Table-driven UTF-8 state machines: the table object and the machines that run it.
//
// A state table walks the bytes of a text, one row per state: an entry is either the next state
// or an exit code (below). The scan machine accepts a prefix of the text and reports why it
// stopped; the property machines read one character and report the value its last byte selects.
// The tables themselves are generated (tools/unicode_tables) and declared in utf8_tables.h.
//
// Row layout: the entry for byte b in state s is at first_state + (s << row_shift) + b. Row 0,
// the initial region, is read between characters. With row shift 8 every row has 256 entries;
// with row shift 6 only continuation rows follow the first row and each holds the 64 entries for
// the bytes 0x80-0xBF (which assumes well-formed input: the callers validate first).
//
// Tables are immutable; every function here is thread-safe and allocates nothing.
#ifndef UTIL_UTF8_INTERNAL_UTF8_STATE_MACHINE_H_
#define UTIL_UTF8_INTERNAL_UTF8_STATE_MACHINE_H_

#include <stddef.h>
#include <stdint.h>

#include "absl/strings/string_view.h"

// Exit codes in one-byte entries (0-239 are states). 239 is never stored: only a replace machine
// produces it.
enum {
  kExitDstSpaceFull = 239,
  kExitIllegalStructure = 240,
  kExitOK = 241,
  kExitReject = 242,
  kExitReplace1 = 243,  // replace the last 1, 2 or 3 output bytes from the following rows
  kExitReplace2 = 244,
  kExitReplace3 = 245,
  kExitReplace21 = 246,  // two bytes become one
  kExitReplace31 = 247,  // three bytes become one
  kExitReplace32 = 248,  // three bytes become two
  kExitReplaceOffset1 = 249,  // replace through a remap record, 8-bit index
  kExitReplaceOffset2 = 250,  // replace through a remap record, 16-bit index
  kExitReplace1S0 = 251,  // replace the last byte from the initial region's second row
  kExitSpecial = 252,  // as kExitReplaceOffset1, then merge a half-width sound mark
  kExitDoAgain = 253,  // the caller restarts from the first state
  kExitRejectAlt = 254,
  kExitNone = 255,
};

// Two-byte entries store states below 32768 and exit codes as the one-byte code plus this bias.
constexpr int kTwoByteExitBias = 32528;
enum {
  kExitDstSpaceFull_2 = kExitDstSpaceFull + kTwoByteExitBias,  // 32767, never stored
  kExitIllegalStructure_2 = kExitIllegalStructure + kTwoByteExitBias,  // 32768
  kExitOK_2 = kExitOK + kTwoByteExitBias,
  kExitReject_2 = kExitReject + kTwoByteExitBias,
  kExitDoAgain_2 = kExitDoAgain + kTwoByteExitBias,
};

// One replacement of a replace table: `delete_bytes` (low 7 bits; the high bit means one more
// byte after the replacement gives the state to continue in), `add_bytes` (low 7 bits; the high
// bit means the next record is the variant for text that is not plain text), and the offset of
// the replacement in the remap bytes.
struct RemapEntry {
  uint8_t delete_bytes;
  uint8_t add_bytes;
  uint16_t bytes_offset;
};

// A compiled state table. `Entry` is uint8_t (UTF8StateMachineObj) or uint16_t
// (UTF8StateMachineObj_2, for tables with more states than one byte can name).
template <typename Entry>
struct UTF8StateMachineObjBase {
  uint32_t first_state;          // index of the initial state's row in `entries`
  uint32_t initial_region_size;  // entries from first_state that lie between characters
  uint32_t total_size;           // entries in `entries`
  int32_t max_growth;            // most output bytes one input byte can produce (0 for scans)
  int32_t row_shift;             // 8: rows of 256 entries; 6: continuation rows of 64
  int32_t entry_width;           // sizeof(Entry)
  // Word-wise skip of the scan: a byte b with low <= b <= 0x7F - high, repeated four times.
  uint32_t fast_low_bias;
  uint32_t fast_high_bias;
  const Entry* entries;
  const RemapEntry* remap_entries;
  const uint8_t* remap_bytes;
  const uint8_t* fast_table;  // 256 bytes, nonzero where the slow path is needed; may be null
};
using UTF8StateMachineObj = UTF8StateMachineObjBase<uint8_t>;
using UTF8StateMachineObj_2 = UTF8StateMachineObjBase<uint16_t>;

// Runs a scan table over `text`. Returns kExitOK with `*bytes_consumed` = text.size() when it
// accepts everything; otherwise the exit code, with `*bytes_consumed` the length of the accepted
// prefix, which always ends between characters (a character that was cut off or rejected is not
// counted). A text that ends inside a character gives kExitIllegalStructure. kExitDoAgain in a
// table accepts the character it ends and resumes the fast skip after it.
int UTF8GenericScan(const UTF8StateMachineObj* st, absl::string_view text, size_t* bytes_consumed);
int UTF8GenericScanTwoByte(const UTF8StateMachineObj_2* st, absl::string_view text,
                           size_t* bytes_consumed);

// Reads the character at `*src` (of `*srclen` bytes) through a property table, advances past it
// and returns its property value (0 for none). A byte that cannot start a character, or a
// character cut short by `*srclen`, advances one byte and yields 0. Continuation bytes are not
// checked; the table decides. Returns 0 without moving when `*srclen` <= 0.
uint8_t UTF8GenericProperty(const UTF8StateMachineObj* st, const uint8_t** src, int* srclen);
// The big one-byte layout: rows of three- and four-byte characters use row shift + 4.
uint8_t UTF8GenericPropertyBigOneByte(const UTF8StateMachineObj* st, const uint8_t** src,
                                      int* srclen);
uint16_t UTF8GenericPropertyTwoByte(const UTF8StateMachineObj_2* st, const uint8_t** src,
                                    int* srclen);

// Whether the one whole character at `src` has a nonzero property value. The caller guarantees
// that `src` holds a complete character.
bool UTF8HasGenericProperty(const UTF8StateMachineObj& st, const char* src);
bool UTF8HasGenericPropertyTwoByte(const UTF8StateMachineObj_2& st, const char* src);

// Trims partial characters from both ends of `*text`: a character cut at the end, and
// continuation bytes at the start.
void UTF8TrimToChars(absl::string_view* text);

#endif  // UTIL_UTF8_INTERNAL_UTF8_STATE_MACHINE_H_
