/*
 * Tests the merged dictionary's file naming, the package file's reads and checksum checks, the
 * dictionary's load, reload, unload and translate paths, and zip unpacking. Before each fixture
 * test, a generated English–Spanish package is written into a fresh temporary directory, so tests
 * change the disk only by removing or overwriting single files. Each fixture dictionary gets a
 * fake model factory, so its cross-check builds fake models. Log collectors capture the ERROR and
 * WARNING lines the code emits instead of stopping, and tests match them by their exact text.
 */
#include "translating/native_app/dictionary/merged_dictionary.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/mergeddict/fake_model_factory.h"
#include "testing/mergeddict/merged_dict_writer.h"
#include "testing/podvault/temp_directory.h"
#include "testing/podvault/zip_writer.h"
#include "testing/scoped_log_collector.h"
#include "translating/native_app/dictionary/dictionary_util.h"
#include "translating/native_app/dictionary/merged_dict_format.h"
#include "translating/native_app/dictionary/merged_dict_translation.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::podvault_testing::TempDirectory;
using ::podvault_testing::WriteFileOrDie;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing_mergeddict::EncodingDescription;
using ::testing_mergeddict::FakeModelFactory;
using ::testing_mergeddict::kSideA;
using ::testing_mergeddict::kSideB;
using ::testing_mergeddict::MergedDictWriter;
using ::testing_mergeddict::TargetCode;
using ::testing_util::ScopedLogCollector;
using ::translating::offline::service::DictSpec;
using ::translating::offline::service::TranslateRequest;
using ::translating::offline::service::TranslateResponse;

using Files = std::map<std::string, std::string>;

// An English–Spanish package: "_both" with the encodings (build date 20240315), the word lists and
// the English-to-Spanish translates; "_from_es" with the Spanish-to-English translates; an update.
Files Package() {
  MergedDictWriter writer("en", "es");
  writer.StartFile(writer.PackageFileName("_both.bin"));
  EncodingDescription english;
  english.build_date = 20240315;
  writer.AddEncoding(kSideA, english);
  writer.AddEncoding(kSideB, EncodingDescription());
  writer.AddWordList(kSegSharedWordsLangA, {"cat", "dog"});
  writer.AddWordList(kSegSharedWordsLangB, {"gato", "perro"});
  // The lambdas look up word numbers from the writer when they are called, after both word lists
  // above are in place.
  auto en = [&](const char* word) { return writer.WordNumber(kSideA, word); };
  auto es = [&](const char* word) { return writer.WordNumber(kSideB, word); };
  // The handle of the English-to-Spanish translates is kept so the update file below can target
  // that table.
  const auto en_es = writer.AddTranslates(kSideA, {{en("cat"), TargetCode(es("gato"), 8)}});
  // Each StartFile begins the next package file; word numbers from the "_both" word lists stay
  // usable in the later files.
  writer.StartFile(writer.PackageFileName("_from_es.bin"));
  writer.AddTranslates(kSideB, {{es("gato"), TargetCode(en("cat"), 8)}});
  writer.StartFile(writer.PackageFileName("_update.bin"));
  writer.AddUpdate(en_es, {{en("cat"), TargetCode(es("gato"), 0)}});
  // Finish returns each file name mapped to its bytes, which SetUp writes to disk under the
  // dictionary directory.
  return writer.Finish();
}

// Gives the hexadecimal form that the spec's checksum map holds and the package file compares
// against.
std::string Sha256(const std::string& bytes) {
  return DictionaryUtil::GetSHA256Checksum(bytes.data(), static_cast<int>(bytes.size()));
}

class MergedDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = Package();
    for (const auto& [name, bytes] : files_) WriteFileOrDie(dir_.Join(name), bytes);
  }

  DictSpec Spec(const std::string& source, const std::string& target) const {
    DictSpec spec;
    spec.set_source_language(source);
    spec.set_target_language(target);
    spec.set_dictionary_dir(dir_.path());
    return spec;
  }

  // A dictionary whose cross-check builds its models with the fake factory.
  std::unique_ptr<MergedDictionary> Make(const DictSpec& spec) {
    auto dictionary = std::make_unique<MergedDictionary>(spec);
    // factory_ is a fixture member, so it outlives every dictionary a test body makes, and one
    // install before Load is enough.
    dictionary->mutable_state()->model_factory = &factory_;
    return dictionary;
  }

  TempDirectory dir_;
  Files files_;
  FakeModelFactory factory_;
};

