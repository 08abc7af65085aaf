/*
 * Allocates hypotheses as single blocks, hashes the exposed state words into recombination keys,
 * files hypotheses into groups and advances the first gap. `RecombinationRanges` runs once over
 * the active functions. `RecombinationKey` then hashes each hypothesis's state words over those
 * ranges, and `Recombine` files the hypothesis into the group for that key.
 */
#include "nlp/varok/mt/hypothesis.h"

#include <limits>
#include <new>

namespace varok_mt {
namespace {

constexpr uint64_t kMul = 0xc6a4a7935bd1e995ULL;

// Multiplies, folds the high bits down and multiplies again, so every input bit affects most
// output bits.
uint64_t Scramble(uint64_t word) {
  uint64_t k = word * kMul;
  k ^= k >> 47;
  return k * kMul;
}

// Seeding with the word count keeps ranges of different lengths apart even when their words agree.
uint64_t RangeHash(const uint64_t* states, const KeyRange& range) {
  uint64_t h = static_cast<uint64_t>(range.second);
  for (int i = 0; i < range.second; ++i) {
    h ^= Scramble(states[range.first + i]);
    h *= kMul;
  }
  h = (h ^ (h >> 47)) * kMul;
  return h ^ (h >> 47);
}

// Mixes both inputs in order, so `RecombinationKey` depends on the order of the ranges; with no
// ranges the key stays 0.
uint64_t Combine(uint64_t h, uint64_t key) {
  uint64_t g = 2;
  for (uint64_t x : {h, key}) {
    g ^= Scramble(x);
    g *= kMul;
  }
  g = (g ^ (g >> 47)) * kMul;
  return g ^ (g >> 47);
}

}  // namespace

TransHyp::TransHyp(int value_count, int /*state_count*/)
    : score(std::numeric_limits<float>::lowest()) {
  float* values = GetValues();
  for (int i = 0; i < value_count; ++i) values[i] = 0.0f;
}

// With 3 values, the values end 12 bytes past the head (a multiple of 8) and round up to 16, so
// the block is the head plus 16 plus 8 bytes per state word.
void* TransHyp::operator new(size_t size, int value_count, int state_count) {
  return ::operator new(StatesOffset(value_count) - sizeof(TransHyp) + size +
                        sizeof(uint64_t) * static_cast<size_t>(state_count));
}

void TransHyp::operator delete(void* memory, int /*value_count*/, int /*state_count*/) {
  ::operator delete(memory);
}

void TransHyp::operator delete(void* memory) { ::operator delete(memory); }

std::shared_ptr<TransHyp> TransHyp::Create(int value_count, int state_count) {
  TransHyp* hyp = new (value_count, state_count) TransHyp(value_count, state_count);
  // A plain delete expression cannot supply the counts, so the deleter destroys the hypothesis and
  // frees it through the matching placement delete.
  return std::shared_ptr<TransHyp>(hyp, [value_count, state_count](TransHyp* h) {
    h->~TransHyp();
    TransHyp::operator delete(h, value_count, state_count);
  });
}

// Example with (states, exposed) per function (2,2), (1,1), (3,1): the ranges go (0,2), then
// (0,3), then a new range (3,1), because the third function has hidden words.
std::vector<KeyRange> RecombinationRanges(absl::Span<FeatureFunction* const> functions) {
  std::vector<KeyRange> ranges;
  int first_word = 0;
  for (const FeatureFunction* function : functions) {
    const int states = function->GetNumStates();
    const int exposed = function->GetNumExposedStates();
    // A range holds only contiguous exposed words: it cannot run on over an earlier function's
    // hidden words into this one.
    if (ranges.empty() || exposed < states ||
        ranges.back().first + ranges.back().second != first_word) {
      ranges.emplace_back(first_word, 0);
    }
    ranges.back().second += exposed;
    first_word += states;
  }
  return ranges;
}

uint64_t RecombinationKey(const uint64_t* states, absl::Span<const KeyRange> ranges) {
  uint64_t key = 0;
  for (const KeyRange& range : ranges) key = Combine(RangeHash(states, range), key);
  return key;
}

void Recombine(const std::shared_ptr<TransHyp>& hyp, const std::vector<bool>& coverage,
               int32_t cardinality, bool may_drop, bool single_best_decoding_only,
               std::shared_ptr<BackPtr>* slot) {
  if (*slot == nullptr) {
    *slot = std::make_shared<BackPtr>(coverage, cardinality);
    (*slot)->hyps.push_back(hyp);
    return;
  }
  std::vector<std::shared_ptr<TransHyp>>& hyps = (*slot)->hyps;
  hyps.push_back(hyp);
  // Only the first member is compared: a new member that strictly beats it moves to the front, so
  // on equal scores the earlier member stays best, and later members keep no order.
  if (hyps.front()->score < hyps.back()->score) std::swap(hyps.front(), hyps.back());
  if (single_best_decoding_only && may_drop) hyps.pop_back();
}

int32_t SkipCoveredPositions(int32_t first_gap, const std::vector<bool>& coverage, int window) {
  const int32_t n = static_cast<int32_t>(coverage.size());
  // Coverage {1,1,0,1} with first gap 0 gives 2 with window 5, but only 1 with window 1.
  for (int step = 0; step < window && first_gap < n && coverage[first_gap]; ++step) ++first_gap;
  return first_gap;
}

}  // namespace varok_mt
