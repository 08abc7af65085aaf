// `Dictionary`: the system dictionary of the Japanese tokenizer, over a dictionary image.
//
// The image (see dictionary_file_codec.h) holds a key trie, a value trie, a token array with one
// record per key and a frequent part-of-speech table, in sections named by the token codec. Lookups
// push their results to a `Dictionary::Callback`, key by key and token by token, and the callback's
// answers steer the walk.
//
//   ReverseDictionaryCodec codec;
//   Dictionary dictionary;
//   if (!dictionary.Init(&codec, image, length)) return false;
//   dictionary.LookupPrefix("東京都庁", &callback);  // 東, 東京, 東京都 and their tokens
//
// Errors: `Init` logs one ERROR line and returns false for a missing codec or an image, section or
// trie that cannot be read; such a dictionary must not be used. The image comes from a file: the
// lookups never read outside it, and a broken record or value simply delivers less.
//
// Thread-safety: after `Init` the dictionary is read-only; any number of lookups may run at once.
// The image and the codec (not owned) must outlive the dictionary.
#ifndef I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_DICTIONARY_H_
#define I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_file.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_token.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec_interface.h"
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/bit_vector_based_array.h"
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/louds_trie.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dictionary_file_codec.h"

namespace i18n_kestrin {
namespace tokenizer {

class Dictionary {
 public:
  // Receives the results of a lookup.
  class Callback {
   public:
    enum ResultType : int32_t {
      kStop = 0,      // end the whole lookup
      kSkipKey = 1,   // no (more) tokens of this key; go on with longer keys
      kContinue = 2,  // deliver this key's (next) token
    };

    virtual ~Callback() = default;
    // A key found in the dictionary: a view of the looked-up text.
    virtual ResultType OnKey(absl::string_view key) = 0;
    // One token of the key last offered.
    virtual ResultType OnToken(absl::string_view key, const dictionary::Token& token) = 0;
  };

  Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // Opens the `length` bytes at `image` with the token codec `codec` (not owned).
  bool Init(const dictionary::SystemDictionaryCodecInterface* codec, const char* image,
            int length);

  // Offers every dictionary key that is a prefix of `text`, shortest first, each followed by its
  // tokens as the callback asks.
  void LookupPrefix(absl::string_view text, Callback* callback) const;
  // Offers `key` and its tokens when it is a dictionary key.
  void LookupExact(absl::string_view key, Callback* callback) const;

 private:
  // Delivers the tokens of key `key_id` until the callback answers other than kContinue; returns
  // that answer, or kContinue after the last token.
  Callback::ResultType DeliverTokens(int key_id, absl::string_view key, Callback* callback) const;

  storage::louds::LoudsTrie key_trie_;
  storage::louds::LoudsTrie value_trie_;
  storage::louds::BitVectorBasedArray token_array_;
  const char* frequent_pos_ = nullptr;
  size_t frequent_pos_count_ = 0;
  const dictionary::SystemDictionaryCodecInterface* codec_ = nullptr;
  DictionaryFileCodec file_codec_;
  std::unique_ptr<dictionary::DictionaryFile> dictionary_file_;
};

}  // namespace tokenizer
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_DICTIONARY_H_
