/*
 * Shared pre- and postprocessing for offline decoders, each step replaceable by a test hook. Every
 * hooked helper first copies its hook under a process-wide mutex. When the copy is non-empty, it
 * calls the hook outside the lock; otherwise it runs the built-in step. The built-in steps log and
 * hand back their input unchanged when a preprocessor is missing or a library step fails.
 * JoinPiecesWithAlign joins word pieces into words on both sides and folds the piece-level
 * attention into a word-level matrix, keeping the pieces when the matrix shape does not match.
 */
#include "nlp/lexiscop/decoder/offline_decoder_base.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/base/const_init.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_split.h"
#include "absl/synchronization/mutex.h"
#include "nlp/lexiscop/nmt_decoder/wordpiece_preprocessor.h"
#include "nlp/postproc/legacy/postprocessor_selector.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_text.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace {

// Constant-initialized, so setting hooks from a static initializer cannot run before the mutex
// exists.
ABSL_CONST_INIT absl::Mutex hooks_mutex(absl::kConstInit);

OfflineDecoderHooks& Hooks() {
  // Allocated once and never freed, so the hooks stay valid during process teardown; every read
  // and swap goes through hooks_mutex.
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

std::string PreprocessText(const nlp::ExtendedPreprocessor* preprocessor,
                           i18n::languages::Language language, absl::string_view todo,
                           absl::string_view text) {
  VLOG(1) << "PREPROC_TODO: " << todo;
  if (preprocessor == nullptr) {
    LOG(ERROR) << "No preprocessor: the sentence is decoded as it is.";
    return std::string(text);
  }
  const nlp::ExtendedPreprocOptions options(language);
  std::vector<nlp::Segment> segments;
  // Any non-ok status falls back to the original text, never to partially filled segments.
  const absl::Status status = preprocessor->PreprocessUsingText(options, todo, text, &segments);
  if (!status.ok()) {
    LOG(ERROR) << "Preprocessing failed (" << status.code()
               << "): the sentence is decoded as it is.";
    return std::string(text);
  }
  std::string surface = nlp::PreprocUtilities::GetSurfaceText(segments);
  VLOG(1) << "PREPROC_TEXT: " << surface;
  return surface;
}

std::string PostprocessText(i18n::languages::Language target, absl::string_view source_text,
                            absl::string_view target_text) {
  if (target == i18n::languages::UNKNOWN_LANGUAGE) return std::string(target_text);
  PreProcText pptext;
  const absl::Status status =
      nlp::legacy_postproc::PostProcessorSelector::GetSingletonPostProcessorSelector()
          ->PostProcessString(target, target_text, source_text, false, false, &pptext);
  if (!status.ok()) {
    LOG(ERROR) << "Postprocessing failed (" << status.code()
               << "): the translation stays as it is.";
    return std::string(target_text);
  }
  // Tokens are joined by spaces and units by line breaks after the language rules have run.
  return pptext.GetRawString(" ", "\n");
}

// The end (exclusive) of word `i` of the words starting at `starts`, over `count` pieces.
int WordEnd(const std::vector<int32_t>& starts, size_t i, size_t count) {
  // Each word ends where the next one starts, and the last one ends at `count`; with starts {0, 2}
  // and 3 pieces, word 0 spans [0, 2) and word 1 spans [2, 3).
  return i + 1 < starts.size() ? starts[i + 1] : static_cast<int>(count);
}

void JoinPiecesWithAlign(const std::vector<std::string>& source_before,
                         const translating::offline::DecodeOut& target_before,
                         std::vector<std::string>* source_after,
                         translating::offline::DecodeOut* target_after) {
  std::vector<int32_t> source_span;
  std::vector<int32_t> target_span;
  std::vector<std::string> source_words;
  std::vector<std::string> target_words;
  // Each call yields the joined words plus, in the parallel span vector, the index of each word's
  // first piece.
  nlp::WordPiecePreprocessor::UndoSegmentation(source_before, &source_words, &source_span);
  nlp::WordPiecePreprocessor::UndoSegmentation(target_before.target_tokens, &target_words,
                                               &target_span);
  CHECK(source_span.size() == source_words.size());
  CHECK(target_span.size() == target_words.size());

  const std::vector<std::vector<float>>& rows = target_before.attention;
  const size_t target_pieces = target_before.target_tokens.size();
  // Attention is indexed [source piece][target piece], so it needs a row per source piece and a
  // column per target piece; extra rows or columns are ignored.
  bool fits = source_before.size() <= rows.size();
  for (size_t r = 0; fits && r < source_before.size(); ++r) fits = rows[r].size() >= target_pieces;
  // Every target word must cover at least one piece, so the division below never divides by zero.
  for (size_t j = 0; fits && j < target_span.size(); ++j) {
    fits = WordEnd(target_span, j, target_pieces) > target_span[j];
  }
  // Both paths replace only target_tokens and attention, so other fields the caller set in the
  // result survive.
  if (!fits) {
    LOG(ERROR) << "Attention of " << rows.size() << " rows does not fit " << source_before.size()
               << " source and " << target_pieces << " target pieces; pieces are kept.";
    *source_after = source_before;
    target_after->target_tokens = target_before.target_tokens;
    target_after->attention = target_before.attention;
    return;
  }

  std::vector<std::vector<float>> attention;
  attention.reserve(source_words.size());
  for (size_t i = 0; i < source_words.size(); ++i) {
    const int row_end = WordEnd(source_span, i, source_before.size());
    std::vector<float>& row = attention.emplace_back(target_words.size(), 0.0f);
    for (size_t j = 0; j < target_words.size(); ++j) {
      const int col_start = target_span[j];
      const int col_end = WordEnd(target_span, j, target_pieces);
      for (int r = source_span[i]; r < row_end; ++r) {
        for (int c = col_start; c < col_end; ++c) row[j] += rows[r][c];
      }
      // Source pieces are summed and target pieces averaged: rows {0.2,0.4} and {0.1,0.1} under
      // target word "xy" give (0.2+0.4+0.1+0.1)/2 = 0.4.
      row[j] /= static_cast<float>(col_end - col_start);
    }
  }
  *source_after = std::move(source_words);
  target_after->target_tokens = std::move(target_words);
  target_after->attention = std::move(attention);
}

}  // namespace

