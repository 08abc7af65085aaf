// Quantizer: maps a score to a small integer code and back through a linear table, so that models
// store each score in one byte. Only the codes are stored; readers construct their quantizer with
// the same fixed parameters as the writer.
//
//   Quantizer q;                  // 8 bits, maximum 20.0
//   int code = q.Encode(3.7f);    // nearest level; halfway goes to the lower code
//   float score = q.Decode(code);
//
// Because the table is linear, a reader with multiplier m may decode the sum of up to m stored
// codes in one lookup (the value of the sum of their values).
//
// Errors: Decode of a code above the table answers 0. Thread-safety: after construction (or
// Init) any number of threads may encode and decode.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_QUANTIZER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_QUANTIZER_H_

#include <cstdint>
#include <vector>

namespace i18n_input {
namespace engine {
namespace hmm {

class Quantizer {
 public:
  // Multiplier 1, maximum 20.0, 8 bits.
  Quantizer();
  explicit Quantizer(int multiplier);
  Quantizer(float max_value, unsigned bits);
  Quantizer(int multiplier, float max_value, unsigned bits);

  // Sets the value of the top level and the code width, keeping the multiplier, and rebuilds the
  // table. `bits` must lie in 1 to 24 (wider tables are never used and would not fit in memory).
  void Init(float max_value, unsigned bits);

  // The nearest level code, 0 to 2^bits - 1; a value halfway between two levels gets the lower.
  int Encode(float value) const;
  // The value of `code` (a stored code or a sum of up to multiplier codes); 0 above the table.
  float Decode(unsigned code) const { return code <= max_code_ ? table_[code] : 0.0f; }

 private:
  int multiplier_ = 1;
  uint32_t max_code_ = 0;
  float max_value_ = 20.0f;
  uint32_t bits_ = 8;
  int levels_ = 256;
  std::vector<float> table_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_QUANTIZER_H_
