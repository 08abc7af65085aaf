/*
 * Owns the state lattice and the shared store of state paths, and drives the configured
 * sub-decoders over them. ResetDecoderSetting copies the setting, clears the state lattice, caps
 * its in-edges and rebuilds the sub-decoders, each of which gets pointers to state_paths_ and
 * state_lattice_; the destructor drops the sub-decoders before those members go. Decoding runs in
 * two passes. DecodeFromPreViterbi trims from a vertex and lets every sub-decoder add states
 * vertex by vertex; DecodeFromPostViterbi takes the earliest vertex any sub-decoder changed. Both
 * passes then keep only the top in-edges per vertex, and GetIterator reads back the token indices
 * stored for a state.
 */
#include "i18n/input/engine/hmm/internal/decoder/state_decoder.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/decoder/auto_completion_state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_dictionary_state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/confident_state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/dictionary_state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/unknown_state_decoder.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using SubSetting = proto::SubStateDecoderSetting;

StateDecoder::StateDecoder(const TokenLattice& token_lattice,
                           const GenerationModelInterface* generation_model,
                           const GenerationModelInterface* secondary_generation_model,
                           const SeparatorManager& separator_manager,
                           const ViterbiDecoder* viterbi_decoder,
                           const TokenSelectionManager& token_selection_manager,
                           LatticeBestPathFromStartRecorder* from_start_recorder,
                           LatticeBestPathToEndRecorder* state_to_end_recorder,
                           LatticeBestPathToEndRecorder* token_to_end_recorder)
    : token_lattice_(token_lattice),
      generation_model_(generation_model),
      secondary_generation_model_(secondary_generation_model),
      separator_manager_(separator_manager),
      viterbi_decoder_(viterbi_decoder),
      token_selection_manager_(token_selection_manager),
      from_start_recorder_(from_start_recorder),
      state_to_end_recorder_(state_to_end_recorder),
      token_to_end_recorder_(token_to_end_recorder) {}

StateDecoder::~StateDecoder() { DestroySubDecoders(); }

void StateDecoder::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  // CreateSubDecoder reads decoder_setting_, so the copy must be in place before the sub-decoders
  // are rebuilt.
  decoder_setting_ = setting;
  state_lattice_.ResetFrom(0);
  // A negative setting is clamped to 0 before the unsigned cast, so -5 becomes 0 rather than a
  // huge cap.
  state_lattice_.set_max_in_edge_num(
      static_cast<uint32_t>(std::max(0, decoder_setting_.max_state_lattice_in_edges())));
  CreateSubDecoders();
}

void StateDecoder::SetGenerationModel(const GenerationModelInterface* model) {
  generation_model_ = model;
  // Each sub-decoder that already exists gets the new model; those built later read
  // generation_model_ in CreateSubDecoder.
  for (const auto& decoder : decoders_) decoder->SetGenerationModel(model);
}

void StateDecoder::SetTokenDictionary(const TokenDictionaryInterface* dictionary) {
  // Kept so that sub-decoders built later also receive it in CreateSubDecoders.
  token_dictionary_ = dictionary;
  for (const auto& decoder : decoders_) decoder->SetTokenDictionary(dictionary);
}

// Pops from the back, so sub-decoders are destroyed in the reverse order of their creation.
void StateDecoder::DestroySubDecoders() {
  while (!decoders_.empty()) decoders_.pop_back();
}

void StateDecoder::CreateSubDecoders() {
  DestroySubDecoders();
  // One sub-decoder is made per sub-setting, in their order; that order is the order in which the
  // sub-decoders run at each vertex.
  for (const SubSetting& sub_setting : decoder_setting_.sub_state_decoder_setting()) {
    std::unique_ptr<StateDecoderBase> decoder = CreateSubDecoder(sub_setting);
    // An unknown type is logged and skipped, so decoders_ can hold fewer entries than there are
    // sub-settings.
    if (decoder == nullptr) {
      LOG(ERROR) << "Unknown decoder type : " << static_cast<int>(sub_setting.type());
      continue;
    }
    decoders_.push_back(std::move(decoder));
  }
  // Only a dictionary already set is handed on; otherwise SetTokenDictionary hands it to them
  // later.
  if (token_dictionary_ != nullptr) {
    for (const auto& decoder : decoders_) decoder->SetTokenDictionary(token_dictionary_);
  }
}

