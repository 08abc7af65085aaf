/*
 * Implements the breadth-first dictionary decoder and its Latin state pruner. The constructor
 * configures the lookup arbiter and the iterator options before it builds the iterator, because
 * the iterator is made from those options. Each call to DecodeVertexPreViterbi resets the iterator
 * from the vertex, feeds it the vertex's in-edges (Enumerate), then reads the completed entries
 * back (AddNewStates). Each path's token edges are saved once, and each accepted entry becomes a
 * DecodingState. Completion states and multi-token initial-path states wait in per-vertex top-N
 * buffers that FlushCappedStates moves into the state lattice at the end of the vertex.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_dictionary_state_decoder.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "absl/log/log.h"
#include "absl/strings/str_replace.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_iterator_input.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_arbiters.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_pruner.h"
#include "i18n/input/engine/hmm/internal/decoder/state_selection_manager.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/lib/lattice/scored_edge.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using EntryData = GenerationModelInterface::EntryData;
using SubSetting = proto::SubStateDecoderSetting;

// ConfigurePathPruner accepts only this pruner name; any other name is logged and leaves the
// decoder without a state pruner.
constexpr char kLatinPathBasedStatePrunerName[] = "LatinPathBasedStatePruner";

// Entry flag bits: bit 0 marks a restricted word, bits 1 and 2 go into the state flags.
constexpr uint32_t kBfsEntryRestricted = 0x1;
// Bit 1 of the entry flags sets kEmojiAnnotationState in BfsStateFlags.
constexpr uint32_t kBfsEntryFlagBit1 = 0x2;
// Bit 2 of the entry flags sets kEmojiState and also keeps a dictionary-marked entry from becoming
// a Viterbi state.
constexpr uint32_t kBfsEntryFlagBit2 = 0x4;

// A token id with this bit set cannot join an open dictionary path: Enumerate clears both
// continuable and can_continue for it.
constexpr uint64_t kBfsNotJoinableBit = uint64_t{1} << 26;

// Three bits of the token id above kCategoryShift pick the iterator category for the token
// iterator.
int32_t CategoryOfToken(uint64_t id) {
  return static_cast<int32_t>((id >> token_utils::kCategoryShift) & 0x7);
}

// Maps one entry and its path to state flags. A path counts as confirmed only when none of its
// edges is unconfident and unselected.
uint16_t BfsStateFlags(const EntryData& entry,
                       const BFSDictionaryStateDecoder::TokenPathInfo& info) {
  uint16_t flags = 0;
  if (entry.single_source) flags |= kSingleDataSourceState;
  if (entry.user_score != EntryData::kInvalidScore) flags |= kUserScoredState;
  if (entry.dictionary_mark && (entry.flags & kBfsEntryFlagBit2) == 0) flags |= kViterbiState;
  if (entry.exact_match) flags |= kCompleteWordState;
  if (entry.full_word) flags |= kInVocabularyState;
  if (info.has_corrected) flags |= kCorrectedState;
  if ((entry.flags & kBfsEntryFlagBit2) != 0) flags |= kEmojiState;
  if ((entry.flags & kBfsEntryFlagBit1) != 0) flags |= kEmojiAnnotationState;
  if (!info.has_unconfirmed) flags |= kConfirmedTokenPathState;
  if (info.has_initial) flags |= kInitialTokenState;
  return flags;
}

}  // namespace

// Worked example: a path spelling 3 input units with edit distance 2 falls to the last rule and is
// pruned, while edit distance 1 keeps it.
bool LatinPathBasedStatePruner::ShouldPrune(
    const BFSDictionaryStateDecoder::TokenPathInfo& info) const {
  const int32_t length = info.input_length;
  const int32_t distance = info.edit_distance;
  if (length == 1) return distance > 0;
  if (length > 4) return distance > 2;
  return distance > 1;
}

// generation_model_ starts null and is set at the end through SetGenerationModel, so the iterator
// is built from the finished iterator_options_ and iterator_type_. completion_width_ is twice the
// completion candidate count, for example 5 gives 10. The top-N buffer's size is clamped at 0 for
// a negative width.
BFSDictionaryStateDecoder::BFSDictionaryStateDecoder(
    const TokenLattice& token_lattice, const GenerationModelInterface* generation_model,
    const SeparatorManager& separator_manager,
    const TokenSelectionManager& token_selection_manager,
    const StateSelectionManager* state_selection_manager,
    LatticeBestPathFromStartRecorder* from_start_recorder,
    LatticeBestPathToEndRecorder* to_end_recorder, StatePathStore* token_path_store,
    StateLattice* state_lattice, const proto::SubStateDecoderSetting& setting,
    const proto::DecoderSetting& decoder_setting)
    : token_lattice_(token_lattice),
      generation_model_(nullptr),
      separator_manager_(separator_manager),
      token_selection_manager_(token_selection_manager),
      state_selection_manager_(state_selection_manager),
      from_start_recorder_(from_start_recorder),
      to_end_recorder_(to_end_recorder),
      state_lattice_(state_lattice),
      token_path_store_(token_path_store),
      // Decoder setting fields 31, 21, 37 and 23.
      completion_width_(2 * decoder_setting.max_completion_candidates()),
      initial_token_penalty_(decoder_setting.dictionary_path_score_offset()),
      state_score_offset_(decoder_setting.viterbi_state_penalty()),
      pruning_margin_(decoder_setting.state_arbiter_float_option()),
      completion_penalty_(setting.entry_score_offset()),
      iterator_type_(setting.generation_model_iterator_type()),
      use_expanded_tokens_(setting.enumerate_all_token_edges()),
      // Decoder setting fields 28, 43, 56 and 12.
      word_start_requires_separator_(decoder_setting.require_selected_path_start()),
      character_token_boundaries_(decoder_setting.segment_prediction_context_by_viterbi()),
      ignore_character_token_boundaries_(decoder_setting.bfs_dictionary_option()),
      lazy_prefix_match_(decoder_setting.lazy_decoding()),
      completion_states_(static_cast<size_t>(std::max(completion_width_, 0))),
      setting_(setting) {
  // Must run before SetGenerationModel: it stores the arbiter pointer in iterator_options_, which
  // the iterator is built from.
  ConfigureLookup(setting, decoder_setting);
  ConfigureIteratorSearch(setting, decoder_setting);
  for (int32_t language : setting.accepted_token_kind()) token_languages_.insert(language);
  if (generation_model != nullptr) SetGenerationModel(generation_model);
  ConfigurePathPruner(setting);
  // When the sub setting has its own value, it overrides the decoder-wide value read in the
  // initializer list.
  if (setting.has_require_selected_path_start()) {
    word_start_requires_separator_ = setting.require_selected_path_start();
  }
  removed_strings_.assign(setting.removed_word_substrings().begin(),
                          setting.removed_word_substrings().end());
}

BFSDictionaryStateDecoder::~BFSDictionaryStateDecoder() {
  // The iterator points at the arbiter and asks this decoder for pruners: it goes first.
  bfs_iterator_.reset();
}

// An arbiter is built only for prefix lookup with a non-zero ratio. The Pinyin initial arbiter
// wraps whatever base arbiter results, including none, so arbiter_ and
// iterator_options_.path_arbiter may stay null.
void BFSDictionaryStateDecoder::ConfigureLookup(const proto::SubStateDecoderSetting& setting,
                                                const proto::DecoderSetting& decoder_setting) {
  std::unique_ptr<BFSPathArbiterInterface> base_arbiter;
  if (setting.lookup_type() == SubSetting::PREFIX) {
    iterator_options_.lookup_type = DictionaryInterface::PREFIX_MATCH;
    iterator_options_.prefix_match_min_units = setting.prefix_length();
    prefix_length_type_ = setting.prefix_length_type();
    // Field 10: the confident-token ratio of the prefix arbiters.
    const float ratio = setting.path_arbiter_threshold();
    if (ratio != 0.0f) {
      if (lazy_prefix_match_) {
        // Decoder setting field 60: prefix matches fire one vertex before the end.
        base_arbiter = std::make_unique<LazyDecodingPathArbiter>(
            token_lattice_, ratio, decoder_setting.word_based_input() ? 1 : 0);
      } else {
        base_arbiter = std::make_unique<NormalDecodingPathArbiter>(token_lattice_, ratio);
      }
    }
  }
  // Moderate or high optimisation turns the initial arbiter on, and ShouldSkipEdge then drops
  // unselected, unconfident initials.
  const auto level = decoder_setting.pinyin_initial_optimization_level();
  if (level == proto::DecoderSetting::MODERATE_OPTIMIZATION ||
      level == proto::DecoderSetting::HIGH_OPTIMIZATION) {
    initial_arbiter_on_ = true;
    arbiter_ = std::make_unique<PinyinInitialPathArbiter>(std::move(base_arbiter));
  } else {
    arbiter_ = std::move(base_arbiter);
  }
  iterator_options_.path_arbiter = arbiter_.get();
}

// The wildcard fields are copied only when best_state_limit_a is present. Without it, the iterator
// keeps its default options.
void BFSDictionaryStateDecoder::ConfigureIteratorSearch(
    const proto::SubStateDecoderSetting& setting, const proto::DecoderSetting& decoder_setting) {
  // Fields 21, 23 and 24: the three search parameters.
  if (setting.has_best_state_limit_a()) {
    iterator_options_.wildcard_char = setting.best_state_limit_a();
    iterator_options_.wildcard_low_byte = setting.best_state_limit_b();
    iterator_options_.wildcard_high_byte = setting.best_state_limit_c();
  }
  // Field 22: the iterator scores prefixes and caps its entries per vertex.
  if (setting.use_state_lattice_limits()) {
    iterator_options_.max_capped_results = decoder_setting.max_state_lattice_in_edges();
    // The same entry score offset also becomes completion_penalty_, which AddState adds to
    // non-exact entries.
    iterator_options_.non_exact_match_penalty = setting.entry_score_offset();
    iterator_options_.best_path_recorder = from_start_recorder_;
  }
  // Only high optimisation sets high_initial_optimization_, which Enumerate uses to bar unselected
  // initials from starting a word after the selected range.
  if (decoder_setting.pinyin_initial_optimization_level() ==
      proto::DecoderSetting::HIGH_OPTIMIZATION) {
    high_initial_optimization_ = true;
  }
}

void BFSDictionaryStateDecoder::ConfigurePathPruner(const proto::SubStateDecoderSetting& setting) {
  if (!setting.has_path_based_pruning_arbiter()) return;
  if (setting.path_based_pruning_arbiter() == kLatinPathBasedStatePrunerName) {
    path_pruner_ = std::make_unique<LatinPathBasedStatePruner>();
  } else {
    LOG(ERROR) << "Invalid path based pruning arbiter name: "
               << setting.path_based_pruning_arbiter();
  }
}

// Every non-empty removed string is deleted in setting order. For example, with removed string
// "-", the word "ab-cd" becomes "abcd".
bool BFSDictionaryStateDecoder::GetWord(const DecodingState* state, std::string* word) const {
  if (generation_model_ == nullptr || !generation_model_->GetWord(state->id, word)) return false;
  for (const std::string& removed : removed_strings_) {
    if (!removed.empty()) *word = absl::StrReplaceAll(*word, {{removed, ""}});
  }
  return true;
}

bool BFSDictionaryStateDecoder::GetWordFingerprint(const DecodingState* state,
                                                   uint16_t* fingerprint) const {
  return generation_model_ != nullptr &&
         generation_model_->GetWordFingerprint(state->id, fingerprint);
}

// Returns -1 when no generation model is set; otherwise it returns the model's answer for the
// state's entry id.
int BFSDictionaryStateDecoder::GetPrimaryDataSource(const DecodingState* state) const {
  return generation_model_ == nullptr ? -1 : generation_model_->GetPrimarySourceIndex(state->id);
}

proto::CandidateStatus_Type BFSDictionaryStateDecoder::GetCandidateType(
    const DecodingState* state) const {
  return (state->flags & kCompleteWordState) != 0 ? proto::CandidateStatus::STATE
                                                  : proto::CandidateStatus::AUTO_COMPLETION;
}

// The reset must come first so that paths the iterator built from this vertex on are dropped
// before this vertex's edges are added again. Without an iterator, the call only resets.
void BFSDictionaryStateDecoder::DecodeVertexPreViterbi(int vertex) {
  ResetFrom(vertex);
  if (bfs_iterator_ == nullptr) return;
  Enumerate(vertex);
  AddNewStates(vertex);
}

void BFSDictionaryStateDecoder::DecodeFromPostViterbi(int /*vertex*/, int* first_changed_vertex) {
  if (first_changed_vertex != nullptr) *first_changed_vertex = 32767;
}

