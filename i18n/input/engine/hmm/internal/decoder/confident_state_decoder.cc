/*
 * Decodes one vertex at a time. Per-vertex chain arrays (best in-edge index, summed score, ranking
 * score and initial count) are extended by Enumerate from the entries of earlier vertices and
 * walked backwards by SaveChain. Enumerate filters each vertex's in-edges, folds them into the
 * chain through UpdateChain and hands them to the breadth-first iterator through FeedIterator.
 * UpdateBestConfidentState then builds one state from the iterator's entries or, failing that,
 * from the chain, saves its edge indices in the token path store, and either appends the state or
 * overwrites an existing one. Vertices must be decoded in increasing order, since each reads the
 * chain entries of its edges' start vertices.
 */
#include "i18n/input/engine/hmm/internal/decoder/confident_state_decoder.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_iterator_input.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_builder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/lib/lattice/scored_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using EntryData = GenerationModelInterface::EntryData;
using SubSetting = proto::SubStateDecoderSetting;

// The recorders' score of every confident state, whatever its own scores.
constexpr float kConfidentRecorderScore = -80.0f;
// Word score of every token-path state, which is also added to its ranking score.
constexpr float kTokenPathWordScore = -80.0f;
// Bit 25 of a confident state's source.
constexpr int32_t kConfidentSourceBit = 0x2000000;
// Data source mask of the personal dictionary.
constexpr uint32_t kPersonalDictionaryMask = 16;
// An entry with this bit is taken only while no entry without it has been picked; after that, such
// entries are skipped.
constexpr uint32_t kConfidentEntryRestricted = 0x1;
// An entry with this bit adds kEmojiAnnotationState to the state.
constexpr uint32_t kConfidentEntryFlagBit1 = 0x2;
// An entry with this bit adds kEmojiState and withholds kViterbiState.
constexpr uint32_t kConfidentEntryFlagBit2 = 0x4;
// In-edges whose id carries this bit are never enumerated.
constexpr uint64_t kConfidentNotJoinableBit = uint64_t{1} << 26;
// State ids: a counter above the low 14 bits, which hold the primary source (all ones for a
// token-path state).
constexpr int kPrimarySourceBits = 14;
constexpr uint64_t kPrimarySourceMask = (uint64_t{1} << kPrimarySourceBits) - 1;
// The counter wraps at this modulus and then has 1 added, so the part of an id above the source
// bits is never zero.
constexpr uint64_t kStateCounterModulus = (uint64_t{1} << 50) - 1;
// Token-path states take the second set when their chain has a non-character token and
// token_path_state_option is off.
constexpr uint16_t kTokenPathFlags = 0x30C;
constexpr uint16_t kTokenPathFlagsWithoutCharacterPath = 0x308;

// A three-bit field of the id, so the result is always in 0..7.
int32_t TokenCategoryOf(uint64_t id) {
  return static_cast<int32_t>((id >> token_utils::kCategoryShift) & 0x7);
}

bool IsCharacterToken(uint64_t id) { return (id & token_utils::kCharacterTokenBit) != 0; }

}  // namespace

