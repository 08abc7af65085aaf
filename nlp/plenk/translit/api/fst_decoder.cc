#include "nlp/plenk/translit/api/fst_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "i18n/utf8/char_properties.h"
#include "i18n/utf8/strutil.h"
#include "nlp/plenk/translit/api/fst_model_reader.h"
#include "unicode/unistr.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status.h"
#include "util/task/status_macros.h"
#include "util/utf8/internal/rune.h"

ABSL_FLAG(int64_t, translit_fst_max_search_steps, 20 * 1000 * 1000,
          "Most steps one call of an FST transliteration decoder may take: each state or arc its "
          "compositions build and each state its path searches visit or build is a step. Far "
          "above what a model needs for a run of 1000 characters; a call that needs more fails.");

namespace translit {
namespace api {

// The steps one call may still take. Each call has its own; it is not shared between threads.
class SearchBudget {
 public:
  SearchBudget() : remaining_(absl::GetFlag(FLAGS_translit_fst_max_search_steps)) {}

  // Takes `steps`; false once more steps were taken than the call may take.
  bool Spend(int64_t steps) {
    remaining_ -= steps;
    return remaining_ >= 0;
  }
  bool exhausted() const { return remaining_ < 0; }
  int64_t remaining() const { return std::max<int64_t>(remaining_, 0); }

 private:
  int64_t remaining_;
};

namespace {

using StdArc = nlp_fst::StdArc;
using StdVectorFst = nlp_fst::VectorFst<StdArc>;
using Weight = StdArc::Weight;
using StateId = StdArc::StateId;

// Runs longer than this many characters are transduced in chunks.
constexpr int kMaxTokenLength = 1000;
// Paths extracted per requested top-k result, so that enough distinct strings survive.
constexpr int kPathsPerResult = 150;
constexpr float kShortestPathDelta = 1e-6f;
// Steps charged for each state the n-shortest search builds: it keeps them on a heap ordered by
// path weight, which costs about as much per state as this many composition steps.
constexpr int64_t kStepsPerPathState = 20;

absl::Status StepsExceeded() {
  return absl::ResourceExhaustedError(
      absl::StrCat("FST transliteration needs more than ",
                   absl::GetFlag(FLAGS_translit_fst_max_search_steps),
                   " steps (--translit_fst_max_search_steps)"));
}

// A queue of a path search that takes a step from the budget for each state it hands out, and
// runs empty once the budget is exhausted, so that the search stops.
class BudgetedQueue : public fst::QueueBase<StateId> {
 public:
  BudgetedQueue(fst::QueueBase<StateId>* queue, SearchBudget* budget)
      : fst::QueueBase<StateId>(fst::OTHER_QUEUE), queue_(queue), budget_(budget) {}

  StateId Head() const override { return queue_->Head(); }
  void Enqueue(StateId state) override { queue_->Enqueue(state); }
  void Dequeue() override {
    queue_->Dequeue();
    budget_->Spend(1);
  }
  void Update(StateId state) override { queue_->Update(state); }
  bool Empty() const override { return budget_->exhausted() || queue_->Empty(); }
  void Clear() override { queue_->Clear(); }

 private:
  fst::QueueBase<StateId>* const queue_;
  SearchBudget* const budget_;
};

// A vector FST that counts the states added to it, so that a search building its output state
// by state can be charged for them.
class CountingVectorFst : public StdVectorFst {
 public:
  StateId AddState() override {
    ++added_states_;
    return StdVectorFst::AddState();
  }
  int64_t added_states() const { return added_states_; }

