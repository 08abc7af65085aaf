/*
 * Turns a per-code-point rule into UTF-8 byte state machines by walking every well-formed byte
 * sequence from each lead byte and building rows bottom-up, with RowInterner sharing rows of equal
 * contents. The scan builders use a row's id directly as its state and place the rows back to back
 * after the 256-entry first row. PropertyBuilder::Build first hands out provisional ids. Finish
 * then places the rows in 64-entry slots and rewrites those ids as real states. Each builder
 * checks the state count against what its entry width can address and reports failure through
 * `error`. TableSource prints any resulting BuiltTable.
 */
#include "tools/unicode_tables/state_table_builder.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace unicode_tables {
namespace {

constexpr int kMaxOneByteState = 239;  // 240 and up are exit codes

// The byte range allowed right after a lead byte, and the number of bytes that follow it.
struct LeadByte {
  int continuation_bytes;  // 0 when the byte cannot start a character
  // Range of the second byte only; every later continuation byte ranges over 0x80-0xBF, as the
  // recursive builders pass it.
  int second_low;
  int second_high;
};

// The tight second-byte ranges keep overlong forms, surrogates and code points above U+10FFFF from
// ever reaching the rule. For example, E0 80-9F would encode values below U+0800, so 0xE0 allows
// only 0xA0-0xBF.
LeadByte DescribeLeadByte(int b) {
  if (b < 0x80) return {0, 0, 0};
  if (b < 0xC2) return {0, 0, 0};  // continuation bytes and overlong leads
  if (b < 0xE0) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};  // no overlong forms
  if (b == 0xED) return {2, 0x80, 0x9F};  // no surrogates
  if (b < 0xF0) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b < 0xF4) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

// Keeps the payload bits of a lead byte as the high bits of the code point. For example, 0xC3 with
// one continuation byte gives 0x03, and a second byte 0xA9 then makes (0x03 << 6) | 0x29 = 0xE9.
int LeadBits(int b, int continuation_bytes) {
  static const int kMasks[] = {0x7F, 0x1F, 0x0F, 0x07};
  return b & kMasks[continuation_bytes];
}

// Rows keyed by contents; ids count from 1 in order of first appearance.
class RowInterner {
 public:
  // The leaf flag is part of the key, so a leaf row and a non-leaf row with equal contents get
  // distinct ids. A repeated row returns its earlier id and is not stored again.
  int Intern(std::vector<uint16_t> row, bool is_leaf) {
    auto key = std::make_pair(is_leaf, row);
    auto it = ids_.find(key);
    if (it != ids_.end()) return it->second;
    rows_.push_back(std::move(row));
    leaf_.push_back(is_leaf);
    const int id = static_cast<int>(rows_.size());
    ids_.emplace(std::move(key), id);
    return id;
  }
  int size() const { return static_cast<int>(rows_.size()); }
  // Ids count from 1, so `id` must lie in 1..size(); 0 never names a row.
  const std::vector<uint16_t>& row(int id) const { return rows_[id - 1]; }
  bool is_leaf(int id) const { return leaf_[id - 1]; }

 private:
  std::map<std::pair<bool, std::vector<uint16_t>>, int> ids_;
  std::vector<std::vector<uint16_t>> rows_;
  std::vector<bool> leaf_;
};

// ---- Scan tables ----

// Returns the state (row id) that reads the remaining `left` bytes of characters whose code points
// begin with `prefix`, the next byte lying in [low, high].
int BuildScanRow(const ScanRule& rule, int prefix, int left, int low, int high,
                 RowInterner* rows) {
  // Bytes outside [low, high] keep kExitIllegalStructure, which is how the machine rejects stray
  // or missing continuation bytes.
  std::vector<uint16_t> row(256, kExitIllegalStructure);
  for (int b = low; b <= high; ++b) {
    const int code_point = (prefix << 6) | (b & 0x3F);
    // Children are interned before their parent, so a row's id is always higher than every id it
    // refers to. In the last row (left == 1) the entries are the rule's results.
    row[b] = left == 1 ? rule(code_point)
                       : BuildScanRow(rule, code_point, left - 1, 0x80, 0xBF, rows);
  }
  // The returned id is the state number; BuildScanTable places row `id` right after the first row,
  // so state s starts at s << 8.
  return rows->Intern(std::move(row), left == 1);
}

