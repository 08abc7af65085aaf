/*
 * Tests the sentence router over small dictionaries built in memory by `MergedDictWriter`, plus
 * hand-written decoders, translator and transliteration model that each record what they were
 * asked into one shared `CallLog`. `RouterTest` installs process-wide decoder hooks that append
 * "+pp" on postprocessing and wrap word-piece undoing in "undo(...)". Each expected string
 * therefore shows which steps a text went through, and the event log shows which path got which
 * sentence, in which order and on which thread. Each test adds only the parts of the state it
 * needs, then calls `DoTranslate` or `TranslateSentences`. `TearDown` restores the hooks that were
 * installed before the test.
 */
#include "translating/native_app/dictionary/merged_dict_translation.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/synchronization/mutex.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lexiscop/decoder/offline_decoder_base.h"
#include "nlp/lexiscop/nmt_decoder/offline_batch_decoder_eigen.h"
#include "nlp/plenk/translit/api/translit_model.h"
#include "nlp/preproc/internal/normalize_utf8.h"
#include "testing/lexicon/lexicon_writer.h"
#include "testing/mergeddict/loaded_dictionary.h"
#include "testing/mergeddict/merged_dict_writer.h"
#include "thread/threadpool.h"
#include "translating/native_app/dictionary/merged_dict_encoding.h"
#include "translating/offline/dictionary/dictionary.h"
#include "translating/offline/dictionary/part_of_speech.pb.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/nmt_rapid_response.h"
#include "translating/offline/rapid_response/rapid_response_rules.pb.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"
#include "translating/offline/translator/api/translator.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using testing_mergeddict::EncodingDescription;
using testing_mergeddict::kSideA;
using testing_mergeddict::kSideB;
using testing_mergeddict::LoadedDictionary;
using testing_mergeddict::MergedDictWriter;
using testing_mergeddict::PhraseDescription;
using testing_mergeddict::TargetCode;
using translating::offline::DecodeOut;
using translating::offline::service::ExecutionInfo;
using translating::offline::service::Source;
using translating::offline::translator::base::TranslationResult;

// An alternative with this delta is the dictionary's whole-sentence entry for its word: with it,
// `Translate("dog")` answers "perro caliente" on the single-term path.
constexpr uint32_t kWhole = kWholeInputCostCode;

// What the fakes were asked, in order, shared by all of them.
struct CallLog {
  // Guards both fields, because phrase decoders run concurrently on pool workers.
  absl::Mutex mutex;
  std::vector<std::string> events;
  // The thread each phrase decode ran on, so a test can tell pool workers from the calling thread.
  std::set<std::thread::id> phrase_threads;

  void Add(const std::string& event) {
    absl::MutexLock lock(&mutex);
    events.push_back(event);
  }
};

// Translates each token into its first candidate, or "<token>" without one, and records the
// sentence and its thread.
class FakePhraseDecoder : public LexiscopDecoder {
 public:
  // `GetModeOptions` hands out these mode options, so whoever asks this decoder for its
  // preprocessing steps gets "upp:b2a".
  FakePhraseDecoder(int id, CallLog* log) : LexiscopDecoder(DecoderOptions()), id_(id), log_(log) {
    mode_options_.preproc_todo = "upp:b2a";
  }

  // Each token becomes one entry: `src_start` is the token's position, the length is 1, and the
  // target is the first candidate for the word, or "<word>" without one. For example, tokens "cat"
  // and "moose" with a candidate only for "cat" give "gato" and "<moose>", and log "pb0:cat moose"
  // for decoder 0. The test fails if a caller passes a true flag.
  std::vector<TranslationEntry> Decode2(const std::vector<std::pair<int, absl::string_view>>& tokens,
                                        const DecoderCandidateMap& candidates,
                                        bool flag) override {
    EXPECT_FALSE(flag);
    std::vector<std::string> words;
    std::vector<TranslationEntry> entries;
    for (const auto& [position, word] : tokens) {
      words.emplace_back(word);
      TranslationEntry entry;
      entry.src_start = static_cast<int16_t>(position);
      entry.src_length = 1;
      // A word whose candidate set is empty is treated like a word without an entry.
      const auto it = candidates.find(std::string(word));
      entry.target = it == candidates.end() || it->second.empty()
                         ? absl::StrCat("<", word, ">")
                         : it->second.begin()->target;
      entries.push_back(std::move(entry));
    }
    {
      // The lock sits in its own block so that it is released before `Add`, which takes the same
      // mutex; `absl::Mutex` is not reentrant.
      absl::MutexLock lock(&log_->mutex);
      log_->phrase_threads.insert(std::this_thread::get_id());
    }
    // The event is "pb<id>:" followed by the words, each separated by one space. Tests cut it at
    // offsets 3 and 4 to get the decoder and the sentence.
    log_->Add(absl::StrCat("pb", id_, ":", absl::StrJoin(words, " ")));
    return entries;
  }
  const DecoderModeOptions* GetModeOptions() const override { return &mode_options_; }

 private:
  const int id_;
  CallLog* const log_;
  DecoderModeOptions mode_options_;
};

// Decodes "a b" into canned tokens, with one attention row per source token.
class FakeNmtDecoder : public varok_nmt::OfflineBatchDecoderEigen {
 public:
  explicit FakeNmtDecoder(CallLog* log) : log_(log) {}

