// The shrunk-array writer: analyses an array, chooses the cheapest layout its complexity level
// allows and writes it.
//
// The cost of a layout is the number of code bits of all elements plus the bits of all lexicons;
// the profiled layout adds its group words. The search runs in three steps, each taking over only
// when strictly cheaper: one lexicon of all distinct values (simple layout); four direct profiles
// chosen by dynamic programming over bit lengths (profiled layout); and, at complexity 3, a
// recursive search over lexicons of the most frequent values with direct profiles for values that
// occur once (`FindBestLexicons`).
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/log/check.h"
#include "util/coding/shrunk_array.h"

namespace {

constexpr uint64_t kOffsetMax = ShrunkArray::kOffsetMax;
constexpr int kMaxBitLength = 64;
constexpr int kElementsPerGroup = 128;
constexpr int kDistanceBits = 13;

// Counters per bit length 0 to 64.
using WidthCounts = std::array<int64_t, kMaxBitLength + 1>;

int BitLength(uint64_t value) { return value == 0 ? 0 : 64 - __builtin_clzll(value); }

// Bits of a code that selects one of `m` >= 1 entries.
int CodeWidth(int64_t m) { return m <= 1 ? 0 : BitLength(static_cast<uint64_t>(m - 1)); }

// Elements in the groups of a profiled layout of n elements, padding included: the last group is
// padded to 64 or 96 elements when it holds fewer.
int64_t PaddedCount(int64_t n) {
  const int64_t groups = (n + kElementsPerGroup - 1) / kElementsPerGroup;
  const int64_t in_last = n - (groups - 1) * kElementsPerGroup;
  const int64_t padded_last = in_last <= 64 ? 64 : in_last <= 96 ? 96 : in_last;
  return (groups - 1) * kElementsPerGroup + padded_last;
}

// Bits of the group words of a profiled layout of n elements.
int64_t GroupBits(int64_t n) {
  return 64 * ((n + kElementsPerGroup - 1) / kElementsPerGroup) + 2 * PaddedCount(n);
}

// Profile 3's lexicon of m values: its values, sorted ascending, fill the four sub-lexicons one
// after the other; code c selects row c / 4 of sub-lexicon c % 4.
struct SubLexicons {
  int64_t size[4];
  int width[4];
  int64_t bits;
};

SubLexicons Profile3Lexicon(const WidthCounts& counts, int64_t m) {
  SubLexicons sub;
  for (int s = 0; s < 3; ++s) sub.size[s] = (m - s + 3) / 4;
  sub.size[3] = m / 4;
  sub.bits = 0;
  int64_t target = 0;
  int64_t running = 0;
  int width = 0;
  for (int s = 0; s < 4; ++s) {
    if (sub.size[s] > 0) {
      target += sub.size[s];
      // The width of a sub-lexicon is the bit length of its largest value: counting the values
      // upwards by bit length, the one at which the count reaches its last value.
      while (running < target && width <= kMaxBitLength) running += counts[width++];
      sub.width[s] = std::max(width - 1, 1);
    } else {
      sub.width[s] = sub.width[s - 1];
    }
    sub.bits += sub.size[s] * sub.width[s];
  }
  return sub;
}

// The costs of k direct profiles (k = 1 to 4) over the elements counted per bit length: for each
// widest width w, the cheapest cost and the width of the next narrower profile.
struct DirectCosts {
  int64_t cost[5][kMaxBitLength + 1];
  int split[5][kMaxBitLength + 1];
};

void FillDirectCosts(const WidthCounts& occurrences, int width_min, int width_max,
                     DirectCosts* direct) {
  int64_t at_most[kMaxBitLength + 1];
  int64_t sum = 0;
  for (int w = 0; w <= kMaxBitLength; ++w) {
    sum += occurrences[w];
    at_most[w] = sum;
  }
  for (int w = width_min; w <= width_max; ++w) {
    direct->cost[1][w] = w * at_most[w];
    direct->split[1][w] = w;
  }
  for (int k = 2; k <= 4; ++k) {
    for (int w = width_min; w <= width_max; ++w) {
      int64_t best = direct->cost[k - 1][w];
      int split = w;
      for (int narrower = w - 1; narrower >= width_min; --narrower) {
        const int64_t cost =
            direct->cost[k - 1][narrower] + w * (at_most[w] - at_most[narrower]);
        if (cost < best) {
          best = cost;
          split = narrower;
        }
      }
      direct->cost[k][w] = best;
      direct->split[k][w] = split;
    }
  }
}

// One call of ShrunkArray::Write for element type T.
template <typename T>
class Writer {
 public:
  Writer(const T* values, size_t n, int complexity, uint64_t* header, std::vector<uint64_t>* out)
      : values_(values), n_(static_cast<int64_t>(n)), complexity_(complexity), header_(header),
        out_(out) {}

