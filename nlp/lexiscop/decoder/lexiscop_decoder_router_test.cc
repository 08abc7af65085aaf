// The dictionary path's router with real phrase decoders: a Spanish–English package whose words
// translate one by one and which carries the fixture's decoder options and English language
// model, loaded by the dictionary start-up, which makes the four decoders.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/globals.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"
#include "nlp/lexiscop/decoder/offline_decoder_base.h"
#include "testing/lumo/reorder_model_fixture.h"
#include "testing/mergeddict/merged_dict_writer.h"
#include "testing/phrase_decoder/phrase_decoder_fixture.h"
#include "testing/scoped_log_collector.h"
#include "thread/threadpool.h"
#include "translating/native_app/dictionary/merged_dict_crosscheck.h"
#include "translating/native_app/dictionary/merged_dict_translation.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using testing_mergeddict::EncodingDescription;
using testing_mergeddict::kSideA;
using testing_mergeddict::kSideB;
using testing_mergeddict::MergedDictWriter;
using testing_mergeddict::TargetCode;
using translating::offline::service::ExecutionInfo;

class PhrasePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadPackage(testing_phrase_decoder::FixtureOptionsMessage(), ""));
  }

  // Loads (again) a package whose Spanish side carries `options` and, unless empty, the word
  // reordering model `reorder_model`, and whose English side carries the fixture's language model
  // (version 1.1).
  bool LoadPackage(const lexiscop::DecoderOptions& options, const std::string& reorder_model) {
    MergedDictWriter w("es", "en");
    w.StartFile(w.PackageFileName("_both.bin"));
    w.AddEncoding(kSideA, EncodingDescription());
    w.AddEncoding(kSideB, EncodingDescription());
    const std::vector<std::pair<std::string, std::string>> words = {
        {"la", "the"},   {"el", "the"},  {"casa", "house"}, {"blanca", "white"},
        {"es", "is"},    {"grande", "big"}, {"perro", "dog"}, {"negro", "black"}};
    std::vector<std::string> spanish, english;
    for (const auto& [es, en] : words) {
      spanish.push_back(es);
      if (std::find(english.begin(), english.end(), en) == english.end()) english.push_back(en);
    }
    // Side A is the language whose code sorts first: English.
    w.AddWordList(kSegSharedWordsLangA, english);
    w.AddWordList(kSegSharedWordsLangB, spanish);
    std::map<uint32_t, uint32_t> translates;
    for (const auto& [es, en] : words) {
      translates[w.WordNumber(kSideB, es)] = TargetCode(w.WordNumber(kSideA, en));
    }
    w.AddTranslates(kSideB, translates);
    const std::string bytes = options.SerializeAsString();
    w.AddDecoderOptions(kSideB, absl::StrCat(bytes.size(), ":", bytes));
    w.AddLanguageModel(kSideA, testing_phrase_decoder::FixtureLanguageModelImage(), 1, 1);
    if (!reorder_model.empty()) w.AddPrebuiltModel(kSegReorderModelLangB, reorder_model);

    // Earlier files stay in `storage_`: the state may point into them until it is reloaded.
    InitMergedDict("es", "en", "", "", "", "", "", ::testing::TempDir(), &state_);
    for (const auto& [name, file] : w.Finish()) {
      storage_.emplace_back(file.size() / 8 + 1);
      std::memcpy(storage_.back().data(), file.data(), file.size());
      state_.files.push_back({reinterpret_cast<const uint8_t*>(storage_.back().data()),
                              static_cast<uint32_t>(file.size())});
    }
    return InitAndCrosscheckLoadedDict(&state_);
  }

  // The raw (not postprocessed) translation of one sentence.
  std::string Translate(const std::string& sentence) {
    const std::vector<absl::string_view> sentences = {sentence};
    std::vector<std::string> before, after;
    std::vector<ExecutionInfo> infos;
    EXPECT_TRUE(TranslateSentences(state(), DecoderWorkerOption(nullptr, 1), sentences, &before,
                                   &after, &infos)
                    .ok());
    EXPECT_EQ(infos.at(0).source(), translating::offline::service::SOURCE_PBMT_PRIMARY);
    return before.at(0);
  }

  MergedDictState& state() { return state_; }

  std::vector<std::vector<uint64_t>> storage_;
  MergedDictState state_;
};