  // Logs the inputs joined by "|", with " pool" when a pool was passed. Each output takes its
  // tokens from `canned`, or stays empty, and gets one attention row per space-separated source
  // word, each row holding 0.5 for every target token: "the cat" with two canned tokens gives a
  // 2×2 matrix.
  void Decode(const std::vector<std::string>& inputs, ThreadPool* pool,
              std::vector<std::unique_ptr<DecodeOut>>* outputs) override {
    log_->Add(absl::StrCat("nmt1:", absl::StrJoin(inputs, "|"), pool ? " pool" : ""));
    // Cleared first, so the vector ends with exactly one output per input, in input order.
    outputs->clear();
    for (const std::string& input : inputs) {
      auto out = std::make_unique<DecodeOut>();
      const auto it = canned.find(input);
      if (it != canned.end()) out->target_tokens = it->second;
      const std::vector<std::string> sources = absl::StrSplit(input, ' ', absl::SkipEmpty());
      out->attention.assign(sources.size(), std::vector<float>(out->target_tokens.size(), 0.5f));
      outputs->push_back(std::move(out));
    }
  }

  // Maps a whole input sentence to the tokens decoded for it; tests fill it.
  std::map<std::string, std::vector<std::string>> canned;

 private:
  CallLog* const log_;
};

class FakeTranslator : public translating::offline::translator::Translator {
 public:
  explicit FakeTranslator(CallLog* log) : log_(log) {}

  bool IsLanguagePairSupported(absl::string_view source,
                               absl::string_view target) const override {
    // A pair is supported only when "source>target" is in `supported`, such as "en>zh".
    return supported.count(absl::StrCat(source, ">", target)) > 0;
  }
  // Logs "nmt2:source>target:" with the sentences joined by "|", and returns `error` if it is set,
  // before any result is built. Otherwise each sentence gets one instance per text in `parts` (by
  // default one "T(sentence)") and a full translation from `full` (by default "Full(sentence)").
  // The tests find the instance texts in the raw slot and the full translation in the
  // postprocessed slot.
  absl::StatusOr<std::vector<TranslationResult>> Translate(
      absl::string_view source, absl::string_view target,
      absl::Span<const absl::string_view> sentences) const override {
    log_->Add(absl::StrCat("nmt2:", source, ">", target, ":", absl::StrJoin(sentences, "|")));
    if (!error.ok()) return error;
    std::vector<TranslationResult> results;
    for (absl::string_view sentence : sentences) {
      TranslationResult result;
      const auto it = parts.find(std::string(sentence));
      const std::vector<std::string> texts =
          it == parts.end() ? std::vector<std::string>{absl::StrCat("T(", sentence, ")")}
                            : it->second;
      for (const std::string& text : texts) {
        result.instances.emplace_back();
        result.instances.back().postprocessor_input_text = text;
      }
      const auto full_it = full.find(std::string(sentence));
      result.full_translation = full_it == full.end() ? absl::StrCat("Full(", sentence, ")")
                                                      : full_it->second;
      results.push_back(std::move(result));
    }
    return results;
  }

  std::set<std::string> supported;
  std::map<std::string, std::vector<std::string>> parts;
  std::map<std::string, std::string> full;
  // When not OK, every `Translate` call fails with this status.
  absl::Status error;

 private:
  CallLog* const log_;
};

class FakeTranslit : public translit::api::TranslitModel {
 public:
  explicit FakeTranslit(CallLog* log)
      : TranslitModel("xx", "", "Latn", 1, "compact", "", translit::api::METHOD_ICU, "",
                      "translate_ondevice", {}, ""),
        log_(log) {}
  // Logs the text and returns it wrapped as "r(...)", so tests see which text reached the model.
  std::string GetTransliteration(absl::string_view text) const override {
    log_->Add(absl::StrCat("translit:", text));
    return absl::StrCat("r(", text, ")");
  }

 private:
  CallLog* const log_;
};

// Marks postprocessed text and preprocessing, so tests see which step a text went through.
class RouterTest : public ::testing::Test {
 protected:
  // The hooks are process-wide. `saved_hooks_` keeps the ones they replace, so that `TearDown` can
  // put them back.
  void SetUp() override {
    OfflineDecoderHooks hooks;
    // "+pp" at the end of an output proves that the postprocess step ran on exactly that text.
    hooks.postprocess = [](i18n::languages::Language, absl::string_view,
                           absl::string_view target) { return absl::StrCat(target, "+pp"); };
    // "undo(...)" marks a text that went through the word-piece undo hook.
    hooks.undo_wpm_segment = [](absl::string_view pieces) {
      return absl::StrCat("undo(", pieces, ")");
    };
    saved_hooks_ = SetOfflineDecoderHooks(std::move(hooks));
    Load("en", "es");
  }
  void TearDown() override { SetOfflineDecoderHooks(std::move(saved_hooks_)); }

