/*
 * Tests SensitiveWordFilter on the four-letter input "abcd" with fixed best paths and a word-list
 * generation model. The model's breadth-first iterator spells dictionary words out of the input
 * edges the filter adds to it. Each fixture test lists blacklist flags by text, prepares the
 * filter, and checks ShouldPerformPrediction, ShouldFilter, FindPreviousSegmentBoundary and
 * GetInputString. The iterator keeps every input it was given, so a test can see how far back the
 * filter reaches. BlacklistOf checks that each blacklist it builds reads back the flags asked for.
 */
#include "i18n/input/engine/hmm/internal/decoder/sensitive_word_filter.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_iterator_input.h"
#include "i18n/input/engine/lib/internal/existence_filter.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"
#include "testing/state_info_fakes.h"
#include "util/hash/fingerprint2011.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using composition_testing::FixedBestPaths;
using composition_testing::MakeState;
using composition_testing::TableStateDecoder;

// A breadth-first word iterator over a word list: PrepareEntries(v) offers, word by word in list
// order, every chain of added inputs ending at v whose texts spell the word.
class WordListBFSIterator : public GenerationModelInterface::BFSIterator {
 public:
  struct Input {
    int start;
    int end;
    std::string text;
  };
  struct Entry {
    std::string word;
    std::vector<lib::lattice::EdgeStub> edges;  // last edge first
  };

  explicit WordListBFSIterator(const std::vector<std::string>* words) : words_(words) {}

  // Every added input must be a plain exact input: category -1, free to start, continue and be
  // continued, and without property bits. Anything else fails the test.
  void Add(int32_t category, const BFSIteratorInput& input) override {
    EXPECT_EQ(category, -1);
    EXPECT_TRUE(input.can_start && input.can_continue && input.continuable);
    EXPECT_EQ(input.property_bits, 0);
    inputs_.push_back({input.start, input.end, std::string(input.text)});
  }
  // Rebuilds the entries from scratch for `vertex`, trying the words in list order, so a test
  // picks which entry the filter sees first by the order of `words`.
  void PrepareEntries(int32_t vertex) override {
    entries_.clear();
    current_ = 0;
    for (const std::string& word : *words_) {
      std::vector<lib::lattice::EdgeStub> edges;
      Collect(word, vertex, word.size(), &edges);
    }
  }
  // Drops every input that ends at or after `vertex`; inputs ending before it stay for the next
  // PrepareEntries.
  void ResetFrom(int32_t vertex) override {
    std::vector<Input> kept;
    for (const Input& input : inputs_) {
      if (input.end < vertex) kept.push_back(input);
    }
    inputs_ = kept;
  }
  // An entry's status id is its index, so an id past the entries yields false instead of a path.
  bool GetReversedLatticeEdgePath(uint64_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* edges) const override {
    if (status_id >= entries_.size()) return false;
    *edges = entries_[status_id].edges;
    return true;
  }
  // Every path weighs 0, so weight never ranks one entry above another.
  bool GetPathWeight(uint64_t, float* weight) const override {
    *weight = 0.0f;
    return true;
  }
  bool GetWord(std::string* word) const override {
    *word = entries_[current_].word;
    return true;
  }
  // Entry id and status id are both the current index, which GetReversedLatticeEdgePath takes back
  // to find the entry's edges.
  bool GetEntryData(GenerationModelInterface::EntryData* data) const override {
    data->entry_id = current_;
    data->status_id = current_;
    return true;
  }
  bool Done() const override { return current_ >= entries_.size(); }
  void Next() override { ++current_; }
  void SetPrunerFactory(BFSPrunerFactoryInterface*) override {}
  void Destroy() override { delete this; }

  // The inputs added since the last reset, in order; tests count them to see how much of the input
  // the filter handed over.
  const std::vector<Input>& inputs() const { return inputs_; }

