/*
 * Compiles a per-code-point rewrite rule into a byte-driven state table and a list of remap
 * records. CollectColumns calls the rule for every non-surrogate code point and groups each
 * changed character by all but its last UTF-8 byte into 64-column leaf rows, with ASCII apart,
 * giving it an in-place direct exit when only the output's last bytes differ and a remap record
 * otherwise. NumberRemaps must then hand out remap indices before anything is encoded, because
 * Encode picks exits from those indices. UnitBuilder walks the continuation tree of each legal
 * lead byte, shares identical units and lays them out as consecutive states after the initial
 * region. Finally RemapList::Write appends the numbered records.
 */
#include "tools/unicode_tables/replace_tables.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace unicode_tables {
namespace {

enum ReplaceExit : int {
  kExitReplace1 = 243,
  kExitReplace2 = 244,
  kExitReplace21 = 246,
  kExitReplace31 = 247,
  kExitReplace32 = 248,
  kExitReplaceOffset1 = 249,
  kExitReplaceOffset2 = 250,
  kExitReplace1S0 = 251,
  kExitSpecial = 252,
};

// With 64-entry rows, the 512-entry initial region covers rows 0 and 1, so 512 >> 6 = 8 is the
// first continuation state.
constexpr int kInitialRegionSize = 512;
constexpr int kRowShift = 6;
constexpr int kFirstContinuationState = kInitialRegionSize >> kRowShift;
// Finish rejects a layout whose last unit would start past this state.
constexpr int kMaxState = 239;
// Depth given to columns with no direct exit, so it never equals the 1 or 2 data states a direct
// exit needs.
constexpr int kNoDirectEncoding = 99;

// ---- Remap records ----

struct RemapRecord {
  // The length in bytes of the input character that the record replaces.
  int delete_bytes;
  std::string output;
  std::string markup_variant;
  // The full ordering lets RemapList's map merge identical rewrites into one record.
  bool operator<(const RemapRecord& other) const {
    return std::tie(delete_bytes, output, markup_variant) <
           std::tie(other.delete_bytes, other.output, other.markup_variant);
  }
};

// Remap records in index order; a record with a markup variant takes two indices.
class RemapList {
 public:
  // Returns the key of the record, creating it unnumbered. A `required` record is numbered in
  // the end even when it gets no 8-bit index; the others replace a direct exit only then.
  int Key(const RemapRecord& record, bool required) {
    // Keys are positions in records_, so they stay dense and stable; a repeated record returns its
    // existing key.
    auto [it, inserted] = keys_.emplace(record, static_cast<int>(records_.size()));
    if (inserted) {
      records_.push_back(record);
      index_.push_back(-1);
      required_.push_back(false);
    }
    // Required only ever turns on: one required use is enough to number the record in the end.
    if (required) required_[it->second] = true;
    return it->second;
  }
  bool numbered(int key) const { return index_[key] >= 0; }
  // Gives `key` the next index (no-op when it has one).
  void Number(int key) {
    if (numbered(key)) return;
    index_[key] = next_index_;
    // A record with a markup variant takes two consecutive indices, plain output first; e.g.
    // next_index_ 5 gives index 5, the variant sits at 6, and the next record gets 7.
    next_index_ += records_[key].markup_variant.empty() ? 1 : 2;
  }
  int next_index() const { return next_index_; }
  int index(int key) const { return index_[key]; }
  // Runs after the preferred numbering, so these records get indices from next_index_ on, which
  // may be 256 or more.
  void NumberRequired() {
    for (int key = 0; key < static_cast<int>(records_.size()); ++key) {
      if (required_[key]) Number(key);
    }
  }
  bool Write(BuiltTable* table, std::string* error) const {
    // Indices are handed out contiguously from 0, so the only unfilled slots are the second halves
    // of variant pairs.
    std::vector<int> by_index(next_index_, -1);
    for (int key = 0; key < static_cast<int>(records_.size()); ++key) {
      if (numbered(key)) by_index[index_[key]] = key;
    }
    for (int key : by_index) {
      if (key < 0) continue;  // second half of a variant pair, written with its first half
      const RemapRecord& r = records_[key];
      const bool variant = !r.markup_variant.empty();
      if (!Append(r.delete_bytes, r.output, variant, table, error)) return false;
      // Each Append pushes one entry and a pair pushes two in a row, so an entry's position in
      // remap_entries equals its index.
      if (variant && !Append(r.delete_bytes, r.markup_variant, false, table, error)) return false;
    }
    return true;
  }

