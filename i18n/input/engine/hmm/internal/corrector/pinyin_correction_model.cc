/*
 * Builds the corrected pinyin edges of the correction lattice, one input vertex at a time, and
 * keeps per-vertex bookkeeping for a token-level Viterbi search that judges corrected tokens.
 * CorrectInputVertex first cuts segment_boundaries_, segment_starts_ and token_states_ back to the
 * vertex being decoded and resets the search. It then copies the confident edge and runs the four
 * typo generators, each appending to the last correction vertex through AddCorrectedInputEdge.
 * ShouldPrune later feeds uncorrected tokens into the search as TokenStates owned by
 * token_states_, and Rank adds the candidate tokens and keeps those that end a best path.
 * CorrectInputVertex must have run for a vertex before tokens ending there reach ShouldPrune or
 * Rank, because GetEndVertexIndex reads the length of the boundary list.
 */
#include "i18n/input/engine/hmm/internal/corrector/pinyin_correction_model.h"

#include <algorithm>
#include <set>
#include <utility>

#include "i18n/input/engine/hmm/internal/corrector/correction_model_utils.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Marks a missing input edge in an encoded edge index; the two-letter, missing and fuzzy
// corrections check for it before they read the lattice.
constexpr uint32_t kNoPinyinEdge = CorrectionModelUtils::kInvalidEdgeIndex;
// The language field of every edge made by AddCorrectedInputEdge.
constexpr int32_t kChinese = 16;
// ShouldPrune considers a token only when its id has at least one of these bits set.
constexpr uint64_t kCorrectableTokenBits = (uint64_t{1} << 22) | token_utils::kSourceTokenBit;

// Registers the model by name, so the correction model registry can create it with the setting as
// its only argument.
const auto kPinyinModelRegistration =
    util_registration::internal::RegisterStatically<CorrectionModelRegisterer>(
        "PinyinCorrectionModel", "i18n/input/engine/hmm/internal/corrector/pinyin_correction_model",
        util_registration::ClassRegisterer<
            CorrectionModelInterface,
            const proto::CorrectionModelSetting&>::Create<PinyinCorrectionModel>);

// The confident edge of `vertex` (first confident NORMAL_INPUT in-edge with a text).
const InputEdge* ConfidentEdge(const InputLattice& lattice, int vertex, unsigned* index) {
  // Vertex 0 and any vertex outside the int16_t range yield no confident edge; the check also
  // keeps the casts below from wrapping.
  if (vertex <= 0 || vertex > 0x7FFF) return nullptr;
  if (!CorrectionModelUtils::FindConfidentInputIndex(lattice, static_cast<short>(vertex), nullptr,
                                                     index)) {
    return nullptr;
  }
  return lattice.in_edge_at(static_cast<int16_t>(vertex), *index);
}

// The in-edge `i1` of `vertex` and the in-edge `i2` of its start, which a two-letter correction
// reads: false when either is missing or the first starts at a separator.
bool LetterPairEndingAt(const InputLattice& lattice, const SeparatorManager& separator_manager,
                        int vertex, unsigned i1, unsigned i2, const InputEdge** e1,
                        const InputEdge** e2) {
  // Either index missing means one of the two letters has no confident edge, so no pair can be
  // formed.
  if (i1 == kNoPinyinEdge || i2 == kNoPinyinEdge) return false;
  *e1 = lattice.in_edge_at(static_cast<int16_t>(vertex), i1);
  // A first letter that starts at a separator would pair with a letter across the separator, so
  // the pair is refused.
  if (*e1 == nullptr || separator_manager.IsSeparator((*e1)->start_vertex)) return false;
  *e2 = lattice.in_edge_at((*e1)->start_vertex, i2);
  return *e2 != nullptr;
}

}  // namespace

// The setting is copied, so later changes to the caller's proto don't reach the model. The
// delegate is built before the decoder, which is then initialized with a pointer to it.
PinyinCorrectionModel::PinyinCorrectionModel(const proto::CorrectionModelSetting& setting)
    : setting_(setting),
      viterbi_delegate_(std::make_unique<TokenViterbiDecoderDelegate>(setting.viterbi_beam_width())),
      viterbi_decoder_(std::make_unique<lib::viterbi::ViterbiDecoder<TokenState>>()) {
  lib::viterbi::ViterbiDecoderOptions options;
  // The size comes from a setting; a negative one means no search rather than a huge one.
  options.nbest = static_cast<uint32_t>(std::max(setting.viterbi_nbest_size(), 0));
  viterbi_decoder_->Initialize(options, viterbi_delegate_.get());
}

