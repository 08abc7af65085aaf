#include "nlp/lexiscop/decoder/offline_decoder_base.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/base/const_init.h"
#include "absl/log/check.h"
#include "absl/synchronization/mutex.h"

namespace {

ABSL_CONST_INIT absl::Mutex hooks_mutex(absl::kConstInit);

OfflineDecoderHooks& Hooks() {
  static OfflineDecoderHooks* const hooks = new OfflineDecoderHooks;
  return *hooks;
}

// A copy of one hook, taken under the lock so that a concurrent `SetOfflineDecoderHooks` cannot
// tear it.
template <typename F>
F Hook(F OfflineDecoderHooks::*member) {
  absl::MutexLock lock(&hooks_mutex);
  return Hooks().*member;
}

}  // namespace

OfflineDecoderHooks SetOfflineDecoderHooks(OfflineDecoderHooks hooks) {
  absl::MutexLock lock(&hooks_mutex);
  std::swap(Hooks(), hooks);
  return hooks;
}

std::string OfflineDecoderBase::Postprocess(i18n::languages::Language target,
                                            absl::string_view source_text,
                                            absl::string_view target_text) {
  const auto hook = Hook(&OfflineDecoderHooks::postprocess);
  if (hook) return hook(target, source_text, target_text);
  return std::string(target_text);
}

std::string OfflineDecoderBase::Preprocess(const nlp::ExtendedPreprocessor* preprocessor,
                                           i18n::languages::Language language,
                                           absl::string_view todo, absl::string_view text) {
  const auto hook = Hook(&OfflineDecoderHooks::preprocess);
  if (hook) return hook(preprocessor, language, todo, text);
  return std::string(text);
}

std::string OfflineDecoderBase::UndoWPMSegment(absl::string_view pieces) {
  const auto hook = Hook(&OfflineDecoderHooks::undo_wpm_segment);
  if (hook) return hook(pieces);
  return std::string(pieces);
}

void OfflineDecoderBase::UndoWPMSegmentWithAlign(const std::vector<std::string>& source_tokens,
                                                 const translating::offline::DecodeOut& decoded,
                                                 std::vector<std::string>* source_words,
                                                 translating::offline::DecodeOut* result) {
  CHECK(source_words != nullptr) << "source_words";
  CHECK(result != nullptr) << "result";
  const auto hook = Hook(&OfflineDecoderHooks::undo_wpm_segment_with_align);
  if (hook) {
    hook(source_tokens, decoded, source_words, result);
    return;
  }
  *source_words = source_tokens;
  *result = decoded;
}
