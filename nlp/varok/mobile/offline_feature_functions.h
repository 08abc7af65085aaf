// The phrase decoder's two stateful feature functions on the device.
//
// `OfflineLM` ("OFFLINE_LM", registered as "OfflineLM") scores the target words each chart edge
// appends against an in-memory n-gram store (`OfflineLMApproxMap`) that the dictionary start-up
// opened and hands over by address; it keeps the last n - 1 word ids of a partial translation as
// one state word, numbered per sentence by its `NgramCache`. Its three values per edge are the
// summed stored values of the longest matches, the number of context words dropped to find them,
// and the number of words for which nothing matched.
//
// `OfflineDistortionPenalty` ("OFFLINE_DISTORTION", registered as "OfflineDistortionPenalty")
// charges a partial translation for leaving source words behind or jumping back to them; its one
// state word holds the end of the last phrase, the first gap and a 32-position coverage window.
//
//   FFSpec_FF spec;  // name "OFFLINE_LM", one config per language pair with ff_offline_lm_spec
//   auto* lm = FeatureFunctionRegisterer::CreateByAlias("OFFLINE_LM", spec);
//
// The n-gram store travels as the 8 bytes of its address in `lm_pointer`; it is not owned and must
// outlive the feature. The settings are built by the phrase decoder from checked package data
// (`LexiscopDecoder::CheckOptions`), so settings this file refuses are programming errors and stop
// the process.
//
// Thread-safety: none. `GetFFScores` is const but numbers new histories; one feature object serves
// one sentence at a time.
#ifndef NLP_VAROK_MOBILE_OFFLINE_FEATURE_FUNCTIONS_H_
#define NLP_VAROK_MOBILE_OFFLINE_FEATURE_FUNCTIONS_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/node_hash_map.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/varok/mt/feature_function.h"

class OfflineLMApproxMap;

namespace varok_mt {

// Numbers the language-model histories met in one sentence: 0, 1, 2, ... in the order they are
// first seen. Keys live in a node-based map, so the reverse table points at them.
class NgramCache {
 public:
  // The number of `ngram`, adding it when new.
  void NgramToState(const std::vector<uint32_t>& ngram, uint64_t* state);
  // Replaces `*ngram` by the history numbered `state`; false when no history has that number.
  bool StateToNgram(uint64_t state, std::vector<uint32_t>* ngram) const;
  void Clear();
  size_t size() const { return state_to_ngram_.size(); }

 private:
  absl::node_hash_map<std::vector<uint32_t>, uint64_t> ngram_to_state_;
  std::vector<const std::vector<uint32_t>*> state_to_ngram_;
};

class OfflineLM : public FeatureFunction {
 public:
  static constexpr char ff_name_[] = "OFFLINE_LM";
  // Word ids the feature reserves: the sentence start (the whole initial history) and the
  // sentence end (the target phrase of the chart's final edge).
  static constexpr uint32_t kSentenceStartId = 0;
  static constexpr uint32_t kSentenceEndId = 1;

  struct OfflineLMSetup {
    const OfflineLMApproxMap* lm = nullptr;
    // n, the order of the lookups; 1 or more.
    uint32_t ngram_order = 0;
  };

  // One store per target language: of the config entries naming one target language the first is
  // used. Stops the process on a `lm_file`, a `lm_pointer` that is not 8 bytes or is null, an
  // order above the store's, or a store without vocabulary information.
  explicit OfflineLM(const FFSpec_FF& ff);

  // Picks the store of the target language of the chart's language pair.
  void Preset(const void* input) override;
  // Computes the word ids of every target phrase of the chart, restarts the history numbering
  // and, for n >= 2, writes the initial history {sentence start}.
  void Reset(const void* input, uint64_t* states) override;
  ScoreArray GetFFScores(const uint64_t* old_states, const void* input, FFSpec_Mode mode,
                         uint64_t* new_states) const override;
  int GetValueSize() const override { return 3; }
  std::string GetFFName() const override { return ff_name_; }
  int GetNumStates() const override { return 1; }
  int GetCategory() const override { return 0; }

  const std::map<i18n::languages::Language, OfflineLMSetup>& setups() const { return setups_; }
  const NgramCache& ngram_cache() const { return *ngram_cache_; }

 private:
  std::map<i18n::languages::Language, OfflineLMSetup> setups_;
  const OfflineLMSetup* setup_ = nullptr;
  absl::flat_hash_map<const TrgPhrase*, std::vector<uint32_t>> word_ids_;
  std::unique_ptr<NgramCache> ngram_cache_;
};

class OfflineDistortionPenalty : public FeatureFunction {
 public:
  static constexpr char ff_name_[] = "OFFLINE_DISTORTION";

  explicit OfflineDistortionPenalty(const FFSpec_FF& spec) : FeatureFunction(spec) {}

  // The initial state: nothing covered, last end and first gap 0.
  void Reset(const void* input, uint64_t* states) override;
  // One value, the distortion cost of appending the chart edge `input`.
  ScoreArray GetFFScores(const uint64_t* old_states, const void* input, FFSpec_Mode mode,
                         uint64_t* new_states) const override;
  std::string GetFFName() const override { return ff_name_; }
  int GetNumStates() const override { return 1; }
  int GetCategory() const override { return 0; }

  // The state after covering [s, e) from coverage window `window` at first gap `first_gap`: bits
  // 0-15 hold e, 16-31 the new first gap, 32-63 the window from it. Positions 32 or more past the
  // first gap do not fit the window and are dropped.
  uint64_t NewState(uint32_t window, uint16_t first_gap, uint16_t s, uint16_t e) const;
};

}  // namespace varok_mt

#endif  // NLP_VAROK_MOBILE_OFFLINE_FEATURE_FUNCTIONS_H_
