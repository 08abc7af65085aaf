/*
 * Exercises SetHmmDecoderData against real files in a fresh temporary directory, using a provider
 * backed by an ordered map so the stored names and bytes can be compared whole; a read-only
 * provider checks that the default SetContent stops the process.
 */
#include "i18n/input/transliteration/api/content_provider_interface.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/transliteration.pb.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace transliteration {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing_util::ScopedLogCollector;
namespace hmm_proto = ::i18n_input::engine::hmm::proto;

// A provider over a map, filled through SetContent.
class MapContentProvider : public ContentProviderInterface {
 public:
  // The view points into the map's value, so it stays valid only while that entry is neither
  // replaced nor erased; an absent name gives an empty view.
  absl::string_view GetContent(absl::string_view name) const override {
    auto it = contents_.find(std::string(name));
    return it == contents_.end() ? absl::string_view() : absl::string_view(it->second);
  }
  void SetContent(const std::string& name, const std::string& content) override {
    // A name stored twice keeps only the later content.
    contents_[name] = content;
  }
  const std::map<std::string, std::string>& contents() const { return contents_; }

 private:
  std::map<std::string, std::string> contents_;
};

// A provider that only reads.
class ReadOnlyProvider : public ContentProviderInterface {
 public:
  absl::string_view GetContent(absl::string_view /*name*/) const override { return {}; }
};

class SetHmmDecoderDataTest : public ::testing::Test {
 protected:
  // Each test gets its own directory from mkdtemp, with a "sub" folder for nested locations, and
  // the options point at it by absolute path.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "/content_provider_XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in the buffer, so pattern then holds the created
    // directory's name.
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    directory_ = pattern;
    ASSERT_EQ(mkdir((directory_ + "/sub").c_str(), 0700), 0);
    options_.set_model_directory(directory_);
    options_.set_data_scheme_file("data_scheme.jpg");
    options_.set_setting_scheme_file("setting_scheme.jpg");
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(directory_ + "/" + name, std::ios::binary) << bytes;
  }
  // Each location doubles as its data id; the serialised scheme is kept so tests can compare it
  // with what the provider stored.
  void WriteDataScheme(const std::vector<std::string>& locations) {
    hmm_proto::DataScheme scheme;
    for (const std::string& location : locations) {
      hmm_proto::DataInfo* item = scheme.add_data_info();
      item->set_data_id(location);
      item->set_location_type(hmm_proto::RELATIVE_PATH_LOCATION);
      item->set_location(location);
    }
    scheme_bytes_ = scheme.SerializeAsString();
    Write("data_scheme.jpg", scheme_bytes_);
  }

  std::string directory_;
  std::string scheme_bytes_;
  proto::HmmDecoderOptions options_;
  MapContentProvider provider_;
};

TEST_F(SetHmmDecoderDataTest, StoresTheSchemesAndEveryDataFileUnderItsName) {
  WriteDataScheme({"tokens.bin", "sub/lm.bin"});
  Write("tokens.bin", "T");
  Write("sub/lm.bin", "L");
  Write("setting_scheme.jpg", "S");
  ASSERT_TRUE(provider_.SetHmmDecoderData(options_));
  // std::map iterates by name, so the expected pairs are in sorted order, not in the order they
  // were stored.
  EXPECT_THAT(provider_.contents(),
              ElementsAre(Pair("data_scheme.jpg", scheme_bytes_), Pair("setting_scheme.jpg", "S"),
                          Pair("sub/lm.bin", "L"), Pair("tokens.bin", "T")));
}

TEST_F(SetHmmDecoderDataTest, StopsAtTheFirstFileThatCannotBeRead) {
  WriteDataScheme({"tokens.bin", "missing.bin", "after.bin"});
  Write("tokens.bin", "T");
  Write("after.bin", "A");
  Write("setting_scheme.jpg", "S");
  // missing.bin fails after tokens.bin was stored, so after.bin and the setting scheme are never
  // read.
  EXPECT_FALSE(provider_.SetHmmDecoderData(options_));
  EXPECT_THAT(provider_.contents(),
              ElementsAre(Pair("data_scheme.jpg", scheme_bytes_), Pair("tokens.bin", "T")));

  MapContentProvider without_setting_scheme;
  WriteDataScheme({"tokens.bin"});
  ASSERT_EQ(remove((directory_ + "/setting_scheme.jpg").c_str()), 0);
  EXPECT_FALSE(without_setting_scheme.SetHmmDecoderData(options_));
  // With the setting scheme removed, the data scheme and tokens.bin are stored before the failure,
  // which gives two entries.
  EXPECT_EQ(without_setting_scheme.contents().size(), 2u);

  MapContentProvider without_data_scheme;
  options_.set_data_scheme_file("absent.jpg");
  EXPECT_FALSE(without_data_scheme.SetHmmDecoderData(options_));
  // An unreadable data scheme fails before anything is stored.
  EXPECT_TRUE(without_data_scheme.contents().empty());
}

TEST_F(SetHmmDecoderDataTest, RefusesARefusedSchemeAndLocationsLeavingTheModelDirectory) {
  WriteDataScheme({"tokens.bin"});
  Write("tokens.bin", "T");
  Write("setting_scheme.jpg", "S");
  options_.set_data_scheme_file_format("text");
  // The scheme bytes are binary but declared as text, and the call fails.
  EXPECT_FALSE(provider_.SetHmmDecoderData(options_));
  EXPECT_EQ(provider_.contents().size(), 1u) << "only the data scheme itself";

  options_.set_data_scheme_file_format("binary");
  WriteDataScheme({"tokens.bin", "sub/../../outside.bin"});
  MapContentProvider provider;
  ScopedLogCollector logs;
  // tokens.bin is stored, then the second location is refused before it is read, with an ERROR
  // line naming it.
  EXPECT_FALSE(provider.SetHmmDecoderData(options_));
  EXPECT_THAT(
      logs.texts(absl::LogSeverity::kError),
      ::testing::Contains("Data location leaves the model directory: sub/../../outside.bin"));
  EXPECT_EQ(provider.contents().count("sub/../../outside.bin"), 0u);
}

TEST(ContentProviderInterfaceDeathTest, SetContentOfAReadOnlyProviderStopsTheProcess) {
  ReadOnlyProvider provider;
  EXPECT_DEATH(provider.SetContent("a", "b"), "SetContent is not implemented yet");
}

}  // namespace
}  // namespace transliteration
}  // namespace i18n_input