OfflineDecoderHooks SetOfflineDecoderHooks(OfflineDecoderHooks hooks) {
  absl::MutexLock lock(&hooks_mutex);
  // Swapping under the lock installs all four hooks together and returns the old set, so a test
  // can restore it.
  std::swap(Hooks(), hooks);
  return hooks;
}

void OfflineDecoderBase::InitDecoder() {
  // Only the side effect matters: the singleton selector is built here rather than on the first
  // Postprocess.
  nlp::legacy_postproc::PostProcessorSelector::GetSingletonPostProcessorSelector();
}

std::string OfflineDecoderBase::Postprocess(i18n::languages::Language target,
                                            absl::string_view source_text,
                                            absl::string_view target_text) {
  // The hook is a copy, so it runs outside the lock and may itself call SetOfflineDecoderHooks
  // without deadlocking.
  const auto hook = Hook(&OfflineDecoderHooks::postprocess);
  if (hook) return hook(target, source_text, target_text);
  return PostprocessText(target, source_text, target_text);
}

std::string OfflineDecoderBase::Preprocess(const nlp::ExtendedPreprocessor* preprocessor,
                                           i18n::languages::Language language,
                                           absl::string_view todo, absl::string_view text) {
  const auto hook = Hook(&OfflineDecoderHooks::preprocess);
  if (hook) return hook(preprocessor, language, todo, text);
  return PreprocessText(preprocessor, language, todo, text);
}

std::string OfflineDecoderBase::UndoWPMSegment(absl::string_view pieces) {
  const auto hook = Hook(&OfflineDecoderHooks::undo_wpm_segment);
  if (hook) return hook(pieces);
  return nlp::WordPiecePreprocessor::UndoSegmentation(pieces);
}

std::string OfflineDecoderBase::UndoWPMSegment(const std::vector<std::string>& pieces) {
  // This overload reads no hook and always calls the word-piece preprocessor directly.
  return nlp::WordPiecePreprocessor::UndoSegmentation(absl::MakeConstSpan(pieces));
}

void OfflineDecoderBase::UndoWPMSegmentWithAlign(const std::vector<std::string>& source_tokens,
                                                 const translating::offline::DecodeOut& decoded,
                                                 std::vector<std::string>* source_words,
                                                 translating::offline::DecodeOut* result) {
  // These CHECKs run before the hook, so null outputs stop the process even when a hook is set.
  CHECK(source_words != nullptr) << "source_words";
  CHECK(result != nullptr) << "result";
  const auto hook = Hook(&OfflineDecoderHooks::undo_wpm_segment_with_align);
  if (hook) {
    hook(source_tokens, decoded, source_words, result);
    return;
  }
  JoinPiecesWithAlign(source_tokens, decoded, source_words, result);
}
