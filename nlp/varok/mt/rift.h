// Reordering limits of the stack search.
//
// `Rift` holds a sentence's reordering zones and walls (the chart's `Rifts()` and `Walls()`,
// indexed by position + 1): phrases are translated zone by zone, a later zone only after the
// earlier one is finished (zone 0 always counts as finished and may occur in several runs), and
// each position's wall bounds how far a jump may reach past it.
//
//   varok_mt::Rift rift;
//   rift.Reset(chart.Rifts(), chart.Walls());
//   rift.Set(coverage, first_gap, last);
//   if (rift.IsValidJump(from, to)) ...
//
// `Leap::Reset` picks the sentence's effective jump width: `max_jump_width`, or less when the
// sentence has more admissible phrase bigrams than `max_phrase_bigrams`.
//
// The Rift refers to the vectors it was reset with; they must outlive its use. Vectors of unequal
// length, shorter than two or with a zone above 0 in two runs stop the process.
//
// Thread-safety: none.
#ifndef NLP_VAROK_MT_RIFT_H_
#define NLP_VAROK_MT_RIFT_H_

#include <functional>
#include <utility>
#include <vector>

#include "nlp/varok/mt/chart.h"
#include "nlp/varok/mt/decoder_spec.pb.h"

namespace varok_mt {

class Rift {
 public:
  // Validates and indexes `rift` and `wall` (both indexed by position + 1).
  void Reset(const std::vector<int>& rift, const std::vector<int>& wall);
  // Prepares the expansion of one hypothesis: its coverage, first gap and last covered position.
  void Set(const std::vector<bool>& coverage, int first_gap, int last);
  // Whether a phrase may start at `to` right after position `from` (the end of the previous
  // phrase).
  bool IsValidJump(int from, int to) const;

  // After `Set`, for the hypothesis being expanded (window width `jump()`, sentence of
  // `coverage()->size()` words):
  // The candidate start positions [first, last) around the last phrase's end.
  std::pair<int, int> StartRange() const;
  // Whether a phrase may start at `i`, given the chart's `max_span` there (0: no phrase).
  bool IsAdmissibleStart(int i, int max_span) const;
  // The longest phrase that may start at admissible `i`: uncovered, within `i`'s wall and, away
  // from the first gap, within `i`'s zone and the window; never above `max_span`.
  int MaxPhraseLength(int i, int max_span) const;

  // Zone and wall of position p (p = -1 is the sentence begin).
  int zone(int p) const { return zone_[p]; }
  int wall(int p) const { return wall_[p]; }
  const std::vector<int>& size() const { return size_; }
  const std::vector<int>& stride() const { return stride_; }
  // Uncovered positions per zone, as of `Set`.
  const std::vector<int>& left() const { return left_; }
  const std::vector<bool>* coverage() const { return coverage_; }
  int first_gap() const { return first_gap_; }
  int last() const { return last_; }
  int jump() const { return jump_; }
  void set_jump(int jump) { jump_ = jump; }

 private:
  const std::vector<bool>* coverage_ = nullptr;
  const int* zone_ = nullptr;
  const int* wall_ = nullptr;
  std::vector<int> size_;
  std::vector<int> stride_;
  std::vector<int> left_;
  int first_gap_ = 0;
  int jump_ = -1;
  int last_ = 0;
};

class Leap {
 public:
  // The effective jump width of the chart's sentence under `config`; `valid_jump` is the Rift's
  // `IsValidJump`.
  static int Reset(const Chart& chart, const DecoderSpec_Config& config,
                   const std::function<bool(int, int)>& valid_jump);
};

}  // namespace varok_mt

#endif  // NLP_VAROK_MT_RIFT_H_
