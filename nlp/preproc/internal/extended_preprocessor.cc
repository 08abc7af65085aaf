#include "nlp/preproc/internal/extended_preprocessor.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_spec.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/annotatable_segment.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/splittable_segment.h"
#include "nlp/preproc/internal/tokenizable_segment.h"
#include "re2/re2.h"
#include "util/task/status_builder.h"

namespace nlp {
namespace {

// Packs the loose constructor arguments into a spec; component_factory is not set here.
ExtendedPreprocSpec MakeSpec(const std::string& preproc_spec, absl::string_view reserved_1,
                             absl::string_view reserved_2, const std::string& reserved_3,
                             bool reserved_flag) {
  ExtendedPreprocSpec spec;
  spec.preproc_spec = preproc_spec;
  spec.reserved_spec_1 = std::string(reserved_1);
  spec.reserved_spec_2 = std::string(reserved_2);
  spec.reserved_spec_3 = reserved_3;
  spec.reserved_flag = reserved_flag;
  return spec;
}

std::vector<absl::string_view> TodoNames(absl::string_view todo) {
  return absl::StrSplit(todo, ':', absl::SkipEmpty());
}

// Turns the parts of the splittable segments into segments, replacing `*segments`, and empties
// the list. Nothing happens when the list is empty.
void EndSplitStage(const ExtendedPreprocOptions& options,
                   std::vector<SplittableSegment>* splittables, std::vector<Segment>* segments) {
  if (splittables->empty()) return;
  // Sizes the output first so each part fills the next slot in order; splittables with 2 and 3
  // parts give 5 segments.
  size_t total = 0;
  for (const SplittableSegment& s : *splittables) total += s.NumSegments();
  segments->resize(total);
  size_t next = 0;
  for (const SplittableSegment& s : *splittables) {
    for (auto part = s.begin(); part != s.end(); ++part) {
      (*segments)[next++] = PreprocUtilities::ConvertTextToSegment(
          s.GetText(part), options.tokenized_input, options.sanitize_input,
          options.token_delimiters);
    }
  }
  // Emptying the list makes the next split stage rebuild its splittables from the current
  // segments, and makes a repeat call do nothing.
  splittables->clear();
}

}  // namespace

ExtendedPreprocessor::ExtendedPreprocessor(const std::string& preproc_spec,
                                           absl::string_view reserved_1,
                                           absl::string_view reserved_2,
                                           const std::string& reserved_3, bool use_shared_factory,
                                           bool reserved_flag)
    : ExtendedPreprocessor(
          MakeSpec(preproc_spec, reserved_1, reserved_2, reserved_3, reserved_flag),
          use_shared_factory) {}

ExtendedPreprocessor::ExtendedPreprocessor(const ExtendedPreprocSpec& spec,
                                           bool use_shared_factory) {
  // With a prepopulated factory, no components are created here. The factory is kept even when a
  // non-empty spec sets an error.
  if (std::shared_ptr<PreprocComponentFactory> prepopulated = spec.component_factory.lock()) {
    factory_ = std::move(prepopulated);
    if (!spec.preproc_spec.empty()) {
      status_ = absl::InvalidArgumentError(absl::StrCat(
          "Expected empty preproc_spec when using a prepopulated factory, but got: '",
          spec.preproc_spec, "'"));
      LOG(ERROR) << status_.message();
    }
    return;
  }
  factory_ = use_shared_factory ? PreprocComponentFactory::GetSharedFactory()
                                : std::make_shared<PreprocComponentFactory>();
  // The specs arrive as a std::set, so components are created in sorted order and a duplicate spec
  // only once.
  absl::StatusOr<std::set<std::string>> specs =
      ComponentUtilities::GetComponentSpecsWithStatus(spec.preproc_spec);
  if (!specs.ok()) {
    LOG(ERROR) << "Failed to create preproc component based on spec: " << spec.preproc_spec
               << ": " << specs.status();
    status_ = specs.status();
    return;
  }
  for (const std::string& component_spec : *specs) {
    absl::StatusOr<PreprocComponent*> component =
        factory_->CreateComponentWithStatus<ComponentWorkerSpec>(component_spec, nullptr);
    // A null component that comes with an ok status is turned into an error. Every spec is still
    // tried, but status_ keeps only the first failure.
    if (!component.ok() || *component == nullptr) {
      const absl::Status error =
          component.ok() ? absl::InternalError("null component") : component.status();
      LOG(ERROR) << "Failed to create preproc component based on spec: " << component_spec
                 << ": " << error;
      if (status_.ok()) status_ = error;
    }
  }
}

ExtendedPreprocessor::~ExtendedPreprocessor() = default;

absl::Status ExtendedPreprocessor::PreprocessUsingText(const ExtendedPreprocOptions& options,
                                                       absl::string_view todo,
                                                       absl::string_view text,
                                                       std::vector<Segment>* segments) const {
  if (!status_.ok()) return status_;
  // When splitting is off, the converter gets no segment delimiters at all.
  const absl::string_view segment_delimiters =
      options.split_into_segments ? absl::string_view(options.segment_delimiters)
                                  : absl::string_view();
  *segments = PreprocUtilities::ConvertTextToSegments(text, options.tokenized_input,
                                                      options.sanitize_input,
                                                      options.token_delimiters,
                                                      segment_delimiters);
  return RunTodo(options, todo, segments);
}

absl::Status ExtendedPreprocessor::PreprocessUsingSegments(const ExtendedPreprocOptions& options,
                                                           absl::string_view todo,
                                                           std::vector<Segment>* segments) const {
  if (!status_.ok()) return status_;
  return RunTodo(options, todo, segments);
}

absl::Status ExtendedPreprocessor::RunTodo(const ExtendedPreprocOptions& caller_options,
                                           absl::string_view todo,
                                           std::vector<Segment>* segments) const {
  VLOG(1) << "Use in-memory service";
  ExtendedPreprocOptions options = caller_options;
  const absl::optional<std::string> preproc_todo =
      options.GetOption(ExtendedPreprocOptions::kPreprocTodo);
  if (!preproc_todo.has_value() || preproc_todo->empty()) {
    options.options[ExtendedPreprocOptions::kPreprocTodo] = std::string(todo);
  }
  // Nested pipelines built by components go through this preprocessor's factory, held weakly.
  options.component_factory = factory_;

  std::vector<SplittableSegment> splittables;
  // The first component is never order-checked. After that, a non-arbitrary mode may not compare
  // below the last non-arbitrary mode seen.
  PreprocComponentProcessMode stage = PREPROC_SPLIT;
  bool first = true;
  for (absl::string_view name : TodoNames(todo)) {
    const PreprocComponent* component = factory_->GetComponent(name);
    // An unknown name aborts the whole run and lists the names the factory knows.
    if (component == nullptr) {
      return absl::AbortedError(absl::StrCat("Could not find preproc operator '", name,
                                             "'. List of available operators: ",
                                             absl::StrJoin(factory_->GetShortNames(), ", ")));
    }
    const PreprocComponentProcessMode mode = component->GetMode();
    if (!first && mode < stage && mode != PREPROC_ARBITRARY) {
      const std::string message = absl::StrCat("Wrong order of components in: ", todo,
                                               " for component ", component->GetName());
      LOG(ERROR) << message;
      return absl::FailedPreconditionError(message);
    }
    if (mode != PREPROC_ARBITRARY) stage = mode;
    first = false;
    // Arbitrary components run as the current stage; a leading one runs as PREPROC_SPLIT, since
    // stage starts there.
    const PreprocComponentProcessMode effective = mode == PREPROC_ARBITRARY ? stage : mode;
    switch (effective) {
      case PREPROC_SPLIT: {
        // Rebuilt from raw segment text only when empty. Consecutive split components therefore
        // refine the same splittables, and a split after a tokenize or annotate stage starts from
        // that stage's segments.
        if (splittables.empty()) {
          splittables.reserve(segments->size());
          for (const Segment& segment : *segments) {
            splittables.emplace_back(PreprocUtilities::GetRawText(segment));
          }
        }
        for (SplittableSegment& splittable : splittables) {
          const absl::Status status = component->Split(options, &splittable);
          // The first failing segment stops the run.
          if (!status.ok()) return util::StatusBuilder(status);
        }
        break;
      }
      case PREPROC_TOKENIZE: {
        // Pending split results must become segments before tokenizing, or the component would see
        // stale segments.
        EndSplitStage(options, &splittables, segments);
        std::vector<TokenizableSegment> views;
        views.reserve(segments->size());
        for (Segment& segment : *segments) views.emplace_back(&segment);
        std::vector<TokenizableSegment*> pointers;
        // Pointers are taken only after views is complete, so they stay valid for the call. Each
        // view wraps one element of *segments, which is not resized meanwhile.
        for (TokenizableSegment& view : views) pointers.push_back(&view);
        const absl::Status status = component->Tokenize(options, pointers);
        if (!status.ok()) return util::StatusBuilder(status);
        break;
      }
      case PREPROC_ANNOTATE: {
        EndSplitStage(options, &splittables, segments);
        std::vector<AnnotatableSegment> views;
        views.reserve(segments->size());
        for (Segment& segment : *segments) views.emplace_back(&segment);
        std::vector<AnnotatableSegment*> pointers;
        for (AnnotatableSegment& view : views) pointers.push_back(&view);
        const absl::Status status = component->Annotate(options, pointers);
        if (!status.ok()) return util::StatusBuilder(status);
        break;
      }
      // Reached by any mode other than the three handled, after arbitrary has been resolved.
      default:
        return absl::InvalidArgumentError(
            absl::StrCat("Unknown processing mode: ", component->GetModeName()));
    }
  }
  EndSplitStage(options, &splittables, segments);
  for (Segment& segment : *segments) {
    for (Token& token : *segment.mutable_token()) {
      // Every token's surface is replaced, whatever components ran.
      token.set_surface(PreprocUtilities::GetRearrangedSurface(token));
    }
  }
  return absl::OkStatus();
}

// Drops names whose mode equals `mode`, keeping the rest in order; unknown names are logged and
// dropped too.
std::string ExtendedPreprocessor::GetReducedTodoString(
    absl::string_view todo, const PreprocComponentProcessMode& mode) const {
  std::vector<absl::string_view> kept;
  for (absl::string_view name : TodoNames(todo)) {
    const PreprocComponent* component = factory_->GetComponent(name);
    if (component == nullptr) {
      LOG(ERROR) << "Ignoring undefined extended preprocessor operation '" << name << "'";
      continue;
    }
    if (component->GetMode() != mode) kept.push_back(name);
  }
  return absl::StrJoin(kept, ":");
}

std::string ExtendedPreprocessor::GetReducedTodoString(absl::string_view todo,
                                                       absl::string_view excluded) const {
  std::vector<absl::string_view> exact;
  std::vector<std::unique_ptr<RE2>> patterns;
  for (absl::string_view entry : TodoNames(excluded)) {
    if (entry.find(".*") != absl::string_view::npos) {
      VLOG(1) << "Found operation: '" << entry << "'";
      // Quiet stops RE2 from logging itself; the error is logged below instead.
      auto pattern = std::make_unique<RE2>(re2::StringPiece(entry.data(), entry.size()), RE2::Quiet);
      // An expression that does not compile excludes nothing.
      if (pattern->ok()) {
        patterns.push_back(std::move(pattern));
      } else {
        LOG(ERROR) << "Invalid operation pattern '" << entry << "': " << pattern->error();
      }
    } else {
      exact.push_back(entry);
    }
  }
  std::vector<absl::string_view> kept;
  for (absl::string_view name : TodoNames(todo)) {
    // Exact names are checked first, then each pattern until one matches.
    bool drop = std::find(exact.begin(), exact.end(), name) != exact.end();
    for (const auto& pattern : patterns) {
      if (drop) break;
      drop = RE2::FullMatch(re2::StringPiece(name.data(), name.size()), *pattern);
    }
    if (!drop) kept.push_back(name);
  }
  return absl::StrJoin(kept, ":");
}

void ExtendedPreprocessor::ExtractAndClearCounters(
    absl::node_hash_map<std::string, uint64_t>* sink) const {
  factory_->ExtractAndClearCounters(sink);
}

// Does nothing; the sink is left as it was.
void ExtendedPreprocessor::ExtractAndResetTimeStatistics(
    absl::node_hash_map<std::string, uint64_t>* /*sink*/) const {}

// Does nothing with the time it is given.
void ExtendedPreprocessor::UpdateTimes(const PreprocComponent* /*component*/,
                                       uint64_t /*time*/) const {}

}  // namespace nlp