ConfidentStateDecoder::ConfidentStateDecoder(
    const TokenLattice& token_lattice, const GenerationModelInterface* generation_model,
    const SeparatorManager& separator_manager,
    const TokenSelectionManager& token_selection_manager, const TokenBuilder* token_builder,
    LatticeBestPathFromStartRecorder* from_start_recorder,
    LatticeBestPathToEndRecorder* to_end_recorder,
    LatticeBestPathToEndRecorder* /*second_to_end_recorder*/, uint32_t /*unused_1*/,
    uint32_t /*unused_2*/, float /*unused_3*/, float /*unused_4*/, float /*unused_5*/,
    bool /*unused_6*/, StatePathStore* token_path_store, StateLattice* state_lattice,
    const proto::SubStateDecoderSetting& setting)
    : token_lattice_(token_lattice),
      separator_manager_(separator_manager),
      token_selection_manager_(token_selection_manager),
      token_builder_(token_builder),
      from_start_recorder_(from_start_recorder),
      to_end_recorder_(to_end_recorder),
      state_lattice_(state_lattice),
      token_path_store_(token_path_store),
      setting_(setting),
      iterator_type_(setting.generation_model_iterator_type()) {
  // An empty accepted_token_kind leaves the set empty, which Enumerate treats as accepting every
  // language.
  for (int32_t language : setting_.accepted_token_kind()) token_languages_.insert(language);
  // With a null model, both iterators stay null and model_reset_ keeps its true initializer.
  if (generation_model != nullptr) SetGenerationModel(generation_model);
  // Vertex 0 is the chain root: score 0 and no best edge, so chains starting at 0 can always be
  // extended.
  chain_score_.assign(1, 0.0f);
  chain_ranking_score_.assign(1, 0.0f);
  best_edge_.assign(1, kInvalidIndex);
  // Vertex 0 is the floor of the confident vertices, so resuming with nothing else decoded starts
  // at vertex 1.
  confident_vertices_.push_back(0);
}

ConfidentStateDecoder::~ConfidentStateDecoder() = default;

bool ConfidentStateDecoder::GetWordFingerprint(const DecodingState* /*state*/,
                                               uint16_t* /*fingerprint*/) const {
  return false;
}

// Example: id (1 << 14) | 5 gives 5, and id (1 << 14) | 16383 gives -1.
int ConfidentStateDecoder::GetPrimaryDataSource(const DecodingState* state) const {
  const uint64_t source = state->id & kPrimarySourceMask;
  return source == kPrimarySourceMask ? -1 : static_cast<int>(source);
}

proto::CandidateStatus_Type ConfidentStateDecoder::GetCandidateType(
    const DecodingState* /*state*/) const {
  return proto::CandidateStatus::CONFIDENT_TOKEN_PATH;
}

// A fresh decode, so the state is appended to the state lattice rather than replacing one.
void ConfidentStateDecoder::DecodeVertexPreViterbi(int vertex) { DecodeVertex(vertex, false); }

void ConfidentStateDecoder::DecodeFromPostViterbi(int /*vertex*/, int* first_changed_vertex) {
  if (first_changed_vertex != nullptr) *first_changed_vertex = 32767;
}

void ConfidentStateDecoder::ResetFrom(int vertex) {
  ResetDecodedResult(vertex);
  // SubStateDecoderSetting field 15: resume_from_confident_vertex.
  if (!setting_.skip_before_last_decoded()) return;
  // Example: with confident vertices {0, 3, 5} and vertex 5, the reset leaves {0, 3}, so only
  // vertex 4 is re-decoded.
  const int resume = confident_vertices_.back() + 1;
  // Rewinds the iterator to the resume vertex, which is at or before where ResetDecodedResult left
  // it, so the re-decoded vertices can feed it again.
  if (bfs_iterator_ != nullptr) bfs_iterator_->ResetFrom(resume);
  for (int u = resume; u < vertex; ++u) DecodeVertex(u, true);
}

void ConfidentStateDecoder::SetGenerationModel(const GenerationModelInterface* model) {
  generation_model_ = model;
  if (model == nullptr) {
    token_iterator_.reset();
    bfs_iterator_.reset();
    model_reset_ = true;
    return;
  }
  // Used for exact-match lookups of single token strings and joined token strings in GetWholeWord
  // and GetWordOfEdge.
  token_iterator_.reset(model->GetTokenIterator(DictionaryInterface::EXACT_MATCH));
  const GenerationModelInterface::BFSIteratorOptions options;
  if (iterator_type_ == SubSetting::TOKEN_ITERATOR) {
    bfs_iterator_.reset(model->GetBFSTokenIterator(options));
  } else if (iterator_type_ == SubSetting::WORD_ITERATOR) {
    bfs_iterator_.reset(model->GetBFSWordIterator(options));
  } else {
    LOG(ERROR) << "Unknown iterator type : " << iterator_type_;
  }
  // Forces decoding to restart at vertex 0 or 1, since this decoder has fed the new iterators no
  // edges.
  model_reset_ = true;
}

