/*
 * Tests the embedded table (entry count, name prefix, digests) and checks that it is mounted under
 * the flag default. Also checks that the spec files name existing rule files, that every rule file
 * compiles, and that Init registers the listed IDs once, even from four threads. LoadRules is
 * tested on comment filtering, reverse direction, and built-in and disk failures. Disk files go
 * into a temporary directory, so their paths lie outside "/memfile" and take the logging branch.
 * ICU keeps registrations for the whole process, so each test loads an ID of its own.
 */
#include "i18n/translit/icu_translit_rule_loader.h"

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/log/check.h"
#include "absl/log/globals.h"
#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "absl/log/scoped_mock_log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "file/base/helpers.h"
#include "file/base/options.h"
#include "file/util/embedded_memfiles.h"
#include "gmock/gmock.h"
#include "google/protobuf/text_format.h"
#include "gtest/gtest.h"
#include "i18n/translit/embedded_transliteration_data.h"
#include "i18n/translit/icu_transliteration.h"
#include "i18n/translit/transliterator_spec.pb.h"
#include "security/util/md5.h"
#include "unicode/translit.h"

namespace i18n_translit {
namespace {

using ::testing::_;
using ::testing::HasSubstr;

constexpr char kPrefix[] = "vorpexdata/i18n/translit/";
// The mount root "/memfile" joined with kPrefix, without the trailing slash.
constexpr char kRulesDir[] = "/memfile/vorpexdata/i18n/translit";

// 27 IDs. Each must have an ID.txt in the table, must be known to ICU after Init, and counts
// toward the 27 "Registered " lines expected in the four-thread test.
const char* const kRegisteredIds[] = {
    "Belarusian-Latin", "PolyphoneHan-Latin", "PreprocessHan", "PostprocessHan",
    "Hanja-Hangul", "VietnameseUnaccent", "Han-JyutpingBase", "Italian-Katakana",
    "Arabic_Latin_UNGEGN", "Russian-Latin_BGNprumofix", "Khmer-Latin_velkorn", "Lao-Latin",
    "Kyrgyz-Latin", "Kazakh-Latin", "Uzbek-Latin", "Mongolian-Latin", "Tajik-Latin",
    "Sinhalese-Latin", "Malayalam-Latin_additional", "Tibetan-Latin", "Tifinagh-Latin",
    "PostprocessArabic", "PreprocessArabic", "PostprocessHindi", "PreprocessHindi",
    "Persian-Latin", "Uyghur-UyghurPhonemic"};

// The embedded files by name without the prefix.
std::map<std::string, std::string> EmbeddedFiles() {
  std::map<std::string, std::string> files;
  // The table ends with an entry whose name is null.
  for (const FileToc* toc = embedded_transliteration_data_create(); toc->name != nullptr; ++toc) {
    // sizeof(kPrefix) counts the terminating NUL, hence the - 1 when the prefix is stripped.
    files[std::string(toc->name).substr(sizeof(kPrefix) - 1)] = std::string(toc->data, toc->size);
  }
  return files;
}

// Uses createInstance rather than the ID enumeration, so compound IDs such as "A; Any-Latin" can
// be tested too. Success needs both an OK status and a non-null result.
bool IcuKnows(const std::string& id) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error;
  std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
      icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, parse_error, status));
  return U_SUCCESS(status) && t != nullptr;
}

// Files outside "/memfile": a rules directory on disk, made once for this test binary.
const std::string& DiskDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so it is given the string's own writable
  // buffer. The directory is made on first use and left behind.
  static const std::string* const dir = [] {
    auto* path = new std::string(::testing::TempDir() + "/translit_disk_XXXXXX");
    CHECK(mkdtemp(&(*path)[0]) != nullptr) << *path;
    return path;
  }();
  return *dir;
}

std::string WriteDiskFile(const std::string& name, const std::string& contents) {
  const std::string path = absl::StrCat(DiskDir(), "/", name);
  CHECK_OK(file::SetContents(path, contents, file::Defaults()));
  return path;
}

