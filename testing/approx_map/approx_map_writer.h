// Writes approximate-map records for tests and fixtures: packed arrays, hash functions and table
// records of every kind, padded to a chosen factor, with chosen cells; and builds Bloomier filters
// and unary Bloom filters from key -> code pairs. Never linked into the library.
#ifndef TESTING_APPROX_MAP_APPROX_MAP_WRITER_H_
#define TESTING_APPROX_MAP_APPROX_MAP_WRITER_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace testing_approx_map {

// Little-endian bytes with the store's padding rule.
class ImageWriter {
 public:
  explicit ImageWriter(int padding_factor) : padding_factor_(padding_factor) {}

  void PutU32(uint32_t v) { PutRaw(&v, 4); }
  void PutI32(int32_t v) { PutRaw(&v, 4); }
  void PutU64(uint64_t v) { PutRaw(&v, 8); }
  void PutRaw(const void* data, size_t n);
  // Pads after a group of `group_bytes` bytes.
  void Pad(uint64_t group_bytes);

  int padding_factor() const { return padding_factor_; }
  const std::string& bytes() const { return bytes_; }

 private:
  int padding_factor_;
  std::string bytes_;
};

struct ArraySpec {
  uint32_t type = 1;
  uint64_t addresses = 0;
  int32_t width = 0;
  uint64_t cells = 0;
  int32_t cell_width = 64;
  int32_t log_cell_width = 6;
  std::vector<uint64_t> data;  // the cells written (normally `cells` entries)
  int32_t padding = 0;
  uint64_t mask = 0;
  uint64_t ones = 0;
};

// An array of `values` packed at `width` bits, with the value mask set.
ArraySpec PackedArray(uint32_t type, int width, const std::vector<uint64_t>& values);

// The array record. The data is written where a reader over `bytes()` starting at offset 0 of an
// 8-aligned buffer expects it (with p = 1 the writer inserts the alignment gap itself).
void WriteArray(const ArraySpec& spec, ImageWriter* out);

struct HashSpec {
  uint64_t multiplier = 0;
  uint64_t offset = 0;
  uint64_t p = 0;
};

struct TableSpec {
  int32_t type = 0;
  int32_t subtype = 1;
  int32_t false_positive_rate = 0;
  int32_t false_negative_rate = 0;
  int32_t misassignment_rate = 0;
  uint64_t num_keys = 0;
  uint64_t max_code = 0;
  ArraySpec array;
  std::vector<HashSpec> hashes;
  HashSpec fingerprint;
  uint64_t fingerprint_mask = 0;
  int32_t max_table_index_bits = 0;
  std::vector<std::pair<uint64_t, uint64_t>> pairs;  // test tables
};

void WriteTable(const TableSpec& spec, ImageWriter* out);

// A Bloomier filter of `subtype` (1 to 4) answering every pair's key with its code (codes at most
// `max_code`, values of `width` bits), built by peeling; hash functions come from `seed`.
TableSpec BuildBloomierFilter(int subtype, const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
                              uint64_t max_code, int width, uint64_t seed);

// Sets the packed array of a Bloomier filter whose subtype, hashes and fingerprint are in `spec`,
// so that every pair's key answers its code: `assignment` lists (pair index, the key's own cell)
// in the order the cells are set, the reverse of the order the keys were peeled in.
void FillBloomierCells(const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
                       const std::vector<std::pair<size_t, uint64_t>>& assignment,
                       uint64_t cells, int width, TableSpec* spec);

// A unary Bloom filter over `bits` bits with rates t and s storing each pair's value.
TableSpec BuildUnaryBloomFilter(const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
                                int32_t t, int32_t s, uint64_t max_code, uint64_t bits,
                                uint64_t seed);

// A copy of an image in 8-byte aligned memory, as a mapped file would be; `offset` shifts it.
class AlignedImage {
 public:
  explicit AlignedImage(const std::string& bytes, size_t offset = 0)
      : buffer_((bytes.size() + offset) / 8 + 2, 0), offset_(offset), size_(bytes.size()) {
    std::memcpy(reinterpret_cast<char*>(buffer_.data()) + offset, bytes.data(), bytes.size());
  }
  const char* data() const { return reinterpret_cast<const char*>(buffer_.data()) + offset_; }
  size_t size() const { return size_; }

 private:
  std::vector<uint64_t> buffer_;
  size_t offset_;
  size_t size_;
};

// The image of one table record.
std::string TableImage(const TableSpec& spec, int padding_factor);

// Value-table records (padded): explicit (type 1) lists `values`; implicit (type 2) is `count`
// values from `min`. `type` may be any number, for refusals.
struct ValueTableSpec {
  int32_t type = 1;
  std::vector<uint64_t> values;
  uint64_t count = 0;
  uint64_t min = 0;
};
void WriteValueTable(const ValueTableSpec& spec, ImageWriter* out);

// A framed parameter message: uint32 length, the bytes, padding over 4 + length.
void WriteParams(const std::string& serialized, ImageWriter* out);
// "APPROX00", its padding and a framed parameter message.
void WriteContainerHeader(const std::string& serialized_params, ImageWriter* out);

// A table set of `num_tables` tables written as (index, table) entries in the order given.
void WriteTableSet(uint32_t num_tables,
                   const std::vector<std::pair<uint32_t, TableSpec>>& entries, ImageWriter* out);

// One table-set record of a structured map body; its tables get indexes 0, 1, ...
struct TableSetSpec {
  int32_t index = 0;
  bool has_value_table = true;
  ValueTableSpec value_table;
  std::vector<TableSpec> tables;
};
struct StructuredBodySpec {
  int32_t num_table_sets = -1;  // -1: the number of sets
  int32_t num_value_tables = 1;
  std::vector<TableSetSpec> sets;
  uint64_t seed = 0;
};
void WriteStructuredBody(const StructuredBodySpec& spec, ImageWriter* out);

// A serialized StructuredParams with `num_approx_params` default ApproxParams.
std::string StructuredParamsBytes(int max_key_length, int direction, int constraint,
                                  int num_approx_params);
// A serialized ProdLMMetaData: maxorder, valuetype Quantized, nbits, maxvalue, the two required
// carried fields and, unless `fingerprint_function` is empty, the fingerprint specification.
std::string LMMetadataBytes(int max_order, const std::vector<int>& nbits,
                            const std::vector<float>& maxvalue,
                            const std::string& fingerprint_function);
// "SANDOM00", the subtype code, the metadata with its size, the order word and padding.
void WriteLMHeader(const std::string& metadata, int32_t max_order, ImageWriter* out);

// A whole language-model image of stored n-grams (ids in text order) and their codes. Each order
// gets an explicit value table of its distinct codes and one table: a Bloomier filter of
// `bloomier_subtype` (3: one hash; its array spans at least 64K cells), or an exact test table.
struct NGramModelSpec {
  int max_order = 3;
  int padding_factor = 8;
  bool reverse = true;
  bool exact_tables = false;
  int bloomier_subtype = 3;
  uint64_t seed = 1;
  std::vector<std::pair<std::vector<uint32_t>, uint64_t>> ngrams;
  std::vector<int> nbits;        // default: 8 per order
  std::vector<float> maxvalue;   // default: 10 per order
  std::string fingerprint_function = "Thumbprint";
  std::string metadata;     // serialized metadata to write instead of the fields above
  int32_t order_word = 0;   // the order word to write instead of max_order
};
std::string NGramModelImage(const NGramModelSpec& spec);

}  // namespace testing_approx_map

#endif  // TESTING_APPROX_MAP_APPROX_MAP_WRITER_H_
