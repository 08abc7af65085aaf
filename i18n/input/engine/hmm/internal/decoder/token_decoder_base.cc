/*
 * Implements the shared work of the token decoders. ResetDecoderSetting rebuilds the filters, the
 * edge limit per vertex and the auto-corrector. A concrete decoder's walk saves each token's input
 * path with SaveInputPath, expands the token with ExpandTokenEdgeToVector, and adds the results
 * either through FilterAndAddTokenEdges or directly with AddTokenEdgeToLattice. Each added edge
 * also feeds the best-path recorder and, when enabled, the token-score recorder. ResetFrom rolls
 * all of this state back to one vertex together, so the lattice, the path store, the recorders,
 * the filters and the corrector stay in step.
 */
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>

#include "absl/log/log.h"
#include "absl/log/vlog_is_on.h"
#include "absl/strings/str_format.h"
#include "i18n/input/engine/hmm/internal/corrector/auto_corrector.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The score of an unknown-token edge: the lowest finite float.
constexpr float kUnknownTokenScore = std::numeric_limits<float>::lowest();

}  // namespace

// The lattice starts with an in-edge limit of 0; ResetDecoderSetting sets the real one.
TokenDecoderBase::TokenDecoderBase(const InputLattice& input_lattice,
                                   const SeparatorManager& separator_manager,
                                   LatticeBestPathToEndRecorder* best_path_recorder,
                                   LatticeBestPathToEndRecorder* token_score_recorder,
                                   const proto::TokenDecoderSetting& setting)
    : input_lattice_(input_lattice),
      separator_manager_(separator_manager),
      lattice_(/*max_in_edge_num=*/0),
      best_path_recorder_(best_path_recorder),
      token_score_recorder_(token_score_recorder),
      setting_(setting) {}

TokenDecoderBase::~TokenDecoderBase() = default;

// Forgets everything before applying the setting; a negative edge limit becomes 0.
void TokenDecoderBase::ResetDecoderSetting(const proto::DecoderSetting& setting) {
  ResetFrom(0);
  lattice_.ResetFrom(0);
  lattice_.set_max_in_edge_num(
      static_cast<uint32_t>(std::max(setting.max_token_lattice_in_edges(), 0)));

  filters_.clear();
  if (setting.enable_least_initial_filter() ||
      setting.pinyin_initial_optimization_level() ==
          proto::DecoderSetting::LEGACY_LEAST_INITIAL_PRUNING) {
    filters_.push_back(std::make_unique<LeastInitialFilter>(setting.least_initial_filter_limit()));
  }
  // Unlike the other options, this one is read from the constructor's TokenDecoderSetting, not
  // from `setting`.
  if (setting_.enable_least_unknown_filter()) {
    filters_.push_back(std::make_unique<LeastUnknownFilter>());
  }

  // The state arbiter options are reused: the int sets the expanded-initials allowance, and a
  // float above 0 turns on token-score recording.
  max_expanded_initials_ = setting.state_arbiter_int_option();
  record_token_scores_ = setting.state_arbiter_float_option() > 0;

  // The old corrector is destroyed before the new one is built.
  corrector_.reset();
  corrector_ = CreateCorrectorFromSetting(setting);
}

std::unique_ptr<AutoCorrector> TokenDecoderBase::CreateCorrectorFromSetting(
    const proto::DecoderSetting& setting) {
  // Without a corrector setting carrying both a model name and a model setting, there is no
  // corrector.
  if (!setting.has_corrector_setting()) return nullptr;
  const proto::CorrectorSetting& corrector = setting.corrector_setting();
  if (!corrector.has_correction_model_name() || !corrector.has_correction_model_setting()) {
    return nullptr;
  }
  // The name comes from a setting: an unknown one means no correction.
  if (!CorrectionModelRegisterer::Contains(corrector.correction_model_name())) {
    LOG(ERROR) << "Unknown correction model: " << corrector.correction_model_name();
    return nullptr;
  }
  auto created = std::make_unique<AutoCorrector>(
      input_lattice_, separator_manager_, forward_token_dictionary_, &input_paths_, &lattice_,
      corrector.correction_model_name(), corrector.correction_model_setting(),
      corrector.correction_beam(), corrector.use_edit_distance());
  // A setting applied after the data keeps the model the data gave.
  if (token_language_model_ != nullptr) created->SetLanguageModel(token_language_model_);
  return created;
}

void TokenDecoderBase::FillCorrectionTokens(int vertex) {
  if (corrector_ != nullptr) corrector_->FillCorrectionTokens(vertex);
}

