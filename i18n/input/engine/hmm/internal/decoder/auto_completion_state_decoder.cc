/*
 * Adds word-completion states at the last vertex of the state lattice after the Viterbi pass.
 * DecodeFromPostViterbi works out the range of tokens after the last character token. It gathers
 * prefixes, first the confident-path word and then texts read from the Viterbi best paths, and
 * looks up longer words that start with each prefix. It scores and orders the suggestions and
 * turns the best of them into decoding states. A Viterbi prefix first gets its token path saved in
 * token_path_store_, with an end-of-word token from SetTokenDictionary's id set prepended when
 * needed. Each state is also reported to the best-path recorders. Nothing is kept between passes.
 */
#include "i18n/input/engine/hmm/internal/decoder/auto_completion_state_decoder.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/lib/lattice/scored_edge.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using EntryData = GenerationModelInterface::EntryData;

// Reported as the first changed vertex unless the pass runs to its end, where the last vertex is
// reported instead.
constexpr int kNothingChanged = 32767;
// Entry flag bits: a restricted entry is never suggested, and the other two become the emoji state
// flags in AddCompletionState.
constexpr uint32_t kCompletionEntryRestricted = 0x1;
constexpr uint32_t kCompletionEntryFlagBit1 = 0x2;
constexpr uint32_t kCompletionEntryFlagBit2 = 0x4;

// Three bits of the token id at kCategoryShift; SavePrefixTokenPath compares them to pick the
// end-of-word edge of the same category.
int32_t CompletionTokenCategory(uint64_t id) {
  return static_cast<int32_t>((id >> token_utils::kCategoryShift) & 0x7);
}

// A word ending in kEOWTokenChar is complete: the mark is stripped from a confident prefix, and
// the last token is left out of the prefix range.
bool EndsWithEndOfWord(absl::string_view word) {
  return !word.empty() && word.back() == AutoCompletionStateDecoder::kEOWTokenChar;
}

}  // namespace

AutoCompletionStateDecoder::AutoCompletionStateDecoder(
    const TokenLattice& token_lattice, const GenerationModelInterface* generation_model,
    const ViterbiDecoder* viterbi_decoder, LatticeBestPathFromStartRecorder* from_start_recorder,
    LatticeBestPathToEndRecorder* to_end_recorder, float state_score_offset,
    int min_prefix_length, int max_prefixes, int max_completions, float prefix_coverage_weight,
    float completion_penalty, StatePathStore* token_path_store, StateLattice* state_lattice)
    : token_lattice_(token_lattice),
      generation_model_(generation_model),
      viterbi_decoder_(viterbi_decoder),
      from_start_recorder_(from_start_recorder),
      to_end_recorder_(to_end_recorder),
      state_score_offset_(state_score_offset),
      min_prefix_length_(min_prefix_length),
      max_prefixes_(max_prefixes),
      max_completions_(max_completions),
      prefix_coverage_weight_(prefix_coverage_weight),
      completion_penalty_(completion_penalty),
      token_path_store_(token_path_store),
      state_lattice_(state_lattice) {}

AutoCompletionStateDecoder::~AutoCompletionStateDecoder() = default;

bool AutoCompletionStateDecoder::GetWord(const DecodingState* state, std::string* word) const {
  // False when no generation model is set; the state's id is the entry id written by
  // AddCompletionState.
  return generation_model_ != nullptr && generation_model_->GetWord(state->id, word);
}

bool AutoCompletionStateDecoder::GetWordFingerprint(const DecodingState* state,
                                                    uint16_t* fingerprint) const {
  return generation_model_ != nullptr &&
         generation_model_->GetWordFingerprint(state->id, fingerprint);
}

int AutoCompletionStateDecoder::GetPrimaryDataSource(const DecodingState* /*state*/) const {
  return kAutoCompletionDataSource;
}

proto::CandidateStatus_Type AutoCompletionStateDecoder::GetCandidateType(
    const DecodingState* /*state*/) const {
  return proto::CandidateStatus::AUTO_COMPLETION;
}

