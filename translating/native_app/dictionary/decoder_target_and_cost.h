// A candidate translation of a source phrase, and the order of candidate sets, shared by the
// dictionary lookups that build phrase tables and the phrase-based decoder that reads them.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_DECODER_TARGET_AND_COST_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_DECODER_TARGET_AND_COST_H_

#include <algorithm>
#include <cstring>
#include <string>

struct DecoderTargetAndCost {
  // The target words joined by single spaces.
  std::string target;
  float cost = 0.0f;
};

// By target, byte by byte as unsigned characters with a proper prefix first, then by lower cost.
// A candidate with the same target and cost as another is the same set element.
struct CompareTandC {
  bool operator()(const DecoderTargetAndCost& a, const DecoderTargetAndCost& b) const {
    const size_t common = std::min(a.target.size(), b.target.size());
    const int order = std::memcmp(a.target.data(), b.target.data(), common);
    if (order != 0) return order < 0;
    if (a.target.size() != b.target.size()) return a.target.size() < b.target.size();
    return a.cost < b.cost;
  }
};

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_DECODER_TARGET_AND_COST_H_
