// LanguageModelReaderBase: a language model of the input engine, both an LMBase (lookups over word
// ids and histories) and a DataModelInterface (created by type name, loaded from a model image by
// the data manager). The data manager hands out a DataModelInterface; holders convert it to this
// class to look up scores.
//
//   auto* lm = dynamic_cast<LanguageModelReaderBase*>(model);
//   uint32_t id = lm->StringPiece2WordID("word");   // UnkID() for an unknown word
//   float score = lm->IsHistorySupported() ? lm->Lookup(history, id, &history, nullptr)
//                                          : lm->LookupNGram(ids, n, nullptr, nullptr);
//
// Readers implement StringPiece2WordID; String2WordID forwards to it. Readers whose histories
// work answer true from IsHistorySupported; those that can reject word ids override
// IsValidWordId.
//
// Errors and thread-safety: those of LMBase and of the data-model interface. A loaded reader is
// read-only and may be looked up from several threads.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_READER_BASE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_READER_BASE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "nlp/lm/public/lm_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class LanguageModelReaderBase : public LMBase, public DataModelInterface {
 public:
  // StringPiece2WordID(word).
  uint32_t String2WordID(const std::string& word) override;

  // Whether Lookup and the other history operations work (false by default).
  virtual bool IsHistorySupported() const;
  // Whether `id` is a word id of the model (true by default).
  virtual bool IsValidWordId(uint32_t id) const;
  // The id of `word`, or the model's unknown-word id.
  virtual uint32_t StringPiece2WordID(absl::string_view word) = 0;
  // `ids` (when not null) resized to the words and filled with StringPiece2WordID of each.
  virtual void StringPieces2WordIDs(const std::vector<absl::string_view>& words,
                                    std::vector<uint32_t>* ids);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_READER_BASE_H_
