/*
 * Romanises Japanese text by getting kana readings from a reverse converter and spelling them in
 * romaji with a hiragana converter. Load reads "model.data" from config_.model_path into an owned
 * buffer when the path is non-empty. Otherwise it builds the converter over the bytes of the
 * "model.data" handle in the resource map and keeps that handle. The base class gets
 * apply_on_whole_text false, so ApplyModel sees one piece at a time. Any piece without a reading
 * is returned unchanged.
 */
#include "nlp/plenk/translit/api/kestrin_translit_model.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "translating/offline/podvault/file_utils.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace translit {
namespace api {

KestrinTranslitModel::KestrinTranslitModel(absl::string_view language,
                                           const TranslitModelConfig& config,
                                           absl::string_view rapid_response, int top_k)
    : TranslitModelInterface(language, config, rapid_response, top_k,
                             /*apply_on_whole_text=*/false) {}

KestrinTranslitModel::~KestrinTranslitModel() = default;

absl::Status KestrinTranslitModel::Load() {
  RETURN_IF_ERROR(TranslitModelInterface::Load());
  // A model path takes precedence; only an empty path falls through to the resource map.
  if (!config_.model_path.empty()) return InitFromModelDir(config_.model_path);
  return InitFromFileHandle(config_.resource_to_file_handle);
}

absl::Status KestrinTranslitModel::InitFromModelDir(absl::string_view path) {
  // Resolves either the file itself or "model.data" inside a directory. On failure the lookup's
  // code is kept (NotFound in the tests) and the path is appended to the message.
  absl::StatusOr<std::string> file = GetFilePath(path, kKestrinModelFileName);
  if (!file.ok()) {
    return util::StatusBuilder(file.status()) << "Failed to access the file: " << path;
  }
  absl::StatusOr<std::vector<uint8_t>> buffer =
      translating::offline::podvault::FileUtils::GetInstance()->Read(*file);
  const absl::Status buffer_status = buffer.status();
  // A read failure is turned into INTERNAL and names the resolved file.
  RET_CHECK_OK(buffer_status)
      << "Failed reading file contents for the kestrin transliteration model in " << *file;
  // The converter reads the image in place: drop it before its image is replaced.
  reverse_converter_.reset();
  // The converter below is built over these bytes, so model_data_ must not change while the
  // converter exists.
  model_data_ = *std::move(buffer);
  // Construction does not validate the data: the garbage-data test shows the load succeeding and
  // every piece later coming back unchanged.
  reverse_converter_ = std::make_unique<i18n_kestrin::JapaneseReverseConverterImpl>(
      reinterpret_cast<const char*>(model_data_.data()), model_data_.size());
  hiragana_converter_ = std::make_unique<HiraganaToRomajiTranslitModel>();
  RET_CHECK(hiragana_converter_) << "Failed to initialize hiragana reverse converter";
  return absl::OkStatus();
}

absl::Status KestrinTranslitModel::InitFromFileHandle(const ResourceToFileHandleMap& handles) {
  auto entry = handles.find(kKestrinModelFileName);
  const quillmere::device::mt::embedded::FileHandle* file_handle_ptr =
      entry == handles.end() ? nullptr : entry->second.get();
  RET_CHECK(file_handle_ptr != nullptr) << "Failed to find resource: " << kKestrinModelFileName;
  // Storing the map entry keeps the handle alive, and with it the bytes the converter reads, after
  // the caller drops its own reference.
  file_handles_[kKestrinModelFileName] = entry->second;
  reverse_converter_ = std::make_unique<i18n_kestrin::JapaneseReverseConverterImpl>(
      file_handle_ptr->data(), file_handle_ptr->length());
  hiragana_converter_ = std::make_unique<HiraganaToRomajiTranslitModel>();
  RET_CHECK(hiragana_converter_) << "Failed to initialize hiragana reverse converter";
  return absl::OkStatus();
}

std::string KestrinTranslitModel::ApplyModel(absl::string_view text) const {
  std::vector<std::string> readings;
  // Covers an unloaded model, a conversion that fails, and one that yields no readings; in each
  // case the piece is returned as given.
  if (reverse_converter_ == nullptr || !reverse_converter_->ReverseConvert(text, &readings) ||
      readings.empty()) {
    VLOG(1) << text << " doesn't have decoded results for kestrin model.";
    return std::string(text);
  }
  std::string romaji;
  // Only the last element of readings is spelled in romaji.
  hiragana_converter_->GetTransliteration(readings.back(), &romaji);
  return romaji;
}

REGISTER_TRANSLIT_MODEL("KestrinTranslitModel", KestrinTranslitModel);

}  // namespace api
}  // namespace translit
