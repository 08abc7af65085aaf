/*
 * Tests DictionaryManager against sentence packages written to a temporary directory. It covers
 * direct and bridged loads, the rule that an equivalent spec keeps its dictionary, how failed
 * loads change what is served, unloading, list translation and concurrent requests. The fixture
 * writes one package per non-English language plus rule files for some directions, and Spec
 * attaches a direction's rules only when that file exists. Several tests remove package files
 * after a load. A later load that fails then shows files were read, and one that succeeds shows
 * the loaded dictionary was kept.
 */
#include "translating/native_app/dictionary/dictionary_manager.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/mergeddict/sentence_package.h"
#include "testing/podvault/temp_directory.h"
#include "thread/threadpool.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::podvault_testing::TempDirectory;
using ::podvault_testing::WriteFileOrDie;
using ::testing::ElementsAre;
using ::testing_mergeddict::SentencePackage;
using ::testing_mergeddict::SentenceRules;
using ::testing_mergeddict::WriteSentencePackage;
using ::translating::offline::service::DictSpec;
using ::translating::offline::service::RESULT_ERROR_NOT_READY;
using ::translating::offline::service::RESULT_ERROR_UNSUPPORTED_DECODER_PROCESS_MODE;
using ::translating::offline::service::RESULT_SUCCESS;
using ::translating::offline::service::TranslateRequest;
using ::translating::offline::service::TranslateResponse;

// Packages of Spanish, German and French paired with English, each in its own directory, with
// sentence rules for some directions. Words translate as whole one-word sentences both ways.
class DictionaryManagerTest : public ::testing::Test {
 protected:
  // Spanish and German rules run into English and the French rules run out of it, so German to
  // English to French is the only bridged route with sentence rules on both legs.
  void SetUp() override {
    Write("es", {"es", {{"gato", "cat"}, {"perro", "dog"}}, {}});
    Write("de", {"de", {{"katze", "cat"}, {"hund", "dog"}}, {}});
    // The French package's third list pairs words with the transliterations the bridged test
    // expects, such as sha for chat.
    Write("fr", {"fr", {{"chat", "cat"}, {"chien", "dog"}}, {{"chat", "sha"}, {"chien", "shyen"}}});
    WriteRules("es", "es_en",
               {{"Buenos días.", "Good morning."}, {"Muchas gracias.", "Thank you very much."}});
    WriteRules("de", "de_en", {{"Guten Morgen.", "Good morning."}});
    WriteRules("fr", "en_fr", {{"Good morning.", "Bonjour."}});
  }

  void Write(const std::string& language, const SentencePackage& package) {
    mkdir(Dir(language).c_str(), 0755);
    for (const auto& [name, bytes] : WriteSentencePackage(package)) {
      WriteFileOrDie(Dir(language) + "/" + name, bytes);
      // The paths are recorded so that RemovePackage deletes exactly this package's files and
      // nothing else.
      written_[language].push_back(Dir(language) + "/" + name);
    }
  }

  void WriteRules(const std::string& language, const std::string& direction,
                  const std::map<std::string, std::string>& rules) {
    WriteFileOrDie(RulesPath(language, direction), SentenceRules(rules));
  }

  std::string Dir(const std::string& language) const { return root_.Join("dict_" + language); }
  std::string RulesPath(const std::string& language, const std::string& direction) const {
    // Rule files live inside the package directory and are named by direction, such as es_en or
    // en_fr.
    return Dir(language) + "/stt_rapid_response_" + direction + ".pb.bin";
  }

  // The spec of one direction, with the rules of that direction when they were written.
  DictSpec Spec(const std::string& source, const std::string& target) const {
    // The package is chosen by the non-English side, so Spec("en", "fr") and Spec("fr", "en") both
    // use dict_fr.
    const std::string& language = source == "en" ? target : source;
    DictSpec spec;
    spec.set_source_language(source);
    spec.set_target_language(target);
    spec.set_dictionary_dir(Dir(language));
    const std::string rules = RulesPath(language, source + "_" + target);
    // The rules file is attached only when it opens; for example, Spec("en", "es") gets none,
    // since only es_en was written.
    if (std::FILE* file = std::fopen(rules.c_str(), "rb")) {
      std::fclose(file);
      spec.set_stt_rapid_response_file(rules);
    }
    return spec;
  }

