/*
 * Tests the scheme helpers against real files in fresh temporary directories and against in-memory
 * bytes. Each case builds a scheme proto, serializes it, and passes it through the public
 * functions. It then checks the result, the ERROR or WARNING lines caught by ScopedLogCollector,
 * and what the factory's data manager or setting manager holds afterwards. Several expectations
 * cover checks made inside the managers, such as the model-directory and format-version refusals.
 */
#include "i18n/input/engine/hmm/internal/decoder/scheme_utils.h"

#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/public/tagged_refcounted_ptr.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing_util::ScopedLogCollector;

// A fresh directory under the test's temporary directory.
std::string NewSchemeDirectory() {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the buffer of `pattern` is passed
  // and then returned as the new path.
  std::string pattern = ::testing::TempDir() + "/scheme_utils_XXXXXX";
  EXPECT_NE(mkdtemp(&pattern[0]), nullptr);
  return pattern;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // Checked after the write, so a directory that cannot be written fails the test at this path.
  ASSERT_TRUE(out.good()) << path;
}

// Every item built here is a static dictionary; the tests vary only the id, the location type and
// the location.
proto::DataInfo Item(const std::string& id, proto::DataLocationType location_type,
                     const std::string& location) {
  proto::DataInfo item;
  item.set_data_type(proto::STATIC_DICTIONARY_DATA);
  item.set_data_id(id);
  item.set_location_type(location_type);
  item.set_location(location);
  return item;
}

// An empty id leaves engine_id unset. The decoder setting is created empty, so each scheme carries
// a DECODER_SETTING that HasDecoderSetting can find.
std::string SettingSchemeBytes(const std::string& engine_id) {
  proto::SettingScheme scheme;
  if (!engine_id.empty()) scheme.set_engine_id(engine_id);
  scheme.mutable_decoder_setting();
  return scheme.SerializeAsString();
}

bool HasDecoderSetting(HmmEngineFactory* factory, const std::string& engine_id,
                       const std::string& user_id) {
  return factory->GetSettingManager()->IsSettingEnrolled(engine_id, user_id,
                                                         proto::DECODER_SETTING);
}

// Covers the table's words and three near misses: a capitalised word, an empty word, and "textpb",
// which is an ending, not a word.
TEST(SchemeFileFormatFromStringTest, OnlyTheExactWordsOfTheTable) {
  struct Case {
    const char* word;
    SchemeFileFormat want;
  };
  for (const Case& c : std::vector<Case>{{"binary", BINARY_SCHEME_FILE},
                                         {"BINARY_SCHEME_FILE", BINARY_SCHEME_FILE},
                                         {"text", TEXTPB_SCHEME_FILE},
                                         {"TEXTPB_SCHEME_FILE", TEXTPB_SCHEME_FILE},
                                         {"auto", AUTO_SCHEME_FILE},
                                         {"Binary", AUTO_SCHEME_FILE},
                                         {"", AUTO_SCHEME_FILE},
                                         {"textpb", AUTO_SCHEME_FILE}}) {
    EXPECT_EQ(SchemeFileFormatFromString(c.word), c.want) << "word: " << c.word;
  }
}

TEST(GetDataSchemeTest, FormatByNameOrByArgument) {
  proto::DataScheme written;
  *written.add_data_info() = Item("d", proto::ABSOLUTE_PATH_LOCATION, "/d.bin");
  const std::string bytes = written.SerializeAsString();
  struct Case {
    const char* name;
    SchemeFileFormat format;
    bool parsed;
    const char* error;  // the ERROR line, or empty
  };
  // The first six cases decide the format by name. The last two show the argument overriding the
  // name in both directions.
  for (const Case& c : std::vector<Case>{
           {"data_scheme.jpg", AUTO_SCHEME_FILE, true, ""},
           {"data_scheme.bin", AUTO_SCHEME_FILE, true, ""},
           {"data_scheme.txt", AUTO_SCHEME_FILE, false, "Text format is not supported."},
           {"data_scheme.textpb", AUTO_SCHEME_FILE, false, "Text format is not supported."},
           {"a.png", AUTO_SCHEME_FILE, false, "Unknown scheme file format for: a.png"},
           {"ab", AUTO_SCHEME_FILE, false, "Unknown scheme file format for: ab"},
           {"data_scheme.txt", BINARY_SCHEME_FILE, true, ""},
           {"data_scheme.jpg", TEXTPB_SCHEME_FILE, false, "Text format is not supported."}}) {
    // A fresh collector per case keeps one case's ERROR lines out of the next case's checks.
    ScopedLogCollector logs;
    proto::DataScheme scheme;
    EXPECT_EQ(GetDataScheme(c.name, bytes, c.format, &scheme), c.parsed)
        << c.name << " format " << c.format;
    if (c.parsed) {
      EXPECT_EQ(scheme.data_info_size(), 1) << c.name;
      EXPECT_TRUE(logs.texts(absl::LogSeverity::kError).empty()) << c.name;
    } else {
      EXPECT_THAT(logs.texts(absl::LogSeverity::kError), Contains(c.error)) << c.name;
    }
  }
}

