/*
 * Tests the decoder's options and its phrase search. `DecoderOptions` reads a stored form made of
 * a decimal byte count, a colon and that many bytes of a serialized `lexiscop::DecoderOptions`
 * message, and merges the message's mode entries into a map keyed by mode. `LexiscopDecoder` turns
 * those options into a search over phrase candidates plus one pass-through pair per token, and
 * `Decode2` returns one entry per applied phrase. The tests cover the stored form's errors and
 * defaults, the text form, the two phrase feature functions, pass-through rules, reordering by the
 * language model, the search graph and the checks `CheckOptions` makes before a search runs.
 */
#include "nlp/lexiscop/decoder/lexiscop_decoder.h"

#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/varok/mt/feature_function_registerer.h"
#include "nlp/varok/mt/mt_graph.h"
#include "testing/phrase_decoder/phrase_decoder_fixture.h"

namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives the stored form that `DecoderOptions` reads: a 9-byte message becomes "9:" followed by
// those 9 bytes.
std::string Stored(const lexiscop::DecoderOptions& message) {
  const std::string bytes = message.SerializeAsString();
  return absl::StrCat(bytes.size(), ":", bytes);
}

// "0:" declares zero bytes, which parse as an empty message: both languages 0, no modes and no
// language model map.
TEST(DecoderOptionsTest, EmptyMessageParses) {
  bool ok = false;
  DecoderOptions options("0:", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(options.src_lang, 0);
  EXPECT_EQ(options.trg_lang, 0);
  EXPECT_TRUE(options.mode_options.empty());
  EXPECT_EQ(options.lm_map, nullptr);
}

TEST(DecoderOptionsTest, BadPrefixLogsTheQuotedPrefix) {
  struct Case {
    std::string text, message;
  };
  // The log quotes everything before the colon, so "" and ":" both give an empty quote, and
  // "2x:ab" fails as a whole rather than reading the 2.
  for (const Case& c : std::vector<Case>{{"x:", "Could not parse number from 'x'"},
                                         {":", "Could not parse number from ''"},
                                         {"", "Could not parse number from ''"},
                                         {"2x:ab", "Could not parse number from '2x'"}}) {
    // kIgnoreUnexpected lets other log lines pass, while the expected line must appear exactly
    // once for each case.
    absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
    EXPECT_CALL(log, Log(absl::LogSeverity::kInfo, _, c.message)).Times(1);
    log.StartCapturingLogs();
    bool ok = true;
    DecoderOptions options(c.text, &ok);
    EXPECT_FALSE(ok) << c.text;
    EXPECT_TRUE(options.mode_options.empty());
  }
}

TEST(DecoderOptionsTest, LengthOutsideTheBytesFails) {
  // Each declared length is negative or larger than the bytes after the colon: "5:ab" declares
  // five and has two, "3:" is followed by two bytes, and 2147483647 is the largest int32 with
  // nothing after it.
  for (const std::string text : {"-1:", "5:ab", "3:\x08\x01", "2147483647:"}) {
    bool ok = true;
    DecoderOptions options(text, &ok);
    EXPECT_FALSE(ok) << text;
  }
}

TEST(DecoderOptionsTest, MalformedMessageFails) {
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  EXPECT_CALL(log, Log(absl::LogSeverity::kInfo, _, "Could not parse proto buffer.")).Times(1);
  log.StartCapturingLogs();
  bool ok = true;
  // The declared length matches the two bytes that follow, so the length check passes and the
  // failure comes from the message parser instead.
  DecoderOptions options(std::string("2:\x0a\x05"), &ok);
  EXPECT_FALSE(ok);
}

TEST(DecoderOptionsTest, ReadsOnlyTheDeclaredBytes) {
  lexiscop::DecoderOptions message;
  message.set_src_lang(5);
  message.set_trg_lang(0);
  message.add_mode_options()->set_preproc_todo("tok");
  std::string stored = Stored(message);
  // Trailing bytes that would not parse as a message are ignored.
  stored += "\xff\xff trailing";
  bool ok = false;
  DecoderOptions options(stored, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(options.src_lang, i18n::languages::GERMAN);
  ASSERT_EQ(options.mode_options.count(lexiscop::TEXT), 1u);
  EXPECT_EQ(options.mode_options.at(lexiscop::TEXT).preproc_todo, "tok");
}

// A parsed entry that sets only its mode gets nonzero defaults for pt_weight, ngram_order and both
// beam sizes.
TEST(DecoderOptionsTest, ModeEntryDefaults) {
  lexiscop::DecoderOptions message;
  message.add_mode_options()->set_mode(lexiscop::TEXT);
  bool ok = false;
  DecoderOptions options(Stored(message), &ok);
  ASSERT_TRUE(ok);
  const DecoderModeOptions& mode = options.mode_options.at(lexiscop::TEXT);
  EXPECT_EQ(mode.pt_weight, 1.0f);
  EXPECT_TRUE(mode.lm_weight.empty());
  EXPECT_EQ(mode.monotone_weight, 0.0f);
  EXPECT_EQ(mode.ngram_order, 3);
  EXPECT_EQ(mode.jump_width, 0u);
  EXPECT_EQ(mode.beamsize_cardinality, 5u);
  EXPECT_EQ(mode.beamsize_coverage, 5u);
  EXPECT_EQ(mode.preproc_todo, "");
  EXPECT_FALSE(mode.flag_21);
}

// Entries with the same mode merge into one map value: language model weights append in order (1,
// then 2 and 3), while single values take the later entry's.
TEST(DecoderOptionsTest, RepeatedModeAppendsLanguageModelWeights) {
  lexiscop::DecoderOptions message;
  lexiscop::DecoderModeOptions* first = message.add_mode_options();
  first->set_mode(lexiscop::TEXT);
  first->set_pt_weight(0.5f);
  first->add_lm_weight(1.0f);
  first->set_preproc_todo("a");
  lexiscop::DecoderModeOptions* second = message.add_mode_options();
  second->set_mode(lexiscop::TEXT);
  second->set_pt_weight(0.75f);
  second->add_lm_weight(2.0f);
  second->add_lm_weight(3.0f);
  message.add_mode_options()->set_mode(lexiscop::CAMERA);
  bool ok = false;
  DecoderOptions options(Stored(message), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(options.mode_options.size(), 2u);
  const DecoderModeOptions& text = options.mode_options.at(lexiscop::TEXT);
  EXPECT_THAT(text.lm_weight, ElementsAre(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(text.pt_weight, 0.75f);
  // The second entry leaves its todo absent, which reads as empty and overwrites.
  EXPECT_EQ(text.preproc_todo, "");
  // The map is ordered by mode, and CAMERA sorts before TEXT.
  EXPECT_EQ(options.mode_options.begin()->first, lexiscop::CAMERA);
}

TEST(DecoderOptionsTest, InvalidModeValueReadsAsText) {
  // Field 1 = 3 is not a ProcessMode: the parser keeps it as an unknown field.
  const std::string entry("\x08\x03\x15\x00\x00\x00\x40", 7);  // mode 3, pt_weight 2.0
  const std::string bytes = absl::StrCat("\x1a", std::string(1, entry.size()), entry);
  bool ok = false;
  // The hand-built entry is wrapped in the same count-and-colon form that `Stored` produces.
  DecoderOptions options(absl::StrCat(bytes.size(), ":", bytes), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(options.mode_options.size(), 1u);
  // The unknown mode value does not reject the entry: it lands under TEXT and keeps its weight.
  EXPECT_EQ(options.mode_options.begin()->first, lexiscop::TEXT);
  EXPECT_EQ(options.mode_options.begin()->second.pt_weight, 2.0f);
}

TEST(DecoderOptionsTest, RepeatedFloatsAreWrittenUnpacked) {
  lexiscop::DecoderModeOptions entry;
  entry.add_lm_weight(1.0f);
  entry.add_lm_weight(2.0f);
  entry.add_weight_list_4(1.0f);
  entry.add_weight_list_5(1.0f);
  const std::string bytes = entry.SerializeAsString();
  // Unpacked, each float carries its own one-byte tag plus four bytes, so four floats take 4 × 5 =
  // 20 bytes with tags at 0, 5, 10 and 15; the first two tags are equal because both values are
  // language model weights.
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1d);
  EXPECT_EQ(static_cast<unsigned char>(bytes[5]), 0x1d);
  EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 0x25);
  EXPECT_EQ(static_cast<unsigned char>(bytes[15]), 0x2d);
}

TEST(DecoderOptionsTest, TextForm) {
  lexiscop::DecoderOptions message;
  lexiscop::DecoderModeOptions* entry = message.add_mode_options();
  entry->set_mode(lexiscop::TEXT);
  entry->add_lm_weight(0.5f);
  entry->add_lm_weight(0.25f);
  entry->set_jump_width(2);
  entry->set_preproc_todo("tok");
  DecoderOptions options(Stored(message));
  std::ostringstream out;
  out << options;
  // The text form puts all language model weights and monotone_weight on one line and prints
  // neither ngram_order nor flag_21.
  EXPECT_EQ(out.str(),
            "src_lang: 0\n"
            "trg_lang: 0\n"
            "Mode: TEXT\n"
            "pt_weight: 1\n"
            "lm_weight: 0.5 lm_weight: 0.25 monotone_weight: 0\n"
            "jump_width: 2\n"
            "beamsize_cardinality: 5\n"
            "beamsize_coverage: 5\n"
            "preproc_todo: tok\n");
}

TEST(DecoderOptionsTest, TextFormNamesModes) {
  DecoderOptions options;
  // `operator[]` default-constructs the entry, whose pt_weight is 0, unlike a parsed entry's
  // default of 1.
  options.mode_options[lexiscop::CAMERA];
  options.mode_options[lexiscop::SPEECH];
  // 7 is no named mode, so the text holds two SPEECH lines.
  options.mode_options[static_cast<lexiscop::ProcessMode>(7)];
  std::ostringstream out;
  out << options;
  const std::string text = out.str();
  EXPECT_THAT(text, HasSubstr("Mode: CAMERA\npt_weight: 0\n"));
  // Any value other than 0 and 1 prints as SPEECH.
  const size_t first = text.find("Mode: SPEECH");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("Mode: SPEECH", first + 1), std::string::npos);
}

TEST(DecoderOptionsDeathTest, ParseWithoutFlagDiesOnBadText) {
  // Without the `ok` pointer, bad text fails a check naming ParseFromString(s) and ends the
  // process; the pattern escapes the parentheses.
  EXPECT_DEATH(DecoderOptions options("x:"), "ParseFromString\\(s\\)");
}

TEST(DecoderOptionsTest, ProcessModeNames) {
  EXPECT_EQ(lexiscop::ProcessMode_Name(lexiscop::SPEECH), "SPEECH");
  lexiscop::ProcessMode mode;
  ASSERT_TRUE(lexiscop::ProcessMode_Parse("CAMERA", &mode));
  EXPECT_EQ(mode, lexiscop::CAMERA);
  // 3 is not a valid ProcessMode, which is why the raw entry above keeps it as an unknown field.
  EXPECT_FALSE(lexiscop::ProcessMode_IsValid(3));
  EXPECT_TRUE(lexiscop::DecoderType_IsValid(1));
  EXPECT_FALSE(lexiscop::DecoderType_IsValid(2));
}

}  // namespace

namespace varok_mt {
namespace {

// Each alias makes a feature that reads one dense score of the edge's target phrase at its value
// offset: offset 0 gives 1 for the pass-through phrase, offset 1 gives 2.7 for the candidate. Each
// has no state and one value.
TEST(PhraseFeatureFunctionsTest, RegisteredAndReadTheirPositions) {
  TrgPhrase pass_through, candidate;
  pass_through.scores_.dense() = {1.0, 0.0};
  candidate.scores_.dense() = {0.0, 2.7};
  const ChartEdge pass_edge{nullptr, &pass_through, 0.0f, 0, 1};
  const ChartEdge candidate_edge{nullptr, &candidate, 0.0f, 0, 1};
  struct Want { const char* alias; int offset; float pass, cand; };
  for (const Want& w : std::vector<Want>{{"OFFLINE_CDEFAULT", 0, 1.0f, 0.0f},
                                         {"OFFLINE_PHRASE", 1, 0.0f, static_cast<float>(2.7)}}) {
    std::unique_ptr<FeatureFunction> ff(
        FeatureFunctionRegisterer::CreateByAlias(w.alias, FFSpec_FF()));
    ASSERT_NE(ff, nullptr) << w.alias;
    EXPECT_EQ(ff->GetFFName(), w.alias);
    ff->set_value_offset(w.offset);
    EXPECT_EQ(ff->GetFFScores(nullptr, &pass_edge, FFSpec::NORMAL, nullptr)[0], w.pass) << w.alias;
    EXPECT_EQ(ff->GetFFScores(nullptr, &candidate_edge, FFSpec::NORMAL, nullptr)[0], w.cand)
        << w.alias;
    EXPECT_EQ(ff->GetNumStates(), 0);
    EXPECT_EQ(ff->GetValueSize(), 1);
  }
}

}  // namespace
}  // namespace varok_mt

namespace {

using ::testing_phrase_decoder::FixtureCandidates;
using ::testing_phrase_decoder::FixtureLanguageModel;
using ::testing_phrase_decoder::FixtureOptions;
using ::testing_phrase_decoder::JoinTargets;
using ::testing_phrase_decoder::Tokens;

// Options without a language model: phrase weight `pt_weight`, no distortion.
DecoderOptions PlainOptions(float pt_weight = -1.0f) {
  // No language model map and no language model weights, so only the phrase features remain; beam
  // sizes are set because a default-constructed entry leaves them at 0.
  DecoderOptions options;
  options.src_lang = i18n::languages::SPANISH;
  options.trg_lang = i18n::languages::ENGLISH;
  DecoderModeOptions& text = options.mode_options[lexiscop::TEXT];
  text.pt_weight = pt_weight;
  text.jump_width = 2;
  text.beamsize_cardinality = 5;
  text.beamsize_coverage = 5;
  return options;
}

// Mirrors the start, length and target of a `TranslationEntry` so that results compare with `==`
// and print in failures.
struct Entry {
  int start;
  int length;
  std::string target;
  bool operator==(const Entry& other) const {
    return start == other.start && length == other.length && target == other.target;
  }
};

// Lets gtest print mismatched entries as "(start, length, target)".
std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << "(" << e.start << ", " << e.length << ", " << e.target << ")";
}

std::vector<Entry> Entries(const std::vector<TranslationEntry>& entries) {
  std::vector<Entry> out;
  for (const TranslationEntry& e : entries) {
    out.push_back({e.src_start, e.src_length, e.target});
  }
  return out;
}

DecoderCandidateMap Candidates(
    const std::vector<std::tuple<std::string, std::string, float>>& triples) {
  DecoderCandidateMap map;
  // Triples with the same key collect into that key's one set.
  for (const auto& [key, target, cost] : triples) map[key].insert({target, cost});
  return map;
}

// With no candidates, or with pass-through requested, each token comes back as its own one-word
// entry; no tokens give no entries, even when candidates exist.
TEST(LexiscopDecoderTest, EmptyCandidatesOrPassThroughReturnTheTokens) {
  LexiscopDecoder decoder(PlainOptions());
  const std::vector<std::string> words = {"a", "b"};
  const std::vector<Entry> want = {{0, 1, "a"}, {1, 1, "b"}};
  EXPECT_EQ(Entries(decoder.Decode2(Tokens(words), {}, false)), want);
  EXPECT_EQ(Entries(decoder.Decode2(Tokens(words), Candidates({{"a", "x", 1.0f}}), true)), want);
  EXPECT_TRUE(decoder.Decode2({}, {}, false).empty());
  EXPECT_TRUE(decoder.Decode2({}, Candidates({{"a", "x", 1.0f}}), false).empty());
}

// A token without a candidate keeps its own text at its own position.
TEST(LexiscopDecoderTest, CandidateAndPassThrough) {
  LexiscopDecoder decoder(PlainOptions());
  const std::vector<std::string> words = {"a", "b"};
  EXPECT_EQ(Entries(decoder.Decode2(Tokens(words), Candidates({{"a", "x", 2.0f}}), false)),
            (std::vector<Entry>{{0, 1, "x"}, {1, 1, "b"}}));
}

// The feature values of the phrase pair that the best path took for `target`.
double CostOnBestPath(const LexiscopDecoder& decoder, const std::string& target) {
  // Traces the decoder's last search and returns the second dense score, the phrase score per the
  // offset test, of the first edge whose text is `target`; -1 when no edge has it.
  varok_mt::MT_Graph graph;
  decoder.decoder()->Traceback(&graph);
  for (const auto* edge : graph.edges()) {
    const auto& item = static_cast<const varok_mt::MT_Edge&>(edge->GetItem());
    if (item.text == target) return item.trg_phrase.scores_.dense()[1];
  }
  return -1;
}

// The same target under one key with costs 3 and 1: the path takes the cost-1 pair.
TEST(LexiscopDecoderTest, CheapestOfEqualTextsWins) {
  LexiscopDecoder decoder(PlainOptions());
  const std::vector<std::string> words = {"a"};
  EXPECT_EQ(JoinTargets(decoder.Decode2(Tokens(words),
                                        Candidates({{"a", "x", 3.0f}, {"a", "x", 1.0f}}), false)),
            "x");
  EXPECT_EQ(CostOnBestPath(decoder, "x"), 1.0);
}

TEST(LexiscopDecoderTest, WordsInsideLongerKeysAreStillPassedThrough) {
  const std::vector<std::string> words = {"a", "b"};
  // A cheap two-word phrase beats two pass-through pairs...
  LexiscopDecoder cheap(PlainOptions());
  EXPECT_EQ(Entries(cheap.Decode2(Tokens(words), Candidates({{"a b", "y", 0.5f}}), false)),
            (std::vector<Entry>{{0, 2, "y"}}));
  // ...and an expensive one loses to them, so both words have their pass-through pairs.
  LexiscopDecoder dear(PlainOptions(-1000.0f));
  EXPECT_EQ(Entries(dear.Decode2(Tokens(words), Candidates({{"a  b", " y", 0.5f}}), false)),
            (std::vector<Entry>{{0, 1, "a"}, {1, 1, "b"}}));
}

// One token with a line break, space or tab, or an empty token, makes every token pass through,
// including "c", which has a candidate.
TEST(LexiscopDecoderTest, TokensThatAreNotWordsPassThrough) {
  LexiscopDecoder decoder(PlainOptions());
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"a\nb", "c"}, {"a b", "c"}, {"", "c"}, {"a\tb"}}) {
    const auto entries = decoder.Decode2(Tokens(words), Candidates({{"c", "x", 1.0f}}), false);
    ASSERT_EQ(entries.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(entries[i].target, words[i]);
  }
}

