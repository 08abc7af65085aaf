/*
 * Tests the default behaviour of LMBase through TableModel, a fake model that records every call
 * the base class makes into it. TableModel turns a word list into a history value (100 plus its
 * index in a table that grows on demand), so HistoryOf both creates histories and decodes them.
 * Each test fills in `scores`, calls a base-class method, then checks the recorded n-grams and the
 * results. The death tests check that the fatal paths stop the process with the expected log text.
 */
#include "nlp/lm/public/lm_base.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Words = std::vector<uint32_t>;

// These match the ids that the TableModel vocabulary gives to "<s>", "</s>" and "<unk>".
constexpr uint32_t kStart = 1;
constexpr uint32_t kEnd = 2;
constexpr uint32_t kUnk = 0;

// A model over a fixed vocabulary whose histories are entries of a table (value = index + 100)
// and whose n-gram scores come from a table, -10 for any other n-gram. Every call that the base
// class makes on it is recorded.
class TableModel : public LMBase {
 public:
  // `order` sets how many words a history keeps: order - 1.
  explicit TableModel(int order) : order_(order) {
    vocabulary_ = {{"<unk>", kUnk}, {"<s>", kStart}, {"</s>", kEnd}, {"a", 10}, {"b", 11},
                   {"c", 12}};
  }

  std::string LMType() const override { return "TableModel"; }
  uint32_t String2WordID(const std::string& word) override {
    auto it = vocabulary_.find(word);
    return it == vocabulary_.end() ? kUnk : it->second;
  }
  // Searches the vocabulary linearly; an id that is not in it gives an empty string.
  std::string WordID2String(uint32_t id) override {
    for (const auto& entry : vocabulary_) {
      if (entry.second == id) return entry.first;
    }
    return "";
  }
  uint32_t VocSize() const override { return 13; }
  uint32_t MaxTermID() const override { return 12; }
  uint32_t SentenceStartID() const override { return kStart; }
  uint32_t SentenceEndID() const override { return kEnd; }
  uint32_t UnkID() const override { return kUnk; }
  uint32_t NoneID() const override { return 3; }
  uint32_t UnkNotInTestvocID() const override { return 4; }
  // The empty history gets whatever value the table gives it the first time it is asked for, so
  // its value depends on the order of calls.
  uint64_t NullHistory() const override { return HistoryOf({}); }
  uint64_t SentenceStartHistory() const override { return HistoryOf({kStart}); }

  // Records the n-gram, reports every word as found, and returns the score from the table or -10.
  // The history is built through GetHistoryFromNGram, so each lookup that asks for a history also
  // adds an entry to `made_from`.
  float LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                    int* nwords_found) override {
    const Words ngram(words, words + nwords);
    lookups.push_back(ngram);
    if (history != nullptr) *history = GetHistoryFromNGram(words, nwords);
    if (nwords_found != nullptr) *nwords_found = nwords;
    auto it = scores.find(ngram);
    return it == scores.end() ? -10.0f : it->second;
  }
  bool FindHistory(const uint64_t& history, uint32_t* words, int* nwords) const override {
    // Any value below 100 or past the end of the table is not a history. For example, 42 fails,
    // and the death test and the GetHistory test rely on that.
    if (history < 100 || history - 100 >= histories_.size()) return false;
    const Words& stored = histories_[history - 100];
    // The caller's buffer must have room for stored.size() words.
    for (size_t i = 0; i < stored.size(); ++i) words[i] = stored[i];
    *nwords = static_cast<int>(stored.size());
    return true;
  }
  // Keeps the newest order - 1 words, as a model of that order does.
  uint64_t GetHistoryFromNGram(const uint32_t* words, int nwords) override {
    made_from.emplace_back(words, words + nwords);
    // Keeps min(nwords, order - 1) words. For example, with order 3, {10, 11, 12} keeps 2 words
    // and becomes {11, 12}.
    const int keep = nwords < order_ - 1 ? nwords : order_ - 1;
    return HistoryOf(Words(words + nwords - keep, words + nwords));
  }
  int StoredMaxOrder() const override { return order_; }
  int UsedMaxOrder() const override { return order_; }
  void SetMaxOrder(int order) override { order_ = order; }

  // Computes the history as well, so a chain of announcements can follow the same histories as the
  // lookups do.
  void DummyLookupNGram(const uint32_t* words, int nwords, uint64_t* history) override {
    announced.emplace_back(words, words + nwords);
    if (history != nullptr) *history = GetHistoryFromNGram(words, nwords);
  }
  // Counts the calls, so tests can check that a batch waits exactly once.
  void WaitForLookups() override { ++waits; }
  bool has_dummy_lookup() const override { return dummy_lookup; }
  bool has_tagged_models() const override { return tagged; }

  // The history value of `words`, entered into the table when new.
  uint64_t HistoryOf(const Words& words) const {
    for (size_t i = 0; i < histories_.size(); ++i) {
      if (histories_[i] == words) return 100 + i;
    }
    histories_.push_back(words);
    return 100 + histories_.size() - 1;
  }

  // The n-gram scores that tests set; any n-gram not listed scores -10.
  std::map<Words, float> scores;
  // These three hold the word lists of the calls in the order they were made. They are public so
  // that tests can read and clear them.
  std::vector<Words> lookups;
  std::vector<Words> announced;
  std::vector<Words> made_from;
  int waits = 0;
  // These switch has_dummy_lookup and has_tagged_models on for single tests.
  bool dummy_lookup = false;
  bool tagged = false;

 private:
  int order_;
  std::map<std::string, uint32_t> vocabulary_;
  mutable std::vector<Words> histories_;
};

