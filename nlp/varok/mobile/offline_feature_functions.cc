/*
 * Implements the device language-model and distortion features and registers both in
 * FeatureFunctionRegisterer during static initialisation. For the language model, the constructor
 * copies a store address and an order per target language, Preset picks the one for the chart's
 * language, Reset turns every target phrase of the chart into word ids and restarts the NgramCache
 * numbering, and GetFFScores then looks up each appended word in the context of the history named
 * by the state word; the calls must come in that order. The distortion feature packs its whole
 * coverage record into its state word, so GetFFScores decodes it, prices the step and re-encodes
 * it through NewState.
 */
#include "nlp/varok/mobile/offline_feature_functions.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/common/internal/wordid_simple_fingerprint_map.h"
#include "nlp/prodlm/internal/offline_lm_approx_map.h"
#include "nlp/varok/base/registerer.h"
#include "nlp/varok/mt/chart.h"
#include "nlp/varok/mt/ff_config.pb.h"
#include "nlp/varok/mt/feature_function_registerer.h"
#include "nlp/varok/nlp/config.h"

namespace varok_mt {

// Namespace-scope definitions of the static constexpr members, which pre-C++17 rules require once
// they are odr-used.
constexpr char OfflineLM::ff_name_[];
constexpr uint32_t OfflineLM::kSentenceStartId;
constexpr uint32_t OfflineLM::kSentenceEndId;
constexpr char OfflineDistortionPenalty::ff_name_[];

namespace {

// Recorded as the source file of both registrations.
constexpr char kFile[] = "nlp/varok/mobile/offline_feature_functions";

// Both registrations live for the whole process; the last argument is the registry's metadata
// value, 1 here and 0 for distortion.
const varok::base::RegistererWrapper<FeatureFunctionRegisterer, OfflineLM> lm_registration(
    "OfflineLM", OfflineLM::ff_name_, kFile, 1);
const varok::base::RegistererWrapper<FeatureFunctionRegisterer, OfflineDistortionPenalty>
    distortion_registration("OfflineDistortionPenalty", OfflineDistortionPenalty::ff_name_, kFile,
                            0);

}  // namespace

// next is read before the insert, so a new history gets the count of histories already numbered
// and an existing one keeps its number: {0}, {5, 6}, {0} give 0, 1, 0.
void NgramCache::NgramToState(const std::vector<uint32_t>& ngram, uint64_t* state) {
  CHECK(state != nullptr);
  const uint64_t next = state_to_ngram_.size();
  const auto [it, inserted] = ngram_to_state_.emplace(ngram, next);
  // Node-based keys do not move on later inserts, so this pointer stays valid until Clear.
  if (inserted) state_to_ngram_.push_back(&it->first);
  *state = it->second;
  // Both tables grow together, which keeps every number below size() a valid index.
  CHECK(state_to_ngram_.size() == ngram_to_state_.size());
}

bool NgramCache::StateToNgram(uint64_t state, std::vector<uint32_t>* ngram) const {
  CHECK(ngram != nullptr);
  // Numbers at or past the count, including any handed out before the last Clear, are unknown.
  if (state >= state_to_ngram_.size()) return false;
  *ngram = *state_to_ngram_[state];
  return true;
}

void NgramCache::Clear() {
  // The reverse table points into the map's keys, so the two are cleared together.
  state_to_ngram_.clear();
  ngram_to_state_.clear();
}

OfflineLM::OfflineLM(const FFSpec_FF& ff) : FeatureFunction(ff) {
  // std::map::emplace does not overwrite, so among configs naming one target language the first
  // one's spec is kept.
  std::map<i18n::languages::Language, FFOfflineLmSpec> by_language;
  for (const FFSpec_FF_Config& config : ff.config()) {
    const i18n::languages::Language language = varok_nlp::Config(config.label()).target();
    by_language.emplace(language, config.GetExtension(ff_offline_lm_spec));
  }
  for (const auto& [language, spec] : by_language) {
    // Exactly one of file and pointer must be set.
    CHECK(spec.has_lm_file() ^ spec.has_lm_pointer());
    CHECK(!spec.has_lm_file()) << "No file support for mobile";
    OfflineLMSetup* setup = &setups_[language];
    const size_t pointer_bytes = spec.lm_pointer().size();
    CHECK(sizeof(void*) == pointer_bytes);
    // The field holds the raw bytes of an address; copying them back restores the pointer, which
    // the feature does not own.
    memcpy(&setup->lm, spec.lm_pointer().data(), sizeof(void*));
    CHECK(setup->lm != nullptr);
    const ProdLMMetaData metadata = setup->lm->metadata();
    const uint32_t max_order = static_cast<uint32_t>(metadata.maxorder());
    // An explicit order may lower n below the store's maximum but not raise it; without one n is
    // the maximum.
    if (spec.has_ngram_order()) {
      CHECK(spec.ngram_order() <= max_order);
      setup->ngram_order = spec.ngram_order();
    } else {
      setup->ngram_order = max_order;
    }
    // Reset builds its word-id map from this vocabulary information.
    CHECK(metadata.has_fingerprint_vocabinfo());
    LOG(INFO) << "offline lm loaded for language: " << LanguageName(language);
  }
  // Made once; the const GetFFScores adds histories through this pointer.
  ngram_cache_ = std::make_unique<NgramCache>();
}

// Must run before Reset, which needs setup_; a chart whose target language has no config stops the
// process.
void OfflineLM::Preset(const void* input) {
  const Chart* chart = static_cast<const Chart*>(input);
  const i18n::languages::Language language = chart->Tablet().config().target();
  const auto it = setups_.find(language);
  CHECK(it != setups_.end()) << "Map key not found: " << language;
  setup_ = &it->second;
}

void OfflineLM::Reset(const void* input, uint64_t* states) {
  const Chart* chart = static_cast<const Chart*>(input);
  CHECK(setup_ != nullptr) << "setup_";
  // Words are mapped with the vocabulary of the store Preset chose.
  nlp::WordIdSimpleFingerprintMap word_id_map(setup_->lm->metadata().fingerprint_vocabinfo());
  word_ids_.clear();
  for (const auto& [source, targets] : chart->Tablet()) {
    for (const auto& [target, score] : targets) {
      // Keys are addresses of the chart's target phrases, so the ids hold only while this chart
      // lives; GetFFScores finds them through edge->trg.
      std::vector<uint32_t>& ids = word_ids_[&target];
      ids.reserve(target.words_.size());
      for (const std::string& word : target.words_) ids.push_back(word_id_map.WordToId(word));
    }
  }
  // The final edge's target maps to the sentence-end id alone, so closing a sentence scores the
  // end marker in context.
  word_ids_[chart->Final().trg] = {kSentenceEndId};
  ngram_cache_->Clear();
  // Number 0 is then {sentence start}; with n = 1 there is no history and states[0] is not
  // written.
  if (setup_->ngram_order >= 2) ngram_cache_->NgramToState({kSentenceStartId}, &states[0]);
}

// ngram_cache_ is held through a pointer, so this const method can still number new histories.
ScoreArray OfflineLM::GetFFScores(const uint64_t* old_states, const void* input,
                                  FFSpec_Mode /*mode*/, uint64_t* new_states) const {
  const ChartEdge* edge = static_cast<const ChartEdge*>(input);
  const int n = static_cast<int>(setup_->ngram_order);
  std::vector<uint32_t> word_ids;
  // With n >= 2 the old state must be a number handed out since the last Reset; with n = 1 the
  // history stays empty.
  if (n >= 2) CHECK(ngram_cache_->StateToNgram(*old_states, &word_ids));
  const size_t history_length = word_ids.size();
  // A history never holds more than the n - 1 ids kept below.
  CHECK(history_length < setup_->ngram_order);
  const auto iter = word_ids_.find(edge->trg);
  CHECK(iter != word_ids_.end()) << edge->ToString();
  word_ids.insert(word_ids.end(), iter->second.begin(), iter->second.end());

  const int length = static_cast<int>(word_ids.size());
  float lm = 0, backoff = 0, oov = 0;
  // Only the appended words are scored, each with the window of m ids ending at it. With n = 3,
  // history {<s>} and target "a b", the ids are [<s>, a, b]: i = 1 looks up 2 ids from 0 and i = 2
  // looks up 3 ids from 0.
  for (int i = static_cast<int>(history_length); i < length; ++i) {
    const int start = std::max(0, i - n + 1);
    const int m = std::min(i + 1, n);
    int nwords_found = 0;
    float value = 0;
    if (setup_->lm->LookupWithBackoff(word_ids.data() + start, m, &nwords_found, &value)) {
      CHECK(nwords_found > 0);
      lm += value;
    } else {
      CHECK(nwords_found == 0);
      oov += 1;
    }
    // Counts the window's words the lookup did not use; an unmatched word adds its whole window.
    // With history {a, b} and target "c" the window is 3 and the test store matches only (c),
    // adding 2.
    backoff += static_cast<float>(m - nwords_found);
  }
  if (n >= 2) {
    // The new history is the last n - 1 ids, or all of them when fewer; an empty target yields the
    // old history and so its old number.
    const int keep = std::min(n - 1, length);
    const std::vector<uint32_t> history(word_ids.end() - keep, word_ids.end());
    ngram_cache_->NgramToState(history, &new_states[0]);
  }
  ScoreArray scores(3);
  scores[0] = lm;
  scores[1] = backoff;
  scores[2] = oov;
  return scores;
}

// Zero encodes last end 0, first gap 0 and an empty window.
void OfflineDistortionPenalty::Reset(const void* /*input*/, uint64_t* states) { states[0] = 0; }

ScoreArray OfflineDistortionPenalty::GetFFScores(const uint64_t* old_states, const void* input,
                                                 FFSpec_Mode /*mode*/,
                                                 uint64_t* new_states) const {
  const ChartEdge* edge = static_cast<const ChartEdge*>(input);
  const uint64_t old_state = old_states[0];
  // Bits 0-15 hold the end of the last phrase, 16-31 the first uncovered position, 32-63 a window
  // in which bit k marks position first_gap + k as covered.
  const uint32_t last_end = static_cast<uint32_t>(old_state & 0xffff);
  const uint32_t first_gap = static_cast<uint32_t>((old_state >> 16) & 0xffff);
  const uint32_t window = static_cast<uint32_t>(old_state >> 32);
  const uint32_t s = static_cast<uint32_t>(edge->begin);
  const uint32_t e = static_cast<uint32_t>(edge->end);
  ScoreArray scores(1);
  // An empty span costs nothing and leaves the state as it was.
  if (s == e) {
    new_states[0] = old_state;
    return scores;
  }
  // Starting exactly at the first gap costs nothing; starting before the last end costs twice the
  // span's length.
  if (s != first_gap) {
    if (s < last_end) {
      scores[0] = 2.0f * static_cast<float>(e - s);
    } else {
      // When the last phrase ended at the first gap the jump is measured from the gap, else from
      // the last end. With last_end 0 the unsigned subtraction wraps to 2^32 - 1, so a sentence's
      // first phrase is measured from 0: [2, 4) costs 2 * 4 = 8.
      const uint32_t d = last_end - 1 < first_gap ? e - first_gap : e - last_end;
      scores[0] = 2.0f * static_cast<float>(d);
    }
  }
  // Positions are kept in 16 bits.
  new_states[0] = NewState(window, static_cast<uint16_t>(first_gap), static_cast<uint16_t>(s),
                           static_cast<uint16_t>(e));
  return scores;
}

uint64_t OfflineDistortionPenalty::NewState(uint32_t window, uint16_t first_gap, uint16_t s,
                                            uint16_t e) const {
  constexpr uint32_t kWindowBits = 32;
  uint64_t b = window;
  uint32_t f = first_gap;
  // Filling the gap moves it to e and shifts the window by the span length, so bit k still marks
  // position f + k; a shift of 32 or more leaves nothing.
  if (s == f) {
    f = e;
    const uint32_t shift = static_cast<uint32_t>(e - s);
    b = shift >= kWindowBits ? 0 : b >> shift;
  } else if (s > f) {
    for (uint32_t p = s; p < e; ++p) {
      const uint32_t bit = p - f;
      if (bit >= kWindowBits) break;
      b |= uint64_t{1} << bit;
    }
  }
  // Covered positions at the new gap are passed over: window 0b100 at gap 2, after [2, 4), becomes
  // 0b1 at gap 4 and then empty at gap 5.
  while ((b & 1) != 0) {
    b >>= 1;
    ++f;
  }
  // b holds at most 32 bits, so the three fields do not overlap.
  return (b << 32) + (static_cast<uint64_t>(f & 0xffff) << 16) + e;
}

}  // namespace varok_mt