std::unique_ptr<StateDecoderBase> StateDecoder::CreateSubDecoder(const SubSetting& sub_setting) {
  // These values come from the shared setting and are passed the same way to every sub-decoder
  // type that takes them.
  const proto::DecoderSetting& s = decoder_setting_;
  // Fields 22, 41, 21, 37, 23 and 28 of the decoder setting.
  const auto max_expanded_tokens = static_cast<uint32_t>(s.state_arbiter_int_option());
  const auto max_top_states = static_cast<uint32_t>(s.max_state_top_in_edges());
  const float initial_token_penalty = s.dictionary_path_score_offset();
  const float state_score_offset = s.viterbi_state_penalty();
  const float score_margin = s.state_arbiter_float_option();
  const bool word_start_requires_separator = s.require_selected_path_start();
  switch (sub_setting.type()) {
    case SubSetting::AUTO_COMPLETION_STATE_DECODER:
      // Sub-setting fields 3, 4, 5 and 17; decoder setting field 31.
      return std::make_unique<AutoCompletionStateDecoder>(
          token_lattice_, secondary_generation_model_, viterbi_decoder_, from_start_recorder_,
          state_to_end_recorder_, state_score_offset, sub_setting.prefix_length(),
          sub_setting.auto_completion_limit(), s.max_completion_candidates(),
          sub_setting.auto_completion_score(), sub_setting.entry_score_offset(), &state_paths_,
          &state_lattice_);
    // The BFS variant gets the sub-setting and the whole setting instead of the unpacked values,
    // and it is the only one given the state selection manager.
    case SubSetting::BFS_DICTIONARY_STATE_DECODER:
      return std::make_unique<BFSDictionaryStateDecoder>(
          token_lattice_, generation_model_, separator_manager_, token_selection_manager_,
          state_selection_manager_, from_start_recorder_, state_to_end_recorder_, &state_paths_,
          &state_lattice_, sub_setting, s);
    case SubSetting::CONFIDENT_STATE_DECODER:
      return std::make_unique<ConfidentStateDecoder>(
          token_lattice_, generation_model_, separator_manager_, token_selection_manager_,
          token_builder_, from_start_recorder_, state_to_end_recorder_, token_to_end_recorder_,
          max_expanded_tokens, max_top_states, initial_token_penalty, state_score_offset,
          score_margin, word_start_requires_separator, &state_paths_, &state_lattice_,
          sub_setting);
    case SubSetting::DICTIONARY_STATE_DECODER:
      return std::make_unique<DictionaryStateDecoder>(
          token_lattice_, generation_model_, separator_manager_, token_selection_manager_,
          from_start_recorder_, state_to_end_recorder_, token_to_end_recorder_,
          max_expanded_tokens, max_top_states, initial_token_penalty, state_score_offset,
          score_margin, word_start_requires_separator, &state_paths_, &state_lattice_);
    // Built from the same arguments as DictionaryStateDecoder.
    case SubSetting::T13N_DICTIONARY_STATE_DECODER:
      return std::make_unique<T13nDictionaryStateDecoder>(
          token_lattice_, generation_model_, separator_manager_, token_selection_manager_,
          from_start_recorder_, state_to_end_recorder_, token_to_end_recorder_,
          max_expanded_tokens, max_top_states, initial_token_penalty, state_score_offset,
          score_margin, word_start_requires_separator, &state_paths_, &state_lattice_);
    case SubSetting::UNKNOWN_STATE_DECODER:
      return std::make_unique<UnknownStateDecoder>(
          token_lattice_, separator_manager_, token_selection_manager_, token_builder_,
          from_start_recorder_, state_to_end_recorder_, &state_paths_, &state_lattice_,
          sub_setting);
    default:
      // Reaching here makes CreateSubDecoders log the type and skip it.
      return nullptr;
  }
}