void BFSDictionaryStateDecoder::ResetFrom(int vertex) {
  if (bfs_iterator_ != nullptr) bfs_iterator_->ResetFrom(vertex);
}

// The old iterator is destroyed by reset. Iterator types other than the token and word iterators
// leave bfs_iterator_ null, so later decoding adds nothing.
void BFSDictionaryStateDecoder::SetGenerationModel(const GenerationModelInterface* model) {
  generation_model_ = model;
  GenerationModelInterface::BFSIterator* iterator = nullptr;
  if (model != nullptr) {
    if (iterator_type_ == SubSetting::TOKEN_ITERATOR) {
      iterator = model->GetBFSTokenIterator(iterator_options_);
    } else if (iterator_type_ == SubSetting::WORD_ITERATOR) {
      iterator = model->GetBFSWordIterator(iterator_options_);
    }
  }
  bfs_iterator_.reset(iterator);
  // Registers this decoder so the iterator can ask CreatePruner for pruners; the destructor
  // releases the iterator first for this reason.
  if (bfs_iterator_ != nullptr) bfs_iterator_->SetPrunerFactory(this);
}

void BFSDictionaryStateDecoder::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  token_dictionary_ = dictionary;
}

// The caller takes ownership of the returned pruner.
BFSPrunerInterface* BFSDictionaryStateDecoder::CreatePruner() {
  if (pruning_margin_ == 0.0f) return nullptr;
  return new BFSPathPruner(pruning_margin_);
}