 private:
  // Extends chains backwards from `vertex` while their texts end the first `length` bytes.
  void Collect(const std::string& word, int vertex, size_t length,
               std::vector<lib::lattice::EdgeStub>* edges) {
    // Only a chain that spells the whole word becomes an entry; an empty word, with no edge
    // pushed, makes none.
    if (length == 0) {
      if (!edges->empty()) entries_.push_back({word, *edges});
      return;
    }
    // Example: for "cdx" at vertex 5 with inputs c (2,3), d (3,4) and x (4,5), the search matches
    // x, then d, then c, and stores the edges ending at 5, 4 and 3 in that order.
    for (const Input& input : inputs_) {
      // Skips inputs that end elsewhere, that have no text and so would not shorten the word, that
      // are longer than what is left, or whose text differs from the word's bytes just before
      // `length`.
      if (input.end != vertex || input.text.empty() || input.text.size() > length ||
          word.compare(length - input.text.size(), input.text.size(), input.text) != 0) {
        continue;
      }
      // Push, recurse from the input's start, then pop, so the next input is tried on the same
      // chain.
      edges->push_back({input.end, 0});
      Collect(word, input.start, length - input.text.size(), edges);
      edges->pop_back();
    }
  }

  const std::vector<std::string>* words_;
  std::vector<Input> inputs_;
  std::vector<Entry> entries_;
  size_t current_ = 0;
};

// Hands out WordListBFSIterators; answers nothing else.
class WordListModel : public GenerationModelInterface {
 public:
  TokenIterator* GetTokenIterator(DictionaryInterface::LookupType) const override {
    return nullptr;
  }
  WordIterator* GetWordIterator(DictionaryInterface::LookupType) const override { return nullptr; }
  BFSIterator* GetBFSTokenIterator(const BFSIteratorOptions&) const override { return nullptr; }
  // Records the options and the iterator handed out; the iterator is not owned here, so
  // last_iterator is only for reading while the filter holds it.
  BFSIterator* GetBFSWordIterator(const BFSIteratorOptions& options) const override {
    last_options = options;
    last_iterator = new WordListBFSIterator(&words);
    return last_iterator;
  }
  bool GetWord(uint64_t, std::string*) const override { return false; }
  bool GetWordFingerprint(uint64_t, uint16_t*) const override { return false; }
  int GetDictionaryNumber() const override { return 1; }
  bool GetDictionaryDataId(int, std::string*) const override { return false; }
  int32_t GetDictionaryIndex(const std::string&) const override { return -1; }
  int GetPrimarySourceIndex(uint64_t) const override { return 0; }

  std::vector<std::string> words;
  mutable BFSIteratorOptions last_options;
  mutable WordListBFSIterator* last_iterator = nullptr;
};

// Builds an existence filter that holds the fingerprint of each word.
std::unique_ptr<ExistenceFilter> FilterOf(const std::vector<std::string>& words) {
  auto filter = std::make_unique<ExistenceFilter>();
  filter->Initialize(3, 4096);
  for (const std::string& word : words) filter->Insert(Fingerprint2011(word.data(), word.size()));
  return filter;
}

// A blacklist giving each listed text its flags (1, 2, 4 or their sums with 4).
std::unique_ptr<BloomFilterBlacklist> BlacklistOf(const std::map<std::string, int>& flags) {
  // Every listed text goes into `gate`; `first`, `second` and `extra` take the texts whose low two
  // bits are 1, whose low two bits are 2, and whose bit 4 is set. Flag 5, for example, lands in
  // gate, first and extra.
  std::vector<std::string> gate, first, second, extra;
  for (const auto& [text, flag] : flags) {
    gate.push_back(text);
    if ((flag & 3) == 1) first.push_back(text);
    if ((flag & 3) == 2) second.push_back(text);
    if ((flag & 4) != 0) extra.push_back(text);
  }
  auto blacklist = std::make_unique<BloomFilterBlacklist>();
  blacklist->InitializeWithFilters(FilterOf(gate), FilterOf(first), FilterOf(second),
                                   FilterOf(extra));
  // Checks the round trip: each text must read back exactly its flags, so no test runs on a
  // blacklist that misreports.
  for (const auto& [text, flag] : flags) {
    EXPECT_EQ(blacklist->GetSensitiveFlag(text), flag) << text;
  }
  return blacklist;
}