void StateDecoder::DecodeFromPreViterbi(int vertex) {
  // A vertex inside the state lattice trims both the lattice and the path store from that vertex;
  // an out-of-range vertex skips the trimming, but the sub-decoders still run.
  if (vertex >= 0 && vertex < state_lattice_.vertex_count()) {
    state_lattice_.ResetFrom(static_cast<int16_t>(vertex));
    state_paths_.KeepBuckets(vertex);
  }
  // Index of the last token-lattice vertex; an empty lattice gives 0, so the loop still visits
  // vertex 0 once.
  const int last = token_lattice_.vertex_count() == 0
                       ? 0
                       : static_cast<int>(token_lattice_.vertex_count() - 1);
  for (int u = vertex; u <= last; ++u) {
    // Every sub-decoder handles vertex u before any of them moves to u + 1, so states made at
    // earlier vertices are in place for later ones.
    for (const auto& decoder : decoders_) decoder->DecodeVertexPreViterbi(u);
  }
  MarkTopStates(vertex);
}

void StateDecoder::DecodeFromPostViterbi(int vertex, int* first_changed_vertex) {
  *first_changed_vertex = kNoChangedVertex;
  for (const auto& decoder : decoders_) {
    // Each sub-decoder reports its own first changed vertex; the minimum is kept, so reports of 5
    // and 3 give 3.
    int mine = kNoChangedVertex;
    decoder->DecodeFromPostViterbi(vertex, &mine);
    *first_changed_vertex = std::min(*first_changed_vertex, mine);
  }
  // Top states are marked again from the earliest changed vertex onward.
  MarkTopStates(*first_changed_vertex);
}

void StateDecoder::MarkTopStates(int vertex) {
  // The cap comes from the same setting field that CreateSubDecoder passes to the sub-decoders as
  // max_top_states.
  const int top = decoder_setting_.max_state_top_in_edges();
  // Runs from max(vertex, 0) up to the smaller of the two lattices' vertex counts, so vertices
  // beyond the token lattice are left as they are.
  for (int i = std::max(vertex, 0);
       i < state_lattice_.vertex_count() && i < token_lattice_.vertex_count(); ++i) {
    const StateLattice::InEdges* states = state_lattice_.in_edges(static_cast<int16_t>(i));
    if (states == nullptr || states->empty()) continue;
    state_lattice_.ExtractTopInEdges(static_cast<int16_t>(i), top);
  }
}

void StateDecoder::ResetFrom(int vertex) {
  if (vertex >= 0 && vertex < state_lattice_.vertex_count()) {
    state_lattice_.ResetFrom(static_cast<int16_t>(vertex));
    state_paths_.KeepBuckets(vertex);
  }
  // Sub-decoders are reset from the vertex even when it lies outside the state lattice and no
  // trimming was done above.
  for (const auto& decoder : decoders_) decoder->ResetFrom(vertex);
}

bool StateDecoder::Compact(const lib::lattice::Range& range) {
  const int last = state_lattice_.vertex_count() == 0
                       ? 0
                       : static_cast<int>(state_lattice_.vertex_count() - 1);
  // Only a range ending at the last vertex is compacted: with 6 vertices, {2, 5} is compacted and
  // {2, 4} is refused, leaving the lattice untouched.
  if (static_cast<int16_t>(range.end) != last) return false;
  state_lattice_.Compact(static_cast<int16_t>(range.start), static_cast<int16_t>(range.end));
  return true;
}

StateDecoder::Iterator StateDecoder::GetIterator(const DecodingState& state) const {
  // path_info holds both the length and the offset of the state's token indices inside the bucket
  // at its end vertex.
  const size_t length = StatePathLength(state.path_info);
  const short* indices =
      state_paths_.GetObjects(state.end_vertex, StatePathOffset(state.path_info), length);
  // When no indices are stored there, an empty Iterator is returned.
  if (indices == nullptr) return Iterator();
  // The iterator walks the indices in [indices, indices + length) over the token lattice, starting
  // at the state's end vertex.
  return Iterator(&token_lattice_, state.end_vertex, indices, indices + length);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
