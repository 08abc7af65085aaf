// Builds the UTF-8 state machines of util/utf8/internal/utf8_state_machine.h from a rule given per
// code point, and writes them as C++ source.
//
// A machine is a set of rows. Row 0 is read for the first byte of every character (it is the
// whole initial region, 256 entries); reading a lead byte there gives the state whose row is read
// for the next byte, and so on until the last byte of a character gives the result: state 0 or an
// exit code for a scan, the property value for a property lookup. Rows with equal contents are
// shared, so the machine is the smallest one that tells the same characters apart.
//
// Row layouts:
//   - scan tables: rows of 256 entries (row shift 8), one byte per entry; bytes that cannot
//     continue a character give kExitIllegalStructure, so the machine checks structure itself.
//   - property tables: a first row of 256 entries, then continuation rows of 64 entries (row
//     shift 6) for the bytes 0x80-0xBF only. The entry for byte b in state s is at (s << 6) + b,
//     so the 64 entries of state s start at (s << 6) + 0x80 and continuation states count from 2.
//     One-byte entries allow 254 continuation rows; the big one-byte layout reads every row of a
//     three- or four-byte character with row shift 10 (state e at (e << 10) + b), which reaches
//     sixteen times further; the two-byte layout stores 16-bit entries.
//
// Replace tables (case mapping, width conversion) add rows of replacement bytes after the row
// whose exit code refers to them, and remap records with their replacement strings; BuiltTable
// carries those, and TableSource writes them, so that a replace builder only has to fill them.
#ifndef TOOLS_UNICODE_TABLES_STATE_TABLE_BUILDER_H_
#define TOOLS_UNICODE_TABLES_STATE_TABLE_BUILDER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace unicode_tables {

// Exit codes as stored in one-byte entries; a two-byte table stores them plus kTwoByteExitBias.
enum ExitCode : int {
  kExitIllegalStructure = 240,
  kExitOK = 241,
  kExitReject = 242,
};
constexpr int kTwoByteExitBias = 32528;

// A machine ready to be written out or used in place.
struct BuiltTable {
  uint32_t initial_region_size = 256;
  int32_t max_growth = 0;
  int32_t row_shift = 8;
  int32_t entry_width = 1;
  uint32_t fast_low_bias = 0;
  uint32_t fast_high_bias = 0;
  std::vector<uint16_t> entries;   // widened; each fits entry_width bytes
  std::vector<uint8_t> fast_table;  // empty: no fast skip
  struct Remap {
    uint8_t delete_bytes;
    uint8_t add_bytes;
    uint16_t bytes_offset;
  };
  std::vector<Remap> remap_entries;
  std::vector<uint8_t> remap_bytes;
};

// Scan result of one well-formed character: 0 to accept it, else the exit code to stop with.
using ScanRule = std::function<int(int code_point)>;

// A scan table (rows of 256, one-byte entries). Ill-formed UTF-8 (overlong forms, surrogates,
// code points above U+10FFFF, stray or missing continuation bytes) gives kExitIllegalStructure.
// The fast table marks every byte below 0x80 that the rule does not accept and every byte from
// 0x80; the biases describe the longest run of accepted bytes in 0x00-0x7F. Fails (returns false
// with `error` set) when the machine needs more than 239 states.
bool BuildScanTable(const ScanRule& rule, BuiltTable* table, std::string* error);

enum class PropertyLayout { kOneByte, kBigOneByte, kTwoByte };

// Property value of one code point; 0 means none. Must fit the layout's entry width.
using PropertyRule = std::function<int(int code_point)>;

// A property table. Bytes that cannot start a character yield 0. Fails when the layout cannot
// address the rows the rule needs.
bool BuildPropertyTable(const PropertyRule& rule, PropertyLayout layout, BuiltTable* table,
                        std::string* error);

// C++ source that defines `const <object_type> <name>` from `table`, with a comment line.
std::string TableSource(const std::string& name, const std::string& comment,
                        const BuiltTable& table);

// A scan table with two-byte entries and rows of 256, for rules that need more than 239 states.
// Exit codes are stored plus kTwoByteExitBias; otherwise as BuildScanTable. Fails when the
// machine needs more than 32767 states.
bool BuildScanTableTwoByte(const ScanRule& rule, BuiltTable* table, std::string* error);

}  // namespace unicode_tables

#endif  // TOOLS_UNICODE_TABLES_STATE_TABLE_BUILDER_H_