void ConfidentStateDecoder::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  token_dictionary_ = dictionary;
}

void ConfidentStateDecoder::DecodeVertex(int vertex, bool resuming) {
  // Clears this vertex and everything after it first, so a re-decoded vertex never mixes old and
  // new chain entries.
  ResetDecodedResult(vertex);
  // Decoding vertex 0 or 1 clears the flag; any later vertex is refused until one of them has been
  // decoded.
  if (vertex >= 2 && model_reset_) {
    LOG(WARNING) << "Must decode from start vertex if generation model is "
                 << "reset, " << vertex;
    return;
  }
  model_reset_ = false;
  // Vertex 0 only clears results; no chain or state ends there.
  if (vertex <= 0) return;
  // Order matters: Enumerate fills this vertex's chain entry and iterator input, and
  // UpdateBestConfidentState reads both.
  Enumerate(vertex, resuming);
  UpdateBestConfidentState(vertex, resuming);
}

// Truncates every per-vertex array to `from` entries, so vertex `from` and later are dropped.
// Because `from` is at least 1, entry 0 is always kept; for example, vertex 0 keeps only entry 0.
void ConfidentStateDecoder::ResetDecodedResult(int vertex) {
  const int from = std::max(vertex, 1);
  if (setting_.skip_before_last_decoded()) {
    // Drops the confident vertices at or after the reset point, keeping 0 as a floor when none
    // remain.
    while (!confident_vertices_.empty() && confident_vertices_.back() >= from) {
      confident_vertices_.pop_back();
    }
    if (confident_vertices_.empty()) confident_vertices_.push_back(0);
  }
  const auto size = static_cast<size_t>(from);
  chain_score_.resize(size, 0.0f);
  chain_ranking_score_.resize(size, 0.0f);
  best_edge_.resize(size, kInvalidIndex);
  // chain_initials_ starts empty, so this resize also grows it; new slots get kMaxInitialCount.
  chain_initials_.resize(size, kMaxInitialCount);
  if (bfs_iterator_ != nullptr) bfs_iterator_->ResetFrom(from);
}

// Scans down from vertex - 1, capped by the separator count, for the nearest word boundary, with 0
// as the fallback. Example: boundaries at 2 and 6 with vertex 6 give 2, because 6 itself is not
// scanned.
int ConfidentStateDecoder::LastWordBoundaryBefore(int vertex) const {
  const int last = std::min(vertex - 1, separator_manager_.size() - 1);
  for (int u = last; u >= 1; --u) {
    if (separator_manager_.IsWordBoundary(u)) return u;
  }
  return 0;
}