PinyinCorrectionModel::~PinyinCorrectionModel() = default;

// The delegate scores with this model and reads its order, so the decoder is asked to refresh
// after the change. A null model makes Rank drop every token.
void PinyinCorrectionModel::SetLanguageModel(LanguageModelReaderBase* model) {
  viterbi_delegate_->language_model_ = model;
  viterbi_decoder_->RefreshData();
}

// Every call appends exactly one correction vertex, also for an out-of-range vertex, so the
// correction lattice grows by one vertex per decoded input vertex.
void PinyinCorrectionModel::CorrectInputVertex(const InputLattice& input_lattice,
                                               const SeparatorManager& separator_manager,
                                               const VertexMap& vertex_map, int v,
                                               CorrectionLattice* correction_lattice) {
  correction_lattice->emplace_back();
  // An out-of-range vertex leaves the appended vertex empty and the bookkeeping untouched.
  if (v < 0 || v > 0x7FFF) return;
  // The index of the vertex just appended; every edge made for `v` ends there.
  const int c = static_cast<int>(correction_lattice->size()) - 1;

  // Re-decoding a vertex forgets what was recorded for it and for every later vertex.
  const size_t keep = static_cast<size_t>(v);
  // Entries at `v` and later are dropped, and the new entry for `v` starts as false. Example: with
  // 5 entries and v = 2, entries 0 and 1 stay and a false entry 2 is added.
  if (segment_boundaries_.size() > keep) segment_boundaries_.resize(keep);
  segment_boundaries_.resize(keep + 1, false);
  // Vertex 0 always starts a segment, also when `v` is 0.
  segment_boundaries_[0] = true;
  // The segment start in force just before `v`, which the new vertex inherits unless it turns out
  // to have no confident edge. It is 0 for v = 0 or when nothing was recorded, and the last
  // recorded start when the list is shorter than `v`.
  const int16_t previous_start =
      keep == 0 || segment_starts_.empty()
          ? 0
          : segment_starts_[std::min(keep, segment_starts_.size()) - 1];
  // When a later segment is dropped, the search's relative vertices hold its states, which are
  // freed below: the whole search restarts rather than extend them.
  bool dropped_a_segment = false;
  for (size_t i = keep; i < segment_starts_.size(); ++i) {
    // A recorded start at `v` or later that differs from the inherited one means that a segment
    // began after v - 1.
    if (segment_starts_[i] != previous_start) dropped_a_segment = true;
  }
  if (segment_starts_.size() > keep) segment_starts_.resize(keep);
  segment_starts_.resize(keep + 1, previous_start);
  // Resets at the position of `v` relative to the inherited segment start, or from relative vertex
  // 1 after a dropped segment. Example: with segment start 3 and v = 5, the reset is from 2. The
  // reset runs before the states are freed below.
  viterbi_decoder_->ResetFrom(dropped_a_segment ? 1 : v - CurrentSegmentStart());
  if (token_states_.size() > keep) token_states_.resize(keep);
  token_states_.resize(keep + 1);

  unsigned i1 = 0;
  const InputEdge* e1 = ConfidentEdge(input_lattice, v, &i1);
  // Without a confident edge, `v` starts a new segment and is a boundary. No correction edge is
  // made, so this correction vertex stays empty.
  if (e1 == nullptr) {
    segment_boundaries_[v] = true;
    segment_starts_[v] = static_cast<int16_t>(v);
    return;
  }
  unsigned i2 = kNoPinyinEdge;
  // When e1 starts at vertex 0, ConfidentEdge returns before writing, so i2 keeps kNoPinyinEdge
  // and the two-letter corrections add nothing.
  ConfidentEdge(input_lattice, e1->start_vertex, &i2);

  // The uncorrected copy of the typed edge: edit distance 0, NO_CORRECTION, and only i1 in its
  // code, so its original path is that single edge.
  correction_lattice->back().emplace_back(
      static_cast<int16_t>(vertex_map.SourceToCorrection(e1->start_vertex)),
      static_cast<int16_t>(c), e1->score, v, CorrectionModelUtils::EncodeEdgeIndex(i1, kNoPinyinEdge),
      e1->input_type, e1->language, e1->category, e1->input, 0.0f, true, NO_CORRECTION);

  // All generators append to the same correction vertex, so their edges follow the copy in this
  // order.
  CorrectMisorderTypo(input_lattice, separator_manager, vertex_map, v, i1, i2, correction_lattice);
  CorrectRedundancyTypo(input_lattice, separator_manager, vertex_map, v, i1, i2,
                        correction_lattice);
  CorrectMissingTypo(input_lattice, vertex_map, v, i1, correction_lattice);
  CorrectReplacingTypo(input_lattice, vertex_map, v, i1, correction_lattice);
}

