/*
 * Implements the contextual n-gram delegates. PrepareContext marks a polyphone node in bit 0 of
 * its context. GetHmmScore adds to the n-gram delegate's score the change that
 * CalculateTotalAccumulateAdjustScore works out: it gathers the window's nodes, builds an id and
 * token query for them, asks EstimatePosition for each polyphone position (backing off old ids to
 * the sentence start), and CalculateAccumulateAdjustScore merges each new estimate with those the
 * older nodes recorded for the same state. The new estimates go into per-vertex lists through
 * AddContextScoreInfos, whose packed location becomes the node's context. ResetFrom trims those
 * lists. The Rt13n subclass only changes how a polyphone is identified.
 */
#include "i18n/input/engine/hmm/internal/decoder/contextual_viterbi_decoder_delegate.h"

#include <algorithm>
#include <cstddef>

#include "absl/types/optional.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Bit 0 of a node's context; set only by PrepareContext and kept through AddContextScoreInfos.
constexpr uint64_t kPolyphoneBit = 1;
// Low 21 bits of a token id: the character of a character token.
constexpr uint64_t kCharacterMask = 0x1FFFFF;
// Above every context distance: the newest collected estimate is always selected.
constexpr int kUnboundedDistance = 1000;

}  // namespace

ContextualNGramViterbiDecoderDelegate::ContextualNGramViterbiDecoderDelegate() {
  // Vertex 0 always holds one empty list, which contexts 0 and 1 name.
  ResetFrom(0);
}

ContextualNGramViterbiDecoderDelegate::~ContextualNGramViterbiDecoderDelegate() = default;

// The state's word id, cast to int32, is the character looked up.
bool ContextualNGramViterbiDecoderDelegate::IsPolyphoneState(const DecodingState* state) const {
  if (state == nullptr || polyphone_word_dictionary_ == nullptr) return false;
  return polyphone_word_dictionary_->IsPolyphoneCharacter(static_cast<int32_t>(state->word_id));
}

std::vector<Token> ContextualNGramViterbiDecoderDelegate::TokensOf(
    const DecodingState* state) const {
  std::vector<Token> tokens;
  if (token_builder_ != nullptr) token_builder_->GetTokensFromDecodingState(state, &tokens);
  return tokens;
}

// The id is always the word id. Only polyphone nodes get token text; all other nodes get an empty
// string.
std::pair<int32_t, std::string> ContextualNGramViterbiDecoderDelegate::GetPolyphoneIdAndToken(
    const Node& node) const {
  const DecodingState* state = GetState(&node);
  std::string token;
  if ((node.context & kPolyphoneBit) != 0) {
    const std::vector<Token> tokens = TokensOf(state);
    if (!tokens.empty()) token = tokens.front().GetString(/*confident=*/false);
  }
  return {static_cast<int32_t>(state->word_id), std::move(token)};
}

// Any earlier location bits are dropped, so the context names vertex 0's empty list until
// GetHmmScore records estimates.
void ContextualNGramViterbiDecoderDelegate::PrepareContext(const DecodingState* state,
                                                           uint64_t* context) {
  *context = IsPolyphoneState(state) ? kPolyphoneBit : 0;
}

// For example, a model of order 3 with a dictionary of order 4 gives 4. Without a dictionary, the
// result is the model's order or 1, whichever is larger.
int ContextualNGramViterbiDecoderDelegate::GetNgramOrder() {
  const int dictionary_order = polyphone_word_dictionary_ == nullptr
                                   ? 1
                                   : polyphone_word_dictionary_->GetNgramOrder();
  return std::max(NGramViterbiDecoderDelegate::GetNgramOrder(), dictionary_order);
}

// ResetFrom(5) keeps the lists of vertices 0 to 4. ResetFrom(0) keeps only slot 0 and refills it
// with one empty list, so contexts 0 and 1 stay valid.
void ContextualNGramViterbiDecoderDelegate::ResetFrom(int vertex) {
  NGramViterbiDecoderDelegate::ResetFrom(vertex);
  context_score_infos_.resize(static_cast<size_t>(std::max(vertex, 1)));
  if (vertex <= 0) {
    context_score_infos_[0] = std::make_unique<std::vector<std::vector<ContextScoreInfo>>>(1);
  }
}

const std::vector<ContextScoreInfo>& ContextualNGramViterbiDecoderDelegate::GetContextScoreInfos(
    const Node& node) const {
  // Heap-allocated once and never freed, so the reference returned for unknown contexts stays
  // valid.
  static const std::vector<ContextScoreInfo>* const kNoInfos = new std::vector<ContextScoreInfo>;
  // For example, context (2 << 32) | (3 << 1) | 1 gives location (2 << 32) | 3: vertex 3, list 2.
  // A vertex or index out of range gives the empty list.
  const uint64_t location = GetContextLocation(node.context);
  const size_t vertex = static_cast<size_t>(location & 0xFFFFFFFF);
  const size_t index = static_cast<size_t>(location >> 32);
  if (vertex >= context_score_infos_.size() || context_score_infos_[vertex] == nullptr) {
    return *kNoInfos;
  }
  const auto& lists = *context_score_infos_[vertex];
  return index < lists.size() ? lists[index] : *kNoInfos;
}

