/*
 * Builds the ranked list of next-word predictions and completions for the text typed so far. Fill
 * runs only when every lattice vertex has a single target-token in-edge. It gathers n-gram and
 * LSTM predictions over contexts cut by one of three segmenters, then prefix completions from the
 * generation model. AddToCandidateList merges duplicates through candidate_index_, which is valid
 * only during this collection. The filtered list is cut to kMaxPredictionCount, and at most one
 * emoji is then inserted at position 1. ResetDecoderSetting and the model setters configure the
 * object; they must be called before Fill for their values to be used.
 */
#include "i18n/input/engine/hmm/internal/decoder/prediction_candidate_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "absl/container/btree_map.h"
#include "absl/log/log.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/sensitive_word_filter.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/fast_math.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/lstm_model.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// 1/ln 2. It turns a natural-log difference into the log2 argument FastExp2 expects.
// kPredictionLnOf2 turns FastLog2 back into a natural log.
constexpr float kPredictionLog2OfE = 1.442695f;
constexpr float kPredictionLnOf2 = 0.6931472f;
// Beyond this log2 difference the smaller of two log-probabilities does not change their sum.
constexpr float kPredictionNegligibleLog2Difference = 126.0f;
// Prefix completions may add at most this many code points to the prefix.
constexpr int kMaxCompletionCodePoints = 5;
// Entry flag of a restricted word, which is never predicted.
constexpr uint32_t kRestrictedEntryFlag = 1;
// Words of the context used to find an emoji.
constexpr int kEmojiContextWords = 4;

// ln(e^a + e^b) through the engine's fast tables.
float PredictionLogSum(float a, float b) {
  // Example: a = -1 and b = -200 give 199 × 1.4427 ≈ 287, which is above 126, so -1 is returned
  // without calling the tables.
  if (std::fabs(a - b) * kPredictionLog2OfE > kPredictionNegligibleLog2Difference) {
    return std::max(a, b);
  }
  const float larger = std::max(a, b);
  const float smaller = std::min(a, b);
  // smaller - larger is never positive, so the exponential lies in (0, 1] and sum lies in (1, 2].
  // For a == b, sum is 2 and the result is larger + ln 2.
  const float sum = 1.0f + FastMathClass::FastExp2((smaller - larger) * kPredictionLog2OfE);
  // Computes ln2 · log2(sum) + larger, which equals ln(e^larger · sum).
  return std::fma(kPredictionLnOf2, FastMathClass::FastLog2(sum), larger);
}

int PredictionCodePointCount(absl::string_view text) {
  int count = 0;
  for (unsigned char byte : text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each code point is
    // counted once. A two-byte character adds 1.
    if ((byte & 0xC0) != 0x80) ++count;
  }
  return count;
}

uint32_t ContextCodePointCount(const std::vector<std::string>& words) {
  uint32_t count = 0;
  for (const std::string& word : words) count += PredictionCodePointCount(word);
  return count;
}

// A word offered to a breadth-first iterator as the edge from `from` to `from` + 1.
BFSIteratorInput PredictionWordInput(int from, absl::string_view word) {
  // A zero-weight edge that may both start and continue a match, so consecutive context words
  // chain vertex by vertex in the iterator.
  BFSIteratorInput input;
  input.start = from;
  input.end = from + 1;
  input.weight = 0;
  input.text = word;
  input.unit_count = 0;
  input.edge_index = 0;
  input.can_start = true;
  input.can_continue = true;
  input.continuable = true;
  input.property_bits = 0;
  return input;
}

// The first four bytes of an emoji's value payload as a little-endian number; missing bytes
// read as 0.
uint32_t EmojiOrderKey(const MemoryChunk& payload) {
  // Example: payload bytes 02 01 give key 0x0102 = 258. An empty payload gives 0.
  const size_t size = std::min<size_t>(payload.GetSize(), 4);
  const unsigned char* bytes =
      reinterpret_cast<const unsigned char*>(payload.GetConstBasePointer());
  uint32_t key = 0;
  for (size_t i = 0; i < size; ++i) key |= uint32_t{bytes[i]} << (8 * i);
  return key;
}

}  // namespace

