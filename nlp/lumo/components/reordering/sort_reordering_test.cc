/*
 * Checks SortReordering end to end over the test fixture's model image. A valid model puts the
 * adjective before its noun and handles one token, no tokens and repeated tokens. A model built
 * without its network gives an invalid sorter that keeps the token order. Each malformed or unlent
 * option set fails in Create with INVALID_ARGUMENT and a matching message.
 */
#include "nlp/lumo/components/reordering/sort_reordering.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/model_data_address.h"
#include "nlp/lumo/components/common/mobile/pointer_encoding.h"
#include "testing/lumo/reorder_model_fixture.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A model image lent to components for the object's life.
struct LentModel {
  // image is declared before registration, so it is built first and destroyed last. The
  // registration points into its bytes, so swapping the two members would register a string that
  // is not yet constructed.
  explicit LentModel(const testing_lumo::ReorderModelOptions& options = {})
      : image(testing_lumo::ReorderModelImage(options)),
        registration(image.data(), image.size()) {}
  // The address goes through SimplePtoa to match the radix-16 parse in Create; the size is written
  // in decimal.
  std::vector<std::pair<std::string, std::string>> Options() const {
    return {{"model_data_address", SimplePtoa(image.data())},
            {"model_data_size", std::to_string(image.size())}};
  }
  std::string image;
  ModelDataRegistration registration;
};

TEST(SortReorderingTest, SortsAnAdjectiveBeforeItsNoun) {
  LentModel model;
  auto sorter = SortReordering::Create(model.Options());
  ASSERT_TRUE(sorter.ok()) << sorter.status();
  ASSERT_TRUE((*sorter)->valid());
  std::vector<std::vector<int>> orders;
  std::vector<double> scores;
  // Reorder clears orders and scores first, so each call here sees only its own single ordering.
  EXPECT_EQ((*sorter)->Reorder(1, {"la", "casa", "blanca"}, &orders, &scores), "la blanca casa");
  EXPECT_THAT(orders, ElementsAre(ElementsAre(0, 2, 1)));
  EXPECT_THAT(scores, ElementsAre(0.0));
  EXPECT_EQ((*sorter)->Reorder(1, {"casa"}, &orders, &scores), "casa");
  EXPECT_THAT(orders, ElementsAre(ElementsAre(0)));
  // With no tokens the text is empty and the one ordering is empty too.
  EXPECT_EQ((*sorter)->Reorder(1, {}, &orders, &scores), "");
  EXPECT_THAT(orders, ElementsAre(ElementsAre()));
  EXPECT_EQ((*sorter)->Reorder(1, {"la", "blanca", "la"}, &orders, &scores), "la blanca la");
}

TEST(SortReorderingTest, WithoutNetworkKeepsTheOrder) {
  testing_lumo::ReorderModelOptions options;
  options.with_network = false;
  LentModel model(options);
  auto sorter = SortReordering::Create(model.Options());
  ASSERT_TRUE(sorter.ok()) << sorter.status();
  EXPECT_FALSE((*sorter)->valid());
  std::vector<std::vector<int>> orders;
  std::vector<double> scores;
  EXPECT_EQ((*sorter)->Reorder(1, {"a", "b", "c"}, &orders, &scores), "a b c");
  EXPECT_THAT(orders, ElementsAre(ElementsAre(0, 1, 2)));
  // An invalid sorter gives one 0.0 score per token, not one per ordering.
  EXPECT_THAT(scores, ElementsAre(0.0, 0.0, 0.0));
}

TEST(SortReorderingTest, RefusesUnusableOptions) {
  LentModel model;
  const std::string address = SimplePtoa(model.image.data());
  const std::string size = std::to_string(model.image.size());
  struct Case {
    std::vector<std::pair<std::string, std::string>> options;
    std::string message;
  };
  // A missing model_data_size reads as 0. Appending "0" to the size multiplies it by ten, so the
  // range runs past the lent image. "1000" is an address that no registration covers.
  for (const Case& c : std::vector<Case>{
           {{}, "No model_data_address"},
           {{{"model_data_address", "zz"}}, "Unable to parse model_data_address from \"zz\""},
           {{{"model_data_address", address}, {"model_data_size", "x"}},
            "Unable to parse model_data_size from \"x\""},
           {{{"model_data_address", address}}, "Missing / incorrect model_data_size: 0"},
           {{{"model_file", "m"}}, "Unknown option: model_file"},
           // Bytes past the lent image, or an address nobody lent, are never read.
           {{{"model_data_address", address}, {"model_data_size", size + "0"}},
            "not inside registered model data"},
           {{{"model_data_address", "1000"}, {"model_data_size", "8"}},
            "not inside registered model data"},
       }) {
    auto sorter = SortReordering::Create(c.options);
    ASSERT_FALSE(sorter.ok());
    EXPECT_EQ(sorter.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(sorter.status().message(), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