// The edge starts at the correction vertex mapped from `start_input_vertex` and ends at the last
// correction vertex. Both indices go into its code, so GetReversedOriginalInputPath can recover
// the one or two typed edges.
void PinyinCorrectionModel::AddCorrectedInputEdge(const VertexMap& vertex_map, int edit_distance,
                                                  float score, const std::string& text,
                                                  int start_input_vertex, int v, unsigned i1,
                                                  unsigned i2, CorrectionType type,
                                                  CorrectionLattice* correction_lattice) const {
  const int c = static_cast<int>(correction_lattice->size()) - 1;
  correction_lattice->back().emplace_back(
      static_cast<int16_t>(vertex_map.SourceToCorrection(start_input_vertex)),
      static_cast<int16_t>(c), score, v, CorrectionModelUtils::EncodeEdgeIndex(i1, i2),
      NORMAL_INPUT, kChinese, /*category=*/-1, text, static_cast<float>(edit_distance), true, type);
}

void PinyinCorrectionModel::CorrectMisorderTypo(const InputLattice& input_lattice,
                                                const SeparatorManager& separator_manager,
                                                const VertexMap& vertex_map, int v, unsigned i1,
                                                unsigned i2,
                                                CorrectionLattice* correction_lattice) {
  const InputEdge* e1;
  const InputEdge* e2;
  if (!LetterPairEndingAt(input_lattice, separator_manager, v, i1, i2, &e1, &e2)) return;
  // Swapping two equal letters gives the typed text again, so no edge is made.
  if (e1->confident_input == e2->confident_input) return;
  // e1 is the later letter, so the text is the pair reversed. Example: typed "h" then "e" gives
  // "eh" over both letters, scored as both letters plus one penalty.
  AddCorrectedInputEdge(vertex_map, 1, setting_.correction_penalty() + e1->score + e2->score,
                        e1->confident_input + e2->confident_input, e2->start_vertex, v, i1, i2,
                        MISORDER_CORRECTION, correction_lattice);
}

void PinyinCorrectionModel::CorrectRedundancyTypo(const InputLattice& input_lattice,
                                                  const SeparatorManager& separator_manager,
                                                  const VertexMap& vertex_map, int v, unsigned i1,
                                                  unsigned i2,
                                                  CorrectionLattice* correction_lattice) {
  const InputEdge* e1;
  const InputEdge* e2;
  if (!LetterPairEndingAt(input_lattice, separator_manager, v, i1, i2, &e1, &e2)) return;
  // Nothing is dropped when the earlier letter is the first one of the current segment.
  if (e2->start_vertex == CurrentSegmentStart()) return;
  // The edge covers both typed letters but spells only the later one, so the earlier letter is
  // dropped.
  AddCorrectedInputEdge(vertex_map, 1, setting_.correction_penalty() + e1->score + e2->score,
                        e1->confident_input, e2->start_vertex, v, i1, i2, REDUNDANCY_CORRECTION,
                        correction_lattice);
}