bool PredictionCandidateList::ComparePredictionCandidates(const PredictionCandidate& a,
                                                          const PredictionCandidate& b) {
  // Higher score first, as partial_sort in Fill needs to keep the best candidates at the front.
  return a.score > b.score;
}

PredictionCandidateList::PredictionCandidateList(
    const InputLattice& input_lattice, const ViterbiDecoder* viterbi_decoder,
    const GenerationModelInterface* generation_model, const SeparatorManager* separator_manager,
    const LatticeBestPathFromStartRecorder* from_start_recorder,
    SensitiveWordFilter* sensitive_word_filter)
    : input_lattice_(input_lattice),
      viterbi_decoder_(viterbi_decoder),
      generation_model_(generation_model),
      separator_manager_(separator_manager),
      from_start_recorder_(from_start_recorder),
      sensitive_word_filter_(sensitive_word_filter) {}

void PredictionCandidateList::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  // The viterbi flag makes contexts come from decoder states and lets prefixes start at any
  // vertex. Word-based input takes precedence in SegmentContext.
  character_token_boundaries_ = setting.segment_prediction_context_by_viterbi();
  exclude_last_vertex_ = setting.word_based_input();
  dictionary_weight_ = setting.prediction_interpolation_weight();
  // Example: a weight of 0.25 gives ln 0.25 ≈ -1.386 for the dictionary and ln 0.75 ≈ -0.288 for
  // the model. A weight of 0 or less skips the mixing in the n-gram path, so its -inf or NaN log
  // is never used.
  log_dictionary_weight_ = std::log(dictionary_weight_);
  log_lm_weight_ = std::log(1.0f - dictionary_weight_);
  ClearCandidates();
}

void PredictionCandidateList::Reset() { ClearCandidates(); }

void PredictionCandidateList::ClearCandidates() {
  candidates_.clear();
  candidate_index_.clear();
}

void PredictionCandidateList::set_ngram_model(LanguageModelReaderBase* model, float min_score) {
  ngram_model_ = model;
  ngram_min_score_ = min_score;
}

void PredictionCandidateList::set_lstm_model(LstmModel* model, int32_t min_context_words,
                                             float min_score) {
  lstm_model_ = model;
  lstm_min_context_words_ = min_context_words;
  lstm_min_score_ = min_score;
}

void PredictionCandidateList::set_emoji_dictionary(const DictionaryInterface* dictionary) {
  emoji_dictionary_ = dictionary;
}

void PredictionCandidateList::set_generation_model(const GenerationModelInterface* model) {
  generation_model_ = model;
}

void PredictionCandidateList::ResetDecoderSettingforTest(bool viterbi) {
  character_token_boundaries_ = viterbi;
}

void PredictionCandidateList::ResetDecoderSettingforTest(bool viterbi, bool bow) {
  character_token_boundaries_ = viterbi;
  exclude_last_vertex_ = bow;
}

// ---------------------------------------------------------------------------------------------
// Filling.

