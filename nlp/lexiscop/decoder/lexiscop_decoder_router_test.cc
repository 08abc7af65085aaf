// The dictionary path's router with real phrase decoders: a Spanish–English package whose words
// translate one by one, four decoders over the fixture's options and language model.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"
#include "nlp/lexiscop/decoder/offline_decoder_base.h"
#include "testing/mergeddict/loaded_dictionary.h"
#include "testing/mergeddict/merged_dict_writer.h"
#include "testing/phrase_decoder/phrase_decoder_fixture.h"
#include "thread/threadpool.h"
#include "translating/native_app/dictionary/merged_dict_translation.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using testing_mergeddict::EncodingDescription;
using testing_mergeddict::kSideA;
using testing_mergeddict::kSideB;
using testing_mergeddict::LoadedDictionary;
using testing_mergeddict::MergedDictWriter;
using testing_mergeddict::TargetCode;
using translating::offline::service::ExecutionInfo;

class PhrasePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test package has no preprocessor: sentences reach the decoder as they are.
    OfflineDecoderHooks hooks;
    hooks.preprocess = [](const nlp::ExtendedPreprocessor*, i18n::languages::Language,
                          absl::string_view, absl::string_view text) { return std::string(text); };
    saved_hooks_ = SetOfflineDecoderHooks(std::move(hooks));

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
    dict_ = LoadedDictionary::Load("es", "en", w.Finish());
    ASSERT_NE(dict_, nullptr);
    state().src_lang_code = "es";
    state().trg_lang_code = "en";
    state().is_pbmt_supported = true;
    lm_ = testing_phrase_decoder::FixtureLanguageModel();
    for (int i = 0; i < 4; ++i) {
      state().pbmt_decoders[i] =
          std::make_unique<LexiscopDecoder>(testing_phrase_decoder::FixtureOptions(lm_->lm()));
    }
  }
  void TearDown() override { SetOfflineDecoderHooks(std::move(saved_hooks_)); }

  MergedDictState& state() { return dict_->state(); }

  std::unique_ptr<LoadedDictionary> dict_;
  std::unique_ptr<testing_phrase_decoder::LanguageModel> lm_;
  OfflineDecoderHooks saved_hooks_;
};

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
