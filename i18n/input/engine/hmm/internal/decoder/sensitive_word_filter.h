// SensitiveWordFilter: keeps offensive words out of the predictions of the next word. After each
// input change, Prepare() marks per input vertex whether the text decoded up to it (along the
// Viterbi search's best path) ends in a blacklisted phrase; ShouldFilter then judges one
// predicted word by the blacklist flags of the phrases that the word would complete.
//
//   SensitiveWordFilter filter(input_lattice, &viterbi_decoder, prediction_model, &separators);
//   filter.set_blacklist(blacklist);          // null switches the filter off
//   filter.Prepare();                         // once per fill of the predictions
//   if (filter.ShouldPerformPrediction()) {
//     for (const std::string& word : predictions) if (!filter.ShouldFilter(word)) Show(word);
//   }
//
// Blacklist flags (BloomFilterBlacklist::GetSensitiveFlag): 1 sensitive where the text before it
// is sensitive, 2 always sensitive, 4 no prediction at all after it.
//
// The lattice, the Viterbi decoder, the generation model, the separators and the blacklist are
// borrowed and must outlive the filter; ShouldFilter assumes the input has not changed since the
// last Prepare(). Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SENSITIVE_WORD_FILTER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SENSITIVE_WORD_FILTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class SensitiveWordFilter {
 public:
  // Off (no blacklist) and unprepared. `viterbi_decoder`, `generation_model` and
  // `separator_manager` may be null: no best paths, no dictionary words, no word boundaries.
  SensitiveWordFilter(const InputLattice& input_lattice, const ViterbiDecoder* viterbi_decoder,
                      const GenerationModelInterface* generation_model,
                      const SeparatorManager* separator_manager);
  SensitiveWordFilter(const SensitiveWordFilter&) = delete;
  SensitiveWordFilter& operator=(const SensitiveWordFilter&) = delete;
  ~SensitiveWordFilter();

  // The blacklist to judge by; null switches the filter off. Not owned.
  void set_blacklist(const BloomFilterBlacklist* blacklist) { blacklist_ = blacklist; }

  // With a blacklist, reads the input and the best paths up to the lattice's last vertex.
  void Prepare();
  // False only when a blacklisted phrase with flag 4 ends at the last vertex.
  bool ShouldPerformPrediction() const;
  // Whether the predicted next word `word` must not be shown.
  bool ShouldFilter(absl::string_view word);
  // The last word boundary (separator level 2 or more) in [1, prepared vertex]; 0 when there is
  // none; the prepared vertex itself when it is 0 or less.
  int FindPreviousSegmentBoundary() const;
  // The input text between two prepared vertices; "" outside them or for a reversed pair.
  absl::string_view GetInputString(int from, int to) const;

  // The options of the word iterator over a lattice: exact words, the whole input.
  static GenerationModelInterface::BFSIteratorOptions WordIteratorOptions();

 private:
  using Path = ViterbiDecoder::Path;

  void PrepareInternal(int last);
  void CacheInputString(int last);
  void ResetWordIterator();
  void AddInputEdges(int last);
  void MarkSensitiveVertices(int last);
  // The first of `paths` that has states and does not end in an auto-completion state.
  static const Path* FirstCompletePath(const std::vector<Path>& paths);
  bool IsSensitiveVertex(int vertex) const;
  // Whether a dictionary entry that ends in the predicted word `word` and covers the input from
  // `start` completes a sensitive phrase.
  bool CompletesSensitivePhrase(int start, absl::string_view word) const;

  const InputLattice& input_lattice_;
  const ViterbiDecoder* viterbi_decoder_;
  const GenerationModelInterface* generation_model_;
  const SeparatorManager* separator_manager_;
  const BloomFilterBlacklist* blacklist_ = nullptr;
  int32_t prepared_vertex_ = -1;
  std::unique_ptr<GenerationModelInterface::BFSIterator, DestroyDeleter> word_iterator_;
  std::vector<std::vector<Path>> best_paths_;
  std::vector<bool> sensitive_vertices_;
  bool block_prediction_ = false;
  std::string input_string_;
  std::vector<int32_t> vertex_offsets_;
  // The word ShouldFilter hands to the iterator, kept alive while the iterator may read it.
  std::string predicted_word_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SENSITIVE_WORD_FILTER_H_
