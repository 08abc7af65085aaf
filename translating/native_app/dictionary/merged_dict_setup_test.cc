/*
 * Checks how a dictionary state finds and builds its rule sets, translator, lexicon and
 * transliteration models. ReadRapidResponseData, InitializeOfflineDictionary and
 * InitializeTranslitModel are called directly, and the rest are reached through a whole load with
 * InitAndCrosscheckLoadedDict. Each test writes its package files into a fresh temporary
 * directory. A small merged dictionary is built in memory, and a fake model factory records every
 * translator and romaniser it is asked for instead of building real ones. Log collectors check
 * which errors and warnings a load reports.
 */
#include "translating/native_app/dictionary/merged_dict_setup.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/log/globals.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/lexicon/lexicon_writer.h"
#include "testing/mergeddict/fake_model_factory.h"
#include "testing/mergeddict/merged_dict_writer.h"
#include "testing/scoped_log_collector.h"
#include "translating/native_app/dictionary/merged_dict_crosscheck.h"
#include "translating/offline/dictionary/dictionary.h"
#include "translating/offline/podvault/file_handle.h"
#include "translating/offline/rapid_response/rapid_response_rules.pb.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_mergeddict::EncodingDescription;
using testing_mergeddict::FakeModelFactory;
using testing_mergeddict::kSideA;
using testing_mergeddict::kSideB;
using testing_mergeddict::MergedDictWriter;
using testing_util::ScopedLogCollector;

// Bytes every protocol-buffer message parses: one unknown varint field.
constexpr char kSpecBytes[] = "\xc0\x3e\x01";

// Turns read bytes into a string so expectations can compare them with literals and print them on
// failure.
std::string Bytes(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "/setupXXXXXX";
    // mkdtemp replaces the trailing X's of pattern in place, so afterwards pattern holds the
    // created directory's name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    MergedDictWriter writer("en", "es");
    writer.StartFile(writer.PackageFileName("_both.bin"));
    writer.AddEncoding(kSideA, EncodingDescription());
    writer.AddEncoding(kSideB, EncodingDescription());
    writer.AddWordList(kSegSharedWordsLangA, {"cat"});
    writer.AddWordList(kSegSharedWordsLangB, {"gato"});
    // Only one file was started, so the first entry of the writer's output is the dictionary file.
    const std::string bytes = writer.Finish().begin()->second;
    // The bytes are copied into 64-bit words so the dictionary memory is 8-byte aligned; a 20-byte
    // file takes 20/8+1 = 3 words (24 bytes), and a 16-byte file also takes 3, one spare.
    storage_.resize(bytes.size() / 8 + 1);
    std::memcpy(storage_.data(), bytes.data(), bytes.size());
    // dictionary_ points into storage_, so storage_ must not be resized or destroyed while a state
    // refers to it.
    dictionary_ = {reinterpret_cast<const uint8_t*>(storage_.data()),
                   static_cast<uint32_t>(bytes.size())};
  }

  // Writes `bytes` to `name` under the test directory (creating one level of directory) and
  // returns its path.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    const size_t slash = name.rfind('/');
    // Only the last directory level is created, and a failing mkdir for an existing directory is
    // ignored; "pkg/rules.pb.bin" works, but deeper paths do not.
    if (slash != std::string::npos) mkdir((dir_ + "/" + name.substr(0, slash)).c_str(), 0755);
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }

  // The directory form for `src` into `trg` under the test directory, with the dictionary file.
  void InitDirectory(const std::string& src, const std::string& trg,
                     const std::string& stt_rules = "") {
    // dir_ is the package directory, so translator, rule and transliteration files written under
    // it are found by name; stt_rules goes in as the explicit sentence-rule path.
    InitMergedDict(src, trg, "", "", stt_rules, "", "", dir_, &state_);
    state_.model_factory = &factory_;
    state_.files.push_back(dictionary_);
  }

  // The package form; `with_dictionary` adds the dictionary file.
  void InitPackages(const PackageFileInfo& nmt_v2, const PackageFileInfo& offline_dictionary,
                    bool with_dictionary = true) {
    // dir_ serves as the dictionary package, while nmt_v2 and offline_dictionary may each be a
    // directory or a URI map.
    InitMergedDict("en", "es", PackageFileInfo{dir_, {}}, nmt_v2, {}, {}, offline_dictionary, "",
                   "", "", "", &state_);
    state_.model_factory = &factory_;
    // Leaving the dictionary out gives a state whose only content is the lexicon package.
    if (with_dictionary) state_.files.push_back(dictionary_);
  }

  std::string dir_;
  // Backing store for dictionary_, kept as 64-bit words for alignment.
  std::vector<uint64_t> storage_;
  MemoryArea dictionary_;
  // Records each model request; tests choose which languages it romanises and which of those need
  // files.
  FakeModelFactory factory_;
  MergedDictState state_;
};