TEST(PackageFileNamesTest, LanguagesAreOrderedAndScriptsFolded) {
  EXPECT_EQ(GetLang1("en", "es"), "en");
  EXPECT_EQ(GetLang2("en", "es"), "es");
  EXPECT_EQ(GetLang1("zh", "zh-Hant"), "zh");
  // The codes arrive as "es" then "en" and still give "en_es", since the smaller code always comes
  // first.
  EXPECT_EQ(GetPackageFileBaseName("merged_dict_", "es", "en", "25", "_both.bin"),
            "merged_dict_en_es_25_both.bin");
  // No slash is trimmed: a directory that ends in "/" yields a double slash.
  EXPECT_EQ(GetPackageFileName("/d/", "x.bin"), "/d//x.bin");

  // Both Chinese scripts name the same "zh" files; with no variant set, the names carry 25 and the
  // FROM file is named after the source code.
  for (const char* source : {"zh-Hans", "zh-Hant"}) {
    DictSpec spec;
    spec.set_source_language(source);
    spec.set_target_language("en");
    spec.set_dictionary_dir("/d");
    MergedDictionary dictionary(spec);
    SCOPED_TRACE(source);
    EXPECT_EQ(dictionary.GetPackageFile(PKG_FILE_BOTH)->path(),
              "/d/merged_dict_en_zh_25_both.bin");
    EXPECT_EQ(dictionary.GetPackageFile(PKG_FILE_FROM)->path(),
              "/d/merged_dict_en_zh_25_from_zh.bin");
    // The PKG_FILE_NONE slot has an empty path.
    EXPECT_EQ(dictionary.GetPackageFile(PKG_FILE_NONE)->path(), "");
    EXPECT_EQ(dictionary.GetPackageFile(PKG_FILE_UPDATE)->path(),
              "/d/merged_dict_en_zh_25_update.bin");
  }
  DictSpec spec;
  spec.set_source_language("zh-Hant");
  spec.set_target_language("en");
  // Folding affects only file names; source_language keeps the script as given.
  EXPECT_EQ(MergedDictionary(spec).source_language(), "zh-Hant");

  spec.set_source_language("en");
  spec.set_target_language("es");
  // The variant replaces the version in file names, and a file listed in the URI map takes its URI
  // as its path.
  spec.set_variant("26");
  auto* uris = spec.mutable_packages()->mutable_dictionary()->mutable_podvault_file_uri_map();
  (*uris->mutable_file_uris())["merged_dict_en_es_26_from_en.bin"] = "fd:7";
  MergedDictionary by_uri(spec);
  EXPECT_EQ(by_uri.GetPackageFile(PKG_FILE_FROM)->path(), "fd:7");
  // A file absent from the URI map gets an empty path yet stays required.
  EXPECT_EQ(by_uri.GetPackageFile(PKG_FILE_BOTH)->path(), "");
  EXPECT_FALSE(by_uri.GetPackageFile(PKG_FILE_BOTH)->IsOptional());
}

