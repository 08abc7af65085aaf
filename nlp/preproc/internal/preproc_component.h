// The base of every preprocessing component. A component works in one processing mode, which
// decides the stage of the extended preprocessor in which it runs and so the view it gets:
// splittable segments (split), tokenizable segments (tokenize) or annotatable segments
// (annotate); an arbitrary-mode component runs in whatever stage its turn comes.
//
// Components register in the group "nlp::PreprocComponent" and are made by the preprocessing
// component factory, which installs the component's parsed spec and then calls Initialize with
// the spec's options; the component sets its mode there:
//
//   class Lowercaser : public nlp::PreprocComponent {
//    public:
//     absl::Status Initialize(absl::string_view options) override {
//       return SetMode("annotate");
//     }
//     absl::Status Annotate(const ExtendedPreprocOptions& options,
//                           const std::vector<AnnotatableSegment*>& segments) const override;
//   };
//   REGISTER_NLP_COMPONENT(nlp::PreprocComponent, Lowercaser);
//
// The stage operations are const and keep no per-call state: one component serves several
// pipelines and threads at once. The only mutable state is the named counters, guarded by a
// mutex. Calling a stage operation the component does not implement, and asking for its name
// before the factory installed its spec, stop the process: both are programming errors.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_H_
#define NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/node_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/common/public/nlp_component_registrar.h"
#include "nlp/components/component_spec.h"
#include "nlp/preproc/internal/annotatable_segment.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "nlp/preproc/internal/splittable_segment.h"
#include "nlp/preproc/internal/tokenizable_segment.h"

namespace nlp {

// The stages, in the order a todo runs them; a todo's modes never decrease.
enum PreprocComponentProcessMode : int32_t {
  PREPROC_SPLIT = 0,
  PREPROC_TOKENIZE = 1,
  PREPROC_ANNOTATE = 2,
  PREPROC_ARBITRARY = 3,
};

class PreprocComponent : public RegistrableNLPComponent {
 public:
  using CounterMap = absl::node_hash_map<std::string, uint64_t>;
  using LookupMap = absl::node_hash_map<std::string, std::vector<std::string>>;

  PreprocComponent() = default;
  PreprocComponent(const PreprocComponent&) = delete;
  PreprocComponent& operator=(const PreprocComponent&) = delete;
  ~PreprocComponent() override = default;

  // Reads the component's option string and sets its mode. Default: OK.
  virtual absl::Status Initialize(absl::string_view options);

  // The stage operations; each default stops the process.
  virtual absl::Status Split(const ExtendedPreprocOptions& options,
                             SplittableSegment* segment) const;
  virtual absl::Status Tokenize(const ExtendedPreprocOptions& options,
                                const std::vector<TokenizableSegment*>& segments) const;
  virtual absl::Status Annotate(const ExtendedPreprocOptions& options,
                                const std::vector<AnnotatableSegment*>& segments) const;

  // Lets a component add entries for the segments of a run to `lookups`. Default: nothing.
  virtual void Lookup(const ExtendedPreprocOptions& options, const std::vector<Segment>& segments,
                      LookupMap* lookups) const;
  // Hands a component that works through a component client the pairs its service served.
  // Default: stops the process.
  virtual void CacheServedPairs(const LookupMap& served) const;

  PreprocComponentProcessMode GetMode() const { return mode_; }
  void SetMode(const PreprocComponentProcessMode& mode) { mode_ = mode; }
  // Sets the mode named "PREPROC_SPLIT"/"split", "PREPROC_TOKENIZE"/"tokenize",
  // "PREPROC_ANNOTATE"/"annotate" or "PREPROC_ARBITRARY"/"arbitrary", in any letter case. Mode
  // names come from packages: any other name gives INVALID_ARGUMENT "Unknown mode '<name>'" and
  // keeps the mode.
  absl::Status SetMode(absl::string_view name);
  // "PREPROC_SPLIT" ... "PREPROC_ARBITRARY"; "" (logged) for a number outside the enumeration.
  std::string GetModeName() const;
  // Whether the mode is PREPROC_ARBITRARY or in `modes`.
  bool IsInModes(std::initializer_list<PreprocComponentProcessMode> modes) const;

  // The type name, short name and reserved client name of the installed spec.
  std::string GetName() const;
  std::string GetShortName() const;
  std::string GetClientName() const;

  // Installs the component's own parsed spec; called by the factory before Initialize.
  void SetSpec(std::unique_ptr<ComponentWorkerSpec> spec) { spec_ = std::move(spec); }

  // Adds `n` to the counter "<short name>-<name>".
  void IncrementCounter(absl::string_view name) const { IncrementCounterBy(name, 1); }
  void IncrementCounterBy(absl::string_view name, uint64_t n) const;
  // Adds every counter to the same key of `sink` (when given), then empties the counters.
  void ClearCounters(CounterMap* sink);

 private:
  PreprocComponentProcessMode mode_ = PREPROC_TOKENIZE;
  std::unique_ptr<ComponentWorkerSpec> spec_;
  mutable absl::Mutex counters_mutex_;
  mutable CounterMap counters_ ABSL_GUARDED_BY(counters_mutex_);
};

}  // namespace nlp

DEFINE_NLP_COMPONENT_REGISTRAR_GROUP(nlp::PreprocComponent, "nlp::PreprocComponent");

#endif  // NLP_PREPROC_INTERNAL_PREPROC_COMPONENT_H_