TEST_F(SetupTest, ReadRapidResponseDataFindsTheFile) {
  const std::string path = WriteFile("pkg/rules.pb.bin", "package rules");
  const std::string explicit_path = WriteFile("explicit.pb.bin", "explicit rules");
  const PackageFileInfo directory{dir_ + "/pkg", {}};
  const PackageFileInfo uris{"", {{"rules.pb.bin", path}, {"empty.pb.bin", ""}}};
  struct Case {
    std::string explicit_path;
    PackageFileInfo package;
    std::string name;
    std::string want;
  };
  // The explicit path wins over the package. A name that is absent from the directory, mapped to
  // an empty URI, absent from the map, or asked of an empty package gives empty bytes, not an
  // error.
  for (const Case& c : std::vector<Case>{
           {explicit_path, directory, "rules.pb.bin", "explicit rules"},
           {"", directory, "rules.pb.bin", "package rules"},
           {"", directory, "other.pb.bin", ""},
           {"", uris, "rules.pb.bin", "package rules"},
           {"", uris, "empty.pb.bin", ""},
           {"", uris, "other.pb.bin", ""},
           {"", {}, "rules.pb.bin", ""},
       }) {
    absl::StatusOr<std::vector<uint8_t>> bytes =
        ReadRapidResponseData(c.explicit_path, c.package, c.name);
    ASSERT_TRUE(bytes.ok()) << c.name << ": " << bytes.status();
    EXPECT_EQ(Bytes(*bytes), c.want) << c.explicit_path << " " << c.name;
  }
  // Only an explicit path that cannot be read is an error.
  EXPECT_FALSE(ReadRapidResponseData(dir_ + "/missing.pb.bin", directory, "rules.pb.bin").ok());
}

TEST_F(SetupTest, MissingExplicitSentenceRulesFailTheLoadButAMissingPackageFileDoesNot) {
  InitDirectory("en", "es");
  // The package directory holds no sentence-rule file, so the load succeeds and the rules stay
  // unset.
  EXPECT_TRUE(InitAndCrosscheckLoadedDict(&state_));
  EXPECT_EQ(state_.stt_rapid_response, nullptr);

  // An explicit sentence-rule path that names no file fails the whole load and logs a warning.
  InitDirectory("en", "es", dir_ + "/stt_rapid_response_en_es.pb.bin");
  ScopedLogCollector log;
  EXPECT_FALSE(InitAndCrosscheckLoadedDict(&state_));
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), Not(IsEmpty()));
}

TEST_F(SetupTest, SentenceRulesComeFromTheLexiconPackageWhenThereIsOne) {
  offline::STTRapidResponseRules rules;
  auto* rule = rules.add_rules();
  rule->set_source("hola");
  rule->set_target("hello");
  WriteFile("lexicon/stt_rapid_response_en_es.pb.bin", rules.SerializeAsString());
  WriteFile("lexicon/dictionary.bin",
            lexicon_testing::WriteLexicon("en", "es", "2024-01-02", {{"cat", "gato", 1}},
                                          {{"gato", "cat", 1}}));
  // dir_ is also the dictionary package, but the rule loaded is the one in the lexicon package.
  InitPackages({}, PackageFileInfo{dir_ + "/lexicon", {}});
  ASSERT_TRUE(InitAndCrosscheckLoadedDict(&state_));
  ASSERT_NE(state_.stt_rapid_response, nullptr);
  std::string target;
  // The stored rule maps its source sentence to its target, which shows the serialized message was
  // read.
  EXPECT_TRUE(state_.stt_rapid_response->ApplyRules("hola", &target));
  EXPECT_EQ(target, "hello");
}

TEST_F(SetupTest, LexiconOnlyPackagePassesWithoutDictionaryFiles) {
  WriteFile("lexicon/dictionary.bin",
            lexicon_testing::WriteLexicon("en", "es", "2024-01-02", {{"cat", "gato", 1}},
                                          {{"gato", "cat", 1}}));
  InitPackages({}, PackageFileInfo{dir_ + "/lexicon", {}}, /*with_dictionary=*/false);
  ASSERT_TRUE(InitAndCrosscheckLoadedDict(&state_));
  EXPECT_TRUE(state_.segments.empty());
  EXPECT_NE(state_.offline_dictionary, nullptr);
  EXPECT_EQ(state_.src_encoding, nullptr);
  // With no merged files to take it from, the build date is the lexicon's date string read as a
  // number.
  EXPECT_EQ(GetBuildDate(&state_), 20240102u);
}

