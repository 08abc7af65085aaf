// A small HMM transliteration model for tests, benchmarks and fuzz seeds: Korean syllables
// romanised by the input engine's decoding cascade. The model is the set of files a package
// holds, by file name:
//   - "data_scheme.jpg": a binary data scheme (format version 2) listing the three data files by
//     relative location;
//   - "tokens.dat": a trie token dictionary, one token per syllable;
//   - "words.dat": a static decoding dictionary from each syllable's token to its romanisations;
//   - "lm.dat": a LOUDS 8-bit unigram language model over the words' ids;
//   - "setting_scheme.jpg": a binary setting scheme with the decoder setting (dictionary state
//     decoder, Viterbi search, a space between words), the three data settings and the
//     user-dictionary accessor setting.
// A word is romanised syllable by syllable, each romanisation ending in "_": "한국" decodes to
// "han_ guk_". The syllable "가" has five romanisations, so a one-syllable word has five
// conversions.
//
//   hmm_translit_testing::ModelFiles files = hmm_translit_testing::KoreanModelFiles();
//   std::string dir = hmm_translit_testing::WriteModelDirectory(files, "my_test");
//   auto handles = hmm_translit_testing::FileHandlesOf(files);  // in memory, no disk
#ifndef TESTING_HMM_TRANSLIT_MODEL_FIXTURES_H_
#define TESTING_HMM_TRANSLIT_MODEL_FIXTURES_H_

#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/simple_array.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "testing/ngram_model_writers.h"
#include "testing/static_dictionary_fixtures.h"
#include "testing/string_file_handle.h"
#include "testing/token_dictionary_fixtures.h"

