/*
 * Wraps a mobile word segmenter as one process-wide segmenter and registers it under four language
 * names. Get makes the shared instance on its first call. It uses the maker a test installed, when
 * there is one, or else a new SegmenterForTranslate, and construction stops the process if that
 * segmenter is null or not valid. Every registered creator answers that same instance, so a test
 * maker must be installed before Get or any creator first runs. Segment passes the text to the
 * wrapped segmenter, copies out each word and deletes the token objects it received.
 */
#include "nlp/preproc/upp2/lumo_slim_segmenter.h"

#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_join.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

// The maker sits in a heap object that is never freed, so it outlives static destruction. It stays
// an empty function until a test installs one.
LUMOSlimSegmenter::SegmenterMaker& MakerForTesting() {
  static LUMOSlimSegmenter::SegmenterMaker* const maker = new LUMOSlimSegmenter::SegmenterMaker;
  return *maker;
}

std::unique_ptr<nlp_lumo::mobile::SegmenterInterface> MakeSegmenter() {
  // An empty std::function converts to false, so the maker is called only when a test has
  // installed one.
  if (MakerForTesting()) return MakerForTesting()();
  return std::make_unique<nlp_lumo::mobile::SegmenterForTranslate>();
}

// The registry's creators answer a non-const pointer, hence the const_cast. Callers get the shared
// instance and must not delete it.
SegmenterInterface* SharedInstance() { return const_cast<LUMOSlimSegmenter*>(LUMOSlimSegmenter::Get()); }

const auto kChinese = util_registration::internal::RegisterStatically<SegmenterInterfaceRegisterer>(
    "CHINESE_LUMO_SLIM", __FILE__, SharedInstance);
const auto kJapanese = util_registration::internal::RegisterStatically<SegmenterInterfaceRegisterer>(
    "JAPANESE_LUMO_SLIM", __FILE__, SharedInstance);
const auto kKorean = util_registration::internal::RegisterStatically<SegmenterInterfaceRegisterer>(
    "KOREAN_LUMO_SLIM", __FILE__, SharedInstance);
const auto kThai = util_registration::internal::RegisterStatically<SegmenterInterfaceRegisterer>(
    "THAI_LUMO_SLIM", __FILE__, SharedInstance);

}  // namespace

// Delegating to the other constructor means the null and validity checks apply here as well.
LUMOSlimSegmenter::LUMOSlimSegmenter() : LUMOSlimSegmenter(MakeSegmenter()) {}

LUMOSlimSegmenter::LUMOSlimSegmenter(
    std::unique_ptr<nlp_lumo::mobile::SegmenterInterface> segmenter)
    : segmenter_(std::move(segmenter)) {
  CHECK(segmenter_ != nullptr);
  CHECK(segmenter_->is_valid()) << "Invalid segmenter: most likely, missing / corrupted model data; "
                                << "see earlier error logs";
}

const LUMOSlimSegmenter* LUMOSlimSegmenter::Get() {
  // As a function-local static it is initialised once, even under concurrent first calls, and is
  // never destroyed.
  static const LUMOSlimSegmenter* const instance = new LUMOSlimSegmenter;
  return instance;
}

void LUMOSlimSegmenter::SetSegmenterMakerForTesting(SegmenterMaker maker) {
  MakerForTesting() = std::move(maker);
}

void LUMOSlimSegmenter::Segment(absl::string_view text, std::vector<std::string>* tokens) const {
  VLOG(2) << "Using LUMO slim segmenter on text: " << text;
  CHECK(tokens != nullptr);
  tokens->clear();
  std::vector<nlp_lumo::mobile::Token*> words;
  // Tokenize fills the vector with raw pointers that this method then owns.
  segmenter_->Tokenize(text, &words);
  for (nlp_lumo::mobile::Token* word : words) {
    tokens->push_back(word->word());
    // Each token is deleted right after its word is copied, so none outlive this call.
    delete word;
  }
  VLOG(2) << absl::StrJoin(*tokens, " ");
}

}  // namespace universal_preprocessor
}  // namespace nlp