void SetFastSkip(const std::vector<uint16_t>& first_row, BuiltTable* table) {
  table->fast_table.assign(256, 1);
  // An ASCII byte gets 0 only when the first row accepts it and returns to state 0; every byte
  // from 0x80 stays 1.
  for (int b = 0; b < 0x80; ++b) table->fast_table[b] = first_row[b] == 0 ? 0 : 1;
  // The longest run of accepted ASCII bytes becomes the word-wise skip range.
  int best_low = 0, best_high = -1;
  for (int b = 0; b < 0x80;) {
    if (table->fast_table[b] != 0) {
      ++b;
      continue;
    }
    int end = b;
    while (end + 1 < 0x80 && table->fast_table[end + 1] == 0) ++end;
    // The starting width of -1 lets the first run win, and a later run replaces it only when
    // strictly longer, so ties keep the lowest run.
    if (end - b > best_high - best_low) best_low = b, best_high = end;
    b = end + 1;
  }
  if (best_high < best_low) {  // nothing to skip
    table->fast_table.clear();
    return;
  }
  // All four bytes of each bias hold the same value; a run of 0x20-0x7E gives 0x20202020 and
  // 0x01010101.
  table->fast_low_bias = 0x01010101u * static_cast<uint32_t>(best_low);
  table->fast_high_bias = 0x01010101u * static_cast<uint32_t>(0x7F - best_high);
}

// ---- Property tables ----

struct PropertyRow {
  int id;
  bool big;  // read with the wide shift of three- and four-byte characters
};

class PropertyBuilder {
 public:
  PropertyBuilder(const PropertyRule& rule, PropertyLayout layout) : rule_(rule), layout_(layout) {}

  // Returns the provisional id of the row for the remaining `left` bytes.
  int Build(int prefix, int left, int low, int high, bool big) {
    // Only the bytes 0x80-0xBF have entries, at index b - 0x80; those outside [low, high] stay 0,
    // meaning no value.
    std::vector<uint16_t> row(64, 0);
    for (int b = low; b <= high; ++b) {
      const int code_point = (prefix << 6) | (b & 0x3F);
      row[b - 0x80] = static_cast<uint16_t>(
          left == 1 ? rule_(code_point) : Build(code_point, left - 1, 0x80, 0xBF, big));
    }
    // Plain and wide rows are interned apart. Interned id 3 gives 6 as a plain row and 7 as a wide
    // one, and 0 is never returned, so resolve can treat 0 as "no row".
    return (big ? big_rows_ : rows_).Intern(std::move(row), left == 1) * 2 + (big ? 1 : 0);
  }