TEST(EmbeddedRulesTest, TableHoldsTheRuleAndSpecFilesWithDigests) {
  // The reported size and a walk to the null entry must agree, both at 86.
  ASSERT_EQ(embedded_transliteration_data_size(), 86u);
  size_t count = 0;
  for (const FileToc* toc = embedded_transliteration_data_create(); toc->name != nullptr; ++toc) {
    ++count;
    SCOPED_TRACE(toc->name);
    EXPECT_TRUE(absl::StartsWith(toc->name, kPrefix));
    EXPECT_TRUE(absl::EndsWith(toc->name, ".txt"));
    EXPECT_GT(toc->size, 0u);
    security::MD5 md5;
    md5.Update(absl::string_view(toc->data, toc->size));
    // The stored digest is 16 raw bytes, compared byte for byte with MD5 of the data.
    EXPECT_EQ(md5.Digest(), std::string(reinterpret_cast<const char*>(toc->digest), 16));
  }
  EXPECT_EQ(count, 86u);
  const auto files = EmbeddedFiles();
  for (const char* id : kRegisteredIds) EXPECT_TRUE(files.count(absl::StrCat(id, ".txt"))) << id;
  EXPECT_TRUE(files.count("bopomofo_spec.txt"));
  EXPECT_TRUE(files.count("transliterator_spec.txt"));
}

TEST(EmbeddedRulesTest, MountedUnderTheDefaultRulesDirectory) {
  EXPECT_EQ(absl::GetFlag(FLAGS_translit_rules_dir), kRulesDir);
  std::string contents;
  ASSERT_TRUE(file::GetContents(absl::StrCat(kRulesDir, "/Lao-Latin.txt"), &contents,
                                file::Defaults())
                  .ok());
  // The file read through the mount must have the same bytes as the table entry.
  EXPECT_EQ(contents, EmbeddedFiles().at("Lao-Latin.txt"));
}

TransliteratorSpec ParseSpec(const std::string& text) {
  TransliteratorSpec spec;
  // A parse failure is recorded as a test failure, but the partly filled spec is still returned.
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &spec));
  return spec;
}

TEST(EmbeddedRulesTest, SpecFilesNameExistingRuleFiles) {
  const auto files = EmbeddedFiles();
  const TransliteratorSpec spec = ParseSpec(files.at("transliterator_spec.txt"));
  EXPECT_EQ(spec.alias_size(), 2);
  EXPECT_EQ(spec.rule_file_size(), 71);
  const TransliteratorSpec bopomofo = ParseSpec(files.at("bopomofo_spec.txt"));
  EXPECT_EQ(bopomofo.alias_size(), 0);
  EXPECT_EQ(bopomofo.rule_file_size(), 4);
  for (const TransliteratorSpec* s : {&spec, &bopomofo}) {
    for (const RuleFileTransliterator& rule : s->rule_file()) {
      // Every rule_file entry of both specs must name a file present in the table.
      EXPECT_TRUE(files.count(rule.file())) << rule.id() << ": " << rule.file();
    }
  }
}

// Every rule file compiles, forward and in each direction a spec file asks for. Files may call
// the files Init registers, so Init runs first.
TEST(EmbeddedRulesTest, EveryRuleFileCompiles) {
  ICUTransliteration::Init();
  std::map<std::string, UTransDirection> directions;
  const auto files = EmbeddedFiles();
  for (const char* spec_file : {"transliterator_spec.txt", "bopomofo_spec.txt"}) {
    const TransliteratorSpec spec = ParseSpec(files.at(spec_file));
    for (const RuleFileTransliterator& rule : spec.rule_file()) {
      // A file gets a reverse compile if any spec entry asks for REVERSE; every file is also
      // compiled forward.
      if (rule.direction() == REVERSE) directions[rule.file()] = UTRANS_REVERSE;
    }
  }
  int compiled = 0;
  for (const auto& [name, text] : files) {
    // Spec files hold protobuf text, not rules.
    if (absl::EndsWith(name, "_spec.txt")) continue;
    for (UTransDirection direction : {UTRANS_FORWARD, UTRANS_REVERSE}) {
      if (direction == UTRANS_REVERSE && !directions.count(name)) continue;
      UErrorCode status = U_ZERO_ERROR;
      UParseError parse_error;
      std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createFromRules(
          "Compile-Test", icu::UnicodeString::fromUTF8(text), direction, parse_error, status));
      EXPECT_TRUE(U_SUCCESS(status)) << name << " direction " << direction << ": "
                                     << u_errorName(status) << " at offset "
                                     << parse_error.offset;
      ++compiled;
    }
  }
  // One forward compile per rule file that is not a spec, plus one reverse compile per entry in
  // directions.
  EXPECT_EQ(compiled, 84 + 5);
}