// A negative stub index means no edge. Otherwise the stub's index is the position among the
// vertex's in-edges, as Enumerate stored it in edge_index.
const TokenEdge* BFSDictionaryStateDecoder::EdgeOf(const lib::lattice::EdgeStub& stub) const {
  if (stub.index < 0) return nullptr;
  return token_lattice_.in_edge_at(static_cast<int16_t>(stub.vertex),
                                   static_cast<uint32_t>(stub.index));
}

// Four rules, in order, skip an edge. An unconfident expanded token, whose value differs from its
// original, is skipped unless expanded tokens are enabled. With the initial arbiter on, an
// unselected, unconfident initial is skipped. A language outside a non-empty accepted set is
// skipped. Last, an edge incompatible with the token selection is skipped.
bool BFSDictionaryStateDecoder::ShouldSkipEdge(const TokenEdge& edge, bool selected) const {
  if (!use_expanded_tokens_ && !edge.confident && edge.value.id != edge.original_value.id) {
    return true;
  }
  if (initial_arbiter_on_ && !selected && !edge.confident &&
      token_utils::IsInitial(edge.value.id)) {
    return true;
  }
  if (!token_languages_.empty() && token_languages_.count(edge.value.language) == 0) return true;
  return !token_selection_manager_.IsTokenEdgeCompatible(edge);
}