  // Places the rows and writes the table. Provisional ids are 2 * interned id + big bit.
  bool Finish(const std::vector<int>& first_row_ids, const std::vector<uint16_t>& ascii,
              BuiltTable* table, std::string* error) {
    const bool big_layout = layout_ == PropertyLayout::kBigOneByte;
    const int max_state = layout_ == PropertyLayout::kTwoByte ? 32767 : 255;
    // Slot k holds the 64 entries at 256 + 64 k; a plain state s is slot s - 2, a wide state e
    // is slot 16 e - 2.
    std::vector<int> state_of_plain(rows_.size() + 1), state_of_big(big_rows_.size() + 1);
    std::vector<std::pair<int, bool>> slot_contents;  // (interned id, big); id 0 = empty
    auto ensure_slot = [&](int slot) {
      if (static_cast<int>(slot_contents.size()) <= slot) {
        slot_contents.resize(slot + 1, {0, false});
      }
    };
    // Wide state e takes slot 16e - 2, which is always 14 mod 16; e = 1 is slot 14, entries
    // 1152-1215, matching (1 << 10) + 0x80.
    for (int id = 1; id <= big_rows_.size(); ++id) {
      state_of_big[id] = id;
      ensure_slot(16 * id - 2);
      slot_contents[16 * id - 2] = {id, true};
    }
    int slot = 0;
    for (int id = 1; id <= rows_.size(); ++id) {
      while (big_layout && slot % 16 == 14) ++slot;
      state_of_plain[id] = slot + 2;
      ensure_slot(slot);
      slot_contents[slot] = {id, false};
      ++slot;
    }
    // Plain states are assigned in increasing order, so checking the last one covers them all;
    // one-byte entries reach at most 255.
    if ((rows_.size() > 0 && state_of_plain[rows_.size()] > max_state) ||
        big_rows_.size() > max_state) {
      *error = "property table needs more states than its layout can address";
      return false;
    }
    auto resolve = [&](int provisional) -> uint16_t {
      // Provisional 0 marks a byte for which no row was built; it stays 0.
      if (provisional == 0) return 0;
      const int id = provisional / 2;
      return static_cast<uint16_t>((provisional & 1) ? state_of_big[id] : state_of_plain[id]);
    };
    table->initial_region_size = 256;
    table->max_growth = 0;
    table->row_shift = 6;
    table->entry_width = layout_ == PropertyLayout::kTwoByte ? 2 : 1;
    table->entries.assign(256 + 64 * slot_contents.size(), 0);
    for (int b = 0; b < 256; ++b) {
      // ASCII entries are the property values themselves, while lead bytes get states. Bytes
      // 0x80-0xC1 and 0xF5-0xFF resolve from 0 to 0.
      table->entries[b] = b < 0x80 ? ascii[b] : resolve(first_row_ids[b]);
    }
    for (size_t k = 0; k < slot_contents.size(); ++k) {
      const auto [id, big] = slot_contents[k];
      // Unassigned slots, such as the skipped ones and gaps below wide states, stay all zero.
      if (id == 0) continue;
      const RowInterner& rows = big ? big_rows_ : rows_;
      const std::vector<uint16_t>& row = rows.row(id);
      for (int i = 0; i < 64; ++i) {
        // Leaf rows hold property values and are copied unchanged; other rows hold provisional
        // ids, which are turned into states.
        table->entries[256 + 64 * k + i] = rows.is_leaf(id) ? row[i] : resolve(row[i]);
      }
    }
    return true;
  }

 private:
  const PropertyRule& rule_;
  PropertyLayout layout_;
  RowInterner rows_;
  RowInterner big_rows_;
};

std::string FormatEntries(const std::vector<uint16_t>& entries, int per_line,
                          uint32_t initial_region_size, int row_width) {
  std::string out;
  char buffer[32];
  for (size_t i = 0; i < entries.size(); ++i) {
    // A row marker goes every 256 entries in the initial region and every `row_width` entries
    // after it. Passing 1 << 30 with region size 0 marks only index 0.
    const bool row_start = i < initial_region_size ? i % 256 == 0
                                                   : (i - initial_region_size) % row_width == 0;
    if (row_start) {
      std::snprintf(buffer, sizeof buffer, "    // %zu\n", i);
      out += buffer;
    }
    if (i % per_line == 0) out += "   ";
    std::snprintf(buffer, sizeof buffer, " %u,", entries[i]);
    out += buffer;
    // Lines break after every `per_line` entries counted from index 0, and after the last entry.
    if (i % per_line == static_cast<size_t>(per_line - 1) || i + 1 == entries.size()) out += "\n";
  }
  return out;
}

}  // namespace

