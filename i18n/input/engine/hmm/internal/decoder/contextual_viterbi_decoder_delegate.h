// The contextual Viterbi delegates: n-gram scoring (ngram_viterbi_decoder_delegate.h) plus the
// rescoring of polyphones (characters with several readings) by their neighbours.
//
// For every extension of a path, the delegate scores the newest state as the n-gram delegate
// does, then looks at the window of the newest GetNgramOrder() states of the polyphone word
// dictionary: for every polyphone state in it, the dictionary estimates a generation score from
// the neighbouring ids, and that estimate replaces the state's channel score. A position is
// re-scored as the path grows and gains right context, so each estimate is recorded with the new
// search node (in its 64-bit context value) and only the change of the combined estimate is
// added: the path's total always holds the latest combined estimate of each position once.
//
//   ContextualNGramViterbiDecoderDelegate delegate;
//   delegate.SetNGramModelReader(lm);
//   delegate.SetPolyphoneWordDictionary(polyphones);
//   delegate.SetTokenBuilder(token_builder);
//   viterbi.Initialize(options, &delegate);
//
// A node's context value: bit 0 says its state is a polyphone; bits 1-31 a vertex v and bits
// 32-63 an index k name the k-th estimate list recorded for vertex v. Context 0 (and 1) names
// vertex 0's first list, which is always empty.
//
// The two classes differ in what identifies a polyphone: ContextualNGramViterbiDecoderDelegate
// takes the state's word id and the first token's input text; ContextualRt13nViterbiDecoderDelegate
// takes the low 21 bits of the first token's value id (the character) and the state's word.
//
// Borrows the language model, the dictionary and the token builder. Owns the estimate lists,
// which grow with every scored extension that produced estimates and are cut back by ResetFrom.
// Not thread-safe: one search at a time.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CONTEXTUAL_VITERBI_DECODER_DELEGATE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CONTEXTUAL_VITERBI_DECODER_DELEGATE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/ngram_viterbi_decoder_delegate.h"
#include "i18n/input/engine/hmm/internal/decoder/token_builder.h"
#include "i18n/input/engine/hmm/internal/storage/polyphone_word_dictionary_interface.h"
#include "i18n/input/engine/lib/viterbi/viterbi_decoder_delegate.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// One estimate of a polyphone position.
struct ContextScoreInfo {
  int32_t context_length = 0;     // how many preceding real ids the estimate used
  float score = 0.0f;             // the dictionary's generation score
  float accumulated_score = 0.0f; // the combined estimate of the position after this scoring
  // The scored position relative to the newest state of the window (0 newest, -1 before it...).
  int32_t offset = 0;
};

class ContextualNGramViterbiDecoderDelegate : public NGramViterbiDecoderDelegate {
 public:
  using Node = lib::viterbi::Node<DecodingState>;

  ContextualNGramViterbiDecoderDelegate();
  ~ContextualNGramViterbiDecoderDelegate() override;

  // Null: no rescoring; the scores are the n-gram delegate's.
  void SetPolyphoneWordDictionary(PolyphoneWordDictionaryInterface* dictionary) {
    polyphone_word_dictionary_ = dictionary;
  }
  void SetTokenBuilder(TokenBuilder* token_builder) { token_builder_ = token_builder; }

  // The n-gram delegate's score plus the change of the combined polyphone estimates in the
  // window; records the new estimates and points `*context` at them.
  float GetHmmScore(const NGram& ngram, uint64_t* new_history, uint64_t* context) override;
  // The larger of the model's order and the dictionary's (1 for each that is missing).
  int GetNgramOrder() override;
  // Keeps the estimate lists of the vertices below max(vertex, 1); at 0, only the empty list.
  void ResetFrom(int vertex) override;
  // Marks a polyphone state in bit 0 of the new node's context.
  void PrepareContext(const DecodingState* state, uint64_t* context) override;

  // Whether `state` is a polyphone of the dictionary; false without either.
  virtual bool IsPolyphoneState(const DecodingState* state) const;
  // The polyphone id of the node's state, and its token text when the node is a polyphone
  // (empty otherwise).
  virtual std::pair<int32_t, std::string> GetPolyphoneIdAndToken(const Node& node) const;

  static const DecodingState* GetState(const Node* node) { return node->state; }
  // The estimate list the node's context names; an empty list for a context naming none.
  const std::vector<ContextScoreInfo>& GetContextScoreInfos(const Node& node) const;
  // Records `infos` for `vertex` and returns the context value naming them, with `polyphone_bit`.
  uint64_t AddContextScoreInfos(int vertex, int polyphone_bit,
                                const std::vector<ContextScoreInfo>& infos);
  // At least two ids, and the second-to-last is not the sentence start.
  bool IsValidQuery(absl::Span<const int32_t> ids) const;
  // The sum of the estimate changes of the polyphone positions in the n-gram's window; the new
  // estimates are appended to `new_infos`.
  float CalculateTotalAccumulateAdjustScore(const NGram& ngram,
                                            std::vector<ContextScoreInfo>* new_infos);
  // Combines the new estimate `info` of window position `position` with those the older nodes
  // recorded for it; returns the change against the previous combined estimate (against
  // `channel_score` for the first).
  float CalculateAccumulateAdjustScore(std::vector<const Node*> nodes, int position,
                                       ContextScoreInfo* info, float channel_score);

  // (k << 32) | v of a context value naming the k-th list of vertex v.
  static uint64_t GetContextLocation(uint64_t context) {
    return (context & 0xFFFFFFFF00000000ULL) | ((context >> 1) & 0x7FFFFFFF);
  }

 protected:
  // The tokens of the state's token path; empty without a token builder.
  std::vector<Token> TokensOf(const DecodingState* state) const;

  PolyphoneWordDictionaryInterface* polyphone_word_dictionary() const {
    return polyphone_word_dictionary_;
  }

 private:
  // Asks the dictionary for position `i`, backing off the oldest real ids of the query to the
  // sentence start; false when no query found an estimate.
  bool EstimatePosition(int i, int first_real, int found, const std::vector<int32_t>& ids,
                        const std::vector<std::string>& tokens, float channel_score,
                        ContextScoreInfo* info) const;

  // Per end vertex, the estimate lists recorded for it.
  std::vector<std::unique_ptr<std::vector<std::vector<ContextScoreInfo>>>> context_score_infos_;
  PolyphoneWordDictionaryInterface* polyphone_word_dictionary_ = nullptr;
  TokenBuilder* token_builder_ = nullptr;
  std::vector<const Node*> context_nodes_;  // scratch: the newest nodes of one n-gram
};

class ContextualRt13nViterbiDecoderDelegate : public ContextualNGramViterbiDecoderDelegate {
 public:
  // Whether the first token's character (the low 21 bits of its value id) is a polyphone.
  bool IsPolyphoneState(const DecodingState* state) const override;
  // The first token's character, and the state's word when the node is a polyphone.
  std::pair<int32_t, std::string> GetPolyphoneIdAndToken(const Node& node) const override;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_CONTEXTUAL_VITERBI_DECODER_DELEGATE_H_