// Vertex 0 always lets a word start. Other vertices need a state-lattice path from vertex 0, and a
// vertex outside the checked range cannot start one.
bool BFSDictionaryStateDecoder::IsFromReachable(int from_vertex) const {
  if (from_vertex == 0) return true;
  if (from_vertex < 0 || from_vertex > state_lattice_->vertex_count()) return false;
  return state_lattice_->bitmaps().IsReachable(0, static_cast<int16_t>(from_vertex));
}

// Gives the units an edge adds toward the prefix match minimum, and 0 outside prefix lookup. For
// example, an edge with encoded string "zh" counts 2 under ENCODING_STRING_LENGTH, 1 under
// TOKEN_COUNT, and its input path length under INPUT_UNIT_COUNT.
int32_t BFSDictionaryStateDecoder::PrefixLengthOf(const TokenEdge& edge) const {
  if (iterator_options_.lookup_type != DictionaryInterface::PREFIX_MATCH) return 0;
  switch (prefix_length_type_) {
    case SubSetting::TOKEN_COUNT:
      return 1;
    case SubSetting::INPUT_UNIT_COUNT:
      return static_cast<int32_t>(edge.input_path_length);
    case SubSetting::ENCODING_STRING_LENGTH:
      return static_cast<int32_t>(edge.value.encoded_string.size());
    default:
      return 0;
  }
}