// Nothing is kept between passes, so this only forwards to the empty ResetFrom.
void AutoCompletionStateDecoder::DecodeVertexPreViterbi(int vertex) { ResetFrom(vertex); }

void AutoCompletionStateDecoder::ResetFrom(int /*vertex*/) {}

void AutoCompletionStateDecoder::SetGenerationModel(const GenerationModelInterface* /*model*/) {}

void AutoCompletionStateDecoder::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  // Collects the ids of every token the dictionary yields for the end-of-word source followed by a
  // separator. The set is cleared first, so any failure leaves it empty.
  eos_token_ids_.clear();
  if (dictionary == nullptr) return;
  std::unique_ptr<TokenDictionaryIterator, DestroyDeleter> it(dictionary->GetIterator());
  if (it == nullptr) return;
  if (!it->PushSource(token_utils::kAnyCategory, token_utils::kUnknownLanguage, kEOWToken) ||
      !it->PushSeparator()) {
    return;
  }
  for (; !it->Done(); it->Next()) {
    TokenValue value;
    if (it->GetTokenValue(&value)) eos_token_ids_.insert(value.id);
  }
}

int AutoCompletionStateDecoder::LastVertex() const {
  // 0 for an empty lattice, otherwise the index of the last vertex.
  const int64_t count = token_lattice_.vertex_count();
  return count == 0 ? 0 : static_cast<int>(count - 1);
}

void AutoCompletionStateDecoder::DecodeFromPostViterbi(int vertex, int* first_changed_vertex) {
  if (first_changed_vertex != nullptr) *first_changed_vertex = kNothingChanged;
  // The pass runs only when completions and prefixes are allowed and a model is set. It also
  // requires the state lattice to match the token lattice in length and `vertex` not to lie past
  // the last vertex.
  if (max_completions_ == 0 || max_prefixes_ == 0 || generation_model_ == nullptr) return;
  // A fresh prefix-match iterator comes from the model on each pass; it may be null, and then no
  // suggestion is collected.
  word_iterator_.reset(generation_model_->GetWordIterator(DictionaryInterface::PREFIX_MATCH));
  const int last = LastVertex();
  if (state_lattice_->vertex_count() != token_lattice_.vertex_count() || last < vertex) return;
  const PrefixRange range = GetPrefixRange(last);
  // A range whose start equals its end holds no tokens to form a prefix.
  if (range.start == range.end) return;

  std::vector<std::unique_ptr<Prefix>> prefixes;
  // The confident prefix goes first, so the Viterbi paths only fill the slots left under
  // max_prefixes_.
  AddConfidentPrefix(&prefixes);
  if (static_cast<int32_t>(prefixes.size()) < max_prefixes_) {
    AddViterbiPrefixes(range, &prefixes);
  }
  // Keyed by the completed word, so each word yields one suggestion whichever prefix finds it.
  std::map<std::string, Suggestion> suggestions;
  if (word_iterator_ != nullptr) CollectSuggestions(prefixes, &suggestions);
  for (Suggestion* suggestion : OrderSuggestions(&suggestions)) {
    AddCompletionState(*suggestion, last);
  }
  // Reported even when no suggestion became a state.
  if (first_changed_vertex != nullptr) *first_changed_vertex = last;
}

AutoCompletionStateDecoder::PrefixRange AutoCompletionStateDecoder::GetPrefixRange(
    int last_vertex) const {
  // `start` is the latest vertex whose in-edge 0 is a character token, searched back from the last
  // vertex. `end` is the last vertex, or the one before it when the word there is missing or
  // complete. Example: last vertex 6, a character token at 4 and a complete word at 6 give the
  // range 4 to 5.
  PrefixRange range;
  const int64_t state_count = state_lattice_->vertex_count();
  const int state_last = state_count == 0 ? 0 : static_cast<int>(state_count - 1);
  // A state lattice of another length can't be read at the same vertex, so the default range is
  // returned.
  if (state_last != last_vertex) return range;
  range.end = last_vertex;
  for (int u = last_vertex; u >= 1; --u) {
    const TokenEdge* best = token_lattice_.in_edge_at(static_cast<int16_t>(u), 0);
    if (best != nullptr && (best->value.id & token_utils::kCharacterTokenBit) != 0) {
      range.start = u;
      break;
    }
  }
  if (range.start != last_vertex) {
    // The word at the last vertex: none, or one that ends a word, leaves the last token out.
    const DecodingState* first = state_lattice_->in_edge_at(static_cast<int16_t>(last_vertex), 0);
    std::string word;
    if (first == nullptr || !first->GetWord(&word) || EndsWithEndOfWord(word)) {
      range.end = last_vertex - 1;
    }
  }
  return range;
}

