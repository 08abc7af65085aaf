/*
 * Assembles the tiny Japanese tokenizer data set: a reverse-codec dictionary of thirteen words, a
 * connection matrix with one default cost per part-of-speech id, part-of-speech names, rule ids,
 * range lists, a counter-suffix map and the kanji-number tables. TinyModelContents fills a
 * DataSetContents that tests may change before serialising, and TinyModelData serialises it as it
 * is.
 */
#include "testing/kestrin/tokenizer_fixture.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_token.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/reverse_dictionary_codec.h"
#include "testing/kestrin/connection_matrix_writer.h"
#include "testing/kestrin/dictionary_image_writer.h"

namespace kestrin_testing {
namespace {

std::vector<DictionaryEntry> TinyEntries() {
  struct Word {
    const char* key;
    const char* value;
    int32_t cost;
    uint16_t id;
  };
  // Sorted by key bytes, as the image writer keeps them.
  const Word words[] = {
      {"一つ", "ひとつ", 2000, kTinyNoun},     {"円", "えん", 1000, kTinyCounterSuffix},
      {"京", "きょう", 3000, kTinyNoun},       {"大", "だい", 3000, kTinyNoun},
      {"大学", "だいがく", 2000, kTinyNoun},   {"学", "がく", 3000, kTinyNoun},
      {"本", "ほん", 3000, kTinyNoun},         {"東", "ひがし", 3000, kTinyNoun},
      {"東京", "とうきょう", 2000, kTinyNoun}, {"東京都", "とうきょうと", 2500, kTinyNoun},
      {"橋", "はし_1", 2000, kTinyPenalisedNoun}, {"都", "と", 3000, kTinyNoun},
      {"テスト", "てすと", 2000, kTinyKatakanaNoun},
  };
  std::vector<DictionaryEntry> entries;
  for (const Word& word : words) {
    std::vector<i18n_kestrin::dictionary::TokenInfo> tokens;
    // One token per word, with its part-of-speech id passed for both id arguments.
    tokens.push_back(MakeToken(word.value, word.cost, word.id, word.id));
    entries.push_back({word.key, std::move(tokens)});
  }
  return entries;
}

}  // namespace

DataSetContents TinyModelContents() {
  DataSetContents contents;
  i18n_kestrin::tokenizer::ReverseDictionaryCodec codec;
  contents.dictionary = WriteDictionaryImage(codec, TinyEntries(), {});

  ConnectionMatrix matrix;
  matrix.resolution = 1;
  // All 14 ids default to kTinyConnectionCost, and rows holds one default-constructed row per id.
  matrix.default_costs.assign(kTinyPosCount, kTinyConnectionCost);
  matrix.rows.resize(kTinyPosCount);
  contents.connection = WriteConnectionMatrix(matrix);

  for (int i = 0; i < kTinyPosCount; ++i) contents.pos_strings.push_back(absl::StrCat("品詞", i));
  // Twenty-eight rule slots, each kTinyNoun unless overwritten below.
  contents.rule_ids.assign(28, kTinyNoun);
  contents.rule_ids[1] = kTinyUnknown;
  contents.rule_ids[4] = kTinyNumber;
  const uint16_t units[] = {kTinyUnitMan, kTinyUnitKei, kTinyUnitOku,
                            kTinyUnitCho, kTinyUnitSen, kTinyUnitHyaku};
  // Rule 5+i takes units[i]: rule 5 is kTinyUnitMan, rule 7 kTinyUnitOku, rule 10 kTinyUnitHyaku.
  for (int i = 0; i < 6; ++i) contents.rule_ids[5 + i] = units[i];
  contents.rule_ids[11] = kTinyKanjiNumber;
  contents.rule_ids[27] = kTinyCounterSuffix;
  // One range list per rule slot; only lists 0 and 27 get a range, each covering a single id.
  contents.range_lists.resize(28);
  contents.range_lists[0] = {{kTinyPenalisedNoun, kTinyPenalisedNoun}};
  contents.range_lists[27] = {{kTinyCounterSuffix, kTinyCounterSuffix}};
  // The key joins surface and reading with a tab.
  contents.counter_suffixes["円\tえん"] = "円";
  AddKanjiNumberModel(&contents);
  return contents;
}

std::string TinyModelData() { return SerializeDataSet(TinyModelContents()); }

}  // namespace kestrin_testing
