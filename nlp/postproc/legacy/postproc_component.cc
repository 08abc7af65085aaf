/*
 * Provides the default component behaviour: a no-op Initialize, an unimplemented Postprocess,
 * names taken from the spec, and mutex-guarded counters. It also provides the language component,
 * whose Initialize parses the options, picks the language and creates the postprocessor that each
 * Postprocess call then uses. Initialize must run before Postprocess, which otherwise fails its
 * CHECK.
 */
#include "nlp/postproc/legacy/postproc_component.h"

#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "nlp/components/component_utilities.h"

namespace nlp {

absl::Status PostprocComponent::Initialize(const std::string& /*options*/) {
  return absl::OkStatus();
}

absl::Status PostprocComponent::Postprocess(const PostprocOptions& /*options*/,
                                            PreProcText* /*pptext*/) const {
  return absl::UnimplementedError(
      absl::StrCat("You need to provide an implementation for component ", GetName()));
}

std::string PostprocComponent::GetName() const {
  CHECK(spec_ != nullptr);
  return spec_->GetName();
}

std::string PostprocComponent::GetShortName() const {
  CHECK(spec_ != nullptr);
  return spec_->GetShortName();
}

void PostprocComponent::IncrementCounterBy(absl::string_view name, uint64_t n) const {
  absl::MutexLock lock(&counters_mutex_);
  counters_[name] += n;
}

void PostprocComponent::ClearCounters(CounterMap* sink) const {
  absl::MutexLock lock(&counters_mutex_);
  if (sink != nullptr) {
    // Counts are added into the sink, not assigned, so one sink can gather several components. A
    // null sink just discards them.
    for (const auto& [name, count] : counters_) (*sink)[name] += count;
  }
  counters_.clear();
}

absl::Status LanguagePostprocComponent::Initialize(const std::string& options) {
  ComponentUtilities::OptionList pairs;
  ComponentUtilities::ParseOptionsString(options, &pairs);
  for (const auto& [key, value] : pairs) {
    // Any key other than "language" fails; when "language" is repeated, the last value is the one
    // kept.
    if (key != "language") {
      return absl::InvalidArgumentError(absl::StrCat("Unknown option \"", key, "\""));
    }
    i18n::languages::Language language = i18n::languages::UNKNOWN_LANGUAGE;
    if (!LanguageFromName(value, &language)) {
      return absl::InvalidArgumentError(absl::StrCat("Could not parse language '", value, "'"));
    }
    language_ = language;
  }
  // Built even when no option is given, and then with whatever language_ already holds.
  postprocessor_ = NewPostProcessor(language_);
  return absl::OkStatus();
}

absl::Status LanguagePostprocComponent::Postprocess(const PostprocOptions& options,
                                                    PreProcText* pptext) const {
  CHECK(postprocessor_ != nullptr);
  // The language passed on is the one in options, not language_.
  return postprocessor_->PostProcess(options.language, options.source_text,
                                     options.is_partial_sentence, options.is_title_or_headline,
                                     pptext);
}

}  // namespace nlp