TEST_F(SetupTest, LexiconPackageWithoutItsFileFailsTheLoad) {
  mkdir((dir_ + "/lexicon").c_str(), 0755);
  // Neither the directory form nor the URI-map form holds dictionary.bin, so each fails the load
  // and logs the dictionary error.
  for (const PackageFileInfo& package :
       {PackageFileInfo{dir_ + "/lexicon", {}},
        PackageFileInfo{"", {{"other.bin", dir_ + "/lexicon/other.bin"}}}}) {
    InitPackages({}, package);
    ScopedLogCollector log;
    EXPECT_FALSE(InitAndCrosscheckLoadedDict(&state_));
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                Contains(HasSubstr("Failed to initialize dictionary: ")));
  }
  // After the loop, state_ still names the URI-map package, so a direct call returns that
  // package's error.
  EXPECT_THAT(InitializeOfflineDictionary(&state_).message(), Not(IsEmpty()));
  // Clearing the package turns the failure into the INTERNAL "nothing to load" error.
  state_.offline_dictionary_package = {};
  EXPECT_EQ(InitializeOfflineDictionary(&state_),
            absl::InternalError("Nothing to load in STT and lexicon dictionary."));
}

TEST_F(SetupTest, TranslatorFromAPackageDirectoryGetsEmptyRulesWithoutARuleFile) {
  // For es into en, the translator package is the "translate_esen" directory under the package
  // directory.
  WriteFile("translate_esen/translation_model.pb", kSpecBytes);
  WriteFile("translate_esen/processor_spec.pb", kSpecBytes);
  InitDirectory("es", "en");
  ASSERT_TRUE(InitAndCrosscheckLoadedDict(&state_));
  EXPECT_THAT(factory_.translator_dirs, ElementsAre(dir_ + "/translate_esen"));
  // Without a rule file, the translator is still built, with empty rule bytes.
  EXPECT_THAT(factory_.translator_rapid_responses, ElementsAre(""));
  EXPECT_NE(state_.offline_translator, nullptr);

  // The rule file in the translator package is read and passed as the translator's rule bytes.
  WriteFile("translate_esen/nmt_rapid_response_es_en.pb.bin", "neural rules");
  InitDirectory("es", "en");
  ASSERT_TRUE(InitAndCrosscheckLoadedDict(&state_));
  EXPECT_EQ(factory_.translator_rapid_responses.back(), "neural rules");
}

TEST_F(SetupTest, MissingTranslatorPackageIsNotAnError) {
  InitDirectory("es", "en");
  ScopedLogCollector log;
  EXPECT_TRUE(InitAndCrosscheckLoadedDict(&state_));
  // A missing translator package is not an error: nothing is logged at error or warning level.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), IsEmpty());
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), IsEmpty());
  EXPECT_EQ(state_.offline_translator, nullptr);

  // Asked for, the absence is told at verbosity 1.
  absl::SetGlobalVLogLevel(1);
  InitDirectory("es", "en");
  EXPECT_TRUE(InitAndCrosscheckLoadedDict(&state_));
  // Verbosity is reset at once, so later loads in this process log at the default level.
  absl::SetGlobalVLogLevel(0);
  bool told = false;
  // The collector spans both loads, so its lines are searched for the one message logged at
  // verbosity 1.
  for (const ScopedLogCollector::Line& line : log.lines()) {
    told = told || (line.text == "podvault file uri map is empty." && line.verbosity == 1);
  }
  EXPECT_TRUE(told);
}

TEST_F(SetupTest, UnparsableTranslatorSpecFailsTheLoad) {
  // The model spec written here fails to parse, and the error must name its path.
  const std::string model_spec = WriteFile("translate_esen/translation_model.pb", "\xff\xff");
  WriteFile("translate_esen/processor_spec.pb", kSpecBytes);
  InitDirectory("es", "en");
  ScopedLogCollector log;
  EXPECT_FALSE(InitAndCrosscheckLoadedDict(&state_));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains(HasSubstr("Failed to initialize V2 translator: ")));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains(HasSubstr("Failed to parse pb: " + model_spec)));
}