  void DoIt();

 private:
  struct ValueFreq {
    T value;
    int64_t frequency;
  };
  // Statistics of the first r values of the sorted repeated values.
  struct PrefixStats {
    int64_t frequency;
    T largest;
    int32_t largest_width;
    int32_t snapshot;  // index into snapshots_, -1 when none was kept
  };
  // Where a lexicon value is coded.
  struct LexiconCode {
    int profile;
    uint64_t code;
  };

  static bool MoreFrequentThenSmaller(const ValueFreq& a, const ValueFreq& b) {
    if (a.frequency != b.frequency) return a.frequency > b.frequency;
    return a.value < b.value;
  }

  int64_t positions() const { return n_; }

  void CollectStatistics();
  template <typename Counter>
  void TakeCounts(const Counter& counts);
  void CollectPrefixStatistics();

  bool FindBestLexicons(int depth, int min_width, int64_t taken, int64_t budget,
                        int64_t* value_bits, int64_t* lex_bits, int* widths_main,
                        int* widths_lex);
  bool FindBestLexicon(int64_t taken, int64_t budget, int64_t* value_bits, int64_t* lex_bits,
                       int* widths_main, int* widths_lex);
  int LexiconWidth(int64_t taken, int64_t next) const;

  void CheckLayout() const;
  void WriteLayout();
  void BuildLexicons();
  void WriteLexiconRegion();
  void WriteSimpleStream();
  void WriteGroupsAndStream();
  LexiconCode CodeOf(uint64_t value) const;
  void WriteHeader();
  void PutBits(uint64_t value, int width);
  void FlushBits();

  const T* values_;
  const int64_t n_;
  const int complexity_;
  uint64_t* header_;
  std::vector<uint64_t>* out_;

  int width_min_ = 0;
  int width_max_ = 0;
  int64_t distinct_ = 0;
  int64_t values_repeated_ = 0;
  int64_t singletons_ = 0;
  WidthCounts distinct_by_width_{};
  WidthCounts occurrences_by_width_{};
  WidthCounts singletons_by_width_{};
  std::vector<ValueFreq> repeated_;
  std::vector<T> singleton_values_;
  std::vector<PrefixStats> prefix_;
  std::vector<WidthCounts> snapshots_;
  DirectCosts direct_;

  // The chosen layout. Profiles 0 to 3; -1 for an unused profile or a profile without lexicon.
  // best_width_lex_[0..2] are the lexicon widths of profiles 0 to 2, [3..6] the widths of profile
  // 3's sub-lexicons.
  bool profiled_ = false;
  int best_width_main_[4] = {-1, -1, -1, -1};
  int best_width_lex_[7] = {-1, -1, -1, -1, -1, -1, -1};
  int64_t best_bits_lex_ = 0;

  // Lexicon contents in code order, and where each lexicon value is coded.
  std::vector<T> lexicon_[4];
  SubLexicons profile3_sub_{};
  absl::flat_hash_map<uint64_t, LexiconCode> lexicon_codes_;
  int direct_profile_by_width_[kMaxBitLength + 1];
  uint64_t offset_base_ = 0;