void BFSDictionaryStateDecoder::Enumerate(int vertex) {
  // With no state selection manager the selected range is taken to end at 0.
  const int selected_end =
      state_selection_manager_ == nullptr ? 0 : state_selection_manager_->GetSelectedRange().end;
  if (vertex < 0 || vertex >= token_lattice_.vertex_count()) return;
  const TokenLattice::InEdges* edges = token_lattice_.in_edges(static_cast<int16_t>(vertex));
  if (edges == nullptr) return;
  for (size_t i = 0; i < edges->size(); ++i) {
    const TokenEdge& edge = (*edges)[i];
    const bool selected = token_selection_manager_.IsTokenEdgeSelected(edge);
    if (ShouldSkipEdge(edge, selected)) continue;

    BFSIteratorInput input;
    input.start = edge.start_vertex;
    input.end = vertex;
    input.weight = edge.score;
    input.text = edge.value.encoded_string;
    // The edge's position in the in-edge list; the iterator returns it as a stub index, which
    // EdgeOf resolves back to this edge.
    input.edge_index = static_cast<int32_t>(i);
    const int from = input.start;
    bool from_reachable = IsFromReachable(from);
    // Under high initial optimisation an unselected initial may not start a word after the
    // selection.
    if (high_initial_optimization_ && !selected && token_utils::IsInitial(edge.value.id) &&
        from > selected_end) {
      from_reachable = false;
    }
    input.unit_count = PrefixLengthOf(edge);
    const bool character_token = (edge.value.id & token_utils::kCharacterTokenBit) != 0;
    // A separator is required before a word start either always, or, with character token
    // boundaries on and not ignored, only for character tokens. Vertex 0 is exempt.
    const bool separator_rule =
        word_start_requires_separator_ ||
        (character_token_boundaries_ && !ignore_character_token_boundaries_ && character_token);
    if (separator_rule && from != 0 && !separator_manager_.IsWordBoundary(from)) {
      from_reachable = false;
    }
    // can_start lets a new dictionary path begin at the edge's start. can_continue lets open paths
    // ending there extend across it, which a word boundary at that vertex forbids.
    input.can_start = from_reachable;
    const bool joinable = (edge.value.id & kBfsNotJoinableBit) == 0;
    input.continuable = joinable;
    input.can_continue = joinable && !separator_manager_.IsWordBoundary(from);
    const bool has_initial =
        token_utils::IsInitial(edge.value.id) || token_utils::IsInitial(edge.original_value.id);
    // Marks the input as an initial when either the current or the original token is an initial.
    input.property_bits = has_initial ? 1 : 0;
    const int32_t category = iterator_type_ == SubSetting::WORD_ITERATOR
                                 ? token_utils::kAnyCategory
                                 : CategoryOfToken(edge.value.id);
    bfs_iterator_->Add(category, input);
  }
}

// Scans down from min(vertex - 1, levels - 1) to 1. For example, with boundaries at 2 and 4,
// vertex 6 gives 4, and vertex 1 gives 0 because the loop never runs.
int BFSDictionaryStateDecoder::LastWordBoundaryBefore(int vertex) const {
  const int last = std::min(vertex - 1, separator_manager_.size() - 1);
  for (int u = last; u >= 1; --u) {
    if (separator_manager_.IsWordBoundary(u)) return u;
  }
  return 0;
}