  // An English–Spanish dictionary: "cat" -> "gato"; "dog" -> a phrase with the whole-input
  // alternative "perro caliente"; "big" -> "grande" marked as an adjective and a noun; and
  // transliterations of "gato" and "perro".
  void Load(const std::string& src, const std::string& trg) {
    // The data is always English–Spanish. `src` and `trg` only set the state's codes after
    // loading, so tests can read this data under other language codes.
    MergedDictWriter w("en", "es");
    w.StartFile(w.PackageFileName("_both.bin"));
    w.AddEncoding(kSideA, EncodingDescription());
    w.AddEncoding(kSideB, EncodingDescription());
    // `WordNumber` later maps these words to the numbers the writer gave them, for each side.
    w.AddWordList(kSegSharedWordsLangA, {"cat", "dog", "big", "red"});
    w.AddWordList(kSegSharedWordsLangB, {"gato", "perro", "caliente", "grande", "rojo",
                                         "_pos_adjective__", "_pos_noun_", "_pos_unknown_pos_"});
    auto es = [&](const char* word) { return w.WordNumber(kSideB, word); };
    auto alt = [](int delta, std::vector<uint32_t> words) {
      PhraseDescription::Alternative a;
      a.delta = delta;
      a.words = std::move(words);
      return a;
    };
    // Taken before `AddPhrases`, so the dog, big and red records get `first_phrase`, +1 and +2 in
    // the order they are added, as `AddTranslates` expects.
    const uint32_t first_phrase = w.NextNumber(kSideB);
    PhraseDescription dog{{alt(0, {es("perro")}), alt(kWhole, {es("perro"), es("caliente")})}};
    // A 0 separates an alternative's translation from its part-of-speech words. "big" yields the
    // items (adjective, grande), (noun, grande) and ("", grande rojo), because `StripPos` turns
    // the unknown marker into "". The third alternative has no 0 and yields no item.
    PhraseDescription big{{alt(0, {es("grande"), 0, es("_pos_adjective__"), es("_pos_noun_")}),
                           alt(8, {es("grande"), es("rojo"), 0, es("_pos_unknown_pos_")}),
                           alt(8, {es("rojo")})}};
    // The trailing true makes this a fixed-shape record; `GetLexicon` still reads (adjective,
    // rojo) from it.
    PhraseDescription red{{alt(0, {es("rojo"), 0, es("_pos_adjective__")})}, true};
    w.AddPhrases(kSideB, {dog, big, red});
    // "cat" maps directly to a word, so it has a candidate but no phrase record or lexicon items.
    // The other three map to the phrase records above.
    w.AddTranslates(kSideA, {{w.WordNumber(kSideA, "cat"), TargetCode(es("gato"))},
                             {w.WordNumber(kSideA, "dog"), TargetCode(first_phrase)},
                             {w.WordNumber(kSideA, "big"), TargetCode(first_phrase + 1)},
                             {w.WordNumber(kSideA, "red"), TargetCode(first_phrase + 2)}});
    // Only "gato" and "perro" have entries, so "caliente" and "el" transliterate to nothing.
    w.AddTransliteration(kSideB, {{es("gato"), "GA-TO"}, {es("perro"), "PE-RRO"}});
    dict_ = LoadedDictionary::Load("en", "es", w.Finish());
    // A failed assertion returns from `Load` only, but it fails the test before `state()` would
    // dereference a null `dict_`.
    ASSERT_NE(dict_, nullptr);
    state().src_lang_code = src;
    state().trg_lang_code = trg;
  }

  MergedDictState& state() { return dict_->state(); }

  // Four slots with ids 0 to 3, so the "pb<i>" prefix of an event names the slot that decoded it.
  void AddPhraseDecoders() {
    state().is_pbmt_supported = true;
    for (int i = 0; i < 4; ++i) {
      state().pbmt_decoders[i] = std::make_unique<FakePhraseDecoder>(i, &log_);
    }
  }
  // The state owns the decoder; the returned pointer stays valid while the state keeps it.
  FakeNmtDecoder* AddNmtDecoder() {
    auto decoder = std::make_unique<FakeNmtDecoder>(&log_);
    FakeNmtDecoder* raw = decoder.get();
    state().nmt_decoder = std::move(decoder);
    return raw;
  }
  FakeTranslator* AddTranslator() {
    auto translator = std::make_unique<FakeTranslator>(&log_);
    FakeTranslator* raw = translator.get();
    state().offline_translator = std::move(translator);
    return raw;
  }
  // Rule sources are given in matched form. Lowercase "good morning." answers "Good morning.", and
  // the lexicon test passes its rule source through `NormalizeForMatch`.
  void AddSentenceRules(const std::map<std::string, std::string>& rules) {
    translating::offline::STTRapidResponseRules message;
    for (const auto& [source, target] : rules) {
      auto* rule = message.add_rules();
      rule->set_source(source);
      rule->set_target(target);
    }
    auto created = translating::offline::STTRapidResponse::Create(message.SerializeAsString());
    ASSERT_TRUE(created.ok());
    state().stt_rapid_response = std::move(*created);
  }
  // A sentence containing `pattern` as a substring is routed to the phrase-based path instead of
  // the neural one.
  void AddFallbackPattern(const std::string& pattern) {
    translating::offline::FallbackToPBRules message;
    auto* rule = message.add_rules()->mutable_sub_str_match();
    rule->set_source_pattern(pattern);
    auto created = translating::offline::FallbackToPB::Create(message.SerializeAsString());
    ASSERT_TRUE(created.ok());
    state().fallback_to_pb = std::move(*created);
  }
  // Once `offline_dictionary` is set, the router skips the dictionary's own sentence entries, even
  // for words the lexicon lacks.
  void AddLexicon(const std::vector<lexicon_testing::LexiconEntry>& entries) {
    const std::string bytes = lexicon_testing::WriteLexicon("en", "es", "2024-05-06", entries, {});
    auto created = translating::offline::dictionary::Dictionary::Create(
        "en", "es", std::make_shared<lexicon_testing::StringFileHandle>(bytes));
    ASSERT_TRUE(created.ok()) << created.status();
    state().offline_dictionary = std::move(*created);
  }