uint64_t ContextualNGramViterbiDecoderDelegate::AddContextScoreInfos(
    int vertex, int polyphone_bit, const std::vector<ContextScoreInfo>& infos) {
  // A negative vertex falls into slot 0. The outer vector grows to reach the slot.
  const size_t slot = static_cast<size_t>(std::max(vertex, 0));
  if (context_score_infos_.size() <= slot) context_score_infos_.resize(slot + 1);
  if (context_score_infos_[slot] == nullptr) {
    context_score_infos_[slot] = std::make_unique<std::vector<std::vector<ContextScoreInfo>>>();
  }
  context_score_infos_[slot]->push_back(infos);
  const uint64_t index = context_score_infos_[slot]->size() - 1;
  // For example, the third list of vertex 3 with the polyphone bit set is (2 << 32) | (3 << 1) |
  // 1.
  return (index << 32) | (static_cast<uint64_t>(slot) << 1) |
         (static_cast<uint64_t>(polyphone_bit) & kPolyphoneBit);
}

// With no dictionary, only the size is checked.
bool ContextualNGramViterbiDecoderDelegate::IsValidQuery(absl::Span<const int32_t> ids) const {
  if (ids.size() < 2) return false;
  return polyphone_word_dictionary_ == nullptr ||
         ids[ids.size() - 2] != polyphone_word_dictionary_->BeginOfSentence();
}

float ContextualNGramViterbiDecoderDelegate::GetHmmScore(const NGram& ngram,
                                                         uint64_t* new_history,
                                                         uint64_t* context) {
  // The base call may write `*context`. It is replaced only when estimates were made; otherwise it
  // keeps the location PrepareContext set.
  const float base = NGramViterbiDecoderDelegate::GetHmmScore(ngram, new_history, context);
  std::vector<ContextScoreInfo> infos;
  const float adjust = CalculateTotalAccumulateAdjustScore(ngram, &infos);
  if (!infos.empty()) {
    *context = AddContextScoreInfos(ngram.node->state->end_vertex,
                                    static_cast<int>(*context & kPolyphoneBit), infos);
  }
  return base + adjust;
}

bool ContextualNGramViterbiDecoderDelegate::EstimatePosition(
    int i, int first_real, int found, const std::vector<int32_t>& ids,
    const std::vector<std::string>& tokens, float channel_score, ContextScoreInfo* info) const {
  const int32_t begin_of_sentence = polyphone_word_dictionary_->BeginOfSentence();
  // A copy, because back-off overwrites entries while `ids` keeps the real ids for scoring.
  std::vector<int32_t> query = ids;
  if (!IsValidQuery(query)) return false;
  const size_t position = static_cast<size_t>(i);
  absl::optional<float> score = polyphone_word_dictionary_->GetGenerationScore(
      ids[position], tokens[position], i, channel_score, query);
  int backoffs = 0;
  // Each back-off forgets the oldest real id still in the query.
  while (!score.has_value() && backoffs < i - first_real) {
    query[static_cast<size_t>(first_real + backoffs)] = begin_of_sentence;
    ++backoffs;
    if (!IsValidQuery(query)) continue;
    score = polyphone_word_dictionary_->GetGenerationScore(ids[position], tokens[position], i,
                                                           channel_score, query);
  }
  if (!score.has_value()) return false;
  // For example, found 3 and a hit after one back-off give context length 3 - 1 - 1 = 1.
  info->context_length = found - 1 - backoffs;
  info->score = *score;
  return true;
}

