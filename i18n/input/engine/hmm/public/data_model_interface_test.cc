/*
 * Registers two empty models, one alias that points at a registered name and one that points at an
 * alias, all at static-initialisation time. Checks that DataModelFactory prefers registered names
 * over aliases, follows an alias one step only, returns null otherwise, and that the base loads
 * answer Unimplemented.
 */
#include "i18n/input/engine/hmm/public/data_model_interface.h"

#include <memory>
#include <string>

#include "absl/status/status.h"
#include "gtest/gtest.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

class FirstModel : public DataModelInterface {};
class SecondModel : public DataModelInterface {};

// FirstModel is reachable both as "DataModelTestFirst" and as "DataModelTestFirstAlias".
REGISTER_DATA_MODEL("DataModelTestFirst", FirstModel, "DataModelTestFirstAlias");
// An alias spelled like a registered name: the registered name wins.
REGISTER_DATA_MODEL("DataModelTestSecond", SecondModel, "DataModelTestFirst");
// An alias of an alias resolves to nothing.
const auto kChained = [] {
  // The target is an alias, not a registered name, so this alias must resolve to nothing; the
  // lambda runs while kChained is initialised.
  DataModelInterfaceAliasRegisterer::Insert("DataModelTestChained", "DataModelTestFirstAlias",
                                            __FILE__);
  return 0;
}();

TEST(DataModelFactoryTest, CreatesByNameOrAlias) {
  struct Case {
    std::string name;
    const char* created;  // null: nothing
  };
  // "TrigramModel" is expected to be neither registered nor aliased in this test binary.
  for (const Case& c :
       {Case{"DataModelTestFirst", "first"}, Case{"DataModelTestFirstAlias", "first"},
        Case{"DataModelTestSecond", "second"}, Case{"DataModelTestChained", nullptr},
        Case{"TrigramModel", nullptr}}) {
    std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(c.name));
    // IsValidTypeName must agree with whether CreateByTypeName creates something.
    EXPECT_EQ(DataModelFactory::IsValidTypeName(c.name), c.created != nullptr) << c.name;
    if (c.created == nullptr) {
      EXPECT_EQ(model, nullptr) << c.name;
    } else if (std::string(c.created) == "first") {
      // The dynamic_cast checks which concrete class the name resolved to.
      EXPECT_NE(dynamic_cast<FirstModel*>(model.get()), nullptr) << c.name;
    } else {
      EXPECT_NE(dynamic_cast<SecondModel*>(model.get()), nullptr) << c.name;
    }
  }
}

TEST(DataModelInterfaceTest, LoadsAreUnimplementedByDefault) {
  FirstModel model;
  // A default MemoryChunk and empty options suffice because the base version reads neither.
  EXPECT_EQ(
      model.LoadFromMemoryChunk(MemoryChunk(), "").status(),
      absl::UnimplementedError("LoadFromMemoryChunk is not implemented for this data model."));
  EXPECT_EQ(model.LoadFromFile("/a", ""),
            absl::UnimplementedError("LoadFromFile is not implemented for this data model."));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