  uint64_t bit_buffer_ = 0;
  int bits_buffered_ = 0;
};

template <typename T>
void Writer<T>::DoIt() {
  CHECK(complexity_ >= 1);
  CHECK(complexity_ <= 3);
  if (n_ == 0) {
    header_[0] = 0;
    header_[1] = 0;
    return;
  }
  T largest = values_[0];
  for (int64_t i = 1; i < n_; ++i) largest = std::max(largest, values_[i]);
  width_max_ = BitLength(largest);

  // The fixed-width simple layout.
  if (width_max_ > 0) {
    CHECK(positions() <= std::numeric_limits<int64_t>::max() / width_max_)
        << ": ShrunkArray raw input too big";
  }
  best_width_main_[3] = width_max_;
  int64_t best_cost = n_ * width_max_;

  if (complexity_ >= 2) {
    CollectStatistics();
    int64_t value_bits = 0;
    int64_t lex_bits = 0;
    if (FindBestLexicons(1, 0, 0, best_cost, &value_bits, &lex_bits, best_width_main_,
                         best_width_lex_)) {
      best_bits_lex_ = lex_bits;
      best_cost = value_bits + lex_bits;
    }

    const int64_t group_bits = GroupBits(n_);
    FillDirectCosts(occurrences_by_width_, width_min_, width_max_, &direct_);
    int64_t profiled_budget = best_cost - group_bits - 63;
    const int64_t direct_cost = direct_.cost[4][width_max_];
    if (direct_cost < profiled_budget) {
      profiled_ = true;
      profiled_budget = direct_cost;
      best_width_main_[3] = width_max_;
      best_width_main_[2] = direct_.split[4][width_max_];
      best_width_main_[1] = direct_.split[3][best_width_main_[2]];
      best_width_main_[0] = direct_.split[2][best_width_main_[1]];
      std::fill(std::begin(best_width_lex_), std::end(best_width_lex_), -1);
      best_bits_lex_ = 0;
    }

    if (complexity_ == 3) {
      // Repeated values go into lexicons; the direct profiles code the singletons only.
      FillDirectCosts(singletons_by_width_, width_min_, width_max_, &direct_);
      int widths_main[4] = {-1, -1, -1, -1};
      int widths_lex[7] = {-1, -1, -1, -1, -1, -1, -1};
      if (FindBestLexicons(4, 0, 0, profiled_budget, &value_bits, &lex_bits, widths_main,
                           widths_lex)) {
        profiled_ = true;
        std::copy(std::begin(widths_main), std::end(widths_main), best_width_main_);
        std::copy(std::begin(widths_lex), std::end(widths_lex), best_width_lex_);
        best_bits_lex_ = lex_bits;
      }
    }
  }
  CheckLayout();
  WriteLayout();
}

template <typename T>
void Writer<T>::CollectStatistics() {
  T smallest = values_[0];
  T largest = values_[0];
  for (int64_t i = 1; i < n_; ++i) {
    smallest = std::min(smallest, values_[i]);
    largest = std::max(largest, values_[i]);
  }
  width_min_ = BitLength(smallest);
  if (static_cast<uint64_t>(largest) / 10 < static_cast<uint64_t>(n_)) {
    std::vector<int64_t> counts(static_cast<size_t>(largest) + 1, 0);
    for (int64_t i = 0; i < n_; ++i) ++counts[values_[i]];
    std::vector<std::pair<T, int64_t>> present;
    for (size_t v = 0; v < counts.size(); ++v) {
      if (counts[v] > 0) present.emplace_back(static_cast<T>(v), counts[v]);
    }
    TakeCounts(present);
  } else {
    absl::flat_hash_map<T, int64_t> counts;
    for (int64_t i = 0; i < n_; ++i) ++counts[values_[i]];
    TakeCounts(counts);
  }
  values_repeated_ = static_cast<int64_t>(repeated_.size());
  std::sort(repeated_.begin(), repeated_.end(), &Writer::MoreFrequentThenSmaller);
  CollectPrefixStatistics();
}

template <typename T>
template <typename Counter>
void Writer<T>::TakeCounts(const Counter& counts) {
  for (const auto& [value, frequency] : counts) {
    const int width = BitLength(value);
    ++distinct_;
    ++distinct_by_width_[width];
    occurrences_by_width_[width] += frequency;
    if (frequency == 1) {
      ++singletons_;
      ++singletons_by_width_[width];
      singleton_values_.push_back(value);
    } else {
      repeated_.push_back({value, frequency});
    }
  }
}

template <typename T>
void Writer<T>::CollectPrefixStatistics() {
  // Lexicon sizes are powers of two, and a lexicon search stacks at most three of them, so only
  // prefixes whose length has at most three one bits need a snapshot.
  const int64_t last = complexity_ == 3 ? values_repeated_ : 0;
  WidthCounts outside{};
  for (const ValueFreq& entry : repeated_) ++outside[BitLength(entry.value)];
  prefix_.reserve(last + 1);
  PrefixStats stats{0, 0, 0, -1};
  for (int64_t r = 0; r <= last; ++r) {
    if (r > 0) {
      const ValueFreq& entry = repeated_[r - 1];
      stats.frequency += entry.frequency;
      if (entry.value > stats.largest) {
        stats.largest = entry.value;
        stats.largest_width = BitLength(entry.value);
      }
      --outside[BitLength(entry.value)];
    }
    stats.snapshot = -1;
    if (__builtin_popcountll(static_cast<uint64_t>(r)) <= 3) {
      stats.snapshot = static_cast<int32_t>(snapshots_.size());
      snapshots_.push_back(outside);
    }
    prefix_.push_back(stats);
  }
}

// Depth 1: profile 3's lexicon holds every value not taken.
template <typename T>
bool Writer<T>::FindBestLexicon(int64_t taken, int64_t budget, int64_t* value_bits,
                                int64_t* lex_bits, int* widths_main, int* widths_lex) {
  const int64_t elements = n_ - prefix_[taken].frequency;
  const int64_t values = distinct_ - taken;
  WidthCounts counts = snapshots_[prefix_[taken].snapshot];
  for (int w = 0; w <= kMaxBitLength; ++w) counts[w] += singletons_by_width_[w];
  const int width = CodeWidth(values);
  const SubLexicons sub = Profile3Lexicon(counts, values);
  const int64_t code_bits = elements * width;
  if (code_bits + sub.bits >= budget) return false;
  *value_bits = code_bits;
  *lex_bits = sub.bits;
  widths_main[3] = width;
  for (int s = 0; s < 4; ++s) widths_lex[3 + s] = sub.width[s];
  return true;
}

// Bit length of the largest of the repeated values taken + 1 to next.
template <typename T>
int Writer<T>::LexiconWidth(int64_t taken, int64_t next) const {
  if (prefix_[next].largest > prefix_[taken].largest) return prefix_[next].largest_width;
  const WidthCounts& before = snapshots_[prefix_[taken].snapshot];
  const WidthCounts& after = snapshots_[prefix_[next].snapshot];
  for (int w = kMaxBitLength; w > 0; --w) {
    if (before[w] != after[w]) return w;
  }
  return 0;
}

template <typename T>
bool Writer<T>::FindBestLexicons(int depth, int min_width, int64_t taken, int64_t budget,
                                 int64_t* value_bits, int64_t* lex_bits, int* widths_main,
                                 int* widths_lex) {
  if (depth == 1) {
    return FindBestLexicon(taken, budget, value_bits, lex_bits, widths_main, widths_lex);
  }
  const int first_profile = 4 - depth;
  const int64_t taken_frequency = prefix_[taken].frequency;
  const int64_t values = distinct_ - taken;
  const int64_t repeated = values_repeated_ - taken;
  const WidthCounts& repeated_by_width = snapshots_[prefix_[taken].snapshot];
  const int64_t* direct_cost = direct_.cost[depth - 1];

  int64_t best = budget;
  int64_t best_value_bits = 0;
  int64_t best_lex_bits = 0;
  int main[4] = {-1, -1, -1, -1};
  int lex[7] = {-1, -1, -1, -1, -1, -1, -1};
  int bound = -1;

  // Direct profiles for the singletons up to a bound, profile 3's lexicon for everything else.
  int64_t singletons_above = 0;
  for (int j = width_max_; j >= width_min_; --j) {
    if (j < width_max_) singletons_above += singletons_by_width_[j + 1];
    const int64_t entries = repeated + singletons_above;
    if (entries < (int64_t{1} << min_width)) continue;
    const int64_t users = n_ - taken_frequency - singletons_ + singletons_above;
    const int width = CodeWidth(entries);
    const int64_t code_bits = users * width;
    // Lower bounds never have fewer code bits.
    if (code_bits >= best) break;
    if (direct_cost[j] + code_bits >= best) continue;
    WidthCounts counts = repeated_by_width;
    for (int w = j + 1; w <= kMaxBitLength; ++w) counts[w] += singletons_by_width_[w];
    const SubLexicons sub = Profile3Lexicon(counts, entries);
    const int64_t cost = direct_cost[j] + code_bits + sub.bits;
    if (cost < best) {
      best = cost;
      best_value_bits = direct_cost[j] + code_bits;
      best_lex_bits = sub.bits;
      main[3] = width;
      for (int s = 0; s < 4; ++s) lex[3 + s] = sub.width[s];
      bound = j;
    }
  }

  // A lexicon of the next 2^K most frequent values for the first profile, the rest searched
  // one level deeper.
  for (int k = min_width; k < 62; ++k) {
    const int64_t size = int64_t{1} << k;
    if (size > repeated || size + size / 2 >= values) break;
    const int64_t next = taken + size;
    const int64_t code_bits = (prefix_[next].frequency - taken_frequency) * k;
    if (code_bits >= best) continue;
    const int lexicon_width = LexiconWidth(taken, next);
    const int64_t lexicon_bits = lexicon_width * size;
    const int64_t inner_budget = best - code_bits - lexicon_bits;
    if (inner_budget < 1) continue;
    int64_t inner_value_bits = 0;
    int64_t inner_lex_bits = 0;
    int inner_main[4] = {-1, -1, -1, -1};
    int inner_lex[7] = {-1, -1, -1, -1, -1, -1, -1};
    if (FindBestLexicons(depth - 1, k, next, inner_budget, &inner_value_bits, &inner_lex_bits,
                         inner_main, inner_lex)) {
      best = code_bits + lexicon_bits + inner_value_bits + inner_lex_bits;
      best_value_bits = code_bits + inner_value_bits;
      best_lex_bits = lexicon_bits + inner_lex_bits;
      main[first_profile] = k;
      lex[first_profile] = lexicon_width;
      for (int p = first_profile + 1; p < 4; ++p) main[p] = inner_main[p];
      for (int p = first_profile + 1; p < 7; ++p) lex[p] = inner_lex[p];
      bound = -1;
    }
  }

  if (best >= budget) return false;
  if (bound >= 0) {
    for (int p = first_profile; p < 3; ++p) lex[p] = -1;
    main[2] = bound;
    if (depth >= 3) main[1] = direct_.split[depth - 1][bound];
    if (depth == 4) main[0] = direct_.split[2][main[1]];
  }
  *value_bits = best_value_bits;
  *lex_bits = best_lex_bits;
  for (int p = first_profile; p < 4; ++p) widths_main[p] = main[p];
  for (int p = first_profile; p < 7; ++p) widths_lex[p] = lex[p];
  return true;
}

template <typename T>
void Writer<T>::CheckLayout() const {
  for (int p = 0; p < 4; ++p) {
    CHECK(best_width_main_[p] >= -1);
    CHECK(best_width_main_[p] <= 64);
  }
  for (int p = 0; p < 3; ++p) {
    CHECK(best_width_lex_[p] >= -1);
    CHECK(best_width_lex_[p] <= 64);
    if (best_width_lex_[p] >= 0) CHECK(best_width_main_[p] <= 64 - ShrunkArray::kProfileBits);
  }
  const bool has_sub_lexicons = best_width_lex_[3] != -1;
  for (int s = 0; s < 4; ++s) {
    if (has_sub_lexicons) {
      CHECK(best_width_lex_[3 + s] >= 1 && best_width_lex_[3 + s] <= 64);
    } else {
      CHECK(best_width_lex_[3 + s] == -1);
    }
  }
  if (has_sub_lexicons) CHECK(best_width_main_[3] <= 64 - ShrunkArray::kProfileBits);
}

template <typename T>
void Writer<T>::WriteLayout() {
  CHECK(out_->size() <= (kOffsetMax - bits_buffered_ - best_bits_lex_) >> 6)
      << ": ShrunkArray capacity exceeded";
  BuildLexicons();
  WriteLexiconRegion();
  if (profiled_) {
    WriteGroupsAndStream();
  } else {
    WriteSimpleStream();
  }
  FlushBits();
  WriteHeader();
}

// Profiles 0 to 2 take the most frequent repeated values in turn; profile 3's lexicon takes the
// remaining repeated values and every singleton that no direct profile codes.
template <typename T>
void Writer<T>::BuildLexicons() {
  size_t taken = 0;
  int direct_width = -1;
  int64_t lexicon_bits = 0;
  for (int p = 0; p < 3; ++p) {
    if (best_width_main_[p] < 0) continue;
    if (best_width_lex_[p] < 0) {
      direct_width = std::max(direct_width, best_width_main_[p]);
      continue;
    }
    const size_t size = size_t{1} << best_width_main_[p];
    for (size_t k = 0; k < size; ++k) {
      const T value = repeated_[taken + k].value;
      lexicon_[p].push_back(value);
      lexicon_codes_[value] = {p, k};
    }
    taken += size;
    lexicon_bits += static_cast<int64_t>(size) * best_width_lex_[p];
  }
  if (best_width_lex_[3] < 0) {
    CHECK_EQ(lexicon_bits, best_bits_lex_);
    return;
  }

  std::vector<T> sorted;
  for (size_t r = taken; r < repeated_.size(); ++r) sorted.push_back(repeated_[r].value);
  for (const T value : singleton_values_) {
    if (BitLength(value) > direct_width) sorted.push_back(value);
  }
  std::sort(sorted.begin(), sorted.end());
  WidthCounts counts{};
  for (const T value : sorted) ++counts[BitLength(value)];
  const int64_t m = static_cast<int64_t>(sorted.size());
  profile3_sub_ = Profile3Lexicon(counts, m);
  // The search costed exactly this lexicon.
  CHECK_EQ(CodeWidth(m), best_width_main_[3]);
  for (int s = 0; s < 4; ++s) CHECK_EQ(profile3_sub_.width[s], best_width_lex_[3 + s]);
  CHECK_EQ(lexicon_bits + profile3_sub_.bits, best_bits_lex_);
  lexicon_[3].resize(sorted.size());
  int64_t start = 0;
  for (int s = 0; s < 4; ++s) {
    for (int64_t row = 0; row < profile3_sub_.size[s]; ++row) {
      const uint64_t code = 4 * static_cast<uint64_t>(row) + s;
      const T value = sorted[start + row];
      lexicon_[3][code] = value;
      lexicon_codes_[value] = {3, code};
    }
    start += profile3_sub_.size[s];
  }
}

template <typename T>
void Writer<T>::WriteLexiconRegion() {
  // In the profiled layout the groups start on a word: zero bits fill the region from below.
  if (profiled_) {
    const int padding = static_cast<int>((64 - best_bits_lex_ % 64) % 64);
    PutBits(0, padding);
  }
  for (int64_t code = static_cast<int64_t>(lexicon_[3].size()) - 1; code >= 0; --code) {
    PutBits(lexicon_[3][code], profile3_sub_.width[code % 4]);
  }
  for (int p = 2; p >= 0; --p) {
    for (int64_t k = static_cast<int64_t>(lexicon_[p].size()) - 1; k >= 0; --k) {
      PutBits(lexicon_[p][k], best_width_lex_[p]);
    }
  }
  offset_base_ = out_->size() * 64 + bits_buffered_;
  CHECK(offset_base_ << 13 >> 13 == offset_base_);
  if (profiled_) CHECK_EQ(bits_buffered_, 0);
}

template <typename T>
void Writer<T>::WriteSimpleStream() {
  const int width = best_width_main_[3];
  const bool coded = best_width_lex_[3] >= 0;
  for (int64_t i = 0; i < n_; ++i) {
    PutBits(coded ? lexicon_codes_.at(values_[i]).code : values_[i], width);
  }
}

template <typename T>
typename Writer<T>::LexiconCode Writer<T>::CodeOf(uint64_t value) const {
  const auto found = lexicon_codes_.find(value);
  if (found != lexicon_codes_.end()) return found->second;
  const int profile = direct_profile_by_width_[BitLength(value)];
  CHECK(profile >= 0);
  return {profile, value};
}

template <typename T>
void Writer<T>::WriteGroupsAndStream() {
  // Values that no lexicon holds take the first direct profile wide enough for them.
  for (int w = 0; w <= kMaxBitLength; ++w) {
    direct_profile_by_width_[w] = -1;
    for (int p = 0; p < 4; ++p) {
      const bool direct = p < 3 ? best_width_lex_[p] < 0 : best_width_lex_[3] < 0;
      if (direct && best_width_main_[p] >= w) {
        direct_profile_by_width_[w] = p;
        break;
      }
    }
  }
  const int64_t padded = PaddedCount(n_);
  std::vector<uint8_t> profiles(padded);
  std::vector<uint64_t> codes(n_);
  for (int64_t i = 0; i < n_; ++i) {
    const LexiconCode code = CodeOf(values_[i]);
    profiles[i] = static_cast<uint8_t>(code.profile);
    codes[i] = code.code;
  }
  // Padding elements take element 0's profile; they have no code, but their widths count in the
  // group headers.
  for (int64_t i = n_; i < padded; ++i) profiles[i] = profiles[0];

  // Group headers: the position of element 32's code and the distance to element 96's.
  const int64_t groups = (n_ + kElementsPerGroup - 1) / kElementsPerGroup;
  std::vector<uint64_t> group_headers(groups, 0);
  uint64_t position = offset_base_ + GroupBits(n_);
  uint64_t offset = 0;
  for (int64_t i = 0; i < padded; ++i) {
    position += best_width_main_[profiles[i]];
    const int64_t j = i % kElementsPerGroup;
    if (j == 31) {
      offset = position;
      CHECK(offset <= kOffsetMax) << ": ShrunkArray capacity exceeded";
      group_headers[i / kElementsPerGroup] = offset << kDistanceBits;
    } else if (j == 95) {
      group_headers[i / kElementsPerGroup] |= position - offset;
    }
  }

  // Profile words 0, 1, 3 and 4 of each group around its header word 2.
  for (int64_t g = 0; g < groups; ++g) {
    const int64_t first = g * kElementsPerGroup;
    const int64_t end = std::min<int64_t>(first + kElementsPerGroup, padded);
    for (int64_t quarter = first; quarter < end; quarter += 32) {
      const int64_t count = std::min<int64_t>(32, end - quarter);
      uint64_t word = 0;
      for (int64_t k = 0; k < count; ++k) word |= uint64_t{profiles[quarter + k]} << (2 * k);
      PutBits(word, 2 * static_cast<int>(count));
      if (quarter - first == 32) PutBits(group_headers[g], 64);
    }
  }
  for (int64_t i = 0; i < n_; ++i) PutBits(codes[i], best_width_main_[profiles[i]]);
}

template <typename T>
void Writer<T>::WriteHeader() {
  auto field = [](int width) { return static_cast<uint64_t>(std::max(width, 0)); };
  auto less_one = [](int width) { return static_cast<uint64_t>(std::max(width - 1, 0)); };
  header_[0] = field(best_width_main_[3]) | less_one(best_width_lex_[6]) << 7 |
               offset_base_ << 13;
  header_[1] = field(best_width_main_[0]) | field(best_width_lex_[0]) << 7 |
               field(best_width_main_[1]) << 14 | field(best_width_lex_[1]) << 21 |
               field(best_width_main_[2]) << 28 | field(best_width_lex_[2]) << 35 |
               field(best_width_lex_[3]) << 42 | less_one(best_width_lex_[4]) << 49 |
               less_one(best_width_lex_[5]) << 55 | uint64_t{profiled_} << 63;
}

template <typename T>
void Writer<T>::PutBits(uint64_t value, int width) {
  if (width == 0) return;
  bit_buffer_ |= value << bits_buffered_;
  if (bits_buffered_ + width < 64) {
    bits_buffered_ += width;
    return;
  }
  out_->push_back(bit_buffer_);
  const int used = 64 - bits_buffered_;
  bit_buffer_ = used == 64 ? 0 : value >> used;
  bits_buffered_ += width - 64;
}

template <typename T>
void Writer<T>::FlushBits() {
  if (bits_buffered_ > 0) out_->push_back(bit_buffer_);
  bit_buffer_ = 0;
  bits_buffered_ = 0;
}

}  // namespace

void ShrunkArray::Write(const uint64_t* values, size_t n, int complexity, uint64_t* header,
                        std::vector<uint64_t>* out) {
  Writer<uint64_t>(values, n, complexity, header, out).DoIt();
}

void ShrunkArray::Write(const uint32_t* values, size_t n, int complexity, uint64_t* header,
                        std::vector<uint64_t>* out) {
  Writer<uint32_t>(values, n, complexity, header, out).DoIt();
}

void ShrunkArray::Write(const uint16_t* values, size_t n, int complexity, uint64_t* header,
                        std::vector<uint64_t>* out) {
  Writer<uint16_t>(values, n, complexity, header, out).DoIt();
}

void ShrunkArray::Write(const uint8_t* values, size_t n, int complexity, uint64_t* header,
                        std::vector<uint64_t>* out) {
  Writer<uint8_t>(values, n, complexity, header, out).DoIt();
}
