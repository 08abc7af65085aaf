/*
 * Tests Dictionary against lexicons built in memory by the lexicon_testing helpers. SampleParts
 * gives a valid en-de file. Each test either looks phrases up in it or changes one part before
 * writing it, to pin the exact status code and message of each load and lookup failure. Results
 * are compared as maps from lower-case part-of-speech names to ordered phrase lists.
 */
#include "translating/offline/dictionary/dictionary.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/lexicon/lexicon_writer.h"
#include "testing/podvault/temp_directory.h"
#include "translating/offline/dictionary/part_of_speech.pb.h"

namespace translating {
namespace offline {
namespace dictionary {
namespace {

using ::lexicon_testing::LexiconEntry;
using ::lexicon_testing::LexiconParts;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// An English-German lexicon: "house" has two nouns and a verb, "run" has no entries of its own
// in x_to_y (it only appears as a target of y_to_x).
LexiconParts SampleParts() {
  // The order of these entries fixes the order within a group, so "Haus" is expected before
  // "Gebäude".
  return lexicon_testing::MakeLexiconParts(
      "en", "de", "2024-05-01",
      {{"house", "Haus", nlp_lex::NOUN},
       {"house", "unterbringen", nlp_lex::VERB},
       {"house", "Gebäude", nlp_lex::NOUN},
       {"go", "gehen", nlp_lex::VERB}},
      {{"Haus", "house", nlp_lex::NOUN}, {"laufen", "run", nlp_lex::VERB}});
}

absl::StatusOr<std::unique_ptr<Dictionary>> Open(const std::string& bytes,
                                                 const std::string& source = "en",
                                                 const std::string& target = "de") {
  // Wraps the bytes in a StringFileHandle, so no file is written.
  return Dictionary::Create(source, target,
                            std::make_shared<lexicon_testing::StringFileHandle>(bytes));
}

std::unique_ptr<Dictionary> OpenOrDie(const std::string& bytes, const std::string& source = "en",
                                      const std::string& target = "de") {
  auto dictionary = Open(bytes, source, target);
  // An open failure is a non-fatal expectation. The null return lets callers stop with ASSERT_NE.
  EXPECT_TRUE(dictionary.ok()) << dictionary.status();
  return dictionary.ok() ? *std::move(dictionary) : nullptr;
}

TEST(DictionaryTest, GroupsTargetsByPartOfSpeechInContentOrder) {
  auto dictionary = OpenOrDie(lexicon_testing::WriteLexiconParts(SampleParts()));
  ASSERT_NE(dictionary, nullptr);
  auto result = dictionary->Lookup("house");
  ASSERT_TRUE(result.ok()) << result.status();
  // The outer match is unordered because LookupResult is a hash map. The inner ElementsAre checks
  // content order within each group.
  EXPECT_THAT(*result, UnorderedElementsAre(Pair("noun", ElementsAre("Haus", "Gebäude")),
                                            Pair("verb", ElementsAre("unterbringen"))));
  EXPECT_EQ(*dictionary->GetBuildDate(), "2024-05-01");
  EXPECT_EQ(dictionary->GetSourceLanguage(), "en");
  EXPECT_EQ(dictionary->GetTargetLanguage(), "de");
}

TEST(DictionaryTest, MissingPhraseOrNoEntriesGiveEmptyMap) {
  auto dictionary = OpenOrDie(lexicon_testing::WriteLexiconParts(SampleParts()));
  ASSERT_NE(dictionary, nullptr);
  // Absent, case-different, empty and target-only phrases all give OK with an empty map, never an
  // error.
  for (const char* phrase : {"castle", "House", "", "run"}) {
    auto result = dictionary->Lookup(phrase);
    ASSERT_TRUE(result.ok()) << phrase << ": " << result.status();
    EXPECT_THAT(*result, IsEmpty()) << phrase;
  }
}

TEST(DictionaryTest, OppositeDirectionSwapsTries) {
  auto dictionary = OpenOrDie(lexicon_testing::WriteLexiconParts(SampleParts()), "de", "en");
  ASSERT_NE(dictionary, nullptr);
  // The de-en direction uses y_trie and y_to_x. The English "house" is then not a source key and
  // gives an empty map.
  EXPECT_THAT(*dictionary->Lookup("laufen"), ElementsAre(Pair("verb", ElementsAre("run"))));
  EXPECT_THAT(*dictionary->Lookup("house"), IsEmpty());
}

TEST(DictionaryTest, CodesAreComparedAfterNormalisation) {
  // Regional and script subtags are dropped by normalisation, so this opens the en-de file.
  auto dictionary = OpenOrDie(lexicon_testing::WriteLexiconParts(SampleParts()), "en-Latn-US",
                              "de-DE");
  ASSERT_NE(dictionary, nullptr);
  EXPECT_THAT(*dictionary->Lookup("go"), ElementsAre(Pair("verb", ElementsAre("gehen"))));
}

TEST(DictionaryTest, ThirdLanguageNamesAllCodes) {
  const auto status = Open(lexicon_testing::WriteLexiconParts(SampleParts()), "en", "fr").status();
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  // The message names the normalised requested codes and the file's codes.
  EXPECT_EQ(status.message(),
            "source or target lang codes are not valid. source_lang_code: en target_lang_code: fr "
            "x_lang_code: en y_lang_code: de");
}

TEST(DictionaryTest, LoadErrors) {
  struct Case {
    const char* name;
    void (*change)(LexiconParts*);
    absl::StatusCode code;
    const char* message;
  };
  // Each case changes one part of a valid file. Most format faults share the kCorrupted message;
  // only missing tries, a missing mapping and the two size mismatches have their own.
  const Case kCases[] = {
      {"identifier", [](LexiconParts* p) { p->identifier = "BD01"; },
       absl::StatusCode::kInternal, "Dictionary flatbuffer corrupted."},
      {"no x code", [](LexiconParts* p) { p->has_x_lang_code = false; },
       absl::StatusCode::kInternal, "Dictionary flatbuffer corrupted."},
      {"no build date", [](LexiconParts* p) { p->has_build_date = false; },
       absl::StatusCode::kInternal, "Dictionary flatbuffer corrupted."},
      {"no trie", [](LexiconParts* p) { p->has_y_trie = false; }, absl::StatusCode::kInternal,
       "Empty trie(s)."},
      {"bad trie", [](LexiconParts* p) { p->x_trie = "not a trie image at all"; },
       absl::StatusCode::kInternal, "Dictionary flatbuffer corrupted."},
      {"no mapping", [](LexiconParts* p) { p->has_x_to_y = false; },
       absl::StatusCode::kInternal, "source to target mapping doesn't exist."},
      {"no index", [](LexiconParts* p) { p->x_to_y.has_index = false; },
       absl::StatusCode::kInternal, "Dictionary flatbuffer corrupted."},
      {"index sizes", [](LexiconParts* p) { p->x_to_y.counts.pop_back(); },
       absl::StatusCode::kInternal, "index vector size mismatch."},
      {"content sizes", [](LexiconParts* p) { p->x_to_y.parts_of_speech.push_back(1); },
       absl::StatusCode::kInternal, "content vector size mismatch."},
  };
  for (const Case& c : kCases) {
    // A fresh SampleParts for every case keeps changes from accumulating across cases.
    LexiconParts parts = SampleParts();
    c.change(&parts);
    const auto status = Open(lexicon_testing::WriteLexiconParts(parts)).status();
    EXPECT_EQ(status.code(), c.code) << c.name;
    EXPECT_EQ(status.message(), c.message) << c.name;
  }
  // A mapping that is absent only in the unused direction is fine.
  LexiconParts parts = SampleParts();
  // Only x_to_y is used for en-de, so dropping y_to_x still opens.
  parts.has_y_to_x = false;
  EXPECT_TRUE(Open(lexicon_testing::WriteLexiconParts(parts)).ok());
}

TEST(DictionaryTest, TruncatedAndGarbageFilesAreCorrupted) {
  const std::string bytes = lexicon_testing::WriteLexiconParts(SampleParts());
  // Empty, tiny and half-length prefixes all give kCorrupted, whether they are rejected by the
  // length check or by the verifier.
  for (size_t size : {size_t{0}, size_t{3}, size_t{8}, bytes.size() / 2}) {
    const auto status = Open(bytes.substr(0, size)).status();
    EXPECT_EQ(status.message(), "Dictionary flatbuffer corrupted.") << size;
  }
}

TEST(DictionaryTest, LookupErrors) {
  // The key id of "house" indexes offsets and counts, so the cases below can edit its own entries.
  const int house = lexicon_testing::KeyId(SampleParts().x_trie, "house");
  ASSERT_GE(house, 0);
  struct Case {
    const char* name;
    void (*change)(LexiconParts*, int);
    absl::StatusCode code;
    const char* message;
  };
  // The cases set the first content slot of "house" to an id past the target trie or to -1,
  // stretch its count to 200, make its offset -2, or give it the unnamed part of speech 24.
  const Case kCases[] = {
      {"target id past trie",
       [](LexiconParts* p, int id) { p->x_to_y.phrase_encodings[p->x_to_y.offsets[id]] = 99; },
       absl::StatusCode::kInternal, "Invalid target phrase encoding."},
      {"negative target id",
       [](LexiconParts* p, int id) { p->x_to_y.phrase_encodings[p->x_to_y.offsets[id]] = -1; },
       absl::StatusCode::kInternal, "Invalid target phrase encoding."},
      {"run past content", [](LexiconParts* p, int id) { p->x_to_y.counts[id] = 200; },
       absl::StatusCode::kOutOfRange, "Looking up index greater or equal to content vector size."},
      {"negative offset", [](LexiconParts* p, int id) { p->x_to_y.offsets[id] = -2; },
       absl::StatusCode::kOutOfRange, "Looking up index greater or equal to content vector size."},
      {"unnamed part of speech",
       [](LexiconParts* p, int id) { p->x_to_y.parts_of_speech[p->x_to_y.offsets[id]] = 24; },
       absl::StatusCode::kNotFound, "Cannot convert: 24 to its Part of Speech Name"},
  };
  for (const Case& c : kCases) {
    LexiconParts parts = SampleParts();
    // These edits keep every vector present and sized consistently, so Load accepts the file and
    // only Lookup fails.
    c.change(&parts, house);
    auto dictionary = OpenOrDie(lexicon_testing::WriteLexiconParts(parts));
    ASSERT_NE(dictionary, nullptr) << c.name;
    const auto status = dictionary->Lookup("house").status();
    EXPECT_EQ(status.code(), c.code) << c.name;
    EXPECT_THAT(std::string(status.message()), HasSubstr(c.message)) << c.name;
  }
}

TEST(DictionaryTest, SourceIdPastIndexIsInvalid) {
  LexiconParts parts = SampleParts();
  const int house = lexicon_testing::KeyId(parts.x_trie, "house");
  ASSERT_GE(house, 0);
  // Cutting both index vectors to `house` entries makes its id equal to their length, while
  // keeping them equal so Load still passes.
  parts.x_to_y.offsets.resize(house);
  parts.x_to_y.counts.resize(house);
  auto dictionary = OpenOrDie(lexicon_testing::WriteLexiconParts(parts));
  ASSERT_NE(dictionary, nullptr);
  const auto status = dictionary->Lookup("house").status();
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Source encoding: " + std::to_string(house) + " is not valid.");
}

TEST(DictionaryTest, OpensByPath) {
  podvault_testing::TempDirectory dir;
  const std::string path = dir.Join("dictionary.bin");
  {
    // The inner scope closes the stream, so the bytes are flushed to disk before Create opens the
    // file.
    std::ofstream file(path, std::ios::binary);
    file << lexicon_testing::WriteLexiconParts(SampleParts());
  }
  auto dictionary = Dictionary::Create("en", "de", path);
  ASSERT_TRUE(dictionary.ok()) << dictionary.status();
  EXPECT_THAT(*(*dictionary)->Lookup("go"), ElementsAre(Pair("verb", ElementsAre("gehen"))));
  // A missing path fails at open time with a non-OK status.
  EXPECT_FALSE(Dictionary::Create("en", "de", dir.Join("missing.bin")).ok());
}

TEST(PartOfSpeechTest, NamesAndParsing) {
  // Numbers 0 and 24 have no name, so Lookup rejects them. Names are upper-case, as the rejected
  // Parse of "noun" shows, which is why Lookup lower-cases them.
  EXPECT_EQ(nlp_lex::PartOfSpeech_Name(static_cast<nlp_lex::PartOfSpeech>(0)), "");
  EXPECT_EQ(nlp_lex::PartOfSpeech_Name(static_cast<nlp_lex::PartOfSpeech>(24)), "");
  EXPECT_EQ(nlp_lex::PartOfSpeech_Name(nlp_lex::PBMT_DICT_POS), "PBMT_DICT_POS");
  nlp_lex::PartOfSpeech value;
  EXPECT_FALSE(nlp_lex::PartOfSpeech_Parse("noun", &value));
  ASSERT_TRUE(nlp_lex::PartOfSpeech_Parse("NOUN", &value));
  EXPECT_EQ(value, nlp_lex::NOUN);
  EXPECT_FALSE(nlp_lex::PartOfSpeech_IsValid(0));
  EXPECT_TRUE(nlp_lex::PartOfSpeech_IsValid(23));
}

}  // namespace
}  // namespace dictionary
}  // namespace offline
}  // namespace translating
