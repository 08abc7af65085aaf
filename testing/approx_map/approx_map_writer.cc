/*
 * Produces byte images of approximate-map tables, table sets and n-gram model files for tests.
 * Each image is written field by field through ImageWriter, with a Pad call closing each group.
 * Bloomier filters draw seeded random hashes and peel the hypergraph of key cells, then fill cells
 * in reverse peel order so that the XOR of a key's cells gives its code XOR its fingerprint. Unary
 * Bloom filters set one bit per applied hash. Parameter and metadata blobs are hand-encoded in
 * protocol-buffer wire format. NGramModelImage hashes n-grams per order, gives values dense codes,
 * builds one table per order and writes the model header, container header and structured body in
 * that order.
 */
#include "testing/approx_map/approx_map_writer.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <map>
#include <stdexcept>

#include "nlp/approx_map/internal/structured_map.h"

namespace testing_approx_map {
namespace {

// Extra cells for the one-hash subtypes, whose second and third addresses lie up to 0xFFFF past
// the first.
constexpr uint64_t kOneHashSpan = 0xFFFF;

// A shift by 64 is undefined, so a width of 64 or more yields all ones directly.
uint64_t WidthMask(int width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

// Stores the low width bits of value as element i of a bit-packed array, starting at bit i * width
// from bit 0 of cells[0]. An element that crosses a word is split: with width 24 and i = 2 it
// starts at bit 48. Its low 16 bits go to bits 48 to 63 of word 0, and its high 8 bits, under
// high_mask 0xFF, go to bits 0 to 7 of word 1. Both words must exist.
void SetValue(std::vector<uint64_t>* cells, int width, uint64_t i, uint64_t value) {
  const uint64_t pos = i * static_cast<uint64_t>(width);
  const uint64_t w = pos / 64;
  const uint64_t b = pos % 64;
  const uint64_t mask = WidthMask(width);
  value &= mask;
  (*cells)[w] = ((*cells)[w] & ~(mask << b)) | (value << b);
  if (b != 0 && b + static_cast<uint64_t>(width) > 64) {
    const uint64_t high_mask = mask >> (64 - b);
    (*cells)[w + 1] = ((*cells)[w + 1] & ~high_mask) | (value >> (64 - b));
  }
}

uint64_t GetValue(const std::vector<uint64_t>& cells, int width, uint64_t i) {
  const uint64_t pos = i * static_cast<uint64_t>(width);
  const uint64_t w = pos / 64;
  const uint64_t b = pos % 64;
  uint64_t v = cells[w] >> b;
  // b != 0 keeps the shift below 64, and the size test lets the last element be read without a
  // following word.
  if (b != 0 && w + 1 < cells.size()) v |= cells[w + 1] << (64 - b);
  return v & WidthMask(width);
}

// Multiply-add wraps modulo 2^64, then is reduced by p unless p is 0.
uint64_t Apply(const HashSpec& h, uint64_t key) {
  const uint64_t v = h.multiplier * key + h.offset;
  return h.p == 0 ? v : v % h.p;
}

// The three addresses of `key` in a filter of `subtype`.
void Addresses(const TableSpec& spec, uint64_t key, uint64_t a[3]) {
  if (spec.subtype <= 2) {
    for (int j = 0; j < 3; ++j) a[j] = Apply(spec.hashes[j], key);
    return;
  }
  // Other subtypes use one hash. Its top 32 bits reduced by p give the first address, and the two
  // 16-bit halves of its low word add offsets of up to 0xFFFF.
  const HashSpec& h0 = spec.hashes[0];
  const uint64_t h = h0.multiplier * key + h0.offset;
  const uint64_t base = (h >> 32) % h0.p;
  a[0] = base;
  a[1] = static_cast<uint32_t>(base + ((h >> 16) & 0xFFFF));
  a[2] = static_cast<uint32_t>(base + (h & 0xFFFF));
}

uint64_t Fingerprint(const TableSpec& spec, uint64_t key) {
  return spec.subtype == 4 ? key >> 10 : Apply(spec.fingerprint, key);
}

// The cells a key's query reads an odd number of times: a cell read twice cancels out.
std::vector<uint64_t> EffectiveCells(const TableSpec& spec, uint64_t key) {
  uint64_t a[3];
  Addresses(spec, key, a);
  // If all three addresses coincide, the first test still returns that one cell, since three reads
  // leave it uncancelled.
  if (a[0] == a[1]) return {a[2]};
  if (a[0] == a[2]) return {a[1]};
  if (a[1] == a[2]) return {a[0]};
  return {a[0], a[1], a[2]};
}

// Peels the key hypergraph; the keys in the order their free cells were found, or false.
bool Peel(const TableSpec& spec, const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
          uint64_t cells, std::vector<std::pair<size_t, uint64_t>>* order) {
  // degree counts the keys using each cell, and key_xor holds the XOR of their indices, so a cell
  // of degree 1 names its single key.
  std::vector<uint32_t> degree(cells, 0);
  std::vector<uint64_t> key_xor(cells, 0);
  std::vector<std::vector<uint64_t>> edges(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) {
    edges[k] = EffectiveCells(spec, pairs[k].first);
    for (uint64_t a : edges[k]) {
      ++degree[a];
      key_xor[a] ^= k;
    }
  }
  std::vector<uint64_t> queue;
  for (uint64_t c = 0; c < cells; ++c) {
    if (degree[c] == 1) queue.push_back(c);
  }
  order->clear();
  while (!queue.empty()) {
    const uint64_t c = queue.back();
    queue.pop_back();
    // A cell queued at degree 1 may have dropped to 0 since, when its key was peeled through
    // another cell.
    if (degree[c] != 1) continue;
    const size_t k = key_xor[c];
    order->push_back({k, c});
    for (uint64_t a : edges[k]) {
      --degree[a];
      key_xor[a] ^= k;
      if (degree[a] == 1) queue.push_back(a);
    }
  }
  // Fails when a core remains in which every cell is shared by two or more keys.
  return order->size() == pairs.size();
}

}  // namespace

void ImageWriter::PutRaw(const void* data, size_t n) {
  bytes_.append(static_cast<const char*>(data), n);
}

void ImageWriter::Pad(uint64_t group_bytes) {
  // Rounds the group just written up to a multiple of padding_factor_ with NUL bytes; a factor of
  // 8 and a 28-byte group add 4. A factor of 0 or 1 adds nothing.
  const uint64_t p = static_cast<uint64_t>(padding_factor_);
  if (p > 1 && group_bytes % p != 0) bytes_.append(p - group_bytes % p, '\0');
}

ArraySpec PackedArray(uint32_t type, int width, const std::vector<uint64_t>& values) {
  ArraySpec spec;
  spec.type = type;
  spec.width = width;
  spec.addresses = values.size();
  // Rounds bits up to whole words: 10 values of width 24 take 240 bits, so 4 words.
  spec.cells = (values.size() * static_cast<uint64_t>(width) + 63) / 64;
  spec.data.assign(spec.cells, 0);
  for (size_t i = 0; i < values.size(); ++i) SetValue(&spec.data, width, i, values[i]);
  spec.mask = WidthMask(width);
  return spec;
}

void WriteArray(const ArraySpec& spec, ImageWriter* out) {
  out->PutU32(spec.type);
  out->Pad(4);
  out->PutU64(spec.addresses);
  out->PutI32(spec.width);
  out->PutU64(spec.cells);
  out->PutI32(spec.cell_width);
  out->PutI32(spec.log_cell_width);
  out->Pad(28);
  // Without padding, NUL bytes are added until the image length is a multiple of 8, so the cell
  // words start 8-aligned.
  if (out->padding_factor() == 1) {
    while (out->bytes().size() % 8 != 0) out->PutRaw("", 1);
  }
  // The cells written are `data`, whatever the header says, so a test can make it lie.
  for (uint64_t cell : spec.data) out->PutU64(cell);
  out->PutI32(spec.padding);
  out->PutU64(spec.mask);
  out->PutU64(spec.ones);
  // The trailer group is the cell bytes plus 20 bytes for padding, mask and ones.
  out->Pad(spec.data.size() * 8 + 20);
}

void WriteTable(const TableSpec& spec, ImageWriter* out) {
  out->PutI32(spec.type);
  out->PutI32(spec.subtype);
  out->Pad(8);
  out->PutI32(spec.false_positive_rate);
  out->PutI32(spec.false_negative_rate);
  out->PutI32(spec.misassignment_rate);
  out->PutU64(spec.num_keys);
  out->PutU64(spec.max_code);
  out->Pad(28);
  // Type 4 is an exact table: only its key/value pairs follow the header, 16 bytes each.
  if (spec.type == 4) {
    for (const auto& pair : spec.pairs) {
      out->PutU64(pair.first);
      out->PutU64(pair.second);
    }
    out->Pad(16 * spec.pairs.size());
    return;
  }
  WriteArray(spec.array, out);
  out->PutU32(static_cast<uint32_t>(spec.hashes.size()));
  out->Pad(4);
  auto put_hash = [out](const HashSpec& h) {
    out->PutU64(h.multiplier);
    out->PutU64(h.offset);
    out->PutU64(h.p);
    out->Pad(24);
  };
  for (const HashSpec& h : spec.hashes) put_hash(h);
  // Only type 0 carries a fingerprint hash and mask, and only its subtype 4 adds
  // max_table_index_bits.
  if (spec.type != 0) return;
  put_hash(spec.fingerprint);
  out->PutU64(spec.fingerprint_mask);
  out->Pad(8);
  if (spec.subtype == 4) {
    out->PutI32(spec.max_table_index_bits);
    out->Pad(4);
  }
}

void FillBloomierCells(const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
                       const std::vector<std::pair<size_t, uint64_t>>& assignment,
                       uint64_t cells, int width, TableSpec* spec) {
  std::vector<uint64_t> data((cells * static_cast<uint64_t>(width) + 63) / 64, 0);
  // Every other cell of a key is final when its free cell is set.
  for (const auto& [k, free_cell] : assignment) {
    // The free cell takes the value that makes the XOR of all the key's effective cells equal code
    // XOR fingerprint; SetValue then keeps the low width bits.
    uint64_t v = pairs[k].second ^ Fingerprint(*spec, pairs[k].first);
    for (uint64_t address : EffectiveCells(*spec, pairs[k].first)) {
      if (address != free_cell) v ^= GetValue(data, width, address);
    }
    SetValue(&data, width, free_cell, v);
  }
  spec->array.type = spec->subtype == 1 ? 1 : 2;
  spec->array.width = width;
  spec->array.addresses = cells;
  spec->array.cells = data.size();
  spec->array.data = std::move(data);
  spec->array.mask = WidthMask(width);
}

TableSpec BuildBloomierFilter(int subtype, const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
                              uint64_t max_code, int width, uint64_t seed) {
  std::mt19937_64 random(seed);
  // About 1.25 cells per key plus 32: 100 keys give 157. The one-hash subtypes still reduce by
  // span but get kOneHashSpan more cells.
  const uint64_t span = pairs.size() + pairs.size() / 4 + 32;
  const uint64_t cells = subtype <= 2 ? span : span + kOneHashSpan;
  // Each attempt draws fresh parameters from the same seeded generator, so a given seed always
  // yields the same table. After 100 failed peels the build throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    TableSpec spec;
    spec.type = 0;
    spec.subtype = subtype;
    spec.num_keys = pairs.size();
    spec.max_code = max_code;
    spec.false_positive_rate = width;
    // Multipliers are forced odd, the fingerprint's p of 0 leaves it unreduced, and
    // false_positive_rate records the width.
    spec.fingerprint = {random() | 1, random(), 0};
    spec.fingerprint_mask = WidthMask(width);
    spec.max_table_index_bits = 20;
    const int functions = subtype <= 2 ? 3 : 1;
    for (int j = 0; j < functions; ++j) spec.hashes.push_back({random() | 1, random(), span});
    std::vector<std::pair<size_t, uint64_t>> order;
    if (!Peel(spec, pairs, cells, &order)) continue;
    // Cells are set in the reverse of the peeling order.
    std::reverse(order.begin(), order.end());
    FillBloomierCells(pairs, order, cells, width, &spec);
    return spec;
  }
  throw std::runtime_error("could not peel the key set");
}

TableSpec BuildUnaryBloomFilter(const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
                                int32_t t, int32_t s, uint64_t max_code, uint64_t bits,
                                uint64_t seed) {
  std::mt19937_64 random(seed);
  TableSpec spec;
  spec.type = 2;
  spec.subtype = 0;
  spec.false_positive_rate = t;
  spec.misassignment_rate = s;
  spec.num_keys = pairs.size();
  spec.max_code = max_code;
  // A key with value v sets the bits of the first t + s * v functions, so t = 2, s = 1 and v = 3
  // set 5 bits; enough functions are made for v up to max_code.
  const uint64_t functions = static_cast<uint64_t>(t) + static_cast<uint64_t>(s) * max_code;
  for (uint64_t j = 0; j < functions; ++j) spec.hashes.push_back({random() | 1, random(), bits});
  std::vector<uint64_t> values(bits, 0);
  for (const auto& [key, value] : pairs) {
    const uint64_t set = static_cast<uint64_t>(t) + static_cast<uint64_t>(s) * value;
    for (uint64_t j = 0; j < set; ++j) values[Apply(spec.hashes[j], key)] = 1;
  }
  // Stored as a 1-bit packed array of type 3.
  spec.array = PackedArray(3, 1, values);
  return spec;
}

std::string TableImage(const TableSpec& spec, int padding_factor) {
  ImageWriter out(padding_factor);
  WriteTable(spec, &out);
  return out.bytes();
}

void WriteValueTable(const ValueTableSpec& spec, ImageWriter* out) {
  out->PutI32(spec.type);
  // Type 2 gives a value range by count and min; other types list every value.
  if (spec.type == 2) {
    out->PutU64(spec.count);
    out->PutU64(spec.min);
    out->Pad(20);
    return;
  }
  out->PutU64(spec.values.size());
  for (uint64_t v : spec.values) out->PutU64(v);
  out->Pad(12 + 8 * spec.values.size());
}

void WriteParams(const std::string& serialized, ImageWriter* out) {
  out->PutU32(static_cast<uint32_t>(serialized.size()));
  out->PutRaw(serialized.data(), serialized.size());
  out->Pad(4 + serialized.size());
}

void WriteContainerHeader(const std::string& serialized_params, ImageWriter* out) {
  // A fixed 64-bit magic word, followed by the length-prefixed parameter bytes.
  out->PutU64(0x3030584F52505041ULL);
  out->Pad(8);
  WriteParams(serialized_params, out);
}

void WriteTableSet(uint32_t num_tables,
                   const std::vector<std::pair<uint32_t, TableSpec>>& entries, ImageWriter* out) {
  out->PutU32(num_tables);
  out->Pad(4);
  for (const auto& [index, table] : entries) {
    out->PutU32(index);
    out->Pad(4);
    WriteTable(table, out);
  }
}

void WriteStructuredBody(const StructuredBodySpec& spec, ImageWriter* out) {
  // A non-negative num_table_sets is written as given, even when it differs from the number of
  // sets that follow; a negative one writes the actual count.
  out->PutI32(spec.num_table_sets >= 0 ? spec.num_table_sets
                                       : static_cast<int32_t>(spec.sets.size()));
  out->PutI32(spec.num_value_tables);
  out->Pad(8);
  for (const TableSetSpec& set : spec.sets) {
    out->PutI32(set.index);
    out->Pad(4);
    if (set.has_value_table) WriteValueTable(set.value_table, out);
    std::vector<std::pair<uint32_t, TableSpec>> entries;
    for (size_t i = 0; i < set.tables.size(); ++i) {
      entries.emplace_back(static_cast<uint32_t>(i), set.tables[i]);
    }
    WriteTableSet(static_cast<uint32_t>(set.tables.size()), entries, out);
  }
  out->PutU64(spec.seed);
  out->Pad(8);
}

namespace {

void PutVarint(uint64_t v, std::string* out) {
  // Seven bits per byte, low bits first, with the high bit set while more follow: 300 encodes as
  // 0xAC 0x02.
  while (v >= 0x80) {
    out->push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

void PutTag(int field, int wire_type, std::string* out) {
  // Field number shifted left 3 joined with the wire type: 0 for varint, 2 for length-delimited, 5
  // for 32-bit fixed.
  PutVarint((static_cast<uint64_t>(field) << 3) | static_cast<uint64_t>(wire_type), out);
}

void PutIntField(int field, int64_t v, std::string* out) {
  PutTag(field, 0, out);
  // Negative values are sign-extended to 64 bits and take 10 bytes.
  PutVarint(static_cast<uint64_t>(v), out);
}

void PutBytesField(int field, const std::string& bytes, std::string* out) {
  PutTag(field, 2, out);
  PutVarint(bytes.size(), out);
  out->append(bytes);
}

}  // namespace

std::string StructuredParamsBytes(int max_key_length, int direction, int constraint,
                                  int num_approx_params) {
  std::string out;
  PutIntField(1, max_key_length, &out);
  PutIntField(2, direction, &out);
  PutIntField(3, constraint, &out);
  // Field 4 repeats once per approximate-map parameter, each time as an empty length-delimited
  // entry.
  for (int i = 0; i < num_approx_params; ++i) PutBytesField(4, "", &out);
  return out;
}

std::string LMMetadataBytes(int max_order, const std::vector<int>& nbits,
                            const std::vector<float>& maxvalue,
                            const std::string& fingerprint_function) {
  std::string out;
  PutIntField(1, max_order, &out);
  PutIntField(2, 4, &out);
  for (int n : nbits) PutIntField(3, n, &out);
  // Each float goes out as a 32-bit fixed field holding its in-memory bytes.
  for (float v : maxvalue) {
    PutTag(4, 5, &out);
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    out.append(bytes, 4);
  }
  PutTag(5, 5, &out);
  out.append(4, '\0');
  PutIntField(6, 0, &out);
  // The fingerprint function name is nested as field 8 inside field 19, and both are omitted when
  // the name is empty.
  if (!fingerprint_function.empty()) {
    std::string info;
    PutBytesField(8, fingerprint_function, &info);
    PutBytesField(19, info, &out);
  }
  return out;
}

void WriteLMHeader(const std::string& metadata, int32_t max_order, ImageWriter* out) {
  // Two fixed 64-bit words open the header, followed by the metadata length, the metadata bytes
  // and the order word; the padded group is those 28 bytes plus the metadata.
  out->PutU64(0x30304D4F444E4153ULL);
  out->PutU64(0x0000000100000000ULL);
  out->PutU64(metadata.size());
  out->PutRaw(metadata.data(), metadata.size());
  out->PutI32(max_order);
  out->Pad(28 + metadata.size());
}

std::string NGramModelImage(const NGramModelSpec& spec) {
  using ForwardHash = nlp::IterHashFunc<uint32_t, nlp::OfflineNGramHash, nlp::ForwardIter>;
  using ReverseHash = nlp::IterHashFunc<uint32_t, nlp::OfflineNGramHash, nlp::ReverseIter>;
  const ForwardHash forward(spec.seed);
  const ReverseHash reverse(spec.seed);
  // Per order: hash -> stored code, and the distinct codes.
  std::vector<std::map<uint64_t, uint64_t>> keys(spec.max_order);
  std::vector<std::map<uint64_t, uint64_t>> codes(spec.max_order);
  for (const auto& [ids, value] : spec.ngrams) {
    const int n = static_cast<int>(ids.size());
    if (n < 1 || n > spec.max_order) throw std::invalid_argument("n-gram order out of range");
    const uint64_t hash = spec.reverse ? reverse.Hash(ids.data(), n) : forward.Hash(ids.data(), n);
    // Two n-grams of one order with the same hash keep the later value.
    keys[n - 1][hash] = value;
    codes[n - 1][value] = 0;
  }
  StructuredBodySpec body;
  body.seed = spec.seed;
  for (int order = 1; order <= spec.max_order; ++order) {
    // Orders without n-grams get no table set, so set indices may skip numbers.
    if (keys[order - 1].empty()) continue;
    TableSetSpec set;
    set.index = order - 1;
    uint64_t next = 0;
    for (auto& [value, code] : codes[order - 1]) {
      code = next++;
      set.value_table.values.push_back(value);
    }
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    for (const auto& [hash, value] : keys[order - 1]) {
      pairs.emplace_back(hash, codes[order - 1][value]);
    }
    const uint64_t max_code = next - 1;
    if (spec.exact_tables) {
      TableSpec table;
      table.type = 4;
      table.subtype = 0;
      table.pairs = pairs;
      table.num_keys = pairs.size();
      table.max_code = max_code;
      set.tables.push_back(std::move(table));
    } else {
      // Each order's filter uses width 24 and its own seed, seed + order.
      set.tables.push_back(BuildBloomierFilter(spec.bloomier_subtype, pairs, max_code, 24,
                                                spec.seed + order));
    }
    body.sets.push_back(std::move(set));
  }
  body.num_value_tables = static_cast<int32_t>(body.sets.size());
  std::vector<int> nbits = spec.nbits;
  std::vector<float> maxvalue = spec.maxvalue;
  // Empty nbits or maxvalue default to 8 and 10.0 for every order.
  if (nbits.empty()) nbits.assign(spec.max_order, 8);
  if (maxvalue.empty()) maxvalue.assign(spec.max_order, 10.0f);
  ImageWriter out(spec.padding_factor);
  // Prebuilt metadata bytes replace the generated ones, and an order_word of zero writes
  // max_order.
  WriteLMHeader(spec.metadata.empty()
                    ? LMMetadataBytes(spec.max_order, nbits, maxvalue, spec.fingerprint_function)
                    : spec.metadata,
                spec.order_word != 0 ? spec.order_word : spec.max_order, &out);
  // Key length max_order, direction 1 when reversed, constraint 1, and one approximate-map entry
  // per order.
  WriteContainerHeader(StructuredParamsBytes(spec.max_order, spec.reverse ? 1 : 0, 1,
                                             spec.max_order),
                       &out);
  WriteStructuredBody(body, &out);
  return out.bytes();
}

}  // namespace testing_approx_map