// A tag prefix appears only when the tag is not kNoTag. A null list with a count of 0 prints "[]".
// 0xFFFFFFFF prints as -1 because ids print as signed numbers.
TEST(LMBaseTest, NGramToDebugStringTable) {
  const uint32_t one_two_three[] = {1, 2, 3};
  const uint32_t unset[] = {0xFFFFFFFF};
  struct Case {
    uint32_t tag;
    const uint32_t* words;
    int nwords;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{LMBase::kNoTag, one_two_three, 3, "[1 2 3]"},
                                         {5, one_two_three, 3, "5:[1 2 3]"},
                                         {LMBase::kNoTag, nullptr, 0, "[]"},
                                         {7, nullptr, 0, "7:[]"},
                                         {LMBase::kNoTag, unset, 1, "[-1]"}}) {
    EXPECT_EQ(LMBase::NGramToDebugString(c.tag, c.words, c.nwords), c.want) << c.want;
  }
  // The form without a tag prints only the first `nwords` ids.
  EXPECT_EQ(LMBase::NGramToDebugString(one_two_three, 2), "[1 2]");
}

TEST(LMBaseTest, HistoryToDebugStringShowsWordsOrUnknownValue) {
  TableModel model(3);
  EXPECT_EQ(model.HistoryToDebugString(model.HistoryOf({10, 11})), "[10 11]");
  // 42 is not a history, so its value is printed in lowercase hex.
  EXPECT_EQ(model.HistoryToDebugString(42), "[*UNKNOWN HISTORY 0x2a*]");
  // All 64 bits of the value are printed.
  EXPECT_EQ(model.HistoryToDebugString(0xABCDEF0123ULL), "[*UNKNOWN HISTORY 0xabcdef0123*]");
}

TEST(LMBaseTest, LookupAppendsWordToDecodedHistory) {
  TableModel model(3);
  model.scores[{10, 11, 12}] = -1.5f;
  uint64_t next = 0;
  int found = 0;
  // The history decodes to {10, 11} and 12 is appended, giving the n-gram {10, 11, 12}. With order
  // 3, the new history keeps the newest two words, {11, 12}.
  EXPECT_EQ(model.Lookup(model.HistoryOf({10, 11}), 12, &next, &found), -1.5f);
  EXPECT_THAT(model.lookups, ElementsAre(Words{10, 11, 12}));
  EXPECT_EQ(found, 3);
  EXPECT_EQ(model.HistoryToDebugString(next), "[11 12]");
}

TEST(LMBaseTest, LookupSequenceScoresEveryWordAndTheSentenceEnd) {
  TableModel model(3);
  model.scores[{kStart, 10}] = -1.0f;
  model.scores[{kStart, 10, 11}] = -2.0f;
  model.scores[{10, 11, 12}] = -3.0f;
  model.scores[{11, 12, kEnd}] = -0.5f;
  const uint32_t words[] = {10, 11, 12};
  // Order 3: starting from {kStart}, the costs are -1, then -2, then -3 with the history cut to
  // two words, and -0.5 for the end. The sum is -6.5.
  EXPECT_FLOAT_EQ(model.LookupSequence(words, 3, true, true), -6.5f);
  EXPECT_THAT(model.lookups, ElementsAre(Words{kStart, 10}, Words{kStart, 10, 11},
                                         Words{10, 11, 12}, Words{11, 12, kEnd}));
}