// A key present with an empty set passes the whole sentence through, so "b" keeps its text
// although it has candidate "y".
TEST(LexiscopDecoderTest, KeyWithoutCandidatesPassesTheSentenceThrough) {
  LexiscopDecoder decoder(PlainOptions());
  DecoderCandidateMap candidates;
  candidates["a"];
  candidates["b"].insert({"y", 1.0f});
  const std::vector<std::string> words = {"a", "b"};
  EXPECT_EQ(Entries(decoder.Decode2(Tokens(words), candidates, false)),
            (std::vector<Entry>{{0, 1, "a"}, {1, 1, "b"}}));
}

// One token over `kMaxTokens` passes the whole sentence through: the last "a" is not translated to
// "x".
TEST(LexiscopDecoderTest, LongSentencesPassThrough) {
  LexiscopDecoder decoder(PlainOptions());
  const std::vector<std::string> words(LexiscopDecoder::kMaxTokens + 1, "a");
  const auto entries = decoder.Decode2(Tokens(words), Candidates({{"a", "x", 1.0f}}), false);
  ASSERT_EQ(entries.size(), words.size());
  EXPECT_EQ(entries.back().target, "a");
}

TEST(LexiscopDecoderTest, PlainCandidatesCostByKeyLength) {
  LexiscopDecoder decoder(PlainOptions(0.0f));
  const std::vector<std::string> words = {"a"};
  // `Decode` takes targets without costs; the key "a b" spans more words than the sentence has, so
  // only "a" can apply.
  decoder.Decode(Tokens(words), {{"a", {"x"}}, {"a b", {"y"}}});
  // The phrase score the best path gives the one-word key "a" is 65536.
  EXPECT_EQ(CostOnBestPath(decoder, "x"), 65536.0);
}