TEST(PackageFileTest, EmptyAndMismatchedFilesAreCorrupted) {
  TempDirectory dir;
  const std::string empty = dir.Join("empty.bin");
  const std::string full = dir.Join("full.bin");
  WriteFileOrDie(empty, "");
  WriteFileOrDie(full, "abc");
  const std::string abc_sha =
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(DictionaryUtil::GetSHA256Checksum("abc", 3), abc_sha);

  struct Case {
    std::string path;
    std::string sha256;
    DictErr code;
    std::string log;
  };
  // An upper-case spelling of the right checksum counts as a mismatch.
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  // An empty file fails as empty whether or not a checksum is given, before any comparison is
  // logged.
  const Case cases[] = {
      {empty, "", DICT_CORRUPTED, "Load: empty file buffer"},
      {empty, abc_sha, DICT_CORRUPTED, "Load: empty file buffer"},
      {full, upper, DICT_CORRUPTED, "Load: Checksum did not match: " + full},
      {full, abc_sha, DICT_OK, "Load: Checksum matched: " + full},
      {full, "", DICT_OK, "Load: No checksum: " + full},
      {dir.Join("missing.bin"), "", DICT_FILE_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.sha256);
    PackageFile file(PKG_FILE_BOTH, c.path, false, c.sha256);
    ScopedLogCollector log;
    EXPECT_EQ(file.Load(), c.code);
    // The missing file's log text is not pinned, so only its code is checked.
    if (!c.log.empty()) {
      EXPECT_THAT(log.texts(), Contains(c.log));
    }
    // Only good bytes stay: a failed checksum is read and checked again next time.
    EXPECT_EQ(file.IsEmpty(), c.code != DICT_OK);
  }

  // A directory exists on disk but is not a file, so FileExists answers false.
  PackageFile directory(PKG_FILE_BOTH, dir.path(), false, "");
  EXPECT_FALSE(directory.FileExists());
  PackageFile loaded(PKG_FILE_BOTH, full, false, "");
  EXPECT_TRUE(loaded.FileExists());
  ASSERT_EQ(loaded.Load(), DICT_OK);
  EXPECT_EQ(loaded.Unload(), DICT_OK);
  EXPECT_TRUE(loaded.IsEmpty());
}

TEST_F(MergedDictionaryTest, LoadsChecksOncePerFileAndAnswersEitherDirection) {
  DictSpec spec = Spec("en", "es");
  (*spec.mutable_package_file_checksums())["merged_dict_en_es_25_both.bin"] =
      Sha256(files_["merged_dict_en_es_25_both.bin"]);
  // For source "en" the FROM slot is named "_from_en", which the package lacks, so the
  // Spanish-to-English bytes are copied under that name.
  WriteFileOrDie(dir_.Join("merged_dict_en_es_25_from_en.bin"),
                 files_["merged_dict_en_es_25_from_es.bin"]);
  auto dictionary = Make(spec);
  // Before any load even empty codes do not count as loaded.
  EXPECT_FALSE(dictionary->IsFullyLoaded("", ""));
  {
    ScopedLogCollector log;
    ASSERT_EQ(dictionary->Load(), DICT_OK);
    // The date comes from the "_both" file's English encoding.
    EXPECT_THAT(log.texts(), Contains("Dictionary build date: 20240315"));
  }
  EXPECT_TRUE(dictionary->IsFullyLoaded());
  // The reverse pair counts as loaded, empty codes stand for the loaded pair, and an unrelated
  // pair does not.
  EXPECT_TRUE(dictionary->IsFullyLoaded("es", "en"));
  EXPECT_TRUE(dictionary->IsFullyLoaded("", ""));
  EXPECT_FALSE(dictionary->IsFullyLoaded("en", "fr"));
  EXPECT_EQ(dictionary->GetBuildDateCarefully(), 20240315u);

  // A second load reads nothing: the files are gone, yet it succeeds.
  for (const auto& [name, bytes] : files_) std::remove(dir_.Join(name).c_str());
  std::remove(dir_.Join("merged_dict_en_es_25_from_en.bin").c_str());
  ScopedLogCollector log;
  EXPECT_EQ(dictionary->Load(), DICT_OK);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              Contains("Loading dictionary when it is already fully loaded."));

  // After an unload the files must be read again.
  EXPECT_EQ(dictionary->Unload(), DICT_OK);
  EXPECT_FALSE(dictionary->IsFullyLoaded("", ""));
  // Unload dropped the bytes, so this Load must read files that are now gone.
  EXPECT_EQ(dictionary->Load(), DICT_FILE_NOT_FOUND);
}