void PinyinCorrectionModel::CorrectMissingTypo(const InputLattice& input_lattice,
                                               const VertexMap& vertex_map, int v, unsigned i1,
                                               CorrectionLattice* correction_lattice) {
  if (i1 == kNoPinyinEdge) return;
  const InputEdge* e1 = input_lattice.in_edge_at(static_cast<int16_t>(v), i1);
  if (e1 == nullptr) return;
  const std::string& text = e1->confident_input;
  const float score = e1->score + setting_.correction_penalty();
  // Each configured byte is offered after and before the text, which makes two edges per byte at
  // one edit each. A byte equal to the text's last byte is skipped for both positions. Example:
  // text "n" with bytes "g" and "n" gives only "ng" and "gn".
  for (const char b : setting_.correction_chars()) {
    if (!text.empty() && text.back() == b) continue;
    AddCorrectedInputEdge(vertex_map, 1, score, text + b, e1->start_vertex, v, i1, kNoPinyinEdge,
                          MISSING_CORRECTION, correction_lattice);
    AddCorrectedInputEdge(vertex_map, 1, score, std::string(1, b) + text, e1->start_vertex, v, i1,
                          kNoPinyinEdge, MISSING_CORRECTION, correction_lattice);
  }
}

void PinyinCorrectionModel::CorrectReplacingTypo(const InputLattice& input_lattice,
                                                 const VertexMap& vertex_map, int v, unsigned i1,
                                                 CorrectionLattice* correction_lattice) {
  if (i1 == kNoPinyinEdge) return;
  const InputEdge* e1 = input_lattice.in_edge_at(static_cast<int16_t>(v), i1);
  if (e1 == nullptr) return;
  // The whole confident text is the key, so at most one fuzzy edge is made, and it covers the same
  // single typed edge.
  const auto& mapping = setting_.typo_replacements();
  const auto found = mapping.find(e1->confident_input);
  if (found == mapping.end()) return;
  AddCorrectedInputEdge(vertex_map, 1, e1->score + setting_.correction_penalty(), found->second,
                        e1->start_vertex, v, i1, kNoPinyinEdge, FUZZY_CORRECTION, correction_lattice);
}

bool PinyinCorrectionModel::GetReversedOriginalInputPath(
    const InputLattice& input_lattice, const SeparatorManager& /*separator_manager*/,
    const CorrectionEdge& edge, std::vector<lib::lattice::EdgeStub>* path) const {
  // The edge ending at the correction edge's input vertex goes in first and earlier edges are
  // appended after it, so the path runs from the end backward. The separator manager is not needed
  // here.
  path->clear();
  unsigned i1 = 0;
  unsigned i2 = 0;
  CorrectionModelUtils::DecodeEdgeIndex(edge.input_edge_code, &i1, &i2);
  path->push_back({edge.input_vertex, static_cast<int32_t>(i1)});
  AppendEdgeBefore(input_lattice, edge.input_vertex, i1, i2, path);
  return true;
}

std::string PinyinCorrectionModel::GetTokenStringFromTokenValue(
    const TokenValue& value, const TokenDictionaryInterface* dictionary) {
  if (dictionary == nullptr) return std::string();
  // The category is three bits of the id at kCategoryShift.
  const int category = static_cast<int>((value.id >> token_utils::kCategoryShift) & 7);
  int position = 0;
  std::vector<std::string> texts;
  std::vector<int> languages;
  // An absent dictionary, a failed decode, or a decode into more or fewer than one string gives
  // "", which ShouldPrune treats as a token to drop.
  if (!dictionary->GetTokenStringsFromEncodedString(category, value.encoded_string, &position,
                                                    &texts, &languages) ||
      texts.size() != 1) {
    return std::string();
  }
  return texts[0];
}

void PinyinCorrectionModel::AddTokenState(uint32_t word_id, float score, int start, int end) {
  // The state is owned by token_states_ at the current vertex, so it lives until that vertex is
  // decoded again, and the search gets only a pointer. Vertices become segment-relative. Example:
  // with segment start 3, a token from 4 to 6 becomes a state from 1 to 3.
  const int segment_start = CurrentSegmentStart();
  const int current = GetEndVertexIndex();
  // -1 before any vertex has been decoded.
  if (current < 0) return;
  // A state reaching back before the segment has no place in its search.
  if (start < segment_start || end <= start) return;
  token_states_[current].push_back(
      std::make_unique<TokenState>(TokenState{word_id, score, start, end}));
  viterbi_decoder_->AddState(start - segment_start, end - segment_start,
                             token_states_[current].back().get());
}

