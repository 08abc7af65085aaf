// ConfidentStateDecoder: the sub state decoder that reads the input confidently. It makes at most
// one state per vertex: the reading from the last word boundary up to the vertex built from the
// confident token edges (every edge counts where a vertex has no confident one). Its states have
// candidate type CONFIDENT_TOKEN_PATH, which the state order ranks before every other state, so
// the confident reading always stays among the states kept at its vertex.
//
// Two readings are tried at each vertex, each switched by the setting: the dictionary reading
// (the confident edges fed to a breadth-first iterator of the generation model; the best entry
// whose path spans exactly [word boundary, vertex] wins) and, failing that, the token-path
// reading (the chain of confident edges with the fewest initials, then the best ranking score,
// whose word is spelled from its tokens).
//
//   ConfidentStateDecoder decoder(token_lattice, model, separators, token_selections, &builder,
//                                 &from_start, &state_to_end, &token_to_end, 0, 0, 0, 0, 0,
//                                 false, &paths, &states, sub_setting);
//   decoder.DecodeVertexPreViterbi(1);
//   decoder.DecodeVertexPreViterbi(2);
//
// After SetGenerationModel (and from construction) the decoder refuses, with a warning, every
// vertex beyond 1 until vertex 0 or 1 has been decoded. With resuming on (the default),
// ResetFrom(v) re-decodes the vertices after the last confident vertex before v and overwrites
// the confident states already in the state lattice in place, so pointers into the lattice stay
// on a state of the same vertex.
//
// Iterator failures are logged at ERROR and skip one entry. Borrows everything it is given;
// owns its iterators. Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CONFIDENT_STATE_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CONFIDENT_STATE_DECODER_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/decoder/state_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/decoder/token_selection_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class TokenBuilder;

class ConfidentStateDecoder : public StateDecoderBase {
 public:
  // No chain reaches the vertex.
  static constexpr int32_t kInvalidIndex = -1;
  // The initial count of a vertex no chain reaches yet.
  static constexpr int32_t kMaxInitialCount = 1000;

  // `generation_model` and `token_builder` may be null. The second to-end recorder and the five
  // values before the token path store are accepted for the constructor's shape and not kept.
  ConfidentStateDecoder(const TokenLattice& token_lattice,
                        const GenerationModelInterface* generation_model,
                        const SeparatorManager& separator_manager,
                        const TokenSelectionManager& token_selection_manager,
                        const TokenBuilder* token_builder,
                        LatticeBestPathFromStartRecorder* from_start_recorder,
                        LatticeBestPathToEndRecorder* to_end_recorder,
                        LatticeBestPathToEndRecorder* second_to_end_recorder, uint32_t unused_1,
                        uint32_t unused_2, float unused_3, float unused_4, float unused_5,
                        bool unused_6, StatePathStore* token_path_store,
                        StateLattice* state_lattice,
                        const proto::SubStateDecoderSetting& setting);
  ~ConfidentStateDecoder() override;
  ConfidentStateDecoder(const ConfidentStateDecoder&) = delete;
  ConfidentStateDecoder& operator=(const ConfidentStateDecoder&) = delete;

  // The word spelled by the state's token path: the best dictionary word of the joined tokens,
  // else (with allow_tokens_without_word) the tokens' input strings, else the single-token words.
  bool GetWord(const DecodingState* state, std::string* word) const override;
  // Always false; writes nothing.
  bool GetWordFingerprint(const DecodingState* state, uint16_t* fingerprint) const override;
  // The low 14 bits of the state id; -1 for a token-path state.
  int GetPrimaryDataSource(const DecodingState* state) const override;
  // CONFIDENT_TOKEN_PATH for every state.
  proto::CandidateStatus_Type GetCandidateType(const DecodingState* state) const override;
  void DecodeVertexPreViterbi(int vertex) override;
  // Adds nothing: writes 32767 to `*first_changed_vertex` when it is not null.
  void DecodeFromPostViterbi(int vertex, int* first_changed_vertex) override;
  // Forgets the results from `vertex` on; with resuming on, re-decodes from the last confident
  // vertex before it up to `vertex` - 1, rewriting their confident states in place.
  void ResetFrom(int vertex) override;
  // Replaces both iterators by new ones of `model` (none for a null model). An iterator type
  // other than 0 or 1 is logged at ERROR and keeps the earlier breadth-first iterator.
  void SetGenerationModel(const GenerationModelInterface* model) override;
  // Used by GetWord for the input strings of tokens.
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override;