// Four features give six values because the language model feature has three (see the graph names
// below): 1 + 1 + 3 + 1 = 6, weighted in that order. Without a language model only the first two
// features remain, with one value each.
TEST(LexiscopDecoderTest, FeaturesAndWeights) {
  auto lm = FixtureLanguageModel();
  LexiscopDecoder decoder(FixtureOptions(lm->lm()));
  std::vector<std::string> names;
  for (const varok_mt::FF& ff : decoder.ffs()) names.push_back(ff.name());
  EXPECT_THAT(names, ElementsAre("OFFLINE_CDEFAULT", "OFFLINE_PHRASE", "OFFLINE_LM",
                                 "OFFLINE_DISTORTION"));
  EXPECT_EQ(decoder.num_features(), 6);
  EXPECT_THAT(decoder.weights().dense(), ElementsAre(-100.0, -1.0, -1.0, -0.5, -2.0, -0.5));
  LexiscopDecoder plain(PlainOptions());
  EXPECT_EQ(plain.num_features(), 2);
}

// With the language model "white" moves before "house", and the entries still cover all five
// source words; zeroing the three language model weights keeps the source order.
TEST(LexiscopDecoderTest, FixtureReordersByTheLanguageModel) {
  auto lm = FixtureLanguageModel();
  LexiscopDecoder decoder(FixtureOptions(lm->lm()));
  const std::vector<std::string> words = {"la", "casa", "blanca", "es", "grande"};
  const auto entries = decoder.Decode2(Tokens(words), FixtureCandidates(words), false);
  EXPECT_EQ(JoinTargets(entries), "the white house is big");
  int covered = 0;
  for (const TranslationEntry& entry : entries) covered += entry.src_length;
  EXPECT_EQ(covered, 5);

  DecoderOptions flat = FixtureOptions(lm->lm());
  flat.mode_options[lexiscop::TEXT].lm_weight = {0.0f, 0.0f, 0.0f};
  LexiscopDecoder without_lm(flat);
  EXPECT_EQ(JoinTargets(without_lm.Decode2(Tokens(words), FixtureCandidates(words), false)),
            "the house white is big");
}