bool PredictionCandidateList::Fill() {
  // Candidates from an earlier Fill are dropped even when this call returns false.
  ClearCandidates();
  int total = 0;
  // A lattice that is not a single chain of target-token edges yields false and an empty list.
  if (!GetInputLatticeStringsTotalLength(&total)) return false;
  if (sensitive_word_filter_ != nullptr) {
    sensitive_word_filter_->Prepare();
    // The filter can suppress prediction for this input; the result is then an empty list with
    // success.
    if (!sensitive_word_filter_->ShouldPerformPrediction()) return true;
  }
  // Model candidates go in first, and prefix completions with the same word merge into them.
  FillLanguageModelPredictionCandidates();
  FillPrefixMatchingPredictionCandidates();
  if (sensitive_word_filter_ != nullptr) {
    candidates_.erase(std::remove_if(candidates_.begin(), candidates_.end(),
                                     [this](const PredictionCandidate& candidate) {
                                       return sensitive_word_filter_->ShouldFilter(candidate.word);
                                     }),
                      candidates_.end());
  }
  // The index is not needed past the collection, and removal made it stale.
  candidate_index_.clear();
  // Only the top kMaxPredictionCount need ordering; the rest are cut off by the resize.
  const size_t kept = std::min<size_t>(candidates_.size(), kMaxPredictionCount);
  std::partial_sort(candidates_.begin(), candidates_.begin() + kept, candidates_.end(),
                    ComparePredictionCandidates);
  candidates_.resize(kept);
  // The emoji is added after the cut, so the list can grow to one more than the maximum. The trim
  // below then drops the lowest-ranked word.
  FillEmojiPredictionCandidates();
  if (candidates_.size() > static_cast<size_t>(kMaxPredictionCount)) {
    candidates_.resize(kMaxPredictionCount);
  }
  return true;
}

int PredictionCandidateList::LastVertex() const {
  // An empty lattice maps to vertex 0, so the loops over vertices 1..last do nothing.
  const int64_t count = input_lattice_.vertex_count();
  return count > 0 ? static_cast<int>(count - 1) : 0;
}

const InputEdge* PredictionCandidateList::BestEdge(int vertex) const {
  // Takes the vertex's first in-edge. Within Fill this is the only one, as
  // GetInputLatticeStringsTotalLength checked.
  return input_lattice_.in_edge_at(static_cast<int16_t>(vertex), 0);
}

bool PredictionCandidateList::GetInputLatticeStringsTotalLength(int* total) const {
  *total = 0;
  const int last = LastVertex();
  for (int v = 1; v <= last; ++v) {
    const InputLattice::InEdges* edges = input_lattice_.in_edges(static_cast<int16_t>(v));
    // A vertex with no in-edge or several in-edges means the input is not a plain chain, so
    // prediction is refused.
    if (edges == nullptr || edges->size() != 1) return false;
    const InputEdge& edge = (*edges)[0];
    if (edge.input_type != TARGET_TOKEN_INPUT) return false;
    *total += static_cast<int>(edge.input.size());
  }
  return true;
}

void PredictionCandidateList::AddToCandidateList(absl::string_view word, float score,
                                                 uint32_t context_length,
                                                 uint32_t context_word_count, uint32_t mask) {
  // Duplicates from different sources or contexts share one entry.
  auto found = candidate_index_.find(word);
  if (found != candidate_index_.end()) {
    PredictionCandidate& existing = candidates_[found->second];
    // Example: an entry at 2.0 receiving 3.0 becomes 3.0 and takes the new context fields;
    // receiving 1.0 keeps 2.0 and its context. The source mask is ORed either way.
    existing.score = std::max(existing.score, score);
    existing.data_source_mask |= mask;
    if (existing.score == score) {
      existing.context_length = context_length;
      existing.context_word_count = context_word_count;
    }
    return;
  }
  // Maps the word to its position in candidates_. Any erase or sort invalidates these positions.
  candidate_index_.emplace(std::string(word), static_cast<int>(candidates_.size()));
  candidates_.emplace_back(score, word, context_length, context_word_count, mask);
}

// ---------------------------------------------------------------------------------------------
// The language models.

bool PredictionCandidateList::IsNgramModelReadyForPrediction() const {
  // Prediction needs next-word lookup and an order of at least 2, so that at least one context
  // word exists.
  if (ngram_model_ == nullptr || !ngram_model_->has_lookup_nextwords() ||
      ngram_model_->StoredMaxOrder() <= 1) {
    return false;
  }
  // Without viterbi token boundaries, the typed text must end on a separator word boundary.
  return character_token_boundaries_ ||
         (separator_manager_ != nullptr && separator_manager_->IsWordBoundary(LastVertex()));
}

bool PredictionCandidateList::IsLstmModelReadyForPrediction() const {
  return lstm_model_ != nullptr && lstm_model_->Initialized();
}