TEST(LMBaseTest, LookupSequenceWithoutFlagsStartsFromNullHistory) {
  TableModel model(2);
  const uint32_t words[] = {10, 11};
  // Order 2: the null history is empty, so the first n-gram is {10}. The next history keeps {10},
  // giving {10, 11}. Neither is scored, so the sum is -10 + -10, and no end is added.
  EXPECT_FLOAT_EQ(model.LookupSequence(words, 2, false, false), -20.0f);
  EXPECT_THAT(model.lookups, ElementsAre(Words{10}, Words{10, 11}));
}

TEST(LMBaseTest, GetHistoryKeepsTheNewestWordsOfTheOrder) {
  TableModel model(3);
  const uint64_t history = model.GetHistory(model.HistoryOf({10, 11}), 12);
  // GetHistory cuts the words before passing them on: {10, 11} plus 12 arrives as {11, 12}.
  EXPECT_THAT(model.made_from, ElementsAre(Words{11, 12}));
  EXPECT_EQ(model.HistoryToDebugString(history), "[11 12]");

  // A short history keeps all its words; one the model cannot decode counts as empty.
  model.made_from.clear();
  model.GetHistory(model.HistoryOf({10}), 12);
  model.GetHistory(42, 12);
  // {10} plus 12 fits within two words. 42 cannot be decoded, so it counts as empty and leaves
  // only {12}.
  EXPECT_THAT(model.made_from, ElementsAre(Words{10, 12}, Words{12}));
}

TEST(LMBaseTest, SynchronousLookupAnnouncesThenLooksUpEachNGram) {
  TableModel model(3);
  model.scores[{10, 11}] = -1.25f;
  model.scores[{12}] = -2.5f;
  std::vector<float> costs;
  std::vector<int> found;
  // Each string is split into words through the vocabulary. All n-grams are announced before any
  // is looked up, and there is one wait between the two steps.
  model.SynchronousLookup({"a b", "c"}, &costs, &found);
  EXPECT_THAT(model.announced, ElementsAre(Words{10, 11}, Words{12}));
  EXPECT_THAT(model.lookups, ElementsAre(Words{10, 11}, Words{12}));
  EXPECT_EQ(model.waits, 1);
  EXPECT_THAT(costs, ElementsAre(-1.25f, -2.5f));
  EXPECT_THAT(found, ElementsAre(2, 1));
}

TEST(LMBaseTest, SynchronousLookupKeepsEmptyPiecesAsWords) {
  TableModel model(3);
  std::vector<float> costs;
  // The double space yields an empty piece, and "" yields one empty word; both map to kUnk. A null
  // nwords_found is accepted.
  model.SynchronousLookup({"a  b", ""}, &costs, nullptr);
  EXPECT_THAT(model.lookups, ElementsAre(Words{10, kUnk, 11}, Words{kUnk}));
  EXPECT_EQ(costs.size(), 2u);
}

TEST(LMBaseTest, SynchronousLookupOneReturnsCostAndFoundCount) {
  TableModel model(3);
  model.scores[{10, 12}] = -0.75f;
  int found = 0;
  EXPECT_EQ(model.SynchronousLookupOne("a c", &found), -0.75f);
  EXPECT_EQ(found, 2);
}

TEST(LMBaseTest, SynchronousLookupSequenceScoresUnderTheDefaultTag) {
  TableModel model(2);
  // The announcements only happen when dummy lookup is supported.
  model.dummy_lookup = true;
  model.scores[{kStart, 10}] = -1.0f;
  model.scores[{10, kEnd}] = -2.0f;
  // Order 2: {kStart, 10} scores -1 and {10, kEnd} scores -2, a total of -3.
  EXPECT_FLOAT_EQ(model.SynchronousLookupSequence({"a"}, true, true), -3.0f);
  // The announcements walk the same histories as the lookups.
  EXPECT_THAT(model.announced, ElementsAre(Words{kStart, 10}, Words{10, kEnd}));
  EXPECT_EQ(model.waits, 1);

  // An empty sentence still scores its end.
  model.lookups.clear();
  // With no words, only {kStart, kEnd} is looked up. It is unscored, so the result is -10.
  EXPECT_FLOAT_EQ(model.SynchronousLookupSequence({}, true, true), -10.0f);
  EXPECT_THAT(model.lookups, ElementsAre(Words{kStart, kEnd}));
}