// The iterator yields entries grouped by path id. Path information, the saved path and the start
// score are recomputed only when the id changes, so consecutive entries of one path share one
// saved path.
void BFSDictionaryStateDecoder::AddNewStates(int vertex) {
  bfs_iterator_->PrepareEntries(vertex);
  completion_states_.clear();
  initial_path_states_.clear();
  const int boundary = LastWordBoundaryBefore(vertex);

  TokenPathInfo info;
  // have_path is kept apart from path_id so that the first entry always loads its path, whatever
  // its id.
  bool have_path = false;
  bool path_saved = false;
  uint64_t path_id = 0;
  size_t path_offset = 0;
  float start_best_score = 0.0f;
  for (; !bfs_iterator_->Done(); bfs_iterator_->Next()) {
    EntryData entry;
    if (!bfs_iterator_->GetEntryData(&entry)) {
      LOG(ERROR) << "Can't get the entry data.";
      continue;
    }
    if (!have_path || entry.status_id != path_id) {
      // On failure the cached id is not updated, so a later entry of the same path tries again.
      if (!UpdateTokenPathInfo(entry.status_id, &info)) {
        LOG(ERROR) << "Update token path info fail.";
        continue;
      }
      have_path = true;
      path_id = entry.status_id;
      // A path longer than a state can address makes no states.
      path_saved = CanSaveStatePath(*token_path_store_, vertex, info.stubs.size());
      if (path_saved) path_offset = SaveTokenPath(info, vertex);
      start_best_score = from_start_recorder_->GetBestScoreFromStart(info.start_vertex);
    }
    if (info.pruned || !path_saved) continue;

    const int start = info.start_vertex;
    bool add = false;
    // A path must start at or after the last word boundary before the vertex. A full word not
    // starting at 0 must also start on a boundary, so it must start exactly there. For example,
    // with boundaries at 3 only and vertex 6, a full word starting at 3 is added but one starting
    // at 4 is not.
    if (character_token_boundaries_) {
      add = start >= boundary;
    } else if (entry.full_word && start != 0) {
      add = separator_manager_.IsWordBoundary(start) && start >= boundary;
    } else {
      add = start >= boundary;
    }
    if (add) AddState(info, entry, path_offset, vertex, start_best_score);
  }
  // Must follow the loop: the capped buffers hold the best states of this vertex only, and
  // clearing them lets the next vertex start empty.
  FlushCappedStates();
}

// Stubs come last edge first, so back() is the path's first edge and gives the start vertex. The
// flags and sums are recomputed across all edges, and any unresolvable stub fails the whole path.
bool BFSDictionaryStateDecoder::UpdateTokenPathInfo(uint64_t path_id, TokenPathInfo* info) const {
  info->stubs.clear();
  if (!bfs_iterator_->GetReversedLatticeEdgePath(path_id, &info->stubs) || info->stubs.empty()) {
    LOG(ERROR) << "Can't get the reversed lattice edge path";
    return false;
  }
  const TokenEdge* first = EdgeOf(info->stubs.back());
  if (first == nullptr) {
    LOG(ERROR) << "Can't get the reversed lattice edge path";
    return false;
  }
  info->start_vertex = first->start_vertex;
  if (!bfs_iterator_->GetPathWeight(path_id, &info->weight)) {
    LOG(ERROR) << "Can't get weight of new reversed lattice edge path";
    return false;
  }
  info->has_initial = false;
  info->has_corrected = false;
  info->has_unconfirmed = false;
  info->edit_distance = 0;
  info->input_length = 0;
  for (const lib::lattice::EdgeStub& stub : info->stubs) {
    const TokenEdge* edge = EdgeOf(stub);
    if (edge == nullptr) {
      LOG(ERROR) << "Can't get the reversed lattice edge path";
      return false;
    }
    info->has_initial |= token_utils::IsInitial(edge->original_value.id);
    info->has_corrected |= edge->corrected;
    info->has_unconfirmed |=
        !edge->confident && !token_selection_manager_.IsTokenEdgeSelected(*edge);
    info->edit_distance += edge->edit_distance;
    info->input_length += static_cast<int32_t>(edge->input_path_length);
  }
  info->pruned = path_pruner_ != nullptr && path_pruner_->ShouldPrune(*info);
  return true;
}

