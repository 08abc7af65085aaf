/*
 * Gives language model readers their defaults: single and batch word conversions both go through
 * the reader's StringPiece2WordID, history is reported unsupported and any word id counts as
 * valid.
 */
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"

namespace i18n_input {
namespace engine {
namespace hmm {

uint32_t LanguageModelReaderBase::String2WordID(const std::string& word) {
  return StringPiece2WordID(word);
}

bool LanguageModelReaderBase::IsHistorySupported() const { return false; }

bool LanguageModelReaderBase::IsValidWordId(uint32_t /*id*/) const { return true; }

void LanguageModelReaderBase::StringPieces2WordIDs(const std::vector<absl::string_view>& words,
                                                   std::vector<uint32_t>* ids) {
  // With a null output nothing is resized and no conversion runs.
  if (ids == nullptr) return;
  ids->resize(words.size());
  for (size_t i = 0; i < words.size(); ++i) (*ids)[i] = StringPiece2WordID(words[i]);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
