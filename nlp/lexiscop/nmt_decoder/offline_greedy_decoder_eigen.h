// Greedy translation of WordPiece token strings with the first-generation model: each sentence's
// tokens are reversed and closed by the end marker "</s>", mapped to ids, and decoded one target
// id at a time (the single best next id) until the end-of-sentence id or the length limit.
// A target id that stands for out-of-vocabulary words is replaced by the source word the
// attention weighs most.
//
//   ASSIGN_OR_RETURN(auto decoder, varok_nmt::OfflineGreedyDecoderEigen::Create(spec));
//   std::vector<std::unique_ptr<translating::offline::DecodeOut>> outs;
//   decoder->Search(std::vector<std::string>{"▁new york"}, &outs);
//
// Each result holds the target tokens (without begin and end markers) and one attention row per
// source token in input order, the end marker last, each with one weight per target token. The
// length limit is M = max(10, max_length_factor * longest source length), so a sentence gets at
// most M - 1 tokens.
//
// Errors: the vocabularies and the model come from a package; `Create` refuses what it cannot
// use with INVALID_ARGUMENT whose message is the failed condition. It also refuses vocabularies
// with more entries than the model's embeddings have rows, so a search never meets an id outside
// the model.
//
// Thread-safety: immutable after creation; searches may run concurrently.
#ifndef NLP_LEXISCOP_NMT_DECODER_OFFLINE_GREEDY_DECODER_EIGEN_H_
#define NLP_LEXISCOP_NMT_DECODER_OFFLINE_GREEDY_DECODER_EIGEN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/lexiscop/nmt_decoder/offline_decoder_spec.h"
#include "nlp/lexiscop/nmt_decoder/offline_graph_decoder_eigen.h"
#include "nlp/lexiscop/nmt_decoder/vocab.h"
#include "translating/offline/rapid_response/decode_out.h"

namespace varok_nmt {

class OfflineGreedyDecoderEigen {
 public:
  using DecodeOut = translating::offline::DecodeOut;

  // One sentence during a search.
  struct Sentence {
    // The prepared source words: tokens in reverse order, then "</s>".
    std::vector<std::string> src_words;
    std::vector<int> src_ids;
    // The target ids so far, beginning with the begin-of-sentence id.
    std::vector<int> trg_ids;
    bool finished = false;
  };

  // Creates the graph decoder and reads the vocabularies (copied).
  static absl::StatusOr<std::unique_ptr<OfflineGreedyDecoderEigen>> Create(
      const OfflineGreedyDecoderSpec& decoder_spec);

  OfflineGreedyDecoderEigen(const OfflineGreedyDecoderEigen&) = delete;
  OfflineGreedyDecoderEigen& operator=(const OfflineGreedyDecoderEigen&) = delete;
  ~OfflineGreedyDecoderEigen();

  // The words of one sentence: `text` split at spaces (pieces that are empty or only ASCII
  // whitespace dropped), one trailing "</s>" dropped, the order reversed, "</s>" appended.
  static std::vector<std::string> ToWords(absl::string_view text);

  // Translates token strings, each prepared with ToWords; `decode_outs` is replaced by one
  // result per input, in input order.
  void Search(absl::Span<const std::string> inputs,
              std::vector<std::unique_ptr<DecodeOut>>* decode_outs) const;
  // The same for sentences already prepared by ToWords, used unchanged.
  void Search(absl::Span<const std::vector<std::string>> inputs,
              std::vector<std::unique_ptr<DecodeOut>>* decode_outs) const;
  // The greedy search over prepared sentences; `max_src_len` is their largest id count.
  void Search(std::vector<Sentence>* sentences, int max_src_len,
              std::vector<std::unique_ptr<DecodeOut>>* decode_outs) const;

  const Vocab& src_vocab() const { return *src_vocab_; }
  const Vocab& trg_vocab() const { return *trg_vocab_; }

 private:
  OfflineGreedyDecoderEigen() = default;

  // Searches prepared sentences as one batch (cut only when enormous) and appends the results.
  void SearchPrepared(absl::Span<const std::vector<std::string>> inputs,
                      std::vector<std::unique_ptr<DecodeOut>>* decode_outs) const;
  // Appends the outcome of one step to an unfinished sentence; false when it finished.
  bool Advance(const OfflineGraphDecoderEigen::State& state, int j, Sentence* sentence,
               DecodeOut* out) const;

  std::shared_ptr<const Vocab> src_vocab_;
  std::shared_ptr<const Vocab> trg_vocab_;
  std::unique_ptr<OfflineGraphDecoderEigen> decoder_;
  float max_length_factor_ = 0.0f;
  // The most sentences searched in one graph batch, so that every product's size fits an int.
  int max_batch_sentences_ = 1;
};

}  // namespace varok_nmt

#endif  // NLP_LEXISCOP_NMT_DECODER_OFFLINE_GREEDY_DECODER_EIGEN_H_