TEST(InitTest, RegisteredIdsInstantiate) {
  ICUTransliteration::Init();
  for (const char* id : kRegisteredIds) {
    // An ID without a source is listed under "Any-", the same fallback IsRegisteredWithIcu
    // accepts.
    EXPECT_TRUE(IcuKnows(id) || IcuKnows(absl::StrCat("Any-", id))) << id;
  }
  EXPECT_TRUE(IcuKnows("PreprocessHindi; Any-Latin; PostprocessHindi"));
}

// Counts the lines of one text prefix.
class CountingSink : public absl::LogSink {
 public:
  // Counts log lines that start with one prefix. The counter is atomic because Send may run on
  // several threads at once.
  explicit CountingSink(std::string prefix) : prefix_(std::move(prefix)) {}
  void Send(const absl::LogEntry& entry) override {
    if (absl::StartsWith(entry.text_message(), prefix_)) count_.fetch_add(1);
  }
  int count() const { return count_.load(); }

 private:
  const std::string prefix_;
  std::atomic<int> count_{0};
};

// In a process of its own, four threads call Init together: each file is compiled once.
void InitFromFourThreadsAndExit() {
  // Level 1 turns on the VLOG(1) "Registered " line that LoadRules writes for each registration.
  absl::SetVLogLevel("icu_translit_rule_loader", 1);
  CountingSink registered("Registered ");
  // Catches the INFO line "ID ... has already been registered!".
  CountingSink repeated("ID ");
  absl::AddLogSink(&registered);
  absl::AddLogSink(&repeated);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { ICUTransliteration::Init(); });
  for (std::thread& thread : threads) thread.join();
  absl::RemoveLogSink(&registered);
  absl::RemoveLogSink(&repeated);
  // The exit code carries the verdict to the parent process. The test passes only with 27
  // registrations (the size of kRegisteredIds) and no repeated load.
  std::exit(registered.count() == 27 && repeated.count() == 0 ? 0 : 1);
}

TEST(InitDeathTest, FourThreadsCompileEachFileOnce) {
  // The threadsafe style re-runs the binary for the child, so the child starts with no
  // registrations left over from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(InitFromFourThreadsAndExit(), ::testing::ExitedWithCode(0), "");
}

TEST(LoadTest, SecondLoadOnlyLogs) {
  ICUTransliteration::Init();
  // Both IDs are registered by Init. "PreprocessHan" is found through its "Any-" form, so load
  // returns true without reading a file.
  for (const char* id : {"Lao-Latin", "PreprocessHan"}) {
    // kIgnoreUnexpected lets all other log lines pass without failing the test.
    absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
    EXPECT_CALL(log, Log(absl::LogSeverity::kInfo, _,
                         absl::StrCat("ID ", id, " has already been registered!")));
    log.StartCapturingLogs();
    EXPECT_TRUE(ICUTranslitRuleLoader::load(id));
    log.StopCapturingLogs();
  }
}

TEST(LoadRulesTest, DropsCommentLinesAndKeepsIndentedOnes) {
  const std::string path = WriteDiskFile(
      "Comment-Test.txt", "# a first-column comment\n\n a > b ; # trailing\n # indented\nc > d ;\n");
  // Level 2 is needed for the "Done reading rules" line; it is reset to 0 afterwards.
  absl::SetVLogLevel("icu_translit_rule_loader", 2);
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(_, _, "Done reading rules:\n a > b ; # trailing\n # indented\nc > d ;\n"));
  log.StartCapturingLogs();
  ASSERT_TRUE(ICUTranslitRuleLoader::LoadRules("Comment-Test", path, FORWARD));
  log.StopCapturingLogs();
  absl::SetVLogLevel("icu_translit_rule_loader", 0);
  EXPECT_EQ(ICUTransliteration("Comment-Test").Transliterate("acx"), "bdx");
}

TEST(LoadRulesTest, ReverseCompilesTheOtherWay) {
  const std::string path = WriteDiskFile("Reverse-Test.txt", "x <> y ;\n");
  ASSERT_TRUE(ICUTranslitRuleLoader::LoadRules("Reverse-Test", path, REVERSE));
  // Compiled in reverse, "x <> y" rewrites y as x, so "xy" becomes "xx".
  EXPECT_EQ(ICUTransliteration("Reverse-Test").Transliterate("xy"), "xx");
}

