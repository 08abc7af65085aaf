// The state of one loaded language direction of a merged dictionary: the memory of its package
// files, their segments sorted by role, and every model, rule set and converter built from the
// package. Everything the translation paths read lives here.
//
//   MergedDictState state;
//   InitMergedDict("es", "en", "", "", "", "", "", "/models/es_en", &state);
//   // the merged dictionary fills state.files and runs the cross-check, which sorts the
//   // segments into the role lists below and builds the models
//   if (IsValidDictionary(state)) uint32_t date = GetBuildDate(&state);
//
// Sides: a dictionary is built for languages A and B, A being the code that sorts first byte-wise.
// A segment of even kind holds data of A, an odd one of B; `src_side` is 0 when the source
// language is A and 1 when it is B.
//
// The state owns the objects behind its unique pointers and the vectors; the data pointers point
// into file memory owned by the package files, which must outlive the state's use of them. It has
// no lock of its own: it is built and read under the dictionary manager's lock, and once working
// it is only read until it is re-initialised or destroyed.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_STATE_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_STATE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/c2c/c2c_converter.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"
#include "nlp/lexiscop/nmt_decoder/nmt_decoder_options.pb.h"
#include "translating/native_app/dictionary/merged_dict_format.h"

class OfflineLMApproxMap;

namespace nlp {
class ExtendedPreprocessor;
}  // namespace nlp
namespace varok_nmt {
class OfflineBatchDecoderEigen;
}  // namespace varok_nmt
namespace translating {
namespace offline {
class FallbackToPB;
class NMTRapidResponse;
class STTRapidResponse;
namespace dictionary {
class Dictionary;
}  // namespace dictionary
namespace translator {
class Translator;
}  // namespace translator
}  // namespace offline
}  // namespace translating
namespace translit {
namespace api {
class TranslitModel;
}  // namespace api
}  // namespace translit
namespace nlp_lumo {
namespace mobile {
class ModelDataRegistration;
}  // namespace mobile
}  // namespace nlp_lumo

namespace translating {
namespace native_app {
namespace mergeddict {

class MergedDictModelFactory;

// Where one package lies: a directory, or the storage URI of each of its files by file name.
// Either may be empty.
struct PackageFileInfo {
  std::string package_dir;
  std::map<std::string, std::string> file_uri_map;
};

// A plain struct: the readers use its members directly. Its constructor and destructor live in
// merged_dict_state.cc, where the owned types are complete. Not copyable.
struct MergedDictState {
  MergedDictState();
  MergedDictState(const MergedDictState&) = delete;
  MergedDictState& operator=(const MergedDictState&) = delete;
  // Destroys the owned objects in reverse member order: transliteration models first.
  ~MergedDictState();

  // The loaded files in load order, and every segment of them in file then position order.
  std::vector<MemoryArea> files;
  std::vector<SegmentArea> segments;

  std::string src_lang_code;
  std::string trg_lang_code;
  // Explicit rule file paths, or empty.
  std::string pbmt_fallback_rules_file;
  std::string nmt_rapid_response_file;
  std::string stt_rapid_response_file;
  std::string src_translit_rapid_response_file;
  std::string trg_translit_rapid_response_file;

  PackageFileInfo dictionary_package;
  PackageFileInfo nmt_v2_package;
  PackageFileInfo src_translit_package;
  PackageFileInfo trg_translit_package;
  PackageFileInfo offline_dictionary_package;

  i18n::languages::Language src_lang = i18n::languages::ENGLISH;
  i18n::languages::Language trg_lang = i18n::languages::ENGLISH;
  // 0 when the source language is language A, 1 when it is B.
  int src_side = 0;

  // The character encodings of the two languages (Encoding segments, kind 3).
  const EncodingSegment* src_encoding = nullptr;
  const EncodingSegment* trg_encoding = nullptr;
  // Source-side word lists (kinds 4 to 9).
  std::vector<const SegmentHeaderFull*> src_words;
  // Target-side word lists (4 to 9), phrases (12, 13) and n-grams (14, 15), in file order.
  std::vector<const SegmentHeaderFull*> trg_segments;
  // Target-side language models (10, 11).
  std::vector<const SegmentHeaderFull*> lm_segments;
  // Target-side transliterations (24, 25).
  std::vector<const SegmentHeaderFull*> translit_segments;
  // Source-side translates (16, 17), possibly replaced by `patched_translates`.
  std::vector<const SegmentHeaderFull*> translate_segments;
  // The updated copy of a translates segment, or null.
  std::unique_ptr<uint8_t[]> patched_translates;

  // Inside the last target-side phrase segment, 48 bytes from its start; null without one.
  const CostMap* cost_map = nullptr;
  // The last target-side language model from offset 32, its byte count and version
  // (major × 256 + minor).
  const uint8_t* lm_data = nullptr;
  uint32_t lm_size = 0;
  uint16_t lm_version = 0;
  const uint8_t* compound_splitter_model_data = nullptr;
  uint32_t compound_splitter_model_size = 0;