  struct Translated {
    absl::Status status;
    std::string translation;
    Source source = translating::offline::service::SOURCE_DEFAULT;
    std::string source_translit;
    std::string target_translit;
    LexiconItems lexicon;
  };
  // Calls the single-text `DoTranslate` with every output requested and keeps only the execution
  // source from the info.
  Translated Translate(const std::string& text, bool split = false) {
    Translated t;
    ExecutionInfo info;
    t.status = DoTranslate(state(), state().src_lang_code, state().trg_lang_code, text, split,
                           &t.source_translit, &t.translation, &t.target_translit, &info,
                           &t.lexicon);
    t.source = info.source();
    return t;
  }

  CallLog log_;
  std::unique_ptr<LoadedDictionary> dict_;
  OfflineDecoderHooks saved_hooks_;
};

// ---- Single-term path ----

TEST_F(RouterTest, OneAnsweredSentenceIsSingleTermAndTwoAreMultipleSentences) {
  // A translator is present, so any sentence the rules missed would show up in the log; the empty
  // log proves the rules answered both.
  AddTranslator();
  AddSentenceRules({{"good morning.", "buenos días."}});
  Translated one = Translate("Good morning.");
  EXPECT_TRUE(one.status.ok());
  EXPECT_EQ(one.translation, "buenos días.+pp");
  EXPECT_EQ(one.source, translating::offline::service::SOURCE_STT);

  // Each split sentence is answered by the rule and postprocessed on its own. The two are joined
  // with one space, and the source changes from STT to multiple sentences.
  Translated two = Translate("Good morning. Good morning.", /*split=*/true);
  EXPECT_EQ(two.translation, "buenos días.+pp buenos días.+pp");
  EXPECT_EQ(two.source, translating::offline::service::SOURCE_MULTIPLE_SENTENCES);
  EXPECT_THAT(log_.events, IsEmpty()) << "no sentence reached a translator";
}

TEST_F(RouterTest, RuleBeatsTheLexiconWhichAnswersWhenRulesMiss) {
  AddTranslator();
  AddLexicon({{"hello", "hola", nlp_lex::HUMAN_QUALITY},
              {"hello", "saludo", nlp_lex::NOUN},
              {"bye", "adiós", nlp_lex::HUMAN_QUALITY}});
  // The rule answers "hello" before the lexicon's "hola". "bye" has no rule, so the lexicon's
  // whole-sentence entry answers it.
  AddSentenceRules({{nlp::NormalizeUTF8::NormalizeForMatch("hello"), "buenas"}});
  EXPECT_EQ(Translate("hello").translation, "buenas+pp");
  const Translated bye = Translate("bye");
  EXPECT_EQ(bye.translation, "adiós+pp");
  EXPECT_EQ(bye.source, translating::offline::service::SOURCE_STT);
  EXPECT_THAT(Translate("hello").lexicon, ElementsAre(Pair("noun", "saludo")))
      << "whole-sentence entries are never lexicon items";
}

// Without a lexicon, "dog" is answered by the dictionary's whole-input alternative. Adding a
// lexicon that lacks "dog" sends it to the translator, whose full translation fills the
// postprocessed slot without "+pp".
TEST_F(RouterTest, WithALexiconTheDictionarySentenceEntriesAreUnused) {
  FakeTranslator* translator = AddTranslator();
  EXPECT_EQ(Translate("dog").translation, "perro caliente+pp") << "the dictionary's entry";
  AddLexicon({{"hello", "hola", nlp_lex::HUMAN_QUALITY}});
  const Translated dog = Translate("dog");
  EXPECT_EQ(dog.translation, "Full(dog)");
  EXPECT_EQ(dog.source, translating::offline::service::SOURCE_MORVETH);
  (void)translator;
}

TEST(StripPosTest, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"_pos_noun__", "noun"}, {"_pos_", "_pos"}, {"word", "word"},
      {"_pos_unknown_pos_", ""}, {"", ""}, {"___", ""}};
  // These cases pin the results at the edges: a word without the prefix is returned unchanged,
  // "_pos_" gives "_pos", and the unknown marker, the empty word and underscores alone give "".
  for (const auto& [word, expected] : cases) EXPECT_EQ(StripPos(word), expected) << word;
}

// Items come only when the whole text is one dictionary word with a phrase record: a two-word text
// gives none.
TEST_F(RouterTest, LexiconItemsForOneWordAndNoneForTwo) {
  AddTranslator();
  EXPECT_THAT(Translate("big").lexicon,
              UnorderedElementsAre(Pair("adjective", "grande"), Pair("noun", "grande"),
                                   Pair("", "grande rojo")))
      << "an alternative without the marker gives no item";
  EXPECT_THAT(Translate("red").lexicon, ElementsAre(Pair("adjective", "rojo")))
      << "fixed-shape record";
  EXPECT_THAT(Translate("cat").lexicon, IsEmpty()) << "a plain word target";
  EXPECT_THAT(Translate("big red").lexicon, IsEmpty());
}