TEST_F(PhrasePathTest, LoadMakesFourDecodersOverThePackagesLanguageModel) {
  EXPECT_TRUE(state().is_pbmt_supported);
  ASSERT_NE(state().language_model, nullptr);
  for (const auto& decoder : state().pbmt_decoders) {
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetOptions()->lm_map, state().language_model.get());
    // Refused options would leave no search.
    EXPECT_NE(decoder->decoder(), nullptr);
    EXPECT_EQ(decoder->num_features(), 6);
  }
}

TEST_F(PhrasePathTest, SentenceIsTranslatedByThePhraseDecoder) {
  const std::string sentence = "la casa blanca es grande";
  std::string translation;
  ExecutionInfo info;
  ASSERT_TRUE(DoTranslate(
                  state(), "es", "en", sentence, false, nullptr, &translation, nullptr, &info,
                  nullptr)
                  .ok());
  EXPECT_EQ(info.source(), translating::offline::service::SOURCE_PBMT_PRIMARY);
  EXPECT_EQ(translation, OfflineDecoderBase::Postprocess(i18n::languages::ENGLISH, sentence,
                                                         "the white house is big"));
}

TEST_F(PhrasePathTest, VerboseLogGivesEachEntrysStartAndLength) {
  testing_util::ScopedLogCollector log;
  const int saved = absl::SetVLogLevel("merged_dict_pbmt", 2);
  std::string translation;
  ExecutionInfo info;
  const bool ok = DoTranslate(state(), "es", "en", "la casa blanca es grande", false, nullptr,
                              &translation, nullptr, &info, nullptr)
                      .ok();
  absl::SetVLogLevel("merged_dict_pbmt", saved);
  ASSERT_TRUE(ok);
  // Starts count source words in path order (the traceback knows no positions), so "white"
  // (from "blanca") starts at 1 though it translates token 2; each entry is one word long.
  EXPECT_THAT(log.texts(), ::testing::IsSupersetOf({"[0] result src[0,1] => the",
                                                    "[1] result src[1,1] => white",
                                                    "[2] result src[2,1] => house",
                                                    "[4] result src[4,1] => big"}));
}

TEST_F(PhrasePathTest, PackagesReorderingModelReordersTheSentenceBeforeTheSearch) {
  // A monotone search without language model keeps the source order, so only the package's
  // reordering model (tagging "casa" NOUN and "blanca" ADJ) can put "white" before "house".
  lexiscop::DecoderOptions options = testing_phrase_decoder::FixtureOptionsMessage();
  lexiscop::DecoderModeOptions* text = options.mutable_mode_options(0);
  ASSERT_EQ(text->mode(), lexiscop::TEXT);
  text->set_preproc_todo("upp:reorder_mobile_sort_esen");
  text->set_jump_width(0);
  for (int i = 0; i < text->lm_weight_size(); ++i) text->set_lm_weight(i, 0.0f);

  ASSERT_TRUE(LoadPackage(options, ""));
  EXPECT_EQ(Translate("la casa blanca"), "the house white");

  ASSERT_TRUE(LoadPackage(options, testing_lumo::ReorderModelImage()));
  ASSERT_NE(state().reorder_model_data, nullptr);
  EXPECT_EQ(Translate("la casa blanca"), "the white house");
}

TEST_F(PhrasePathTest, FourWorkersGiveWhatOneGives) {
  std::vector<std::string> texts;
  for (int i = 0; i < 10; ++i) {
    texts.push_back(i % 2 == 0 ? "la casa blanca es grande" : "el perro negro es grande");
  }
  const std::vector<absl::string_view> sentences(texts.begin(), texts.end());
  std::vector<std::string> one_before, one_after, four_before, four_after;
  std::vector<ExecutionInfo> one_infos, four_infos;
  ASSERT_TRUE(TranslateSentences(
                  state(), DecoderWorkerOption(nullptr, 1), sentences, &one_before, &one_after,
                  &one_infos)
                  .ok());
  ThreadPool pool("pbmt", 4);
  pool.StartWorkers();
  ASSERT_TRUE(TranslateSentences(
                  state(), DecoderWorkerOption(&pool, 4), sentences, &four_before, &four_after,
                  &four_infos)
                  .ok());
  EXPECT_EQ(four_after, one_after);
  EXPECT_EQ(one_before[0], "the white house is big");
  EXPECT_EQ(one_before[1], "the black dog is big");
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
