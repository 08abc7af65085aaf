/*
 * Builds the models the merged-dictionary translator uses by forwarding to library constructors
 * and factories: language model, decoder options, phrase decoder, preprocessor, NMT decoder, rapid
 * response, offline translator and romanizer. The factory keeps no state; each Create method
 * returns a new object or an error. Default hands out one process-wide instance that is created on
 * first use. Both CreateOfflineTranslator overloads register the inference driver before creating
 * the translator.
 */
#include "translating/native_app/dictionary/merged_dict_model_factory.h"

#include "absl/status/status.h"
#include "nlp/lexiscop/nmt_decoder/offline_batch_decoder_eigen.h"
#include "nlp/plenk/translit/api/translit_model.h"
#include "nlp/plenk/translit/api/translit_model_factory.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/prodlm/internal/offline_lm_approx_map.h"
#include "translating/offline/rapid_response/nmt_rapid_response.h"
#include "translating/offline/translator/api/translator.h"
#include "translating/offline/translator/hybrid/tflite_driver_register.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Romanizers return only their single best transliteration.
constexpr int kTranslitTopK = 1;
// Service name passed to every romanizer.
constexpr char kTranslitService[] = "translate_ondevice";
// The inference driver's kernel threads: translation starts no threads of its own.
constexpr int kTfliteKernelThreads = 1;

}  // namespace

const MergedDictModelFactory& MergedDictModelFactory::Default() {
  // Never deleted, so the reference stays valid until exit and no destructor runs at exit.
  static const MergedDictModelFactory* factory = new MergedDictModelFactory;
  return *factory;
}

MergedDictModelFactory::~MergedDictModelFactory() = default;

std::unique_ptr<OfflineLMApproxMap> MergedDictModelFactory::CreateLanguageModel(
    const uint8_t* data, uint64_t size, int padding_factor, bool* ok,
    uint64_t* bytes_read) const {
  // The model only reads its image; the constructor's pointer is not const.
  return std::make_unique<OfflineLMApproxMap>(const_cast<uint8_t*>(data), size, padding_factor,
                                              ok, bytes_read);
}

bool MergedDictModelFactory::ParseDecoderOptions(absl::string_view data,
                                                 DecoderOptions* options) const {
  // Parsing goes into a local copy that is assigned only on success, so *options is left unchanged
  // when parsing fails.
  bool ok = false;
  DecoderOptions parsed(data, &ok);
  if (ok) *options = parsed;
  return ok;
}

std::unique_ptr<LexiscopDecoder> MergedDictModelFactory::CreatePhraseDecoder(
    const DecoderOptions& options) const {
  return std::make_unique<LexiscopDecoder>(options);
}

std::unique_ptr<nlp::ExtendedPreprocessor> MergedDictModelFactory::CreatePreprocessor(
    const std::string& spec) const {
  // Only the spec is given. The other text arguments are empty, and the shared factory is off.
  return std::make_unique<nlp::ExtendedPreprocessor>(spec, "", "", "",
                                                     /*use_shared_factory=*/false, false);
}

MergedDictModelFactory::NmtDecoderOrError MergedDictModelFactory::CreateNmtDecoder(
    const nlp::NMTDecoderOptions& options, absl::string_view graph, absl::string_view src_vocab,
    absl::string_view trg_vocab) const {
  // The spec stores only pointers to and sizes of the caller's three buffers.
  varok_nmt::OfflineBatchDecoderSpec spec(options);
  spec.greedy_spec.graph_spec.graph_data = reinterpret_cast<const uint8_t*>(graph.data());
  spec.greedy_spec.graph_spec.graph_data_size = graph.size();
  spec.greedy_spec.src_vocab_data = src_vocab.data();
  spec.greedy_spec.src_vocab_size = src_vocab.size();
  spec.greedy_spec.trg_vocab_data = trg_vocab.data();
  spec.greedy_spec.trg_vocab_size = trg_vocab.size();
  return varok_nmt::OfflineBatchDecoderEigen::Create(spec);
}

absl::StatusOr<std::unique_ptr<translating::offline::NMTRapidResponse>>
MergedDictModelFactory::CreateNMTRapidResponse(absl::string_view rules) const {
  // Spaces are skipped in rapid-response matching.
  return translating::offline::NMTRapidResponse::Create(rules, /*skip_spaces=*/true);
}

MergedDictModelFactory::TranslatorOrError MergedDictModelFactory::CreateOfflineTranslator(
    const quillmere::device::mt::embedded::TranslationModelSpec& model_spec,
    const translating::offline::prepostprocessor::PrePostProcessorSpec& processor_spec,
    const std::string& package_dir, const std::string& rapid_response, int num_instances) const {
  // Registration runs on every call, before Create, with the one kernel thread set above.
  translating::offline::translator::qnmtv2::RegisterTfliteDriver(kTfliteKernelThreads);
  return translating::offline::translator::Translator::Create(
      model_spec, processor_spec, package_dir, rapid_response, num_instances);
}

MergedDictModelFactory::TranslatorOrError MergedDictModelFactory::CreateOfflineTranslator(
    const quillmere::device::mt::embedded::TranslationModelSpec& model_spec,
    const translating::offline::prepostprocessor::PrePostProcessorSpec& processor_spec,
    const TranslatorFileHandleMap& files, const std::string& rapid_response,
    int num_instances) const {
  translating::offline::translator::qnmtv2::RegisterTfliteDriver(kTfliteKernelThreads);
  // Copies the caller's handles into the map type Translator::Create takes.
  const translating::offline::translator::Translator::FileHandleMap handles(files.begin(),
                                                                            files.end());
  return translating::offline::translator::Translator::Create(
      model_spec, processor_spec, handles, rapid_response, num_instances);
}

// Delegates directly to the transliteration factory.
bool MergedDictModelFactory::IsTranslitLanguageSupported(const std::string& language) const {
  return translit::api::TranslitModelFactory::IsLanguageSupported(language);
}

bool MergedDictModelFactory::IsTranslitModelFilesNeeded(const std::string& language) const {
  // The empty strings leave both model paths unset.
  return translit::api::TranslitModelFactory::IsModelFilesNeeded(language, "", "");
}

MergedDictModelFactory::TranslitModelOrError MergedDictModelFactory::CreateRomanizer(
    absl::string_view language, absl::string_view model_path,
    absl::string_view rapid_response) const {
  // The last argument is empty. This overload takes a model path; the next one takes file handles.
  return translit::api::TranslitModelFactory::CompactRomanizer(
      language, kTranslitTopK, kTranslitService, model_path, rapid_response, "");
}

MergedDictModelFactory::TranslitModelOrError MergedDictModelFactory::CreateRomanizer(
    absl::string_view language, const translit::api::ResourceToFileHandleMap& files,
    absl::string_view rapid_response) const {
  return translit::api::TranslitModelFactory::CompactRomanizer(
      language, kTranslitTopK, kTranslitService, files, rapid_response, "");
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
