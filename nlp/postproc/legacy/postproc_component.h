// The postprocessing component interface. After translation a sentence goes, as a legacy text
// model, to the postprocessing component of its target language. Components register in the
// group "nlp::PostprocComponent" and are created from a spec string by the postprocessing
// component factory, which installs the parsed component description and then calls Initialize
// with its options:
//
//   nlp::PostprocComponent* latin = nlp::PostprocComponentFactory::GetSingletonFactory()
//       ->CreateComponent("LatinPostprocessor/en:language=ENGLISH");
//   PreProcText text("hello world .");
//   latin->Postprocess(nlp::PostprocOptions(i18n::languages::ENGLISH), &text);
//
// `LanguagePostprocComponent` is the shared body of the nine per-language components: it reads
// the option "language=<enum name>" and holds one language postprocessor built for it.
//
// Thread-safety: Postprocess is const and keeps no per-call state, so one component serves any
// number of threads; only the named counters take a mutex. Initialize runs once, before the
// component is shared. Asking for the name of a component whose spec was never installed, and
// postprocessing with a component whose Initialize never succeeded, stop the process: both are
// programming errors.
#ifndef NLP_POSTPROC_LEGACY_POSTPROC_COMPONENT_H_
#define NLP_POSTPROC_LEGACY_POSTPROC_COMPONENT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/common/public/nlp_component_registrar.h"
#include "nlp/components/component_spec.h"
#include "nlp/postproc/legacy/postprocessing.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {

// What a component is told about the text it postprocesses. The language stays the first field:
// components pass the options where a reference to the language is expected.
struct PostprocOptions {
  PostprocOptions() = default;
  explicit PostprocOptions(i18n::languages::Language language) : language(language) {}
  PostprocOptions(i18n::languages::Language language, absl::string_view source_text,
                  bool is_partial_sentence, bool is_title_or_headline)
      : language(language),
        source_text(source_text),
        is_partial_sentence(is_partial_sentence),
        is_title_or_headline(is_title_or_headline) {}

  // The target language.
  i18n::languages::Language language = i18n::languages::UNKNOWN_LANGUAGE;
  // The source sentence of the translation, read by the casing passes.
  std::string source_text;
  // The text is a fragment of a sentence.
  bool is_partial_sentence = false;
  // The text is a title or a headline.
  bool is_title_or_headline = false;
};

class PostprocComponent : public RegistrableNLPComponent {
 public:
  using CounterMap = absl::flat_hash_map<std::string, uint64_t>;

  PostprocComponent() = default;
  PostprocComponent(const PostprocComponent&) = delete;
  PostprocComponent& operator=(const PostprocComponent&) = delete;
  ~PostprocComponent() override = default;

  // Reads the component's option string. Default: OK without reading it.
  virtual absl::Status Initialize(const std::string& options);
  // Postprocesses `pptext` in place. Default: UNIMPLEMENTED "You need to provide an
  // implementation for component <name>".
  virtual absl::Status Postprocess(const PostprocOptions& options, PreProcText* pptext) const;
  // The language set by Initialize; UNKNOWN_LANGUAGE before.
  virtual i18n::languages::Language Language() const { return language_; }

  // The type name and short name of the installed spec.
  std::string GetName() const;
  std::string GetShortName() const;

  // Installs the component's own parsed spec; called by the factory before Initialize.
  void SetSpec(std::unique_ptr<ComponentWorkerSpec> spec) { spec_ = std::move(spec); }

  // Adds 1 (or `n`) to the named counter, which starts at 0.
  void IncrementCounter(absl::string_view name) const { IncrementCounterBy(name, 1); }
  void IncrementCounterBy(absl::string_view name, uint64_t n) const;
  // Adds every counter to the same key of `*sink` (when `sink` is not null), then empties the
  // counters.
  void ClearCounters(CounterMap* sink) const;

 protected:
  i18n::languages::Language language_ = i18n::languages::UNKNOWN_LANGUAGE;

 private:
  std::unique_ptr<ComponentWorkerSpec> spec_;
  mutable absl::Mutex counters_mutex_;
  mutable CounterMap counters_ ABSL_GUARDED_BY(counters_mutex_);
};

// A component that hands every text to one language postprocessor. Options, in order:
// "language=<name>" sets the language by its table name (ignoring ASCII case); any other key is
// refused. Errors: INVALID_ARGUMENT "Could not parse language '<name>'" or "Unknown option
// \"<key>\""; the first one is returned and the postprocessor built before, if any, is kept.
// When every option is accepted a new postprocessor is built for the language (UNKNOWN_LANGUAGE
// without options) and replaces the old one.
class LanguagePostprocComponent : public PostprocComponent {
 public:
  absl::Status Initialize(const std::string& options) override;
  // The status of the postprocessor's PostProcess with the options' fields.
  absl::Status Postprocess(const PostprocOptions& options, PreProcText* pptext) const override;

 protected:
  // A new postprocessor of the component's class for `language`.
  virtual std::unique_ptr<legacy_postproc::BasePostProcessor> NewPostProcessor(
      i18n::languages::Language language) const = 0;

 private:
  std::unique_ptr<legacy_postproc::BasePostProcessor> postprocessor_;
};

}  // namespace nlp

DEFINE_NLP_COMPONENT_REGISTRAR_GROUP(nlp::PostprocComponent, "nlp::PostprocComponent");

#endif  // NLP_POSTPROC_LEGACY_POSTPROC_COMPONENT_H_