void ConfidentStateDecoder::Enumerate(int vertex, bool resuming) {
  // Vertices past the lattice get no chain entry, so SaveChain fails for them.
  if (vertex >= token_lattice_.vertex_count()) return;
  const auto size = static_cast<size_t>(vertex) + 1;
  chain_score_.resize(size, 0.0f);
  chain_ranking_score_.resize(size, 0.0f);
  best_edge_.resize(size, kInvalidIndex);
  chain_initials_.resize(size, kMaxInitialCount);
  best_edge_[vertex] = kInvalidIndex;

  const TokenLattice::InEdges* edges = token_lattice_.in_edges(static_cast<int16_t>(vertex));
  if (edges == nullptr) return;
  const int boundary = LastWordBoundaryBefore(vertex);
  // When any in-edge is confident, only confident edges are used below; otherwise every edge is a
  // candidate.
  bool any_confident = false;
  for (size_t i = 0; i < edges->size() && !any_confident; ++i) {
    any_confident = (*edges)[i].confident;
  }

  for (size_t i = 0; i < edges->size(); ++i) {
    const TokenEdge& edge = (*edges)[i];
    if (any_confident && !edge.confident) continue;
    if ((edge.value.id & kConfidentNotJoinableBit) != 0 ||
        token_utils::IsUnknown(edge.value.id)) {
      continue;
    }
    if (!token_languages_.empty() && token_languages_.count(edge.value.language) == 0) continue;
    if (!token_selection_manager_.IsTokenEdgeCompatible(edge)) continue;
    // An edge starting before the last word boundary would cross it, so the chain and the iterator
    // only see edges inside the current word.
    if (edge.start_vertex < boundary) continue;
    // While resuming, edges that start before the last confident vertex kept are skipped, so
    // re-decoding does not reach back past the confident path already chosen.
    if (resuming && setting_.skip_before_last_decoded() &&
        (confident_vertices_.empty() || confident_vertices_.back() > edge.start_vertex)) {
      continue;
    }
    // Field 11 (use_confident_token_path) and field 13 (allow_tokens_without_word).
    std::string scratch;
    // The edge joins the chain when non-dictionary paths are accepted or the edge alone spells a
    // dictionary word.
    if (setting_.use_token_paths() &&
        (setting_.accept_non_dictionary_paths() || GetWordOfEdge(edge, &scratch))) {
      UpdateChain(vertex, edge, static_cast<int>(i));
    }
    // Field 14: use_dictionary_words.
    if (!setting_.use_dictionary_lookup()) break;
    FeedIterator(vertex, boundary, edge, static_cast<int>(i));
  }
}

// Extends the best chain ending at the edge's start vertex. Chains are compared by fewer initials
// first and then by higher ranking score; the summed score is carried along but never compared.
// Example: a chain with 1 initial and ranking -3 replaces one with 2 initials and ranking -1.
void ConfidentStateDecoder::UpdateChain(int vertex, const TokenEdge& edge, int index) {
  const int start = edge.start_vertex;
  // A start vertex other than 0 that no chain reaches cannot be extended.
  if (start != 0 && best_edge_[start] == kInvalidIndex) return;
  const float ranking = chain_ranking_score_[start] + edge.ranking_score;
  const int32_t initials =
      chain_initials_[start] + (token_utils::IsInitial(edge.original_value.id) ? 1 : 0);
  const bool replace =
      best_edge_[vertex] == kInvalidIndex || initials < chain_initials_[vertex] ||
      (initials == chain_initials_[vertex] && ranking > chain_ranking_score_[vertex]);
  if (!replace) return;
  best_edge_[vertex] = index;
  chain_score_[vertex] = chain_score_[start] + edge.score;
  chain_ranking_score_[vertex] = ranking;
  chain_initials_[vertex] = initials;
}

void ConfidentStateDecoder::FeedIterator(int vertex, int boundary, const TokenEdge& edge,
                                         int index) {
  if (bfs_iterator_ == nullptr) return;
  BFSIteratorInput input;
  input.start = edge.start_vertex;
  input.end = vertex;
  input.weight = edge.score;
  input.text = edge.value.encoded_string;
  input.unit_count = 0;
  input.edge_index = index;
  // Only edges starting exactly at the word boundary are marked as able to start a path.
  input.can_start = edge.start_vertex == boundary;
  const bool joinable = (edge.value.id & kConfidentNotJoinableBit) == 0;
  input.can_continue = joinable;
  input.continuable = joinable;
  input.property_bits = 0;
  // The word iterator files every edge under kAnyCategory; the token iterator files each edge
  // under its own category.
  const int32_t category = iterator_type_ == SubSetting::WORD_ITERATOR
                               ? token_utils::kAnyCategory
                               : TokenCategoryOf(edge.value.id);
  bfs_iterator_->Add(category, input);
}

