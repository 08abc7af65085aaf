/*
 * Walks one key's token record, asking the codec to decode one token at a time into a reused
 * TokenInfo, then filling in the value and the part-of-speech ids that the codec leaves as
 * references. The constructor decodes the first token, so it is ready before any Next. state_
 * moves to kLastTokenDecoded when the codec reports no further token, and to kDone on the
 * following Next, or at once when a token is cut short.
 */
#include "i18n/cjk/ja/i18n_kestrin/dictionary/token_decode_iterator.h"

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "i18n/cjk/ja/i18n_kestrin/base/util.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/file_codec_util.h"

namespace i18n_kestrin {
namespace dictionary {

TokenDecodeIterator::TokenDecodeIterator(const SystemDictionaryCodecInterface* codec,
                                         const storage::louds::LoudsTrie* value_trie,
                                         const char* frequent_pos, size_t frequent_pos_count,
                                         absl::string_view key, absl::string_view record)
    : codec_(codec),
      value_trie_(value_trie),
      frequent_pos_(frequent_pos),
      frequent_pos_count_(frequent_pos_count),
      key_(key),
      rest_(record) {
  // Set once here; NextInternal never resets it, so every token of the walk carries this key.
  token_info_.token->key = std::string(key);
  NextInternal();
}

void TokenDecodeIterator::Next() {
  // After the last token was decoded, one more Next only ends the walk, so the last token stays
  // readable until then.
  if (state_ == kMoreTokens) {
    NextInternal();
  } else {
    state_ = kDone;
  }
}

void TokenDecodeIterator::NextInternal() {
  // Kept for kValueSameAsPrevious, which reuses the previous token's value id.
  const int32_t previous_value_id = token_info_.value_id;
  // Reset before each decode so that a field of the previous token carries over only where the
  // codec sets it again.
  token_info_.value_id = -1;
  token_info_.frequent_pos_index = -1;
  token_info_.pos_kind = TokenInfo::kPosExplicit;
  token_info_.value_type = TokenInfo::kValueInTrie;
  token_info_.cost_kind = TokenInfo::kCostFull;
  token_info_.accent_kind = TokenInfo::kAccentNone;
  token_info_.accent_type = -1;
  token_info_.token->attributes = 0;

  int read_bytes = 0;
  const bool more = codec_->DecodeToken(rest_, &token_info_, &read_bytes);
  if (read_bytes == 0) {
    // A token cut by the end of the record is not delivered.
    state_ = kDone;
    return;
  }
  // This token is still delivered; the next Next ends the walk.
  if (!more) state_ = kLastTokenDecoded;
  rest_.remove_prefix(read_bytes);

  // The value must be complete before the accent suffix is appended to it.
  SetValue(previous_value_id);
  if (token_info_.accent_kind == TokenInfo::kAccentInFlags) {
    absl::StrAppend(&token_info_.token->value, "_", token_info_.accent_type);
  }
  if (token_info_.pos_kind == TokenInfo::kPosFrequent) ResolveFrequentPos();
}

void TokenDecodeIterator::SetValue(int32_t previous_value_id) {
  Token* token = token_info_.token.get();
  switch (token_info_.value_type) {
    case TokenInfo::kValueInTrie: {
      // Cleared first so the previous token's value never survives into this one.
      token->value.clear();
      char buffer[storage::louds::LoudsTrie::kMaxDepth + 1];
      const absl::string_view stored = value_trie_->RestoreKeyString(token_info_.value_id, buffer);
      codec_->DecodeValue(stored, &token->value);
      break;
    }
    case TokenInfo::kValueSameAsPrevious:
      // Only the id is carried over; the value string from the previous token is left as it is.
      token_info_.value_id = previous_value_id;
      break;
    case TokenInfo::kValueIsKey:
      token->value = std::string(key_);
      break;
    case TokenInfo::kValueIsKatakanaKey:
      // Converted at most once per iterator and reused; an empty key leaves katakana_key_ empty.
      if (!key_.empty() && !katakana_key_made_) {
        Util::HiraganaToKatakana(key_, &katakana_key_);
        katakana_key_made_ = true;
      }
      token->value = katakana_key_;
      break;
    default:
      LOG(ERROR) << "unknown value_type: " << static_cast<int>(token_info_.value_type);
      break;
  }
}

void TokenDecodeIterator::ResolveFrequentPos() {
  Token* token = token_info_.token.get();
  const int32_t index = token_info_.frequent_pos_index;
  // Example: with frequent_pos_count_ 3, an index of 3 or -1 gives lid 0 and rid 0.
  if (index < 0 || static_cast<size_t>(index) >= frequent_pos_count_) {
    token->lid = 0;
    token->rid = 0;
    return;
  }
  // Each entry takes 4 bytes; a word 0x00050007 gives lid 5 and rid 7.
  const uint32_t word = static_cast<uint32_t>(filecodec_util::ReadInt(frequent_pos_ + 4 * index));
  token->lid = word >> 16;
  token->rid = word & 0xFFFF;
}

}  // namespace dictionary
}  // namespace i18n_kestrin
