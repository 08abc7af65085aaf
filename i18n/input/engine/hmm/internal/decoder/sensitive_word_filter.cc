/*
 * Decides whether a predicted word should be suppressed because it, or a phrase it completes, is
 * blacklisted. Prepare must run before ShouldFilter. Prepare caches the input text per vertex,
 * loads the best input edges since the last word boundary into a word iterator from the generation
 * model, and marks vertices whose best Viterbi path ends in a sensitive phrase, carrying that mark
 * forward. ShouldFilter then adds the word as one more edge after the prepared vertex and checks
 * each dictionary entry the iterator yields: alone, in a sensitive context, and joined to the last
 * few words before it. With no blacklist, nothing is filtered and prediction is never blocked.
 */
#include "i18n/input/engine/hmm/internal/decoder/sensitive_word_filter.h"

#include <algorithm>
#include <cstddef>

#include "i18n/input/engine/hmm/internal/decoder/bfs_iterator_input.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Blacklist flag bits.
constexpr int kSensitiveInSensitiveContext = 1;
// kAlwaysSensitive matches anywhere. kSensitiveInSensitiveContext matches only when the phrase
// starts at a vertex already marked sensitive. kBlocksPrediction, when found at the last vertex,
// stops prediction altogether.
constexpr int kAlwaysSensitive = 2;
constexpr int kBlocksPrediction = 4;

// States read back from the end of a best path: the phrases ending at a vertex, and the phrases
// a predicted word may complete.
constexpr int kStatesForVertexPhrases = 4;
// With 4, a path of words w1 to w5 ending at a vertex checks the input text of w5, w4-w5, w3-w5
// and w2-w5.
constexpr int kStatesForWordPhrases = 3;

// Any category; a path may begin with the edge, continue through it and go on after it.
BFSIteratorInput MakeWordInput(int start, int end, absl::string_view text) {
  BFSIteratorInput input;
  input.start = start;
  input.end = end;
  input.weight = 0.0f;
  input.text = text;
  input.unit_count = 0;
  input.edge_index = 0;
  input.can_start = true;
  input.can_continue = true;
  input.continuable = true;
  input.property_bits = 0;
  return input;
}

constexpr int kAnyCategory = -1;

}  // namespace

SensitiveWordFilter::SensitiveWordFilter(const InputLattice& input_lattice,
                                         const ViterbiDecoder* viterbi_decoder,
                                         const GenerationModelInterface* generation_model,
                                         const SeparatorManager* separator_manager)
    : input_lattice_(input_lattice),
      viterbi_decoder_(viterbi_decoder),
      generation_model_(generation_model),
      separator_manager_(separator_manager) {}

SensitiveWordFilter::~SensitiveWordFilter() = default;

void SensitiveWordFilter::Prepare() {
  if (blacklist_ == nullptr) return;
  const int64_t count = input_lattice_.vertex_count();
  // vertex_count includes vertex 0, so the last vertex is count - 1. An empty lattice prepares
  // vertex 0.
  PrepareInternal(count > 0 ? static_cast<int>(count - 1) : 0);
}

bool SensitiveWordFilter::ShouldPerformPrediction() const {
  return blacklist_ == nullptr || !block_prediction_;
}

bool SensitiveWordFilter::ShouldFilter(absl::string_view word) {
  if (blacklist_ == nullptr) return false;
  // Once the last vertex blocks prediction, every word is filtered.
  if (block_prediction_) return true;
  const int prepared = prepared_vertex_;
  // Without a prepared vertex or an iterator, nothing can be checked, and the word passes.
  if (prepared < 0 || word_iterator_ == nullptr) return false;

  // The word is copied into a member, which outlives this call, before its text is handed to the
  // iterator.
  predicted_word_ = std::string(word);
  word_iterator_->ResetFrom(prepared + 1);
  word_iterator_->Add(kAnyCategory, MakeWordInput(prepared, prepared + 1, predicted_word_));
  word_iterator_->PrepareEntries(prepared + 1);

  GenerationModelInterface::EntryData entry;
  std::string dictionary_word;
  std::vector<lib::lattice::EdgeStub> edges;
  for (; !word_iterator_->Done(); word_iterator_->Next()) {
    if (!word_iterator_->GetEntryData(&entry) || !word_iterator_->GetWord(&dictionary_word)) {
      continue;
    }
    const int flags = blacklist_->GetSensitiveFlag(dictionary_word);
    edges.clear();
    word_iterator_->GetReversedLatticeEdgePath(entry.status_id, &edges);
    if ((flags & kAlwaysSensitive) != 0) return true;
    // The entry's start is taken as one vertex back per edge. With the prepared vertex at 5 and a
    // three-edge entry, start is 6 - 3 = 3.
    const int start = prepared + 1 - static_cast<int>(edges.size());
    // An entry that reaches back past vertex 0 is skipped.
    if (start < 0) continue;
    if ((flags & kSensitiveInSensitiveContext) != 0 && IsSensitiveVertex(start)) return true;
    // An entry taking in the whole input leaves no phrase before it to complete.
    if (start == 0) return false;
    // Otherwise the entry is tried as the end of a phrase whose earlier words end at start.
    if (CompletesSensitivePhrase(start, dictionary_word)) return true;
  }
  return false;
}

