// The seam through which a dictionary load creates the models, decoders and rule sets that other
// subsystems own: the language model, the phrase decoder's options and decoders, the preprocessor,
// the first-generation neural decoder, the neural rapid-response rules, the second-generation
// translator and the transliteration models.
//
// The load (merged_dict_crosscheck.h, merged_dict_setup.h) uses the factory a state names in its
// `model_factory` member, or `MergedDictModelFactory::Default()` when it names none. Tests derive
// from the class and override what they want to observe or replace; every method of the default
// calls the owning subsystem directly.
//
// Objects are returned owned by the caller. Methods are const and the default factory is
// thread-safe; a test factory must be as safe as the loads that share it.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_MODEL_FACTORY_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_MODEL_FACTORY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"
#include "nlp/lexiscop/nmt_decoder/nmt_decoder_options.pb.h"
#include "nlp/plenk/translit/api/translit_model_interface.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"
#include "translating/offline/podvault/file_handle.h"
#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"

class OfflineLMApproxMap;

namespace nlp {
class ExtendedPreprocessor;
}  // namespace nlp
namespace varok_nmt {
class OfflineBatchDecoderEigen;
}  // namespace varok_nmt
namespace translating {
namespace offline {
class NMTRapidResponse;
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

namespace translating {
namespace native_app {
namespace mergeddict {

// Files of a second-generation package given by URIs, opened, by file name.
using TranslatorFileHandleMap =
    std::map<std::string, std::shared_ptr<const translating::offline::podvault::FileHandle>>;

class MergedDictModelFactory {
 public:
  using TranslitModelOrError =
      absl::StatusOr<std::unique_ptr<const translit::api::TranslitModel>>;
  using TranslatorOrError =
      absl::StatusOr<std::unique_ptr<translating::offline::translator::Translator>>;
  using NmtDecoderOrError = absl::StatusOr<std::unique_ptr<varok_nmt::OfflineBatchDecoderEigen>>;

  // The factory that calls the owning subsystems. Never destroyed.
  static const MergedDictModelFactory& Default();

  virtual ~MergedDictModelFactory();

  // Opens the language model over `size` bytes at `data` (not copied); `*ok` tells whether the
  // image is well-formed and `*bytes_read` how many bytes it used. Never null.
  virtual std::unique_ptr<OfflineLMApproxMap> CreateLanguageModel(const uint8_t* data,
                                                                  uint64_t size,
                                                                  int padding_factor, bool* ok,
                                                                  uint64_t* bytes_read) const;

  // Parses stored decoder options (a decimal length, ":", the serialized message) into
  // `*options`; false when they do not parse.
  virtual bool ParseDecoderOptions(absl::string_view data, DecoderOptions* options) const;

  virtual std::unique_ptr<LexiscopDecoder> CreatePhraseDecoder(
      const DecoderOptions& options) const;

  // The extended preprocessor of a comma-separated component spec list. A spec that cannot be
  // created shows in the preprocessor's `status()`.
  virtual std::unique_ptr<nlp::ExtendedPreprocessor> CreatePreprocessor(
      const std::string& spec) const;

  // The first-generation decoder over the model graph (read in place: it must outlive the
  // decoder) and the two vocabularies (copied). INVALID_ARGUMENT when the options, the graph or a
  // vocabulary cannot make a decoder.
  virtual NmtDecoderOrError CreateNmtDecoder(
      const nlp::NMTDecoderOptions& options, absl::string_view graph,
      absl::string_view src_vocab, absl::string_view trg_vocab) const;

  // The neural rapid-response rules of a rule file's bytes; an error when they do not parse.
  virtual absl::StatusOr<std::unique_ptr<translating::offline::NMTRapidResponse>>
  CreateNMTRapidResponse(absl::string_view rules) const;

  // The second-generation translator of a package directory or of opened package files, with
  // `num_instances` parallel model instances. The default registers the inference driver with
  // one kernel thread first.
  virtual TranslatorOrError CreateOfflineTranslator(
      const quillmere::device::mt::embedded::TranslationModelSpec& model_spec,
      const translating::offline::prepostprocessor::PrePostProcessorSpec& processor_spec,
      const std::string& package_dir, const std::string& rapid_response,
      int num_instances) const;
  virtual TranslatorOrError CreateOfflineTranslator(
      const quillmere::device::mt::embedded::TranslationModelSpec& model_spec,
      const translating::offline::prepostprocessor::PrePostProcessorSpec& processor_spec,
      const TranslatorFileHandleMap& files, const std::string& rapid_response,
      int num_instances) const;

  // Transliteration of a language's package name: whether romanisation is supported, whether it
  // reads model files, and the compact romaniser (top-k 1, the "translate_ondevice" service, an
  // empty source script) over a model path (empty for none) or over opened files.
  virtual bool IsTranslitLanguageSupported(const std::string& language) const;
  virtual bool IsTranslitModelFilesNeeded(const std::string& language) const;
  virtual TranslitModelOrError CreateRomanizer(absl::string_view language,
                                               absl::string_view model_path,
                                               absl::string_view rapid_response) const;
  virtual TranslitModelOrError CreateRomanizer(
      absl::string_view language, const translit::api::ResourceToFileHandleMap& files,
      absl::string_view rapid_response) const;
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_MODEL_FACTORY_H_