void PredictionCandidateList::FillLanguageModelPredictionCandidates() {
  bool ngram = IsNgramModelReadyForPrediction();
  const bool lstm = IsLstmModelReadyForPrediction();
  if (!ngram && !lstm) return;
  int ngram_context_word_count = 0;
  if (ngram) {
    // Example: a trigram model reads 2 context words.
    ngram_context_word_count = ngram_model_->StoredMaxOrder() - 1;
    // The order comes from package data: a model reading longer contexts than the LSTM model
    // predicts nothing rather than stopping the process.
    if (ngram_context_word_count >= kLSTMMaxOrder) {
      LOG(ERROR) << "Check failed: kLSTMMaxOrder > ngram_context_word_count (" << kLSTMMaxOrder
                 << " vs. " << ngram_context_word_count << ") lstm should procceed longer context";
      ngram = false;
      ngram_context_word_count = 0;
      if (!lstm) return;
    }
  }
  // Segments enough words for the longer-context model. Each model then reads as many as it needs.
  const std::vector<Context> contexts =
      SegmentContext(std::max(ngram_context_word_count, lstm ? kLSTMMaxOrder : 0));
  if (contexts.empty()) return;
  // One exact-match iterator is shared by all contexts and reset before each word lookup.
  std::unique_ptr<GenerationModelInterface::WordIterator, DestroyDeleter> word_iterator(
      generation_model_ == nullptr
          ? nullptr
          : generation_model_->GetWordIterator(DictionaryInterface::EXACT_MATCH));
  for (const Context& context : contexts) {
    const int n = static_cast<int>(context.first.size());
    // With a minimum below 1, both flags are true and both models run on every context. Example
    // with a minimum of 3: a 2-word context goes to the n-gram model, a 3-word context to the LSTM
    // model.
    const bool below_lstm_minimum = lstm_min_context_words_ < 1 || n < lstm_min_context_words_;
    const bool reaches_lstm_minimum = lstm_min_context_words_ < 1 || n >= lstm_min_context_words_;
    if (ngram && below_lstm_minimum) {
      FillNGramModelPredictionCandidatesGivenContext(context, ngram_context_word_count,
                                                     word_iterator.get());
    }
    if (lstm && reaches_lstm_minimum) FillLstmModelPredictionCandidatesGivenContext(context);
  }
}