bool BuildScanTable(const ScanRule& rule, BuiltTable* table, std::string* error) {
  RowInterner rows;
  std::vector<uint16_t> first_row(256, kExitIllegalStructure);
  // ASCII results go straight into the first row; 0 keeps the machine in state 0.
  for (int b = 0; b < 0x80; ++b) first_row[b] = static_cast<uint16_t>(rule(b));
  for (int b = 0x80; b < 0x100; ++b) {
    const LeadByte lead = DescribeLeadByte(b);
    // Bytes 0x80-0xC1 and 0xF5-0xFF keep kExitIllegalStructure.
    if (lead.continuation_bytes == 0) continue;
    first_row[b] = static_cast<uint16_t>(BuildScanRow(rule, LeadBits(b, lead.continuation_bytes),
                                                      lead.continuation_bytes, lead.second_low,
                                                      lead.second_high, &rows));
  }
  // With ids from 1 and at most 239 rows, every state stays below exit code 240. On failure the
  // function returns before `*table` is touched.
  if (rows.size() > kMaxOneByteState) {
    *error = "scan table needs more than 239 states";
    return false;
  }
  *table = BuiltTable();
  table->row_shift = 8;
  table->entry_width = 1;
  // The first row is state 0 and the rows follow in id order, so state s begins at s << 8.
  table->entries = first_row;
  for (int id = 1; id <= rows.size(); ++id) {
    table->entries.insert(table->entries.end(), rows.row(id).begin(), rows.row(id).end());
  }
  SetFastSkip(first_row, table);
  return true;
}

bool BuildPropertyTable(const PropertyRule& rule, PropertyLayout layout, BuiltTable* table,
                        std::string* error) {
  PropertyBuilder builder(rule, layout);
  std::vector<uint16_t> ascii(0x80);
  for (int b = 0; b < 0x80; ++b) ascii[b] = static_cast<uint16_t>(rule(b));
  std::vector<int> first_row_ids(256, 0);
  // Every byte 0xC2-0xF4 has continuation bytes, so none is skipped; all others keep provisional
  // 0.
  for (int b = 0xC2; b <= 0xF4; ++b) {
    const LeadByte lead = DescribeLeadByte(b);
    // Only leads of three- and four-byte characters use wide rows, and Build passes the flag down
    // to all their rows.
    const bool big = layout == PropertyLayout::kBigOneByte && lead.continuation_bytes >= 2;
    first_row_ids[b] = builder.Build(LeadBits(b, lead.continuation_bytes), lead.continuation_bytes,
                                     lead.second_low, lead.second_high, big);
  }
  *table = BuiltTable();
  // The table was reset first, so after a failure it is left default, with no entries.
  return builder.Finish(first_row_ids, ascii, table, error);
}

std::string TableSource(const std::string& name, const std::string& comment,
                        const BuiltTable& table) {
  const bool two_byte = table.entry_width == 2;
  const std::string entry_type = two_byte ? "uint16_t" : "uint8_t";
  const std::string object_type = two_byte ? "UTF8StateMachineObj_2" : "UTF8StateMachineObj";
  std::string out = "// " + comment + "\n";
  out += "static const " + entry_type + " " + name + "_entries[" +
         std::to_string(table.entries.size()) + "] = {\n";
  // Row markers follow the row width implied by row_shift: 256 entries for scan tables, 64 for
  // property tables.
  out += FormatEntries(table.entries, 16, table.initial_region_size, 1 << table.row_shift);
  out += "};\n\n";
  if (!table.fast_table.empty()) {
    std::vector<uint16_t> fast(table.fast_table.begin(), table.fast_table.end());
    out += "static const uint8_t " + name + "_fast[256] = {\n";
    out += FormatEntries(fast, 32, 0, 1 << 30);
    out += "};\n\n";
  }
  // The remap entries decide whether both remap arrays are written; remap_bytes is never written
  // on its own.
  if (!table.remap_entries.empty()) {
    out += "static const RemapEntry " + name + "_remap_entries[" +
           std::to_string(table.remap_entries.size()) + "] = {\n";
    for (const BuiltTable::Remap& r : table.remap_entries) {
      out += "    {" + std::to_string(r.delete_bytes) + ", " + std::to_string(r.add_bytes) + ", " +
             std::to_string(r.bytes_offset) + "},\n";
    }
    out += "};\n\n";
    std::vector<uint16_t> bytes(table.remap_bytes.begin(), table.remap_bytes.end());
    out += "static const uint8_t " + name + "_remap_bytes[" + std::to_string(bytes.size()) +
           "] = {\n";
    out += FormatEntries(bytes, 16, 0, 1 << 30);
    out += "};\n\n";
  }
  const std::string remap_entries =
      table.remap_entries.empty() ? "nullptr" : name + "_remap_entries";
  const std::string remap_bytes = table.remap_entries.empty() ? "nullptr" : name + "_remap_bytes";
  const std::string fast = table.fast_table.empty() ? "nullptr" : name + "_fast";
  char buffer[1024];
  // The fields are written positionally, and the first state is always 0.
  std::snprintf(buffer, sizeof buffer,
                "const %s %s = {\n"
                "    0,           // first state\n"
                "    %u,         // initial region size\n"
                "    %zu,        // total size\n"
                "    %d,           // maximum growth\n"
                "    %d,           // row shift\n"
                "    %d,           // entry width\n"
                "    0x%08X,  // fast low bias\n"
                "    0x%08X,  // fast high bias\n"
                "    %s_entries,\n"
                "    %s,  // remap entries\n"
                "    %s,  // remap bytes\n"
                "    %s,  // fast table\n"
                "};\n",
                object_type.c_str(), name.c_str(), table.initial_region_size, table.entries.size(),
                table.max_growth, table.row_shift, table.entry_width, table.fast_low_bias,
                table.fast_high_bias, name.c_str(), remap_entries.c_str(), remap_bytes.c_str(),
                fast.c_str());
  out += buffer;
  return out;
}