void ConfidentStateDecoder::UpdateBestConfidentState(int vertex, bool resuming) {
  DecodingState state;
  // The dictionary state wins; the token-path state is tried only when no dictionary state is made
  // and use_token_paths is on.
  if (!MakeDictionaryState(vertex, &state) &&
      !(setting_.use_token_paths() && MakeTokenPathState(vertex, &state))) {
    return;
  }
  // A fresh decode appends the state and registers its span with both recorders at the fixed
  // score.
  if (!resuming) {
    state_lattice_->AddEdge(state);
    const ScoredEdge scored{state.start_vertex, state.end_vertex, kConfidentRecorderScore};
    from_start_recorder_->AddEdge(scored);
    to_end_recorder_->AddEdge(scored);
    return;
  }
  // A resumed decode overwrites the first confident state already ending at this vertex; when
  // there is none, the new state is dropped.
  StateLattice::InEdges* states = state_lattice_->mutable_in_edges(static_cast<int16_t>(vertex));
  if (states == nullptr) return;
  for (size_t i = 0; i < states->size(); ++i) {
    DecodingState& old = (*states)[i];
    if (old.decoder != nullptr &&
        old.decoder->GetCandidateType(&old) == proto::CandidateStatus::CONFIDENT_TOKEN_PATH) {
      old = state;
      return;
    }
  }
}

const TokenEdge* ConfidentStateDecoder::EdgeOf(const lib::lattice::EdgeStub& stub) const {
  // A negative index marks a stub with no lattice edge.
  if (stub.index < 0) return nullptr;
  return token_lattice_.in_edge_at(static_cast<int16_t>(stub.vertex),
                                   static_cast<uint32_t>(stub.index));
}

// Stubs come last edge first, so the path's start vertex is that of the final stub. Any missing
// edge fails the whole path.
bool ConfidentStateDecoder::UpdatePathInfo(uint64_t path_id, ConfidentPath* path) const {
  path->stubs.clear();
  if (!bfs_iterator_->GetReversedLatticeEdgePath(path_id, &path->stubs) || path->stubs.empty() ||
      EdgeOf(path->stubs.back()) == nullptr) {
    LOG(ERROR) << "Can't get the reversed lattice edge path";
    return false;
  }
  path->start_vertex = EdgeOf(path->stubs.back())->start_vertex;
  if (!bfs_iterator_->GetPathWeight(path_id, &path->weight)) {
    LOG(ERROR) << "Can't get weight of new reversed lattice edge path";
    return false;
  }
  path->has_initial = false;
  path->has_non_character = false;
  for (const lib::lattice::EdgeStub& stub : path->stubs) {
    const TokenEdge* edge = EdgeOf(stub);
    if (edge == nullptr) {
      LOG(ERROR) << "Can't get the reversed lattice edge path";
      return false;
    }
    path->has_initial |= token_utils::IsInitial(edge->value.id);
    path->has_non_character |= !IsCharacterToken(edge->value.id);
  }
  return true;
}

