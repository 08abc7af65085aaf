// `FSTTranslitModel`: the engine of the FST method, created by name ("FSTTranslitModel") from
// the engine registry. It finds the FST files of a model, builds one FstDecoder over them
// (inverted, so the cascade runs in reverse) and transliterates whole texts with it.
//
// Where the FSTs come from:
// - a model path that is a file: that FST;
// - a model directory with "fst_model_options.pb" (an FstTranslitModelOptions): the FSTs it
//   names, relative to the directory, in its order, and its digit-space setting;
// - a model directory without it: its "model.fst"; a path that does not exist but ends in
//   "model.fst" is taken as the FST file itself;
// - no model path: the opened file handle "model.fst" of the resource map, read from memory.
//
// Errors of Load: the rapid-response rules' error; the options file's read error, or
// FAILED_PRECONDITION naming it when its bytes do not parse; INVALID_ARGUMENT for an options
// entry that is absolute or climbs out of the model directory; UNAVAILABLE "No FST models found
// in options!"; the decoder's error with "Failed to load FST decoder" (or "... from the given
// input stream"); INTERNAL "Failed to find resource: model.fst". A failed Load keeps no decoder.
//
// Thread-safety: Load once, then GetTransliteration and GetTopKTransliterations from any number
// of threads.
#ifndef NLP_PLENK_TRANSLIT_API_FST_TRANSLIT_MODEL_H_
#define NLP_PLENK_TRANSLIT_API_FST_TRANSLIT_MODEL_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/plenk/translit/api/fst_decoder.h"
#include "nlp/plenk/translit/api/translit_model_interface.h"

namespace translit {
namespace api {

inline constexpr char kModelOptionsFileName[] = "fst_model_options.pb";
inline constexpr char kDefaultModelFileName[] = "model.fst";

class FSTTranslitModel : public TranslitModelInterface {
 public:
  FSTTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                   absl::string_view rapid_response, int top_k);
  ~FSTTranslitModel() override;

  // The rapid-response rules, then the FSTs of the model path or, without one, of the resource
  // map.
  absl::Status Load() override;
  // The decoder's top_k best transliterations of the whole text; rapid-response rules are not
  // consulted here.
  std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view text) const override;
  // The decoder's best transliteration.
  std::string ApplyModel(absl::string_view text) const override;

  absl::Status InitFromModelDir(absl::string_view path);
  absl::Status InitFromFileHandle(const ResourceToFileHandleMap& handles);

 private:
  std::unique_ptr<const FstDecoder> decoder_;
  ResourceToFileHandleMap file_handles_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_FST_TRANSLIT_MODEL_H_
