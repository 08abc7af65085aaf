/*
 * Turns dictionary matches over the token lattice into DecodingStates. DecodeVertexPreViterbi has
 * a TokenPathMatcher, built over a StateArbiter for the generation model, enumerate token paths at
 * a vertex. For each path that begins at a word start, the matcher delegate caches running scores
 * and flags per position and AddStatesOfPath makes one state for each entry of the model's
 * iterator. Each state goes into the state lattice and its scored edge into both best-path
 * recorders. SetGenerationModel rebuilds the arbiter and matcher, and the transliteration subclass
 * strips schwa-deletion marks from words.
 */
#include "i18n/input/engine/hmm/internal/decoder/dictionary_state_decoder.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "absl/log/check.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/lib/lattice/scored_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using EntryData = GenerationModelInterface::EntryData;

// The mark that transliteration dictionaries write where a schwa is deleted.
constexpr absl::string_view kSchwaDeletionMark = "%";

// Entry flag bits read by the state flags.
constexpr uint32_t kEntryFlagSingleSource = 0x1;
// Entries with kEntryFlagBit1 become emoji-annotation states.
constexpr uint32_t kEntryFlagBit1 = 0x2;
// Entries with kEntryFlagBit2 become emoji states and do not get kViterbiState.
constexpr uint32_t kEntryFlagBit2 = 0x4;

// The token edge a stub names; the matcher hands out only stubs of kept edges.
const TokenEdge& EdgeOf(const TokenLattice& lattice, const lib::lattice::EdgeStub& stub) {
  // A missing edge stops the process through CHECK instead of returning null.
  const TokenEdge* edge =
      lattice.in_edge_at(static_cast<int16_t>(stub.vertex), static_cast<uint32_t>(stub.index));
  CHECK(edge != nullptr) << "token path names in-edge " << stub.index << " of vertex "
                         << stub.vertex << ", which the token lattice does not hold";
  return *edge;
}

bool HasInitialToken(const TokenEdge& edge) {
  return token_utils::IsInitial(edge.original_value.id);
}

// kViterbiState and kEmojiState depend on the same bit in opposite ways, so a state always has
// exactly one of the two.
uint16_t StateFlagsOf(const EntryData& entry, bool corrected) {
  uint16_t flags = 0;
  if (entry.single_source) flags |= kSingleDataSourceState;
  if (entry.user_score != EntryData::kInvalidScore) flags |= kUserScoredState;
  if ((entry.flags & kEntryFlagBit2) == 0) flags |= kViterbiState;
  if (entry.exact_match) flags |= kCompleteWordState;
  if (entry.full_word) flags |= kInVocabularyState;
  if (corrected) flags |= kCorrectedState;
  if ((entry.flags & kEntryFlagBit2) != 0) flags |= kEmojiState;
  if ((entry.flags & kEntryFlagBit1) != 0) flags |= kEmojiAnnotationState;
  return flags;
}

// An entry as the iterator fills it over these presets.
EntryData PresetEntry() {
  // Every score starts as kInvalidScore and every boolean as true, so a user score the iterator
  // leaves unset gives no kUserScoredState.
  EntryData entry;
  entry.entry_id = EntryData::kInvalidEntryId;
  entry.token_score = EntryData::kInvalidScore;
  entry.system_score = EntryData::kInvalidScore;
  entry.user_score = EntryData::kInvalidScore;
  entry.user_token_score = EntryData::kInvalidScore;
  entry.optional_score = EntryData::kInvalidScore;
  entry.optional_token_score = EntryData::kInvalidScore;
  entry.word_score = EntryData::kInvalidScore;
  entry.flags = 0;
  entry.single_source = true;
  entry.exact_match = true;
  entry.full_word = true;
  return entry;
}

}  // namespace

// Clearing here means that the first path of each enumeration shares no prefix with paths from an
// earlier one.
void DictionaryStateDecoder::TokenLatticeMatcherDelegate::OnEnumerateStart() {
  cache_.stubs.clear();
  cache_.scores.clear();
  cache_.has_initial.clear();
  cache_.has_corrected.clear();
  cache_.indices.clear();
}

bool DictionaryStateDecoder::TokenLatticeMatcherDelegate::OnPathMatched(
    GenerationModelInterface::TokenIterator* const& iterator,
    const std::vector<lib::lattice::EdgeStub>& path) {
  if (path.empty()) return true;
  // Paths are stored from their last edge back, so path.back() is the first token and its start
  // vertex is where the word would begin.
  const TokenEdge& first_token = EdgeOf(decoder_->token_lattice_, path.back());
  // Paths that do not start at a word start produce no states and leave the cache untouched.
  if (!decoder_->IsWordStart(first_token.start_vertex)) return true;
  CachePath(path);
  decoder_->AddStatesOfPath(iterator, cache_);
  return true;
}

