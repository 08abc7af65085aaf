// TokenDecoderBase: the shared half of the token decoders, which turn the input lattice into the
// token lattice. Each token edge says that the input between its two vertices can be read as one
// token of a token dictionary; every later stage reads the token lattice, never the dictionaries.
//
// The base owns the token lattice and the input-path store (for each token edge, the input edges
// it covers, stored once per end vertex and referred to by offset and length). It applies the
// decoder setting (edges kept per vertex, edge filters), expands token edges through the token
// expanders, runs the filters, adds accepted edges to the lattice and the best-path recorders,
// adds the fallback unknown-token edge, compacts the lattice and hands out, for any token edge,
// an iterator over the input edges it covers. When the decoder setting asks for it (field 51 with
// a model name and a model setting) it owns an AutoCorrector (corrector/auto_corrector.h), which
// the concrete decoders ask for corrected tokens after each vertex's ordinary ones. A concrete decoder (token_decoder.h,
// bfs_token_decoder.h) adds the walk that finds the tokens, and is created by name:
//
//   std::unique_ptr<TokenDecoderBase> decoder(TokenDecoderBaseRegisterer::CreateByNameOrDie(
//       setting.token_decoder_name(), input_lattice, separators, &best, &scores, setting));
//   decoder->SetTokenSelectionManager(&selections);
//   decoder->ResetDecoderSetting(decoder_setting);
//   decoder->SetTokenDictionary(&dictionaries);
//   decoder->DecodeFrom(first_changed_vertex);         // after every change of the input
//
// A token covers at most 255 input edges and a vertex's input-path store holds at most 2^24
// entries; a token beyond either limit is not added. Nothing here reports an error.
//
// Ownership: the input lattice, separator manager, recorders, dictionaries, expander manager and
// selection manager are borrowed and must outlive the decoder. Thread-safety: none; a decoder
// belongs to one engine.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_BASE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_BASE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/lattice_path_iterator.h"
#include "i18n/input/engine/hmm/internal/decoder/object_sequence_buckets.h"
#include "i18n/input/engine/hmm/internal/decoder/separator_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_edge_filter.h"
#include "i18n/input/engine/hmm/internal/decoder/token_lattice.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"
#include "i18n/input/engine/hmm/lib/lattice/lattice_best_path_recorder.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/lattice/range.h"
#include "util/registration/registerer.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class AutoCorrector;
class LanguageModelReaderBase;
class TokenExpanderManager;
class TokenSelectionManager;

class TokenDecoderBase : public TokenEdgePathIteratorFactory {
 public:
  // Most input edges one token may cover, and the size of a vertex's input-path store.
  static constexpr uint32_t kMaxInputPathLength = 0xFF;
  static constexpr uint32_t kMaxInputPathOffset = 0xFFFFFF;

  // `best_path_recorder` is fed every added edge's ranking score, `token_score_recorder` its
  // score when the decoder setting asks for it; either may be null.
  TokenDecoderBase(const InputLattice& input_lattice, const SeparatorManager& separator_manager,
                   LatticeBestPathToEndRecorder* best_path_recorder,
                   LatticeBestPathToEndRecorder* token_score_recorder,
                   const proto::TokenDecoderSetting& setting);
  ~TokenDecoderBase() override;
  TokenDecoderBase(const TokenDecoderBase&) = delete;
  TokenDecoderBase& operator=(const TokenDecoderBase&) = delete;

  // The input edges `edge` covers, from the last to the first; empty when its stored path is
  // gone.
  InputPathIterator GetIterator(const TokenEdge& edge) const override;
  // Adds the token edges of every input vertex from `vertex` on, after forgetting the old ones;
  // returns `vertex`.
  virtual int DecodeFrom(int vertex) = 0;
  // Forgets every token edge ending at `vertex` or later, with the input paths, the recorders'
  // and the filters' state from there.
  virtual void ResetFrom(int vertex);
  // The dictionary to decode with (not owned, may be null).
  virtual void SetTokenDictionary(const TokenDictionaryInterface* dictionary) = 0;
  // The selections token edges must agree with (not owned, may be null).
  virtual void SetTokenSelectionManager(const TokenSelectionManager* manager) = 0;