// Input "abcd", one letter per vertex; the best path to 2 is "ab", to 4 "ab" "cd".
class SensitiveWordFilterTest : public ::testing::Test {
 protected:
  // Only vertex 0 is a word boundary, so by default the filter reads back to vertex 0 and the
  // iterator gets all four letters.
  SensitiveWordFilterTest() {
    separators_.set_separator_at(0, SeparatorManager::WORD_SEPARATOR);
    const std::string text = "abcd";
    for (int i = 0; i < 4; ++i) {
      input_.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, text.substr(i, 1), i, i + 1));
    }
    best_paths_.Set(2, {{&ab_}});
    best_paths_.Set(4, {{&ab_, &cd_}});
  }

  // Replaces the blacklist and prepares again, so the checks that follow judge by the new flags.
  void UseBlacklist(const std::map<std::string, int>& flags) {
    blacklist_ = BlacklistOf(flags);
    filter_.set_blacklist(blacklist_.get());
    filter_.Prepare();
  }

  InputLattice input_{4};
  SeparatorManager separators_;
  TableStateDecoder decoder_;
  // decoder_ is declared above these states because MakeState takes its address.
  DecodingState ab_ = MakeState(0, 2, 1, &decoder_);
  DecodingState cd_ = MakeState(2, 4, 2, &decoder_);
  FixedBestPaths best_paths_;
  WordListModel model_;
  std::unique_ptr<BloomFilterBlacklist> blacklist_;
  // filter_ is declared last, so it is built after everything it borrows and destroyed before any
  // of it.
  SensitiveWordFilter filter_{input_, &best_paths_, &model_, &separators_};
};

// Prepare without a blacklist asks the model for no iterator and lets every word through, even an
// empty one.
TEST_F(SensitiveWordFilterTest, WithoutABlacklistNothingIsFiltered) {
  model_.words = {"x"};
  filter_.Prepare();
  EXPECT_EQ(model_.last_iterator, nullptr) << "an unset filter prepares nothing";
  EXPECT_TRUE(filter_.ShouldPerformPrediction());
  EXPECT_FALSE(filter_.ShouldFilter("x"));
  EXPECT_FALSE(filter_.ShouldFilter(""));
}

// With an empty blacklist, text between prepared vertices reads back, while a reversed pair or a
// pair past vertex 4 reads "". The iterator is asked with exact-word options and gets one input
// per letter.
TEST_F(SensitiveWordFilterTest, PreparationReadsTheInputAndAsksAnExactWordIterator) {
  UseBlacklist({});
  EXPECT_EQ(filter_.GetInputString(0, 4), "abcd");
  EXPECT_EQ(filter_.GetInputString(1, 3), "bc");
  EXPECT_EQ(filter_.GetInputString(3, 1), "");
  EXPECT_EQ(filter_.GetInputString(0, 5), "");
  const GenerationModelInterface::BFSIteratorOptions& options = model_.last_options;
  EXPECT_TRUE(options.allow_epsilon);
  EXPECT_FALSE(options.allow_duplicate);
  EXPECT_EQ(options.lookup_type, DictionaryInterface::EXACT_MATCH);
  EXPECT_FALSE(options.restrict_root_restart);
  EXPECT_EQ(options.wildcard_char, -1);
  EXPECT_EQ(options.wildcard_high_byte, 255);
  EXPECT_EQ(options.max_entry_count, 0);
  ASSERT_NE(model_.last_iterator, nullptr);
  EXPECT_EQ(model_.last_iterator->inputs().size(), 4u);
}

// The two-letter edge spans vertex 1, so text 0 to 1 reads "" while 0 to 3 reads "abc"; the
// iterator gets the two edges as they are.
TEST_F(SensitiveWordFilterTest, VertexWithoutInputEdgeReadsAsEmptyText) {
  InputLattice input(4);
  input.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "ab", 0, 2));
  input.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "c", 2, 3));
  SensitiveWordFilter filter(input, &best_paths_, &model_, &separators_);
  auto blacklist = BlacklistOf({});
  filter.set_blacklist(blacklist.get());
  filter.Prepare();
  EXPECT_EQ(filter.GetInputString(0, 1), "");
  EXPECT_EQ(filter.GetInputString(0, 3), "abc");
  EXPECT_EQ(model_.last_iterator->inputs().size(), 2u);
}