// Three 0xff bytes are not a valid binary message, so the name-chosen binary format fails at
// parsing.
TEST(GetDataSchemeTest, GarbageIsRefusedWithoutStopping) {
  ScopedLogCollector logs;
  proto::DataScheme scheme;
  EXPECT_FALSE(GetDataScheme("d.bin", std::string("\xff\xff\xff", 3), AUTO_SCHEME_FILE, &scheme));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
              Contains("Failed to parse binary data scheme file: d.bin"));
}

// Each test gets its own directory and factory, so enrolments never carry over between tests.
class EnrollDataSchemeFromFileTest : public ::testing::Test {
 protected:
  // The ".jpg" name makes AUTO_SCHEME_FILE resolve to binary.
  std::string WriteScheme(const proto::DataScheme& scheme) {
    const std::string path = directory_ + "/data_scheme.jpg";
    WriteFile(path, scheme.SerializeAsString());
    return path;
  }
  const DataInfo* Enrolled(const std::string& id) {
    return factory_.GetDataManager()->GetDataInfo(id);
  }

  std::string directory_ = NewSchemeDirectory();
  HmmEngineFactory factory_;
};

TEST_F(EnrollDataSchemeFromFileTest, RelativeItemsBecomeAbsoluteUnderTheBaseDirectory) {
  proto::DataScheme scheme;
  scheme.set_format_version(2);
  *scheme.add_data_info() = Item("relative", proto::RELATIVE_PATH_LOCATION, "d.bin");
  *scheme.add_data_info() =
      Item("engine_relative", proto::VORPEXDATA_HMM_ENGINE_RELATIVE_PATH_LOCATION, "e.bin");
  *scheme.add_data_info() = Item("absolute", proto::ABSOLUTE_PATH_LOCATION, "m/x/a.bin");
  // With base "m", "d.bin" and "e.bin" become "m/d.bin" and "m/e.bin". The absolute "m/x/a.bin" is
  // left as written and lies inside "m".
  ASSERT_TRUE(EnrollDataSchemeFromFile(WriteScheme(scheme), AUTO_SCHEME_FILE, "m", &factory_));
  ASSERT_NE(Enrolled("relative"), nullptr);
  EXPECT_EQ(Enrolled("relative")->data_path, "m/d.bin");
  ASSERT_NE(Enrolled("engine_relative"), nullptr);
  EXPECT_EQ(Enrolled("engine_relative")->data_path, "m/e.bin");
  ASSERT_NE(Enrolled("absolute"), nullptr);
  EXPECT_EQ(Enrolled("absolute")->data_path, "m/x/a.bin");
}

// Expects the data manager to refuse "/etc/passwd", the ".." path "/m/../etc/passwd" and
// "/mm/a.bin", which shares the prefix "/m" but is another directory. Only "/m/sub/a.bin" is kept.
TEST_F(EnrollDataSchemeFromFileTest, NoItemMayNameAFileOutsideTheModelDirectory) {
  proto::DataScheme scheme;
  *scheme.add_data_info() = Item("inside", proto::ABSOLUTE_PATH_LOCATION, "/m/sub/a.bin");
  *scheme.add_data_info() = Item("outside", proto::ABSOLUTE_PATH_LOCATION, "/etc/passwd");
  *scheme.add_data_info() = Item("climbing", proto::ABSOLUTE_PATH_LOCATION, "/m/../etc/passwd");
  *scheme.add_data_info() = Item("sibling", proto::ABSOLUTE_PATH_LOCATION, "/mm/a.bin");
  ScopedLogCollector logs;
  EXPECT_FALSE(EnrollDataSchemeFromFile(WriteScheme(scheme), AUTO_SCHEME_FILE, "/m", &factory_));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
              Contains("Data location leaves the model directory /m: /etc/passwd"));
  ASSERT_NE(Enrolled("inside"), nullptr);
  EXPECT_EQ(Enrolled("inside")->data_path, "/m/sub/a.bin");
  EXPECT_EQ(Enrolled("outside"), nullptr);
  EXPECT_EQ(Enrolled("climbing"), nullptr);
  EXPECT_EQ(Enrolled("sibling"), nullptr);
}