 private:
  int64_t added_states_ = 0;
};

// OpenFst's Compose with connection and the automatic filter, expanding the delayed composition
// state by state against the budget. The result is the one Compose gives: the same states,
// arcs and properties.
absl::Status ComposeWithin(const nlp_fst::Fst<StdArc>& left, const nlp_fst::Fst<StdArc>& right,
                           StdVectorFst* out, SearchBudget* budget) {
  fst::CacheOptions cache_options;
  cache_options.gc_limit = 0;  // cache only the last state, as Compose does
  const fst::ComposeFst<StdArc> lazy(left, right, cache_options);
  out->DeleteStates();
  out->SetInputSymbols(lazy.InputSymbols());
  out->SetOutputSymbols(lazy.OutputSymbols());
  const StateId start = lazy.Start();
  // The delayed composition numbers its states densely in the order it finds them.
  auto reach = [out](StateId state) {
    while (out->NumStates() <= state) out->AddState();
  };
  if (start != nlp_fst::kNoStateId) {
    reach(start);
    out->SetStart(start);
  }
  for (StateId state = 0; state < out->NumStates(); ++state) {
    if (!budget->Spend(1)) return StepsExceeded();
    out->SetFinal(state, lazy.Final(state));
    for (nlp_fst::ArcIterator<fst::ComposeFst<StdArc>> arcs(lazy, state); !arcs.Done();
         arcs.Next()) {
      if (!budget->Spend(1)) return StepsExceeded();
      reach(arcs.Value().nextstate);
      out->AddArc(state, arcs.Value());
    }
  }
  out->SetProperties(lazy.Properties(fst::kCopyProperties, /*test=*/false),
                     fst::kCopyProperties);
  fst::Connect(out);
  return absl::OkStatus();
}

// OpenFst's single shortest path (ShortestPath with one path, not unique, not first-path, no
// thresholds), its search charged to the budget. The path is only traced back when the search
// ended by itself and the back pointers end at the start: a cycle of negative cost would make
// them loop.
absl::Status BestPathWithin(const StdVectorFst& lattice, StdVectorFst* out,
                            SearchBudget* budget) {
  std::vector<Weight> distance;
  const fst::AnyArcFilter<StdArc> filter;
  fst::AutoQueue<StateId> auto_queue(lattice, &distance, filter);
  BudgetedQueue queue(&auto_queue, budget);
  const fst::ShortestPathOptions<StdArc, BudgetedQueue, fst::AnyArcFilter<StdArc>> options(
      &queue, filter, /*nshortest=*/1, /*unique=*/false, /*has_distance=*/false,
      kShortestPathDelta);
  std::vector<std::pair<StateId, size_t>> parent;
  StateId final_parent = nlp_fst::kNoStateId;
  const bool found =
      fst::internal::SingleShortestPath(lattice, &distance, options, &final_parent, &parent);
  if (budget->exhausted()) return StepsExceeded();
  out->DeleteStates();
  if (!found) {
    out->SetProperties(fst::kError, fst::kError);
    return absl::OkStatus();
  }
  size_t path_states = 0;
  for (StateId state = final_parent; state != nlp_fst::kNoStateId;
       state = parent[state].first) {
    if (++path_states > parent.size()) {
      return absl::ResourceExhaustedError("FST transliteration met a cycle of negative cost");
    }
  }
  if (!budget->Spend(static_cast<int64_t>(path_states))) return StepsExceeded();
  fst::internal::SingleShortestPathBacktrace(lattice, out, parent, final_parent);
  return absl::OkStatus();
}

// OpenFst's n shortest paths (n > 1, not unique, not first-path, no weight threshold), the
// distance search and the paths it builds charged to the budget.
absl::Status ShortestPathsWithin(const StdVectorFst& lattice, int num_paths, StdVectorFst* out,
                                 SearchBudget* budget) {
  std::vector<Weight> distance;
  const fst::AnyArcFilter<StdArc> filter;
  fst::AutoQueue<StateId> auto_queue(lattice, &distance, filter);
  BudgetedQueue queue(&auto_queue, budget);
  // One state more than the budget allows, so that reaching the threshold means exceeding it.
  const StateId state_threshold = static_cast<StateId>(
      std::min<int64_t>(budget->remaining() / kStepsPerPathState,
                        std::numeric_limits<StateId>::max() - 1) +
      1);
  const fst::ShortestPathOptions<StdArc, BudgetedQueue, fst::AnyArcFilter<StdArc>> options(
      &queue, filter, num_paths, /*unique=*/false, /*has_distance=*/false, kShortestPathDelta,
      /*first_path=*/false, Weight::Zero(), state_threshold);
  CountingVectorFst paths;
  fst::ShortestPath(lattice, &paths, &distance, options);
  if (budget->exhausted() || paths.added_states() >= state_threshold ||
      !budget->Spend(paths.added_states() * kStepsPerPathState)) {
    return StepsExceeded();
  }
  *out = paths;
  return absl::OkStatus();
}

// OpenFst's RmEpsilon (connection on, no thresholds), its distance searches charged to the
// budget.
absl::Status RmEpsilonWithin(StdVectorFst* lattice, SearchBudget* budget) {
  std::vector<Weight> distance;
  fst::AutoQueue<StateId> auto_queue(*lattice, &distance, fst::EpsilonArcFilter<StdArc>());
  BudgetedQueue queue(&auto_queue, budget);
  const fst::RmEpsilonOptions<StdArc, BudgetedQueue> options(&queue, kShortestPathDelta,
                                                             /*connect=*/true);
  fst::RmEpsilon(lattice, &distance, options);
  if (budget->exhausted()) return StepsExceeded();
  return absl::OkStatus();
}

// Runs `call` with a budget of its own; what OpenFst throws (out of memory, a length beyond a
// container's reach) becomes RESOURCE_EXHAUSTED.
template <typename Call>
auto WithinBudget(Call call) -> decltype(call(nullptr)) {
  try {
    SearchBudget budget;
    return call(&budget);
  } catch (const std::exception& e) {
    return absl::ResourceExhaustedError(absl::StrCat("FST transliteration failed: ", e.what()));
  }
}

// The number of characters per chunk for a run of `length` characters: the run is cut into
// ceil(length / 1000) nearly equal chunks. Computed in single precision, as stored cascades
// were tuned with.
int ChunkLength(int length) {
  const float chunks = std::ceil(static_cast<float>(length) / kMaxTokenLength);
  return static_cast<int>(std::ceil(static_cast<float>(length) / chunks));
}

// Calls `visit(chunk)` for each chunk of `token` (see ChunkLength), in order, until it returns
// an error, which is returned.
template <typename Visit>
absl::Status ForEachChunk(absl::string_view token, int length, Visit visit) {
  for (absl::string_view chunk : absl::StrSplit(
           token, UTF8StringUtils::FixedUTF8Length(ChunkLength(length)), absl::SkipEmpty())) {
    RETURN_IF_ERROR(visit(chunk));
  }
  return absl::OkStatus();
}

// Walks the paths of an acyclic FST depth first, arcs in their stored order, a final state's
// own path before the paths through its arcs. For each path, `visit(output, cost)` gets the
// UTF-8 string of its non-epsilon output labels and the single-precision sum of its arc weights
// and final weight; returning false stops the walk. Cyclic FSTs have no finite path list: they
// are logged and visit nothing. Paths whose labels are no code points are skipped.
template <typename Visit>
void VisitStringPaths(const StdVectorFst& fst, Visit visit) {
  if (fst.Start() == nlp_fst::kNoStateId) return;
  if (fst.Properties(nlp_fst::kAcyclic, /*test=*/true) == 0) {
    LOG(ERROR) << "Cannot list the paths of a cyclic FST.";
    return;
  }
  struct Frame {
    StateId state;
    size_t next_arc;
    float cost;
    size_t num_labels;
    bool final_visited;
  };
  std::vector<int> labels;
  std::vector<Frame> stack = {{fst.Start(), 0, 0.0f, 0, false}};
  std::string output;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    labels.resize(frame.num_labels);
    if (!frame.final_visited) {
      frame.final_visited = true;
      const Weight final_weight = fst.Final(frame.state);
      if (final_weight != Weight::Zero() &&
          nlp_fst::LabelsToString(labels, &output, nlp_fst::TokenType::UTF8) &&
          !visit(output, frame.cost + final_weight.Value())) {
        return;
      }
      continue;
    }
    if (frame.next_arc == fst.NumArcs(frame.state)) {
      stack.pop_back();
      continue;
    }
    nlp_fst::ArcIterator<StdVectorFst> arcs(fst, frame.state);
    arcs.Seek(frame.next_arc++);
    const StdArc& arc = arcs.Value();
    if (arc.olabel != 0) labels.push_back(arc.olabel);
    const Frame next = {arc.nextstate, 0, frame.cost + arc.weight.Value(), labels.size(), false};
    stack.push_back(next);
  }
}

// Up to `k` distinct output strings of the lattice's best paths, with their path costs, in the
// order the path walk meets them.
absl::StatusOr<FstDecoder::Results> GetTopUniqPathStrings(const StdVectorFst& lattice, int k,
                                                          SearchBudget* budget) {
  FstDecoder::Results results;
  if (k < 1) return results;
  StdVectorFst paths;
  if (k < 2) {
    RETURN_IF_ERROR(BestPathWithin(lattice, &paths, budget));
  } else {
    // More paths than a state id can count would exceed any budget.
    if (k > std::numeric_limits<int32_t>::max() / kPathsPerResult) return StepsExceeded();
    RETURN_IF_ERROR(ShortestPathsWithin(lattice, kPathsPerResult * k, &paths, budget));
  }
  absl::flat_hash_set<std::string> seen;
  VisitStringPaths(paths, [&](const std::string& output, float cost) {
    if (seen.insert(output).second) results.emplace_back(output, cost);
    return results.size() < static_cast<size_t>(k);
  });
  return results;
}

// The UTF-8 form of a code point label; empty for labels that are no code points.
std::string LabelToUTF8(int label) {
  std::string out;
  if (label < 0 || label > 0x10FFFF) return out;
  icu::UnicodeString(static_cast<UChar32>(label)).toUTF8String(out);
  return out;
}

// The value of a call for `text`, or, when it failed, `fallback()`; the failure is logged with the
// text counted, not shown.
template <typename T, typename Fallback>
T ValueOrFallback(absl::StatusOr<T> result, absl::string_view text, Fallback fallback) {
  if (result.ok()) return *std::move(result);
  LOG(WARNING) << "FST transliteration of a text of " << text.size()
               << " bytes gives it unchanged: " << result.status();
  return fallback();
}

}  // namespace

FstDecoder::FstDecoder()
    : string_compiler_(
          std::make_unique<nlp_fst::StringCompiler<StdArc>>(nlp_fst::TokenType::UTF8)),
      string_printer_(
          std::make_unique<nlp_fst::StringPrinter<StdArc>>(nlp_fst::TokenType::UTF8)) {}

FstDecoder::~FstDecoder() = default;

absl::Status FstDecoder::Load(absl::string_view path, bool invert) {
  return Load(absl::Span<const std::string>({std::string(path)}), invert);
}

absl::Status FstDecoder::Load(absl::Span<const std::string> paths, bool invert) {
  std::vector<ReadFst> fsts;
  for (const std::string& path : paths) {
    absl::StatusOr<std::unique_ptr<nlp_fst::Fst<StdArc>>> fst = ReadModelFstFile(path);
    if (!fst.ok()) {
      return util::Annotate(fst.status(), absl::StrCat("Could not read FST file: ", path));
    }
    fsts.push_back({path, *std::move(fst)});
  }
  return LoadImpl(std::move(fsts), invert);
}

absl::Status FstDecoder::Load(std::istream& stream, bool invert) {
  return Load(std::vector<std::reference_wrapper<std::istream>>{stream}, invert);
}

absl::Status FstDecoder::Load(std::vector<std::reference_wrapper<std::istream>> streams,
                              bool invert) {
  constexpr char kStreamName[] = "<unspecified>";
  std::vector<ReadFst> fsts;
  for (std::istream& stream : streams) {
    absl::StatusOr<std::unique_ptr<nlp_fst::Fst<StdArc>>> fst =
        ReadModelFstStream(stream, kStreamName);
    if (!fst.ok()) return util::Annotate(fst.status(), "Could not read FST input stream.");
    fsts.push_back({kStreamName, *std::move(fst)});
  }
  return LoadImpl(std::move(fsts), invert);
}

absl::Status FstDecoder::LoadImpl(std::vector<ReadFst> fsts, bool invert) {
  if (fsts.empty()) return absl::InvalidArgumentError("No FST to load.");
  for (size_t i = 0; i < fsts.size(); ++i) {
    std::unique_ptr<nlp_fst::Fst<StdArc>> fst = std::move(fsts[i].fst);
    std::unique_ptr<const nlp_fst::ExpandedFst<StdArc>> cascade_fst;
    try {
      if (invert) {
        auto mutable_fst = std::make_unique<StdVectorFst>(*fst);
        fst.reset();
        RET_CHECK(mutable_fst->NumStates() >= 1) << "Could not load empty FST.";
        nlp_fst::Invert(mutable_fst.get());
        nlp_fst::ArcSort(mutable_fst.get(), nlp_fst::ILabelCompare<StdArc>());
        cascade_fst = std::move(mutable_fst);
      } else if (fst->Properties(fst::kILabelSorted, /*test=*/true) != 0) {
        // Every model type is expanded: the reader admits no other.
        cascade_fst.reset(static_cast<nlp_fst::ExpandedFst<StdArc>*>(fst.release()));
      } else {
        // Composition needs one side sorted; the lattices it meets need not be.
        auto mutable_fst = std::make_unique<StdVectorFst>(*fst);
        nlp_fst::ArcSort(mutable_fst.get(), nlp_fst::ILabelCompare<StdArc>());
        cascade_fst = std::move(mutable_fst);
      }
    } catch (const std::exception& e) {
      return absl::InternalError(
          absl::StrCat("FST file ", fsts[i].source, ": too large to load: ", e.what()));
    }
    RETURN_IF_ERROR(CheckInputEpsilonCycles(*cascade_fst, fsts[i].source));
    LOG(INFO) << "Loaded FST #" << i << " with " << cascade_fst->NumStates()
              << " states (inverted: " << (invert ? "true" : "false") << ").";
    fsts_.push_back(std::move(cascade_fst));
  }
  if (invert) std::reverse(fsts_.begin(), fsts_.end());

  input_chars_.clear();
  const nlp_fst::ExpandedFst<StdArc>& first = *fsts_.front();
  for (nlp_fst::StateIterator<nlp_fst::Fst<StdArc>> states(first); !states.Done();
       states.Next()) {
    for (nlp_fst::ArcIterator<nlp_fst::Fst<StdArc>> arcs(first, states.Value()); !arcs.Done();
         arcs.Next()) {
      if (arcs.Value().ilabel == 0) continue;
      std::string character = LabelToUTF8(arcs.Value().ilabel);
      if (!character.empty()) input_chars_.insert(std::move(character));
    }
  }
  return absl::OkStatus();
}

template <typename CloseRun>
absl::Status FstDecoder::ForEachRun(absl::string_view text, CloseRun close_run) const {
  bool alphabet_run = true;
  size_t run_begin = 0;
  size_t run_end = 0;
  int run_length = 0;
  for (absl::string_view character :
       absl::StrSplit(text, UTF8StringUtils::FixedUTF8Length(1), absl::SkipEmpty())) {
    const size_t begin = character.data() - text.data();
    const size_t end = begin + character.size();
    if (input_chars_.contains(character) == alphabet_run) {
      run_end = end;
      ++run_length;
      continue;
    }
    RETURN_IF_ERROR(close_run(text.substr(run_begin, run_end - run_begin), run_length,
                              alphabet_run));
    run_begin = begin;
    run_end = end;
    run_length = 1;
    alphabet_run = !alphabet_run;
  }
  return close_run(text.substr(run_begin, run_end - run_begin), run_length, alphabet_run);
}

std::string FstDecoder::Transduce(absl::string_view text) const {
  return ValueOrFallback(TryTransduce(text), text, [text] { return std::string(text); });
}

absl::StatusOr<std::string> FstDecoder::TryTransduce(absl::string_view text) const {
  return WithinBudget([&](SearchBudget* budget) -> absl::StatusOr<std::string> {
    std::string output;
    RETURN_IF_ERROR(ForEachRun(
        text, [&](absl::string_view run, int length, bool alphabet_run) -> absl::Status {
          if (!alphabet_run) {
            StrAppendWithWhitespace(&output, run);
            return absl::OkStatus();
          }
          ASSIGN_OR_RETURN(const std::string piece, TransduceTokenWithin(run, length, budget));
          StrAppendWithWhitespace(&output, piece);
          return absl::OkStatus();
        }));
    return output;
  });
}

FstDecoder::Results FstDecoder::TransduceTopK(absl::string_view text, int k) const {
  return ValueOrFallback(TryTransduceTopK(text, k), text,
                         [text] { return Results{{std::string(text), 0.0f}}; });
}

absl::StatusOr<FstDecoder::Results> FstDecoder::TryTransduceTopK(absl::string_view text,
                                                                 int k) const {
  if (k < 1) return Results();
  return WithinBudget(
      [&](SearchBudget* budget) { return TransduceTopKWithin(text, k, budget); });
}

absl::StatusOr<FstDecoder::Results> FstDecoder::TransduceTopKWithin(absl::string_view text, int k,
                                                                    SearchBudget* budget) const {
  StdVectorFst lattice;
  (*string_compiler_)("", &lattice);
  RETURN_IF_ERROR(ForEachRun(
      text, [&](absl::string_view run, int length, bool alphabet_run) -> absl::Status {
        ASSIGN_OR_RETURN(
            std::unique_ptr<nlp_fst::MutableFst<StdArc>> run_fst,
            TransduceTokenToFstWithin(run, /*passthrough=*/!alphabet_run, length, budget));
        if (!budget->Spend(run_fst->NumStates())) return StepsExceeded();
        nlp_fst::Concat(&lattice, *run_fst);
        return absl::OkStatus();
      }));
  ASSIGN_OR_RETURN(Results results, GetTopUniqPathStrings(lattice, k, budget));
  if (results.size() == static_cast<size_t>(k)) return results;
  // Epsilon paths can hide distinct strings behind duplicates; search the cleaned lattice again.
  RETURN_IF_ERROR(RmEpsilonWithin(&lattice, budget));
  return GetTopUniqPathStrings(lattice, k, budget);
}

std::string FstDecoder::TransduceToken(absl::string_view token) const {
  return ValueOrFallback(
      WithinBudget([&](SearchBudget* budget) { return TransduceChunkWithin(token, budget); }),
      token, [token] { return std::string(token); });
}

std::string FstDecoder::TransduceToken(absl::string_view token, int length) const {
  return ValueOrFallback(WithinBudget([&](SearchBudget* budget) {
                           return TransduceTokenWithin(token, length, budget);
                         }),
                         token, [token] { return std::string(token); });
}

absl::StatusOr<std::string> FstDecoder::TransduceTokenWithin(absl::string_view token, int length,
                                                             SearchBudget* budget) const {
  if (length <= kMaxTokenLength) return TransduceChunkWithin(token, budget);
  std::string output;
  RETURN_IF_ERROR(ForEachChunk(token, length, [&](absl::string_view chunk) -> absl::Status {
    ASSIGN_OR_RETURN(const std::string piece, TransduceChunkWithin(chunk, budget));
    output += piece;
    return absl::OkStatus();
  }));
  return output;
}

absl::StatusOr<std::string> FstDecoder::TransduceChunkWithin(absl::string_view chunk,
                                                             SearchBudget* budget) const {
  if (chunk.empty()) return std::string();
  StdVectorFst current;
  if (!(*string_compiler_)(std::string(chunk), &current)) return std::string(chunk);
  for (const auto& cascade_fst : fsts_) {
    std::unique_ptr<nlp_fst::Fst<StdArc>> safe_copy(cascade_fst->Copy(/*safe=*/true));
    StdVectorFst composed;
    RETURN_IF_ERROR(ComposeWithin(current, *safe_copy, &composed, budget));
    StdVectorFst best;
    RETURN_IF_ERROR(BestPathWithin(composed, &best, budget));
    if (best.NumStates() == 0) return std::string(chunk);
    current = std::move(best);
  }
  std::string output;
  if (!(*string_printer_)(current, &output)) return std::string(chunk);
  return output;
}

std::unique_ptr<nlp_fst::MutableFst<StdArc>> FstDecoder::TransduceTokenToFst(
    absl::string_view token, bool passthrough) const {
  return ValueOrFallback(WithinBudget([&](SearchBudget* budget) {
                           return TransduceChunkToFstWithin(token, passthrough, budget);
                         }),
                         token, [&] { return TransduceTokenToFst(token, /*passthrough=*/true); });
}

std::unique_ptr<nlp_fst::MutableFst<StdArc>> FstDecoder::TransduceTokenToFst(
    absl::string_view token, bool passthrough, int length) const {
  return ValueOrFallback(WithinBudget([&](SearchBudget* budget) {
                           return TransduceTokenToFstWithin(token, passthrough, length, budget);
                         }),
                         token, [&] { return TransduceTokenToFst(token, /*passthrough=*/true); });
}

absl::StatusOr<std::unique_ptr<nlp_fst::MutableFst<StdArc>>>
FstDecoder::TransduceTokenToFstWithin(absl::string_view token, bool passthrough, int length,
                                      SearchBudget* budget) const {
  if (length <= kMaxTokenLength || passthrough) {
    return TransduceChunkToFstWithin(token, passthrough, budget);
  }
  auto lattice = std::make_unique<StdVectorFst>();
  (*string_compiler_)("", lattice.get());
  RETURN_IF_ERROR(ForEachChunk(token, length, [&](absl::string_view chunk) -> absl::Status {
    ASSIGN_OR_RETURN(std::unique_ptr<nlp_fst::MutableFst<StdArc>> chunk_fst,
                     TransduceChunkToFstWithin(chunk, /*passthrough=*/false, budget));
    if (!budget->Spend(chunk_fst->NumStates())) return StepsExceeded();
    nlp_fst::Concat(lattice.get(), *chunk_fst);
    return absl::OkStatus();
  }));
  return lattice;
}

absl::StatusOr<std::unique_ptr<nlp_fst::MutableFst<StdArc>>>
FstDecoder::TransduceChunkToFstWithin(absl::string_view chunk, bool passthrough,
                                      SearchBudget* budget) const {
  auto acceptor = std::make_unique<StdVectorFst>();
  (*string_compiler_)(std::string(chunk), acceptor.get());
  if (chunk.empty() || passthrough) return acceptor;
  auto current = std::make_unique<StdVectorFst>(*acceptor);
  for (const auto& cascade_fst : fsts_) {
    std::unique_ptr<nlp_fst::Fst<StdArc>> safe_copy(cascade_fst->Copy(/*safe=*/true));
    auto composed = std::make_unique<StdVectorFst>();
    RETURN_IF_ERROR(ComposeWithin(*current, *safe_copy, composed.get(), budget));
    if (composed->NumStates() == 0) return acceptor;
    current = std::move(composed);
  }
  return current;
}

void FstDecoder::StrAppendWithWhitespace(std::string* out, absl::string_view piece) const {
  if (piece.empty()) return;
  if (space_after_digits_ && !out->empty() && absl::ascii_isdigit(out->back())) {
    Rune first = 0;
    charntorune(&first, piece.data(), static_cast<int>(piece.size()));
    if (!is_punctuation(static_cast<int>(first)) && piece.front() != ' ') out->push_back(' ');
  }
  out->append(piece.data(), piece.size());
}

}  // namespace api
}  // namespace translit
