// `nlp::OrderedMatching`: finds, for a key set, the cell assignment a Bloomier filter needs. Keys
// are left-hand nodes, cells right-hand nodes; each key hashes to `lhs_degree` cells. Peeling
// repeatedly gives a key the first of its cells that no other unplaced key uses, so that cells
// assigned later are never touched by keys placed earlier. The filter builder then sets cell
// values in the reverse of the peeling order, which `GetNextNodeAndHashFunc` hands out.
//
//   std::vector<uint64_t> keys = ...;
//   nlp::UniversalHash<unsigned long long> hashes[3];
//   MTRandom rnd(seed);
//   nlp::OrderedMatching matching;
//   if (matching.Init(&keys, 3, hashes, 3, &rnd) && matching.SolveMatching(1.23f, 2.0f, 5)) {
//     uint32_t key; uint8_t hash;
//     while (matching.GetNextNodeAndHashFunc(&key, &hash)) { /* cell hashes[hash](keys[key]) */ }
//   }
//
// With one hash function and lhs degree 3 ("single three-way hash") the three cells are base,
// base + bits 16..31 and base + bits 0..15 of one product, as the one-hash filters read them;
// its modulus leaves 65,535 cells of room above every base.
//
// Errors are logged at WARNING and answered with false. Table construction only: no load path
// uses it. Not thread-safe; the keys, hash functions and generator belong to the caller.
#ifndef NLP_APPROX_MAP_INTERNAL_ORDERED_MATCHING_H_
#define NLP_APPROX_MAP_INTERNAL_ORDERED_MATCHING_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "nlp/approx_map/internal/approx_table.h"
#include "util/random/random_base.h"

namespace nlp {

class OrderedMatching {
 public:
  OrderedMatching() = default;
  OrderedMatching(const OrderedMatching&) = delete;
  OrderedMatching& operator=(const OrderedMatching&) = delete;

  // Keeps the arguments. `num_hash_functions` must equal `lhs_degree`, or be 1 with degree 3.
  bool Init(const std::vector<uint64_t>* keys, int lhs_degree,
            UniversalHash<unsigned long long>* hashes,  // NOLINT(runtime/int)
            int num_hash_functions, RandomBase* rnd);
  // Draws new hash functions over `cell_count` cells and counts every cell's degree.
  bool Reset(uint32_t cell_count);
  // One peeling run over the current graph; true when every key was placed.
  bool AttemptMatching();
  // Sizes the table from `ratio` (cells per key, with slack), retries with new hash functions and,
  // every `grow_every` failures, 1 % more cells, while the cells stay within `max_ratio`.
  bool SolveMatching(float ratio, float max_ratio, int grow_every);
  // Pops the last (key index, hash-function index) of the matching: pairs come out in the
  // reverse of the peeling order. False when the matching is exhausted or was never found.
  bool GetNextNodeAndHashFunc(uint32_t* key_index, uint8_t* hash_index);
  // The `lhs_degree` cells of `key` under the current hash functions.
  bool HashApproxKeyToRHSNodes(uint64_t key, uint32_t* cells) const;
  // Logs how many cells have each degree.
  void PrintGraphStats() const;
  void DeleteGraph();

  uint32_t cell_count() const { return cell_count_; }

 private:
  static constexpr uint8_t kPlaced = 255;
  static constexpr uint8_t kMaxDegree = 254;
  static constexpr uint32_t kOneHashSpan = 65535;

  bool SingleThreeWayHash() const { return lhs_degree_ == 3 && num_hash_functions_ == 1; }
  bool ResetWithRetries(uint32_t cell_count);

  bool matched_ = false;
  const std::vector<uint64_t>* keys_ = nullptr;
  std::vector<bool> placed_;
  std::vector<uint8_t> degrees_;
  uint8_t lhs_degree_ = 0;
  int32_t num_hash_functions_ = 0;
  UniversalHash<unsigned long long>* hashes_ = nullptr;  // NOLINT(runtime/int)
  RandomBase* rnd_ = nullptr;
  uint32_t cell_count_ = 0;
  std::vector<std::pair<uint32_t, uint8_t>> matching_;
};

}  // namespace nlp

#endif  // NLP_APPROX_MAP_INTERNAL_ORDERED_MATCHING_H_
