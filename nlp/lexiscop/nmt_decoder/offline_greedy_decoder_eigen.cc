/*
 * Implements the greedy search on top of the graph decoder. Create builds the graph decoder, reads
 * the vocabularies and checks that every vocabulary id has a model row. The text Search prepares
 * each input with ToWords; SearchPrepared cuts the inputs into batches and maps words to ids; the
 * batch Search runs Init once, then Predict once per step, and Advance turns each sentence's best
 * id into a token and a column of attention weights. All sentences in a batch share one State and
 * one length limit taken from the longest sentence. Finished sentences are still fed to the graph
 * but collect no more output.
 */
#include "nlp/lexiscop/nmt_decoder/offline_greedy_decoder_eigen.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "util/task/status_macros.h"

namespace varok_nmt {
namespace {

constexpr char kEndMarker[] = "</s>";
// The shortest length limit of a search.
constexpr int kMinMaxLength = 10;
// Result containers are reserved up front for at most this many steps.
constexpr int kMaxReservedSteps = 1024;

// Empty pieces count as blank as well, since all_of over an empty range is true.
bool IsBlank(absl::string_view piece) {
  return std::all_of(piece.begin(), piece.end(),
                     [](char c) { return absl::ascii_isspace(static_cast<unsigned char>(c)); });
}

// M = max(10, (int)(factor * longest)), the product in single precision, saturated.
int MaxLength(float max_length_factor, int max_src_len) {
  // Example: factor 1.5 and 4 ids give 6.0, so the limit is max(10, 6) = 10; 20 ids give 30.
  const float limit = max_length_factor * static_cast<float>(max_src_len);
  // 2147483648.0f is 2^31. Converting a float at or above it to int is undefined, so such products
  // saturate to INT_MAX.
  const int truncated = limit < 2147483648.0f ? static_cast<int>(limit)
                                              : std::numeric_limits<int>::max();
  return std::max(kMinMaxLength, truncated);
}

}  // namespace

absl::StatusOr<std::unique_ptr<OfflineGreedyDecoderEigen>> OfflineGreedyDecoderEigen::Create(
    const OfflineGreedyDecoderSpec& decoder_spec) {
  std::unique_ptr<OfflineGreedyDecoderEigen> decoder(new OfflineGreedyDecoderEigen);
  // The graph is checked before the vocabularies, so a damaged blob is reported even when the
  // vocabularies are also wrong.
  ASSIGN_OR_RETURN(decoder->decoder_, OfflineGraphDecoderEigen::Create(decoder_spec.graph_spec));
  if (decoder_spec.src_vocab_data == nullptr) {
    return absl::InvalidArgumentError("decoder_spec.src_vocab_data != nullptr");
  }
  if (decoder_spec.src_vocab_size == 0) {
    return absl::InvalidArgumentError("decoder_spec.src_vocab_size > 0");
  }
  ASSIGN_OR_RETURN(decoder->src_vocab_,
                   Vocab::Create(decoder_spec.src_vocab_data, decoder_spec.src_vocab_size));
  if (decoder_spec.trg_vocab_data != nullptr) {
    ASSIGN_OR_RETURN(decoder->trg_vocab_,
                     Vocab::Create(decoder_spec.trg_vocab_data, decoder_spec.trg_vocab_size));
  } else {
    // A size given without data is refused rather than silently ignored.
    if (decoder_spec.trg_vocab_size != 0) {
      return absl::InvalidArgumentError("decoder_spec.trg_vocab_size == 0");
    }
    // Both members then share the same Vocab, so trg_vocab() and src_vocab() return the same
    // object.
    decoder->trg_vocab_ = decoder->src_vocab_;
  }
  // Every id a vocabulary produces must have its row in the model.
  if (decoder->src_vocab_->size() > decoder->decoder_->src_vocab_size()) {
    return absl::InvalidArgumentError("src_vocab_->size() <= spec_.src_vocab_size");
  }
  if (decoder->trg_vocab_->size() > decoder->decoder_->trg_vocab_size()) {
    return absl::InvalidArgumentError("trg_vocab_->size() <= spec_.trg_vocab_size");
  }
  decoder->max_length_factor_ = decoder_spec.max_length_factor;
  // Written as a negation so that NaN, for which every comparison is false, is refused along with
  // zero and negative values.
  if (!(0.0 < decoder->max_length_factor_)) {
    return absl::InvalidArgumentError("0.0 < max_length_factor_");
  }
  // Example for 4 nodes and 8 target ids: max(16, 8) = 16, so at most 2147483647 / 16 = 134217727
  // sentences share one batch. The max with 1 keeps batches non-empty for huge models.
  const int64_t widest_product = std::max<int64_t>(4 * int64_t{decoder->decoder_->num_nodes()},
                                                   decoder->decoder_->trg_vocab_size());
  decoder->max_batch_sentences_ = static_cast<int>(
      std::max<int64_t>(1, std::numeric_limits<int32_t>::max() / widest_product));
  return decoder;
}

OfflineGreedyDecoderEigen::~OfflineGreedyDecoderEigen() = default;

std::vector<std::string> OfflineGreedyDecoderEigen::ToWords(absl::string_view text) {
  std::vector<std::string> words;
  // Splits at single spaces only, so tabs and newlines stay inside pieces; a piece made only of
  // whitespace is dropped.
  for (absl::string_view piece : absl::StrSplit(text, ' ')) {
    if (!IsBlank(piece)) words.emplace_back(piece);
  }
  // Only one trailing end marker is removed, so "a </s> </s>" keeps the inner marker and becomes
  // "</s> a </s>".
  if (!words.empty() && words.back() == kEndMarker) words.pop_back();
  std::reverse(words.begin(), words.end());
  words.emplace_back(kEndMarker);
  return words;
}

void OfflineGreedyDecoderEigen::Search(
    absl::Span<const std::string> inputs,
    std::vector<std::unique_ptr<DecodeOut>>* decode_outs) const {
  CHECK(decode_outs != nullptr) << "decode_outs";
  decode_outs->clear();
  // Empty input returns an empty result; the clear above still discards earlier results.
  if (inputs.empty()) return;
  std::vector<std::vector<std::string>> prepared;
  prepared.reserve(inputs.size());
  for (const std::string& input : inputs) prepared.push_back(ToWords(input));
  SearchPrepared(prepared, decode_outs);
}

void OfflineGreedyDecoderEigen::Search(
    absl::Span<const std::vector<std::string>> inputs,
    std::vector<std::unique_ptr<DecodeOut>>* decode_outs) const {
  CHECK(decode_outs != nullptr) << "decode_outs";
  decode_outs->clear();
  if (inputs.empty()) return;
  SearchPrepared(inputs, decode_outs);
}

void OfflineGreedyDecoderEigen::SearchPrepared(
    absl::Span<const std::vector<std::string>> inputs,
    std::vector<std::unique_ptr<DecodeOut>>* decode_outs) const {
  // Normally one batch; only an enormous one is cut so that the products' sizes fit an int.
  for (size_t begin = 0; begin < inputs.size(); begin += max_batch_sentences_) {
    // subspan clamps at the end, so the last chunk may be shorter. Each chunk gets its own
    // max_src_len and therefore its own length limit.
    const absl::Span<const std::vector<std::string>> chunk =
        inputs.subspan(begin, max_batch_sentences_);
    std::vector<Sentence> sentences(chunk.size());
    int max_src_len = 0;
    for (size_t i = 0; i < chunk.size(); ++i) {
      sentences[i].src_words = chunk[i];
      sentences[i].src_ids = src_vocab_->WordsToIds(chunk[i]);
      max_src_len = std::max(max_src_len, static_cast<int>(sentences[i].src_ids.size()));
    }
    std::vector<std::unique_ptr<DecodeOut>> outs;
    Search(&sentences, max_src_len, &outs);
    // Results are appended chunk by chunk, keeping input order across chunks.
    for (std::unique_ptr<DecodeOut>& out : outs) decode_outs->push_back(std::move(out));
  }
}

void OfflineGreedyDecoderEigen::Search(std::vector<Sentence>* sentences, int max_src_len,
                                       std::vector<std::unique_ptr<DecodeOut>>* decode_outs) const {
  CHECK(sentences != nullptr && decode_outs != nullptr) << "sentences and decode_outs";
  const size_t num_sentences = sentences->size();
  const int batch_size = static_cast<int>(num_sentences);
  decode_outs->clear();
  decode_outs->resize(num_sentences);
  const int max_length = MaxLength(max_length_factor_, max_src_len);
  // Capping the reservation keeps a huge length limit from allocating memory that most searches
  // never use.
  const int reserved = std::min(max_length, kMaxReservedSteps);
  std::vector<std::vector<int>> srcs;
  srcs.reserve(num_sentences);
  for (size_t j = 0; j < num_sentences; ++j) {
    Sentence& sentence = (*sentences)[j];
    sentence.trg_ids.clear();
    sentence.trg_ids.reserve(reserved);
    // Every sentence starts from the begin-of-sentence id, which the first Predict consumes.
    sentence.trg_ids.push_back(trg_vocab_->bos_id());
    sentence.finished = false;
    auto out = std::make_unique<DecodeOut>();
    out->target_tokens.reserve(reserved);
    // One attention row per source word, so even a sentence that ends at once has its empty rows.
    out->attention.resize(sentence.src_words.size());
    for (std::vector<float>& row : out->attention) row.reserve(reserved);
    (*decode_outs)[j] = std::move(out);
    srcs.push_back(sentence.src_ids);
  }

  const int64_t n = decoder_->num_nodes();
  const int64_t t = decoder_->trg_vocab_size();
  // The three buffer sizes follow from the node count, target vocabulary size, batch size and
  // longest source length. The test helpers size their States with the same formulas.
  OfflineGraphDecoderEigen::State state(
      max_src_len, batch_size, decoder_->num_nodes(), decoder_->num_lstms(), 4 * n * batch_size,
      batch_size * std::max(4 * n, t),
      batch_size * std::max({8 * n, (n + 2) * (max_src_len + 1), t}));
  decoder_->Init(srcs, &state);

  size_t active = num_sentences;
  std::vector<int> last(num_sentences);
  // Steps run from 1 and stop once step + 1 reaches the limit, so at most M - 1 predictions. With
  // M = 10, step 9 is the last one and 9 tokens come out.
  for (int step = 1;; ++step) {
    VLOG(1) << "Steps = " << step;
    // Finished sentences are still fed their last id, because the graph always computes the whole
    // batch; their results are skipped below.
    for (size_t j = 0; j < num_sentences; ++j) last[j] = (*sentences)[j].trg_ids.back();
    decoder_->Predict(last, &state);
    CHECK_EQ(state.atten_prob_argmax.size(), num_sentences);
    CHECK_EQ(state.predict_prob_argmax.size(), num_sentences);
    for (size_t j = 0; j < num_sentences; ++j) {
      Sentence& sentence = (*sentences)[j];
      // A finished sentence stays finished even if a later step predicts other ids for it.
      if (sentence.finished) continue;
      if (!Advance(state, static_cast<int>(j), &sentence, (*decode_outs)[j].get())) --active;
    }
    if (active == 0 || step + 1 >= max_length) break;
  }
}

bool OfflineGreedyDecoderEigen::Advance(const OfflineGraphDecoderEigen::State& state, int j,
                                        Sentence* sentence, DecodeOut* out) const {
  // Must be called only for unfinished sentences; the end id finishes a sentence without adding a
  // token or an attention column.
  const int id = state.predict_prob_argmax[j];
  if (id == trg_vocab_->eos_id()) {
    sentence->finished = true;
    return false;
  }
  sentence->trg_ids.push_back(id);
  if (trg_vocab_->IsUnkId(id)) {
    // The attention position indexes the model's reversed input, which is the order of src_words,
    // so it can be used directly.
    const size_t src_pos = static_cast<size_t>(state.atten_prob_argmax[j]);
    CHECK(src_pos < sentence->src_words.size()) << "src_pos < sentence.src_words.size()";
    out->target_tokens.push_back(sentence->src_words[src_pos]);
  } else {
    out->target_tokens.push_back(trg_vocab_->IdToWord(id));
  }
  // The model reads the words reversed; the rows follow the input tokens, the end marker last.
  const size_t num_words = sentence->src_words.size();
  // Only possible for prepared word lists given empty; then no attention rows exist to extend.
  if (num_words == 0) return true;
  for (size_t k = 0; k + 1 < num_words; ++k) {
    // Example with src_words "c b a </s>": row 0 (a) reads position 2, row 1 (b) position 1, row 2
    // (c) position 0, and the end-marker row reads position 3.
    out->attention[k].push_back(state.atten_prob(j, static_cast<Eigen::Index>(num_words - 2 - k)));
  }
  out->attention[num_words - 1].push_back(
      state.atten_prob(j, static_cast<Eigen::Index>(num_words - 1)));
  return true;
}

}  // namespace varok_nmt