 private:
  static bool Append(int delete_bytes, const std::string& output, bool has_variant,
                     BuiltTable* table, std::string* error) {
    // bytes_offset holds 16 bits, and add_bytes keeps the length in 7 bits with the high bit
    // flagging a following variant.
    if (table->remap_bytes.size() > 0xFFFF || output.size() > 0x7F) {
      *error = "remap bytes out of range";
      return false;
    }
    BuiltTable::Remap remap;
    remap.delete_bytes = static_cast<uint8_t>(delete_bytes);
    remap.add_bytes = static_cast<uint8_t>(output.size() | (has_variant ? 0x80 : 0));
    remap.bytes_offset = static_cast<uint16_t>(table->remap_bytes.size());
    table->remap_entries.push_back(remap);
    table->remap_bytes.insert(table->remap_bytes.end(), output.begin(), output.end());
    // max_growth tracks the longest output of any record, starting from the 1 that
    // BuildReplaceTable sets.
    table->max_growth = std::max<int32_t>(table->max_growth, static_cast<int32_t>(output.size()));
    return true;
  }

  std::map<RemapRecord, int> keys_;
  std::vector<RemapRecord> records_;
  std::vector<int> index_;
  std::vector<bool> required_;
  int next_index_ = 0;
};

// ---- Columns ----

// How the character whose last byte selects a column is rewritten.
struct Column {
  bool changed = false;
  int direct_exit = 0;             // an exit that needs no remap record, or 0
  std::vector<uint8_t> direct_data;  // its data bytes, data state 1 first
  int remap_key = -1;              // the remap record, when there is no direct exit
  // Such a column never gets a direct exit and needs an 8-bit remap index to use exit 252.
  bool merge_sound_mark = false;
};

// A result of 1 means the column's direct exit fits one data state (243, 246, 247, 251); 2 means
// two (244, 248).
int DirectDepth(const Column& c) {
  return c.direct_exit == 0 ? kNoDirectEncoding : static_cast<int>(c.direct_data.size());
}

// Exits 243, 244, 246, 247 and 248 rewrite only the last bytes of the output in place.
void ChooseDirectExit(const std::string& in, const std::string& out, Column* column) {
  const size_t length = in.size();
  auto same_prefix = [&](size_t n) { return out.size() >= n && in.compare(0, n, out, 0, n) == 0; };
  auto byte = [&](size_t i) { return static_cast<uint8_t>(out[i]); };
  // One-byte inputs are handled in CollectColumns, with exit 251 when the output is also a single
  // byte.
  if (length < 2) return;  // ASCII goes through row 1
  if (out.size() == length) {
    if (same_prefix(length - 1)) {
      column->direct_exit = kExitReplace1;
      column->direct_data = {byte(length - 1)};
    } else if (same_prefix(length - 2)) {
      column->direct_exit = kExitReplace2;
      column->direct_data = {byte(length - 1), byte(length - 2)};
    }
  } else if (out.size() + 1 == length && same_prefix(length - 2)) {
    column->direct_exit = kExitReplace21;
    column->direct_data = {byte(length - 2)};
  } else if (length >= 3 && out.size() + 2 == length && same_prefix(length - 3)) {
    column->direct_exit = kExitReplace31;
    column->direct_data = {byte(length - 3)};
  } else if (length >= 3 && out.size() + 1 == length && same_prefix(length - 3)) {
    column->direct_exit = kExitReplace32;
    // out has length-1 bytes here, so the data holds its last byte first, then the one before it.
    column->direct_data = {byte(length - 2), byte(length - 3)};
  }
}

// The changed characters, grouped by leaf row: all bytes but the last.
struct Rows {
  std::map<std::string, std::vector<Column>> leaf;  // 64 columns, for last bytes 0x80-0xBF
  std::vector<Column> ascii = std::vector<Column>(128);
};

Rows CollectColumns(const ReplaceRule& rule, RemapList* remaps) {
  Rows rows;
  for (int c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const Replacement r = rule(c);
    if (!r.changed) continue;
    const std::string in = EncodeUtf8(c);
    Column column;
    column.changed = true;
    column.merge_sound_mark = r.merge_sound_mark;
    if (r.markup_variant.empty() && !r.merge_sound_mark) ChooseDirectExit(in, r.output, &column);
    // The ASCII test is made independently of the direct-exit choice above, so any ASCII-to-ASCII
    // rewrite without a variant gets 251.
    const bool ascii_direct = in.size() == 1 && r.output.size() == 1 && r.markup_variant.empty();
    if (ascii_direct) {
      column.direct_exit = kExitReplace1S0;
      column.direct_data = {static_cast<uint8_t>(r.output[0])};
    }
    // 244 and 248 need two data states; a remap with an 8-bit index may need only one.
    if (column.direct_exit == 0 || column.direct_data.size() > 1) {
      column.remap_key = remaps->Key(
          RemapRecord{static_cast<int>(in.size()), r.output, r.markup_variant},
          column.direct_exit == 0);
    }
    if (in.size() == 1) {
      rows.ascii[c] = column;
    } else {
      // A row's key is the character's bytes minus the last; resizing to 64 is a no-op after the
      // row's first character.
      std::vector<Column>& row = rows.leaf[in.substr(0, in.size() - 1)];
      row.resize(64);
      // The last byte, 0x80-0xBF, selects column 0-63.
      row[static_cast<uint8_t>(in.back()) - 0x80] = column;
    }
  }
  return rows;
}

// Gives 8-bit remap indices first to what must have them (ASCII, merging kana), then to the rows
// that then need only one data state, fewest records first.
bool NumberRemaps(const Rows& rows, RemapList* remaps, std::string* error) {
  // An ASCII byte has only row 1 for data, so its remap index must fit one byte.
  for (const Column& c : rows.ascii) {
    if (c.changed && c.direct_exit == 0) remaps->Number(c.remap_key);
  }
  for (const auto& [prefix, columns] : rows.leaf) {
    for (const Column& c : columns) {
      if (c.merge_sound_mark) remaps->Number(c.remap_key);
    }
  }
  // needed counts the records a row still lacks in order to fit one data state; rows that already
  // fit are skipped.
  std::vector<std::pair<int, const std::vector<Column>*>> candidates;
  for (const auto& [prefix, columns] : rows.leaf) {
    int needed = 0;
    bool fits = true;
    for (const Column& c : columns) {
      if (!c.changed) continue;
      if (DirectDepth(c) == 1) continue;
      if (c.remap_key < 0) fits = false;
      else if (!remaps->numbered(c.remap_key)) ++needed;
    }
    if (fits && needed > 0) candidates.emplace_back(needed, &columns);
  }
  // Stable sort: rows with equal need keep their map order, which is the byte order of their
  // prefixes.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [needed, columns] : candidates) {
    // Budgets two indices per record in case each has a variant; rows come in ascending order of
    // counted need, so the loop stops at the first row that would overflow.
    if (remaps->next_index() + 2 * needed > 256) break;
    for (const Column& c : *columns) {
      if (c.changed && DirectDepth(c) != 1 && c.remap_key >= 0) remaps->Number(c.remap_key);
    }
  }
  if (remaps->next_index() > 256) {
    *error = "ASCII rewrites and merging kana need more than 256 remap records";
    return false;
  }
  // Whatever is still required gets an index, possibly 256 or more, which Encode writes with exit
  // 250.
  remaps->NumberRequired();
  return true;
}