  // Removes the package files of `language`, so that a later read of them fails.
  void RemovePackage(const std::string& language) {
    for (const std::string& path : written_[language]) std::remove(path.c_str());
  }

  static TranslateResponse Translate(DictionaryManager& manager, const std::string& text,
                                     bool lexicon = false, bool transliteration = false) {
    TranslateRequest request;
    request.set_text(text);
    // Sentence splitting is on, so a text of two sentences is translated sentence by sentence.
    request.set_split_sentences(true);
    request.set_include_lexicon(lexicon);
    request.set_include_transliteration(transliteration);
    return manager.DoTranslate(request);
  }

  TempDirectory root_;
  std::map<std::string, std::vector<std::string>> written_;
};

TEST_F(DictionaryManagerTest, DirectPairTranslatesCoveredSentencesAndRefusesOthers) {
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec("es", "en")), DICT_OK);
  EXPECT_TRUE(manager.FullyLoaded());
  EXPECT_TRUE(manager.FullyLoaded("es", "en"));
  EXPECT_TRUE(manager.FullyLoaded("en", "es")) << "either direction of the loaded pair";
  // German is not part of the loaded pair in either direction.
  EXPECT_FALSE(manager.FullyLoaded("de", "en"));

  const TranslateResponse two = Translate(manager, "Buenos días. Muchas gracias.");
  EXPECT_EQ(two.result(), RESULT_SUCCESS);
  EXPECT_EQ(two.translation(), "Good morning. Thank you very much.");
  EXPECT_EQ(Translate(manager, "perro").translation(), "dog") << "a whole-input entry";

  const TranslateResponse uncovered = Translate(manager, "Buenos días. ¿Qué tal?");
  // One sentence without a rule makes the whole request fail, not just that sentence.
  EXPECT_EQ(uncovered.result(), RESULT_ERROR_UNSUPPORTED_DECODER_PROCESS_MODE);
}

TEST_F(DictionaryManagerTest, EquivalentSpecKeepsTheLoadedDictionaryAndReadsNothing) {
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec("es", "en")), DICT_OK);
  RemovePackage("es");
  std::remove(RulesPath("es", "es_en").c_str());
  // With its files gone, this succeeds only because the equivalent spec reads nothing.
  EXPECT_EQ(manager.LoadDictionary(Spec("es", "en")), DICT_OK);
  DictSpec other_rules = Spec("es", "en");
  // Only the rule files differ from the loaded spec, and that does not break equivalence.
  other_rules.set_stt_rapid_response_file(root_.Join("elsewhere.pb.bin"));
  other_rules.set_pbmt_fallback_rules_file(root_.Join("fallback.pb.bin"));
  EXPECT_EQ(manager.LoadDictionary(other_rules), DICT_OK);
  EXPECT_EQ(Translate(manager, "Muchas gracias.").translation(), "Thank you very much.")
      << "the rules read with the first load stay";

  // A spec for another directory is not equivalent: the files are read, and are gone.
  DictSpec moved = Spec("es", "en");
  moved.set_dictionary_dir(root_.Join("nowhere"));
  EXPECT_EQ(manager.LoadDictionary(moved), DICT_FILE_NOT_FOUND);
  // The failed load emptied slot 0, so the manager is no longer loaded.
  EXPECT_FALSE(manager.FullyLoaded());
  EXPECT_EQ(Translate(manager, "Muchas gracias.").result(), RESULT_ERROR_NOT_READY);
}

TEST_F(DictionaryManagerTest, BridgedPairTranslatesThroughEnglish) {
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "fr")), DICT_OK);
  EXPECT_TRUE(manager.FullyLoaded());
  // Slot 0 is asked about German and slot 1 about French, each with an empty code for English.
  EXPECT_TRUE(manager.FullyLoaded("de", "fr"));
  EXPECT_FALSE(manager.FullyLoaded("es", "fr"));
  EXPECT_FALSE(manager.FullyLoaded("de", "es"));

  const TranslateResponse morning = Translate(manager, "Guten Morgen.");
  EXPECT_EQ(morning.result(), RESULT_SUCCESS);
  EXPECT_EQ(morning.translation(), "Bonjour.");

  // A word: no lexicon items even when asked; the target transliteration is the second pass's.
  const TranslateResponse cat = Translate(manager, "katze", /*lexicon=*/true,
                                          /*transliteration=*/true);
  EXPECT_EQ(cat.translation(), "chat");
  EXPECT_FALSE(cat.has_lexicon_items());
  EXPECT_EQ(cat.target_transliteration(), "sha");
  // When requested, the source transliteration is copied from the first pass; when not requested,
  // as on the next line, it is absent.
  EXPECT_TRUE(cat.has_source_transliteration());
  EXPECT_FALSE(Translate(manager, "katze").has_source_transliteration());

  // The first pass fails on a sentence it does not cover; its failure is the answer.
  EXPECT_EQ(Translate(manager, "Guten Abend.").result(),
            RESULT_ERROR_UNSUPPORTED_DECODER_PROCESS_MODE);
}

