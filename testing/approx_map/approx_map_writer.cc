#include "testing/approx_map/approx_map_writer.h"

#include <cstring>
#include <random>
#include <stdexcept>

namespace testing_approx_map {
namespace {

constexpr uint64_t kOneHashSpan = 0xFFFF;

uint64_t WidthMask(int width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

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
  if (b != 0 && w + 1 < cells.size()) v |= cells[w + 1] << (64 - b);
  return v & WidthMask(width);
}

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
  if (a[0] == a[1]) return {a[2]};
  if (a[0] == a[2]) return {a[1]};
  if (a[1] == a[2]) return {a[0]};
  return {a[0], a[1], a[2]};
}

// Peels the key hypergraph; the keys in the order their free cells were found, or false.
bool Peel(const TableSpec& spec, const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
          uint64_t cells, std::vector<std::pair<size_t, uint64_t>>* order) {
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
    if (degree[c] != 1) continue;
    const size_t k = key_xor[c];
    order->push_back({k, c});
    for (uint64_t a : edges[k]) {
      --degree[a];
      key_xor[a] ^= k;
      if (degree[a] == 1) queue.push_back(a);
    }
  }
  return order->size() == pairs.size();
}

}  // namespace

void ImageWriter::PutRaw(const void* data, size_t n) {
  bytes_.append(static_cast<const char*>(data), n);
}

void ImageWriter::Pad(uint64_t group_bytes) {
  const uint64_t p = static_cast<uint64_t>(padding_factor_);
  if (p > 1 && group_bytes % p != 0) bytes_.append(p - group_bytes % p, '\0');
}

ArraySpec PackedArray(uint32_t type, int width, const std::vector<uint64_t>& values) {
  ArraySpec spec;
  spec.type = type;
  spec.width = width;
  spec.addresses = values.size();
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
  if (out->padding_factor() == 1) {
    while (out->bytes().size() % 8 != 0) out->PutRaw("", 1);
  }
  // The cells written are `data`, whatever the header says, so a test can make it lie.
  for (uint64_t cell : spec.data) out->PutU64(cell);
  out->PutI32(spec.padding);
  out->PutU64(spec.mask);
  out->PutU64(spec.ones);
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
  if (spec.type != 0) return;
  put_hash(spec.fingerprint);
  out->PutU64(spec.fingerprint_mask);
  out->Pad(8);
  if (spec.subtype == 4) {
    out->PutI32(spec.max_table_index_bits);
    out->Pad(4);
  }
}

TableSpec BuildBloomierFilter(int subtype, const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
                              uint64_t max_code, int width, uint64_t seed) {
  std::mt19937_64 random(seed);
  const uint64_t span = pairs.size() + pairs.size() / 4 + 32;
  const uint64_t cells = subtype <= 2 ? span : span + kOneHashSpan;
  for (int attempt = 0; attempt < 100; ++attempt) {
    TableSpec spec;
    spec.type = 0;
    spec.subtype = subtype;
    spec.num_keys = pairs.size();
    spec.max_code = max_code;
    spec.false_positive_rate = width;
    spec.fingerprint = {random() | 1, random(), 0};
    spec.fingerprint_mask = WidthMask(width);
    spec.max_table_index_bits = 20;
    const int functions = subtype <= 2 ? 3 : 1;
    for (int j = 0; j < functions; ++j) spec.hashes.push_back({random() | 1, random(), span});
    std::vector<std::pair<size_t, uint64_t>> order;
    if (!Peel(spec, pairs, cells, &order)) continue;
    std::vector<uint64_t> data((cells * static_cast<uint64_t>(width) + 63) / 64, 0);
    // Reverse peeling order: every other cell of a key is final when its free cell is set.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const auto& [k, free_cell] = *it;
      uint64_t v = pairs[k].second ^ Fingerprint(spec, pairs[k].first);
      for (uint64_t address : EffectiveCells(spec, pairs[k].first)) {
        if (address != free_cell) v ^= GetValue(data, width, address);
      }
      SetValue(&data, width, free_cell, v);
    }
    spec.array.type = subtype == 1 ? 1 : 2;
    spec.array.width = width;
    spec.array.addresses = cells;
    spec.array.cells = data.size();
    spec.array.data = std::move(data);
    spec.array.mask = WidthMask(width);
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
  const uint64_t functions = static_cast<uint64_t>(t) + static_cast<uint64_t>(s) * max_code;
  for (uint64_t j = 0; j < functions; ++j) spec.hashes.push_back({random() | 1, random(), bits});
  std::vector<uint64_t> values(bits, 0);
  for (const auto& [key, value] : pairs) {
    const uint64_t set = static_cast<uint64_t>(t) + static_cast<uint64_t>(s) * value;
    for (uint64_t j = 0; j < set; ++j) values[Apply(spec.hashes[j], key)] = 1;
  }
  spec.array = PackedArray(3, 1, values);
  return spec;
}

std::string TableImage(const TableSpec& spec, int padding_factor) {
  ImageWriter out(padding_factor);
  WriteTable(spec, &out);
  return out.bytes();
}

}  // namespace testing_approx_map
