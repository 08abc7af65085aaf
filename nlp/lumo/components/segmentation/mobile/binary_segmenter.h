// Word segmenters: cut a text written without spaces between words (Chinese, Japanese, Thai)
// into words. BinarySegmenter splits the text into characters and asks an embedding network,
// at each character not settled by rule, whether a word starts there (class 1) or the character
// continues the current word (class 0). Break characters (spaces, tab, newline; see
// SegmenterUtils) end a word and never belong to one. Its model comes from a registered model
// provider, found by name.
//
//   BinarySegmenter segmenter(provider_name);
//   if (!segmenter.is_valid()) ...;                  // see the ERROR lines logged
//   std::vector<Token*> words;
//   segmenter.Tokenize(text, &words);                // the caller owns the tokens
//
// A segmenter is built once and read-only afterwards: Tokenize keeps all per-call data on the
// call, so one segmenter may serve several threads.
#ifndef NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_BINARY_SEGMENTER_H_
#define NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_BINARY_SEGMENTER_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/sentence.pb.h"

namespace nlp_lumo {
namespace mobile {

class SegmenterInterface {
 public:
  virtual ~SegmenterInterface() = default;
  // Whether the model loaded; an invalid segmenter answers every text with no words.
  virtual bool is_valid() const = 0;
  // Deletes the tokens `tokens` holds (not null) and fills it with one new token per word of
  // `text`, in text order: `word` its bytes, `start` and `end` the offsets of its first and last
  // byte. Text that is not valid UTF-8 gives no words. The caller owns the tokens.
  virtual void Tokenize(absl::string_view text, std::vector<Token*>* tokens) const = 0;
};

class BinarySegmenterImpl;

class BinarySegmenter : public SegmenterInterface {
 public:
  // Over the provider registered under `name`. Problems are logged at ERROR and leave the
  // segmenter invalid: no such provider, no network parameters, no task context, an unusable
  // network, features that do not set up, or an unknown "language" parameter.
  explicit BinarySegmenter(const std::string& name);
  ~BinarySegmenter() override;

  bool is_valid() const override;
  void Tokenize(absl::string_view text, std::vector<Token*>* tokens) const override;

 private:
  std::unique_ptr<BinarySegmenterImpl> impl_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_BINARY_SEGMENTER_H_
