// PolyphoneWordDictionaryInterface: scores which reading of a polyphone word (one written the
// same but read in several ways) the user typed, given the words before it. The context-aware
// scoring of the decoder asks IsPolyphoneCharacter for a state's language-model word id and then
// GetGenerationScore for the input token that produced the word.
//
// Implementations are data models created by type name. Thread-safety: a loaded dictionary is
// read-only (apart from SetFallbackFactor) and may be asked from several threads.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_POLYPHONE_WORD_DICTIONARY_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_POLYPHONE_WORD_DICTIONARY_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/types/optional.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class PolyphoneWordDictionaryInterface : public DataModelInterface {
 public:
  ~PolyphoneWordDictionaryInterface() override = default;

  virtual std::string GetClassName() const = 0;
  // Whether `word_id` is a polyphone word of the dictionary.
  virtual bool IsPolyphoneCharacter(int32_t word_id) const = 0;
  // The log probability of reading polyphone word `word_id` as `token` after the words
  // `context` (the newest GetNgramOrder() words); ln(fallback factor) + `score` when the
  // context is known but the token is not; none when the context is unknown.
  virtual absl::optional<float> GetGenerationScore(int32_t word_id, const std::string& token,
                                                   int32_t index, float score,
                                                   const std::vector<int32_t>& context) const = 0;
  virtual void SetFallbackFactor(float factor) = 0;
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual size_t GetSerializedSizeInBytes() const = 0;
  // The number of context words a score looks at.
  virtual int32_t GetNgramOrder() const = 0;
  // The word id that stands for the start of the sentence in contexts.
  virtual int32_t BeginOfSentence() const = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_POLYPHONE_WORD_DICTIONARY_INTERFACE_H_
