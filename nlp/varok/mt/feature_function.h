// The interface of the decoder's feature functions. For each chart edge the stack search appends
// to a partial translation, a feature function returns a fixed number of values
// (`GetValueSize`), which the search multiplies by the function's weights, and may carry a few
// 64-bit state words from hypothesis to hypothesis (`GetNumStates`; the first
// `GetNumExposedStates` of them decide which hypotheses recombine).
//
// Per sentence the search calls `Preset(chart)`, sets `value_offset_`, reads the counts, calls
// `Reset(chart, states)` and `Proxy(...)`, then `GetFFScores` for every hypothesis it builds.
// Functions are made by alias through `FeatureFunctionRegisterer` from their `FFSpec_FF`.
//
// `PhraseFeatureFunction` is the base of functions whose one value is read from the appended
// edge's target phrase: the dense value at `value_offset_`.
//
// Thread-safety: none; each search owns its functions and uses them from one thread at a time.
#ifndef NLP_VAROK_MT_FEATURE_FUNCTION_H_
#define NLP_VAROK_MT_FEATURE_FUNCTION_H_

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nlp/varok/mt/chart.h"
#include "nlp/varok/mt/feature_function_registerer.h"
#include "nlp/varok/mt/ff_spec.pb.h"
#include "nlp/varok/nlp/census.h"

namespace varok_mt {

// The values one feature function returns for one edge. Up to `kInline` values live inside the
// object, so scoring allocates nothing; larger arrays own heap storage. Copies are deep.
class ScoreArray {
 public:
  static constexpr size_t kInline = 64;

  // `count` zeros.
  explicit ScoreArray(size_t count = 0) : count_(count) {
    if (count_ > kInline) {
      heap_ = std::make_unique<float[]>(count_);
      values_ = heap_.get();
    }
    std::fill(values_, values_ + count_, 0.0f);
  }
  ScoreArray(const ScoreArray& other) : ScoreArray(other.count_) {
    std::copy(other.values_, other.values_ + count_, values_);
  }
  ScoreArray& operator=(const ScoreArray& other) {
    if (this != &other) {
      ScoreArray copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  ScoreArray(ScoreArray&& other) noexcept { MoveFrom(&other); }
  ScoreArray& operator=(ScoreArray&& other) noexcept {
    if (this != &other) MoveFrom(&other);
    return *this;
  }

  size_t size() const { return count_; }
  float* data() { return values_; }
  const float* data() const { return values_; }
  float& operator[](size_t i) { return values_[i]; }
  float operator[](size_t i) const { return values_[i]; }

 private:
  void MoveFrom(ScoreArray* other) {
    count_ = other->count_;
    if (other->heap_ != nullptr) {
      heap_ = std::move(other->heap_);
      values_ = heap_.get();
    } else {
      heap_.reset();
      values_ = inline_;
      std::copy(other->inline_, other->inline_ + count_, inline_);
    }
    other->count_ = 0;
    other->values_ = other->inline_;
  }

  float inline_[kInline];
  uint64_t count_ = 0;
  float* values_ = inline_;
  std::unique_ptr<float[]> heap_;
};

class FeatureFunction {
 public:
  explicit FeatureFunction(const FFSpec_FF& ff_spec) : ff_spec_(ff_spec) {}
  FeatureFunction(const FeatureFunction&) = delete;
  FeatureFunction& operator=(const FeatureFunction&) = delete;
  virtual ~FeatureFunction() = default;

  // Called once per sentence with the sentence's chart before anything else.
  virtual void Preset(const void* /*input*/) {}
  // Writes the initial state words of the sentence's first hypothesis.
  virtual void Reset(const void* /*input*/, uint64_t* /*states*/) {}
  // The values for `input` (category 0: the appended `ChartEdge`; 1: an array of the previous
  // and the appended edge), exactly `GetValueSize()` of them; writes the new state words.
  virtual ScoreArray GetFFScores(const uint64_t* old_states, const void* input,
                                 FFSpec_Mode mode, uint64_t* new_states) const = 0;
  virtual int GetValueSize() const { return 1; }
  virtual void Finish(varok_nlp::Census* /*census*/) {}
  virtual std::string GetFFName() const = 0;
  virtual int GetNumStates() const { return 0; }
  // How many of the first state words take part in recombination.
  virtual int GetNumExposedStates() const { return GetNumStates(); }
  virtual int GetCategory() const = 0;
  virtual bool HasBatchLookup() const { return false; }
  virtual void Flush(bool* /*flag*/) {}
  virtual void Wait(bool* flag) { WaitForLookups(flag); }
  virtual void WaitForLookups(bool* /*flag*/) {}
  virtual void Exception(std::vector<uint64_t*>* /*states*/, varok_nlp::Census* /*census*/) {}
  // May add weighted per-edge score estimates for the future-cost table.
  virtual void Proxy(const std::vector<float>& /*weights*/, const Chart* /*chart*/,
                     std::map<const ChartEdge*, float>* /*estimates*/) const {}

  const FFSpec_FF& ff_spec() const { return ff_spec_; }
  int value_offset() const { return value_offset_; }
  void set_value_offset(int offset) { value_offset_ = offset; }

 protected:
  FFSpec_FF ff_spec_;
  // Position of the function's first value in the search's value vector; set per sentence.
  int32_t value_offset_ = 0;
};

// A function of the appended edge alone: its value is the dense feature value at
// `value_offset_` of the edge's target phrase.
class PhraseFeatureFunction : public FeatureFunction {
 public:
  using FeatureFunction::FeatureFunction;

  ScoreArray GetFFScores(const uint64_t* old_states, const void* input, FFSpec_Mode mode,
                         uint64_t* new_states) const override;
  int GetNumStates() const override { return 0; }
  int GetNumExposedStates() const override { return 0; }
  int GetCategory() const override { return 0; }
  bool HasBatchLookup() const override { return false; }
  void WaitForLookups(bool* /*flag*/) override {}
};

}  // namespace varok_mt

#endif  // NLP_VAROK_MT_FEATURE_FUNCTION_H_