// The exit and data bytes of a column, given the row's number of data states.
int Encode(const Column& c, const RemapList& remaps, std::vector<uint8_t>* data) {
  // Exit 0 leaves the character unchanged. Preference: a one-state direct exit, then an 8-bit
  // index, then a two-state direct exit, then a 16-bit index; e.g. index 300 gives data {0x2C,
  // 0x01}.
  if (!c.changed) return 0;
  if (c.direct_exit != 0 && DirectDepth(c) == 1) {
    *data = c.direct_data;
    return c.direct_exit;
  }
  const int index = c.remap_key >= 0 ? remaps.index(c.remap_key) : -1;
  if (index >= 0 && index < 256) {
    *data = {static_cast<uint8_t>(index)};
    return c.merge_sound_mark ? kExitSpecial : kExitReplaceOffset1;
  }
  if (c.direct_exit != 0) {
    *data = c.direct_data;
    return c.direct_exit;
  }
  *data = {static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8)};
  return kExitReplaceOffset2;
}

// ---- Units: a state's 64 entries followed by its data states ----

struct Unit {
  // In a leaf, blocks[0] holds exits and the later blocks hold data states; otherwise blocks[0]
  // holds child unit ids, which Finish turns into states.
  bool leaf;
  std::vector<std::vector<uint16_t>> blocks;
  bool operator<(const Unit& other) const {
    return std::tie(leaf, blocks) < std::tie(other.leaf, other.blocks);
  }
};