TEST_F(EnrollDataSchemeFromFileTest, WithoutABaseDirectoryTheSchemesDirectoryHoldsTheFiles) {
  proto::DataScheme scheme;
  scheme.set_data_directory("/elsewhere");
  *scheme.add_data_info() = Item("d", proto::RELATIVE_PATH_LOCATION, "d.bin");
  ScopedLogCollector logs;
  // With an empty base the item stays relative. The test expects the data manager to resolve it
  // against "/elsewhere" and refuse it, because the model directory is the scheme file's own
  // directory.
  EXPECT_FALSE(EnrollDataSchemeFromFile(WriteScheme(scheme), AUTO_SCHEME_FILE, "", &factory_));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
              Contains("Data location leaves the model directory " + directory_ +
                       ": /elsewhere/d.bin"));
  EXPECT_EQ(Enrolled("d"), nullptr);
}

TEST_F(EnrollDataSchemeFromFileTest, TheRewrittenItemIsAnAbsoluteOne) {
  // What the data manager is handed: the enrolled item equals an absolute item of the joined
  // path (a relative one would have been resolved against the scheme's data directory).
  proto::DataScheme scheme;
  scheme.set_data_directory("/elsewhere");
  *scheme.add_data_info() = Item("d", proto::RELATIVE_PATH_LOCATION, "d.bin");
  // With base "m" the item becomes "m/d.bin" before enrolment, so the scheme's data directory
  // "/elsewhere" no longer applies to it.
  ASSERT_TRUE(EnrollDataSchemeFromFile(WriteScheme(scheme), AUTO_SCHEME_FILE, "m", &factory_));
  ASSERT_NE(Enrolled("d"), nullptr);
  EXPECT_EQ(Enrolled("d")->data_path, "m/d.bin");
}

TEST_F(EnrollDataSchemeFromFileTest, WithoutABaseDirectoryItemsStayAsTheyAre) {
  proto::DataScheme scheme;
  scheme.set_data_directory(directory_ + "/data");
  *scheme.add_data_info() = Item("d", proto::RELATIVE_PATH_LOCATION, "d.bin");
  // With an empty base, the data directory inside the scheme's own directory gives a path within
  // the model directory, so the item is kept.
  ASSERT_TRUE(EnrollDataSchemeFromFile(WriteScheme(scheme), AUTO_SCHEME_FILE, "", &factory_));
  ASSERT_NE(Enrolled("d"), nullptr);
  EXPECT_EQ(Enrolled("d")->data_path, directory_ + "/data/d.bin");
}

TEST_F(EnrollDataSchemeFromFileTest, ALocationClimbingOutOfItsBaseIsDropped) {
  proto::DataScheme scheme;
  *scheme.add_data_info() = Item("good", proto::RELATIVE_PATH_LOCATION, "d.bin");
  *scheme.add_data_info() = Item("bad", proto::RELATIVE_PATH_LOCATION, "sub/../../etc/passwd");
  *scheme.add_data_info() =
      Item("bad_engine", proto::VORPEXDATA_HMM_ENGINE_RELATIVE_PATH_LOCATION, "..");
  *scheme.add_data_info() = Item("after", proto::RELATIVE_PATH_LOCATION, "a..b/c");
  ScopedLogCollector logs;
  // "bad" and "bad_engine" are dropped before enrolment. "good" and "after" still enrol as
  // "/m/d.bin" and "/m/a..b/c", and the call answers false because of the drop.
  EXPECT_FALSE(EnrollDataSchemeFromFile(WriteScheme(scheme), AUTO_SCHEME_FILE, "/m", &factory_));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
              Contains("Relative data location leaves the data directory: sub/../../etc/passwd"));
  EXPECT_EQ(Enrolled("bad"), nullptr);
  EXPECT_EQ(Enrolled("bad_engine"), nullptr);
  ASSERT_NE(Enrolled("good"), nullptr);
  EXPECT_EQ(Enrolled("good")->data_path, "/m/d.bin");
  ASSERT_NE(Enrolled("after"), nullptr);
  EXPECT_EQ(Enrolled("after")->data_path, "/m/a..b/c");
}

TEST_F(EnrollDataSchemeFromFileTest, AMissingFileReadsAsAnEmptyScheme) {
  ScopedLogCollector logs;
  const std::string path = directory_ + "/absent.jpg";
  // The mapping fails with only a WARNING, and the empty bytes parse as a scheme with no items, so
  // the call answers true.
  EXPECT_TRUE(EnrollDataSchemeFromFile(path, AUTO_SCHEME_FILE, directory_, &factory_));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kWarning), Contains("Unable to load " + path));
}

