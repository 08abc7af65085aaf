/*
 * Resets and fills a MergedDictState for one language direction, and answers two questions about
 * it: whether it holds anything to translate with, and its build date. Both InitMergedDict forms
 * first call ReInitMergedDict and then store the codes, the package locations and the rule file
 * paths. Neither form loads any data. Validity and the build date prefer the bilingual lexicon
 * when one is present, and otherwise fall back to the first loaded file. The two anonymous helpers
 * read a date from the lexicon's date text or from the raw bytes of that first file.
 */
#include "translating/native_app/dictionary/merged_dict_state.h"

#include <cstring>

#include "absl/strings/numbers.h"
#include "absl/strings/str_replace.h"
#include "file/base/path.h"
#include "i18n/languages/lexiscop_languages.h"
#include "nlp/lexiscop/nmt_decoder/offline_batch_decoder_eigen.h"
#include "nlp/lumo/components/common/mobile/model_data_address.h"
#include "nlp/plenk/translit/api/translit_model.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/prodlm/internal/offline_lm_approx_map.h"
#include "translating/offline/dictionary/dictionary.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/nmt_rapid_response.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"
#include "translating/offline/translator/api/translator.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// The first file of a dictionary holds language A's Encoding segment right after its header.
constexpr uint32_t kBuildDateOffset = kFileHeaderSize + offsetof(EncodingSegment, builddate);
// The first byte past the leading Encoding segment. A first file shorter than this cannot hold the
// `builddate` field at kBuildDateOffset, so it is never read.
constexpr uint32_t kFirstEncodingEnd = kFileHeaderSize + kEncodingSegmentSize;

// Compares the codes byte-wise. Language A is the code that sorts first. For "es" to "en", "en" <
// "es" gives 1 (source is B). For "zh-Hant" to "zh", the prefix "zh" sorts first, which also gives
// 1.
int SourceSide(absl::string_view src, absl::string_view trg) { return trg < src ? 1 : 0; }

// Turns date text into a number by dropping every "-". For example, "2021-03-04" becomes
// "20210304" and then 20210304. An error from the lexicon, text that is not all digits once the
// dashes are gone ("March 2021"), or a value beyond uint32 gives 0.
uint32_t BuildDateOfLexicon(const translating::offline::dictionary::Dictionary& lexicon) {
  const absl::StatusOr<std::string> date = lexicon.GetBuildDate();
  if (!date.ok()) return 0;
  uint32_t number;
  if (!absl::SimpleAtoi(absl::StrReplaceAll(*date, {{"-", ""}}), &number)) return 0;
  return number;
}

// Every check runs before any read, so the two memcpy calls stay inside the file. The file must be
// long enough for the first Encoding segment, start with the signature, and have its first
// segment's kind be kSegEncoding. memcpy reads the fields without assuming any alignment of the
// file memory.
uint32_t BuildDateOfFirstFile(const MemoryArea& file) {
  if (file.data == nullptr || file.size < kFirstEncodingEnd) return 0;
  if (std::memcmp(file.data, kFileSignature, sizeof(kFileSignature)) != 0) return 0;
  uint16_t first_kind;
  std::memcpy(&first_kind, file.data + kFileHeaderSize, sizeof(first_kind));
  if (first_kind != kSegEncoding) return 0;
  uint32_t date;
  std::memcpy(&date, file.data + kBuildDateOffset, sizeof(date));
  return date;
}

}  // namespace

MergedDictState::MergedDictState() = default;
MergedDictState::~MergedDictState() = default;

// `offline_dictionary` is not reset here. A state that holds a lexicon therefore still passes
// IsValidDictionary after re-initialisation.
void ReInitMergedDict(MergedDictState* state) {
  state->files.clear();
  state->segments.clear();
  state->src_lang_code.clear();
  state->trg_lang_code.clear();
  state->src_side = 0;
  // The patched translates copy and the reorder registration go before the models. Neither is
  // needed once the files they came from are cleared.
  state->patched_translates.reset();
  state->reorder_model_registration.reset();
  // The decoders refer to the language model; they go first.
  for (auto& decoder : state->pbmt_decoders) decoder.reset();
  state->language_model.reset();
}

