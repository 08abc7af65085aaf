#include "nlp/preproc/solvane_light/solvane_light.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/solvane_light/solvane_light_utilities.h"
#include "util/task/status_builder.h"

namespace nlp {
namespace {

template <typename Strings>
std::string Join(const Strings& strings, absl::string_view separator) {
  return absl::StrJoin(strings.begin(), strings.end(), separator);
}

// Logs the message and returns it as INVALID_ARGUMENT, so a bad config shows up both in the log
// and in status_.
absl::Status ConfigError(std::string message) {
  LOG(ERROR) << message;
  return absl::InvalidArgumentError(std::move(message));
}

}  // namespace

SolvaneLight::SolvaneLight(const varok_nn::SolvanePB& message,
                           const std::map<std::string, std::string>& variables,
                           bool use_shared_factory, varok_nn::SolvanePB* copy_out,
                           std::weak_ptr<PreprocComponentFactory> factory) {
  const varok_nn::SolvanePB rewritten =
      SolvaneLightUtilities::RewriteSolvaneProto(message, variables);
  // Receives the rewritten message, not the one passed in.
  if (copy_out != nullptr) *copy_out = rewritten;

  const std::string source_specs = Join(rewritten.extended_preproc_components_src(), ",");
  const std::string target_specs = Join(rewritten.extended_preproc_components_trg(), ",");
  const std::string specs = Join(rewritten.extended_preproc_components(), ",");
  if (!source_specs.empty()) {
    LOG(WARNING) << "Deprecated use of extended_preproc_components_src: " << source_specs;
  }
  if (!target_specs.empty()) {
    LOG(WARNING) << "Deprecated use of extended_preproc_components_trg: " << target_specs;
  }
  ExtendedPreprocSpec spec;
  // Empty parts stay in place; the spec-list parser skips them.
  if (!source_specs.empty() || !target_specs.empty() || !specs.empty()) {
    // With only `specs` set to "a", the spec becomes ",,a"; when all three lists are empty,
    // preproc_spec is not assigned.
    spec.preproc_spec = absl::StrCat(source_specs, ",", target_specs, ",", specs);
  }
  spec.component_factory = std::move(factory);
  preprocessor_ = std::make_unique<ExtendedPreprocessor>(spec, use_shared_factory);
  // The preprocessor's own status takes precedence: a config error below replaces it only when
  // that status is OK.
  status_ = preprocessor_->status();

  for (const varok_nn::SolvanePB::Config& config : rewritten.config()) {
    const absl::Status added = AddConfig(config);
    if (!added.ok()) {
      if (status_.ok()) status_ = added;
      // Configs after the first failing one are not registered.
      break;
    }
  }
  const auto found = todos_.find(kDefaultConfig);
  // Without a kDefaultConfig label, default_todo_ keeps its initial value, and FindToDo returns
  // that value for unknown pairs.
  if (found != todos_.end()) default_todo_ = found->second;
  // A message without a version reads as "0.0".
  version_ = rewritten.has_version() ? rewritten.version() : "0.0";
}

SolvaneLight::~SolvaneLight() = default;

absl::Status SolvaneLight::AddConfig(const varok_nn::SolvanePB::Config& config) {
  ToDo todo;
  todo.source_todo = Join(config.preproc_source_todos(), ":");
  todo.target_todo = Join(config.preproc_target_todos(), ":");
  for (const varok_nn::SolvanePB::Config::Multisource& multisource : config.multisource()) {
    const std::string key = absl::StrCat(multisource.input_label(), ":", multisource.output_label());
    const std::string source = Join(multisource.preproc_source_todos(), ":");
    const std::string target = Join(multisource.preproc_target_todos(), ":");
    // Empty lists are not stored, and a repeated input:output key keeps its first entry because
    // emplace does not overwrite.
    if (!source.empty()) todo.multisource_source_todos.emplace(key, source);
    if (!target.empty()) todo.multisource_target_todos.emplace(key, target);
  }
  for (const std::string& label : config.configs()) {
    const std::vector<absl::string_view> fields = absl::StrSplit(label, ',');
    // A label must split into exactly two fields, so "en" and "en,de,fr" are refused while "en,en"
    // is the monolingual form.
    if (fields.size() != 2) {
      return ConfigError(
          "Two fields are required. For monolingual text set both languages to the same.");
    }
    std::string normalized = SolvaneLightUtilities::GetNormalizedConfig(label);
    if (!todos_.emplace(std::move(normalized), todo).second) {
      return ConfigError(absl::StrCat(
          "Failed to add todo for config: ", label,
          "Likely that your config contains duplicate/conflicting todos for ",
          "the same language pair."));
    }
  }
  return absl::OkStatus();
}

const SolvaneLight::ToDo& SolvaneLight::FindToDo(const std::string& normalized_config) const {
  const auto found = todos_.find(normalized_config);
  // Returns a reference into this object: either the matching entry or default_todo_.
  return found != todos_.end() ? found->second : default_todo_;
}

const SolvaneLight::ToDo& SolvaneLight::GetToDo(absl::string_view source,
                                                absl::string_view target) const {
  return FindToDo(SolvaneLightUtilities::GetNormalizedConfig(source, target));
}

const SolvaneLight::ToDo& SolvaneLight::GetToDo(
    const std::pair<std::string, std::string>& pair) const {
  return GetToDo(pair.first, pair.second);
}

const SolvaneLight::ToDo& SolvaneLight::GetToDo(i18n::languages::Language source,
                                                i18n::languages::Language target) const {
  return FindToDo(SolvaneLightUtilities::GetNormalizedConfig(std::make_pair(source, target)));
}

const SolvaneLight::ToDo& SolvaneLight::GetToDo(
    const std::pair<i18n::languages::Language, i18n::languages::Language>& pair) const {
  return GetToDo(pair.first, pair.second);
}

absl::Status SolvaneLight::Preprocess(const ExtendedPreprocOptions& options,
                                      absl::string_view todo, absl::string_view text,
                                      std::vector<Segment>* segments) const {
  // The argument checks run before status_, so misuse is reported even on an object that failed to
  // build.
  if (segments == nullptr || !segments->empty()) {
    return absl::InvalidArgumentError("segments cannot be null and must be empty");
  }
  if (!status_.ok()) return status_;
  return preprocessor_->PreprocessUsingText(options, todo, text, segments);
}

absl::StatusOr<std::string> SolvaneLight::Preprocess(const ExtendedPreprocOptions& options,
                                                     absl::string_view todo,
                                                     absl::string_view text) const {
  std::vector<Segment> segments;
  // Runs the segment-producing overload, then joins the surface texts of the resulting segments.
  const absl::Status status = Preprocess(options, todo, text, &segments);
  if (!status.ok()) return util::StatusBuilder(status);
  return PreprocUtilities::GetSurfaceText(segments);
}

absl::Status SolvaneLight::Preprocess(const ExtendedPreprocOptions& options,
                                      absl::string_view todo,
                                      std::vector<Segment>* segments) const {
  if (segments == nullptr) return absl::InvalidArgumentError("segments cannot be null");
  // Unlike the text overload, this one processes existing segments in place, so they need not be
  // empty.
  if (!status_.ok()) return status_;
  return preprocessor_->PreprocessUsingSegments(options, todo, segments);
}

absl::node_hash_map<std::string, uint64_t> SolvaneLight::ExtractAndClearCounters() const {
  absl::node_hash_map<std::string, uint64_t> counters;
  // The counters live in the preprocessor, which is why a const method can clear them; the caller
  // gets a fresh map.
  preprocessor_->ExtractAndClearCounters(&counters);
  return counters;
}

}  // namespace nlp