namespace hmm_translit_testing {

namespace hmm_proto = ::i18n_input::engine::hmm::proto;

inline constexpr char kDataSchemeFile[] = "data_scheme.jpg";
inline constexpr char kSettingSchemeFile[] = "setting_scheme.jpg";
inline constexpr char kTokensFile[] = "tokens.dat";
inline constexpr char kWordsFile[] = "words.dat";
inline constexpr char kLanguageModelFile[] = "lm.dat";
// The language number of the fixture's tokens; words of this language are joined by a space.
inline constexpr int kTokenLanguage = 10;

// One syllable with its romanisations, best first.
struct Syllable {
  std::string hangul;
  std::vector<std::string> romanisations;
};

inline std::vector<Syllable> KoreanSyllables() {
  return {{"한", {"han_"}},
          {"국", {"guk_"}},
          {"어", {"eo_"}},
          {"서", {"seo_"}},
          {"울", {"ul_"}},
          {"가", {"ga_", "ka_", "gah_", "kha_", "gga_"}}};
}

// File name to bytes.
using ModelFiles = std::map<std::string, std::string>;

namespace internal {

inline std::string BytesOfChunk(const ::i18n_input::engine::MemoryChunk& chunk) {
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// The token of syllable i has id i + 1.
inline std::string TokensImage(const std::vector<Syllable>& syllables) {
  std::vector<token_dictionary_testing::TokenEntry> tokens;
  for (size_t i = 0; i < syllables.size(); ++i) tokens.push_back({syllables[i].hangul, i + 1});
  std::unique_ptr<::i18n_input::engine::hmm::TokenDictionary> dictionary =
      token_dictionary_testing::BuildTokenDictionary(tokens, /*category=*/0, kTokenLanguage,
                                                     /*case_sensitive=*/true);
  if (dictionary == nullptr) return std::string();
  ::i18n_input::engine::MemoryChunk image;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&image);
  if (!::i18n_input::engine::storage_utils::PersistModelWithNameHeader8BytesAligned(*dictionary,
                                                                                    &persister)) {
    return std::string();
  }
  return BytesOfChunk(image);
}

// The word id of every romanisation: 3, 4, ... in order of first appearance (0 to 2 are the
// language model's unknown word and sentence marks).
inline std::map<std::string, uint32_t> WordIds(const std::vector<Syllable>& syllables) {
  std::map<std::string, uint32_t> ids;
  for (const Syllable& syllable : syllables) {
    for (const std::string& word : syllable.romanisations) {
      ids.emplace(word, static_cast<uint32_t>(ids.size() + 3));
    }
  }
  return ids;
}

// The encoded string of token `id` (below 64) as the token dictionary makes it: the varint of the
// id shifted left by one.
inline std::string EncodedToken(uint64_t id) { return std::string(1, static_cast<char>(id << 1)); }

// Keys are the syllables' encoded tokens; a value's payload is its score code (the k-th
// romanisation of a syllable has code 10 + 20k, so earlier ones score higher) and its word id.
inline std::string WordsImage(const std::vector<Syllable>& syllables) {
  using ::i18n_input::engine::hmm::StaticDictionary;
  const std::map<std::string, uint32_t> word_ids = WordIds(syllables);
  std::vector<std::string> values;
  std::vector<std::string> value_payloads;
  std::map<std::string, size_t> value_index;
  for (const Syllable& syllable : syllables) {
    for (size_t k = 0; k < syllable.romanisations.size(); ++k) {
      const std::string& word = syllable.romanisations[k];
      if (value_index.count(word) != 0) continue;
      value_index[word] = values.size();
      values.push_back(word);
      value_payloads.push_back(std::string{static_cast<char>(10 + 20 * k),
                                           static_cast<char>(word_ids.at(word))});
    }
  }
  std::vector<uint32_t> value_nodes;
  std::unique_ptr<static_dictionary_testing::TrieInterface> value_trie =
      static_dictionary_testing::BuildTrie(values, value_payloads, &value_nodes);

  std::vector<std::string> keys;
  std::vector<std::string> key_words;
  std::vector<uint32_t> entry_value_nodes;
  std::string entry_payloads;
  uint32_t start = 0;
  for (size_t i = 0; i < syllables.size(); ++i) {
    const Syllable& syllable = syllables[i];
    keys.push_back(EncodedToken(i + 1));
    const auto run = static_cast<uint32_t>(syllable.romanisations.size());
    const uint32_t word = start << 9 | run;
    key_words.push_back(std::string(reinterpret_cast<const char*>(&word), 4));
    start += run;
    for (const std::string& romanisation : syllable.romanisations) {
      entry_value_nodes.push_back(value_nodes[value_index.at(romanisation)]);
      entry_payloads.push_back(static_cast<char>(10));
    }
  }
  std::vector<uint32_t> key_nodes;
  std::unique_ptr<static_dictionary_testing::TrieInterface> key_trie =
      static_dictionary_testing::BuildTrie(keys, key_words, &key_nodes);

  StaticDictionary::MetaData meta;
  meta.key_trie_type = "MarisaTrie";
  meta.value_trie_type = "MarisaTrie";
  meta.num_entries = start;
  StaticDictionary dictionary(meta, key_trie.release(), value_trie.release(),
                              static_dictionary_testing::ChunkOf(
                                  static_dictionary_testing::BytesOf(entry_value_nodes)),
                              static_dictionary_testing::ChunkOf(entry_payloads),
                              ::i18n_input::engine::MemoryChunk(), nullptr);
  return static_dictionary_testing::ImageOf(dictionary);
}

// Every word id up to 63 is a unigram of equal cost.
inline std::string LanguageModelImage() {
  input_engine_testing::LoudsNgramModelWriter writer(/*max_term_id=*/63);
  const input_engine_testing::LoudsNgramParts parts =
      writer.Parts(/*max_order=*/1, input_engine_testing::WordIdTableImage({63, 1, 2, 0, 62, 61}));
  return parts.Image<::i18n_input::engine::hmm::SimpleArray<unsigned char>>();
}

inline hmm_proto::DataInfo RelativeItem(hmm_proto::DataType type, const std::string& id,
                                        const std::string& location) {
  hmm_proto::DataInfo item;
  item.set_data_type(type);
  item.set_data_id(id);
  item.set_location_type(hmm_proto::RELATIVE_PATH_LOCATION);
  item.set_location(location);
  return item;
}

}  // namespace internal

// The data scheme of the fixture: its three files by relative location.
inline hmm_proto::DataScheme KoreanDataScheme() {
  hmm_proto::DataScheme scheme;
  scheme.set_format_version(2);
  *scheme.add_data_info() =
      internal::RelativeItem(hmm_proto::TOKEN_DICTIONARY_DATA, "tokens", kTokensFile);
  *scheme.add_data_info() =
      internal::RelativeItem(hmm_proto::STATIC_DICTIONARY_DATA, "words", kWordsFile);
  *scheme.add_data_info() =
      internal::RelativeItem(hmm_proto::LOUDS_8_NGRAM_MODEL_DATA, "lm", kLanguageModelFile);
  return scheme;
}

// The decoder setting: the trie token decoder, the dictionary state decoder, a Viterbi search
// keeping five paths, and a space between two words of the fixture's language.
inline hmm_proto::DecoderSetting KoreanDecoderSetting() {
  hmm_proto::DecoderSetting setting;
  setting.set_max_input_length(64);
  setting.set_max_input_lattice_in_edges(8);
  setting.set_max_token_lattice_in_edges(8);
  setting.set_max_state_lattice_in_edges(8);
  setting.set_viterbi_nbest_size(5);
  setting.set_max_multi_token_candidates(5);
  setting.set_max_state_top_in_edges(8);
  setting.set_state_arbiter_int_option(8);
  setting.set_state_arbiter_float_option(100.0f);
  setting.mutable_token_decoder_setting()->set_token_decoder_name("TokenDecoder");
  setting.add_sub_state_decoder_setting()->set_type(
      hmm_proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER);
  hmm_proto::CandidateSeparatorRule* rule = setting.add_candidate_separator_rule();
  rule->set_left_language(kTokenLanguage);
  rule->set_right_language(kTokenLanguage);
  rule->set_separator(" ");
  return setting;
}

// The setting scheme of the fixture for `engine_id` (none when empty).
inline hmm_proto::SettingScheme KoreanSettingScheme(const std::string& engine_id = "ko-en") {
  hmm_proto::SettingScheme scheme;
  if (!engine_id.empty()) scheme.set_engine_id(engine_id);
  scheme.mutable_token_dictionary_data_setting()->add_data_id("tokens");
  hmm_proto::DictionaryDataSetting::Item* words =
      scheme.mutable_decoding_dictionary_data_setting()->add_item();
  words->set_dictionary_type(hmm_proto::DictionaryDataSetting::SYSTEM_DICTIONARY);
  words->set_data_id("words");
  scheme.mutable_language_model_data_setting()->add_data_id("lm");
  *scheme.mutable_decoder_setting() = KoreanDecoderSetting();
  scheme.mutable_mutable_dictionary_accessor_setting()->set_key_tokens_reversed(true);
  return scheme;
}

// Every file of the fixture model.
inline ModelFiles KoreanModelFiles() {
  const std::vector<Syllable> syllables = KoreanSyllables();
  return {{kDataSchemeFile, KoreanDataScheme().SerializeAsString()},
          {kSettingSchemeFile, KoreanSettingScheme().SerializeAsString()},
          {kTokensFile, internal::TokensImage(syllables)},
          {kWordsFile, internal::WordsImage(syllables)},
          {kLanguageModelFile, internal::LanguageModelImage()}};
}

// Writes `files` into a fresh directory under the test's temporary directory, named after `tag`;
// returns its path (empty when it cannot be made).
inline std::string WriteModelDirectory(const ModelFiles& files, absl::string_view tag,
                                       const std::string& temp_dir) {
  std::string dir = absl::StrCat(temp_dir, "/hmm_translit_", tag, "_XXXXXX");
  if (::mkdtemp(dir.data()) == nullptr) return std::string();
  for (const auto& [name, bytes] : files) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << bytes;
    if (!out.good()) return std::string();
  }
  return dir;
}

using ::model_file_testing::StringFileHandle;

using FileHandleMap =
    absl::flat_hash_map<std::string,
                        std::shared_ptr<const ::quillmere::device::mt::embedded::FileHandle>>;

// One in-memory handle per file, by file name.
inline FileHandleMap FileHandlesOf(const ModelFiles& files) {
  FileHandleMap handles;
  for (const auto& [name, bytes] : files) {
    handles[name] = std::make_shared<const StringFileHandle>(bytes);
  }
  return handles;
}

}  // namespace hmm_translit_testing

#endif  // TESTING_HMM_TRANSLIT_MODEL_FIXTURES_H_
