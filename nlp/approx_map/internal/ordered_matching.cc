/*
 * Builds the key-to-cell matching behind a Bloomier filter by peeling a bipartite graph of keys
 * and cells. Init stores the caller's keys, hash array and generator and checks the hash count.
 * Reset draws hash parameters for one cell count and fills `degrees_` with how many keys touch
 * each cell. AttemptMatching then peels cells of degree 1, recording (key, hash) pairs in
 * `matching_` and marking keys in `placed_`. SolveMatching repeats Reset and AttemptMatching,
 * growing the table, then frees the graph but keeps `matching_` for GetNextNodeAndHashFunc to pop.
 */
#include "nlp/approx_map/internal/ordered_matching.h"

#include <limits>
#include <map>

#include "absl/log/log.h"

namespace nlp {
namespace {

// Number of Reset attempts at one cell count; each attempt draws fresh hash parameters.
constexpr int kResetTries = 10;

// (keys + slack) x ratio, computed in float and truncated, as the table sizes are.
uint64_t ScaledCount(size_t keys, uint32_t slack, float ratio) {
  // For example, 500 keys with slack 100 and ratio 1.25 give 600 × 1.25 = 750 cells.
  const float scaled = static_cast<float>(keys + slack) * ratio;
  // A zero or negative ratio gives 0 rather than converting a negative float.
  return scaled <= 0.0f ? 0 : static_cast<uint64_t>(scaled);
}

}  // namespace

bool OrderedMatching::Init(const std::vector<uint64_t>* keys, int lhs_degree,
                           UniversalHash<unsigned long long>* hashes,  // NOLINT(runtime/int)
                           int num_hash_functions, RandomBase* rnd) {
  keys_ = keys;
  lhs_degree_ = static_cast<uint8_t>(lhs_degree);
  hashes_ = hashes;
  num_hash_functions_ = num_hash_functions;
  rnd_ = rnd;
  // Accepts one hash per cell position, or the single three-way hash with degree 3; anything else
  // is refused after the arguments are already stored.
  if (num_hash_functions != lhs_degree && !(lhs_degree == 3 && num_hash_functions == 1)) {
    LOG(WARNING) << "Number of hash functions must equal lhs_degree "
                 << "unless using a single three-way hash function.";
    return false;
  }
  // Null keys are treated as empty here; Reset and SolveMatching then refuse them.
  const size_t n = keys == nullptr ? 0 : keys->size();
  placed_.assign(n, false);
  matching_.clear();
  matching_.reserve(n);
  return true;
}

bool OrderedMatching::Reset(uint32_t cell_count) {
  if (keys_ == nullptr || keys_->empty()) {
    LOG(WARNING) << "LHS size is 0";
    return false;
  }
  if (hashes_ == nullptr) {
    LOG(WARNING) << "The hash functions are not initialized.";
    return false;
  }
  if (rnd_ == nullptr) {
    LOG(WARNING) << "The random number generator is not initialized.";
    return false;
  }
  cell_count_ = cell_count;
  degrees_.assign(cell_count, 0);
  matched_ = false;
  // The single three-way hash reads up to 65,535 cells past its base, so its modulus needs that
  // much room below the cell count; a smaller table cannot hold it.
  if (SingleThreeWayHash() && cell_count <= kOneHashSpan) {
    LOG(WARNING) << "Failed to set hash function range: " << cell_count;
    return false;
  }
  for (int i = 0; i < num_hash_functions_; ++i) {
    // For the single hash the modulus is the largest prime at or below cell_count - 65535. For
    // example, 66535 cells give 997, so no cell exceeds 996 + 65535 = 66531.
    const uint64_t p = SingleThreeWayHash()
                           ? UniversalHash<unsigned long long>::GetPreviousPrime(  // NOLINT
                                 cell_count - kOneHashSpan)
                           : cell_count;
    // With several hashes, cell_count itself is the modulus and must be prime; SolveMatching
    // passes only primes.
    if (!UniversalHash<unsigned long long>::IsPrime(p)) {  // NOLINT(runtime/int)
      LOG(WARNING) << "Failed to set hash function range: " << p;
      return false;
    }
    hashes_[i].set_p(p);
    if (!hashes_[i].PickRandomParameters(rnd_)) {
      LOG(WARNING) << "Failed to select parameters for hash function.";
      return false;
    }
  }
  // Clears any placements left by an earlier attempt, since each Reset starts a new graph.
  placed_.assign(keys_->size(), false);
  std::vector<uint32_t> cells(lhs_degree_);
  for (uint64_t key : *keys_) {
    HashApproxKeyToRHSNodes(key, cells.data());
    for (uint32_t cell : cells) {
      // Degrees stop at 254, keeping 255 free to mark placed cells; a cell reached by a 255th key
      // fails this Reset.
      if (degrees_[cell] == kMaxDegree) {
        LOG(WARNING) << "One RHS has degree " << static_cast<int>(kMaxDegree);
        return false;
      }
      ++degrees_[cell];
    }
  }
  if (VLOG_IS_ON(1)) PrintGraphStats();
  return true;
}

bool OrderedMatching::AttemptMatching() {
  int passes = 0;
  std::vector<int> used_by_position(lhs_degree_, 0);
  std::vector<uint32_t> cells(lhs_degree_);
  size_t unplaced = keys_->size();
  matching_.clear();
  bool progress = true;
  // Each pass places every key it can. A pass that places nothing ends the loop, and the keys left
  // over form a core that cannot be peeled.
  while (unplaced > 0 && progress) {
    progress = false;
    for (uint32_t k = 0; k < keys_->size(); ++k) {
      if (placed_[k]) continue;
      HashApproxKeyToRHSNodes((*keys_)[k], cells.data());
      for (uint8_t q = 0; q < lhs_degree_; ++q) {
        // Degree 1 means this key is the only unplaced key still using the cell, so the cell can
        // be given to it.
        if (degrees_[cells[q]] != 1) continue;
        matching_.emplace_back(k, q);
        ++used_by_position[q];
        degrees_[cells[q]] = kPlaced;
        // A placed cell (255) that other keys still hash to is lowered too; no cell holds more
        // than 254 keys, so it never comes back down to 1.
        for (uint8_t r = 0; r < lhs_degree_; ++r) {
          // Lowering the key's other cells may bring some of them to degree 1, which frees them
          // for other keys later in this pass or in the next.
          if (r != q) --degrees_[cells[r]];
        }
        placed_[k] = true;
        --unplaced;
        progress = true;
        break;
      }
    }
    ++passes;
  }
  if (unplaced == 0) {
    matched_ = true;
    // Only a complete matching is reported; partial progress is logged at VLOG 1 below.
    LOG(INFO) << "Found matching in " << passes << " passes.";
    for (int q = 0; q < lhs_degree_; ++q) {
      LOG(INFO) << used_by_position[q] << " nodes used hash function " << q;
    }
  } else {
    VLOG(1) << "Unmatched = " << unplaced;
  }
  return matched_;
}

bool OrderedMatching::ResetWithRetries(uint32_t cell_count) {
  for (int tries_left = kResetTries; tries_left > 0; --tries_left) {
    if (Reset(cell_count)) return true;
    LOG(WARNING) << "Failed to reset ordered matching: trying " << tries_left << " times more.";
  }
  LOG(WARNING) << "Failed to initialize matching properly.";
  return false;
}

bool OrderedMatching::SolveMatching(float ratio, float max_ratio, int grow_every) {
  if (keys_ == nullptr || keys_->empty()) {
    LOG(WARNING) << "LHS is empty.";
    return false;
  }
  if (hashes_ == nullptr) {
    LOG(WARNING) << "Hash functions are not initialized.";
    return false;
  }
  if (rnd_ == nullptr) {
    LOG(WARNING) << "Random number generator is not initialized.";
    return false;
  }
  const size_t n = keys_->size();
  // For a single hash with fewer than 131,070 keys, a slack of 65,535 keeps the cell count above
  // the span that Reset subtracts; otherwise 100 cells of slack are enough.
  const uint32_t slack = SingleThreeWayHash() && n < 2 * kOneHashSpan ? kOneHashSpan : 100;
  auto cells_for = [&](float r) -> uint64_t {
    const uint64_t scaled = ScaledCount(n, slack, r);
    // A count above kLargePrime yields 0, which the callers treat as too large.
    if (scaled > UniversalHash<unsigned long long>::kLargePrime) return 0;  // NOLINT
    const uint64_t prime = UniversalHash<unsigned long long>::GetNextPrime(scaled);  // NOLINT
    // The result is never below 2.
    return prime < 2 ? 2 : prime;
  };
  uint64_t cell_count = cells_for(ratio);
  if (cell_count == 0 || cell_count > std::numeric_limits<uint32_t>::max()) {
    LOG(WARNING) << "rhs_size is above max_ratio: " << ratio;
    return false;
  }
  if (!ResetWithRetries(static_cast<uint32_t>(cell_count))) return false;
  if (!AttemptMatching()) {
    const uint64_t bound = ScaledCount(n, slack, max_ratio);
    // Each failure retries at the same size with new hashes. Every grow_every-th failure adds 0.01
    // to the ratio, and the loop ends once the count passes the max_ratio bound. For 2 keys, ratio
    // 1.0 starts at the prime 103, and max_ratio 1.05 bounds the count at 107.
    for (int failures = 1; cell_count <= bound; ++failures) {
      if (grow_every != 0 && failures % grow_every == 0) {
        ratio += 0.01f;
        cell_count = cells_for(ratio);
        // The check happens only at the loop head, so one attempt still runs at the grown size
        // before the loop ends.
        if (ratio > max_ratio) LOG(WARNING) << "rhs_size is above max_ratio: " << ratio;
      }
      VLOG(1) << "rhs_size = " << cell_count << " (ratio = " << ratio << ", slack = " << slack
              << ")";
      if (!ResetWithRetries(static_cast<uint32_t>(cell_count))) return false;
      if (AttemptMatching()) break;
    }
  }
  // Frees the graph in both outcomes; `matching_` stays for GetNextNodeAndHashFunc.
  DeleteGraph();
  return matched_;
}

bool OrderedMatching::GetNextNodeAndHashFunc(uint32_t* key_index, uint8_t* hash_index) {
  if (!matched_) {
    LOG(WARNING) << "Haven't found a matching yet.";
    return false;
  }
  if (matching_.empty()) return false;
  *key_index = matching_.back().first;
  *hash_index = matching_.back().second;
  matching_.pop_back();
  return true;
}

bool OrderedMatching::HashApproxKeyToRHSNodes(uint64_t key, uint32_t* cells) const {
  if (hashes_ == nullptr) return false;
  if (SingleThreeWayHash()) {
    const UniversalHash<unsigned long long>& hash = hashes_[0];  // NOLINT(runtime/int)
    // The product and sum wrap modulo 2^64. A modulus of 0 uses the top 32 bits unreduced.
    const uint64_t h = hash.multiplier() * key + hash.offset();
    const uint64_t base = hash.p() == 0 ? (h >> 32) : (h >> 32) % hash.p();
    cells[0] = static_cast<uint32_t>(base);
    // Both offsets are at most 0xFFFF, which is the room Reset left above every base.
    cells[1] = static_cast<uint32_t>(base + ((h >> 16) & 0xFFFF));
    cells[2] = static_cast<uint32_t>(base + (h & 0xFFFF));
    return true;
  }
  for (int i = 0; i < num_hash_functions_; ++i) cells[i] = static_cast<uint32_t>(hashes_[i](key));
  return true;
}

void OrderedMatching::PrintGraphStats() const {
  std::map<int, uint64_t> cells_per_degree;
  // Cells are counted by degree in ascending order; placed cells show up under 255.
  for (uint8_t degree : degrees_) ++cells_per_degree[degree];
  for (const auto& [degree, count] : cells_per_degree) {
    LOG(INFO) << count << " rhs nodes with degree = " << degree;
  }
}

void OrderedMatching::DeleteGraph() {
  placed_.clear();
  degrees_.clear();
}

}  // namespace nlp