// A negative vertex is clamped to 0. The lattice is reset only when the vertex lies inside it, but
// the path store, recorders, filters and corrector are reset even when it does not.
void TokenDecoderBase::ResetFrom(int vertex) {
  if (vertex < 0) vertex = 0;
  if (vertex < lattice_.vertex_count()) lattice_.ResetFrom(static_cast<int16_t>(vertex));
  // Paths saved for tokens that were then dropped may sit past the lattice's vertex count.
  input_paths_.KeepBuckets(vertex);
  if (token_score_recorder_ != nullptr) token_score_recorder_->ResetFrom(vertex);
  if (best_path_recorder_ != nullptr) best_path_recorder_->ResetFrom(vertex);
  for (const std::unique_ptr<TokenEdgeFilter>& filter : filters_) filter->ResetFrom(vertex);
  if (corrector_ != nullptr) corrector_->ResetFrom(vertex);
}

void TokenDecoderBase::SetTokenExpanderManager(const TokenExpanderManager* manager) {
  // Expansion runs in this order: INITIAL, then FUZZY.
  static constexpr proto::TokenExpansionType kTypes[] = {proto::INITIAL, proto::FUZZY};
  // The expander iterator is owned from here on and released by its deleter; a null manager turns
  // expansion off.
  expander_iterator_.reset(manager == nullptr ? nullptr : manager->GetIterator(kTypes));
}

void TokenDecoderBase::SetForwardOrderTokenDictionary(const TokenDictionaryInterface* dictionary) {
  forward_token_dictionary_ = dictionary;
  if (corrector_ != nullptr) corrector_->SetTokenDictionary(dictionary);
}

void TokenDecoderBase::SetTokenLanguageModel(LanguageModelReaderBase* model) {
  token_language_model_ = model;
  if (corrector_ != nullptr) corrector_->SetLanguageModel(model);
}

InputPathIterator TokenDecoderBase::GetIterator(const TokenEdge& edge) const {
  // The path sits in the end vertex's bucket at the edge's offset; null once ResetFrom has dropped
  // that bucket.
  const short* path =
      input_paths_.GetObjects(edge.end_vertex, edge.input_path_offset, edge.input_path_length);
  if (path == nullptr) return InputPathIterator();
  return InputPathIterator(&input_lattice_, edge.end_vertex, path, path + edge.input_path_length);
}

bool TokenDecoderBase::Compact(const lib::lattice::Range& range) {
  // For example, with 4 vertices the last is 3: range {0, 3} compacts, and {0, 2} answers false
  // and leaves the lattice as it is.
  if (range.end != LastTokenVertex()) return false;
  lattice_.Compact(static_cast<int16_t>(range.start), static_cast<int16_t>(range.end));
  return true;
}

int TokenDecoderBase::LastTokenVertex() const {
  const int64_t count = lattice_.vertex_count();
  // For example, a count of 4 gives 3; 0 gives 0, the same as a lattice of one vertex.
  return count > 0 ? static_cast<int>(count - 1) : 0;
}

bool TokenDecoderBase::IsTokenStartReachable(int vertex) const {
  // Vertex 0 always qualifies; any other vertex needs a path of earlier tokens from 0.
  return vertex == 0 || lattice_.bitmaps().IsReachable(0, static_cast<int16_t>(vertex));
}

void TokenDecoderBase::UpdateEncodedString(TokenValue* value, const TokenEdge& edge) const {
  // The token is the edge's own, so its string is copied without asking the dictionary.
  if (value->id == edge.value.id) {
    value->encoded_string = edge.value.encoded_string;
  } else if (token_dictionary_ != nullptr) {
    token_dictionary_->UpdateEncodedString(value);
  }
}

bool TokenDecoderBase::ExpandTokenEdgeToVector(const TokenEdge& edge,
                                               std::vector<TokenEdge>* out) {
  out->clear();
  // With no expander the edge passes through unchanged and the answer is always true.
  if (expander_iterator_ == nullptr) {
    out->push_back(edge);
    return true;
  }
  // A non-confident edge whose token is already an expanded initial expands no further unless
  // the setting asks for it.
  const bool expandable = edge.confident || edge.value.id == edge.original_value.id ||
                          !token_utils::IsInitial(edge.value.id) || max_expanded_initials_ != 0;
  TokenExpanderInterface::Iterator* it = expander_iterator_.get();
  for (it->Reset(edge.value); !it->Done(); it->Next()) {
    TokenValue expanded;
    float score = 0.0f;
    if (!it->Get(&expanded, &score)) continue;
    if ((expanded.id >> 25) & 1) continue;  // dropped by expansion
    // When not expandable, every expansion is skipped, `out` stays empty, the answer is false, and
    // the caller adds nothing for the edge.
    if (!expandable) continue;
    UpdateEncodedString(&expanded, edge);
    expanded.prefix_matched = edge.value.prefix_matched;
    // The pre-expansion value becomes the original value, and the expander's score is added to
    // both the score and the ranking score.
    out->emplace_back(expanded, edge.value, edge.confident, score + edge.score,
                      score + edge.ranking_score, edge.input_path_offset, edge.input_path_length,
                      edge.start_vertex, edge.end_vertex);
  }
  return !out->empty();
}