int SensitiveWordFilter::FindPreviousSegmentBoundary() const {
  // A prepared vertex of 0 or less is returned unchanged.
  if (prepared_vertex_ <= 0) return prepared_vertex_;
  if (separator_manager_ == nullptr) return 0;
  // Searches backward from the prepared vertex, clamped to the separator manager's last index, for
  // the nearest word boundary. Vertex 0 is the fallback.
  for (int i = std::min(prepared_vertex_, separator_manager_->size() - 1); i >= 1; --i) {
    if (separator_manager_->IsWordBoundary(i)) return i;
  }
  return 0;
}

absl::string_view SensitiveWordFilter::GetInputString(int from, int to) const {
  const int vertices = static_cast<int>(vertex_offsets_.size());
  // An out-of-range or reversed pair gives an empty view instead of failing. from == to also gives
  // an empty view.
  if (from < 0 || to < from || to >= vertices) return absl::string_view();
  return absl::string_view(input_string_)
      .substr(vertex_offsets_[from], vertex_offsets_[to] - vertex_offsets_[from]);
}

void SensitiveWordFilter::PrepareInternal(int last) {
  // The order matters. AddInputEdges needs the new iterator, and it reads prepared_vertex_ through
  // FindPreviousSegmentBoundary. MarkSensitiveVertices needs the cached offsets through
  // GetInputString.
  prepared_vertex_ = last;
  CacheInputString(last);
  ResetWordIterator();
  AddInputEdges(last);
  MarkSensitiveVertices(last);
}

void SensitiveWordFilter::CacheInputString(int last) {
  // vertex_offsets_[v] is the byte length of the text of vertices 1 to v. For example, inputs "ab"
  // at vertex 1 and "c" at vertex 2 give offsets 0, 2 and 3, so GetInputString(1, 2) is "c".
  vertex_offsets_.assign(last + 1, 0);
  input_string_.clear();
  for (int v = 1; v <= last; ++v) {
    // A vertex without an input edge adds no text.
    const InputEdge* best = input_lattice_.in_edge_at(static_cast<int16_t>(v), 0);
    if (best != nullptr) input_string_ += best->input;
    vertex_offsets_[v] = static_cast<int32_t>(input_string_.size());
  }
}

GenerationModelInterface::BFSIteratorOptions SensitiveWordFilter::WordIteratorOptions() {
  GenerationModelInterface::BFSIteratorOptions options;
  options.allow_epsilon = true;
  options.allow_duplicate = false;
  options.prefix_match_min_units = 0;
  options.lookup_type = DictionaryInterface::EXACT_MATCH;
  options.restrict_root_restart = false;
  options.wildcard_char = -1;
  options.wildcard_low_byte = 0;
  options.wildcard_high_byte = 255;
  options.non_exact_match_penalty = 0.0f;
  options.best_path_recorder = nullptr;
  options.path_arbiter = nullptr;
  options.max_entry_count = 0;
  return options;
}

void SensitiveWordFilter::ResetWordIterator() {
  word_iterator_.reset();
  if (generation_model_ == nullptr) return;
  // The iterator is rebuilt on every Prepare, which drops edges from earlier input. Without a
  // generation model it stays null, and ShouldFilter passes every word.
  word_iterator_.reset(generation_model_->GetBFSWordIterator(WordIteratorOptions()));
}

