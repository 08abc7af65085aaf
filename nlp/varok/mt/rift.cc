/*
 * Enforces the reordering limits of the stack search and sizes its jump window. Rift::Reset keeps
 * pointers one past the start of the zone and wall vectors, so index -1 is the sentence begin, and
 * derives per-zone sizes and per-position run strides. set_jump must then supply the window, since
 * Reset leaves it at -1, and Set must come before StartRange, IsAdmissibleStart and
 * MaxPhraseLength for each hypothesis. Leap::Reset keeps max_jump_width when a rough estimate fits
 * the bigram budget, and otherwise counts non-overlapping phrase pairs width by width until the
 * budget is exceeded.
 */
#include "nlp/varok/mt/rift.h"

#include <stdint.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"

namespace varok_mt {
namespace {

std::string VectorText(const std::vector<int>& values) {
  // Keeps log lines short: only the first 100 values are printed, followed by an ellipsis.
  constexpr size_t kMaxShown = 100;
  std::string out;
  for (size_t i = 0; i < values.size() && i < kMaxShown; ++i) {
    absl::StrAppend(&out, i == 0 ? "" : " ", values[i]);
  }
  if (values.size() > kMaxShown) out += " ...";
  return out;
}

using Span = std::pair<int, int>;

// Pairs of (A from `ends`, B from `starts`) whose spans do not overlap, added to `count`; false
// as soon as the count exceeds `budget`.
bool CountBigrams(const std::vector<Span>& ends, const std::vector<Span>& starts,
                  uint64_t budget, uint64_t* count) {
  for (const Span& a : ends) {
    for (const Span& b : starts) {
      // Half-open spans are disjoint when one ends at or before the other begins.
      if (a.first >= b.second || b.first >= a.second) {
        // count accumulates over every call, so the budget bounds the total over all widths tried
        // so far.
        ++*count;
        if (*count > budget) return false;
      }
    }
  }
  return true;
}

}  // namespace

void Rift::Reset(const std::vector<int>& rift, const std::vector<int>& wall) {
  CHECK(rift.size() == wall.size());
  CHECK(2 <= rift.size());
  // The offset of one makes zone_[-1] and wall_[-1] the sentence-begin entries.
  zone_ = rift.data() + 1;
  wall_ = wall.data() + 1;
  std::set<int> zones;
  for (size_t i = 0; i + 1 < rift.size(); ++i) {
    const int z = rift[i + 1];
    // Only the first position of each run of a positive zone is recorded; for example, {0, 1, 2,
    // 1, 3} meets zone 1 a second time at index 3 and dies.
    if (z > 0 && z != rift[i]) {
      CHECK(zones.insert(z).second) << "with the exception of zone 0, zones must be uninterrupted";
    }
  }
  size_.clear();
  // size_[z] counts the positions of each zone z > 0, and negative zones are skipped. size_[0]
  // stays 0, so zone 0 never has anything left to cover.
  for (int z : rift) {
    if (z < 0) continue;
    if (static_cast<size_t>(z) + 1 > size_.size()) size_.resize(z + 1, 0);
    if (z > 0) ++size_[z];
  }
  stride_.assign(rift.size(), 0);
  int c = 0;
  // Walking right to left, stride_[i] counts the positions after i in the same run of a positive
  // zone: {0, 1, 1, 1, 2} gives {0, 2, 1, 0, 0}. The first and last entries stay 0.
  for (size_t i = rift.size() - 2; i >= 1; --i) {
    if (rift[i] == 0 || rift[i] != rift[i + 1]) c = 0;
    stride_[i] = c++;
  }
  left_.clear();
  left_.reserve(size_.size());
  // Reset clears the window, so set_jump must be called before StartRange or the admissibility
  // checks.
  jump_ = -1;
  VLOG(1) << "### rift:   " << VectorText(rift);
  VLOG(1) << "### wall:   " << VectorText(wall);
  VLOG(1) << "### size:   " << VectorText(size_);
  VLOG(1) << "### stride: " << VectorText(stride_);
}

void Rift::Set(const std::vector<bool>& coverage, int first_gap, int last) {
  coverage_ = &coverage;
  first_gap_ = first_gap;
  last_ = last;
  // left_ starts from the zone sizes and loses one per covered position of a positive zone.
  left_ = size_;
  for (size_t p = 0; p < coverage.size(); ++p) {
    const int z = zone_[p];
    if (coverage[p] && z > 0) --left_[z];
  }
}

bool Rift::IsValidJump(int from, int to) const {
  // Continuing at the previous end needs no check.
  if (to == from) return true;
  const int previous_zone = zone_[from - 1];
  // The target must lie in the zone of the previous phrase's last word or in the next zone. A jump
  // to the right farther than the wall of from plus one is rejected; jumps to the left have a
  // negative distance and pass the wall test.
  return (zone_[to] == previous_zone || zone_[to] == previous_zone + 1) &&
         wall_[from] + 1 >= to - from;
}

std::pair<int, int> Rift::StartRange() const {
  const int n = static_cast<int>(coverage_->size());
  const int end = last_ + 1;
  // Starts are measured from whichever comes first, the last end or the first gap.
  const int anchor = std::min(end, first_gap_);
  // With last 1, first gap 2 and jump 2: end is 2, anchor is 2, and the range is [max(2, 0),
  // min(n, 5)).
  return {std::max(anchor, end - jump_), std::min(n, jump_ + anchor + 1)};
}

bool Rift::IsAdmissibleStart(int i, int max_span) const {
  if ((*coverage_)[i]) return false;
  const int last_zone = zone_[last_];
  // The next zone opens only when no position of the last phrase's zone is left uncovered.
  const bool zone_ok = zone_[i] == last_zone || (zone_[i] == last_zone + 1 && left_[last_zone] < 1);
  if (!zone_ok) return false;
  const int d = i - first_gap_;
  // Past the first gap and in another zone, the rest of i's run, which is stride_[i + 1] for
  // position i, also has to fit within the window.
  const int rest_of_zone = zone_[i] == zone_[first_gap_] ? 0 : stride_[i + 1];
  // A start d positions past the first gap is allowed only while d plus that remainder stays below
  // the window.
  if (d >= 1 && d + rest_of_zone >= jump_) return false;
  // The wall of the last covered position bounds how far to its right the phrase may start.
  if (wall_[last_] + 1 < i - last_) return false;
  return max_span > 0;
}

int Rift::MaxPhraseLength(int i, int max_span) const {
  const int n = static_cast<int>(coverage_->size());
  const int d = i - first_gap_;
  int length = 0;
  for (int j = 0; j < max_span && i + j < n; ++j) {
    if ((*coverage_)[i + j] || wall_[i] < j) break;
    // Away from the first gap the phrase may neither leave i's zone nor reach the window edge:
    // with d = 1 and jump 2, only j = 0 passes, so the length is 1.
    if (d >= 1 && (zone_[i + j] != zone_[i] || d + j >= jump_)) break;
    ++length;
  }
  return length;
}

int Leap::Reset(const Chart& chart, const DecoderSpec_Config& config,
                const std::function<bool(int, int)>& valid_jump) {
  const int width = config.max_jump_width();
  const std::vector<const Chart::Node*>& backbone = chart.Backbone();
  // With no words the configured width stands.
  if (backbone.empty()) return width;

  // A cheap upper bound of the bigram count, in the 32-bit arithmetic the budget was tuned on.
  uint32_t estimate = 0;
  uint32_t window_in = 0;
  for (size_t j = 0; j < backbone.size(); ++j) {
    // window_in sums the indegrees of the current node and of the width nodes before it.
    window_in += static_cast<uint32_t>(backbone[j]->Indegree());
    if (j > static_cast<size_t>(width)) {
      window_in -= static_cast<uint32_t>(backbone[j - width - 1]->Indegree());
    }
    estimate += window_in * static_cast<uint32_t>(backbone[j]->Outdegree());
  }
  const uint64_t budget = config.max_phrase_bigrams();
  const int64_t doubled = 2 * static_cast<int64_t>(static_cast<int32_t>(estimate));
  // The estimate is reread as a signed 32-bit value before it is doubled; when the budget covers
  // it, no exact count is made.
  if (budget >= static_cast<uint64_t>(doubled)) return width;

  // The last backbone node follows the last word, so starts and ends cover positions 0 to words -
  // 1, and edges ending at words are not recorded.
  const int words = static_cast<int>(backbone.size()) - 1;
  std::vector<std::vector<Span>> starts(words);
  std::vector<std::vector<Span>> ends(words);
  for (const Chart::Edge* edge : chart.edges()) {
    const ChartEdge& item = edge->GetItem();
    if (item.begin >= 0 && item.begin < words) starts[item.begin].emplace_back(item.begin, item.end);
    if (item.end >= 0 && item.end < words) ends[item.end].emplace_back(item.begin, item.end);
  }
  uint64_t count = 0;
  // Widths are tried from 0 upward. At each width x, pairs whose second phrase starts x to the
  // right of the first one's end, and pairs whose second phrase starts x to the left of it, are
  // both added to the running count.
  for (int x = 0; x <= width; ++x) {
    for (int h = 0; h < words; ++h) {
      // Width 0 is counted once, by the second test.
      if (x > 0 && h - x >= 0 && valid_jump(h - x, h) &&
          !CountBigrams(ends[h - x], starts[h], budget, &count)) {
        // The budget ran out at width x, so the last width that fit is x - 1, or 0 if even width 0
        // does not fit.
        const int result = std::max(x - 1, 0);
        LOG(INFO) << "### actual jump width: " << result;
        return result;
      }
      if (x + h < words && valid_jump(x + h, h) &&
          !CountBigrams(ends[x + h], starts[h], budget, &count)) {
        const int result = std::max(x - 1, 0);
        LOG(INFO) << "### actual jump width: " << result;
        return result;
      }
    }
    VLOG(1) << "### jmp: " << x << " phrase_bigrams: " << count;
  }
  // Every width up to max_jump_width fit the budget.
  LOG(INFO) << "### actual jump width: " << width;
  return width;
}

}  // namespace varok_mt