// "enorme" has no candidate, so it passes through while the other words translate.
TEST(LexiscopDecoderTest, FixtureUnknownWordPassesThrough) {
  auto lm = FixtureLanguageModel();
  LexiscopDecoder decoder(FixtureOptions(lm->lm()));
  const std::vector<std::string> words = {"el", "perro", "es", "enorme"};
  EXPECT_EQ(JoinTargets(decoder.Decode2(Tokens(words), FixtureCandidates(words), false)),
            "the dog is enorme");
}

// The language model's three values are named OFFLINE_LM, OFFLINE_LM/1 and OFFLINE_LM/2 in the
// graph.
TEST(LexiscopDecoderTest, GraphNamesEveryLanguageModelValue) {
  auto lm = FixtureLanguageModel();
  LexiscopDecoder decoder(FixtureOptions(lm->lm()));
  const std::vector<std::string> words = {"la", "casa"};
  decoder.Decode2(Tokens(words), FixtureCandidates(words), false);
  varok_mt::MT_Graph graph;
  decoder.decoder()->Traceback(&graph);
  std::vector<std::string> names;
  for (const auto& [id, name] : graph.ff_map()) names.push_back(name);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("OFFLINE_CDEFAULT", "OFFLINE_PHRASE",
                                                     "OFFLINE_LM", "OFFLINE_LM/1", "OFFLINE_LM/2",
                                                     "OFFLINE_DISTORTION"));
}

