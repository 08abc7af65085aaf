// The replace machine: rewrites UTF-8 text through a replace table (case mapping, case folding,
// width conversion), and the case-mapping drivers built on it.
//
// The machine copies each input byte to the output while stepping the table's states, like the
// scan of utf8_state_machine.h. When the last byte of a character exits with a rewrite code, the
// character's output is rewritten in place:
//   243-245  the last 1, 2 or 3 output bytes from the 1-3 rows after the current row, in the
//            column of the last input byte (the last byte from the next row, and so on);
//   246-248  two bytes become one, three one, three two, from the rows after;
//   249, 250 through a remap record (8-bit index in the next row; 16-bit, high byte in the row
//            after); a record deletes the character's bytes and writes its replacement, or, when
//            the text is not plain text and the record says so, the next record's;
//   251      the last byte from the initial region's second row;
//   252      as 249, then a following half-width (semi-)voiced sound mark merges into the kana.
// The row after a row of the initial region is 256 entries on, after any other row 1 << shift.
// Any other exit stops the machine before the character that produced it.
//
// Rows of 64 entries (row shift 6) hold only the continuation bytes 0x80-0xBF; inside a character
// the machine stops with kExitIllegalStructure at any other byte, so ill-formed text never reads
// outside the table. Callers that want every byte rewritten validate first (UniLib does).
//
// The offset map, when given, receives the length changes: rewrites that keep the length count as
// unchanged text; one that adds k bytes appends the unchanged input since the last record and a
// change of 0 to k; one that removes k bytes the unchanged input less k and a change of k to 0;
// a merged sound mark is a change of 3 to 0.
//
// Thread-safe; no allocation.
#ifndef UTIL_UTF8_INTERNAL_UTF8_REPLACE_H_
#define UTIL_UTF8_INTERNAL_UTF8_REPLACE_H_

#include <stddef.h>

#include "absl/strings/string_view.h"
#include "util/utf8/internal/utf8_state_machine.h"

class OffsetMap;

// Rewrites `text` into `dst` (of `dst_size` bytes, not overlapping `text`) through `st`, running
// the machine again from the first state while it exits with kExitDoAgain. Returns the last exit
// code: kExitOK when all of `text` was rewritten; kExitDstSpaceFull when the output would not fit,
// at once when `dst_size` < text.size(), else before the character whose replacement would leave
// less room than input; kExitIllegalStructure at a character the text cuts short or that is
// ill-formed; otherwise the table's exit. `*bytes_consumed` and `*bytes_written` count the input
// and output up to the stop, which lies between characters; `*chars_changed` counts rewrites.
// `offset_map` may be null. A do-again exit that consumed nothing is a broken table and stops the
// process.
int UTF8GenericReplace(const UTF8StateMachineObj* st, absl::string_view text, char* dst,
                       size_t dst_size, bool is_plain_text, size_t* bytes_consumed,
                       size_t* bytes_written, int* chars_changed, OffsetMap* offset_map);
int UTF8GenericReplaceTwoByte(const UTF8StateMachineObj_2* st, absl::string_view text, char* dst,
                              size_t dst_size, bool is_plain_text, size_t* bytes_consumed,
                              size_t* bytes_written, int* chars_changed, OffsetMap* offset_map);

// Lower-cases `text` into `dst`: ASCII runs word-wise, the rest through utf8cvtlower when
// `use_unicode_tables`, else through utf8cvtlowerorig (full-width letters and digits to ASCII) or,
// when `widen_halfwidth_katakana`, utf8cvtlowerorigja. Results as UTF8GenericReplace.
int UTF8ToLowerReplace(absl::string_view text, char* dst, size_t dst_size, size_t* bytes_consumed,
                       size_t* bytes_written, int* chars_changed, bool use_unicode_tables,
                       bool widen_halfwidth_katakana, OffsetMap* offset_map);

// Full case folding (utf8cvtfolded), ASCII runs word-wise. Results as UTF8GenericReplace.
int UTF8ToFoldedReplace(absl::string_view text, char* dst, size_t dst_size, size_t* bytes_consumed,
                        size_t* bytes_written, int* chars_changed);

// One pass of the machine with utf8cvtupper or utf8cvttitle (simple mappings of every character).
int UTF8ToUpperReplace(absl::string_view text, char* dst, size_t dst_size, size_t* bytes_consumed,
                       size_t* bytes_written, int* chars_changed);
int UTF8ToTitleReplace(absl::string_view text, char* dst, size_t dst_size, size_t* bytes_consumed,
                       size_t* bytes_written, int* chars_changed);

#endif  // UTIL_UTF8_INTERNAL_UTF8_REPLACE_H_