// Re-initialising first drops the previous direction's files and models, so nothing from an
// earlier load is mixed into this one.
void InitMergedDict(absl::string_view src, absl::string_view trg,
                    absl::string_view pbmt_fallback_rules_file,
                    absl::string_view nmt_rapid_response_file,
                    absl::string_view stt_rapid_response_file,
                    absl::string_view src_translit_rapid_response_file,
                    absl::string_view trg_translit_rapid_response_file,
                    absl::string_view dictionary_dir, MergedDictState* state) {
  ReInitMergedDict(state);
  state->src_lang_code = std::string(src);
  state->trg_lang_code = std::string(trg);
  state->pbmt_fallback_rules_file = std::string(pbmt_fallback_rules_file);
  state->nmt_rapid_response_file = std::string(nmt_rapid_response_file);
  state->stt_rapid_response_file = std::string(stt_rapid_response_file);
  state->src_translit_rapid_response_file = std::string(src_translit_rapid_response_file);
  state->trg_translit_rapid_response_file = std::string(trg_translit_rapid_response_file);

  const std::string src_package = lexiscop::GetDLCNameForLexiscopLang(src);
  const std::string trg_package = lexiscop::GetDLCNameForLexiscopLang(trg);
  // Each location gets an empty URI map, so only the directory describes where the package lies.
  state->dictionary_package = {std::string(dictionary_dir), {}};
  state->nmt_v2_package = {
      file::JoinPath(dictionary_dir, "translate_" + src_package + trg_package), {}};
  state->src_translit_package = {file::JoinPath(dictionary_dir, "translit_" + src_package), {}};
  state->trg_translit_package = {file::JoinPath(dictionary_dir, "translit_" + trg_package), {}};
  // Computed last, from the codes as given rather than from the package names.
  state->src_side = SourceSide(src, trg);
}

// Copies the five PackageFileInfo values whole. Both the directory and the URI map of each replace
// what was there.
void InitMergedDict(absl::string_view src, absl::string_view trg,
                    const PackageFileInfo& dictionary, const PackageFileInfo& nmt_v2,
                    const PackageFileInfo& src_translit, const PackageFileInfo& trg_translit,
                    const PackageFileInfo& offline_dictionary,
                    absl::string_view nmt_rapid_response_file,
                    absl::string_view stt_rapid_response_file,
                    absl::string_view src_translit_rapid_response_file,
                    absl::string_view trg_translit_rapid_response_file, MergedDictState* state) {
  ReInitMergedDict(state);
  state->src_lang_code = std::string(src);
  state->trg_lang_code = std::string(trg);
  state->dictionary_package = dictionary;
  state->nmt_v2_package = nmt_v2;
  state->src_translit_package = src_translit;
  state->trg_translit_package = trg_translit;
  state->offline_dictionary_package = offline_dictionary;
  state->nmt_rapid_response_file = std::string(nmt_rapid_response_file);
  state->stt_rapid_response_file = std::string(stt_rapid_response_file);
  state->src_translit_rapid_response_file = std::string(src_translit_rapid_response_file);
  state->trg_translit_rapid_response_file = std::string(trg_translit_rapid_response_file);
  state->src_side = SourceSide(src, trg);
}

// A lexicon alone is enough, even with no files loaded.
bool IsValidDictionary(const MergedDictState& state) {
  return state.offline_dictionary != nullptr || !state.files.empty();
}

// The lexicon's date wins even when files are loaded too. This form takes a pointer, and the
// pointer must not be null.
uint32_t GetBuildDate(const MergedDictState* state) {
  if (state->offline_dictionary != nullptr) return BuildDateOfLexicon(*state->offline_dictionary);
  if (state->files.empty()) return 0;
  return BuildDateOfFirstFile(state->files.front());
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
