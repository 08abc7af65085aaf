/*
 * Tests MergedDictState's initialisation, re-initialisation, validity and build date. Small
 * dictionaries are built in memory with the test writers and loaded through LoadedDictionary.
 * Lexicons are built with the lexicon writer. Several tests change the loaded state directly: they
 * shrink a file's size, attach a lexicon, or plant a patched translates buffer, then check how the
 * free functions react. The directory and package forms are also run one after the other on the
 * same state, to show which fields each form keeps.
 */
#include "translating/native_app/dictionary/merged_dict_state.h"

#include <map>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "testing/lexicon/lexicon_writer.h"
#include "testing/mergeddict/loaded_dictionary.h"
#include "testing/mergeddict/merged_dict_writer.h"
#include "translating/offline/dictionary/dictionary.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using testing_mergeddict::EncodingDescription;
using testing_mergeddict::kSideA;
using testing_mergeddict::LoadedDictionary;
using testing_mergeddict::MergedDictWriter;

// Fixed, distinct rule file names, so the tests can tell which argument landed in which field.
void InitFromDirectory(absl::string_view src, absl::string_view trg, MergedDictState* state) {
  InitMergedDict(src, trg, "fallback.rules", "nmt.rules", "stt.rules", "src_translit.rules",
                 "trg_translit.rules", "/models/pkg", state);
}

// An en-es lexicon with one entry in each direction and the given date text. On a build error it
// records a test failure and returns null, which the callers assert against.
std::unique_ptr<offline::dictionary::Dictionary> Lexicon(const std::string& build_date) {
  const std::string bytes = lexicon_testing::WriteLexicon(
      "en", "es", build_date, {{"house", "casa", 1}}, {{"casa", "house", 1}});
  auto lexicon = offline::dictionary::Dictionary::Create(
      "en", "es", std::make_shared<lexicon_testing::StringFileHandle>(bytes));
  EXPECT_TRUE(lexicon.ok()) << lexicon.status();
  return lexicon.ok() ? std::move(*lexicon) : nullptr;
}

// One file holding a side-A Encoding segment that carries `build_date`, followed by one shared
// word list. This is enough for LoadedDictionary to load, and for GetBuildDate to find the date in
// the leading segment.
std::map<std::string, std::string> DictionaryFiles(uint32_t build_date) {
  MergedDictWriter writer("en", "es");
  writer.StartFile(writer.PackageFileName("_both.bin"));
  EncodingDescription english;
  english.build_date = build_date;
  writer.AddEncoding(kSideA, english);
  writer.AddWordList(kSegSharedWordsLangA, {"cat"});
  return writer.Finish();
}

// A default-constructed state has no files and no lexicon. It must be invalid and report date 0
// without touching any file memory.
TEST(MergedDictStateTest, NewStateIsEmpty) {
  MergedDictState state;
  EXPECT_TRUE(state.files.empty());
  EXPECT_EQ(state.src_side, 0);
  EXPECT_EQ(state.cost_map, nullptr);
  EXPECT_FALSE(state.c2c_converter.has_value());
  EXPECT_FALSE(state.is_pbmt_supported);
  EXPECT_TRUE(state.decoder_options.mode_options.empty());
  EXPECT_EQ(state.nmt_decoder_options.ByteSizeLong(), 0u);
  EXPECT_FALSE(IsValidDictionary(state));
  EXPECT_EQ(GetBuildDate(&state), 0u);
}

// The same state is re-initialised three times, so each expectation also shows that `src_side` is
// recomputed rather than kept. The last call uses the package form with empty locations, where
// "zh" sorting before "zh-Hant" gives side 1.
TEST(MergedDictStateTest, SourceSideFollowsByteOrderOfTheCodes) {
  MergedDictState state;
  InitFromDirectory("es", "en", &state);
  EXPECT_EQ(state.src_side, 1);
  InitFromDirectory("en", "es", &state);
  EXPECT_EQ(state.src_side, 0);
  InitMergedDict("zh-Hant", "zh", {}, {}, {}, {}, {}, "", "", "", "", &state);
  EXPECT_EQ(state.src_side, 1);
}

// "zh-Hant" maps to the package name "zh", which is why the neural package is "translate_zhen" and
// the source transliteration package is "translit_zh".
TEST(MergedDictStateTest, DirectoryFormPackageLocations) {
  MergedDictState state;
  InitFromDirectory("zh-Hant", "en", &state);
  EXPECT_EQ(state.src_lang_code, "zh-Hant");
  EXPECT_EQ(state.trg_lang_code, "en");
  EXPECT_EQ(state.dictionary_package.package_dir, "/models/pkg");
  EXPECT_EQ(state.nmt_v2_package.package_dir, "/models/pkg/translate_zhen");
  EXPECT_EQ(state.src_translit_package.package_dir, "/models/pkg/translit_zh");
  EXPECT_EQ(state.trg_translit_package.package_dir, "/models/pkg/translit_en");
  EXPECT_TRUE(state.nmt_v2_package.file_uri_map.empty());
  EXPECT_EQ(state.pbmt_fallback_rules_file, "fallback.rules");
  EXPECT_EQ(state.nmt_rapid_response_file, "nmt.rules");
  EXPECT_EQ(state.stt_rapid_response_file, "stt.rules");
  EXPECT_EQ(state.src_translit_rapid_response_file, "src_translit.rules");
  EXPECT_EQ(state.trg_translit_rapid_response_file, "trg_translit.rules");
  EXPECT_TRUE(state.offline_dictionary_package.package_dir.empty());
}