// Scans every entry the iterator holds for `vertex`. Personal-dictionary entries and paths not
// starting at the word boundary are skipped. Path info is refetched only when the status id
// changes, so consecutive entries of one path share it.
bool ConfidentStateDecoder::MakeDictionaryState(int vertex, DecodingState* state) {
  if (!setting_.use_dictionary_lookup() || bfs_iterator_ == nullptr) return false;
  bfs_iterator_->PrepareEntries(vertex);
  if (bfs_iterator_->Done()) return false;
  const int boundary = LastWordBoundaryBefore(vertex);

  float best_total = std::numeric_limits<float>::lowest();
  bool have_best = false;
  bool full_best = false;
  EntryData best_entry;
  ConfidentPath best_path;
  ConfidentPath path;
  bool have_path = false;
  uint64_t path_id = 0;
  for (; !bfs_iterator_->Done(); bfs_iterator_->Next()) {
    EntryData entry;
    if (!bfs_iterator_->GetEntryData(&entry)) {
      LOG(ERROR) << "Can't get the entry data.";
      continue;
    }
    if (full_best && (entry.flags & kConfidentEntryRestricted) != 0) continue;
    if ((entry.data_source_mask & kPersonalDictionaryMask) != 0) continue;
    if (!have_path || entry.status_id != path_id) {
      if (!UpdatePathInfo(entry.status_id, &path)) {
        LOG(ERROR) << "Update token path info fail.";
        continue;
      }
      have_path = true;
      path_id = entry.status_id;
    }
    if (path.start_vertex != boundary) continue;
    const float total = entry.token_score + path.weight + entry.word_score;
    const bool unrestricted = (entry.flags & kConfidentEntryRestricted) == 0;
    // An entry without the restricted bit replaces a restricted best even with a lower total;
    // after that, only a higher total wins. Example: restricted -5 is kept, then unrestricted -9
    // replaces it, then unrestricted -7 replaces that.
    if (total > best_total || (!full_best && unrestricted)) {
      best_entry = entry;
      best_path = path;
      best_total = total;
      full_best = unrestricted;
      have_best = true;
    }
  }
  if (!have_best) return false;
  // Saving fails when the store cannot address the path, and then no state is made.
  const int64_t offset = SavePath(best_path, vertex);
  if (offset < 0) return false;

  // Without a generation model, the primary source is 0.
  const int primary_source = generation_model_ == nullptr
                                 ? 0
                                 : generation_model_->GetPrimarySourceIndex(best_entry.entry_id);
  *state = DecodingState();
  state->id = NextStateId(primary_source);
  state->decoder = this;
  uint16_t flags = kConfirmedTokenPathState;
  if (best_entry.single_source) flags |= kSingleDataSourceState;
  if (best_entry.user_score != EntryData::kInvalidScore) flags |= kUserScoredState;
  // kViterbiState is set only when every token on the path is a character token and the entry
  // lacks flag bit 2.
  if ((best_entry.flags & kConfidentEntryFlagBit2) == 0 && !best_path.has_non_character) {
    flags |= kViterbiState;
  }
  if (best_entry.exact_match) flags |= kCompleteWordState;
  if (best_entry.full_word) flags |= kInVocabularyState;
  if ((best_entry.flags & kConfidentEntryFlagBit2) != 0) flags |= kEmojiState;
  if ((best_entry.flags & kConfidentEntryFlagBit1) != 0) flags |= kEmojiAnnotationState;
  state->flags = flags;
  state->word_id = best_entry.word_id;
  state->word_aux = best_entry.aux_id;
  state->path_info = MakeStatePathInfo(static_cast<size_t>(offset), best_path.stubs.size());
  state->start_vertex = static_cast<int16_t>(boundary);
  state->end_vertex = static_cast<int16_t>(vertex);
  state->word_score = best_entry.word_score;
  // The channel score holds the token and path parts of the total, so channel plus word score
  // equals the ranking score.
  state->channel_score = best_total - best_entry.word_score;
  state->ranking_score = best_total;
  state->extra_score = 0.0f;
  state->source = static_cast<int32_t>(best_entry.data_source_mask) | kConfidentSourceBit;
  return true;
}

bool ConfidentStateDecoder::MakeTokenPathState(int vertex, DecodingState* state) {
  const int boundary = LastWordBoundaryBefore(vertex);
  size_t count = 0;
  bool has_non_character = false;
  const int64_t offset = SaveChain(boundary, vertex, &count, &has_non_character);
  if (offset < 0) return false;
  *state = DecodingState();
  // Storing the full mask as the primary source makes GetPrimaryDataSource report -1 for this
  // state.
  state->id = NextStateId(static_cast<int>(kPrimarySourceMask));
  state->decoder = this;
  // Field 16: allow_character_path_flag.
  state->flags = has_non_character && !setting_.token_path_state_option()
                     ? kTokenPathFlagsWithoutCharacterPath
                     : kTokenPathFlags;
  state->word_id = 0;
  state->word_aux = 0;
  state->path_info = MakeStatePathInfo(static_cast<size_t>(offset), count);
  state->start_vertex = static_cast<int16_t>(boundary);
  state->end_vertex = static_cast<int16_t>(vertex);
  state->channel_score = chain_score_[vertex];
  state->word_score = kTokenPathWordScore;
  state->ranking_score = chain_score_[vertex] + kTokenPathWordScore;
  state->extra_score = 0.0f;
  state->source = kConfidentSourceBit;
  return true;
}