void DictionaryStateDecoder::TokenLatticeMatcherDelegate::CachePath(
    const std::vector<lib::lattice::EdgeStub>& path) {
  // Reuses the longest prefix whose stub indices match the cached ones and recomputes only the
  // rest. E.g. cached indices [3, 1, 0] against [3, 1, 2] keep two entries and append one.
  const size_t common_limit = std::min(cache_.stubs.size(), path.size());
  size_t shared = 0;
  while (shared < common_limit && cache_.stubs[shared].index == path[shared].index) ++shared;
  cache_.stubs.resize(shared);
  cache_.scores.resize(shared);
  cache_.has_initial.resize(shared);
  cache_.has_corrected.resize(shared);
  cache_.indices.resize(shared);
  for (size_t i = shared; i < path.size(); ++i) {
    AppendToCache(path[i], EdgeOf(decoder_->token_lattice_, path[i]));
  }
}

// Each cache vector is a running value from the path's front: scores are prefix sums (edge scores
// -1 and -0.5 give -1 and -1.5), and the flags are running ORs, so back() describes the whole
// path.
void DictionaryStateDecoder::TokenLatticeMatcherDelegate::AppendToCache(
    const lib::lattice::EdgeStub& stub, const TokenEdge& edge) {
  const bool first = cache_.stubs.empty();
  cache_.stubs.push_back(stub);
  cache_.scores.push_back(first ? edge.score : cache_.scores.back() + edge.score);
  cache_.has_initial.push_back(HasInitialToken(edge) || (!first && cache_.has_initial.back()));
  cache_.has_corrected.push_back(edge.corrected || (!first && cache_.has_corrected.back()));
  cache_.indices.push_back(static_cast<int16_t>(stub.index));
}

DictionaryStateDecoder::DictionaryStateDecoder(
    const TokenLattice& token_lattice, const GenerationModelInterface* generation_model,
    const SeparatorManager& separator_manager,
    const TokenSelectionManager& token_selection_manager,
    LatticeBestPathFromStartRecorder* from_start_recorder,
    LatticeBestPathToEndRecorder* state_to_end_recorder,
    LatticeBestPathToEndRecorder* /*token_to_end_recorder*/, uint32_t max_expanded_tokens,
    uint32_t /*max_top_states*/, float initial_token_penalty, float state_score_offset,
    float score_margin, bool word_start_requires_separator, StatePathStore* state_paths,
    StateLattice* state_lattice)
    : token_lattice_(token_lattice),
      generation_model_(generation_model),
      separator_manager_(separator_manager),
      token_selection_manager_(token_selection_manager),
      from_start_recorder_(from_start_recorder),
      state_to_end_recorder_(state_to_end_recorder),
      state_lattice_(state_lattice),
      state_paths_(state_paths),
      max_expanded_tokens_(max_expanded_tokens),
      initial_token_penalty_(initial_token_penalty),
      state_score_offset_(state_score_offset),
      score_margin_(score_margin),
      word_start_requires_separator_(word_start_requires_separator),
      delegate_(std::make_unique<TokenLatticeMatcherDelegate>(this)) {
  // The delegate is created in the initializer list, before this call, because the matcher is
  // given its address.
  MakeArbiterAndMatcher();
}

DictionaryStateDecoder::~DictionaryStateDecoder() = default;

void DictionaryStateDecoder::MakeArbiterAndMatcher() {
  // The matcher points at the arbiter: it goes first and comes back second.
  matcher_.reset();
  arbiter_ = std::make_unique<StateArbiter>(generation_model_, &separator_manager_,
                                            &token_selection_manager_,
                                            static_cast<int>(max_expanded_tokens_), score_margin_);
  // delegate_ is owned by this decoder and is not rebuilt, so the pointer stays valid across
  // rebuilds.
  matcher_ = std::make_unique<TokenPathMatcher>(&token_lattice_, delegate_.get(), arbiter_.get());
}

// The state id is the entry id given by AddStatesOfPath, so the model looks the word up by entry.
bool DictionaryStateDecoder::GetWord(const DecodingState* state, std::string* word) const {
  return generation_model_ != nullptr && generation_model_->GetWord(state->id, word);
}

bool DictionaryStateDecoder::GetWordFingerprint(const DecodingState* state,
                                                uint16_t* fingerprint) const {
  return generation_model_ != nullptr &&
         generation_model_->GetWordFingerprint(state->id, fingerprint);
}

int DictionaryStateDecoder::GetPrimaryDataSource(const DecodingState* state) const {
  // -1 stands for no source when no model is set.
  return generation_model_ == nullptr ? -1 : generation_model_->GetPrimarySourceIndex(state->id);
}