// Three refusals share one collector: bytes that do not parse, a ".txt" name, and a format_version
// 1 scheme that the test expects the data manager to reject, leaving "d" unenrolled.
TEST_F(EnrollDataSchemeFromFileTest, RefusedSchemes) {
  ScopedLogCollector logs;
  const std::string garbage = directory_ + "/garbage.bin";
  WriteFile(garbage, "\xff\xff");
  EXPECT_FALSE(EnrollDataSchemeFromFile(garbage, AUTO_SCHEME_FILE, "", &factory_));
  const std::string text = directory_ + "/scheme.txt";
  WriteFile(text, "data_info {}");
  EXPECT_FALSE(EnrollDataSchemeFromFile(text, AUTO_SCHEME_FILE, "", &factory_));
  proto::DataScheme version_one;
  version_one.set_format_version(1);
  *version_one.add_data_info() = Item("d", proto::ABSOLUTE_PATH_LOCATION, "/d.bin");
  EXPECT_FALSE(EnrollDataSchemeFromFile(WriteScheme(version_one), AUTO_SCHEME_FILE, "", &factory_));
  EXPECT_EQ(Enrolled("d"), nullptr);
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError), Contains("Text format is not supported."));
}

TEST(EnrollSettingSchemeTest, EngineIdFromTheArgumentOrTheScheme) {
  const std::string directory = NewSchemeDirectory();
  HmmEngineFactory factory;
  const std::string path = directory + "/setting_scheme.jpg";
  WriteFile(path, SettingSchemeBytes("own-id"));
  // The argument "ko-en" keys the enrolment, so nothing is enrolled under the scheme's own
  // "own-id".
  ASSERT_TRUE(EnrollSettingSchemeFromFile(path, AUTO_SCHEME_FILE, "ko-en", "u", &factory));
  EXPECT_TRUE(HasDecoderSetting(&factory, "ko-en", "u"));
  EXPECT_FALSE(HasDecoderSetting(&factory, "own-id", "u"));
  // An empty argument falls back to the id stored in the scheme.
  ASSERT_TRUE(EnrollSettingSchemeFromFile(path, AUTO_SCHEME_FILE, "", "u", &factory));
  EXPECT_TRUE(HasDecoderSetting(&factory, "own-id", "u"));
}

TEST(EnrollSettingSchemeTest, FileFailures) {
  const std::string directory = NewSchemeDirectory();
  HmmEngineFactory factory;
  ScopedLogCollector logs;
  const std::string absent = directory + "/absent.jpg";
  // For a setting scheme, a file that cannot be mapped is an ERROR and a false result.
  EXPECT_FALSE(EnrollSettingSchemeFromFile(absent, AUTO_SCHEME_FILE, "e", "u", &factory));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError), Contains("Unable to load " + absent));

  const std::string anonymous = directory + "/anonymous.bin";
  WriteFile(anonymous, SettingSchemeBytes(""));
  // The scheme has no engine id and none is given, so nothing is enrolled at all.
  EXPECT_FALSE(EnrollSettingSchemeFromFile(anonymous, AUTO_SCHEME_FILE, "", "u", &factory));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError), Contains("Engine id not specified."));
  EXPECT_TRUE(factory.GetSettingManager()->GetEnrolledEngineIds().empty());
}

TEST(EnrollSettingSchemeTest, FromBufferTheNameOnlyChoosesTheFormat) {
  HmmEngineFactory factory;
  const std::string bytes = SettingSchemeBytes("e");
  ScopedLogCollector logs;
  // The ".txt" name resolves to text and ".png" to no format; both are refused before any parsing.
  EXPECT_FALSE(EnrollSettingSchemeFromBuffer("s.txt", bytes, AUTO_SCHEME_FILE, "", "u", &factory));
  EXPECT_FALSE(EnrollSettingSchemeFromBuffer("s.png", bytes, AUTO_SCHEME_FILE, "", "u", &factory));
  EXPECT_FALSE(EnrollSettingSchemeFromBuffer("s.jpg", std::string("\xff", 1), AUTO_SCHEME_FILE, "",
                                             "u", &factory));
  EXPECT_TRUE(factory.GetSettingManager()->GetEnrolledEngineIds().empty());
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
              Contains("Failed to parse binary setting scheme file: s.jpg"));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
              Contains("Unknown scheme file format for: s.png"));
  // The same ".txt" name with BINARY_SCHEME_FILE passed explicitly is parsed and enrolled under
  // the scheme's own id "e".
  EXPECT_TRUE(EnrollSettingSchemeFromBuffer("s.txt", bytes, BINARY_SCHEME_FILE, "", "u", &factory));
  EXPECT_TRUE(HasDecoderSetting(&factory, "e", "u"));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