void AutoCompletionStateDecoder::AddConfidentPrefix(
    std::vector<std::unique_ptr<Prefix>>* prefixes) const {
  // Only the first state at the last vertex whose decoder reports CONFIDENT_TOKEN_PATH is used.
  // Its token path is already stored, so the offset and count are copied and SavePrefixTokenPath
  // is never needed for it.
  const int64_t count = state_lattice_->vertex_count();
  const auto last = static_cast<int16_t>(count == 0 ? 0 : count - 1);
  const StateLattice::InEdges* states = state_lattice_->in_edges(last);
  if (states == nullptr) return;
  for (size_t i = 0; i < states->size(); ++i) {
    const DecodingState& state = (*states)[i];
    if (state.decoder == nullptr ||
        state.decoder->GetCandidateType(&state) != proto::CandidateStatus::CONFIDENT_TOKEN_PATH) {
      continue;
    }
    std::string word;
    // A word that can't be read ends the search instead of moving on to later states.
    if (!state.GetWord(&word)) return;
    if (EndsWithEndOfWord(word)) word.pop_back();
    auto prefix =
        std::make_unique<ConfidentPrefix>(std::move(word), state.channel_score, state.start_vertex);
    prefix->token_count = static_cast<int32_t>(StatePathLength(state.path_info));
    prefix->token_offset = static_cast<int32_t>(StatePathOffset(state.path_info));
    prefixes->push_back(std::move(prefix));
    return;
  }
}

void AutoCompletionStateDecoder::AddViterbiPrefixes(
    const PrefixRange& range, std::vector<std::unique_ptr<Prefix>>* prefixes) const {
  // Each best path to range.end gives one prefix: the words of its states that end after
  // range.start, joined, with their channel scores summed. The path is moved into the prefix
  // together with the index of its first used state.
  if (viterbi_decoder_ == nullptr) return;
  std::vector<ViterbiDecoder::Path> paths;
  viterbi_decoder_->GetBestPaths(range.end, &paths);
  std::map<std::string, size_t> taken;
  for (ViterbiDecoder::Path& path : paths) {
    // The limit counts the confident prefix as well.
    if (static_cast<int32_t>(prefixes->size()) == max_prefixes_) break;
    std::string text;
    float score = 0.0f;
    int32_t start_vertex = -1;
    size_t first_state = path.states.size();
    bool has_words = true;
    for (size_t i = 0; i < path.states.size(); ++i) {
      const DecodingState* state = path.states[i];
      // A state ending at or before range.start lies before the range and is left out of the
      // prefix.
      if (state->end_vertex <= range.start) continue;
      std::string word;
      // A state without a word rules out the whole path.
      if (!state->GetWord(&word)) {
        has_words = false;
        break;
      }
      if (start_vertex < 0) {
        start_vertex = state->start_vertex;
        first_state = i;
      }
      text += word;
      score += state->channel_score;
    }
    // A path with nothing after the range start has no prefix to complete.
    if (!has_words || start_vertex < 0) continue;
    std::vector<int> code_points;
    // The length is the number of code points split from the text, not its byte count.
    if (string_utils::SplitToUnicodePoints(text, &code_points) < min_prefix_length_) continue;
    const auto found = taken.find(text);
    // A repeated text keeps the earlier prefix and only raises its score to the better of the two.
    if (found != taken.end()) {
      Prefix& earlier = *(*prefixes)[found->second];
      earlier.score = std::max(earlier.score, score);
      continue;
    }
    taken.emplace(text, prefixes->size());
    prefixes->push_back(std::make_unique<ViterbiPrefix>(std::move(text), score, start_vertex,
                                                        std::move(path), first_state));
  }
}

