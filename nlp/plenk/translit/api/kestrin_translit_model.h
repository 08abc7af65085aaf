// `KestrinTranslitModel`: the engine of the Japanese reading method, created by name
// ("KestrinTranslitModel") from the engine registry. It asks the Japanese reverse converter for
// the kana reading of a text (the readings of the words of its best segmentation) and spells
// the reading in romaji with HiraganaToRomajiTranslitModel. Its one data file is the tokenizer
// data set "model.data".
//
// Texts are romanised piece by piece between single spaces (by the engine base). A piece the
// converter cannot read (too long, not valid UTF-8, or any piece when "model.data" is no usable
// data set) comes back unchanged.
//
// Errors of Load: the rapid-response rules' error; for a model path without a readable
// "model.data" (the path itself or a file in it) the lookup's error with "Failed to access the
// file: " and the path, or INTERNAL "Failed reading file contents for the kestrin
// transliteration model in " and the file; without a model path, INTERNAL "Failed to find
// resource: model.data" when the resource map lacks it.
//
// Thread-safety: Load once, then GetTransliteration from any number of threads.
#ifndef NLP_PLENK_TRANSLIT_API_KESTRIN_TRANSLIT_MODEL_H_
#define NLP_PLENK_TRANSLIT_API_KESTRIN_TRANSLIT_MODEL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/japanese_reverse_converter.h"
#include "nlp/plenk/translit/api/hiragana_to_romaji_translit_model.h"
#include "nlp/plenk/translit/api/translit_model_interface.h"

namespace translit {
namespace api {

inline constexpr char kKestrinModelFileName[] = "model.data";

class KestrinTranslitModel : public TranslitModelInterface {
 public:
  KestrinTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                       absl::string_view rapid_response, int top_k);
  ~KestrinTranslitModel() override;

  // The rapid-response rules, then "model.data" from the model path or, without one, from the
  // resource map.
  absl::Status Load() override;
  // The romaji of one piece of text; the piece itself when it has no reading.
  std::string ApplyModel(absl::string_view text) const override;

  // Reads "model.data" (the path itself, or the file in the directory) into memory.
  absl::Status InitFromModelDir(absl::string_view path);
  // Reads the data set in place from the handle "model.data", which the model keeps.
  absl::Status InitFromFileHandle(const ResourceToFileHandleMap& handles);

 private:
  // Declared before the converter, which reads it in place.
  std::vector<uint8_t> model_data_;
  ResourceToFileHandleMap file_handles_;
  std::unique_ptr<const i18n_kestrin::JapaneseReverseConverterInterface> reverse_converter_;
  std::unique_ptr<const HiraganaToRomajiTranslitModel> hiragana_converter_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_KESTRIN_TRANSLIT_MODEL_H_