TEST_F(SetupTest, TranslatorUriMapWithoutTheModelSpecFails) {
  const std::string processor = WriteFile("v2/processor_spec.pb", kSpecBytes);
  InitPackages(PackageFileInfo{"", {{"processor_spec.pb", processor}}}, {});
  ScopedLogCollector log;
  EXPECT_FALSE(InitAndCrosscheckLoadedDict(&state_));
  // The expected text comes from FileHandle::Create itself, so the test does not depend on its
  // wording.
  const absl::Status empty_uri =
      offline::podvault::FileHandle::Create("").status();
  ASSERT_FALSE(empty_uri.ok());
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains(HasSubstr("Failed to initialize V2 translator: ")));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains(HasSubstr(std::string(empty_uri.message()))));
  // The translator is never created, so the factory records no file names.
  EXPECT_THAT(factory_.translator_file_names, IsEmpty());
}

TEST_F(SetupTest, TranslatorUriMapHandsEveryOtherFileToTheTranslator) {
  // Map keys are the names; the rule file's URI points at a file with a different name on disk,
  // which shows it is found by key.
  const PackageFileInfo package{
      "",
      {{"translation_model.pb", WriteFile("v2/translation_model.pb", kSpecBytes)},
       {"processor_spec.pb", WriteFile("v2/processor_spec.pb", kSpecBytes)},
       {"nmt_rapid_response_en_es.pb.bin", WriteFile("v2/rules.pb.bin", "neural rules")},
       {"weights.bin", WriteFile("v2/weights.bin", "weights")},
       {"vocab.spm", WriteFile("v2/vocab.spm", "vocabulary")}}};
  InitPackages(package, {});
  ASSERT_TRUE(InitAndCrosscheckLoadedDict(&state_));
  // Only the files other than the two specs and the rule file reach the translator, in one list
  // for the single translator built.
  EXPECT_THAT(factory_.translator_file_names,
              ElementsAre(ElementsAre("vocab.spm", "weights.bin")));
  EXPECT_THAT(factory_.translator_rapid_responses, ElementsAre("neural rules"));
}

TEST_F(SetupTest, TranslitModelNeedingFilesWithoutItsDirectoryIsSkipped) {
  // es is supported and needs model files, but the package directory has no translit_es directory.
  factory_.translit_languages = {"es"};
  factory_.translit_languages_needing_files = {"es"};
  InitDirectory("es", "en");
  ScopedLogCollector log;
  ASSERT_TRUE(InitAndCrosscheckLoadedDict(&state_));
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              Contains("Transliteration model directory does not exist."));
  EXPECT_EQ(state_.src_translit_model, nullptr);
  // The romaniser is never asked for, so the source model stays unset.
  EXPECT_THAT(factory_.romanizer_calls, IsEmpty());
}

TEST_F(SetupTest, TranslitModelsAreBuiltFromTheirPackages) {
  factory_.translit_languages = {"es", "en"};
  factory_.translit_languages_needing_files = {"es"};
  // An empty directory is enough, because the fake romaniser only records the path it gets.
  mkdir((dir_ + "/translit_es").c_str(), 0755);
  InitDirectory("es", "en");
  ASSERT_TRUE(InitAndCrosscheckLoadedDict(&state_));
  // Each call is recorded as the language, then the directory; en needs no files, so its directory
  // part is empty.
  EXPECT_THAT(factory_.romanizer_calls, ElementsAre("es " + dir_ + "/translit_es", "en "));

  factory_.romanizer_calls.clear();
  std::unique_ptr<const translit::api::TranslitModel> model;
  const PackageFileInfo uris{
      "",
      {{"translit_rapid_response_es.pb.bin", WriteFile("t/rules.pb.bin", "rules")},
       {"model.bin", WriteFile("t/model.bin", "model")}}};
  // In URI-map form, the romaniser gets the map's files under their names, with the rule file left
  // out.
  ASSERT_TRUE(InitializeTranslitModel(state_, "es", "", uris, &model).ok());
  EXPECT_THAT(factory_.romanizer_calls, ElementsAre("es files: model.bin"));

  ScopedLogCollector log;
  // With neither a directory nor a map, a language needing files logs two warnings and still
  // returns OK.
  ASSERT_TRUE(InitializeTranslitModel(state_, "es", "", {}, &model).ok());
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("not able to create transliteration model due to empty package dir "
                          "and podvault file uri map",
                          "Transliterator is not created."));
  EXPECT_FALSE(InitializeTranslitModel(state_, "es", dir_ + "/none.pb.bin", uris, &model).ok())
      << "an explicit rule file must exist";
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