// ---- Phrase-based path ----

TEST_F(RouterTest, NumberOfPhraseDecoders) {
  ThreadPool pool("pbmt", 2);
  pool.StartWorkers();
  // Without a pool the answer is 1 for any count. With a pool it is the least of the allowed
  // count, the sentence count and 4: min(8, 10, 4) = 4 and min(3, 2, 4) = 2.
  EXPECT_EQ(DecoderWorkerOption(nullptr, 8).GetNumPBMTDecoders(10), 1);
  EXPECT_EQ(DecoderWorkerOption(&pool, 8).GetNumPBMTDecoders(10), 4);
  EXPECT_EQ(DecoderWorkerOption(&pool, 3).GetNumPBMTDecoders(2), 2);
  EXPECT_EQ(DecoderWorkerOption(&pool, 1).GetNumPBMTDecoders(7), 1);
}

// Ten sentences over three decoders go in contiguous blocks of 4, 3 and 3, the first block taking
// the remainder; slot 3 stays unused. Each "sN" has no candidate, so it comes back as "<sN>", and
// "+pp" only in the postprocessed slot.
TEST_F(RouterTest, TenSentencesOnThreeWorkersGoFourThreeThree) {
  AddPhraseDecoders();
  ThreadPool pool("pbmt", 3);
  pool.StartWorkers();
  std::vector<std::string> texts;
  for (int i = 0; i < 10; ++i) texts.push_back(absl::StrCat("s", i));
  const std::vector<absl::string_view> sentences(texts.begin(), texts.end());
  std::vector<std::string> before, after;
  std::vector<ExecutionInfo> infos;
  ASSERT_TRUE(TranslateSentences(state(), DecoderWorkerOption(&pool, 3), sentences, &before,
                                 &after, &infos)
                  .ok());
  std::map<std::string, std::vector<std::string>> by_decoder;
  for (const std::string& event : log_.events) {
    // "pb0:s0" splits into the decoder "pb0" and the sentence "s0".
    by_decoder[event.substr(0, 3)].push_back(event.substr(4));
  }
  EXPECT_THAT(by_decoder["pb0"], UnorderedElementsAre("s0", "s1", "s2", "s3"));
  EXPECT_THAT(by_decoder["pb1"], UnorderedElementsAre("s4", "s5", "s6"));
  EXPECT_THAT(by_decoder["pb2"], UnorderedElementsAre("s7", "s8", "s9"));
  EXPECT_EQ(by_decoder.size(), 3u);
  EXPECT_EQ(before[5], "<s5>");
  EXPECT_EQ(after[9], "<s9>+pp");
  EXPECT_EQ(infos[0].source(), translating::offline::service::SOURCE_PBMT_PRIMARY);
  EXPECT_EQ(log_.phrase_threads.count(std::this_thread::get_id()), 0u) << "ran on the pool";
}

TEST_F(RouterTest, PhraseBasedPathUsesTheDictionaryCandidates) {
  AddPhraseDecoders();
  // Whitespace runs split the tokens, and the decoder sees single spaces. "cat" gets its
  // dictionary candidate, and the joined output is postprocessed once. Without a pool, decoder 0
  // runs on the caller's thread.
  const Translated t = Translate("cat  \tmoose");
  EXPECT_EQ(t.translation, "gato <moose>+pp");
  EXPECT_EQ(t.source, translating::offline::service::SOURCE_PBMT_PRIMARY);
  EXPECT_THAT(log_.events, ElementsAre("pb0:cat moose"));
  EXPECT_EQ(log_.phrase_threads.count(std::this_thread::get_id()), 1u) << "no pool: caller";
}

TEST_F(RouterTest, PhraseBatchRunsBeforeTheNeuralBatch) {
  AddPhraseDecoders();
  AddTranslator();
  // "cat" matches the pattern and goes to the phrase-based path as a fallback. "moose" and "elk"
  // go to the translator as one batch, which the log shows running after the phrase batch.
  AddFallbackPattern("cat");
  std::vector<absl::string_view> sentences = {"moose", "cat", "elk"};
  std::vector<std::string> before, after;
  std::vector<ExecutionInfo> infos;
  ASSERT_TRUE(TranslateSentences(state(), DecoderWorkerOption(nullptr, 1), sentences, &before,
                                 &after, &infos)
                  .ok());
  EXPECT_THAT(log_.events, ElementsAre("pb0:cat", "nmt2:en>es:moose|elk"));
  EXPECT_THAT(after, ElementsAre("Full(moose)", "gato+pp", "Full(elk)"));
  EXPECT_EQ(infos[0].source(), translating::offline::service::SOURCE_MORVETH);
  EXPECT_EQ(infos[1].source(), translating::offline::service::SOURCE_PBMT_FALLBACK);
}