void PredictionCandidateList::FillNGramModelPredictionCandidatesGivenContext(
    const Context& context, int ngram_context_word_count,
    GenerationModelInterface::WordIterator* word_iterator) {
  const std::vector<std::string>& words = context.first;
  const int n = static_cast<int>(words.size());
  // Counts code points of the whole context, even when the model reads only its last words.
  const uint32_t context_length = ContextCodePointCount(words);
  // Reads only the last `used` words. Example: a 4-word context with a trigram model reads words 2
  // and 3.
  const int used = std::min(n, ngram_context_word_count);
  if (used <= 0) return;

  std::unique_ptr<GenerationModelInterface::BFSIterator, DestroyDeleter> bfs_iterator(
      generation_model_ == nullptr
          ? nullptr
          : generation_model_->GetBFSWordIterator(SensitiveWordFilter::WordIteratorOptions()));
  if (bfs_iterator != nullptr) {
    // Preloads the context words on vertices 0..n-1, so IsRestrictedAfterContext can match
    // restricted entries that span them and a predicted word.
    for (int k = 0; k < n; ++k) bfs_iterator->Add(-1, PredictionWordInput(k, words[k]));
  }

  std::vector<uint32_t> ids;
  for (int i = n - used; i < n; ++i) {
    const uint32_t id = ngram_model_->String2WordID(words[i]);
    // One unknown context word makes this context yield nothing.
    if (id == ngram_model_->UnkID()) return;
    ids.push_back(id);
  }
  int count = 0;
  std::vector<uint32_t> next_ids;
  std::vector<float> scores;
  std::vector<int> orders;
  ngram_model_->LookupNGramNextWordsContinuedBackoff(ids.data(), used, kMaxPredictionCount, &count,
                                                     &next_ids, &scores, &orders);
  // Reads only as many results as both arrays hold.
  const size_t results = std::min(next_ids.size(), scores.size());
  for (size_t i = 0; i < results; ++i) {
    const uint32_t id = next_ids[i];
    if (id == ngram_model_->UnkID() || id == ngram_model_->SentenceEndID() ||
        id == ngram_model_->NoneID()) {
      continue;
    }
    const std::string word = ngram_model_->WordID2String(id);
    if (word.empty()) continue;
    // The threshold applies only when negative; a minimum of 0 or above disables it.
    if (ngram_min_score_ < 0 && scores[i] < ngram_min_score_) continue;
    if (bfs_iterator != nullptr && IsRestrictedAfterContext(bfs_iterator.get(), n, word)) continue;
    if (dictionary_weight_ <= 0) {
      // Without interpolation, the score is the path score plus the model's score.
      AddToCandidateList(word, context.second + scores[i], context_length, used,
                         kNgramOrPrefixMask);
      continue;
    }
    // With interpolation, a word must be an exact, unrestricted dictionary entry, or it is
    // dropped.
    if (word_iterator == nullptr) continue;
    word_iterator->Reset();
    if (!word_iterator->PushWord(word) || word_iterator->Done()) continue;
    GenerationModelInterface::EntryData entry;
    if (!word_iterator->GetEntryData(&entry) || (entry.flags & kRestrictedEntryFlag) != 0) continue;
    // Mixes as ln(w·e^dict + (1-w)·e^model). Example: w = 0.5 and both scores -2 give -2 + ln 0.5
    // + ln 2 = -2.
    const float dictionary_score = entry.word_score + log_dictionary_weight_;
    const float model_score = scores[i] + log_lm_weight_;
    AddToCandidateList(word, context.second + PredictionLogSum(dictionary_score, model_score),
                       context_length, used, kNgramWithDictionaryMask);
  }
}

bool PredictionCandidateList::IsRestrictedAfterContext(
    GenerationModelInterface::BFSIterator* iterator, int next_vertex,
    absl::string_view word) const {
  // Places the candidate word as the edge from the last context vertex to the next one.
  iterator->Add(-1, PredictionWordInput(next_vertex, word));
  iterator->PrepareEntries(next_vertex + 1);
  bool restricted = false;
  for (; !iterator->Done(); iterator->Next()) {
    GenerationModelInterface::EntryData entry;
    if (iterator->GetEntryData(&entry) && (entry.flags & kRestrictedEntryFlag) != 0) {
      restricted = true;
      break;
    }
  }
  // Runs whether or not a restricted entry was found, before the iterator is used for the next
  // candidate word.
  iterator->ResetFrom(next_vertex + 1);
  return restricted;
}

void PredictionCandidateList::FillLstmModelPredictionCandidatesGivenContext(
    const Context& context) {
  const std::vector<std::string>& words = context.first;
  const uint32_t context_length = ContextCodePointCount(words);
  VLOG(1) << "words = " << absl::StrJoin(words, ",");
  std::vector<std::string> next_words;
  std::vector<float> scores;
  // Asks the model for at most kMaxPredictionCount next words.
  lstm_model_->Predict(words, &next_words, &scores, kMaxPredictionCount);
  const size_t results = std::min(next_words.size(), scores.size());
  for (size_t i = 0; i < results; ++i) {
    if (lstm_min_score_ < 0 && scores[i] < lstm_min_score_) continue;
    // The LSTM path records the full context word count, unlike the n-gram path, which records
    // only the words it read.
    AddToCandidateList(next_words[i], context.second + scores[i], context_length,
                       static_cast<uint32_t>(words.size()), kLstmMask);
  }
}

// ---------------------------------------------------------------------------------------------
// Contexts.