void TokenDecoderBase::AddTokenEdgeToLattice(const TokenEdge& edge) {
  // Recorders are fed whether or not the lattice keeps the edge.
  lattice_.AddEdge(edge);
  if (best_path_recorder_ != nullptr) {
    best_path_recorder_->AddEdge({edge.start_vertex, edge.end_vertex, edge.ranking_score});
  }
  if (record_token_scores_ && token_score_recorder_ != nullptr) {
    token_score_recorder_->AddEdge({edge.start_vertex, edge.end_vertex, edge.score});
  }
}

void TokenDecoderBase::FilterAndAddTokenEdges(const std::vector<TokenEdge>& edges) {
  // Every filter judges all the edges, not only those earlier filters kept. An edge survives only
  // if each filter flags it true, and a filter that answers fewer flags than there are edges drops
  // the rest. With no filters, every edge is added.
  std::vector<bool> keep(edges.size(), true);
  std::vector<bool> flags;
  for (const std::unique_ptr<TokenEdgeFilter>& filter : filters_) {
    flags.clear();
    filter->Filter(edges, &flags);
    for (size_t i = 0; i < edges.size(); ++i) {
      if (i >= flags.size() || !flags[i]) keep[i] = false;
    }
  }
  for (size_t i = 0; i < edges.size(); ++i) {
    if (keep[i]) AddTokenEdgeToLattice(edges[i]);
  }
}

bool TokenDecoderBase::SaveInputPath(int end_vertex, const std::vector<short>& indices,
                                     uint32_t* offset) {
  // At most 255 indices, and only while the vertex's bucket holds no more than 2^24 - 1 entries.
  if (end_vertex < 0 || indices.empty() || indices.size() > kMaxInputPathLength) return false;
  if (input_paths_.BucketSize(end_vertex) > kMaxInputPathOffset) return false;
  *offset = static_cast<uint32_t>(
      input_paths_.SaveObjects(end_vertex, indices.begin(), indices.end()));
  return true;
}

// Adds at most one edge: the first confident in-edge decides, and the loop returns after it
// whether or not its path was stored.
void TokenDecoderBase::AddUnknownTokenToLattice(int vertex) {
  const auto* in_edges = input_lattice_.in_edges(static_cast<int16_t>(vertex));
  if (in_edges == nullptr) return;
  for (size_t i = 0; i < in_edges->size(); ++i) {
    const InputEdge& input = (*in_edges)[i];
    if (!input.confident) continue;
    TokenValue value;
    value.encoded_string = input.input;
    // The id comes from the input's first code point, or from the empty-input code point when the
    // text is empty.
    const uint32_t code_point =
        input.input.empty() ? token_utils::kEmptyInputCodePoint
                            : static_cast<uint32_t>(string_utils::Utf8StringToChar32(input.input));
    value.id = token_utils::UnknownTokenId(code_point);
    value.language = static_cast<int16_t>(input.language & 0xFFFF);
    uint32_t offset = 0;
    if (!SaveInputPath(vertex, {static_cast<short>(i)}, &offset)) return;
    // The lowest finite score keeps the unknown token below every dictionary token while still
    // giving a path.
    AddTokenEdgeToLattice(TokenEdge(value, value, /*confident=*/true, kUnknownTokenScore,
                                    kUnknownTokenScore, offset, /*path_length=*/1,
                                    input.start_vertex, static_cast<int16_t>(vertex)));
    return;
  }
}

void TokenDecoderBase::DebugLogTokenLattice(int verbosity) const {
  if (!VLOG_IS_ON(verbosity)) return;
  LOG(INFO) << ">>>>>>>> Token Lattice >>>>>>>>";
  for (int v = 0; v < lattice_.vertex_count(); ++v) {
    const auto* edges = lattice_.in_edges(static_cast<int16_t>(v));
    const size_t count = edges == nullptr ? 0 : edges->size();
    LOG(INFO) << absl::StrFormat("token lattice at end vertex %d, size: %u", v, count);
    for (size_t i = 0; i < count; ++i) {
      const TokenEdge& edge = (*edges)[i];
      // Without a token dictionary, the token's text prints as "<N/A>".
      std::string token = "<N/A>";
      if (token_dictionary_ != nullptr) {
        token.clear();
        token_dictionary_->GetToken(edge.value, &token);
      }
      LOG(INFO) << absl::StrFormat("[%3d] %d %s %s score:%.2f", static_cast<int>(i),
                                   edge.start_vertex, token, edge.DebugString(), edge.score);
    }
    LOG(INFO) << "<<<<<<<< Token Lattice <<<<<<<<";
  }
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