TEST_F(MergedDictionaryTest, MissingRequiredFileIsNotFoundUnlessTheLexiconPackageIsGiven) {
  // With only dictionary_dir set, every file is required, so the missing update fails the load as
  // not found and the ERROR line names its path.
  std::remove(dir_.Join("merged_dict_en_es_25_update.bin").c_str());
  {
    auto dictionary = Make(Spec("es", "en"));
    ScopedLogCollector log;
    EXPECT_EQ(dictionary->Load(), DICT_FILE_NOT_FOUND);
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                Contains("Failed to load a new file: " +
                         dir_.Join("merged_dict_en_es_25_update.bin")));
    EXPECT_FALSE(dictionary->IsFullyLoaded());
  }
  DictSpec spec = Spec("es", "en");
  // Setting both package directories makes the other files optional, so the missing update is
  // skipped silently.
  spec.clear_dictionary_dir();
  spec.mutable_packages()->mutable_dictionary()->set_package_dir(dir_.path());
  spec.mutable_packages()->mutable_offline_dictionary()->set_package_dir(dir_.path());
  auto dictionary = Make(spec);
  EXPECT_TRUE(dictionary->GetPackageFile(PKG_FILE_UPDATE)->IsOptional());
  // The files load; the cross-check then wants the lexicon package, which is not there.
  ScopedLogCollector log;
  EXPECT_EQ(dictionary->Load(), DICT_CORRUPTED);
  EXPECT_THAT(log.texts(), Contains("Failed to cross-check loaded dict."));
  EXPECT_THAT(log.texts(), Not(Contains(HasSubstr("Failed to load a new file"))));
}

TEST_F(MergedDictionaryTest, ChecksumFailureIsCorruptedAndCheckedAgain) {
  DictSpec spec = Spec("es", "en");
  (*spec.mutable_package_file_checksums())["merged_dict_en_es_25_update.bin"] = std::string(64, '0');
  auto dictionary = Make(spec);
  ScopedLogCollector log;
  // The ERROR line names the file whose checksum failed.
  EXPECT_EQ(dictionary->Load(), DICT_CORRUPTED);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains("Failed to load: " + dir_.Join("merged_dict_en_es_25_update.bin")));
  // The failed file's bytes were dropped, so this second Load reads and checks it again and fails
  // the same way.
  EXPECT_EQ(dictionary->Load(), DICT_CORRUPTED);
  EXPECT_FALSE(dictionary->IsFullyLoaded());
}

TEST_F(MergedDictionaryTest, CrossCheckFailureIsCorrupted) {
  std::string both = files_["merged_dict_en_es_25_both.bin"];
  // One flipped bit leaves the file readable and, with no checksum given, only the cross-check can
  // reject it.
  both[60] ^= 1;
  WriteFileOrDie(dir_.Join("merged_dict_en_es_25_both.bin"), both);
  auto dictionary = Make(Spec("es", "en"));
  ScopedLogCollector log;
  EXPECT_EQ(dictionary->Load(), DICT_CORRUPTED);
  EXPECT_THAT(log.texts(), Contains("Failed to cross-check loaded dict."));
  EXPECT_FALSE(dictionary->IsFullyLoaded());
}

TEST_F(MergedDictionaryTest, BuildDateNeedsAWholeHeader) {
  // The file holds only 'x' bytes, so no header in it can be read.
  WriteFileOrDie(dir_.Join("merged_dict_en_es_25_both.bin"), std::string(2415, 'x'));
  auto dictionary = Make(Spec("es", "en"));
  // Before a load nothing has been read, so the date is 0.
  EXPECT_EQ(dictionary->GetBuildDateCarefully(), 0u);
  EXPECT_EQ(dictionary->Load(), DICT_CORRUPTED);
  // The bytes stay after the failed cross-check, yet no build date can be read from them, so the
  // answer is still 0.
  EXPECT_EQ(dictionary->GetBuildDateCarefully(), 0u);
}

