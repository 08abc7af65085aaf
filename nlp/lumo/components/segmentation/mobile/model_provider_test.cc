/*
 * Checks the model provider registry: a taken name keeps its first provider, lookups work by name
 * or through a task context, cached registration runs its factory once, and scoped registrars pick
 * fresh names and unregister on exit. The last two tests build the compiled-in provider from
 * several threads and check that its maps, task parameters and network sizes fit together.
 * Registry names persist across tests in one process, so each test uses its own "provider-test-"
 * names.
 */
#include "nlp/lumo/components/segmentation/mobile/model_provider.h"

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/embedding_network.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_params.h"
#include "nlp/lumo/components/segmentation/mobile/test_model_provider.h"

namespace nlp_lumo {
namespace mobile {
namespace segmenter {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing_segmenter::FixedAnswerProvider;

// The second registration under the same name is refused, and the lookup still returns the first
// provider's pointer.
TEST(ModelProviderTest, TakenNameKeepsTheFirstProvider) {
  auto first = FixedAnswerProvider(1, "zh");
  const ModelProvider* first_pointer = first.get();
  EXPECT_TRUE(RegisterModelProvider("provider-test-taken", first.release()));
  EXPECT_FALSE(RegisterModelProvider("provider-test-taken", FixedAnswerProvider(0, "en").release()));
  EXPECT_EQ(GetModelProvider("provider-test-taken"), first_pointer);
  EXPECT_EQ(GetModelProvider("provider-test-absent"), nullptr);
}

// The parameter name is pinned here because provider lookups through a task context read exactly
// this key.
TEST(ModelProviderTest, LookupThroughTheTaskContext) {
  EXPECT_EQ(ModelProvider::GetTaskContextParameterName(), "segmentation-model-provider-#%12");
  ScopedModelProviderRegistrar registrar(FixedAnswerProvider(1, "zh"));
  TaskContext context;
  // A context without the parameter yields the empty name, which no provider holds.
  EXPECT_EQ(GetModelProvider(&context), nullptr);  // the empty name
  context.SetParameter(ModelProvider::GetTaskContextParameterName(), registrar.name());
  EXPECT_EQ(GetModelProvider(&context), GetModelProvider(registrar.name()));
  ::testing::internal::CaptureStderr();
  // A null context gives null and writes an error to stderr, captured here to check the message.
  EXPECT_EQ(GetModelProvider(static_cast<const TaskContext*>(nullptr)), nullptr);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("context is nullptr"));
}

// The failing factory is called once although it returns false, so the failed result is cached as
// the empty name too.
TEST(ModelProviderTest, CachedRegistrationRunsTheFactoryOnce) {
  int failing_calls = 0;
  const auto failing = [&failing_calls](std::unique_ptr<ModelProvider>*) {
    ++failing_calls;
    return false;
  };
  EXPECT_EQ(RegisterModelProviderCached("provider-test-failing", failing), "");
  EXPECT_EQ(RegisterModelProviderCached("provider-test-failing", failing), "");
  EXPECT_EQ(failing_calls, 1);

  int calls = 0;
  // The factory fills the holder and returns true; both calls return the name and the factory runs
  // once.
  const auto making = [&calls](std::unique_ptr<ModelProvider>* holder) {
    ++calls;
    *holder = FixedAnswerProvider(1, "zh");
    return true;
  };
  EXPECT_EQ(RegisterModelProviderCached("provider-test-cached", making), "provider-test-cached");
  EXPECT_EQ(RegisterModelProviderCached("provider-test-cached", making), "provider-test-cached");
  EXPECT_EQ(calls, 1);
  EXPECT_NE(GetModelProvider("provider-test-cached"), nullptr);
}

// Two registrars in one scope get different generated names matching the pattern below.
TEST(ModelProviderTest, ScopedRegistrarNamesAndUnregisters) {
  std::string name;
  {
    ScopedModelProviderRegistrar a(FixedAnswerProvider(1, "zh"));
    ScopedModelProviderRegistrar b(FixedAnswerProvider(1, "zh"));
    EXPECT_THAT(a.name(), MatchesRegex("scoped-provider[0-9a-f]{16,32}"));
    EXPECT_NE(a.name(), b.name());
    EXPECT_NE(GetModelProvider(a.name()), nullptr);
    name = a.name();
  }
  // After the registrars leave scope, their names no longer resolve.
  EXPECT_EQ(GetModelProvider(name), nullptr);
}

// Eight threads race on the first call; each must get the same name, and a later call on this
// thread must as well.
TEST(ModelProviderTest, StaticDataProviderIsBuiltOnceAcrossThreads) {
  std::vector<std::string> names(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&names, i] { names[i] = RegisterModelProviderFromStaticData(); });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& name : names) EXPECT_EQ(name, "model-provider-from-static-data");
  EXPECT_EQ(RegisterModelProviderFromStaticData(), "model-provider-from-static-data");
}

// The checks tie the model's parts together: 15002 embedding rows are the 15000 pairs plus the
// unknown and outside values, 6003 are the 6000 characters plus break, unknown and outside, and
// 288 hidden inputs are 4 features of 16 dims plus 7 of 32.
TEST(ModelProviderTest, CompiledInModelIsComplete) {
  const ModelProvider* provider = GetModelProvider(RegisterModelProviderFromStaticData());
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->GetCharMap()->size(), 6000);
  // The space holds id 0 in the map, yet the char feature still gives it the break value because
  // the break check runs before the map lookup.
  EXPECT_EQ(provider->GetCharMap()->Find(" "), 0);  // the first listed character
  EXPECT_EQ(provider->GetCharBigramMap()->size(), 15000);
  EXPECT_GE(provider->GetCharBigramMap()->Find("北京"), 0);
  EXPECT_EQ(provider->GetCharBigramMap()->Find("学学"), -1);

  const TaskContext& context = *provider->GetTaskContext();
  EXPECT_EQ(context.Get("language", ""), "zh");
  EXPECT_EQ(context.Get("bin_segmenter_embedding_dims", ""), "16;32");
  EXPECT_EQ(context.Get("bin_segmenter_embedding_names", ""), "bigrams;chars");
  EXPECT_EQ(context.Get("document_analyzer", ""), "lumo");

  const EmbeddingNetworkParams& params = *provider->GetNnParams();
  EXPECT_TRUE(params.is_valid());
  EXPECT_EQ(params.embeddings_num_rows(0), 15002);
  EXPECT_EQ(params.embeddings_num_rows(1), 6003);
  EXPECT_EQ(params.hidden_num_rows(0), 288);
  EXPECT_EQ(params.softmax_num_cols(0), 2);
  EXPECT_EQ(params.embeddings_quant_scales(0)[0], 0x3F80);
  EmbeddingNetwork network(&params);
  EXPECT_TRUE(network.is_valid());
  EXPECT_EQ(network.concat_size(), 288);

  // A fresh SegmenterParams parses its own task spec; the second call returns the same pointer
  // because the parsed spec is cached.
  SegmenterParams own;
  const TaskSpec* spec = own.GetTaskSpec();
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->ByteSizeLong(), 488u);
  EXPECT_EQ(spec->parameter_size(), 9);
  EXPECT_EQ(own.GetTaskSpec(), spec);  // parsed once
}

}  // namespace
}  // namespace segmenter
}  // namespace mobile
}  // namespace nlp_lumo