// The first call sets the fallback rule file. The package form passes none, so the expectation at
// 454 shows the earlier value surviving.
TEST(MergedDictStateTest, PackageFormKeepsTheFallbackRuleFile) {
  MergedDictState state;
  InitFromDirectory("es", "en", &state);
  PackageFileInfo dictionary{"", {{"merged_dict_en_es_25_both.bin", "file:/a/both.bin"}}};
  PackageFileInfo lexicon{"/lex", {}};
  InitMergedDict("en", "es", dictionary, {"/nmt", {}}, {"/t1", {}}, {"/t2", {}}, lexicon,
                 "nmt2.rules", "stt2.rules", "s.rules", "t.rules", &state);
  EXPECT_EQ(state.pbmt_fallback_rules_file, "fallback.rules");
  EXPECT_EQ(state.src_side, 0);
  EXPECT_EQ(state.dictionary_package.file_uri_map, dictionary.file_uri_map);
  EXPECT_EQ(state.nmt_v2_package.package_dir, "/nmt");
  EXPECT_EQ(state.trg_translit_package.package_dir, "/t2");
  EXPECT_EQ(state.offline_dictionary_package.package_dir, "/lex");
  EXPECT_EQ(state.nmt_rapid_response_file, "nmt2.rules");
  EXPECT_EQ(state.trg_translit_rapid_response_file, "t.rules");

  // The directory form leaves the lexicon location alone.
  InitFromDirectory("en", "es", &state);
  // The package form had set the lexicon location to "/lex", and the directory form leaves it as
  // it was.
  EXPECT_EQ(state.offline_dictionary_package.package_dir, "/lex");
}

// Loaded as es to en, so `src_side` starts at 1 and the expectation at 478 shows the reset.
TEST(MergedDictStateTest, ReInitForgetsTheLoadedData) {
  std::unique_ptr<LoadedDictionary> dict =
      LoadedDictionary::Load("es", "en", DictionaryFiles(20240101));
  ASSERT_NE(dict, nullptr);
  MergedDictState& state = dict->state();
  // A buffer is planted so that the test can see re-initialisation free it.
  state.patched_translates.reset(new uint8_t[16]);
  ReInitMergedDict(&state);
  EXPECT_TRUE(state.files.empty());
  EXPECT_TRUE(state.segments.empty());
  EXPECT_TRUE(state.src_lang_code.empty());
  EXPECT_EQ(state.src_side, 0);
  EXPECT_EQ(state.patched_translates, nullptr);
  EXPECT_FALSE(IsValidDictionary(state));
}

// Covers both ways of being valid: loaded files with no lexicon, and a lexicon with no files.
TEST(MergedDictStateTest, ValidWithFilesOrALexicon) {
  std::unique_ptr<LoadedDictionary> dict =
      LoadedDictionary::Load("en", "es", DictionaryFiles(20240101));
  ASSERT_NE(dict, nullptr);
  EXPECT_TRUE(IsValidDictionary(dict->state()));

  MergedDictState lexicon_only;
  lexicon_only.offline_dictionary = Lexicon("2021-03-04");
  ASSERT_NE(lexicon_only.offline_dictionary, nullptr);
  EXPECT_TRUE(IsValidDictionary(lexicon_only));
}

// The date written into the Encoding segment, 20190517, comes back unchanged through the raw read
// of the first file.
TEST(MergedDictStateTest, BuildDateOfTheFirstFile) {
  std::unique_ptr<LoadedDictionary> dict =
      LoadedDictionary::Load("en", "es", DictionaryFiles(20190517));
  ASSERT_NE(dict, nullptr);
  MergedDictState& state = dict->state();
  // Guards the shortened-size check below. It would prove nothing if the file were already shorter
  // than the 2416 bytes the header names.
  ASSERT_GE(state.files[0].size, 2416u);
  EXPECT_EQ(GetBuildDate(&state), 20190517u);

  const MemoryArea whole = state.files[0];
  // One byte short. The length check must fail before any byte is read.
  state.files[0].size = 2415;
  EXPECT_EQ(GetBuildDate(&state), 0u) << "too short to hold the first Encoding segment";
  // Puts the original size back, leaving the loaded state as it was.
  state.files[0] = whole;
}

// A raw segment of another kind comes first, padded with 2400 zero bytes. The file is then long
// enough and carries the signature, but its first segment is not an Encoding one, so the date is
// 0.
TEST(MergedDictStateTest, NoBuildDateWithoutALeadingEncodingSegment) {
  MergedDictWriter writer("en", "es");
  writer.StartFile(writer.PackageFileName("_both.bin"));
  testing_mergeddict::RawSegment padding;
  padding.kind = kSegZeroUnusedA;
  padding.words = {0, 0, 0, 0};
  padding.body = std::string(2400, '\0');
  writer.AddRawSegment(padding);
  writer.AddEncoding(kSideA, EncodingDescription());
  std::unique_ptr<LoadedDictionary> dict = LoadedDictionary::Load("en", "es", writer.Finish());
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(GetBuildDate(&dict->state()), 0u);
}

// Files carrying 20190517 are loaded, yet an attached lexicon decides the result. When the
// lexicon's text is not a number, the result is 0 rather than the file's date.
TEST(MergedDictStateTest, BuildDateOfTheLexiconComesFirst) {
  std::unique_ptr<LoadedDictionary> dict =
      LoadedDictionary::Load("en", "es", DictionaryFiles(20190517));
  ASSERT_NE(dict, nullptr);
  MergedDictState& state = dict->state();
  state.offline_dictionary = Lexicon("2021-03-04");
  EXPECT_EQ(GetBuildDate(&state), 20210304u);
  state.offline_dictionary = Lexicon("March 2021");
  EXPECT_EQ(GetBuildDate(&state), 0u) << "a date that is not a number";
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