  const std::deque<int32_t>& confident_vertices() const { return confident_vertices_; }

 private:
  // The path of the best dictionary entry at a vertex.
  struct ConfidentPath {
    std::vector<lib::lattice::EdgeStub> stubs;  // last edge first
    int32_t start_vertex = 0;
    float weight = 0.0f;
    bool has_initial = false;
    bool has_non_character = false;
  };

  void DecodeVertex(int vertex, bool resuming);
  void ResetDecodedResult(int vertex);
  void Enumerate(int vertex, bool resuming);
  void UpdateChain(int vertex, const TokenEdge& edge, int index);
  void FeedIterator(int vertex, int boundary, const TokenEdge& edge, int index);
  void UpdateBestConfidentState(int vertex, bool resuming);
  bool MakeDictionaryState(int vertex, DecodingState* state);
  bool MakeTokenPathState(int vertex, DecodingState* state);
  bool UpdatePathInfo(uint64_t path_id, ConfidentPath* path) const;
  // Saves the path's in-edge indices to bucket `vertex`; -1 when a state cannot address it.
  int64_t SavePath(const ConfidentPath& path, int vertex);
  // Saves the best chain from `vertex` back to `boundary`; -1 when there is none.
  int64_t SaveChain(int boundary, int vertex, size_t* count, bool* has_non_character);
  uint64_t NextStateId(int primary_source);

  bool GetWholeWord(const short* indices, size_t count, int end_vertex, std::string* word) const;
  bool GetInputStrings(const short* indices, size_t count, int end_vertex,
                       std::string* word) const;
  bool GetSingleTokenWords(const short* indices, size_t count, int end_vertex,
                           std::string* word) const;
  bool GetWordOfEdge(const TokenEdge& edge, std::string* word) const;
  // The token edges of a saved path, from the end vertex backwards; false when one is missing.
  bool CollectPathEdges(const short* indices, size_t count, int end_vertex,
                        std::vector<const TokenEdge*>* edges) const;
  int LastWordBoundaryBefore(int vertex) const;
  const TokenEdge* EdgeOf(const lib::lattice::EdgeStub& stub) const;

  const TokenLattice& token_lattice_;
  const GenerationModelInterface* generation_model_ = nullptr;
  const SeparatorManager& separator_manager_;
  const TokenDictionaryInterface* token_dictionary_ = nullptr;
  const TokenSelectionManager& token_selection_manager_;
  const TokenBuilder* token_builder_;
  LatticeBestPathFromStartRecorder* from_start_recorder_;
  LatticeBestPathToEndRecorder* to_end_recorder_;
  StateLattice* state_lattice_;
  StatePathStore* token_path_store_;
  proto::SubStateDecoderSetting setting_;
  std::unique_ptr<GenerationModelInterface::TokenIterator, DestroyDeleter> token_iterator_;
  std::set<int32_t> token_languages_;
  bool model_reset_ = true;
  std::vector<int32_t> best_edge_;
  std::vector<float> chain_score_;
  std::vector<float> chain_ranking_score_;
  std::vector<int32_t> chain_initials_;
  uint64_t state_counter_ = 0;
  std::unique_ptr<GenerationModelInterface::BFSIterator, DestroyDeleter> bfs_iterator_;
  int32_t iterator_type_;
  std::deque<int32_t> confident_vertices_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CONFIDENT_STATE_DECODER_H_