  // Present when either language is Chinese.
  std::optional<C2CConverter> c2c_converter;

  DecoderOptions decoder_options;
  const uint8_t* decoder_options_data = nullptr;
  uint32_t decoder_options_size = 0;
  uint16_t decoder_options_version = 0;
  const uint8_t* reorder_model_data = nullptr;
  uint64_t reorder_model_size = 0;
  // Lends the reorder model to the preprocessor's reorder component, which finds it by the
  // address text in its spec; dropped with the files.
  std::unique_ptr<nlp_lumo::mobile::ModelDataRegistration> reorder_model_registration;
  bool is_pbmt_supported = false;

  std::unique_ptr<OfflineLMApproxMap> language_model;
  std::unique_ptr<nlp::ExtendedPreprocessor> preprocessor;
  std::unique_ptr<LexiscopDecoder> pbmt_decoders[4];

  const uint8_t* src_wpm_model_data = nullptr;
  uint64_t src_wpm_model_size = 0;
  const uint8_t* src_wpm_vocab_data = nullptr;
  uint64_t src_wpm_vocab_size = 0;
  const uint8_t* trg_wpm_vocab_data = nullptr;
  uint64_t trg_wpm_vocab_size = 0;
  const uint8_t* nmt_decoder_options_data = nullptr;
  uint64_t nmt_decoder_options_size = 0;
  const uint8_t* nmt_graph_data = nullptr;
  uint64_t nmt_graph_size = 0;
  nlp::NMTDecoderOptions nmt_decoder_options;
  std::unique_ptr<varok_nmt::OfflineBatchDecoderEigen> nmt_decoder;
  std::unique_ptr<translating::offline::translator::Translator> offline_translator;
  std::unique_ptr<translating::offline::dictionary::Dictionary> offline_dictionary;
  std::unique_ptr<translating::offline::FallbackToPB> fallback_to_pb;
  std::unique_ptr<translating::offline::NMTRapidResponse> nmt_rapid_response;
  std::unique_ptr<translating::offline::STTRapidResponse> stt_rapid_response;
  std::unique_ptr<const translit::api::TranslitModel> src_translit_model;
  std::unique_ptr<const translit::api::TranslitModel> trg_translit_model;

  // Creates the objects of other subsystems during a load; null for the default factory. Not
  // owned; kept by re-initialisation.
  const MergedDictModelFactory* model_factory = nullptr;
};

// Forgets the loaded data: empties `files`, `segments` and the two codes, sets `src_side` to 0,
// frees `patched_translates`, withdraws the reorder model's registration and destroys the language
// model and the phrase decoders. The derived pointers into the files stay behind; the cross-check
// rebuilds them before anything reads them. Every other member is left for the next
// initialisation to replace.
void ReInitMergedDict(MergedDictState* state);

// Directory form: re-initialises the state, stores the codes and the five rule file paths, and
// sets the package locations under `dictionary_dir`: the dictionary itself, the neural package
// "translate_" + P(src) + P(trg) and the transliteration packages "translit_" + P(src) and
// "translit_" + P(trg), where P is the package name of a code (`GetDLCNameForLexiscopLang`).
// `offline_dictionary_package` is left as it was.
void InitMergedDict(absl::string_view src, absl::string_view trg,
                    absl::string_view pbmt_fallback_rules_file,
                    absl::string_view nmt_rapid_response_file,
                    absl::string_view stt_rapid_response_file,
                    absl::string_view src_translit_rapid_response_file,
                    absl::string_view trg_translit_rapid_response_file,
                    absl::string_view dictionary_dir, MergedDictState* state);

// Package form: re-initialises the state, stores the codes, the five package locations and four
// rule file paths. `pbmt_fallback_rules_file` keeps its value.
void InitMergedDict(absl::string_view src, absl::string_view trg,
                    const PackageFileInfo& dictionary, const PackageFileInfo& nmt_v2,
                    const PackageFileInfo& src_translit, const PackageFileInfo& trg_translit,
                    const PackageFileInfo& offline_dictionary,
                    absl::string_view nmt_rapid_response_file,
                    absl::string_view stt_rapid_response_file,
                    absl::string_view src_translit_rapid_response_file,
                    absl::string_view trg_translit_rapid_response_file, MergedDictState* state);

// True when the state holds a bilingual lexicon or at least one loaded file.
bool IsValidDictionary(const MergedDictState& state);

// The dictionary's build date as a number such as 20210304: the lexicon's date text without its
// "-" signs when the state holds a lexicon (0 when that is not a number or the lexicon reports an
// error); otherwise the Encoding segment's `builddate` when the first file is at least 2416 bytes,
// starts with the file signature and has an Encoding segment first; else 0.
uint32_t GetBuildDate(const MergedDictState* state);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_STATE_H_
