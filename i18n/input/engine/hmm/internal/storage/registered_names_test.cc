// The names under which the storage layer's dictionaries, expanders, normalisers and builders are
// created, the aliases that lead to them and the source file each registration records.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/direct_mapping_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/korean_pronunciation_generator.h"
#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/static_dictionary_builder.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/hmm/public/input_normalizer_interface.h"
#include "util/registration/registerer.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The prefix of every recorded registration file; each row gives only the file name inside this
// directory.
constexpr char kStorageDir[] = "i18n/input/engine/hmm/internal/storage/";

// The file recorded when `name` was registered, read from the registry keyed by the registerer's
// creator-function type; only a registered name, not an alias, is looked up here.
template <typename Registerer>
std::string RegisteringFile(const std::string& name) {
  return util_registration::internal::GetRegistry<typename Registerer::CreatorFunction>()
      .Lookup(name)
      .filename;
}

// True when the object is a T or derives from one; a null object gives false, so a failed creation
// fails the expectation instead of crashing.
template <typename T, typename Base>
bool IsA(Base* object) {
  return dynamic_cast<T*>(object) != nullptr;
}

// One data model: its registered name, an alias that must create the same class (equal to the name
// when the class has none), the file that registers it, and its class test.
struct DataModelRow {
  std::string name;
  std::string alias;
  std::string file;
  std::function<bool(DataModelInterface*)> is_class;
};

TEST(RegisteredNamesTest, DataModelsResolveByNameAndAliasToTheirClass) {
  const std::vector<DataModelRow> rows = {
      {"BasePolyphoneWordDictionary", "BasePolyphoneWordDictionary",
       "base_polyphone_word_dictionary.cc", IsA<BasePolyphoneWordDictionary, DataModelInterface>},
      {"BloomFilterBlacklist", "PostprocesseTable", "bloom_filter_blacklist.cc",
       IsA<BloomFilterBlacklist, DataModelInterface>},
      {"KoreanSMTokenDictionary", "KoreanSMTokenDictionary", "korean_sm_token_dictionary.cc",
       IsA<KoreanSMTokenDictionary, DataModelInterface>},
      {"DirectMappingTokenExpander", "DirectMappingTokenExpander",
       "direct_mapping_token_expander.cc", IsA<DirectMappingTokenExpander, DataModelInterface>},
      {"InMemoryTokenExpander", "InMemoryTokenExpander", "in_memory_token_expander.cc",
       IsA<InMemoryTokenExpander, DataModelInterface>},
      {"DoubleTrieUserDictionary", "DoubleTrieUserDictionary", "user_dictionary.cc",
       IsA<DoubleTrieUserDictionary, DataModelInterface>},
      {"SingleTrieUserDictionary", "SingleTrieUserDictionary", "user_dictionary.cc",
       IsA<SingleTrieUserDictionary, DataModelInterface>},
      {"ForwardTokenDictionary", "ForwardTokenDictionary", "forward_token_dictionary.cc",
       IsA<ForwardTokenDictionary, DataModelInterface>},
      {"SimpleMappingTokenDictionary", "SimpleMappingTokenDictionary",
       "simple_mapping_token_dictionary.cc", IsA<SimpleMappingTokenDictionary, DataModelInterface>},
  };
  // Both the name and the alias must be valid type names and must create an object of the row's
  // class; ASSERT stops at the first name that fails, because the later checks need the model.
  for (const DataModelRow& row : rows) {
    for (const std::string& name : {row.name, row.alias}) {
      ASSERT_TRUE(DataModelFactory::IsValidTypeName(name)) << name;
      std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(name));
      ASSERT_NE(model, nullptr) << name;
      EXPECT_TRUE(row.is_class(model.get())) << name;
    }
    // The file is checked under the registered name only, because an alias is not a registration
    // of its own.
    EXPECT_EQ(RegisteringFile<DataModelInterfaceRegisterer>(row.name), kStorageDir + row.file)
        << row.name;
  }
}

// This is the one data-model alias that differs from its class name. The factory creates a
// blacklist from it, but the registerer itself does not contain it.
TEST(RegisteredNamesTest, PostprocesseTableCreatesABloomFilterBlacklist) {
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("PostprocesseTable"));
  EXPECT_TRUE((IsA<BloomFilterBlacklist, DataModelInterface>(model.get())));
  EXPECT_FALSE(DataModelInterfaceRegisterer::Contains("PostprocesseTable"))
      << "the spelling is an alias, not a second registration";
}

// Each builder is created both by its class name and by the name of the dictionary it builds, for
// example MutableDictionary gives a MutableDictionaryBuilder.
TEST(RegisteredNamesTest, BuildersResolveByClassAndDictionaryName) {
  struct Row {
    std::string name;
    std::string alias;
    std::string file;
    std::function<bool(DictionaryBuilderInterface*)> is_class;
  };
  const std::vector<Row> rows = {
      {"MutableDictionaryBuilder", "MutableDictionary", "mutable_dictionary_builder.cc",
       IsA<MutableDictionaryBuilder, DictionaryBuilderInterface>},
      {"SingleTrieMutableDictionaryBuilder", "SingleTrieMutableDictionary",
       "mutable_dictionary_builder.cc",
       IsA<SingleTrieMutableDictionaryBuilder, DictionaryBuilderInterface>},
      {"StaticDictionaryBuilder", "StaticDictionary", "static_dictionary_builder.cc",
       IsA<StaticDictionaryBuilder, DictionaryBuilderInterface>},
  };
  for (const Row& row : rows) {
    for (const std::string& name : {row.name, row.alias}) {
      std::unique_ptr<DictionaryBuilderInterface> builder(
          DictionaryBuilderFactory::CreateBuilderByDictionaryName(name));
      // When the factory returns null for a name, the failure shows here through IsA.
      EXPECT_TRUE(row.is_class(builder.get())) << name;
    }
    // As for data models, the file is looked up under the class name, because the dictionary names
    // are aliases.
    EXPECT_EQ(RegisteringFile<DictionaryBuilderRegisterer>(row.name), kStorageDir + row.file)
        << row.name;
    // Builders are not loadable models.
    EXPECT_FALSE(DataModelFactory::IsValidTypeName(row.name)) << row.name;
  }
}

// The generator is registered only as an input normalizer: its name is unknown as a data model
// type, a builder and a builder alias.
TEST(RegisteredNamesTest, KoreanPronunciationGeneratorIsOnlyAnInputNormalizer) {
  const std::string name = "KoreanPronunciationGenerator";
  ASSERT_TRUE(InputNormalizerRegisterer::Contains(name));
  std::unique_ptr<InputNormalizerInterface> normalizer(
      InputNormalizerRegisterer::CreateByNameOrDie(name));
  EXPECT_TRUE((IsA<KoreanPronunciationGenerator, InputNormalizerInterface>(normalizer.get())));
  // The string is built as a std::string because kStorageDir is a char array and the suffix is a
  // literal, and two such values cannot be added.
  EXPECT_EQ(RegisteringFile<InputNormalizerRegisterer>(name),
            std::string(kStorageDir) + "korean_pronunciation_generator.cc");
  EXPECT_FALSE(DataModelFactory::IsValidTypeName(name));
  EXPECT_FALSE(DictionaryBuilderRegisterer::Contains(name));
  EXPECT_FALSE(DictionaryBuilderAliasRegisterer::Contains(name));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
