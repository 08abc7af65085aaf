// Packing word ids into a 64-bit language-model history and back. Each word takes `word_id_bits`
// bits and is stored as id + 1, the oldest word in the highest bits, so that 0 is the empty
// history.
//
//   const uint32_t words[] = {7, 9};
//   uint64_t history = language_model_utils::PackWordIds(words, 2, 16);   // 0x0008000A
//   std::vector<uint32_t> back;
//   language_model_utils::UnpackWordIds(history, 16, &back);               // {7, 9}
//
// Errors: packing an id that does not fit (id + 1 must be at most 2^bits - 1) is a programming
// error that stops the process; with a width of 0 or less no id fits, and such a history unpacks
// to no words. A width of 64 or more leaves room for one word. Thread-safe: no state.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_UTILS_H_

#include <cstdint>
#include <vector>

namespace i18n_input {
namespace engine {
namespace hmm {
namespace language_model_utils {

// The history of `words` (oldest first). Every id must be below 2^word_id_bits - 1 (fatal).
uint64_t PackWordIds(const uint32_t* words, int nwords, int word_id_bits);

// Replaces `*words` with the words of `history`, oldest first.
void UnpackWordIds(uint64_t history, int word_id_bits, std::vector<uint32_t>* words);

}  // namespace language_model_utils
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LANGUAGE_MODEL_UTILS_H_