// In these cases Lao is split into one word per character at versions 256 and 257. Japanese is
// split only at 258; at 257 "日本" reaches the decoder as one word.
TEST_F(RouterTest, CharacterPerWordDependsOnTheOptionsVersion) {
  AddPhraseDecoders();
  struct Case {
    const char* lang;
    uint16_t version;
    const char* decoded;
  };
  for (const Case& c : std::vector<Case>{{"lo", 257, "ກ ຂ"},
                                         {"ja", 257, "日本"},
                                         {"lo", 256, "ກ ຂ"},
                                         {"ja", 258, "日 本"}}) {
    // Cleared for each case, so the log holds only that case's single event.
    log_.events.clear();
    state().src_lang_code = c.lang;
    state().decoder_options_version = c.version;
    const std::string text = std::string(c.lang) == "lo" ? "ກຂ" : "日本";
    std::string output;
    TranslateOneSentencePB(state(), state().pbmt_decoders[0].get(), text, &output);
    EXPECT_THAT(log_.events, ElementsAre(absl::StrCat("pb0:", c.decoded)))
        << c.lang << " " << c.version;
  }
}

// ---- Neural paths ----

TEST_F(RouterTest, FirstGenerationOutputJoinedOrSourceCopiedWhenEmpty) {
  FakeNmtDecoder* decoder = AddNmtDecoder();
  // Word pieces: each output word starts with the word-begin mark.
  decoder->canned["the cat"] = {"\u2581el", "\u2581gato"};
  // Both sentences go in one first-generation batch, without a pool. Decoded pieces are joined
  // into "el gato" without the undo hook. "moose" decodes to nothing, so its raw slot becomes the
  // source passed through the undo hook, and the sentence is recorded as SOURCE_OSK.
  std::vector<absl::string_view> sentences = {"the cat", "moose"};
  std::vector<std::string> before, after;
  std::vector<ExecutionInfo> infos;
  ASSERT_TRUE(TranslateSentences(state(), DecoderWorkerOption(nullptr, 1), sentences, &before,
                                 &after, &infos)
                  .ok());
  EXPECT_THAT(before, ElementsAre("el gato", "undo(moose)"));
  EXPECT_THAT(after, ElementsAre("el gato+pp", "undo(moose)+pp"));
  EXPECT_EQ(infos[1].source(), translating::offline::service::SOURCE_OSK);
  EXPECT_THAT(log_.events, ElementsAre("nmt1:the cat|moose"));
}

class RewritingRules : public translating::offline::NMTRapidResponse {
 public:
  RewritingRules() : NMTRapidResponse("", true) {}
  // Returning true means the rule rewrote `result`; it fires only when the first source word is
  // "cat".
  bool ApplyRules(absl::Span<const std::string> source_words, DecodeOut* result) const override {
    if (source_words.empty() || source_words[0] != "cat") return false;
    result->target_tokens = {"el", "michi"};
    return true;
  }
};

TEST_F(RouterTest, FirstGenerationRapidResponseRewritesTheOutput) {
  FakeNmtDecoder* decoder = AddNmtDecoder();
  decoder->canned["cat"] = {"gato"};
  state().nmt_rapid_response = std::make_unique<RewritingRules>();
  // The rule's tokens replace the decoder's "gato" before joining and postprocessing.
  EXPECT_EQ(Translate("cat").translation, "el michi+pp");
}

TEST_F(RouterTest, SecondGenerationFallsBackFromTraditionalChineseWhenUnsupported) {
  FakeTranslator* translator = AddTranslator();
  state().c2c_converter.emplace();
  state().src_lang_code = "en";
  state().trg_lang_code = "zh-Hant";
  translator->parts["moose"] = {"头发"};
  translator->full["moose"] = "头发";
  // Only "en>zh" is supported, so the router asks for simplified Chinese and converts the answer
  // to traditional afterwards. The target model transliterates the simplified text. Once
  // "en>zh-Hant" is supported, that pair is asked for directly.
  translator->supported = {"en>zh"};
  state().trg_translit_model = std::make_unique<FakeTranslit>(&log_);
  const Translated t = Translate("moose");
  EXPECT_EQ(t.translation, "頭髮") << "converted to traditional after the translator";
  EXPECT_EQ(log_.events[0], "nmt2:en>zh:moose");
  EXPECT_EQ(t.target_translit, "r(头发)") << "made from the simplified translation";

  log_.events.clear();
  translator->supported = {"en>zh-Hant"};
  Translate("moose");
  EXPECT_EQ(log_.events[0], "nmt2:en>zh-Hant:moose");
}

TEST_F(RouterTest, TraditionalSourceIsRoutedSimplified) {
  AddTranslator();
  state().c2c_converter.emplace();
  state().src_lang_code = "zh-Hant";
  state().trg_lang_code = "en";
  // A traditional source is converted to simplified and sent under the code "zh".
  Translate("頭髮");
  EXPECT_EQ(log_.events[0], "nmt2:zh>en:头发");
}

TEST_F(RouterTest, SecondGenerationPartsJoinWithTheirSpaces) {
  FakeTranslator* translator = AddTranslator();
  // From the parts "", "a", "", "b", the raw slot becomes "a  b": two spaces between the words and
  // none in front. The postprocessed slot is the full translation.
  translator->parts["moose"] = {"", "a", "", "b"};
  std::vector<absl::string_view> sentences = {"moose"};
  std::vector<std::string> before, after;
  std::vector<ExecutionInfo> infos;
  ASSERT_TRUE(TranslateSentences(state(), DecoderWorkerOption(nullptr, 1), sentences, &before,
                                 &after, &infos)
                  .ok());
  EXPECT_THAT(before, ElementsAre("a  b"));
  EXPECT_THAT(after, ElementsAre("Full(moose)"));
}