// Example: counter 0 with source 5 gives ((0 + 1) << 14) | 5 = 16389; sources are cut to their low
// 14 bits.
uint64_t ConfidentStateDecoder::NextStateId(int primary_source) {
  const uint64_t counter = state_counter_++;
  return (((counter % kStateCounterModulus) + 1) << kPrimarySourceBits) |
         (static_cast<uint64_t>(primary_source) & kPrimarySourceMask);
}

// Checks capacity first, then stores the stub indices last edge first. With resuming on, the
// edges' start vertices, in increasing order, replace the confident vertices.
int64_t ConfidentStateDecoder::SavePath(const ConfidentPath& path, int vertex) {
  if (!CanSaveStatePath(*token_path_store_, vertex, path.stubs.size())) return -1;
  std::vector<short> indices;
  std::deque<int32_t> starts;
  for (const lib::lattice::EdgeStub& stub : path.stubs) {
    indices.push_back(static_cast<short>(stub.index));
    // Every stub was already checked non-null in UpdatePathInfo.
    starts.push_front(EdgeOf(stub)->start_vertex);
  }
  if (setting_.skip_before_last_decoded()) confident_vertices_ = std::move(starts);
  return static_cast<int64_t>(
      token_path_store_->SaveObjects(vertex, indices.begin(), indices.end()));
}

// Walks best_edge_ back from `vertex` until reaching `boundary` or below. Example: best edges 5←3
// and 3←1 with boundary 1 save the index at 5, then the one at 3, and the confident vertices
// become {1, 3}.
int64_t ConfidentStateDecoder::SaveChain(int boundary, int vertex, size_t* count,
                                         bool* has_non_character) {
  if (vertex < 0 || static_cast<size_t>(vertex) >= best_edge_.size() ||
      best_edge_[vertex] == kInvalidIndex) {
    return -1;
  }
  std::vector<short> indices;
  std::deque<int32_t> starts;
  *has_non_character = false;
  for (int c = vertex; c > boundary;) {
    if (static_cast<size_t>(c) >= best_edge_.size() || best_edge_[c] == kInvalidIndex) return -1;
    const int32_t index = best_edge_[c];
    const TokenEdge* edge =
        token_lattice_.in_edge_at(static_cast<int16_t>(c), static_cast<uint32_t>(index));
    // Requiring each start to lie before `c` makes the walk strictly backwards, so it always ends.
    if (edge == nullptr || edge->start_vertex >= c) return -1;
    indices.push_back(static_cast<short>(index));
    // Longer chains cannot be addressed by a state, so they fail rather than being truncated.
    if (indices.size() > kMaxStatePathLength) return -1;
    starts.push_front(edge->start_vertex);
    if (!IsCharacterToken(edge->value.id)) *has_non_character = true;
    c = edge->start_vertex;
  }
  if (indices.empty() || !CanSaveStatePath(*token_path_store_, vertex, indices.size())) return -1;
  if (setting_.skip_before_last_decoded()) confident_vertices_ = std::move(starts);
  *count = indices.size();
  return static_cast<int64_t>(
      token_path_store_->SaveObjects(vertex, indices.begin(), indices.end()));
}

bool ConfidentStateDecoder::GetWord(const DecodingState* state, std::string* word) const {
  const size_t count = StatePathLength(state->path_info);
  // The indices come back last edge first, as SavePath and SaveChain wrote them.
  const short* indices =
      token_path_store_->GetObjects(state->end_vertex, StatePathOffset(state->path_info), count);
  if (indices == nullptr) return false;
  if (setting_.use_dictionary_lookup() &&
      GetWholeWord(indices, count, state->end_vertex, word)) {
    return true;
  }
  if (setting_.accept_non_dictionary_paths()) {
    return GetInputStrings(indices, count, state->end_vertex, word);
  }
  return GetSingleTokenWords(indices, count, state->end_vertex, word);
}

