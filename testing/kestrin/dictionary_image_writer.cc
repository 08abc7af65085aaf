/*
 * Assembles a dictionary image from entries. The given codec encodes the keys and the in-trie
 * token values, and each set is built into a LOUDS trie. Each entry's tokens are encoded into a
 * record placed at its key id, and the four sections go through WriteSectionsImage. The writer
 * resolves in-trie values to value-trie ids, so any value_id a caller sets on such a token is
 * overwritten.
 */
#include "testing/kestrin/dictionary_image_writer.h"

#include <map>
#include <sstream>

#include "absl/log/check.h"
#include "i18n/cjk/ja/i18n_kestrin/base/util.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_file_codec_interface.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dictionary_file_codec.h"
#include "testing/kestrin/louds_trie_builder.h"

namespace kestrin_testing {

using i18n_kestrin::dictionary::Token;
using i18n_kestrin::dictionary::TokenInfo;

namespace {

// Seeds the filler bytes of every image the same way.
constexpr uint32_t kFillerSeed = 20110701;

}  // namespace

// Only the token's value, cost and ids are set; every other TokenInfo field keeps its default.
TokenInfo MakeToken(const std::string& value, int32_t cost, uint32_t lid, uint32_t rid) {
  TokenInfo info;
  info.token->value = value;
  info.token->cost = cost;
  info.token->lid = lid;
  info.token->rid = rid;
  return info;
}

TokenInfo CopyTokenInfo(const TokenInfo& info) {
  // Fields are copied one by one, so a field added to TokenInfo is not copied until it is listed
  // here.
  TokenInfo copy(std::make_unique<Token>(*info.token));
  copy.value_id = info.value_id;
  copy.frequent_pos_index = info.frequent_pos_index;
  copy.pos_kind = info.pos_kind;
  copy.value_type = info.value_type;
  copy.cost_kind = info.cost_kind;
  copy.accent_kind = info.accent_kind;
  copy.accent_type = info.accent_type;
  return copy;
}

std::string WriteSectionsImage(const std::vector<std::pair<std::string, std::string>>& sections) {
  std::vector<i18n_kestrin::dictionary::DictionaryFileSection> records;
  for (const auto& [name, data] : sections) records.emplace_back(data.data(), data.size(), name);
  // Reseeded right before writing, so the filler drawn inside WriteSections starts from the same
  // state on every call.
  i18n_kestrin::Util::SetRandomSeed(kFillerSeed);
  std::ostringstream output;
  i18n_kestrin::tokenizer::DictionaryFileCodec().WriteSections(records, &output);
  return output.str();
}

std::string WriteDictionaryImage(
    const i18n_kestrin::dictionary::SystemDictionaryCodecInterface& codec,
    const std::vector<DictionaryEntry>& entries, const std::vector<uint32_t>& frequent_pos) {
  std::vector<std::string> encoded_keys;
  std::vector<std::string> encoded_values;
  for (const DictionaryEntry& entry : entries) {
    std::string key;
    codec.EncodeKey(entry.key, &key);
    encoded_keys.push_back(key);
    for (const TokenInfo& info : entry.tokens) {
      // Tokens whose value is not in the trie add no value-trie key.
      if (info.value_type != TokenInfo::kValueInTrie) continue;
      std::string value;
      codec.EncodeValue(info.token->value, &value);
      encoded_values.push_back(value);
    }
  }
  const LoudsTrieImage key_trie = BuildLoudsTrie(encoded_keys);
  const LoudsTrieImage value_trie = BuildLoudsTrie(encoded_values);
  // Duplicate encoded keys share one id, so the id count falls below the entry count and this
  // fails.
  CHECK_EQ(key_trie.key_ids.size(), entries.size()) << "keys must be unique";

  // Records in key id order.
  std::vector<std::string> records(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    std::vector<TokenInfo> tokens;
    for (const TokenInfo& info : entries[i].tokens) {
      tokens.push_back(CopyTokenInfo(info));
      if (info.value_type == TokenInfo::kValueInTrie) {
        std::string value;
        codec.EncodeValue(info.token->value, &value);
        // Re-encoding gives the same bytes as the first pass, so the lookup finds the id the value
        // trie assigned.
        tokens.back().value_id = value_trie.key_ids.at(value);
      }
    }
    // The record vector is sized by the entry count, so this relies on key ids running from 0 to
    // one below that count.
    codec.EncodeTokens(tokens, &records[key_trie.key_ids.at(encoded_keys[i])]);
  }
  std::string pos_table;
  for (uint32_t word : frequent_pos) AppendWord(word, &pos_table);
  // The section codec cannot store an empty section; one unused word stands for an empty table.
  if (pos_table.empty()) AppendWord(0, &pos_table);

  return WriteSectionsImage({
      {codec.GetSectionNameForKey(), key_trie.image},
      {codec.GetSectionNameForValue(), value_trie.image},
      {codec.GetSectionNameForTokens(), BuildBitVectorBasedArray(records, 0, 1)},
      {codec.GetSectionNameForPos(), pos_table},
  });
}

}  // namespace kestrin_testing