TEST_F(MergedDictionaryTest, TranslateNeedsALoadedDictionary) {
  auto dictionary = Make(Spec("es", "en"));
  TranslateRequest request;
  request.set_text("gato");
  ScopedLogCollector log;
  // Without a load, a request is answered NOT_READY with an ERROR line rather than a translation.
  EXPECT_EQ(dictionary->DoTranslate(request).result(),
            translating::offline::service::RESULT_ERROR_NOT_READY);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains("Got a translate request without fully loaded dictionary."));
  std::vector<std::string> outputs;
  // An empty input list succeeds even when unloaded; any input makes the call fail.
  EXPECT_TRUE(dictionary->DoTranslate({}, DecoderWorkerOption(nullptr, 1), &outputs));
  EXPECT_FALSE(dictionary->DoTranslate({"gato"}, DecoderWorkerOption(nullptr, 1), &outputs));
}

TEST_F(MergedDictionaryTest, RequestWithoutLexiconEntriesHasNoLexiconItems) {
  auto dictionary = Make(Spec("es", "en"));
  ASSERT_EQ(dictionary->Load(), DICT_OK);
  TranslateRequest request;
  request.set_text("gato");
  // Lexicon output is asked for, but the package holds no lexicon entries, so the response carries
  // a translation and execution info only.
  request.set_include_lexicon(true);
  const TranslateResponse response = dictionary->DoTranslate(request);
  EXPECT_FALSE(response.has_lexicon_items());
  EXPECT_TRUE(response.has_translation());
  EXPECT_TRUE(response.has_execution_info());

  // A lone 0xff byte as text is answered with INVALID_ARGUMENT, not a translation.
  request.set_text("\xff");
  EXPECT_EQ(dictionary->DoTranslate(request).result(),
            translating::offline::service::RESULT_ERROR_INVALID_ARGUMENT);
}

TEST(ExtractDictionaryZipFileTest, FindsTheDictionaryDirectory) {
  TempDirectory dir;
  const std::string destination = dir.Join("d");
  const std::string zip = dir.Join("p.zip");
  // Only the en_es entry matches the names of the directory it lies in, so it is the "_both" file
  // that gets found.
  podvault_testing::WriteZipOrDie(zip, {{"dict.en_es_25/merged_dict_en_fr_25_both.bin", "x"},
                                        {"dict.en_es_25/merged_dict_en_es_25_both.bin", "y"}});
  ExtractedDictionaryInfo info;
  // The destination must already exist: before mkdir the answer is 10.
  EXPECT_EQ(ExtractDictionaryZipFile(destination, zip, &info), DICT_DIR_NOT_FOUND);
  ASSERT_EQ(mkdir(destination.c_str(), 0755), 0);
  EXPECT_EQ(ExtractDictionaryZipFile(destination, dir.Join("none.zip"), &info),
            DICT_FILE_NOT_FOUND);
  ASSERT_EQ(ExtractDictionaryZipFile(destination, zip, &info), DICT_OK);
  EXPECT_EQ(info.lang1, "en");
  EXPECT_EQ(info.lang2, "es");
  EXPECT_EQ(info.version, "25");
  // The languages and version come from the directory name, and dictionary_dir joins the
  // destination with that name.
  EXPECT_EQ(info.dictionary_dir, destination + "/dict.en_es_25");
  // info may be null, and unpacking over the earlier unpack still succeeds.
  EXPECT_EQ(ExtractDictionaryZipFile(destination, zip, nullptr), DICT_OK);

  const std::string other = dir.Join("o.zip");
  podvault_testing::WriteZipOrDie(other, {{"dict.en_es_25/merged_dict_en_fr_25_both.bin", "x"}});
  ScopedLogCollector log;
  // With only the en_fr entry, no "_both" file matches its directory, so the result is 2 and a log
  // line.
  EXPECT_EQ(ExtractDictionaryZipFile(destination, other, &info), DICT_CORRUPTED);
  EXPECT_THAT(log.texts(), Contains("Missing a dictionary file"));

  const std::string escaping = dir.Join("e.zip");
  // An entry naming a path above the destination fails to unpack, and nothing is written outside
  // the destination.
  podvault_testing::WriteZipOrDie(escaping, {{"../x", "x"}});
  EXPECT_EQ(ExtractDictionaryZipFile(destination, escaping, &info), DICT_CORRUPTED);
  EXPECT_EQ(podvault_testing::ReadFileOrMissing(dir.Join("x")), "<missing>");
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
