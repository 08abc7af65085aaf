// A small preprocessing module built from one configuration message (`varok_nn::SolvanePB`): it
// owns an extended preprocessor made from the message's component specs, keeps the message's
// preprocessing todos per language pair with one default, and runs a todo the caller passes over
// a text or over segments.
//
//   nlp::SolvaneLight light(message, /*variables=*/{}, /*use_shared_factory=*/false, nullptr, {});
//   RETURN_IF_ERROR(light.status());
//   std::vector<nlp::Segment> segments;
//   RETURN_IF_ERROR(light.Preprocess(options, light.GetToDo("en", "de").source_todo, text,
//                                    &segments));
//
// Variables written "${name}" in the component specs are replaced by the values the caller gives
// before anything else reads the message.
//
// Errors: configurations come from model data. A config label that does not hold exactly two
// comma-separated fields, two labels of one language pair, or a component spec the preprocessor
// cannot create never stops the process: the first such error is kept in status() and every
// Preprocess returns it.
//
// Thread-safety: the module does not change after construction; every const operation may run
// concurrently as far as the components allow, except ExtractAndClearCounters, which resets them.
#ifndef NLP_PREPROC_SOLVANE_LIGHT_SOLVANE_LIGHT_H_
#define NLP_PREPROC_SOLVANE_LIGHT_SOLVANE_LIGHT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/node_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/components/component_factory.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "nlp/preproc/solvane_light/solvane.pb.h"

namespace nlp {

class SolvaneLight {
 public:
  // The todos of one language pair.
  struct ToDo {
    // The entries of a config's source and target todo fields, joined with ":".
    std::string source_todo;
    std::string target_todo;
    // Per "input label:output label", the multisource entries' todos joined with ":".
    std::map<std::string, std::string> multisource_source_todos;
    std::map<std::string, std::string> multisource_target_todos;
  };

  // The normalised config string of the default pair.
  static constexpr char kDefaultConfig[] = "mttrain_srclang=und,mttrain_trglang=und";

  // Builds the module from `message` with `variables` replaced in its component specs. When
  // `copy_out` is given it receives the rewritten message. The preprocessor uses `factory` when
  // it is live (the message must then list no components), else the shared component factory
  // when `use_shared_factory`, else a private one.
  SolvaneLight(const varok_nn::SolvanePB& message,
               const std::map<std::string, std::string>& variables, bool use_shared_factory,
               varok_nn::SolvanePB* copy_out,
               std::weak_ptr<PreprocComponentFactory> factory);
  SolvaneLight(const SolvaneLight&) = delete;
  SolvaneLight& operator=(const SolvaneLight&) = delete;
  ~SolvaneLight();

  // OK, or the first error of construction.
  const absl::Status& status() const { return status_; }

  // The todo of a pair given by codes, names or languages; the default todo for a pair without
  // one (also for codes that do not form a label, such as a code holding ",").
  const ToDo& GetToDo(absl::string_view source, absl::string_view target) const;
  const ToDo& GetToDo(const std::pair<std::string, std::string>& pair) const;
  const ToDo& GetToDo(i18n::languages::Language source, i18n::languages::Language target) const;
  const ToDo& GetToDo(
      const std::pair<i18n::languages::Language, i18n::languages::Language>& pair) const;

  // Runs `todo` over `text` into `*segments`, which must be given and empty (INVALID_ARGUMENT
  // "segments cannot be null and must be empty" otherwise). Returns the preprocessor's status.
  absl::Status Preprocess(const ExtendedPreprocOptions& options, absl::string_view todo,
                          absl::string_view text, std::vector<Segment>* segments) const;
  // The same into a private list; returns the segments' surface text.
  absl::StatusOr<std::string> Preprocess(const ExtendedPreprocOptions& options,
                                         absl::string_view todo, absl::string_view text) const;
  // Runs `todo` over segments the caller holds (INVALID_ARGUMENT "segments cannot be null" for
  // none).
  absl::Status Preprocess(const ExtendedPreprocOptions& options, absl::string_view todo,
                          std::vector<Segment>* segments) const;

  // "0.0", or the message's version.
  std::string GetVersion() const { return version_; }
  // The preprocessor's counters, which are reset.
  absl::node_hash_map<std::string, uint64_t> ExtractAndClearCounters() const;

 private:
  absl::Status AddConfig(const varok_nn::SolvanePB::Config& config);
  const ToDo& FindToDo(const std::string& normalized_config) const;

  absl::flat_hash_map<std::string, ToDo> todos_;
  std::unique_ptr<ExtendedPreprocessor> preprocessor_;
  ToDo default_todo_;
  std::string version_;
  absl::Status status_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_SOLVANE_LIGHT_SOLVANE_LIGHT_H_