constexpr char kBrokenRules[] = "a > b ;\nc > > d ;\n";

TEST(LoadRulesDeathTest, BrokenBuiltInFileStopsTheProcess) {
  // The path lies under "/memfile/", so IsBuiltIn treats the file as built in and a compile error
  // must stop the process.
  RegisteredMemFile file("/memfile/translit_test/Broken-Test.txt", kBrokenRules, DISALLOW_MMAP);
  // The pattern matches the CHECK marker followed by CompileErrorDetail's
  // "U_<NAME><offset>[<id>]".
  EXPECT_DEATH(ICUTranslitRuleLoader::LoadRules("Broken-Test", file.name(), FORWARD),
               "err.isSuccess\\(\\).*: U_[A-Z_]+[0-9]+\\[Broken-Test\\]");
}

TEST(LoadRulesDeathTest, MissingBuiltInFileStopsTheProcess) {
  // The default flag puts the path under "/memfile", so the missing file stops the process. The
  // expected text uses the same wording ReadRules logs for a disk file.
  EXPECT_DEATH(ICUTranslitRuleLoader::load("No-Such-Rules"),
               "Open of '/memfile/vorpexdata/i18n/translit/No-Such-Rules.txt' with mode 'r' "
               "failed\\.");
}

TEST(LoadRulesTest, BrokenOrMissingDiskFileIsLoggedAndNotRegistered) {
  const std::string broken = WriteDiskFile("Broken-Disk.txt", kBrokenRules);
  {
    absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
    // Expects both the marker and the "[<id>]\n" that comes before the rule excerpt.
    EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                         ::testing::AllOf(HasSubstr("err.isSuccess()"),
                                          HasSubstr("[Broken-Disk]\n"))));
    log.StartCapturingLogs();
    EXPECT_FALSE(ICUTranslitRuleLoader::LoadRules("Broken-Disk", broken, FORWARD));
    log.StopCapturingLogs();
  }
  // A compound ID that names the refused ID is expected to give no instance.
  EXPECT_EQ(CreateICUInstance("Broken-Disk; Any-Latin"), nullptr);

  const std::string missing = absl::StrCat(DiskDir(), "/Missing-Disk.txt");
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       HasSubstr(absl::StrCat("Open of '", missing, "' with mode 'r' failed."))));
  log.StartCapturingLogs();
  EXPECT_FALSE(ICUTranslitRuleLoader::LoadRules("Missing-Disk", missing, FORWARD));
  log.StopCapturingLogs();
  EXPECT_FALSE(IcuKnows("Missing-Disk"));
}

// ICU itself would crash on this rule text; from disk it is refused and logged.
TEST(LoadRulesTest, DiskFileWithAnUncapturedSegmentIsRefused) {
  // "$2" names a second segment, but the rule captures only one. CheckRuleText refuses it before
  // ICU compiles, logging "[<id>] " followed by the status.
  const std::string path = WriteDiskFile("Segment-Disk.txt", "(a) > &Any-Upper($2);\n");
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       HasSubstr("[Segment-Disk] INVALID_ARGUMENT: Rule refers to segment $2")));
  log.StartCapturingLogs();
  EXPECT_FALSE(ICUTranslitRuleLoader::LoadRules("Segment-Disk", path, FORWARD));
  log.StopCapturingLogs();
  EXPECT_FALSE(IcuKnows("Segment-Disk"));
}

TEST(LoadRulesTest, DiskRulesDirectoryServesLoad) {
  WriteDiskFile("DiskDir-Test.txt", "q > z ;\n");
  // Puts the flag back when the test ends, so later tests see the default directory.
  absl::FlagSaver saver;
  // load now builds the path DiskDir()/DiskDir-Test.txt, which is outside "/memfile".
  absl::SetFlag(&FLAGS_translit_rules_dir, DiskDir());
  ASSERT_TRUE(ICUTranslitRuleLoader::load("DiskDir-Test"));
  EXPECT_EQ(ICUTransliteration("DiskDir-Test").Transliterate("qq"), "zz");
}

}  // namespace
}  // namespace i18n_translit
