// `SystemDictionaryCodecInterface`: how a system dictionary stores its texts and tokens, and what
// its sections are called.
//
// A dictionary keeps its keys and values in two LOUDS tries and the tokens of each key in one
// record of a record array. A codec maps readable keys and values to the bytes stored in the tries
// and back, encodes the tokens of one key into a record and decodes them again.
//
// Decoders read records from files: they never read past the record they are given. Encoders serve
// writers and stop the process on a token they cannot store.
//
// Thread-safety: codecs are stateless; one instance may serve any number of dictionaries and
// threads.
#ifndef I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_SYSTEM_DICTIONARY_CODEC_INTERFACE_H_
#define I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_SYSTEM_DICTIONARY_CODEC_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_token.h"

namespace i18n_kestrin {
namespace dictionary {

class SystemDictionaryCodecInterface {
 public:
  virtual ~SystemDictionaryCodecInterface() = default;

  // The names of the key trie, value trie, token array and frequent part-of-speech sections.
  virtual std::string GetSectionNameForKey() const = 0;
  virtual std::string GetSectionNameForValue() const = 0;
  virtual std::string GetSectionNameForTokens() const = 0;
  virtual std::string GetSectionNameForPos() const = 0;

  // Append the stored or the readable form of a value or a key to `*output`. Encoding stops at the
  // first invalid UTF-8 sequence; decoding at bytes that cannot be read.
  virtual void EncodeValue(absl::string_view source, std::string* output) const = 0;
  virtual void DecodeValue(absl::string_view source, std::string* output) const = 0;
  virtual void EncodeKey(absl::string_view source, std::string* output) const = 0;
  virtual void DecodeKey(absl::string_view source, std::string* output) const = 0;
  // The byte length of the stored form of a readable key, and of the readable form of a stored
  // key.
  virtual size_t GetEncodedKeyLength(absl::string_view source) const = 0;
  virtual size_t GetDecodedKeyLength(absl::string_view source) const = 0;

  // Replaces `*output` by the record of `tokens`, the tokens of one key in order.
  virtual void EncodeTokens(const std::vector<TokenInfo>& tokens, std::string* output) const = 0;
  // Appends one `TokenInfo` per token of `record` to `*tokens`, up to the key's last token or to a
  // token that runs past the end of `record` (not appended). Every codec reads a record token by
  // token through `DecodeToken`.
  virtual void DecodeTokens(absl::string_view record, std::vector<TokenInfo>* tokens) const {
    for (;;) {
      TokenInfo token_info;
      int read_bytes = 0;
      const bool more = DecodeToken(record, &token_info, &read_bytes);
      if (read_bytes == 0) return;
      tokens->push_back(std::move(token_info));
      if (!more) return;
      record.remove_prefix(read_bytes);
    }
  }
  // Decodes the token at the start of `record` into `*token_info` and its token, stores the bytes
  // it took in `*read_bytes` and returns true when more tokens of the key follow. Fields the token
  // does not store are left as they were. A token that runs past the end of `record` gives
  // `*read_bytes` 0 and false.
  virtual bool DecodeToken(absl::string_view record, TokenInfo* token_info,
                           int* read_bytes) const = 0;
  // Reads only the value id of the token at the start of `record` (-1 when it has none) and its
  // byte length; returns true when more tokens follow. A token that runs past the end of `record`
  // gives id -1, `*read_bytes` 0 and false.
  virtual bool ReadTokenForReverseLookup(absl::string_view record, int* value_id,
                                         int* read_bytes) const = 0;
  // A byte that never starts an encoded token list.
  virtual uint8_t GetTokensTerminationFlag() const = 0;
};

}  // namespace dictionary
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_SYSTEM_DICTIONARY_CODEC_INTERFACE_H_