std::vector<PredictionCandidateList::Context> PredictionCandidateList::SegmentContext(
    int max_words) const {
  // Word-based input uses BOW/EOW markers, then viterbi states, then separators.
  if (exclude_last_vertex_) return SegmentContextByBOWAndEOW(max_words);
  if (character_token_boundaries_) return SegmentContextByViterbi(max_words);
  return SegmentContextBySeparator(max_words);
}

std::vector<ViterbiDecoder::Path> PredictionCandidateList::CompletedBestPaths() const {
  std::vector<ViterbiDecoder::Path> paths;
  if (viterbi_decoder_ == nullptr) return paths;
  const int last = LastVertex();
  // Only completed paths can give context: each must end exactly at the last vertex in a state
  // that is not an auto-completion.
  viterbi_decoder_->GetBestPaths(last, &paths);
  paths.erase(std::remove_if(paths.begin(), paths.end(),
                             [last](const ViterbiDecoder::Path& path) {
                               if (path.states.empty() || path.states.back() == nullptr) {
                                 return true;
                               }
                               const DecodingState& state = *path.states.back();
                               return state.end_vertex != last || state.IsAutoCompletion();
                             }),
              paths.end());
  return paths;
}

std::vector<PredictionCandidateList::Context> PredictionCandidateList::SegmentContextByViterbi(
    int max_words) const {
  std::vector<Context> contexts;
  for (const ViterbiDecoder::Path& path : CompletedBestPaths()) {
    Context context({}, path.score);
    bool complete = true;
    // Walks from the last state backward until max_words words are collected. Example: states A,
    // B, C with max 2 give [B, C]; A is never checked.
    for (auto it = path.states.rbegin();
         it != path.states.rend() && static_cast<int>(context.first.size()) < max_words; ++it) {
      std::string word;
      // Any out-of-vocabulary or wordless state among those visited discards the whole path.
      if (*it == nullptr || ((*it)->flags & kInVocabularyState) == 0 || !(*it)->GetWord(&word)) {
        complete = false;
        break;
      }
      context.first.push_back(std::move(word));
    }
    if (!complete) continue;
    // The backward walk collected words in reverse order.
    std::reverse(context.first.begin(), context.first.end());
    contexts.push_back(std::move(context));
  }
  return contexts;
}

std::vector<PredictionCandidateList::Context> PredictionCandidateList::SegmentContextByBOWAndEOW(
    int max_words) const {
  // Keyed by word list, so paths that split into the same words give one context with their best
  // score.
  absl::btree_map<std::vector<std::string>, float> best_scores;
  for (const ViterbiDecoder::Path& path : CompletedBestPaths()) {
    std::string text;
    bool complete = true;
    for (const DecodingState* state : path.states) {
      std::string word;
      if (state == nullptr || !state->GetWord(&word)) {
        complete = false;
        break;
      }
      text += word;
    }
    // The path's words are joined first, because the marker, not the state, delimits a word.
    if (!complete || text.empty()) continue;
    // Words begin with the word-begin marker; cut them off from the end.
    std::vector<std::string> pieces;
    size_t end = text.size();
    while (end > 0 && static_cast<int>(pieces.size()) < max_words) {
      // Searching from end - 1 keeps begin below end, so the loop always shrinks. Example with the
      // marker written M: "MaMbc" gives "Mbc" and then "Ma". Text before the first marker is
      // dropped.
      const size_t begin = text.rfind(kBOWToken[0], end - 1);
      if (begin == std::string::npos) break;
      pieces.push_back(text.substr(begin, end - begin));
      end = begin;
    }
    if (pieces.empty()) continue;
    std::reverse(pieces.begin(), pieces.end());
    auto [it, inserted] = best_scores.emplace(std::move(pieces), path.score);
    // Keeps the higher score for a repeated word list.
    if (!inserted) it->second = std::max(it->second, path.score);
  }
  std::vector<Context> contexts;
  for (auto& [words, score] : best_scores) contexts.emplace_back(words, score);
  return contexts;
}

