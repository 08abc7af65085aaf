/*
 * Checks CompositeModel both as TranslitModelFactory builds it and when built directly on chosen
 * execution roots. It compares the composite's answers with a plain Russian model from
 * ModelBuilder and checks the warnings logged for pipeline functions that are skipped. It also
 * covers the input-echo fallbacks and a string_replace root driven by a temporary TSV rule file.
 * Other tests check how PipelineComponent maps names to functions, how TopKOrInput reduces
 * results, and TranslitFunction's output shape.
 */
#include "nlp/plenk/translit/api/composite_model.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/plenk/pipeline/pipeline_messages.h"
#include "nlp/plenk/translit/api/lm_rescorer.h"
#include "nlp/plenk/translit/api/model_builder.h"
#include "nlp/plenk/translit/api/regex_replacer.h"
#include "nlp/plenk/translit/api/translit_model_factory.h"
#include "testing/podvault/status_matchers.h"
#include "testing/scoped_log_collector.h"

namespace translit {
namespace api {
namespace {

using ::nlp_plenk::pipeline::FunctionInitParams;
using ::nlp_plenk::pipeline::IOMessage;
using ::podvault_testing::StatusIs;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

constexpr char kCyrillic[] = "привет мир";

// Records a non-fatal failure and returns null, so callers must ASSERT_NE before using the model.
std::unique_ptr<const TranslitModel> RussianModel(int top_k) {
  absl::StatusOr<std::unique_ptr<const TranslitModel>> model =
      ModelBuilder().SetLanguage("ru").SetTopK(top_k).Build();
  EXPECT_TRUE(model.ok()) << model.status();
  return model.ok() ? *std::move(model) : nullptr;
}

// Only language and top_k are set; the scripts stay empty.
FunctionInitParams Params(const std::string& language, int top_k) {
  FunctionInitParams params;
  params.set_language(language);
  params.set_top_k(top_k);
  return params;
}

TEST(CompositeModelFactoryTest, AnswersAsTheConfiguredModelAfterSkippingTheCache) {
  testing_util::ScopedLogCollector log;
  // Arguments are language, source script, target script and top_k, as the Info test shows.
  auto composite = TranslitModelFactory::CompositeModel("ru", "", "", 1);
  ASSERT_TRUE(composite.ok()) << composite.status();
  // The cache function cannot be built, so it is skipped with a warning, and the answer below must
  // match the plain model's.
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              Contains(AllOf(StartsWith("Skipping the failed to build pipeline function: cache "
                                        "with status: "),
                             HasSubstr("Transliteration model: 'CacheTranslitModel'"))));
  std::unique_ptr<const TranslitModel> model = RussianModel(1);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ((*composite)->GetTransliteration(kCyrillic), model->GetTransliteration(kCyrillic));
  EXPECT_EQ((*composite)->GetTransliteration(kCyrillic), "privet mir");
  // Score 0 because top_k 1 goes through the single-answer branch, which sets no score.
  EXPECT_THAT((*composite)->GetTopKTransliterations(kCyrillic),
              ElementsAre(Pair("privet mir", 0.0f)));
}

TEST(CompositeModelFactoryTest, TopKPassesTheModelsCandidates) {
  auto composite = TranslitModelFactory::CompositeModel("ru", "", "", 3);
  ASSERT_TRUE(composite.ok()) << composite.status();
  std::unique_ptr<const TranslitModel> model = RussianModel(3);
  ASSERT_NE(model, nullptr);
  // The factory's root is cache_then_translit (see the Info test), so the candidates and scores
  // come straight from the model with no rescoring step.
  EXPECT_EQ((*composite)->GetTopKTransliterations(kCyrillic),
            model->GetTopKTransliterations(kCyrillic));
}

TEST(CompositeModelFactoryTest, InfoShowsRootAndParams) {
  auto composite = TranslitModelFactory::CompositeModel("ru", "Cyrl", "Latn", 2);
  ASSERT_TRUE(composite.ok()) << composite.status();
  // Exact match on the params' text-format debug string, so any further field set by the factory
  // changes the expectation.
  EXPECT_EQ((*composite)->Info(),
            "CompositeModel with execution root=cache_then_translit, FunctionInitParams=\n"
            "language: \"ru\"\nsrc_script: \"Cyrl\"\ntgt_script: \"Latn\"\ntop_k: 2\n");
}

TEST(CompositeModelTest, RootThatNoOneKnowsAppendsItsName) {
  // "abc" names no graph function and no known base function, so it becomes a
  // DefaultPerItemFunction.
  CompositeModel model(Params("ru", 1), "abc");
  ASSERT_TRUE(model.Load().ok());
  EXPECT_EQ(model.GetTransliteration("xy"), "xy.abc");
  EXPECT_THAT(model.GetTopKTransliterations("xy"), ElementsAre(Pair("xy.abc", 0.0f)));
}

TEST(CompositeModelTest, BeforeLoadTheInputComesBack) {
  CompositeModel model(Params("ru", 1), "cache_then_translit");
  // Without Load, Run fails with FailedPrecondition and both calls echo the input; the top-k form
  // scores it 1.0.
  EXPECT_EQ(model.GetTransliteration(kCyrillic), kCyrillic);
  EXPECT_THAT(model.GetTopKTransliterations(kCyrillic), ElementsAre(Pair(kCyrillic, 1.0f)));
}

TEST(CompositeModelTest, RootWithoutFilesRunsWhatLoaded) {
  testing_util::ScopedLogCollector log;
  CompositeModel model(Params("ru", 1), "root");
  // Load still succeeds although rescore fails for lack of spm_file and is skipped, leaving the
  // translit stage to answer.
  ASSERT_TRUE(model.Load().ok());
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              Contains(AllOf(StartsWith("Skipping the failed to build pipeline function: rescore "
                                        "with status: "),
                             HasSubstr("spm->Load(spm_file)"))));
  EXPECT_EQ(model.GetTransliteration("мир"), "mir");
}

TEST(CompositeModelTest, RootThatFailsToLoadFailsAndKeepsTheOldPipeline) {
  // The root itself is the cache function, which cannot load, so the error reaches Load and
  // pipeline_ stays null.
  CompositeModel model(Params("ru", 1), "cache");
  EXPECT_THAT(model.Load(), StatusIs(absl::StatusCode::kInvalidArgument,
                                     HasSubstr("'CacheTranslitModel'")));
  EXPECT_EQ(model.GetTransliteration("мир"), "мир");
}

TEST(CompositeModelTest, StringReplaceRootRewrites) {
  const std::string rules = ::testing::TempDir() + "composite_model_test_" +
                            std::to_string(getpid()) + ".tsv";
  // Writes one rule, "ch" to "č", tab-separated; binary mode writes the newline unchanged.
  std::ofstream(rules, std::ios::binary) << "ch\tč\n";
  FunctionInitParams params = Params("ru", 1);
  params.set_string_replace_tsv_file(rules);
  CompositeModel model(params, "string_replace");
  ASSERT_TRUE(model.Load().ok());
  EXPECT_EQ(model.GetTransliteration("chas"), "čas");
}

TEST(CompositeModelTest, FailedOrEmptyPipelineGivesTheInput) {
  using composite_model_internal::TopKOrInput;
  // A bare IOMessage converts to an OK StatusOr with no items.
  EXPECT_THAT(TopKOrInput("text", IOMessage()), ElementsAre(Pair("text", 1.0f)));
  EXPECT_THAT(TopKOrInput("text", absl::InternalError("x")), ElementsAre(Pair("text", 1.0f)));
  IOMessage two;
  two.add_items()->set_str("a");
  auto* second = two.add_items();
  second->set_str("b");
  second->set_score(-1.5f);
  // Order is kept, and the first item's unset score reads as 0.
  EXPECT_THAT(TopKOrInput("text", two), ElementsAre(Pair("a", 0.0f), Pair("b", -1.5f)));
}

TEST(PipelineComponentTest, CreatesTheKnownBaseFunctions) {
  PipelineComponent component;
  absl::StatusOr<nlp_plenk::pipeline::ExecGraphDef> def = component.GetExecGraphDef();
  ASSERT_TRUE(def.ok()) << def.status();
  // Two definitions: root and cache_then_translit.
  EXPECT_EQ(def->function_defs_size(), 2);
  const FunctionInitParams params = Params("ru", 1);
  for (const char* name : {"cache", "translit"}) {
    auto function = component.CreateBaseFunction(name, params);
    ASSERT_TRUE(function.ok());
    EXPECT_NE(dynamic_cast<TranslitFunction*>(function->get()), nullptr) << name;
  }
  // CreateBaseFunction never fails, so the result is dereferenced without a check.
  EXPECT_NE(dynamic_cast<RescoreFunction*>(component.CreateBaseFunction("rescore", params)->get()),
            nullptr);
  EXPECT_NE(dynamic_cast<StringReplaceFunction*>(
                component.CreateBaseFunction("string_replace", params)->get()),
            nullptr);
  // The capitalised name shows that matching is case-sensitive.
  EXPECT_NE(dynamic_cast<nlp_plenk::pipeline::DefaultPerItemFunction*>(
                component.CreateBaseFunction("Translit", params)->get()),
            nullptr);
}

TEST(TranslitFunctionTest, OneItemPerCandidateOnlyAboveTopKOne) {
  for (int top_k : {0, 1, 3}) {
    TranslitFunction function(Params("ru", top_k), METHOD_UNSPECIFIED);
    ASSERT_TRUE(function.Load().ok()) << top_k;
    nlp_plenk::pipeline::IOMessage_Item item;
    item.set_str("мир");
    // A nonzero score and a true condition show that neither is copied to the output.
    item.set_score(5.0f);
    item.set_condition(true);
    absl::StatusOr<IOMessage> out = function.ApplyOnItem(item);
    ASSERT_TRUE(out.ok()) << out.status();
    ASSERT_EQ(out->items_size(), 1) << top_k;
    EXPECT_EQ(out->items(0).str(), "mir");
    EXPECT_EQ(out->items(0).score(), 0.0f);
    EXPECT_FALSE(out->items(0).condition());
  }
  TranslitFunction cache(Params("ru", 1), METHOD_CACHE);
  // The cache method's model cannot be built, so the function stays unloaded and ApplyOnItem
  // reports FailedPrecondition.
  EXPECT_FALSE(cache.Load().ok());
  EXPECT_THAT(cache.ApplyOnItem(nlp_plenk::pipeline::IOMessage_Item()).status(),
              StatusIs(absl::StatusCode::kFailedPrecondition, HasSubstr("not loaded")));
}

}  // namespace
}  // namespace api
}  // namespace translit
