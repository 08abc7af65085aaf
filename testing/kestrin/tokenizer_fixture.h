// A tiny tokenizer data set ("model.data") for tests of the Japanese tokenizer, the reverse
// converter and the engines that read Japanese through them.
//
//   std::string image = kestrin_testing::TinyModelData();
//   kestrin_testing::AlignedImage aligned(image);
//   i18n_kestrin::JapaneseReverseConverterImpl converter(aligned.data(), aligned.size());
//
// Dictionary (reverse codec; cost, ids): 東 ひがし, 京 きょう, 都 と, 東京 とうきょう, 東京都
// とうきょうと, 橋 はし_1 (an accent mark), テスト てすと, 円 えん (a counter suffix), 本 ほん,
// 大 だい, 学 がく, 大学 だいがく, 一つ ひとつ. The counter-suffix map holds 円 (えん) → 円. The
// kanji-number tables are those of `AddKanjiNumberModel` (千 百 十, 万 億 兆 京).
//
// Part-of-speech ids (`kTiny...`): 0 the sentence ends, then one id per rule the tokenizer reads
// and a few word classes. Range list 0 (the sentence-start penalty) holds `kTinyPenalisedNoun`,
// range list 27 `kTinyCounterSuffix`. Every connection costs `kTinyConnectionCost`.
#ifndef TESTING_KESTRIN_TOKENIZER_FIXTURE_H_
#define TESTING_KESTRIN_TOKENIZER_FIXTURE_H_

#include <cstdint>
#include <string>

#include "testing/kestrin/data_set_writer.h"

namespace kestrin_testing {

enum TinyPosId : uint16_t {
  kTinyBosEos = 0,
  kTinyUnknown = 1,       // rule 1
  kTinyNumber = 2,        // rule 4
  kTinyKanjiNumber = 3,   // rule 11
  kTinyUnitMan = 4,       // rules 5 to 10: 万 京 億 兆 千 百
  kTinyUnitKei = 5,
  kTinyUnitOku = 6,
  kTinyUnitCho = 7,
  kTinyUnitSen = 8,
  kTinyUnitHyaku = 9,
  kTinyCounterSuffix = 10,  // rule 27
  kTinyNoun = 11,           // every other rule
  kTinyPenalisedNoun = 12,  // in range list 0
  kTinyKatakanaNoun = 13,
  kTinyPosCount = 14,
};

constexpr int kTinyConnectionCost = 100;

// The contents of the tiny data set, for tests that break one table.
DataSetContents TinyModelContents();
// The serialised tiny data set.
std::string TinyModelData();

}  // namespace kestrin_testing

#endif  // TESTING_KESTRIN_TOKENIZER_FIXTURE_H_
