/*
 * Opens the dictionary image through a `DictionaryFile` that decodes it with `file_codec_`, then
 * looks up four sections whose names come from the token codec: the key trie, the value trie, the
 * token array and the frequent POS table. Lookups encode the text with the same codec and walk the
 * key trie byte by byte; each key found is offered to the callback. Its record in the token array
 * is then decoded by `TokenDecodeIterator`, using the value trie and the frequent POS table, into
 * tokens pushed one at a time; the callback's answers decide whether the walk goes on.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dictionary.h"

#include <string>

#include "absl/log/log.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/token_decode_iterator.h"

namespace i18n_kestrin {
namespace tokenizer {
namespace {

const uint8_t* AsBytes(const char* data) { return reinterpret_cast<const uint8_t*>(data); }

}  // namespace

// `file_codec_` is declared before `dictionary_file_`, so it is already constructed when its
// address is passed in here.
Dictionary::Dictionary()
    : dictionary_file_(std::make_unique<dictionary::DictionaryFile>(&file_codec_)) {}

bool Dictionary::Init(const dictionary::SystemDictionaryCodecInterface* codec, const char* image,
                      int length) {
  // `codec_` is stored before the null check, so after a failed `Init` it may be null; lookups
  // dereference it without checking.
  codec_ = codec;
  if (codec == nullptr) {
    LOG(ERROR) << "codec must not be nullptr";
    return false;
  }
  if (!dictionary_file_->OpenFromImage(image, length)) {
    LOG(ERROR) << "Failed to open a dictionary file from image";
    return false;
  }
  int size = 0;
  const char* section = dictionary_file_->GetSection(codec->GetSectionNameForKey(), &size);
  if (section == nullptr || !key_trie_.Open(AsBytes(section), size, 0, 0, 0, 0, 0)) {
    LOG(ERROR) << "Failed to open key trie image.";
    return false;
  }
  section = dictionary_file_->GetSection(codec->GetSectionNameForValue(), &size);
  if (section == nullptr || !value_trie_.Open(AsBytes(section), size, 0, 0, 0, 0, 0)) {
    LOG(ERROR) << "Failed to open value trie image.";
    return false;
  }
  section = dictionary_file_->GetSection(codec->GetSectionNameForTokens(), &size);
  if (section == nullptr || !token_array_.Open(AsBytes(section), size)) {
    LOG(ERROR) << "Failed to open token array image.";
    return false;
  }
  frequent_pos_ = dictionary_file_->GetSection(codec->GetSectionNameForPos(), &size);
  if (frequent_pos_ == nullptr) {
    LOG(ERROR) << "Failed to get frequent pos section.";
    return false;
  }
  // Each frequent POS entry takes 4 bytes; a trailing partial entry is dropped, so a size of 10
  // gives 2 entries.
  frequent_pos_count_ = static_cast<size_t>(size) / 4;
  return true;
}

void Dictionary::LookupPrefix(absl::string_view text, Callback* callback) const {
  std::string encoded;
  codec_->EncodeKey(text, &encoded);
  storage::louds::Louds::Node node;
  // `node` tracks the trie position reached by the encoded bytes so far; the walk ends at the
  // first byte with no matching child, because no longer key can follow.
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (!key_trie_.MoveToChildByLabel(static_cast<uint8_t>(encoded[i]), &node)) return;
    if (!key_trie_.IsTerminalNode(node)) continue;
    // The decoded length of the encoded prefix gives the key's length in `text`, so the key
    // offered is a view into the caller's text, not a copy.
    const size_t key_length =
        codec_->GetDecodedKeyLength(absl::string_view(encoded).substr(0, i + 1));
    const absl::string_view key = text.substr(0, key_length);
    // A terminal mark inside one character's bytes (a damaged image) would offer a shorter,
    // possibly empty, key again; empty words made the tokenizer's search loop.
    if (codec_->GetEncodedKeyLength(key) != i + 1) continue;
    const Callback::ResultType on_key = callback->OnKey(key);
    if (on_key == Callback::kStop) return;
    // `kSkipKey` drops only this key's tokens; the walk still goes on to longer prefixes.
    if (on_key == Callback::kSkipKey) continue;
    // Only `kStop` from the tokens ends the walk; `kSkipKey` returned after some tokens moves on
    // to the next, longer key.
    if (DeliverTokens(key_trie_.GetKeyIdOfTerminalNode(node), key, callback) == Callback::kStop) {
      return;
    }
  }
}

void Dictionary::LookupExact(absl::string_view key, Callback* callback) const {
  std::string encoded;
  codec_->EncodeKey(key, &encoded);
  // A negative id means the encoded key is not a complete key in the trie.
  const int key_id = key_trie_.ExactSearch(encoded);
  if (key_id < 0) return;
  // With only one key there are no longer keys to move on to, so `kSkipKey` ends the lookup just
  // like `kStop`.
  if (callback->OnKey(key) != Callback::kContinue) return;
  DeliverTokens(key_id, key, callback);
}

Dictionary::Callback::ResultType Dictionary::DeliverTokens(int key_id, absl::string_view key,
                                                           Callback* callback) const {
  int record_length = 0;
  const uint8_t* record = token_array_.Get(key_id, &record_length);
  // A missing record becomes an empty byte view, which is handed to the iterator like any other
  // record.
  const absl::string_view record_bytes =
      record == nullptr ? absl::string_view()
                        : absl::string_view(reinterpret_cast<const char*>(record), record_length);
  for (dictionary::TokenDecodeIterator it(codec_, &value_trie_, frequent_pos_, frequent_pos_count_,
                                          key, record_bytes);
       !it.Done(); it.Next()) {
    const Callback::ResultType on_token = callback->OnToken(key, it.Get());
    if (on_token != Callback::kContinue) return on_token;
  }
  return Callback::kContinue;
}

}  // namespace tokenizer
}  // namespace i18n_kestrin