// "cd" ends the best path at vertex 4, the last vertex, so prediction is off and every word is
// filtered, even one the dictionary lacks.
TEST_F(SensitiveWordFilterTest, FlagFourAtTheLastVertexBlocksPrediction) {
  model_.words = {"x"};
  UseBlacklist({{"cd", 4}});
  EXPECT_FALSE(filter_.ShouldPerformPrediction());
  EXPECT_TRUE(filter_.ShouldFilter("x"));
  EXPECT_TRUE(filter_.ShouldFilter("not in the dictionary"));
}

// "ab" ends at vertex 2, before the last vertex, so flag 4 there neither blocks prediction nor
// filters a word.
TEST_F(SensitiveWordFilterTest, FlagFourBeforeTheLastVertexOnlyMarksIt) {
  model_.words = {"x"};
  UseBlacklist({{"ab", 4}});
  EXPECT_TRUE(filter_.ShouldPerformPrediction());
  EXPECT_FALSE(filter_.ShouldFilter("x"));
}

// Flag 2 on "x" filters it whatever comes before. "y" is unlisted, and "z" gives the iterator no
// entry, so nothing judges it.
TEST_F(SensitiveWordFilterTest, FlagTwoOnTheWordAlwaysFilters) {
  model_.words = {"x", "y"};
  UseBlacklist({{"x", 2}});
  EXPECT_TRUE(filter_.ShouldPerformPrediction());
  EXPECT_TRUE(filter_.ShouldFilter("x"));
  EXPECT_FALSE(filter_.ShouldFilter("y"));
  EXPECT_FALSE(filter_.ShouldFilter("z")) << "no dictionary entry";
}

TEST_F(SensitiveWordFilterTest, FlagOneFiltersOnlyAfterASensitiveStart) {
  // The phrase "cd" + "x" starts at vertex 2, sensitive only when "ab" is listed.
  struct Case {
    std::map<std::string, int> flags;
    bool filtered;
  };
  // Outcomes: "cdx" with flag 1 alone passes, and is filtered once "ab" is listed too. Flag 2 on
  // "cdx" or on "abcdx" filters. "abcdx" with flag 1 starts at vertex 0 and passes.
  for (const Case& c : std::vector<Case>{{{{"cdx", 1}}, false},
                                         {{{"cdx", 1}, {"ab", 1}}, true},
                                         {{{"cdx", 2}}, true},
                                         {{{"abcdx", 2}}, true},
                                         {{{"abcdx", 1}}, false}}) {
    model_.words = {"x"};
    // Each case builds a new blacklist and prepares again, so no flags carry over from the case
    // before.
    UseBlacklist(c.flags);
    EXPECT_EQ(filter_.ShouldFilter("x"), c.filtered) << c.flags.begin()->first;
  }
}

TEST_F(SensitiveWordFilterTest, SensitivityPassesOnWordByWord) {
  // "ab" makes vertex 2 sensitive; "cd" and "abcd" are not listed, so vertex 4 inherits it from
  // the start of "cd", and the flag-1 word "x" after it is filtered.
  model_.words = {"x"};
  // Without "ab" listed, the flag-1 word "x" after vertex 4 passes.
  UseBlacklist({{"x", 1}});
  EXPECT_FALSE(filter_.ShouldFilter("x"));
  UseBlacklist({{"x", 1}, {"ab", 1}});
  EXPECT_TRUE(filter_.ShouldFilter("x"));
}