// ---- Two-byte scan tables ----

namespace {

// As BuildScanRow, storing exit codes plus the two-byte bias.
int BuildScanRowTwoByte(const ScanRule& rule, int prefix, int left, int low, int high,
                        RowInterner* rows) {
  // Illegal structure is stored biased: 240 + 32528 = 32768.
  std::vector<uint16_t> row(256, kExitIllegalStructure + kTwoByteExitBias);
  for (int b = low; b <= high; ++b) {
    const int code_point = (prefix << 6) | (b & 0x3F);
    if (left > 1) {
      row[b] = static_cast<uint16_t>(
          BuildScanRowTwoByte(rule, code_point, left - 1, 0x80, 0xBF, rows));
      continue;
    }
    const int result = rule(code_point);
    // Acceptance stays an unbiased 0, so state 0 and SetFastSkip work as in the one-byte table.
    // kExitOK becomes 32769, so every exit code lies above 32767, the largest state.
    row[b] = static_cast<uint16_t>(result == 0 ? 0 : result + kTwoByteExitBias);
  }
  return rows->Intern(std::move(row), left == 1);
}

}  // namespace

bool BuildScanTableTwoByte(const ScanRule& rule, BuiltTable* table, std::string* error) {
  constexpr int kMaxTwoByteState = 32767;
  RowInterner rows;
  std::vector<uint16_t> first_row(256, kExitIllegalStructure + kTwoByteExitBias);
  for (int b = 0; b < 0x80; ++b) {
    const int result = rule(b);
    first_row[b] = static_cast<uint16_t>(result == 0 ? 0 : result + kTwoByteExitBias);
  }
  for (int b = 0x80; b < 0x100; ++b) {
    const LeadByte lead = DescribeLeadByte(b);
    if (lead.continuation_bytes == 0) continue;
    first_row[b] = static_cast<uint16_t>(
        BuildScanRowTwoByte(rule, LeadBits(b, lead.continuation_bytes), lead.continuation_bytes,
                            lead.second_low, lead.second_high, &rows));
  }
  // With ids from 1, this keeps every state below the biased exit codes; on failure `*table` is
  // left unchanged.
  if (rows.size() > kMaxTwoByteState) {
    *error = "scan table needs more than 32767 states";
    return false;
  }
  *table = BuiltTable();
  table->row_shift = 8;
  table->entry_width = 2;
  table->entries = first_row;
  for (int id = 1; id <= rows.size(); ++id) {
    table->entries.insert(table->entries.end(), rows.row(id).begin(), rows.row(id).end());
  }
  SetFastSkip(first_row, table);
  return true;
}

}  // namespace unicode_tables