TEST_F(RouterTest, FailedSecondGenerationBatchLeavesItsSentencesEmpty) {
  FakeTranslator* translator = AddTranslator();
  translator->error = absl::UnavailableError("model gone");
  // "dog" is answered by the dictionary entry while the batch of the other two fails. The
  // translator's error is returned, and the execution source still reports multiple sentences.
  const Translated t = Translate("dog. moose. elk.", /*split=*/true);
  EXPECT_EQ(t.status, translator->error);
  EXPECT_EQ(t.source, translating::offline::service::SOURCE_MULTIPLE_SENTENCES);
  std::vector<std::string> before, after;
  std::vector<ExecutionInfo> infos;
  std::vector<absl::string_view> sentences = {"dog", "moose"};
  EXPECT_EQ(TranslateSentences(state(), DecoderWorkerOption(nullptr, 1), sentences, &before,
                               &after, &infos),
            translator->error);
  // The failed sentence's slot stays empty, yet its info already records the second-generation
  // source.
  EXPECT_THAT(after, ElementsAre("perro caliente+pp", ""));
  EXPECT_EQ(infos[1].source(), translating::offline::service::SOURCE_MORVETH);
}

// ---- Transliteration ----

TEST_F(RouterTest, DictionaryTransliterationDropsPunctuationAndUnknownWords) {
  // Punctuation is dropped, and so are words without a table entry ("el", "caliente").
  EXPECT_EQ(GetTransliteration(state(), "gato, perro!"), "GA-TO PE-RRO");
  EXPECT_EQ(GetTransliteration(state(), "el gato caliente"), "GA-TO");
  std::string output;
  // "caliente" transliterates to nothing, but the space that separates it from the next phrase
  // stays, which gives two spaces.
  TransliterateWithPhrases(state(), std::vector<std::string>{"gato", "caliente", "perro"},
                           &output);
  EXPECT_EQ(output, "GA-TO  PE-RRO") << "phrases keep their separating space";
}

TEST_F(RouterTest, TargetTransliterationComesFromTheModelOrTheDictionary) {
  FakeTranslator* translator = AddTranslator();
  translator->parts["cat"] = {"gato"};
  translator->full["cat"] = "gato!";
  // Without models, the dictionary table transliterates the raw instance text "gato", not the full
  // translation "gato!". With models, the target model gets the full translation and the source
  // model gets the source. With neither the table nor a target model, the result is empty.
  EXPECT_EQ(Translate("cat").target_translit, "GA-TO") << "dictionary, from the raw text";
  state().trg_translit_model = std::make_unique<FakeTranslit>(&log_);
  state().src_translit_model = std::make_unique<FakeTranslit>(&log_);
  const Translated t = Translate("cat");
  EXPECT_EQ(t.target_translit, "r(gato!)");
  EXPECT_EQ(t.source_translit, "r(cat)");
  state().translit_segments.clear();
  state().trg_translit_model.reset();
  EXPECT_EQ(Translate("cat").target_translit, "");
}

// ---- The router ----

TEST_F(RouterTest, DiagnosticWord) {
  AddPhraseDecoders();
  state().nmt_decoder_options.set_timestamp("20240102-0304");
  Translated t = Translate("quoxbrindelvan");
  // Without a neural decoder the diagnostic word is an ordinary sentence and goes to the
  // phrase-based path.
  EXPECT_EQ(t.translation, "<quoxbrindelvan>+pp") << "without NMT it is an ordinary sentence";
  EXPECT_EQ(t.source, translating::offline::service::SOURCE_PBMT_PRIMARY);
  AddNmtDecoder();
  t = Translate("quoxbrindelvan");
  // With a neural decoder the answer is the timestamp set above followed by "_N", and the source
  // stays at its default.
  EXPECT_EQ(t.translation, GetNmtDictTimestamp(state()));
  EXPECT_EQ(t.translation, "20240102-0304_N");
  EXPECT_EQ(t.source, translating::offline::service::SOURCE_DEFAULT);
}