bool PinyinCorrectionModel::ShouldPrune(int edit_distance, int start, float score,
                                        const TokenValue& value,
                                        const TokenDictionaryInterface* dictionary) {
  // A start outside the recorded vertices, or a token without any correctable bit, is dropped
  // before the dictionary is read.
  if (start < 0 || static_cast<size_t>(start) >= segment_boundaries_.size() ||
      (value.id & kCorrectableTokenBits) == 0) {
    return true;
  }
  const std::string token = GetTokenStringFromTokenValue(value, dictionary);
  // Only distance 1 survives, and a token that doesn't decode to a single string is dropped
  // whatever its distance.
  if (edit_distance > 1 || token.empty()) return true;
  if (edit_distance == 1) return false;
  if (edit_distance < 0) return true;

  // An uncorrected token only feeds the search.
  const int current = GetEndVertexIndex();
  // The end of an uncorrected token becomes a boundary when its start is one, so boundaries spread
  // along uncorrected tokens from each segment start. A boundary is never cleared here.
  if (!segment_boundaries_[current] && segment_boundaries_[start]) {
    segment_boundaries_[current] = true;
  }
  LanguageModelReaderBase* model = viterbi_delegate_->language_model_;
  // Without a model the token is still dropped, but it feeds nothing into the search.
  if (model != nullptr) AddTokenState(model->String2WordID(token), score, start, current);
  return true;
}

void PinyinCorrectionModel::Rank(std::vector<TokenEdge>* edges,
                                 const TokenDictionaryInterface* dictionary) {
  LanguageModelReaderBase* model = viterbi_delegate_->language_model_;
  // Without a model no token can be judged, so all of them are dropped.
  if (model == nullptr) {
    edges->clear();
    return;
  }
  const auto is_boundary = [this](int vertex) {
    return vertex >= 0 && static_cast<size_t>(vertex) < segment_boundaries_.size() &&
           segment_boundaries_[vertex];
  };
  std::vector<uint32_t> word_ids;
  word_ids.reserve(edges->size());
  for (TokenEdge& edge : *edges) {
    // A token running from boundary to boundary gets the offset on both scores before it joins the
    // search, so the bonus also counts in the search's paths.
    if ((edge.start_vertex == 0 || is_boundary(edge.start_vertex)) &&
        is_boundary(edge.end_vertex)) {
      edge.score += setting_.rank_score_offset();
      edge.ranking_score += setting_.rank_score_offset();
    }
    // Word ids are kept by position, so the survivors can be matched against the best paths
    // afterwards.
    word_ids.push_back(model->String2WordID(GetTokenStringFromTokenValue(edge.value, dictionary)));
    AddTokenState(word_ids.back(), edge.score, edge.start_vertex, edge.end_vertex);
  }

  // The current vertex relative to the segment start. At the segment's own first vertex it is 0,
  // nothing is decoded and every token is dropped.
  const int k = GetEndVertexIndex() - CurrentSegmentStart();
  std::vector<TokenEdge> kept;
  if (k > 0) {
    // The search at k is closed once all states ending there are added, and only then are its best
    // paths read.
    viterbi_decoder_->FinishAddState(k);
    if (viterbi_decoder_->HasBestPathEndAt(k)) {
      std::vector<lib::viterbi::Path<TokenState>> paths;
      viterbi_decoder_->AppendBestPaths(k, &paths);
      // A best path is identified by the word id and start vertex of its last state. Every token
      // matching one is kept, so tokens with the same string and start survive together.
      std::set<std::pair<uint32_t, int32_t>> ends;
      for (const auto& path : paths) {
        if (path.states.empty() || path.states.back() == nullptr) continue;
        ends.emplace(path.states.back()->word_id, path.states.back()->start_vertex);
      }
      for (size_t i = 0; i < edges->size(); ++i) {
        if (ends.count({word_ids[i], (*edges)[i].start_vertex}) != 0) kept.push_back((*edges)[i]);
      }
    }
  }
  std::sort(kept.begin(), kept.end(), CorrectionModelUtils::StartVertexAndScoreComparator);
  *edges = std::move(kept);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