void AutoCompletionStateDecoder::CollectSuggestions(
    const std::vector<std::unique_ptr<Prefix>>& prefixes,
    std::map<std::string, Suggestion>* suggestions) {
  EntryData entry;
  std::string word;
  // For each prefix the iterator is reset and given the prefix text, and each longer word it
  // yields becomes a suggestion. Coverage is prefix bytes over word bytes. Example: prefix "hel"
  // with score -2, word "hello", weight 1 and penalty -0.5 give coverage 0.6 and a channel score
  // of -2 - 0.4 - 0.5 = -2.9.
  for (const std::unique_ptr<Prefix>& prefix : prefixes) {
    word_iterator_->Reset();
    if (!word_iterator_->PushWord(prefix->text)) continue;
    for (; !word_iterator_->Done(); word_iterator_->Next()) {
      // A word of the prefix's own length is the prefix itself, not a completion.
      if (!word_iterator_->GetWord(&word) || word.size() == prefix->text.size()) continue;
      // An entry without data would take the previous entry's: skip it.
      if (!word_iterator_->GetEntryData(&entry)) continue;
      if ((entry.flags & kCompletionEntryRestricted) != 0) continue;
      const float coverage =
          static_cast<float>(prefix->text.size()) / static_cast<float>(word.size());
      const float channel =
          prefix->score + prefix_coverage_weight_ * (coverage - 1.0f) + completion_penalty_;
      const auto found = suggestions->find(word);
      // A word found again keeps its first prefix, entry and total score; only its channel score
      // rises to the better one.
      if (found != suggestions->end()) {
        found->second.channel_score = std::max(found->second.channel_score, channel);
        continue;
      }
      Suggestion& suggestion = (*suggestions)[word];
      suggestion.prefix = prefix.get();
      suggestion.entry = entry;
      suggestion.word = word;
      suggestion.channel_score = channel;
      // The order uses the entry's word score plus the channel score.
      suggestion.total_score = entry.word_score + channel;
    }
  }
}

std::vector<AutoCompletionStateDecoder::Suggestion*> AutoCompletionStateDecoder::OrderSuggestions(
    std::map<std::string, Suggestion>* suggestions) const {
  std::vector<Suggestion*> ordered;
  ordered.reserve(suggestions->size());
  for (auto& [word, suggestion] : *suggestions) ordered.push_back(&suggestion);
  const auto higher_total = [](const Suggestion* a, const Suggestion* b) {
    return a->total_score > b->total_score;
  };
  // When there are more suggestions than max_completions_, only that many of the highest totals
  // are partially sorted and kept. A negative limit keeps and sorts all of them.
  if (max_completions_ >= 0 && static_cast<size_t>(max_completions_) < ordered.size()) {
    const auto keep = static_cast<size_t>(max_completions_);
    std::partial_sort(ordered.begin(), ordered.begin() + keep, ordered.end(), higher_total);
    ordered.resize(keep);
  } else {
    std::sort(ordered.begin(), ordered.end(), higher_total);
  }
  return ordered;
}

