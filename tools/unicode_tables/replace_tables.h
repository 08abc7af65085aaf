// Compiles replace tables (case mapping, width conversion) for the replace machine of
// util/utf8/internal/utf8_replace.h from a rule given per code point.
//
// Layout of a compiled table (one-byte entries, row shift 6):
//   - entries 0-255, row 0, are read for the first byte of every character. An ASCII byte that
//     changes exits with 251 (replacement byte in row 1, entries 256-511) or 249 (remap index in
//     row 1); a lead byte names the state that reads its next byte.
//   - the initial region is rows 0 and 1 (512 entries), so continuation states count from 8: the
//     64 entries of state s, for the bytes 0x80-0xBF, start at (s << 6) + 0x80.
//   - a state whose last byte rewrites characters is followed by one or two data states holding,
//     in the column of that byte, the replacement bytes (exits 243, 244, 246, 247, 248) or the
//     remap index (249; 250 with the high byte in the second data state; 252 for the half-width
//     kana that merge a following sound mark).
//   - bytes that cannot continue a character at that point (overlong forms, surrogates, beyond
//     U+10FFFF) exit with 240.
// Identical states, with their data states, are shared. Remap records with an 8-bit index go to
// the rows that would otherwise need a second data state.
#ifndef TOOLS_UNICODE_TABLES_REPLACE_TABLES_H_
#define TOOLS_UNICODE_TABLES_REPLACE_TABLES_H_

#include <functional>
#include <string>

#include "tools/unicode_tables/state_table_builder.h"

namespace unicode_tables {

// How one character is rewritten.
struct Replacement {
  bool changed = false;
  std::string output;  // UTF-8 that replaces the character when `changed`
  // When not empty: what replaces the character instead when the text is not plain text.
  std::string markup_variant;
  // A half-width kana that merges a following half-width (semi-)voiced sound mark.
  bool merge_sound_mark = false;
};

using ReplaceRule = std::function<Replacement(int code_point)>;

// Builds a replace table from `rule` (called once for every code point but the surrogates). Fails
// (returns false with `error` set) when the machine needs more than 239 states or a merging kana
// or an ASCII rewrite cannot get an 8-bit remap index.
bool BuildReplaceTable(const ReplaceRule& rule, BuiltTable* table, std::string* error);

// The UTF-8 encoding of `code_point`.
std::string EncodeUtf8(int code_point);

}  // namespace unicode_tables

#endif  // TOOLS_UNICODE_TABLES_REPLACE_TABLES_H_
