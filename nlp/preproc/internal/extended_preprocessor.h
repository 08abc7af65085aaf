// Runs a todo of preprocessing components over a text or over segments.
//
// A preprocessor is built once from a comma-separated list of component specs, whose components
// it creates through a preprocessing component factory (the shared one, a private one, or a
// prepopulated one given in the spec). A run names, in a colon-separated todo, which of those
// components to apply by short name and in which order:
//
//   nlp::ExtendedPreprocessor preprocessor("SpaceTokenizer/tok:mode=tokenize,Lower/low", "", "",
//                                          "", /*use_shared_factory=*/false, false);
//   RETURN_IF_ERROR(preprocessor.status());
//   std::vector<nlp::Segment> segments;
//   RETURN_IF_ERROR(preprocessor.PreprocessUsingText(options, "tok:low", text, &segments));
//
// Components work in stages, split, tokenize and annotate; a todo never goes back to an earlier
// stage. After a run every token's surface is its final (rearranged) text.
//
// Spec lists come from packages: a spec that cannot be created does not stop the process. The
// first such error is kept in status() and returned by every run.
#ifndef NLP_PREPROC_INTERNAL_EXTENDED_PREPROCESSOR_H_
#define NLP_PREPROC_INTERNAL_EXTENDED_PREPROCESSOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/node_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/components/component_factory.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/internal/segment.pb.h"

namespace nlp {

struct ExtendedPreprocSpec {
  // Comma-separated component specs.
  std::string preproc_spec;
  // Carried for callers; the preprocessor reads none of them.
  std::string reserved_spec_1;
  std::string reserved_spec_2;
  std::string reserved_spec_3;
  bool reserved_flag = false;
  // A prepopulated factory; when it exists, `preproc_spec` must be empty.
  std::weak_ptr<PreprocComponentFactory> component_factory;
};

class ExtendedPreprocessor {
 public:
  ExtendedPreprocessor(const std::string& preproc_spec, absl::string_view reserved_1,
                       absl::string_view reserved_2, const std::string& reserved_3,
                       bool use_shared_factory, bool reserved_flag);
  ExtendedPreprocessor(const ExtendedPreprocSpec& spec, bool use_shared_factory);
  ExtendedPreprocessor(const ExtendedPreprocessor&) = delete;
  ExtendedPreprocessor& operator=(const ExtendedPreprocessor&) = delete;
  ~ExtendedPreprocessor();

  // OK, or the first error of construction (a spec that could not be created).
  const absl::Status& status() const { return status_; }

  // Replaces `*segments` by the segments of `text` and runs `todo` on them.
  absl::Status PreprocessUsingText(const ExtendedPreprocOptions& options, absl::string_view todo,
                                   absl::string_view text, std::vector<Segment>* segments) const;
  // Runs `todo` on `*segments`.
  absl::Status PreprocessUsingSegments(const ExtendedPreprocOptions& options,
                                       absl::string_view todo,
                                       std::vector<Segment>* segments) const;

  // The todo without the names whose components are in `mode` (unknown names are dropped and
  // logged).
  std::string GetReducedTodoString(absl::string_view todo,
                                   const PreprocComponentProcessMode& mode) const;
  // The todo without the names in the ':'-separated `excluded`; an entry containing ".*" is a
  // regular expression that must match the whole name.
  std::string GetReducedTodoString(absl::string_view todo, absl::string_view excluded) const;

  // Adds every component's counters into `sink` and clears them.
  void ExtractAndClearCounters(absl::node_hash_map<std::string, uint64_t>* sink) const;
  // No timing is collected: these do nothing.
  void ExtractAndResetTimeStatistics(absl::node_hash_map<std::string, uint64_t>* sink) const;
  void UpdateTimes(const PreprocComponent* component, uint64_t time) const;

 private:
  absl::Status RunTodo(const ExtendedPreprocOptions& options, absl::string_view todo,
                       std::vector<Segment>* segments) const;

  std::shared_ptr<PreprocComponentFactory> factory_;
  absl::Status status_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_EXTENDED_PREPROCESSOR_H_