proto::CandidateStatus_Type DictionaryStateDecoder::GetCandidateType(
    const DecodingState* /*state*/) const {
  return proto::CandidateStatus::STATE;
}

// Clears whatever ResetFrom clears from the vertex on, then adds the states of every matched path
// there.
void DictionaryStateDecoder::DecodeVertexPreViterbi(int vertex) {
  ResetFrom(vertex);
  matcher_->Enumerate(vertex);
}

void DictionaryStateDecoder::DecodeFromPostViterbi(int /*vertex*/, int* first_changed_vertex) {
  // Writes 32767, the largest int16_t value, the type that vertices use.
  if (first_changed_vertex != nullptr) *first_changed_vertex = 32767;
}

void DictionaryStateDecoder::ResetFrom(int /*vertex*/) {}

void DictionaryStateDecoder::SetGenerationModel(const GenerationModelInterface* model) {
  generation_model_ = model;
  MakeArbiterAndMatcher();
}

void DictionaryStateDecoder::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  token_dictionary_ = dictionary;
}

// Vertex 0 always qualifies. Any later vertex must lie within the state lattice's vertex count and
// be reachable from 0 there, e.g. an unreachable vertex 3 gives false before separators are
// checked.
bool DictionaryStateDecoder::IsWordStart(int vertex) const {
  if (vertex < 0) return false;
  if (vertex > 0 && (state_lattice_->vertex_count() < vertex ||
                     !state_lattice_->bitmaps().IsReachable(0, static_cast<int16_t>(vertex)))) {
    return false;
  }
  // When separators are required, the vertex must also be a word boundary.
  return !word_start_requires_separator_ || separator_manager_.IsWordBoundary(vertex);
}

void DictionaryStateDecoder::AddStatesOfPath(
    GenerationModelInterface::TokenIterator* iterator,
    const TokenLatticeMatcherDelegate::CachedPathInfo& cache) {
  // The state spans from the first token's start vertex to the vertex where the last edge ends.
  const int start = EdgeOf(token_lattice_, cache.stubs.back()).start_vertex;
  const int end = cache.stubs.front().vertex;
  float path_score = cache.scores.back();
  // The penalty is added once if any token on the path is an initial, however many there are.
  if (cache.has_initial.back()) path_score += initial_token_penalty_;
  const bool corrected = cache.has_corrected.back();
  // When the path cannot be stored, the whole path yields no states.
  if (!CanSaveStatePath(*state_paths_, end, cache.indices.size())) return;
  const size_t offset =
      state_paths_->SaveObjects(end, cache.indices.begin(), cache.indices.end());
  // The best score from vertex 0 to the state's start, which turns the state's local score into a
  // ranking over the whole input.
  const float prefix_score = from_start_recorder_->GetBestScoreFromStart(start);

  for (; !iterator->Done(); iterator->Next()) {
    EntryData entry = PresetEntry();
    iterator->GetEntryData(&entry);
    // On a corrected path, entries whose flags carry bit 0x1 are dropped.
    if (corrected && (entry.flags & kEntryFlagSingleSource) != 0) continue;

    DecodingState state;
    state.id = entry.entry_id;
    state.decoder = this;
    state.flags = StateFlagsOf(entry, corrected);
    state.word_id = entry.word_id;
    state.word_aux = entry.aux_id;
    // Packs the offset of the saved path and its token count, as DecodingState::path_info lays
    // them out.
    state.path_info = MakeStatePathInfo(offset, cache.indices.size());
    state.start_vertex = static_cast<int16_t>(start);
    state.end_vertex = static_cast<int16_t>(end);
    state.channel_score = path_score + entry.token_score;
    state.word_score = entry.word_score;
    // E.g. prefix -2, channel -2 (path -1.5 plus token -0.5), word -1 and offset 0.5 give a
    // ranking of -4.5.
    state.ranking_score =
        prefix_score + state.channel_score + state.word_score + state_score_offset_;
    state.extra_score = 0.0f;
    state.source = static_cast<int32_t>(entry.data_source_mask);
    state_lattice_->AddEdge(state);

    // The recorders get the state's own score without the prefix, since they build best paths from
    // edge scores.
    const ScoredEdge scored{static_cast<int16_t>(start), static_cast<int16_t>(end),
                            state.channel_score + state.word_score + state_score_offset_};
    from_start_recorder_->AddEdge(scored);
    state_to_end_recorder_->AddEdge(scored);
  }
}

bool T13nDictionaryStateDecoder::GetWord(const DecodingState* state, std::string* word) const {
  if (!DictionaryStateDecoder::GetWord(state, word)) return false;
  // Removes every '%' in the word, e.g. "ab%c" becomes "abc"; when the base lookup fails, the word
  // is not touched.
  word->erase(std::remove(word->begin(), word->end(), kSchwaDeletionMark[0]), word->end());
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