float ContextualNGramViterbiDecoderDelegate::CalculateTotalAccumulateAdjustScore(
    const NGram& ngram, std::vector<ContextScoreInfo>* new_infos) {
  if (polyphone_word_dictionary_ == nullptr) return 0.0f;
  const int n = polyphone_word_dictionary_->GetNgramOrder();
  if (n < 1) return 0.0f;
  // `found` counts the nodes actually present among the newest n.
  const int found = ngram.GetNNodes(n, &context_nodes_);
  // A single node has no neighbour to condition on.
  if (found <= 1) return 0.0f;

  // Window slots before first_real stay at the sentence start. For example, n = 3 and found = 2
  // give (BOS, x, y).
  const int first_real = n - found;
  std::vector<int32_t> ids(static_cast<size_t>(n), polyphone_word_dictionary_->BeginOfSentence());
  std::vector<std::string> tokens(static_cast<size_t>(n));
  for (int j = first_real; j < n; ++j) {
    std::pair<int32_t, std::string> id_and_token =
        GetPolyphoneIdAndToken(*context_nodes_[static_cast<size_t>(j)]);
    ids[static_cast<size_t>(j)] = id_and_token.first;
    tokens[static_cast<size_t>(j)] = std::move(id_and_token.second);
  }

  float total = 0.0f;
  for (int i = first_real; i < n; ++i) {
    const Node* node = context_nodes_[static_cast<size_t>(i)];
    // Only nodes marked as polyphones in PrepareContext are estimated.
    if ((node->context & kPolyphoneBit) == 0) continue;
    const float channel_score = node->state->channel_score;
    ContextScoreInfo info;
    if (!EstimatePosition(i, first_real, found, ids, tokens, channel_score, &info)) continue;
    // The newest position (i = n - 1) gets offset 0, the one before it -1, and so on.
    info.offset = i - n + 1;
    new_infos->push_back(info);
    // Passes the stored copy, so its accumulated score is the one later nodes find.
    total += CalculateAccumulateAdjustScore(context_nodes_, i, &new_infos->back(), channel_score);
  }
  return total;
}

float ContextualNGramViterbiDecoderDelegate::CalculateAccumulateAdjustScore(
    std::vector<const Node*> nodes, int position, ContextScoreInfo* info, float channel_score) {
  struct Collected {
    const ContextScoreInfo* info;
    int distance;  // the window index of the oldest id the estimate looked at
  };
  std::vector<Collected> collected;
  const int newest = static_cast<int>(nodes.size()) - 1;
  // Each older node j records at most one estimate per position. The match is the info with offset
  // + j equal to `position`.
  for (int j = 0; j < newest; ++j) {
    if (nodes[static_cast<size_t>(j)] == nullptr) continue;
    for (const ContextScoreInfo& recorded :
         GetContextScoreInfos(*nodes[static_cast<size_t>(j)])) {
      if (recorded.offset + j == position) {
        // The distance is the window index of the oldest id the estimate used.
        collected.push_back({&recorded, j - recorded.context_length});
        break;
      }
    }
  }
  collected.push_back({info, newest - info->context_length});
  // The first estimate of a position replaces its channel score, so the change is score minus
  // channel score.
  if (collected.size() == 1) {
    info->accumulated_score = info->score;
    return info->score - channel_score;
  }

  // From the newest estimate back, an older one counts only when it looked further back.
  int bound = kUnboundedDistance;
  float weighted_sum = 0.0f;
  float total_weight = 0.0f;
  int selected = 0;
  std::vector<const Collected*> chosen;
  // The newest estimate always passes the bound. An older one is kept only when it reached
  // strictly further back than every estimate kept so far.
  for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
    if (it->distance >= bound) continue;
    bound = it->distance;
    chosen.push_back(&*it);
    total_weight += static_cast<float>(it->info->context_length + 1);
    ++selected;
  }
  float estimate = info->score;
  // Weights are context length + 1. For example, -2 with length 1 and -4 with length 2 combine to
  // (-2 * 2 + -4 * 3) / 5 = -3.2.
  if (selected > 1) {
    for (const Collected* c : chosen) {
      weighted_sum +=
          c->info->score * static_cast<float>(c->info->context_length + 1) / total_weight;
    }
    estimate = weighted_sum;
  }
  info->accumulated_score = estimate;
  // The element before the new one holds the position's previous combined estimate. For example,
  // from -3 to -3.2 adds -0.2.
  return estimate - collected[collected.size() - 2].info->accumulated_score;
}

// Without a token builder, TokensOf is empty, so no state counts as a polyphone.
bool ContextualRt13nViterbiDecoderDelegate::IsPolyphoneState(const DecodingState* state) const {
  if (state == nullptr || polyphone_word_dictionary() == nullptr) return false;
  const std::vector<Token> tokens = TokensOf(state);
  if (tokens.empty()) return false;
  return polyphone_word_dictionary()->IsPolyphoneCharacter(
      static_cast<int32_t>(tokens.front().value.id & kCharacterMask));
}

std::pair<int32_t, std::string> ContextualRt13nViterbiDecoderDelegate::GetPolyphoneIdAndToken(
    const Node& node) const {
  const DecodingState* state = GetState(&node);
  const std::vector<Token> tokens = TokensOf(state);
  // A state without tokens names no character; 0 is no character's code.
  const int32_t id =
      tokens.empty() ? 0 : static_cast<int32_t>(tokens.front().value.id & kCharacterMask);
  // Only polyphone nodes get the state's word; other nodes get an empty string.
  std::string word;
  if ((node.context & kPolyphoneBit) != 0) state->GetWord(&word);
  return {id, std::move(word)};
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