class UnitBuilder {
 public:
  UnitBuilder(const Rows& rows, const RemapList& remaps) : rows_(rows), remaps_(remaps) {}

  // Returns the id of the unit that reads the remaining `left` bytes after `prefix`, the next
  // byte lying in [low, high].
  int Build(const std::string& prefix, int left, int low, int high) {
    // Children are built before their parent, so a parent's unit always gets a higher id. Bytes
    // outside [low, high] keep the illegal-structure exit; e.g. E0 only accepts A0-BF as its
    // second byte.
    Unit unit;
    unit.leaf = left == 1;
    unit.blocks.emplace_back(64, kExitIllegalStructure);
    if (unit.leaf) {
      FillLeaf(prefix, low, high, &unit);
    } else {
      for (int b = low; b <= high; ++b) {
        unit.blocks[0][b - 0x80] =
            static_cast<uint16_t>(Build(prefix + static_cast<char>(b), left - 1, 0x80, 0xBF));
      }
    }
    // Identical units, data states included, collapse into one id and so into one set of states.
    auto [it, inserted] = ids_.emplace(unit, static_cast<int>(units_.size()));
    if (inserted) units_.push_back(std::move(unit));
    return it->second;
  }

  // Places the units from the first continuation state on and writes the entries.
  bool Finish(const std::vector<uint16_t>& first_row_ids, const std::vector<uint16_t>& ascii_row,
              const std::vector<uint16_t>& ascii_data, BuiltTable* table, std::string* error) {
    // Units take consecutive states in id order, each taking as many states as it has blocks,
    // starting at 8.
    std::vector<int> state(units_.size());
    int next = kFirstContinuationState;
    for (size_t id = 0; id < units_.size(); ++id) {
      state[id] = next;
      next += static_cast<int>(units_[id].blocks.size());
    }
    if (!units_.empty() && state.back() > kMaxState) {
      *error = "replace table needs more than 239 states";
      return false;
    }
    // Sized to end exactly after the last state's 64 entries; with next = 10 this gives (9 << 6) +
    // 0xC0 = 768 = (9 << 6) + 0x80 + 64.
    table->entries.assign((static_cast<size_t>(next - 1) << kRowShift) + 0xC0, 0);
    for (int b = 0; b < 256; ++b) {
      if (b < 0x80) {
        table->entries[b] = ascii_row[b];
        // An ASCII byte's data lives in row 1, at 256 plus the byte.
        table->entries[256 + b] = ascii_data[b];
      } else if (first_row_ids[b] != kExitIllegalStructure) {
        table->entries[b] = static_cast<uint16_t>(state[first_row_ids[b]]);
      } else {
        table->entries[b] = kExitIllegalStructure;
      }
    }
    for (size_t id = 0; id < units_.size(); ++id) {
      const Unit& unit = units_[id];
      for (size_t k = 0; k < unit.blocks.size(); ++k) {
        const size_t base = (static_cast<size_t>(state[id] + k) << kRowShift) + 0x80;
        for (int i = 0; i < 64; ++i) {
          uint16_t value = unit.blocks[k][i];
          // Only the first block of a non-leaf unit holds child ids; data blocks and exits are
          // copied unchanged.
          if (k == 0 && !unit.leaf && value != kExitIllegalStructure) value = state[value];
          table->entries[base + i] = value;
        }
      }
    }
    return true;
  }