TEST_F(RouterTest, InvalidTextAndInvalidState) {
  AddTranslator();
  // The text ends in a truncated two-byte UTF-8 sequence, so it is rejected and nothing is filled;
  // an empty text is OK.
  const Translated bad = Translate("caf\xC3");
  EXPECT_EQ(bad.translation, "");
  EXPECT_EQ(bad.status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_TRUE(Translate("").status.ok());

  // A default-constructed state is invalid: the call still returns OK and copies the text as its
  // translation.
  MergedDictState empty;
  std::string translation;
  ExecutionInfo info;
  EXPECT_TRUE(DoTranslate(empty, "en", "es", "hello", false, nullptr, &translation, nullptr,
                          &info, nullptr)
                  .ok());
  EXPECT_EQ(translation, "hello");
}

TEST_F(RouterTest, LexiconOnlyStateAnswersSingleTermsAndLeavesTheRestEmpty) {
  // With only a lexicon, "Dog." is answered, but "Moose." has no path. The status is
  // FAILED_PRECONDITION, and the empty second slot leaves a trailing space after joining.
  AddLexicon({{nlp::NormalizeUTF8::NormalizeForMatch("Dog."), "¡Perro!", nlp_lex::HUMAN_QUALITY}});
  const Translated t = Translate("Dog. Moose.", /*split=*/true);
  EXPECT_EQ(t.status.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(t.translation, "¡Perro!+pp ");
  EXPECT_TRUE(Translate("Dog.").status.ok());
}

TEST_F(RouterTest, ListOfTextsGivesOneTranslationPerText) {
  AddPhraseDecoders();
  std::vector<std::string> outputs;
  // The split "cat." keeps its period, so it has no candidate and comes back as "<cat.>". An empty
  // text gives an empty output, and "dog" is answered by its dictionary entry.
  DoTranslate(state(), DecoderWorkerOption(nullptr, 1), "en", "es", true,
              {"cat. moose.", "", "dog"}, &outputs);
  EXPECT_THAT(outputs, ElementsAre("<cat.>+pp <moose.>+pp", "", "perro caliente+pp"))
      << "sentences of one text joined; preprocessing passes the text through";
  // `outputs` is reused and ends with exactly the two new results.
  DoTranslate(state(), DecoderWorkerOption(nullptr, 1), "en", "es", false, {"cat", "dog"},
              &outputs);
  EXPECT_THAT(outputs, ElementsAre("gato+pp", "perro caliente+pp"));
}

TEST(GetLexiconTest, TraditionalTargetConvertsPhrasesButNotPartOfSpeechNames) {
  MergedDictWriter w("en", "zh");
  w.StartFile(w.PackageFileName("_both.bin"));
  w.AddEncoding(kSideA, EncodingDescription());
  EncodingDescription chinese;
  // Two-byte characters limited to the two listed ones, enough to encode the only Chinese word.
  chinese.character_size = 2;
  chinese.characters = {U'头', U'发'};
  w.AddEncoding(kSideB, chinese);
  w.AddWordList(kSegSharedWordsLangA, {"hair"});
  w.AddWordList(kSegSharedWordsLangB, {"头发", "_pos_noun_"});
  const uint32_t phrase = w.NextNumber(kSideB);
  PhraseDescription::Alternative alternative;
  alternative.words = {w.WordNumber(kSideB, "头发"), 0, w.WordNumber(kSideB, "_pos_noun_")};
  w.AddPhrases(kSideB, {PhraseDescription{{alternative}}});
  w.AddTranslates(kSideA, {{w.WordNumber(kSideA, "hair"), TargetCode(phrase)}});
  std::unique_ptr<LoadedDictionary> dict = LoadedDictionary::Load("en", "zh", w.Finish());
  ASSERT_NE(dict, nullptr);
  dict->state().c2c_converter.emplace();
  // The stale item shows that `GetLexicon` replaces the map instead of adding to it.
  LexiconItems lexicon = {{"stale", "item"}};
  // With a traditional target, the translation "头发" is converted while the part-of-speech name
  // "noun" stays as is. A simplified target keeps the text, and a word the dictionary lacks
  // empties the map.
  GetLexicon(dict->state(), "hair", "zh-Hant", &lexicon);
  EXPECT_THAT(lexicon, ElementsAre(Pair("noun", "頭髮")));
  GetLexicon(dict->state(), "hair", "zh", &lexicon);
  EXPECT_THAT(lexicon, ElementsAre(Pair("noun", "头发")));
  GetLexicon(dict->state(), "mane", "zh", &lexicon);
  EXPECT_THAT(lexicon, IsEmpty());
}

TEST(OfflineDecoderBaseTest, EmptyHooksRestoreTheDecodersOwnSteps) {
  OfflineDecoderHooks hooks;
  hooks.preprocess = [](const nlp::ExtendedPreprocessor*, i18n::languages::Language,
                        absl::string_view todo, absl::string_view text) {
    return absl::StrCat(todo, "|", text);
  };
  OfflineDecoderHooks saved = SetOfflineDecoderHooks(std::move(hooks));
  // The preprocess hook replaces the decoder's own step. With no postprocess hook set,
  // postprocessing returns the target unchanged.
  EXPECT_EQ(OfflineDecoderBase::Preprocess(nullptr, i18n::languages::ENGLISH, "upp", "a b"),
            "upp|a b");
  EXPECT_EQ(OfflineDecoderBase::Postprocess(i18n::languages::ENGLISH, "s", "t"), "t");
  // With empty hooks, preprocessing without a preprocessor returns the text, pieces are joined,
  // and alignment undoing keeps the single source word and token.
  SetOfflineDecoderHooks(OfflineDecoderHooks());
  EXPECT_EQ(OfflineDecoderBase::Preprocess(nullptr, i18n::languages::ENGLISH, "upp", "a b"),
            "a b");
  // Pieces without a word-begin mark continue the word before them.
  EXPECT_EQ(OfflineDecoderBase::UndoWPMSegment("x y"), "xy");
  DecodeOut decoded;
  decoded.target_tokens = {"t"};
  std::vector<std::string> words;
  DecodeOut result;
  OfflineDecoderBase::UndoWPMSegmentWithAlign({"s"}, decoded, &words, &result);
  EXPECT_THAT(words, ElementsAre("s"));
  EXPECT_THAT(result.target_tokens, ElementsAre("t"));
  // Restored so that these hooks do not leak into later tests.
  SetOfflineDecoderHooks(std::move(saved));
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