TEST_F(DictionaryManagerTest, FailedSecondSpecLeavesTheFirstLoadedAndTheManagerNot) {
  DictionaryManager manager;
  DictSpec missing = Spec("en", "fr");
  missing.set_dictionary_dir(root_.Join("nowhere"));
  // Slot 0 newly reads German and then slot 1 fails, which clears fully_loaded_ because first_kept
  // is false.
  EXPECT_EQ(manager.LoadDictionaryBridged(Spec("de", "en"), missing), DICT_FILE_NOT_FOUND);
  EXPECT_FALSE(manager.FullyLoaded());
  EXPECT_FALSE(manager.FullyLoaded("de", "fr"));
  EXPECT_EQ(Translate(manager, "Guten Morgen.").result(), RESULT_ERROR_NOT_READY);

  // Slot 0 kept the German dictionary: loading the pair again reads only the French files.
  RemovePackage("de");
  // This would fail with DICT_FILE_NOT_FOUND if slot 0 were read again.
  EXPECT_EQ(manager.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "fr")), DICT_OK);
  EXPECT_EQ(Translate(manager, "Guten Morgen.").translation(), "Bonjour.");
}

TEST_F(DictionaryManagerTest, FailedBridgedLoadOverALoadedPairUnloadsIt) {
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionary(Spec("es", "en")), DICT_OK);
  DictSpec missing = Spec("en", "fr");
  missing.set_dictionary_dir(root_.Join("nowhere"));
  // Slot 0 now holds German: the Spanish pair is gone and nothing may translate with German.
  EXPECT_EQ(manager.LoadDictionaryBridged(Spec("de", "en"), missing), DICT_FILE_NOT_FOUND);
  // first_kept is false because German replaced Spanish in slot 0.
  EXPECT_FALSE(manager.FullyLoaded());
  EXPECT_EQ(Translate(manager, "Buenos días.").result(), RESULT_ERROR_NOT_READY);

  // A failing first spec of a bridged pair releases slot 0 under a loaded bridged pair.
  ASSERT_EQ(manager.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "fr")), DICT_OK);
  DictSpec missing_first = Spec("es", "en");
  missing_first.set_dictionary_dir(root_.Join("nowhere"));
  // The Spanish spec is not equivalent to the German one, so slot 0 is emptied before its load
  // fails.
  EXPECT_EQ(manager.LoadDictionaryBridged(missing_first, Spec("en", "fr")), DICT_FILE_NOT_FOUND);
  EXPECT_FALSE(manager.FullyLoaded());
  EXPECT_EQ(Translate(manager, "Guten Morgen.").result(), RESULT_ERROR_NOT_READY);

  // A bridged load that fails on a spec equivalent to nothing in use keeps a direct pair.
  ASSERT_EQ(manager.LoadDictionary(Spec("es", "en")), DICT_OK);
  // Slot 0 is kept and bridged_ is false, so the failing French spec, which only empties slot 1,
  // leaves the direct Spanish pair served.
  EXPECT_EQ(manager.LoadDictionaryBridged(Spec("es", "en"), missing), DICT_FILE_NOT_FOUND);
  EXPECT_TRUE(manager.FullyLoaded());
  EXPECT_EQ(Translate(manager, "Buenos días.").translation(), "Good morning.");
}

TEST_F(DictionaryManagerTest, DirectLoadAfterABridgedOneTranslatesDirectly) {
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "fr")), DICT_OK);
  // Slot 0 keeps German without reading it, and bridged_ is cleared, so the French dictionary
  // still in slot 1 is no longer used.
  ASSERT_EQ(manager.LoadDictionary(Spec("de", "en")), DICT_OK);
  EXPECT_EQ(Translate(manager, "Guten Morgen.").translation(), "Good morning.");
  EXPECT_TRUE(manager.FullyLoaded("de", "en"));
  // Without bridging, slot 0 alone is asked about German to French, and it does not serve French.
  EXPECT_FALSE(manager.FullyLoaded("de", "fr"));
}

