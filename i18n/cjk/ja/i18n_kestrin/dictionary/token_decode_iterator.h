// `TokenDecodeIterator`: the tokens of one dictionary key, decoded from the key's token record.
//
//   for (TokenDecodeIterator it(codec, &value_trie, pos, pos_count, key, record); !it.Done();
//        it.Next()) {
//     Use(it.Get());  // key, value, cost, lid, rid of one token
//   }
//
// Values are restored from the value trie (or taken from the key, its katakana form or the previous
// token), an accent type is appended to the value as "_" and its number, and frequent
// part-of-speech indexes are resolved through the frequent part-of-speech table. One `Token` is
// reused for every token: what `Get` returns changes with `Next`.
//
// The record, trie and table come from a file: a token that runs past the record ends the walk
// without being delivered, a value id without a value gives an empty value, and a frequent index
// outside the table gives the ids 0.
//
// Thread-safety: one thread at a time; the codec, trie and table may be shared.
#ifndef I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_TOKEN_DECODE_ITERATOR_H_
#define I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_TOKEN_DECODE_ITERATOR_H_

#include <cstddef>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_token.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec_interface.h"
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/louds_trie.h"

namespace i18n_kestrin {
namespace dictionary {

class TokenDecodeIterator {
 public:
  // Decodes the first token of `record` at once. `frequent_pos` holds `frequent_pos_count` 32-bit
  // little-endian words, (lid << 16) | rid. Nothing is owned; all must outlive the iterator.
  TokenDecodeIterator(const SystemDictionaryCodecInterface* codec,
                      const storage::louds::LoudsTrie* value_trie, const char* frequent_pos,
                      size_t frequent_pos_count, absl::string_view key, absl::string_view record);
  TokenDecodeIterator(const TokenDecodeIterator&) = delete;
  TokenDecodeIterator& operator=(const TokenDecodeIterator&) = delete;

  // True after the last token (or a broken one).
  bool Done() const { return state_ == kDone; }
  // The current token.
  const Token& Get() const { return *token_info_.token; }
  // Moves to the next token of the key.
  void Next();

 private:
  enum State { kMoreTokens, kLastTokenDecoded, kDone };

  void NextInternal();
  void SetValue(int32_t previous_value_id);
  void ResolveFrequentPos();

  const SystemDictionaryCodecInterface* const codec_;
  const storage::louds::LoudsTrie* const value_trie_;
  const char* const frequent_pos_;
  const size_t frequent_pos_count_;
  const absl::string_view key_;
  std::string katakana_key_;
  bool katakana_key_made_ = false;
  State state_ = kMoreTokens;
  absl::string_view rest_;
  // Its token is the one reused for every token of the key.
  TokenInfo token_info_;
};

}  // namespace dictionary
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_TOKEN_DECODE_ITERATOR_H_