bool AutoCompletionStateDecoder::SavePrefixTokenPath(ViterbiPrefix* prefix, int last_vertex) {
  // Builds the prefix's token-index path at the last vertex and saves it in token_path_store_.
  // Returns false when a stored path is missing or the store can't take the indices, and the
  // suggestion then gets no state.
  const std::vector<const DecodingState*>& states = prefix->path.states;
  if (prefix->first_state >= states.size()) return false;
  std::vector<short> indices;
  const DecodingState& last_state = *states.back();
  // The end-of-word edge is taken from the last vertex, and its category must match the token edge
  // named by the first stored index of the last state's path.
  if (last_state.end_vertex != last_vertex) {
    // The prefix ends before the last vertex: the end-of-word edge of its category comes first.
    const short* first_index = token_path_store_->GetObjects(
        last_state.end_vertex, StatePathOffset(last_state.path_info), 1);
    const TokenEdge* first_edge =
        first_index == nullptr || *first_index < 0
            ? nullptr
            : token_lattice_.in_edge_at(last_state.end_vertex,
                                        static_cast<uint32_t>(*first_index));
    const TokenLattice::InEdges* at_last =
        token_lattice_.in_edges(static_cast<int16_t>(last_vertex));
    if (first_edge != nullptr && at_last != nullptr) {
      const int32_t category = CompletionTokenCategory(first_edge->value.id);
      for (size_t i = 0; i < at_last->size(); ++i) {
        const TokenEdge& edge = (*at_last)[i];
        // Only the first matching end-of-word edge is taken; when none matches, the path goes on
        // without one.
        if (eos_token_ids_.count(edge.value.id) != 0 &&
            CompletionTokenCategory(edge.value.id) == category) {
          indices.push_back(static_cast<short>(i));
          break;
        }
      }
    }
  }
  // Counts down from the last state to first_state inclusive. Testing before the decrement keeps
  // the unsigned index from wrapping below first_state.
  for (size_t i = states.size(); i-- > prefix->first_state;) {
    const DecodingState& state = *states[i];
    const size_t length = StatePathLength(state.path_info);
    const short* path =
        token_path_store_->GetObjects(state.end_vertex, StatePathOffset(state.path_info), length);
    if (path == nullptr) return false;
    indices.insert(indices.end(), path, path + length);
  }
  if (!CanSaveStatePath(*token_path_store_, last_vertex, indices.size())) return false;
  // Writing the offset and count into the prefix lets later suggestions from the same prefix skip
  // saving the path again.
  prefix->token_count = static_cast<int32_t>(indices.size());
  prefix->token_offset = static_cast<int32_t>(
      token_path_store_->SaveObjects(last_vertex, indices.begin(), indices.end()));
  return true;
}

void AutoCompletionStateDecoder::AddCompletionState(const Suggestion& suggestion,
                                                    int last_vertex) {
  // Each completion state spans from the prefix's start vertex to the last vertex. It is reported
  // to both recorders with the total score plus state_score_offset_, and its ranking score adds
  // the best score from the start to the prefix's start.
  Prefix* prefix = suggestion.prefix;
  // -1 means no token path has been saved for this prefix yet, and only a Viterbi prefix can get
  // one.
  if (prefix->token_offset == -1) {
    auto* viterbi_prefix = dynamic_cast<ViterbiPrefix*>(prefix);
    if (viterbi_prefix == nullptr || !SavePrefixTokenPath(viterbi_prefix, last_vertex)) return;
  }
  const EntryData& entry = suggestion.entry;
  DecodingState state;
  state.id = entry.entry_id;
  state.decoder = this;
  state.word_id = entry.word_id;
  state.word_aux = entry.aux_id;
  state.path_info = MakeStatePathInfo(static_cast<size_t>(prefix->token_offset),
                                      static_cast<size_t>(prefix->token_count));
  state.start_vertex = static_cast<int16_t>(prefix->start_vertex);
  state.end_vertex = static_cast<int16_t>(last_vertex);
  state.channel_score = suggestion.channel_score;
  state.word_score = entry.word_score;
  state.ranking_score =
      from_start_recorder_->GetBestScoreFromStart(prefix->start_vertex) + suggestion.total_score;
  state.extra_score = 0.0f;
  state.source = static_cast<int32_t>(entry.data_source_mask);
  // The entry's properties map onto state flags, and its two flag bits become the emoji flags.
  uint16_t flags = 0;
  if (entry.single_source) flags |= kSingleDataSourceState;
  if (entry.user_score != EntryData::kInvalidScore) flags |= kUserScoredState;
  if (entry.full_word) flags |= kInVocabularyState;
  if ((entry.flags & kCompletionEntryFlagBit2) != 0) flags |= kEmojiState;
  if ((entry.flags & kCompletionEntryFlagBit1) != 0) flags |= kEmojiAnnotationState;
  state.flags = flags;
  state_lattice_->AddEdge(state);
  const ScoredEdge scored{state.start_vertex, state.end_vertex,
                          suggestion.total_score + state_score_offset_};
  from_start_recorder_->AddEdge(scored);
  to_end_recorder_->AddEdge(scored);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
