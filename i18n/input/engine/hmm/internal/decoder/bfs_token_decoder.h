// BFSTokenDecoder: the breadth-first token decoder. Vertex by vertex it feeds the input edges
// into the token dictionary's breadth-first iterator and reads back every token whose key ends
// at the vertex, each with the input path that spelled it. The filters judge together all tokens
// ending at a vertex; with TokenDecoderSetting field 3 a vertex that yields no token gets the
// unknown token of its first confident input edge. With an auto-corrector (token_decoder_base.h)
// each vertex then gets its corrected tokens.
//
// A token may start at vertex 0 or where an earlier token ends; with TokenDecoderSetting field 2
// it must also start at a separator. Registered as "BFSTokenDecoder". An entry the iterator
// cannot describe is logged at ERROR and skipped. See token_decoder_base.h for the rest.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_TOKEN_DECODER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_TOKEN_DECODER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "i18n/input/engine/hmm/internal/decoder/bfs_pruner_interface.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class BFSTokenDecoder : public TokenDecoderBase, public BFSPrunerInterface {
 public:
  // The summary of one matched input path.
  struct InputPathInfo {
    std::vector<lib::lattice::EdgeStub> path;  // last edge first
    float score_sum = 0.0f;
    float secondary_score_sum = 0.0f;
    bool confident = true;                // every edge is confident
    bool has_source_token_input = false;  // some edge is SOURCE_TOKEN_INPUT
    // False when the earliest edge is SOURCE_TOKEN_INPUT of language 0.
    bool joinable = true;
    int32_t start_vertex = 0;
  };

  BFSTokenDecoder(const InputLattice& input_lattice, const SeparatorManager& separator_manager,
                  LatticeBestPathToEndRecorder* best_path_recorder,
                  LatticeBestPathToEndRecorder* token_score_recorder,
                  const proto::TokenDecoderSetting& setting);
  ~BFSTokenDecoder() override;

  int DecodeFrom(int vertex) override;
  void ResetFrom(int vertex) override;
  void SetTokenDictionary(const TokenDictionaryInterface* dictionary) override;
  void SetTokenSelectionManager(const TokenSelectionManager* manager) override;
  // Never prunes: the decoder wants every path.
  bool CanPrune(int start, int end, float weight) const override;

 protected:
  // Offers the input edges ending at `vertex` to the iterator.
  void Enumerate(int vertex);
  // Adds the tokens whose key ends at `vertex`.
  void AddNewTokens(int vertex);

 private:
  // Reads the path of `status` from the iterator and summarises it; false (logged) on failure.
  bool UpdateInputPathInfo(uint64_t status, InputPathInfo* info) const;

  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> bfs_iterator_;
  const TokenSelectionManager* token_selection_manager_ = nullptr;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_BFS_TOKEN_DECODER_H_