TEST(LMBaseTest, DummyLookupsDoNothingWithoutSupport) {
  TableModel model(3);
  const uint32_t words[] = {10};
  model.DummyLookupSequence(words, 1, true, true);
  // With no dummy support, the invalid history 42 is never decoded, so this call does not abort.
  model.DummyLookup(42, 10, nullptr);  // not even decoded
  EXPECT_TRUE(model.announced.empty());
}

TEST(LMBaseTest, WordListsConvertThroughTheVocabulary) {
  TableModel model(3);
  std::vector<uint32_t> ids = {99};
  // The earlier content of `ids` (99) is replaced. The unknown word "zzz" becomes kUnk.
  model.Strings2WordIDs({"a", "zzz", "c"}, &ids);
  EXPECT_THAT(ids, ElementsAre(10u, kUnk, 12u));
  std::vector<std::string> words;
  model.WordIDs2Strings({11, 2}, &words);
  EXPECT_THAT(words, ElementsAre("b", "</s>"));
  // Null outputs must be ignored without crashing.
  model.Strings2WordIDs({"a"}, nullptr);
  model.WordIDs2Strings({11}, nullptr);
}

TEST(LMBaseTest, DefaultsOfOptionalOperations) {
  TableModel model(3);
  std::map<std::string, double> stats = {{"old", 1.0}};
  model.GetStats(&stats);
  EXPECT_TRUE(stats.empty());
  std::string value = "kept";
  EXPECT_FALSE(model.GetParameter("x", &value));
  EXPECT_EQ(value, "kept");
  EXPECT_EQ(model.GetDefaultTag(), 0xFFFFFFFFu);
  std::vector<uint32_t> tags;
  model.GetTagsUsed(&tags);
  EXPECT_TRUE(tags.empty());
  EXPECT_FALSE(model.has_tagged_vocabulary());
  EXPECT_FALSE(model.has_lookup_nextwords());
  EXPECT_FALSE(model.has_raw_lookup());
  EXPECT_FALSE(model.is_online_combined());
}

// EXPECT_DEATH treats the message as a regex, which is why the parentheses are escaped.
TEST(LMBaseDeathTest, UnsupportedOperationsStopTheProcess) {
  TableModel model(3);
  EXPECT_DEATH(model.SetWeights({1.0f}), "SetWeights not implemented");
  EXPECT_DEATH(model.SetDefaultTag(3), "SetDefaultTag not implemented");
  EXPECT_DEATH(model.SetParameter("alpha", "0.5"), "Cannot set parameter alpha \\( 0.5 \\) ");
  EXPECT_DEATH(model.LookupNGramNextWordsContinuedBackoff(nullptr, 0, 1, nullptr, nullptr,
                                                          nullptr, nullptr),
               "LookupNGramNextWordsContinuedBackoff not implemented.");
}

TEST(LMBaseDeathTest, BrokenPreconditionsStopTheProcess) {
  TableModel model(3);
  // The message names the failed check and shows the history in hex: 42 is 2a.
  EXPECT_DEATH(model.Lookup(42, 10, nullptr, nullptr),
               "FindHistory\\(old_history, words.data\\(\\), &nwords\\).*history=2a not found");
  const uint32_t words[] = {10};
  EXPECT_DEATH(model.LookupSequence(words, -1, false, false), "nwords >= 0");
  EXPECT_DEATH(model.GetStats(nullptr), "stats");
  // Tag 5 with a null `costs` must fail on the `costs` check.
  EXPECT_DEATH(model.SynchronousLookupSequence({5}, {"a"}, false, false, nullptr), "costs");
  // Claiming tagged models without overriding GetTagsUsed makes the default fatal, and the message
  // names LMType().
  model.tagged = true;
  std::vector<uint32_t> tags;
  EXPECT_DEATH(model.GetTagsUsed(&tags),
               "LMBase sub-class TableModel has tagged models but did not implement GetTagsUsed");
}

}  // namespace
