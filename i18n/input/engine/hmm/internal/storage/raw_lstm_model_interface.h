// RawLstmModelInterface: what the LSTM wrappers (lstm_model.h) require of a neural language
// model: next-word prediction and per-position scoring over word ids. It is a data model, so
// the data manager creates and shares it like any other.
//
// This system has no implementation: no model format or network backend is part of it, and
// nothing is registered under the LSTM data types' names, so LSTM prediction and re-ranking are
// unavailable unless a caller registers a model of its own.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_RAW_LSTM_MODEL_INTERFACE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_RAW_LSTM_MODEL_INTERFACE_H_

#include <cstdint>
#include <vector>

#include "i18n/input/engine/hmm/public/data_model_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class RawLstmModelInterface : public DataModelInterface {
 public:
  ~RawLstmModelInterface() override = default;

  // Given word ids, oldest first (the first is the vocabulary's sentence-start id), fills the
  // parallel lists `next_ids` and `scores` with at most `count` candidate next words, best
  // first. The wrappers do not use the result.
  virtual bool Predict(const std::vector<uint32_t>& context_ids, std::vector<uint32_t>* next_ids,
                       std::vector<float>* scores, int count) = 0;
  // Given word ids as for Predict, fills one score per scored position; false on failure.
  virtual bool Evaluate(const std::vector<uint32_t>& ids, std::vector<float>* scores) = 0;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_RAW_LSTM_MODEL_INTERFACE_H_