TEST_F(DictionaryManagerTest, UnloadEmptiesTheManager) {
  DictionaryManager fresh;
  EXPECT_EQ(fresh.UnloadDictionary(), DICT_OK);
  EXPECT_FALSE(fresh.FullyLoaded());
  // Empty codes do not help when nothing is loaded, because LoadedDictionaries refuses first.
  EXPECT_FALSE(fresh.FullyLoaded("", ""));
  TranslateResponse response = Translate(fresh, "Buenos días.");
  EXPECT_EQ(response.result(), RESULT_ERROR_NOT_READY);
  // A not-ready response sets only its result.
  EXPECT_FALSE(response.has_translation());
  EXPECT_FALSE(response.has_execution_info());

  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "fr")), DICT_OK);
  EXPECT_EQ(manager.UnloadDictionary(), DICT_OK);
  EXPECT_FALSE(manager.FullyLoaded());
  EXPECT_EQ(Translate(manager, "Guten Morgen.").result(), RESULT_ERROR_NOT_READY);
  // Both slots were released: loading the pair again must read its files.
  RemovePackage("fr");
  EXPECT_EQ(manager.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "fr")),
            DICT_FILE_NOT_FOUND);
}

TEST_F(DictionaryManagerTest, ListOfTexts) {
  DictionaryManager manager;
  std::vector<std::string> outputs = {"untouched"};
  // Empty inputs return true before anything else is checked, even with nothing loaded or a null
  // outputs.
  EXPECT_TRUE(manager.DoTranslate({}, nullptr, 1, &outputs)) << "no inputs, nothing loaded";
  EXPECT_TRUE(manager.DoTranslate({}, nullptr, 1, nullptr));
  EXPECT_FALSE(manager.DoTranslate({"Guten Morgen."}, nullptr, 1, &outputs));
  // A refused list leaves outputs exactly as it was.
  EXPECT_THAT(outputs, ElementsAre("untouched"));

  ASSERT_EQ(manager.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "fr")), DICT_OK);
  // The pool and the worker count are handed to both passes of the bridged list translation.
  ThreadPool pool(2);
  pool.StartWorkers();
  ASSERT_TRUE(manager.DoTranslate({"Guten Morgen.", "hund"}, &pool, 2, &outputs));
  EXPECT_THAT(outputs, ElementsAre("Bonjour.", "chien"));

  ASSERT_EQ(manager.LoadDictionary(Spec("es", "en")), DICT_OK);
  // After the direct load, the list goes through slot 0 only.
  ASSERT_TRUE(manager.DoTranslate({"gato", "Muchas gracias."}, nullptr, 1, &outputs));
  EXPECT_THAT(outputs, ElementsAre("cat", "Thank you very much."));
}

TEST_F(DictionaryManagerTest, ConcurrentRequestsAreSerialised) {
  DictionaryManager manager;
  ASSERT_EQ(manager.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "fr")), DICT_OK);
  // Each thread stores its last translation, or "failed" as soon as any of its requests fails.
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) {
        // Even-numbered threads send a sentence and odd-numbered ones a single word, so both kinds
        // of request interleave under the lock.
        const std::string text = i % 2 == 0 ? "Guten Morgen." : "hund";
        const TranslateResponse response = Translate(manager, text);
        if (response.result() != RESULT_SUCCESS) {
          results[i] = "failed";
          return;
        }
        results[i] = response.translation();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(results, ElementsAre("Bonjour.", "chien", "Bonjour.", "chien"));
}

TEST(DictionaryManagerDeathTest, CallerMistakesStop) {
  DictionaryManager manager;
  DictSpec spec;
  // LoadSlot checks the slot before it looks at the spec, so an empty spec is enough here.
  EXPECT_DEATH(manager.LoadDictionaryUnsafe(spec, 2), "slot must be 0 or 1");
  EXPECT_DEATH(manager.UnloadDictionaryUnsafe(-1), "slot must be 0 or 1");
  // The outputs check comes before the loaded check, so even an unloaded manager stops here.
  EXPECT_DEATH(manager.DoTranslate({"text"}, nullptr, 1, nullptr), "outputs");
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
