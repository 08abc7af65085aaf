// `Node`: one word of the tokenizer's output, with its reading and parts of speech.
#ifndef I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_NODE_H_
#define I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_NODE_H_

#include <cstdint>
#include <string>

namespace i18n_kestrin {
namespace tokenizer {

struct Node {
  // The text the word covers.
  std::string surface;
  // The word's reading; dictionary readings may hold several parts joined by "|", each with an
  // accent mark behind its last "_".
  std::string reading;
  // The part-of-speech strings of `lid` and `rid`.
  std::string left_pos;
  std::string right_pos;
  uint16_t lid = 0;
  uint16_t rid = 0;
};

}  // namespace tokenizer
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_NODE_H_
