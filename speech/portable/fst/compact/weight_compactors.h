// Weight compactors: how a split-compact FST stores every weight, on arcs and on final states, as
// a 16-bit value, and reads it back. The weight compactor is the one difference between the two
// split-compact FST types.
//
//   Float16WeightCompactor<TropicalWeight> half;
//   uint16_t stored = half.Compact(TropicalWeight(0.1f));  // half-precision bits
//   TropicalWeight w = half.Expand(stored);                // 0.0999755859375
//
// `Float16WeightCompactor` keeps the weight as half-precision bits (binary16.h: truncated, never
// rounded up). `UnweightedWeightCompactor` stores 0 and reads every value back as One. Both are
// over a weight whose value is a float (the tropical weight), have no state, and may be used from
// any thread.
#ifndef SPEECH_PORTABLE_FST_COMPACT_WEIGHT_COMPACTORS_H_
#define SPEECH_PORTABLE_FST_COMPACT_WEIGHT_COMPACTORS_H_

#include <cstdint>
#include <string>

#include "speech/portable/fst/compact/binary16.h"

namespace speech {

template <class W>
class Float16WeightCompactor {
 public:
  using Weight = W;

  // "flt16_weight_comp_" and the weight type's name: "flt16_weight_comp_tropical".
  static const std::string& Type() {
    static const std::string* const type = new std::string("flt16_weight_comp_" + W::Type());
    return *type;
  }

  uint16_t Compact(const W& weight) const { return Binary16::FromFloat(weight.Value()); }
  W Expand(uint16_t stored) const { return W(Binary16::ToFloat(stored)); }
};

template <class W>
class UnweightedWeightCompactor {
 public:
  using Weight = W;

  // "unweight_comp_" and the weight type's name: "unweight_comp_tropical".
  static const std::string& Type() {
    static const std::string* const type = new std::string("unweight_comp_" + W::Type());
    return *type;
  }

  uint16_t Compact(const W& /*weight*/) const { return 0; }
  W Expand(uint16_t /*stored*/) const { return W::One(); }
};

}  // namespace speech

#endif  // SPEECH_PORTABLE_FST_COMPACT_WEIGHT_COMPACTORS_H_