// The words of the best path behind `final`, in target order: the best final hypothesis, then the
// first (best) member of each group on its way back.
std::string BestPath(const varok_mt::BackPtr& final) {
  // Takes the highest-scored final hypothesis, then follows back pointers to the front member of
  // each earlier group, prepending each edge's target words until a hypothesis has no back
  // pointer.
  std::vector<std::string> words;
  const varok_mt::TransHyp* x = nullptr;
  for (const auto& hyp : final.hyps) {
    if (x == nullptr || hyp->score > x->score) x = hyp.get();
  }
  while (x != nullptr) {
    words.insert(words.begin(), x->edge->trg->words_.begin(), x->edge->trg->words_.end());
    x = x->back == nullptr ? nullptr : x->back->hyps.front().get();
  }
  return absl::StrJoin(words, " ");
}

TEST(LexiscopDecoderTest, WithoutSingleBestTheGraphHoldsBothReadings) {
  auto lm = FixtureLanguageModel();
  LexiscopDecoder decoder(FixtureOptions(lm->lm()));
  const std::vector<std::string> words = {"la", "casa", "blanca", "es", "grande"};
  decoder.Decode2(Tokens(words), FixtureCandidates(words), false);
  varok_mt::DecoderSpec spec = decoder.decoder()->spec();
  // Rebuilds a search from the decoder's spec with single-best decoding off and resets it on the
  // chart of the last `Decode2`, so the traced graph keeps alternative derivations.
  spec.mutable_config(0)->set_single_best_decoding_only(false);
  varok_mt::Decoder search(spec);
  search.Reset(*decoder.chart(), nullptr);
  ASSERT_TRUE(search.Decode().ok());
  // The path includes the sentence start and end markers.
  EXPECT_EQ(BestPath(*search.final_back()), "<S> the white house is big </S>");
  varok_mt::MT_Graph graph;
  search.Traceback(&graph);
  // "white" is applied right after "the" (reordered) and after "the house" (monotone).
  std::set<std::vector<bool>> white_tails;
  for (const auto* edge : graph.edges()) {
    const auto& item = static_cast<const varok_mt::MT_Edge&>(edge->GetItem());
    if (item.text == "white") {
      // The tail node's coverage tells which source words were already translated when "white" was
      // applied.
      white_tails.insert(static_cast<const varok_mt::MT_Node&>(edge->Tail()->GetItem()).coverage);
    }
  }
  EXPECT_TRUE(white_tails.count({true, false, false, false, false}));
  EXPECT_TRUE(white_tails.count({true, true, false, false, false}));
}

