#include "i18n/input/engine/hmm/internal/storage/language_model_utils.h"

#include <algorithm>

#include "absl/log/check.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace language_model_utils {
namespace {

// 2^bits - 1: 0 for no bits, all ones from 64 bits on.
uint64_t MaskOf(int word_id_bits) {
  if (word_id_bits <= 0) return 0;
  return word_id_bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << word_id_bits) - 1;
}

// `value` shifted by `bits`, 0 once every bit has left.
uint64_t ShiftLeft(uint64_t value, int bits) { return bits >= 64 ? 0 : value << bits; }
uint64_t ShiftRight(uint64_t value, int bits) { return bits >= 64 ? 0 : value >> bits; }

}  // namespace

uint64_t PackWordIds(const uint32_t* words, int nwords, int word_id_bits) {
  const uint64_t mask = MaskOf(word_id_bits);
  uint64_t history = 0;
  for (int i = 0; i < nwords; ++i) {
    CHECK(words[i] < mask) << "Word ID is not less than " << mask;
    history = ShiftLeft(history, word_id_bits) | (words[i] + uint64_t{1});
  }
  return history;
}

void UnpackWordIds(uint64_t history, int word_id_bits, std::vector<uint32_t>* words) {
  words->clear();
  if (word_id_bits <= 0) return;
  const uint64_t mask = MaskOf(word_id_bits);
  while (history != 0) {
    words->push_back(static_cast<uint32_t>((history & mask) - 1));
    history = ShiftRight(history, word_id_bits);
  }
  std::reverse(words->begin(), words->end());
}

}  // namespace language_model_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