std::vector<PredictionCandidateList::Context> PredictionCandidateList::SegmentContextBySeparator(
    int max_words) const {
  const int last = LastVertex();
  // The single context is scored by the best path from the start to the last vertex.
  Context context({}, from_start_recorder_ == nullptr
                          ? 0.0f
                          : from_start_recorder_->GetBestScoreFromStart(last));
  std::string accumulated;
  int v = last;
  while (v > 0 && static_cast<int>(context.first.size()) < max_words) {
    const InputEdge* edge = BestEdge(v);
    // A missing, non-target or non-advancing edge gives no context at all.
    if (edge == nullptr || edge->input_type != TARGET_TOKEN_INPUT || edge->start_vertex >= v) {
      return {};
    }
    accumulated += edge->input;
    v = edge->start_vertex;
    // A word closes at vertex 0 or at a separator boundary. The bytes gathered backward are then
    // reversed by code point into reading order.
    if (v == 0 || (separator_manager_ != nullptr && separator_manager_->IsWordBoundary(v))) {
      context.first.push_back(string_utils::ReverseUTF8String(accumulated));
      accumulated.clear();
    }
  }
  // Bytes still accumulating when max_words is reached are dropped with the unfinished word.
  if (context.first.empty()) return {};
  std::reverse(context.first.begin(), context.first.end());
  return {std::move(context)};
}

// ---------------------------------------------------------------------------------------------
// Prefix completions.

void PredictionCandidateList::FillPrefixMatchingPredictionCandidates() {
  int total = 0;
  // The returned flag is ignored here; only the total is used, for the buffer size.
  GetInputLatticeStringsTotalLength(&total);
  if (generation_model_ == nullptr) return;
  std::unique_ptr<GenerationModelInterface::WordIterator, DestroyDeleter> iterator(
      generation_model_->GetWordIterator(DictionaryInterface::PREFIX_MATCH));
  if (iterator == nullptr) return;
  const int last = LastVertex();
  int boundary = 0;
  if (separator_manager_ != nullptr) {
    // Finds the latest word boundary at or below the last vertex; 0 if none.
    for (int i = std::min(last, separator_manager_->size() - 1); i > 0; --i) {
      if (separator_manager_->IsWordBoundary(i)) {
        boundary = i;
        break;
      }
    }
  }
  std::string buffer(static_cast<size_t>(total), '\0');
  size_t begin = buffer.size();
  // Builds the buffer from its end, so each step prepends one edge. Example: inputs "a", "b", "c"
  // on vertices 1..3 try "c" from 2, then "bc" from 1, then "abc" from 0.
  for (int i = last; i > boundary; --i) {
    const InputEdge* edge = BestEdge(i);
    // Stops before a longer input would write past the start of the buffer.
    if (edge == nullptr || edge->input.size() > begin) break;
    begin -= edge->input.size();
    std::memcpy(&buffer[begin], edge->input.data(), edge->input.size());
    AddPredictionCandidatesByPrefix(i - 1, absl::string_view(buffer).substr(begin), iterator.get());
  }
}

void PredictionCandidateList::AddPredictionCandidatesByPrefix(
    int start, absl::string_view prefix, GenerationModelInterface::WordIterator* iterator) {
  // Without viterbi token boundaries, only a prefix starting at vertex 0 qualifies, and only when
  // vertex 0 is a word boundary.
  if (!character_token_boundaries_ &&
      !(start == 0 && separator_manager_ != nullptr && separator_manager_->IsWordBoundary(0))) {
    return;
  }
  const int prefix_code_points = PredictionCodePointCount(prefix);
  if (prefix_code_points == 0) return;
  if (!iterator->PushWord(prefix)) {
    // The iterator is shared across prefixes, so it is reset on every exit path.
    iterator->Reset();
    return;
  }
  const float start_score =
      from_start_recorder_ == nullptr ? 0.0f : from_start_recorder_->GetBestScoreFromStart(start);
  for (; !iterator->Done(); iterator->Next()) {
    GenerationModelInterface::EntryData entry;
    if (!iterator->GetEntryData(&entry) || (entry.flags & kRestrictedEntryFlag) != 0) continue;
    std::string word;
    // A word no longer in bytes than the prefix adds nothing to complete.
    if (!iterator->GetWord(&word) || word.size() <= prefix.size()) continue;
    const int word_code_points = PredictionCodePointCount(word);
    // Example: a 2-code-point prefix accepts words of up to 7 code points.
    if (word_code_points - prefix_code_points > kMaxCompletionCodePoints) continue;
    // The length ratio penalizes long completions. Example: a 2-code-point prefix of a
    // 4-code-point word adds ln 0.5 ≈ -0.693.
    const float score =
        std::log(static_cast<float>(prefix_code_points) / static_cast<float>(word_code_points)) +
        entry.word_score + start_score;
    // Offers only the part after the prefix bytes, with no context.
    AddToCandidateList(absl::string_view(word).substr(prefix.size()), score, 0, 0,
                       kNgramOrPrefixMask);
  }
  iterator->Reset();
}

