/*
 * Tests the word-reordering factory and the models it builds over an in-memory image. Concurrent
 * creation from one spec must yield a single model, found by both spec and short name. Refused
 * specs must leave nothing cached, and the process-wide factory must forget a model once its
 * bytes' registration ends. A model image built without a network must leave tokens in their
 * order. Each test builds a LentModel, whose registration has to outlive every use of a model
 * built over it.
 */
#include "nlp/preproc/word_reordering/word_reordering.h"

#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/model_data_address.h"
#include "nlp/lumo/components/common/mobile/pointer_encoding.h"
#include "nlp/preproc/word_reordering/mobile_sort_reordering.h"
#include "nlp/preproc/word_reordering/word_reordering_factory.h"
#include "testing/lumo/reorder_model_fixture.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Owns a generated reorder-model image and registers its bytes for as long as it lives. Member
// order matters: `registration` is initialised from `image`, so it must be declared after it.
struct LentModel {
  explicit LentModel(const testing_lumo::ReorderModelOptions& options = {})
      : image(testing_lumo::ReorderModelImage(options)),
        registration(image.data(), image.size()) {}
  // A MobileSortReordering spec over the image.
  std::string Spec(const std::string& short_name = "reorder_mobile_sort_esen") const {
    // The spec carries the image's address and size as the model_data_address and model_data_size
    // options, so the factory builds a model that reads these bytes in place.
    return "MobileSortReordering/" + short_name +
           ":model_data_address=" + nlp_lumo::mobile::SimplePtoa(image.data()) +
           ":model_data_size=" + std::to_string(image.size());
  }
  std::string image;
  nlp_lumo::mobile::ModelDataRegistration registration;
};

TEST(WordReorderingFactoryTest, OneModelPerSpecFoundByShortNameToo) {
  LentModel model;
  WordReorderingFactory factory;
  std::vector<WordReordering*> created(8, nullptr);
  std::vector<std::thread> threads;
  // Eight threads request the same spec at once; the spec's own mutex must make every thread
  // receive the same pointer, which the loop after the joins checks.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto component = factory.CreateComponent(model.Spec());
      if (component.ok()) created[i] = *component;
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(created[0], nullptr);
  for (WordReordering* component : created) EXPECT_EQ(component, created[0]);
  EXPECT_EQ(factory.GetComponent("reorder_mobile_sort_esen"), created[0]);
  EXPECT_EQ(factory.GetComponent(model.Spec()), created[0]);
  std::vector<int> order;
  // The model moves "blanca" before "casa", and `order` gives the result as a permutation of input
  // indices, here 0, 2, 1.
  EXPECT_EQ(created[0]->ReorderTokens({"la", "casa", "blanca"}, &order), "la blanca casa");
  EXPECT_THAT(order, ElementsAre(0, 2, 1));

  // After Clear both lookups fail, and the same spec builds a fresh model, so Clear leaves neither
  // a stale short name nor a stale spec entry behind.
  factory.Clear();
  EXPECT_EQ(factory.GetComponent("reorder_mobile_sort_esen"), nullptr);
  auto again = factory.CreateComponent(model.Spec());
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, nullptr);
}

TEST(WordReorderingFactoryTest, RefusedSpecsCacheNothing) {
  LentModel model;
  WordReorderingFactory factory;
  struct Case {
    std::string spec;
    std::string message;
  };
  // Each refused spec must give INVALID_ARGUMENT carrying its message and must leave nothing
  // registered under that spec.
  for (const Case& c : std::vector<Case>{
           {"NoSuchReordering/x:a=1", "Failed to create WordReordering with spec 'NoSuchReordering/x:a=1'"},
           {"MobileSortReordering/x:foo=1", "Unknown option 'foo'"},
           {"MobileSortReordering/x:model_file=/tmp/m", "model_file option not supported on mobile"},
           {"MobileSortReordering/x:model_data_address=1000:model_data_size=8",
            "not inside registered model data"},
       }) {
    auto component = factory.CreateComponent(c.spec);
    ASSERT_FALSE(component.ok()) << c.spec;
    EXPECT_EQ(component.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(component.status().message(), HasSubstr(c.message));
    EXPECT_EQ(factory.GetComponent(c.spec), nullptr);
  }
  // An empty model_file is as good as none.
  EXPECT_TRUE(factory.CreateComponent(model.Spec("a") + ":model_file=").ok());
  // A second spec may not take a short name already in use.
  auto duplicate = factory.CreateComponent(model.Spec("a") + ":model_file=:model_file=");
  // This text differs from the previous spec only by a repeated empty model_file, so it is a new
  // spec; it claims short name "a", which is already taken and so refused.
  ASSERT_FALSE(duplicate.ok());
  EXPECT_THAT(duplicate.status().message(), HasSubstr("and shortname: a. Existing shortname: ["));
}

TEST(WordReorderingFactoryTest, SingletonDropsModelsOverReleasedBytes) {
  WordReorderingFactory* factory = WordReorderingFactory::GetSingletonFactory();
  std::string spec;
  {
    // The model lives only inside this block; leaving the block ends its registration, and the
    // singleton must then have dropped the model under both its short name and its spec.
    LentModel model;
    spec = model.Spec("released_model");
    ASSERT_TRUE(factory->CreateComponent(spec).ok());
    EXPECT_NE(factory->GetComponent("released_model"), nullptr);
  }
  EXPECT_EQ(factory->GetComponent("released_model"), nullptr);
  EXPECT_EQ(factory->GetComponent(spec), nullptr);
}

TEST(WordReorderingTest, InvalidModelKeepsTheOrder) {
  testing_lumo::ReorderModelOptions options;
  // An image without a network still loads; the model then returns the tokens unchanged with the
  // identity order.
  options.with_network = false;
  LentModel model(options);
  WordReorderingFactory factory;
  auto component = factory.CreateComponent(model.Spec());
  ASSERT_TRUE(component.ok()) << component.status();
  std::vector<int> order;
  EXPECT_EQ((*component)->ReorderTokens({"a", "b"}, &order), "a b");
  EXPECT_THAT(order, ElementsAre(0, 1));
}

}  // namespace
}  // namespace nlp
