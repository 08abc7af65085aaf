/*
 * Builds a linear table in which code i is worth i times max_value/(2^bits - 1), running to
 * multiplier times the top level so that sums of codes decode in one lookup; Encode scans the
 * table for the nearest level.
 */
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"

#include "absl/log/check.h"

namespace i18n_input {
namespace engine {
namespace hmm {

Quantizer::Quantizer() : Quantizer(1, 20.0f, 8) {}

Quantizer::Quantizer(int multiplier) : Quantizer(multiplier, 20.0f, 8) {}

Quantizer::Quantizer(float max_value, unsigned bits) : Quantizer(1, max_value, bits) {}

Quantizer::Quantizer(int multiplier, float max_value, unsigned bits) : multiplier_(multiplier) {
  CHECK_GE(multiplier_, 1);
  Init(max_value, bits);
}

void Quantizer::Init(float max_value, unsigned bits) {
  CHECK(bits >= 1 && bits <= 24) << "bits: " << bits;
  max_value_ = max_value;
  bits_ = bits;
  levels_ = 1 << bits_;
  // With 8 bits and multiplier 2 the table ends at code 510, worth 40 for a maximum of 20.
  max_code_ = static_cast<uint32_t>(levels_ - 1) * static_cast<uint32_t>(multiplier_);
  const float step = max_value_ / static_cast<float>(levels_ - 1);
  table_.resize(max_code_ + 1);
  for (uint32_t i = 0; i <= max_code_; ++i) table_[i] = step * static_cast<float>(i);
}

int Quantizer::Encode(float value) const {
  const int top = levels_ - 1;
  if (value >= table_[top]) return top;
  int j = 1;
  while (j < top && !(table_[j] >= value)) ++j;
  // j is the first level at or above the value, so a tie keeps the lower code; with the defaults,
  // 3.7 falls between code 47 (3.686) and code 48 (3.765) and gets 47.
  return value - table_[j - 1] > table_[j] - value ? j : j - 1;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