// ---------------------------------------------------------------------------------------------
// Emoji.

void PredictionCandidateList::FillEmojiPredictionCandidates() {
  if (emoji_dictionary_ == nullptr) return;
  std::vector<std::string> suffixes;
  // Suffixes run from longest to shortest, so the longest matching ending wins.
  GetLastSegments(&suffixes);
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> iterator(
      emoji_dictionary_->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  if (iterator == nullptr) return;
  for (const std::string& suffix : suffixes) {
    if (!iterator->Push(suffix) || iterator->Done()) {
      iterator->Reset();
      continue;
    }
    std::string best_value;
    uint32_t best_key = 0;
    bool found = false;
    for (; !iterator->Done(); iterator->Next()) {
      std::string value;
      if (!iterator->GetValue(&value)) continue;
      MemoryChunk payload;
      const uint32_t key = iterator->GetValuePayload(&payload) ? EmojiOrderKey(payload) : 0;
      // Among a key's values, the smallest order key wins. On ties the first value read is kept,
      // and a value without a payload ranks as 0.
      if (!found || key < best_key) {
        best_value = std::move(value);
        best_key = key;
        found = true;
      }
    }
    if (found) {
      // The fixed score is not used for placement, which is always position 1, or 0 when the list
      // is empty.
      PredictionCandidate emoji(1.0f, best_value, 0, 0, kEmojiMask);
      candidates_.insert(candidates_.begin() + std::min<size_t>(1, candidates_.size()),
                         std::move(emoji));
    }
    // Only the first suffix with a match adds an emoji, so at most one is inserted.
    return;
  }
}

void PredictionCandidateList::GetLastSegments(std::vector<std::string>* suffixes) const {
  suffixes->clear();
  const std::vector<Context> contexts = SegmentContext(kEmojiContextWords);
  const Context* best = nullptr;
  for (const Context& context : contexts) {
    // Takes the highest-scoring context; ties keep the earlier one.
    if (best == nullptr || context.second > best->second) best = &context;
  }
  if (best == nullptr) return;
  const std::vector<std::string>& words = best->first;
  // Example: words [a, b, c] give "abc", "bc" and "c".
  for (size_t i = 0; i < words.size(); ++i) {
    std::string suffix;
    for (size_t j = i; j < words.size(); ++j) suffix += words[j];
    suffixes->push_back(std::move(suffix));
  }
}

// ---------------------------------------------------------------------------------------------

void PredictionCandidateList::DebugLogCandidateList(int verbosity) const {
  VLOG(verbosity) << ">>>>>>>> Prediction Candidate List >>>>>>>>";
  // At most 100 candidates are logged.
  const size_t shown = std::min<size_t>(candidates_.size(), 100);
  for (size_t i = 0; i < shown; ++i) {
    VLOG(verbosity) << absl::StrFormat("[%3d] %s s:%8.4f", static_cast<int>(i), candidates_[i].word,
                                       candidates_[i].score);
  }
  VLOG(verbosity) << "<<<<<<<< Prediction Candidate List <<<<<<<<";
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