 private:
  void FillLeaf(const std::string& prefix, int low, int high, Unit* unit) const {
    const auto it = rows_.leaf.find(prefix);
    for (int b = low; b <= high; ++b) {
      if (it == rows_.leaf.end()) {
        // A prefix with no changed characters leaves every legal column at 0, unchanged.
        unit->blocks[0][b - 0x80] = 0;
        continue;
      }
      std::vector<uint8_t> data;
      unit->blocks[0][b - 0x80] =
          static_cast<uint16_t>(Encode(it->second[b - 0x80], remaps_, &data));
      for (size_t k = 0; k < data.size(); ++k) {
        // Data states are added as needed: the unit gets as many as its deepest column uses, and
        // other columns stay 0 in them.
        if (unit->blocks.size() < k + 2) unit->blocks.emplace_back(64, 0);
        unit->blocks[k + 1][b - 0x80] = data[k];
      }
    }
  }

  const Rows& rows_;
  const RemapList& remaps_;
  std::map<Unit, int> ids_;
  std::vector<Unit> units_;
};

// Second byte ranges of the lead bytes C2-F4 and the bytes that follow them.
struct LeadByte {
  int continuation_bytes;
  int second_low;
  int second_high;
};

// The second-byte limits keep out overlong forms (E0 80-9F, F0 80-8F), surrogates (ED A0-BF) and
// code points past U+10FFFF (F4 90-BF); C0, C1 and F5 and up get no continuation bytes.
LeadByte DescribeLeadByte(int b) {
  if (b < 0xC2 || b > 0xF4) return {0, 0, 0};
  if (b < 0xE0) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b < 0xF0) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {3, 0x80, 0xBF};
}

}  // namespace

// No range check: callers pass non-surrogate code points up to U+10FFFF; e.g. U+00E9 gives C3 A9.
std::string EncodeUtf8(int c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

bool BuildReplaceTable(const ReplaceRule& rule, BuiltTable* table, std::string* error) {
  RemapList remaps;
  const Rows rows = CollectColumns(rule, &remaps);
  // Numbering must finish before any Encode call, since Encode reads the final indices.
  if (!NumberRemaps(rows, &remaps, error)) return false;

  *table = BuiltTable();
  table->initial_region_size = kInitialRegionSize;
  table->row_shift = kRowShift;
  table->entry_width = 1;
  table->max_growth = 1;

  std::vector<uint16_t> ascii_row(128, 0), ascii_data(128, 0);
  for (int b = 0; b < 0x80; ++b) {
    std::vector<uint8_t> data;
    ascii_row[b] = static_cast<uint16_t>(Encode(rows.ascii[b], remaps, &data));
    // Only row 1 holds ASCII data, so a rewrite that needs a 16-bit index fails here.
    if (data.size() > 1) {
      *error = "an ASCII rewrite needs more than one data row";
      return false;
    }
    if (!data.empty()) ascii_data[b] = data[0];
  }
  UnitBuilder units(rows, remaps);
  std::vector<uint16_t> first_row_ids(256, kExitIllegalStructure);
  // Lead bytes outside C2-F4 keep the illegal-structure exit in row 0.
  for (int b = 0xC2; b <= 0xF4; ++b) {
    const LeadByte lead = DescribeLeadByte(b);
    first_row_ids[b] = static_cast<uint16_t>(units.Build(
        std::string(1, static_cast<char>(b)), lead.continuation_bytes, lead.second_low,
        lead.second_high));
  }
  if (!units.Finish(first_row_ids, ascii_row, ascii_data, table, error)) return false;
  // Remaps are written last, after Finish has filled the entries.
  return remaps.Write(table, error);
}

}  // namespace unicode_tables