bool ConfidentStateDecoder::CollectPathEdges(const short* indices, size_t count, int end_vertex,
                                             std::vector<const TokenEdge*>* edges) const {
  edges->clear();
  int c = end_vertex;
  // Example: indices {2, 0} at end vertex 5 give in-edge 2 of vertex 5, then in-edge 0 of that
  // edge's start vertex; a negative index fails.
  for (size_t i = 0; i < count; ++i) {
    if (indices[i] < 0) return false;
    const TokenEdge* edge =
        token_lattice_.in_edge_at(static_cast<int16_t>(c), static_cast<uint32_t>(indices[i]));
    if (edge == nullptr) return false;
    edges->push_back(edge);
    c = edge->start_vertex;
  }
  return true;
}

// Joins the token strings first edge first, but only when every token shares the last edge's
// category. The joined string is looked up as one token, and the highest word score outside the
// personal dictionary wins.
bool ConfidentStateDecoder::GetWholeWord(const short* indices, size_t count, int end_vertex,
                                         std::string* word) const {
  if (token_iterator_ == nullptr) return false;
  word->clear();
  std::vector<const TokenEdge*> edges;
  if (!CollectPathEdges(indices, count, end_vertex, &edges) || edges.empty()) return false;
  const int32_t category = TokenCategoryOf(edges.front()->value.id);
  std::string joined;
  for (auto it = edges.rbegin(); it != edges.rend(); ++it) {
    if (TokenCategoryOf((*it)->value.id) != category) return false;
    joined += (*it)->value.encoded_string;
  }
  if (joined.empty()) return false;
  token_iterator_->Reset();
  if (!token_iterator_->PushTokenString(category, joined)) return false;
  float best_score = std::numeric_limits<float>::lowest();
  bool found = false;
  std::string candidate;
  for (; !token_iterator_->Done(); token_iterator_->Next()) {
    EntryData entry;
    if (!token_iterator_->GetEntryData(&entry)) continue;
    if ((entry.data_source_mask & kPersonalDictionaryMask) != 0) continue;
    if (entry.word_score > best_score && token_iterator_->GetWord(&candidate)) {
      best_score = entry.word_score;
      *word = candidate;
      found = true;
    }
  }
  return found;
}

bool ConfidentStateDecoder::GetInputStrings(const short* indices, size_t count, int end_vertex,
                                            std::string* word) const {
  if (token_dictionary_ == nullptr || token_builder_ == nullptr) return false;
  std::vector<const TokenEdge*> edges;
  if (!CollectPathEdges(indices, count, end_vertex, &edges)) return false;
  word->clear();
  for (const TokenEdge* edge : edges) {
    Token token;
    token_builder_->GetTokenFromTokenEdge(*edge, &token);
    // Edges arrive last edge first, so each string is prepended to read the word from the first
    // edge.
    word->insert(0, token.GetString(true));
  }
  return true;
}

bool ConfidentStateDecoder::GetSingleTokenWords(const short* indices, size_t count,
                                                int end_vertex, std::string* word) const {
  // An empty path succeeds without touching `word`.
  if (count == 0) return true;
  std::vector<const TokenEdge*> edges;
  if (!CollectPathEdges(indices, count, end_vertex, &edges)) return false;
  std::string result;
  std::string single;
  for (const TokenEdge* edge : edges) {
    // Every edge must spell a word on its own, or the whole path fails; words are prepended for
    // the same reason as in GetInputStrings.
    if (!GetWordOfEdge(*edge, &single)) return false;
    result.insert(0, single);
  }
  *word = std::move(result);
  return true;
}

// Takes the entry at the first position of an exact-match lookup, not the best-scored one.
bool ConfidentStateDecoder::GetWordOfEdge(const TokenEdge& edge, std::string* word) const {
  if (token_iterator_ == nullptr) return false;
  token_iterator_->Reset();
  if (!token_iterator_->PushTokenString(TokenCategoryOf(edge.value.id),
                                        edge.value.encoded_string) ||
      token_iterator_->Done()) {
    return false;
  }
  if (!token_iterator_->GetWord(word)) {
    word->clear();
    return false;
  }
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
