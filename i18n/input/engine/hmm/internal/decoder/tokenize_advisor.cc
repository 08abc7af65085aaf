/*
 * Keeps, for each vertex, the fewest special units on any accepted token path. AddToken relaxes
 * the count at a token's end from the count at its start. AdviceAddToken computes that same
 * relaxation against the stored count without storing it, and ResetFrom truncates the table.
 */
#include "i18n/input/engine/hmm/internal/decoder/tokenize_advisor.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace i18n_input {
namespace engine {
namespace hmm {

LeastSpecialTypeTokenizeAdvisor::LeastSpecialTypeTokenizeAdvisor(
    std::function<bool(uint32_t)> is_special)
    : is_special_(std::move(is_special)), least_counts_{0} {}

int32_t LeastSpecialTypeTokenizeAdvisor::GetSpecialTokenCount(int vertex) const {
  if (vertex < 0 || static_cast<size_t>(vertex) >= least_counts_.size() ||
      least_counts_[vertex] == kMaxNum) {
    // A vertex with no count gives v + 1; for example, vertex 3 gives 4.
    return vertex + 1;
  }
  return least_counts_[vertex];
}

int32_t LeastSpecialTypeTokenizeAdvisor::SpecialUnits(uint64_t id, int units) const {
  return is_special_(static_cast<uint32_t>(id)) ? units : 0;
}

int32_t LeastSpecialTypeTokenizeAdvisor::AdviceAddToken(uint64_t id, int16_t start, int16_t end,
                                                        int units) const {
  return GetSpecialTokenCount(end) - GetSpecialTokenCount(start) - SpecialUnits(id, units);
}

bool LeastSpecialTypeTokenizeAdvisor::AddToken(uint64_t id, int16_t start, int16_t end,
                                               int units) {
  if (end < 0) return true;
  // New vertices start at kMaxNum, so the first token that reaches one always sets its count.
  if (least_counts_.size() < static_cast<size_t>(end) + 1) least_counts_.resize(end + 1, kMaxNum);
  const int32_t count = GetSpecialTokenCount(start) + SpecialUnits(id, units);
  least_counts_[end] = std::min(least_counts_[end], count);
  return true;
}

void LeastSpecialTypeTokenizeAdvisor::ResetFrom(int16_t vertex) {
  // Even ResetFrom(0) keeps one entry: vertex 0 with count 0.
  least_counts_.resize(std::max<int>(vertex, 1), kMaxNum);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