  // Applies a decoder setting: forgets everything, sets the edges kept per vertex and rebuilds
  // the filters and the auto-corrector (DecoderSetting field 51).
  void ResetDecoderSetting(const proto::DecoderSetting& setting);
  // Expands token edges through the INITIAL and then FUZZY expanders of `manager` from now on;
  // null for no expansion.
  void SetTokenExpanderManager(const TokenExpanderManager* manager);
  // The forward-order token dictionary (not owned, may be null), which the auto-corrector
  // searches.
  void SetForwardOrderTokenDictionary(const TokenDictionaryInterface* dictionary);
  // The token language model of correction (not owned, may be null), handed to the
  // auto-corrector.
  void SetTokenLanguageModel(LanguageModelReaderBase* model);
  // Releases the edges of the vertices inside `range` that cannot reach the last vertex, when
  // range.end is the last vertex; answers whether it was.
  bool Compact(const lib::lattice::Range& range);
  // Logs the token lattice at `verbosity` when verbose logging of this file asks for it.
  void DebugLogTokenLattice(int verbosity) const;

  const TokenLattice& lattice() const { return lattice_; }
  const TokenDictionaryInterface* token_dictionary() const { return token_dictionary_; }
  const TokenDictionaryInterface* forward_token_dictionary() const {
    return forward_token_dictionary_;
  }
  const proto::TokenDecoderSetting& setting() const { return setting_; }
  size_t filter_count() const { return filters_.size(); }
  // The auto-corrector, or null when the decoder setting asks for none.
  const AutoCorrector* corrector() const { return corrector_.get(); }
  const TokenEdgeFilter* filter(size_t i) const { return filters_[i].get(); }

 protected:
  // Fills `out` with the expansions of `edge` (the edge itself when there is no expander);
  // answers whether there is any.
  bool ExpandTokenEdgeToVector(const TokenEdge& edge, std::vector<TokenEdge>* out);
  // Gives `value` its encoded string: the edge's own when it carries the edge's token, else the
  // token dictionary's.
  void UpdateEncodedString(TokenValue* value, const TokenEdge& edge) const;
  // Adds `edge` to the lattice and to the recorders (which see it even when the lattice keeps
  // it not).
  void AddTokenEdgeToLattice(const TokenEdge& edge);
  // Adds the edges that every filter keeps, in order.
  void FilterAndAddTokenEdges(const std::vector<TokenEdge>& edges);
  // Adds the unknown token of the first confident input edge ending at `vertex`, bypassing the
  // filters; nothing when there is none.
  void AddUnknownTokenToLattice(int vertex);
  // Stores `indices` (a path's in-edge indices, last edge first) in bucket `end_vertex`. False
  // when the path is empty, longer than a token may cover, or past the store's reach.
  bool SaveInputPath(int end_vertex, const std::vector<short>& indices, uint32_t* offset);
  // The token lattice's last vertex: its vertex count minus 1, or 0 when empty.
  int LastTokenVertex() const;
  // Whether a token may start at `vertex`: 0, or a vertex an earlier token reaches from 0.
  bool IsTokenStartReachable(int vertex) const;
  // Adds the corrected tokens ending at `vertex`, when there is an auto-corrector.
  void FillCorrectionTokens(int vertex);

  const InputLattice& input_lattice_;
  ObjectSequenceBuckets<short> input_paths_;
  const SeparatorManager& separator_manager_;
  TokenLattice lattice_;
  const TokenDictionaryInterface* token_dictionary_ = nullptr;
  const TokenDictionaryInterface* forward_token_dictionary_ = nullptr;
  LatticeBestPathToEndRecorder* best_path_recorder_;
  LatticeBestPathToEndRecorder* token_score_recorder_;
  proto::TokenDecoderSetting setting_;
  bool record_token_scores_ = false;
  std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter>
      expander_iterator_;
  std::vector<std::unique_ptr<TokenEdgeFilter>> filters_;
  int32_t max_expanded_initials_ = 0;

 private:
  // A new auto-corrector when `setting` field 51 has a model name and a model setting; else
  // null. An unregistered model name gives none and one ERROR line.
  std::unique_ptr<AutoCorrector> CreateCorrectorFromSetting(const proto::DecoderSetting& setting);

  LanguageModelReaderBase* token_language_model_ = nullptr;
  // Declared last: it refers to the lattice and the input-path store above.
  std::unique_ptr<AutoCorrector> corrector_;
};

// The registry of token decoders: "TokenDecoder", "BFSTokenDecoder" and
// "KoreanSMBFSTokenDecoder", each created with the constructor arguments of TokenDecoderBase.
using TokenDecoderBaseRegisterer = util_registration::FactoryRegisterer<
    TokenDecoderBase*, const InputLattice&, const SeparatorManager&, LatticeBestPathToEndRecorder*,
    LatticeBestPathToEndRecorder*, const proto::TokenDecoderSetting&>;

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TOKEN_DECODER_BASE_H_