// Stores the path's in-edge indices under the end vertex, in the stubs' reversed order. The
// returned offset and the stub count form the state's path_info.
size_t BFSDictionaryStateDecoder::SaveTokenPath(const TokenPathInfo& info, int vertex) {
  std::vector<short> indices;
  indices.reserve(info.stubs.size());
  for (const lib::lattice::EdgeStub& stub : info.stubs) {
    indices.push_back(static_cast<short>(stub.index));
  }
  return token_path_store_->SaveObjects(vertex, indices.begin(), indices.end());
}

// channel_score is the entry's token score plus the path weight, plus completion_penalty_ for a
// non-exact entry and initial_token_penalty_ for a path with an initial. For example, token score
// -3, weight -1 and penalty -2 give -6 for a completion.
void BFSDictionaryStateDecoder::AddState(const TokenPathInfo& info, const EntryData& entry,
                                         size_t path_offset, int vertex, float start_best_score) {
  float channel_score = entry.token_score + info.weight;
  if (!entry.exact_match) {
    // A restricted entry is dropped when it is only a prefix match, or when its path holds a
    // corrected or unconfirmed edge.
    if ((entry.flags & kBfsEntryRestricted) != 0) return;
    channel_score += completion_penalty_;
  }
  if ((info.has_corrected || info.has_unconfirmed) && (entry.flags & kBfsEntryRestricted) != 0) {
    return;
  }
  if (info.has_initial) channel_score += initial_token_penalty_;

  DecodingState state;
  state.id = entry.entry_id;
  state.decoder = this;
  state.word_id = entry.word_id;
  state.word_aux = entry.aux_id;
  state.path_info = MakeStatePathInfo(path_offset, info.stubs.size());
  state.start_vertex = static_cast<int16_t>(info.start_vertex);
  state.end_vertex = static_cast<int16_t>(vertex);
  state.channel_score = channel_score;
  state.word_score = entry.word_score;
  // ranking_score adds the best score from vertex 0 to the path start, so states ending at the
  // same vertex compare over whole paths.
  state.ranking_score =
      state_score_offset_ + (state.channel_score + state.word_score + start_best_score);
  state.extra_score = 0.0f;
  state.source = static_cast<int32_t>(entry.data_source_mask);
  state.flags = BfsStateFlags(entry, info);

  const int32_t max_initial_path_states = setting_.max_states_per_length();
  // A completion goes to the completion buffer whenever the width is not negative. A multi-token
  // path with an initial is capped per span (vertex minus start) at max_states_per_length.
  // Everything else goes straight into the state lattice.
  if (completion_width_ >= 0 && !entry.exact_match) {
    completion_states_.push(state);
  } else if (max_initial_path_states >= 1 && info.has_initial && info.stubs.size() >= 2) {
    const int32_t span = vertex - info.start_vertex;
    auto it = initial_path_states_.find(span);
    if (it == initial_path_states_.end()) {
      it = initial_path_states_
               .emplace(span, StateTopN(static_cast<size_t>(max_initial_path_states)))
               .first;
    }
    it->second.push(state);
  } else {
    state_lattice_->AddEdge(state);
  }

  // Both recorders receive the edge even when a capped buffer later drops the state. Their score
  // leaves out the from-start score that ranking_score includes.
  const ScoredEdge scored{state.start_vertex, state.end_vertex,
                          state.channel_score + state.word_score + state_score_offset_};
  from_start_recorder_->AddEdge(scored);
  to_end_recorder_->AddEdge(scored);
}

// Moves the surviving completion states and the survivors of each initial-path span into the state
// lattice, then empties both buffers.
void BFSDictionaryStateDecoder::FlushCappedStates() {
  for (size_t i = 0; i < completion_states_.size(); ++i) {
    state_lattice_->AddEdge(completion_states_[i]);
  }
  completion_states_.clear();
  for (auto& [span, states] : initial_path_states_) {
    for (size_t i = 0; i < states.size(); ++i) state_lattice_->AddEdge(states[i]);
  }
  initial_path_states_.clear();
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
