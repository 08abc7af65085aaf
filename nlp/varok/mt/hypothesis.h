// Translation hypotheses and their groups. A `TransHyp` is one partial translation: the chart
// edge it appended last, its score, its accumulated feature values and the feature functions'
// state words. Hypotheses that the search treats as equivalent (same coverage, same
// recombination key) share a `BackPtr`, whose first member is a best one; every hypothesis
// points at the group it was expanded from, so the chain of back pointers is the search history.
//
//   std::shared_ptr<TransHyp> hyp = TransHyp::Create(value_count, state_count);
//   hyp->GetValues()[0] = 1.0f;
//   uint64_t* states = hyp->GetStates(value_count);
//
// A `TransHyp` is one allocation: the head, `value_count` floats, padding to an 8-byte
// boundary, then `state_count` 64-bit words. The two counts are the same for every hypothesis of
// a decoder run and are not stored; `Create` binds them into the deleter.
//
// Thread-safety: none; hypotheses belong to one search.
#ifndef NLP_VAROK_MT_HYPOTHESIS_H_
#define NLP_VAROK_MT_HYPOTHESIS_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <utility>
#include <vector>

#include "absl/types/span.h"
#include "nlp/varok/mt/chart.h"
#include "nlp/varok/mt/feature_function.h"

namespace varok_mt {

struct BackPtr;

class TransHyp {
 public:
  // Edge and back empty, the lowest finite score, first gap 0, every value 0; the state words
  // are left for the feature functions.
  TransHyp(int value_count, int state_count);
  TransHyp(const TransHyp&) = delete;
  TransHyp& operator=(const TransHyp&) = delete;
  ~TransHyp() = default;

  // Allocates the head with room for the values and the aligned state words.
  static void* operator new(size_t size, int value_count, int state_count);
  // Frees memory from the operator above (the back reference is dropped by the destructor).
  static void operator delete(void* memory, int value_count, int state_count);
  static void operator delete(void* memory);

  // A new hypothesis shared with a deleter that knows the two counts.
  static std::shared_ptr<TransHyp> Create(int value_count, int state_count);

  float* GetValues() { return reinterpret_cast<float*>(this + 1); }
  const float* GetValues() const { return reinterpret_cast<const float*>(this + 1); }
  uint64_t* GetStates(int value_count) {
    return reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(this) + StatesOffset(value_count));
  }
  const uint64_t* GetStates(int value_count) const {
    return reinterpret_cast<const uint64_t*>(reinterpret_cast<const char*>(this) +
                                             StatesOffset(value_count));
  }

  // Bytes from the start of the object to the first state word.
  static size_t StatesOffset(int value_count) {
    const size_t values_end = sizeof(TransHyp) + sizeof(float) * static_cast<size_t>(value_count);
    return (values_end + 7) & ~static_cast<size_t>(7);
  }

  // The phrase pair appended last; the chart's `Initial()` for the first hypothesis.
  const ChartEdge* edge = nullptr;
  // The group this hypothesis was expanded from; empty for the first hypothesis.
  std::shared_ptr<BackPtr> back;
  // Model score; while waiting in a stack, plus the future-cost estimate of its coverage.
  float score;
  // The first source position not yet covered.
  int32_t first_gap = 0;
};

static_assert(sizeof(TransHyp) % 8 == 0, "values start right after the head");

struct BackPtr {
  BackPtr(std::vector<bool> coverage_in, int32_t cardinality_in)
      : coverage(std::move(coverage_in)), cardinality(cardinality_in) {}

  // The members; the first is always a best-scoring one.
  std::vector<std::shared_ptr<TransHyp>> hyps;
  std::vector<bool> coverage;
  // Number of covered words: the key of the stack holding the group.
  int32_t cardinality;
};

// A run of state words that take part in recombination: (first word, word count).
using KeyRange = std::pair<int, int>;

// The ranges of exposed state words for the functions in order: each function's exposed words
// are the first of its block; contiguous exposed words share one range.
std::vector<KeyRange> RecombinationRanges(absl::Span<FeatureFunction* const> functions);

// The 64-bit recombination key of `states` over `ranges`. Without ranges (no exposed state)
// every hypothesis has the same key.
uint64_t RecombinationKey(const uint64_t* states, absl::Span<const KeyRange> ranges);

// Files `hyp` into the group in `*slot` (creating it with `coverage` and `cardinality` when
// empty). The best member stays first; on equal scores the earlier one. With
// `single_best_decoding_only` and `may_drop` the group then keeps only its first member.
void Recombine(const std::shared_ptr<TransHyp>& hyp, const std::vector<bool>& coverage,
               int32_t cardinality, bool may_drop, bool single_best_decoding_only,
               std::shared_ptr<BackPtr>* slot);

// The first gap of a hypothesis expanded by the phrase [begin, end) from one whose first gap is
// `first_gap`.
inline int32_t NextFirstGap(int32_t first_gap, int32_t begin, int32_t end) {
  return begin == first_gap ? end : first_gap;
}

// Moves `first_gap` forward over covered positions, at most `window` steps, stopping at the
// first uncovered position or the end of the sentence. A window of 0 or less moves nothing.
int32_t SkipCoveredPositions(int32_t first_gap, const std::vector<bool>& coverage, int window);

}  // namespace varok_mt

#endif  // NLP_VAROK_MT_HYPOTHESIS_H_
