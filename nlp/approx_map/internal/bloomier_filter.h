// The table kinds that store the n-gram language model and the string-keyed maps.
//
// A Bloomier filter answers a key with (cell(a0) ^ cell(a1) ^ cell(a2) ^ fp(key)) & mask, taken
// as present when that is at most `max_code`; a stored key always gets its own code, another key
// an arbitrary value under the mask, so the mask width sets the false-positive rate. Subtypes:
//   1 BloomierFilter: three hash functions give the three addresses;
//   2 FastBloomierFilter: the same, reading a FastApproxVarWidthArray;
//   3 FastOneHashBloomierFilter: one multiplication h gives base = (h >> 32) mod p and the cells
//     base, base + bits 16..31 of h and base + bits 0..15 of h (within 65,535 cells);
//   4 FastOneHashUseHighBitsBloomierFilter: as 3 with key >> 10 as the fingerprint.
// The unary Bloom filter stores a small count v as a run of set bits: the key's first t + s x v
// hash bits are set (t = `false_positive_rate`, s = `misassignment_rate`).
//
// Record body after the table header (approx_table.h): the packed array, uint32 number of hash
// functions and 24 bytes per function; Bloomier filters then add the fingerprint hash (24 bytes)
// and uint64 `fingerprint_mask_`, subtype 4 also int32 `max_table_index_bits_`.
//
// Loads refuse, at WARNING, a record whose queries could read outside the array: too few hash
// functions, an address hash whose modulus is 0 or beyond the array (for subtypes 3 and 4, beyond
// the array less 65,535), a unary filter with a negative t or s or fewer than t + s x `max_code`
// functions. Queries are then bounded and lock-free.
#ifndef NLP_APPROX_MAP_INTERNAL_BLOOMIER_FILTER_H_
#define NLP_APPROX_MAP_INTERNAL_BLOOMIER_FILTER_H_

#include <cstdint>

#include "nlp/approx_map/internal/approx_table.h"

namespace nlp {

class BloomierFilter : public BoundedTable {
 public:
  static constexpr int kNumHashFuncs = 3;

  // A new empty filter of `subtype` (1 to 4); null, with a WARNING, for any other.
  static BloomierFilter* GetBloomierFilter(int subtype);

  bool Query(const uint64_t& key, uint64_t* code) const override;
  bool Load(approx_map::InputReader* reader, int padding_factor) override;
  // Lowers `false_positive_rate` by `n` and drops `n` bits of the fingerprint mask, once.
  bool IncreaseFalsePositiveRate(int n) override;

  uint64_t fingerprint_mask() const { return fingerprint_mask_; }
  const UniversalHash<unsigned long long>& fingerprint() const { return fingerprint_; }

 protected:
  // Checks that the loaded hashes keep the query inside the array.
  virtual bool CheckAddressHashes() const;
  bool Answer(uint64_t cells, uint64_t fingerprint, uint64_t* code) const {
    *code = (cells ^ fingerprint) & fingerprint_mask_;
    return *code <= max_code_;
  }

  UniversalHash<unsigned long long> fingerprint_;
  uint64_t fingerprint_mask_ = 0;
};

class FastBloomierFilter : public BloomierFilter {
 public:
  bool Query(const uint64_t& key, uint64_t* code) const override;
  bool Load(approx_map::InputReader* reader, int padding_factor) override;

 protected:
  const FastApproxVarWidthArray* fast_array_ = nullptr;
};

class FastOneHashBloomierFilter : public FastBloomierFilter {
 public:
  bool Query(const uint64_t& key, uint64_t* code) const override;

  // The three cell addresses of `key`.
  void Addresses(uint64_t key, uint64_t addresses[3]) const;

 protected:
  bool CheckAddressHashes() const override;
};

class FastOneHashUseHighBitsBloomierFilter : public FastOneHashBloomierFilter {
 public:
  bool Query(const uint64_t& key, uint64_t* code) const override;
  bool Load(approx_map::InputReader* reader, int padding_factor) override;

  int32_t max_table_index_bits() const { return max_table_index_bits_; }

 private:
  int32_t max_table_index_bits_ = 0;
};

class UnaryBloomFilter : public BoundedTable {
 public:
  bool Query(const uint64_t& key, uint64_t* value) const override;
  bool BoundedQuery(const uint64_t& key, const uint64_t& bound, uint64_t* value) const override;
  bool Load(approx_map::InputReader* reader, int padding_factor) override;

 private:
  // The number of leading hash bits of `key` that are set, testing at most `limit`.
  uint64_t LeadingSetBits(uint64_t key, uint64_t limit) const;
  void WriteValue(uint64_t set_bits, uint64_t* value) const;

  const ApproxArray* bits_ = nullptr;
};

}  // namespace nlp

#endif  // NLP_APPROX_MAP_INTERNAL_BLOOMIER_FILTER_H_
