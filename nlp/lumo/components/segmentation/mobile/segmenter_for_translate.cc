#include "nlp/lumo/components/segmentation/mobile/segmenter_for_translate.h"

#include <string>

#include "absl/log/check.h"

namespace nlp_lumo {
namespace mobile {

void SegmenterForTranslate::Tokenize(absl::string_view text, std::vector<Token*>* tokens) const {
  CHECK(tokens != nullptr);
  if (text.empty()) return;
  Token* token = new Token;
  token->set_word(std::string(text));
  token->set_start(0);
  token->set_end(static_cast<int>(text.size()) - 1);
  tokens->push_back(token);
}

}  // namespace mobile
}  // namespace nlp_lumo
