// Fuzz target: a dictionary image from outside, opened with the reverse codec. Either `Init` fails,
// or both lookups answer for texts made of the input's bytes and of common keys, delivering only
// keys that are prefixes of the text (or the text itself) and never reading outside the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/match.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dictionary.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/reverse_dictionary_codec.h"

namespace {

using i18n_kestrin::tokenizer::Dictionary;

class CheckingCallback : public Dictionary::Callback {
 public:
  explicit CheckingCallback(absl::string_view text, bool exact) : text_(text), exact_(exact) {}

  ResultType OnKey(absl::string_view key) override {
    CHECK(exact_ ? key == text_ : absl::StartsWith(text_, key)) << "a key that is not asked for";
    // Keys are views of the caller's text.
    CHECK(key.empty() || (key.data() >= text_.data() && key.end() <= text_.end()));
    return (++keys_ % 3 == 0) ? kSkipKey : kContinue;
  }
  ResultType OnToken(absl::string_view key, const i18n_kestrin::dictionary::Token& token) override {
    CHECK_EQ(token.key, key);
    return ++tokens_ > 64 ? kStop : kContinue;
  }

 private:
  absl::string_view text_;
  bool exact_;
  int keys_ = 0;
  int tokens_ = 0;
};

void Lookup(const Dictionary& dictionary, absl::string_view text) {
  CheckingCallback prefix(text, /*exact=*/false);
  dictionary.LookupPrefix(text, &prefix);
  CheckingCallback exact(text, /*exact=*/true);
  dictionary.LookupExact(text, &exact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // A copy of exactly `size` bytes, so that a read past the image is caught.
  const std::unique_ptr<char[]> image(new char[size]);
  std::copy(data, data + size, image.get());
  const i18n_kestrin::tokenizer::ReverseDictionaryCodec codec;
  Dictionary dictionary;
  if (!dictionary.Init(&codec, image.get(), static_cast<int>(size))) return 0;
  for (absl::string_view text : {"東京都庁", "京都", "橋", "世紀", "かな", "a"}) {
    Lookup(dictionary, text);
  }
  const std::string tail(image.get() + size / 2, size - size / 2);
  Lookup(dictionary, tail.substr(0, 64));
  return 0;
}
