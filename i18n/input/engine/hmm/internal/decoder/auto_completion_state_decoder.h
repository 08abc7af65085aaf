// AutoCompletionStateDecoder: the sub state decoder that completes the word being typed. After
// the Viterbi search it takes the text typed since the last vertex whose best token edge is a
// character token, read two ways (the word of the confident state at the last vertex, and the
// tails of the search's best paths), looks each such prefix up in the secondary generation model
// as a word prefix, and adds the best completions as states from the prefix's start vertex to
// the last vertex, so that they compete with the ordinary words when the search runs again.
//
//   AutoCompletionStateDecoder decoder(token_lattice, secondary_model, &viterbi, &from_start,
//                                      &state_to_end, /*state_score_offset=*/0.0f,
//                                      /*min_prefix_length=*/2, /*max_prefixes=*/5,
//                                      /*max_completions=*/3, /*prefix_coverage_weight=*/4.6f,
//                                      /*completion_penalty=*/-1.0f, &paths, &states);
//   decoder.SetTokenDictionary(dictionary);   // finds the end-of-word tokens
//   int first = 32767;
//   decoder.DecodeFromPostViterbi(last_vertex, &first);   // last_vertex when it ran
//
// Completions have candidate type AUTO_COMPLETION and data source 250. A completion's token path
// is its prefix's, preceded by the end-of-word token edge into the last vertex when the prefix
// ends one vertex earlier. Nothing happens before the search. Borrows everything it is given;
// owns its word iterator. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_AUTO_COMPLETION_STATE_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_AUTO_COMPLETION_STATE_DECODER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/state_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/viterbi_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class AutoCompletionStateDecoder : public StateDecoderBase {
 public:
  static constexpr char kEOWToken[] = "}";
  static constexpr char kEOWTokenChar = '}';
  // The data source every completion reports.
  static constexpr int kAutoCompletionDataSource = 250;

  // Text typed so far, to be completed.
  struct Prefix {
    Prefix(std::string text, float score, int32_t start_vertex)
        : text(std::move(text)), score(score), start_vertex(start_vertex) {}
    virtual ~Prefix() = default;

    std::string text;  // as typed, in the words' spelling
    float score;
    int32_t start_vertex;
    int32_t token_count = 0;
    int32_t token_offset = -1;  // -1: the token path is not saved yet
  };
  // The word of the confident state at the last vertex; its token path is the state's.
  struct ConfidentPrefix : Prefix {
    using Prefix::Prefix;
  };
  // The tail of a best path of the search; its token path is saved when a completion needs it.
  struct ViterbiPrefix : Prefix {
    ViterbiPrefix(std::string text, float score, int32_t start_vertex,
                  ViterbiDecoder::Path path, size_t first_state)
        : Prefix(std::move(text), score, start_vertex),
          path(std::move(path)),
          first_state(first_state) {}

    ViterbiDecoder::Path path;
    size_t first_state;  // the first of the path's states that make up the prefix
  };
  // One completion of a prefix.
  struct Suggestion {
    Prefix* prefix = nullptr;
    GenerationModelInterface::EntryData entry;
    std::string word;
    float channel_score = 0.0f;
    float total_score = 0.0f;
  };

  // `generation_model` (the secondary model, kept for good) and `viterbi_decoder` may be null;
  // the decoder then adds nothing. `max_prefixes` or `max_completions` 0 switches it off;
  // `max_completions` < 0 turns every completion into a state.
  AutoCompletionStateDecoder(const TokenLattice& token_lattice,
                             const GenerationModelInterface* generation_model,
                             const ViterbiDecoder* viterbi_decoder,
                             LatticeBestPathFromStartRecorder* from_start_recorder,
                             LatticeBestPathToEndRecorder* to_end_recorder,
                             float state_score_offset, int min_prefix_length, int max_prefixes,
                             int max_completions, float prefix_coverage_weight,
                             float completion_penalty, StatePathStore* token_path_store,
                             StateLattice* state_lattice);
  ~AutoCompletionStateDecoder() override;
  AutoCompletionStateDecoder(const AutoCompletionStateDecoder&) = delete;
  AutoCompletionStateDecoder& operator=(const AutoCompletionStateDecoder&) = delete;

  bool GetWord(const DecodingState* state, std::string* word) const override;
  bool GetWordFingerprint(const DecodingState* state, uint16_t* fingerprint) const override;
  // 250 for every state.
  int GetPrimaryDataSource(const DecodingState* state) const override;
  // AUTO_COMPLETION for every state.
  proto::CandidateStatus_Type GetCandidateType(const DecodingState* state) const override;
  // Nothing: completions need the search's results.
  void DecodeVertexPreViterbi(int vertex) override;
  // Adds the completions of the typed prefix at the last vertex; `*first_changed_vertex` is the
  // last vertex when the decoder ran (also without completions), 32767 otherwise.
  void DecodeFromPostViterbi(int vertex, int* first_changed_vertex) override;
  void ResetFrom(int vertex) override;
  // Nothing: the secondary model given at construction stays.
  void SetGenerationModel(const GenerationModelInterface* model) override;
  // Collects the ids of the dictionary's end-of-word tokens ("}").
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override;

  const std::set<uint64_t>& eos_token_ids() const { return eos_token_ids_; }

 private:
  struct PrefixRange {
    int start = 0;  // c: the last vertex whose best token edge is a character token
    int end = 0;    // b
  };

  int LastVertex() const;
  PrefixRange GetPrefixRange(int last_vertex) const;
  void AddConfidentPrefix(std::vector<std::unique_ptr<Prefix>>* prefixes) const;
  void AddViterbiPrefixes(const PrefixRange& range,
                          std::vector<std::unique_ptr<Prefix>>* prefixes) const;
  void CollectSuggestions(const std::vector<std::unique_ptr<Prefix>>& prefixes,
                          std::map<std::string, Suggestion>* suggestions);
  std::vector<Suggestion*> OrderSuggestions(std::map<std::string, Suggestion>* suggestions) const;
  // Saves the token path of a Viterbi prefix to the bucket of `last_vertex`; false when a state
  // could not address it.
  bool SavePrefixTokenPath(ViterbiPrefix* prefix, int last_vertex);
  void AddCompletionState(const Suggestion& suggestion, int last_vertex);

  const TokenLattice& token_lattice_;
  const GenerationModelInterface* generation_model_;
  const ViterbiDecoder* viterbi_decoder_;
  LatticeBestPathFromStartRecorder* from_start_recorder_;
  LatticeBestPathToEndRecorder* to_end_recorder_;
  float state_score_offset_;
  int32_t min_prefix_length_;
  int32_t max_prefixes_;
  int32_t max_completions_;
  float prefix_coverage_weight_;
  float completion_penalty_;
  StatePathStore* token_path_store_;
  StateLattice* state_lattice_;
  std::unique_ptr<GenerationModelInterface::WordIterator, DestroyDeleter> word_iterator_;
  std::set<uint64_t> eos_token_ids_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_AUTO_COMPLETION_STATE_DECODER_H_