void SensitiveWordFilter::AddInputEdges(int last) {
  if (word_iterator_ == nullptr) return;
  // Only edges after the nearest word boundary are added, so dictionary entries cannot reach back
  // across it.
  for (int v = FindPreviousSegmentBoundary() + 1; v <= last; ++v) {
    if (v >= input_lattice_.vertex_count()) continue;
    const InputEdge* best = input_lattice_.in_edge_at(static_cast<int16_t>(v), 0);
    if (best == nullptr) continue;
    word_iterator_->Add(kAnyCategory, MakeWordInput(best->start_vertex, v, best->input));
  }
}

void SensitiveWordFilter::MarkSensitiveVertices(int last) {
  // Both tables are reset to size last + 1, so vertices 0 to last are valid. Vertex 0 is never
  // marked and never has paths.
  sensitive_vertices_.assign(last + 1, false);
  best_paths_.clear();
  best_paths_.resize(last + 1);
  block_prediction_ = false;
  for (int v = 1; v <= last; ++v) {
    if (viterbi_decoder_ != nullptr) viterbi_decoder_->GetBestPaths(v, &best_paths_[v]);
    // Paths ending in an auto-completion are passed over. A vertex whose paths all end that way
    // stays unmarked.
    const Path* path = FirstCompletePath(best_paths_[v]);
    if (path == nullptr) continue;
    const DecodingState& last_state = *path->states.back();
    int flags = 0;
    const int first = std::max<int>(0, static_cast<int>(path->states.size()) -
                                           kStatesForVertexPhrases);
    for (int i = static_cast<int>(path->states.size()) - 1; i >= first; --i) {
      flags |= blacklist_->GetSensitiveFlag(
          GetInputString(path->states[i]->start_vertex, last_state.end_vertex));
    }
    // When no phrase ending here is blacklisted, the vertex inherits the mark of the vertex where
    // its last word starts.
    if (flags == 0) {
      // Sensitivity carries forward word by word.
      sensitive_vertices_[v] = IsSensitiveVertex(last_state.start_vertex);
      continue;
    }
    sensitive_vertices_[v] = true;
    // Only a blocking phrase at the last vertex blocks prediction. Because v equals last, the
    // early return leaves no later vertex unvisited.
    if (v == last && (flags & kBlocksPrediction) != 0) {
      block_prediction_ = true;
      return;
    }
  }
}

const SensitiveWordFilter::Path* SensitiveWordFilter::FirstCompletePath(
    const std::vector<Path>& paths) {
  for (const Path& path : paths) {
    if (!path.states.empty() && !path.states.back()->IsAutoCompletion()) return &path;
  }
  return nullptr;
}

bool SensitiveWordFilter::IsSensitiveVertex(int vertex) const {
  // Vertices out of range, including negative ones, count as not sensitive.
  return vertex >= 0 && static_cast<size_t>(vertex) < sensitive_vertices_.size() &&
         sensitive_vertices_[vertex];
}

bool SensitiveWordFilter::CompletesSensitivePhrase(int start, absl::string_view word) const {
  // start indexes the best paths that MarkSensitiveVertices stored.
  if (static_cast<size_t>(start) >= best_paths_.size()) return false;
  const Path* path = FirstCompletePath(best_paths_[start]);
  if (path == nullptr) return false;
  // With 3, a word preceded by words w1 to w4 ending at start tries w4, w3-w4 and w2-w4 joined to
  // the word. Each uses the input text from that word's start vertex up to start.
  const int first =
      std::max<int>(0, static_cast<int>(path->states.size()) - kStatesForWordPhrases);
  std::string phrase;
  for (int i = static_cast<int>(path->states.size()) - 1; i >= first; --i) {
    const int phrase_start = path->states[i]->start_vertex;
    const absl::string_view before = GetInputString(phrase_start, start);
    phrase.assign(before.data(), before.size());
    phrase.append(word.data(), word.size());
    const int flags = blacklist_->GetSensitiveFlag(phrase);
    if ((flags & kAlwaysSensitive) != 0) return true;
    if ((flags & kSensitiveInSensitiveContext) != 0 && IsSensitiveVertex(phrase_start)) {
      return true;
    }
  }
  return false;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