TEST_F(SensitiveWordFilterTest, AutoCompletionPathsAreSkipped) {
  // The auto-completed "cd" path comes first; the plain path behind it decides.
  DecodingState completion = MakeState(2, 4, 3, &decoder_);
  // Only `completion` was made with 3, so only it becomes an auto-completion state.
  decoder_.types[3] = composition_testing::kAutoCompletionType;
  best_paths_.Set(4, {{&ab_, &completion}, {&ab_, &cd_}});
  model_.words = {"x"};
  UseBlacklist({{"cdx", 1}, {"ab", 1}});
  // The first path ends in `completion` and is skipped. The second, ab_ then cd_, is the one the
  // fixture uses, so the outcome matches the flag-1 case with "ab" listed.
  EXPECT_TRUE(filter_.ShouldFilter("x"));
  best_paths_.Set(4, {{&ab_, &completion}});
  UseBlacklist({{"cdx", 1}, {"ab", 1}});
  EXPECT_FALSE(filter_.ShouldFilter("x")) << "no complete path ends at 4";
}

// Entries come in word order. With "abcdx" first, its entry reaches vertex 0 and ends the check
// before the flag-2 "x" entry is read; with "x" first, that entry is judged and filtered.
TEST_F(SensitiveWordFilterTest, EntryCoveringTheWholeInputEndsTheCheck) {
  model_.words = {"abcdx", "x"};
  UseBlacklist({{"x", 2}});
  EXPECT_FALSE(filter_.ShouldFilter("x"));
  model_.words = {"x", "abcdx"};
  UseBlacklist({{"x", 2}});
  EXPECT_TRUE(filter_.ShouldFilter("x"));
}

// A word boundary at 2 makes the filter add only the edges after it. "abcdx" then cannot be
// spelled, so the "x" entry is reached and its flag 2 filters it.
TEST_F(SensitiveWordFilterTest, WordsDoNotReachBehindTheLastWordBoundary) {
  separators_.set_separator_at(2, SeparatorManager::WORD_SEPARATOR);
  model_.words = {"abcdx", "x"};
  UseBlacklist({{"x", 2}});
  EXPECT_EQ(filter_.FindPreviousSegmentBoundary(), 2);
  EXPECT_EQ(model_.last_iterator->inputs().size(), 2u) << "only c and d";
  EXPECT_TRUE(filter_.ShouldFilter("x"));
}

TEST(SensitiveWordFilterBoundaryTest, LastWordBoundaryUpToThePreparedVertex) {
  struct Case {
    std::vector<int> levels;
    int input_length;
    int boundary;
  };
  // Each case gives levels from vertex 0, the number of letters and the expected boundary. Level 1
  // at 2 is only a token separator (0); a boundary at 4 equals the prepared vertex (4); of 1 and 3
  // the later wins (3); a level at 5 lies past the prepared vertex 4 (0); with no input the
  // prepared vertex 0 itself is returned.
  for (const Case& c : std::vector<Case>{{{2}, 4, 0},
                                         {{2, 0, 1, 0}, 4, 0},
                                         {{2, 0, 2, 0, 2}, 4, 4},
                                         {{2, 2, 0, 2}, 4, 3},
                                         {{2, 0, 0, 0, 0, 2}, 4, 0},
                                         {{2}, 0, 0}}) {
    InputLattice input(4);
    for (int i = 0; i < c.input_length; ++i) {
      input.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, "a", i, i + 1));
    }
    SeparatorManager separators;
    for (size_t v = 0; v < c.levels.size(); ++v) {
      separators.set_separator_at(static_cast<int>(v),
                                  static_cast<SeparatorManager::SeparatorLevel>(c.levels[v]));
    }
    // With no decoder and no model, the filter still reads the input and the separators.
    SensitiveWordFilter filter(input, nullptr, nullptr, &separators);
    // Before Prepare the prepared vertex is -1, and being 0 or less it is returned as it is.
    EXPECT_EQ(filter.FindPreviousSegmentBoundary(), -1) << "unprepared";
    auto blacklist = BlacklistOf({});
    filter.set_blacklist(blacklist.get());
    filter.Prepare();
    EXPECT_EQ(filter.FindPreviousSegmentBoundary(), c.boundary) << c.levels.size();
    EXPECT_FALSE(filter.ShouldFilter("a")) << "no generation model";
  }
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
