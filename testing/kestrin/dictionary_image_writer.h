// A writer of tokenizer dictionary images for tests and fuzz seeds: the key trie, value trie,
// token array and frequent part-of-speech table of a set of entries, in the sections a token codec
// names, written by `tokenizer::DictionaryFileCodec::WriteSections`.
//
//   std::vector<kestrin_testing::DictionaryEntry> entries;
//   entries.push_back({"東京", {kestrin_testing::MakeToken("とうきょう", 3000, 10, 10)}});
//   std::string image = kestrin_testing::WriteDictionaryImage(codec, entries, {});
//
// The filler bytes come from `Util::Random` after a fixed seed, so the same entries always give the
// same image.
#ifndef TESTING_KESTRIN_DICTIONARY_IMAGE_WRITER_H_
#define TESTING_KESTRIN_DICTIONARY_IMAGE_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_token.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec_interface.h"

namespace kestrin_testing {

struct DictionaryEntry {
  // The readable key.
  std::string key;
  // The key's tokens in order. A `kValueInTrie` token carries its readable value in
  // `token->value`; the writer stores it in the value trie and fills in `value_id`.
  std::vector<i18n_kestrin::dictionary::TokenInfo> tokens;
};

// A token with an explicit part of speech and a value in the value trie.
i18n_kestrin::dictionary::TokenInfo MakeToken(const std::string& value, int32_t cost, uint32_t lid,
                                              uint32_t rid);
// A deep copy (TokenInfo owns its token).
i18n_kestrin::dictionary::TokenInfo CopyTokenInfo(const i18n_kestrin::dictionary::TokenInfo& info);

// The dictionary image of `entries` (keys unique) with the frequent part-of-speech table
// `frequent_pos` (words (lid << 16) | rid).
std::string WriteDictionaryImage(
    const i18n_kestrin::dictionary::SystemDictionaryCodecInterface& codec,
    const std::vector<DictionaryEntry>& entries, const std::vector<uint32_t>& frequent_pos);

// An image of the named sections, in order, by `tokenizer::DictionaryFileCodec`.
std::string WriteSectionsImage(const std::vector<std::pair<std::string, std::string>>& sections);

}  // namespace kestrin_testing

#endif  // TESTING_KESTRIN_DICTIONARY_IMAGE_WRITER_H_