// Each case breaks one option of the fixture; `CheckOptions` returns invalid argument with the
// failing check's text, and the fixture options pass unchanged.
TEST(LexiscopDecoderTest, CheckOptionsRefusesWhatWouldStopTheSearch) {
  auto lm = FixtureLanguageModel();
  struct Case {
    std::function<void(DecoderOptions*)> change;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[](DecoderOptions* o) { o->src_lang = static_cast<i18n::languages::Language>(183); },
       "Language pair 183 to 0: Setting mttrain_srclang names no language: \"invalid_language\""},
      {[](DecoderOptions* o) { o->trg_lang = static_cast<i18n::languages::Language>(-1); },
       "Language pair 14 to -1: Setting mttrain_trglang names no language: \"invalid_language\""},
      {[](DecoderOptions* o) { o->mode_options.erase(lexiscop::TEXT); }, "Map key not found: 1"},
      {[](DecoderOptions* o) { o->mode_options[lexiscop::TEXT].beamsize_cardinality = 0; },
       "0 < config.beamsize_cardinality()"},
      {[](DecoderOptions* o) { o->mode_options[lexiscop::TEXT].beamsize_coverage = 0; },
       "0 < config.beamsize_coverage()"},
      {[](DecoderOptions* o) { o->mode_options[lexiscop::TEXT].jump_width = 1u << 31; },
       "0 <= config.max_jump_width()"},
      {[](DecoderOptions* o) { o->mode_options[lexiscop::TEXT].lm_weight.push_back(1.0f); },
       "ff_pb.weights_size() == ff.value_size"},
      {[](DecoderOptions* o) { o->mode_options[lexiscop::TEXT].ngram_order = 0; },
       "1 <= spec.ngram_order()"},
      {[](DecoderOptions* o) { o->mode_options[lexiscop::TEXT].ngram_order = 3; },
       "spec.ngram_order() <= max_order"},
  };
  EXPECT_TRUE(LexiscopDecoder::CheckOptions(FixtureOptions(lm->lm())).ok());
  // Stores whose vocabulary description is missing or names another fingerprint.
  const testing_phrase_decoder::WordNgrams unigram = {{{"a"}, 1.0f}};
  // An empty description leaves out the vocabulary fingerprint and fails the metadata check;
  // another fingerprint passes that check and fails at initialization.
  testing_phrase_decoder::LanguageModel no_vocabulary(2, unigram, "");
  testing_phrase_decoder::LanguageModel other_fingerprint(2, unigram, "Fingerprint2011");
  EXPECT_EQ(LexiscopDecoder::CheckOptions(FixtureOptions(no_vocabulary.lm())).message(),
            "metadata.has_fingerprint_vocabinfo()");
  EXPECT_EQ(LexiscopDecoder::CheckOptions(FixtureOptions(other_fingerprint.lm())).message(),
            "Initialize(spec): Initialization failed.");
  for (const Case& c : cases) {
    DecoderOptions options = FixtureOptions(lm->lm());
    c.change(&options);
    const absl::Status status = LexiscopDecoder::CheckOptions(options);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.text;
    EXPECT_EQ(status.message(), c.text);
    // A decoder built anyway passes sentences through instead of stopping.
    LexiscopDecoder decoder(options);
    const std::vector<std::string> words = {"la", "casa"};
    EXPECT_EQ(JoinTargets(decoder.Decode2(Tokens(words), FixtureCandidates(words), false)),
              "la casa");
  }
}

TEST(LexiscopDecoderTest, StoredOptionsNamingNoLanguageAreRefused) {
  // Stored languages outside the named range, down to int32's minimum, still parse with `ok` true;
  // only `CheckOptions` refuses them, naming both numbers.
  for (const auto& [source, target] : std::vector<std::pair<int, int>>{
           {14332, 0}, {0, 183}, {-5, -5}, {std::numeric_limits<int32_t>::min(), 14}}) {
    lexiscop::DecoderOptions message = testing_phrase_decoder::FixtureOptionsMessage();
    message.set_src_lang(source);
    message.set_trg_lang(target);
    bool ok = false;
    const DecoderOptions options(Stored(message), &ok);
    ASSERT_TRUE(ok);
    const absl::Status status = LexiscopDecoder::CheckOptions(options);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << source << " " << target;
    EXPECT_THAT(status.message(),
                HasSubstr(absl::StrCat("Language pair ", source, " to ", target, ": Setting ")));
  }
}

TEST(LexiscopDecoderTest, ChartTextForms) {
  // An edge prints as source words, target words and its span, with quotes kept as they are.
  varok_mt::SrcPhrase source{{"a", "b"}};
  varok_mt::TrgPhrase target;
  target.words_ = {"x", "\"y\""};
  const varok_mt::ChartEdge edge{&source, &target, 0.0f, 0, 2};
  std::ostringstream text;
  text << edge;
  EXPECT_EQ(text.str(), "SRC: a b TRG: x \"y\" SPAN: 0 2");
  varok_mt::Chart chart{varok_mt::ChartSpec()};
  auto* from = chart.NewNode(varok_mt::ChartNode());
  auto* to = chart.NewNode(varok_mt::ChartNode());
  chart.NewEdge(from, to, edge);
  // The chart prints as a left-to-right graph description with distinct node shapes, and quotes in
  // edge labels are escaped.
  const std::string dot = chart.Print(true);
  EXPECT_THAT(dot, HasSubstr("rankdir=LR;"));
  EXPECT_THAT(dot, HasSubstr("shape=diamond"));
  EXPECT_THAT(dot, HasSubstr("shape=doublecircle"));
  EXPECT_THAT(dot, HasSubstr("[label=\"SRC: a b TRG: x \\\"y\\\" SPAN: 0 2\"];"));
}

}  // namespace
