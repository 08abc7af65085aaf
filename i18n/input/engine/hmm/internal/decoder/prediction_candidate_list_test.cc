/*
 * Tests PredictionCandidateList against hand-written fakes: prediction dictionaries backed by a
 * word list, a next-word n-gram model over a tiny vocabulary that records every lookup, an LSTM
 * model that returns a fixed list and records its contexts, a state decoder that answers words by
 * state id, and a Viterbi decoder that hands out fixed best paths. The fixture commits text pieces
 * into the lattice, one vertex each, and adds best paths whose states end at the last vertex. Each
 * test then configures segmentation, either through a DecoderSetting or the test-only setters,
 * before calling Fill(). It reads the predictions back as words with their masks, scores and
 * context sizes.
 */
#include "i18n/input/engine/hmm/internal/decoder/prediction_candidate_list.h"

#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/decoding_state.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/sensitive_word_filter.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder_base.h"
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_builder_factory.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/lstm_model.h"
#include "i18n/input/engine/lib/internal/existence_filter.h"
#include "testing/mutable_dictionary_fixtures.h"
#include "testing/scoped_log_collector.h"
#include "util/hash/fingerprint2011.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

using Entry = GenerationModelInterface::EntryData;

// ---------------------------------------------------------------------------------------------
// Fakes.

// One word of the fake prediction dictionaries.
struct DictionaryWord {
  std::string word;
  // Only ListWordIterator reports this score; EdgeWordBFSIterator leaves it at Entry's default.
  float word_score;
  uint32_t flags;  // bit 0: restricted
};

// Depth-first word lookup over a word list: exact or by prefix.
class ListWordIterator : public GenerationModelInterface::WordIterator {
 public:
  // Keeps a pointer to the word list, so the dictionaries must outlive the iterator. `type`
  // chooses between exact equality and StartsWith.
  ListWordIterator(const std::vector<DictionaryWord>* words, DictionaryInterface::LookupType type)
      : words_(words), type_(type) {}
  // Each push replaces the earlier matches instead of narrowing them, so a lookup depends only on
  // the latest text. For example, pushing "ab" in prefix mode over {"ab", "abc", "bé"} matches the
  // first two words. The call returns false when nothing matches.
  bool PushWord(absl::string_view text) override {
    matches_.clear();
    position_ = 0;
    for (const DictionaryWord& word : *words_) {
      const bool match = type_ == DictionaryInterface::EXACT_MATCH
                             ? word.word == text
                             : absl::StartsWith(word.word, text);
      if (match) matches_.push_back(&word);
    }
    return !matches_.empty();
  }
  // Clears the matches and reports success, so after a pop the iterator stays Done until the next
  // push.
  bool Pop() override {
    Reset();
    return true;
  }
  bool GetTokenIds(std::vector<uint64_t>* /*ids*/) const override { return false; }
  bool GetWord(std::string* word) const override {
    // Reads the match at position_; it fails once Next() has moved past the last match.
    if (Done()) return false;
    *word = matches_[position_]->word;
    return true;
  }
  bool GetEntryData(Entry* data) const override {
    if (Done()) return false;
    *data = Entry();
    data->word_score = matches_[position_]->word_score;
    data->flags = matches_[position_]->flags;
    return true;
  }
  // Also true before the first push and after Pop or Reset, because matches_ is empty then.
  bool Done() const override { return position_ >= matches_.size(); }
  void Next() override { ++position_; }
  void Reset() override {
    matches_.clear();
    position_ = 0;
  }
  // GetWordIterator allocates each iterator with new, and the iterator frees itself here.
  void Destroy() override { delete this; }

 private:
  const std::vector<DictionaryWord>* words_;
  DictionaryInterface::LookupType type_;
  std::vector<const DictionaryWord*> matches_;
  size_t position_ = 0;
};

// Breadth-first word lookup that knows single-edge words only: the entries at a vertex are the
// words spelled by an input ending there.
class EdgeWordBFSIterator : public GenerationModelInterface::BFSIterator {
 public:
  explicit EdgeWordBFSIterator(const std::vector<DictionaryWord>* words) : words_(words) {}
  // Records only the input's end vertex and text; the category is ignored.
  void Add(int32_t /*category*/, const BFSIteratorInput& input) override {
    inputs_.emplace_back(input.end, std::string(input.text));
  }
  // An entry is a dictionary word equal to the text of one input that ends at `vertex`. A word
  // spread over several inputs is never found. The cursor rewinds to the first entry.
  void PrepareEntries(int32_t vertex) override {
    entries_.clear();
    position_ = 0;
    for (const auto& [end, text] : inputs_) {
      if (end != vertex) continue;
      for (const DictionaryWord& word : *words_) {
        if (word.word == text) entries_.push_back(&word);
      }
    }
  }
  // Keeps only inputs that end strictly before `vertex`. Inputs re-added from that vertex on are
  // therefore not stored twice.
  void ResetFrom(int32_t vertex) override {
    std::vector<std::pair<int, std::string>> kept;
    for (auto& input : inputs_) {
      if (input.first < vertex) kept.push_back(std::move(input));
    }
    inputs_ = std::move(kept);
    entries_.clear();
  }
  // No lattice path or weight is known for any status, so both lookups report failure.
  bool GetReversedLatticeEdgePath(uint64_t /*status_id*/,
                                  std::vector<lib::lattice::EdgeStub>* /*path*/) const override {
    return false;
  }
  bool GetPathWeight(uint64_t /*status_id*/, float* /*weight*/) const override { return false; }
  bool GetWord(std::string* word) const override {
    if (Done()) return false;
    *word = entries_[position_]->word;
    return true;
  }
  bool GetEntryData(Entry* data) const override {
    if (Done()) return false;
    *data = Entry();
    // Only the flags are copied, so the restricted bit is all that IsRestrictedAfterContext can
    // see from this fake.
    data->flags = entries_[position_]->flags;
    return true;
  }
  bool Done() const override { return position_ >= entries_.size(); }
  void Next() override { ++position_; }
  void SetPrunerFactory(BFSPrunerFactoryInterface* /*factory*/) override {}
  void Destroy() override { delete this; }

 private:
  const std::vector<DictionaryWord>* words_;
  std::vector<std::pair<int, std::string>> inputs_;
  std::vector<const DictionaryWord*> entries_;
  size_t position_ = 0;
};

// `words` is public and tests assign it directly. Each call creates a new iterator that points at
// it, so a later assignment is seen by the next Fill(). Token iterators are null.
class FakePredictionDictionaries : public GenerationModelInterface {
 public:
  std::vector<DictionaryWord> words;

  TokenIterator* GetTokenIterator(DictionaryInterface::LookupType /*lookup*/) const override {
    return nullptr;
  }
  WordIterator* GetWordIterator(DictionaryInterface::LookupType lookup) const override {
    return new ListWordIterator(&words, lookup);
  }
  BFSIterator* GetBFSTokenIterator(const BFSIteratorOptions& /*options*/) const override {
    return nullptr;
  }
  BFSIterator* GetBFSWordIterator(const BFSIteratorOptions& /*options*/) const override {
    return new EdgeWordBFSIterator(&words);
  }
  bool GetWord(uint64_t /*entry_id*/, std::string* /*word*/) const override { return false; }
  bool GetWordFingerprint(uint64_t /*entry_id*/, uint16_t* /*fingerprint*/) const override {
    return false;
  }
  // One dictionary; every index and data-id lookup resolves to 0.
  int GetDictionaryNumber() const override { return 1; }
  bool GetDictionaryDataId(int /*index*/, std::string* /*data_id*/) const override { return false; }
  int32_t GetDictionaryIndex(const std::string& /*data_id*/) const override { return 0; }
  int GetPrimarySourceIndex(uint64_t /*entry_id*/) const override { return 0; }
};

// A next-word model over a small vocabulary: ids 0 unknown, 1 sentence start, 2 sentence end,
// 3 none, then the words given. Next words are listed per context of word ids.
class FakeNextWordModel : public LanguageModelReaderBase {
 public:
  explicit FakeNextWordModel(std::vector<std::string> words) { SetVocabulary(std::move(words)); }

  // Replaces the words (and forgets the next words).
  void SetVocabulary(std::vector<std::string> words) {
    // Ids 0 to 3 are reserved, so the first given word gets id 4. For example, with the fixture's
    // list, "ab" is 4, "cd" is 5 and "unlisted" is 9.
    vocabulary_ = {"<unk>", "<s>", "</s>", "<none>"};
    for (std::string& word : words) vocabulary_.push_back(std::move(word));
    // Next words are keyed by word ids, which change with the vocabulary, so they are dropped.
    next_words_.clear();
  }

  // After `context` the model predicts `next` (word, log-probability), best first.
  void SetNextWords(const std::vector<std::string>& context,
                    const std::vector<std::pair<std::string, float>>& next) {
    // Context words become ids through StringPiece2WordID; a word outside the vocabulary becomes
    // UnkID (0). A second call for the same context replaces its list.
    std::vector<uint32_t> ids;
    for (const std::string& word : context) ids.push_back(StringPiece2WordID(word));
    auto& out = next_words_[ids];
    out.clear();
    for (const auto& [word, score] : next) out.emplace_back(StringPiece2WordID(word), score);
  }
  // StoredMaxOrder and UsedMaxOrder both report this order.
  void set_order(int order) { order_ = order; }
  // Every id context passed to LookupNGramNextWordsContinuedBackoff, in call order.
  const std::vector<std::vector<uint32_t>>& lookups() const { return lookups_; }
  // `i` must be below lookups().size(); reserved ids come back as empty strings.
  std::vector<std::string> LookedUpWords(size_t i) {
    std::vector<std::string> words;
    for (uint32_t id : lookups_[i]) words.push_back(WordID2String(id));
    return words;
  }

  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& /*chunk*/,
                                             const std::string& /*options*/) override {
    return 0;
  }
  std::string LMType() const override { return "FakeNextWord"; }
  std::string WordID2String(uint32_t id) override {
    // Reserved ids (0 to 3) and ids past the vocabulary map to an empty string.
    return id < vocabulary_.size() && id > 3 ? vocabulary_[id] : "";
  }
  uint32_t VocSize() const override { return static_cast<uint32_t>(vocabulary_.size()); }
  uint32_t MaxTermID() const override { return VocSize(); }
  uint32_t UnkID() const override { return 0; }
  uint32_t SentenceStartID() const override { return 1; }
  uint32_t SentenceEndID() const override { return 2; }
  uint32_t NoneID() const override { return 3; }
  uint32_t UnkNotInTestvocID() const override { return 0; }
  uint64_t NullHistory() const override { return 0; }
  uint64_t SentenceStartHistory() const override { return 1; }
  // A fixed score for any n-gram; only the next-word lookup below depends on the test data.
  float LookupNGram(const uint32_t* /*words*/, int /*nwords*/, uint64_t* /*history*/,
                    int* /*nwords_found*/) override {
    return -1.0f;
  }
  bool FindHistory(const uint64_t&, uint32_t*, int*) const override { return false; }
  uint64_t GetHistoryFromNGram(const uint32_t*, int) override { return 0; }
  int StoredMaxOrder() const override { return order_; }
  int UsedMaxOrder() const override { return order_; }
  void SetMaxOrder(int) override {}
  // Reports next-word lookup as available, so the list can call
  // LookupNGramNextWordsContinuedBackoff.
  bool has_lookup_nextwords() const override { return true; }
  // A linear search starting at id 4, so the reserved names never match. Among duplicate words,
  // the first one wins.
  uint32_t StringPiece2WordID(absl::string_view word) override {
    for (size_t i = 4; i < vocabulary_.size(); ++i) {
      if (vocabulary_[i] == word) return static_cast<uint32_t>(i);
    }
    return UnkID();
  }
  // Records the lookup, then returns the next words stored for exactly this id sequence, best
  // first, cut at `max_words`. There is no backoff to shorter contexts, and `orders` is left
  // untouched. `count` is 0 when the context was never set.
  void LookupNGramNextWordsContinuedBackoff(const uint32_t* words, int nwords, int max_words,
                                            int* count, std::vector<uint32_t>* next_words,
                                            std::vector<float>* scores,
                                            std::vector<int>* /*orders*/) override {
    lookups_.emplace_back(words, words + nwords);
    next_words->clear();
    scores->clear();
    auto found = next_words_.find(lookups_.back());
    if (found != next_words_.end()) {
      for (const auto& [id, score] : found->second) {
        if (static_cast<int>(next_words->size()) == max_words) break;
        next_words->push_back(id);
        scores->push_back(score);
      }
    }
    *count = static_cast<int>(next_words->size());
  }

 private:
  std::vector<std::string> vocabulary_;
  std::map<std::vector<uint32_t>, std::vector<std::pair<uint32_t, float>>> next_words_;
  std::vector<std::vector<uint32_t>> lookups_;
  int order_ = 3;
};

// An initialised LSTM model that predicts a fixed list.
class FakeLstmModel : public LstmModel {
 public:
  // The base class gets null and empty arguments. Initialized() is overridden to true, so the list
  // treats this model as ready.
  FakeLstmModel() : LstmModel(nullptr, nullptr, "", "", nullptr, 0) {}
  bool Initialized() const override { return true; }
  // Records the context words, then returns at most `count` of `predictions` in their stored
  // order.
  void Predict(const std::vector<std::string>& context_words, std::vector<std::string>* words,
               std::vector<float>* scores, int count) override {
    contexts.push_back(context_words);
    words->clear();
    scores->clear();
    for (const auto& [word, score] : predictions) {
      if (static_cast<int>(words->size()) == count) break;
      words->push_back(word);
      scores->push_back(score);
    }
  }

  // Pairs of word and score, returned as given; tests fill this directly.
  std::vector<std::pair<std::string, float>> predictions;
  std::vector<std::vector<std::string>> contexts;
};

// Answers the words of its states by state id; ids in `auto_completions` are auto-completions.
class WordListStateDecoder : public StateDecoderBase {
 public:
  // The state id indexes `words`; states past the end have no word.
  bool GetWord(const DecodingState* state, std::string* word) const override {
    if (state->id >= words.size()) return false;
    *word = words[state->id];
    return true;
  }
  bool GetWordFingerprint(const DecodingState*, uint16_t*) const override { return false; }
  int GetPrimaryDataSource(const DecodingState*) const override { return 0; }
  proto::CandidateStatus_Type GetCandidateType(const DecodingState* state) const override {
    // States whose id is in `auto_completions` get type 4; every other state gets 0.
    return static_cast<proto::CandidateStatus_Type>(auto_completions.count(state->id) > 0 ? 4 : 0);
  }
  void DecodeVertexPreViterbi(int) override {}
  void DecodeFromPostViterbi(int, int*) override {}
  void ResetFrom(int) override {}
  void SetTokenDictionary(const TokenDictionaryInterface*) override {}

  std::vector<std::string> words;
  std::set<uint64_t> auto_completions;
};

// Hands out fixed best paths.
class FixedPathsViterbiDecoder : public ViterbiDecoder {
 public:
  // Ignores the vertex and appends to `paths`, keeping any paths already in it.
  void AppendBestPaths(int /*vertex*/, std::vector<Path>* paths) const override {
    paths->insert(paths->end(), best_paths.begin(), best_paths.end());
  }
  std::vector<Path> best_paths;
};

// ---------------------------------------------------------------------------------------------
// The fixture: committed input, one best path over it and the fakes above.

class PredictionCandidateListTest : public ::testing::Test {
 protected:
  // list_ gets no sensitive word filter; the filter test builds its own list.
  PredictionCandidateListTest()
      : list_(lattice_, &viterbi_, &dictionaries_, &separators_, &recorder_, nullptr) {
    ngram_.set_order(3);
  }

  // Commits `pieces` as text of `type`, one vertex each; marks the last vertex a word boundary
  // when `word_end`.
  void Commit(const std::vector<std::string>& pieces, InputType type = TARGET_TOKEN_INPUT,
              bool word_end = true) {
    // Each piece becomes an edge from `vertex` to `vertex + 1` with zero scores, so every vertex
    // has exactly one input edge of `type`. After the loop, `vertex` is the last vertex.
    int vertex = 0;
    for (const std::string& piece : pieces) {
      lattice_.AddEdge(InputEdge(0.0f, 0.0f, type, piece, static_cast<int16_t>(vertex),
                                 static_cast<int16_t>(vertex + 1)));
      ++vertex;
    }
    recorder_.Expand(vertex);
    // Prefix tests pass `word_end` false, so the last vertex has no boundary and the last word
    // counts as unfinished.
    if (word_end) separators_.set_separator_at(vertex, SeparatorManager::WORD_SEPARATOR);
  }

  // Adds a best path of one state per word, ending at the last vertex.
  void AddPath(float score, const std::vector<std::string>& words,
               uint16_t flags = kInVocabularyState) {
    // States are right-aligned, one vertex each, whatever the word length. With last vertex L and
    // words {"ab", "cd"}, "ab" spans L-2 to L-1 and "cd" spans L-1 to L.
    ViterbiDecoder::Path path;
    path.score = score;
    const int last = static_cast<int>(lattice_.vertex_count()) - 1;
    for (size_t i = 0; i < words.size(); ++i) {
      // A deque keeps the addresses of earlier states stable while more are added, and paths store
      // pointers to them.
      DecodingState& state = states_.emplace_back();
      // A state's id is the index of its word in the state decoder, so GetWord returns that word.
      state.id = state_decoder_.words.size();
      state_decoder_.words.push_back(words[i]);
      state.decoder = &state_decoder_;
      state.flags = flags;
      state.end_vertex = static_cast<int16_t>(last - static_cast<int>(words.size() - 1 - i));
      state.start_vertex = static_cast<int16_t>(state.end_vertex - 1);
      path.states.push_back(&state);
    }
    viterbi_.best_paths.push_back(path);
  }

  // Segments contexts by the Viterbi paths, with dictionary weight `lambda`.
  void UseViterbiContexts(float lambda) {
    // A fresh setting each time, so all other fields keep their proto defaults.
    // ResetDecoderSetting also clears the predictions.
    proto::DecoderSetting setting;
    setting.set_segment_prediction_context_by_viterbi(true);
    setting.set_prediction_interpolation_weight(lambda);
    list_.ResetDecoderSetting(setting);
  }

  // Pairs in list order, for ElementsAre matchers.
  std::vector<std::pair<std::string, uint32_t>> WordsAndMasks() const {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (int i = 0; i < list_.GetPredictionCandidateCount(); ++i) {
      out.emplace_back(list_.GetPredictionCandidateString(i),
                       list_.GetPredictionCandidateDataSourceMask(i));
    }
    return out;
  }

  PredictionCandidateList::InputLattice lattice_{10};
  SeparatorManager separators_;
  LatticeBestPathFromStartRecorder recorder_;
  FixedPathsViterbiDecoder viterbi_;
  WordListStateDecoder state_decoder_;
  std::deque<DecodingState> states_;
  FakePredictionDictionaries dictionaries_;
  // Vocabulary ids: "ab" 4, "cd" 5, "x" 6, "y" 7, "z" 8, "unlisted" 9. None of these is in the
  // prediction dictionaries until a test adds it.
  FakeNextWordModel ngram_{{"ab", "cd", "x", "y", "z", "unlisted"}};
  FakeLstmModel lstm_;
  // Declared last, so it is built after, and destroyed before, every member it holds references
  // to.
  PredictionCandidateList list_;
};

TEST_F(PredictionCandidateListTest, InputThatIsNotAllCommittedTargetTextPredictsNothing) {
  // NORMAL_INPUT edges are not committed target text, so Fill() refuses even though a path and
  // model answer exist.
  Commit({"a", "b"}, NORMAL_INPUT);
  AddPath(0, {"ab"});
  list_.set_ngram_model(&ngram_, 0);
  UseViterbiContexts(0);
  ngram_.SetNextWords({"ab"}, {{"x", -1}});
  EXPECT_FALSE(list_.Fill());
  EXPECT_EQ(list_.GetPredictionCandidateCount(), 0);

  // Two alternatives at one vertex are not committed text either.
  PredictionCandidateList::InputLattice two_edges(10);
  two_edges.AddEdge(InputEdge(0.0f, 0.0f, TARGET_TOKEN_INPUT, "a", 0, 1));
  two_edges.AddEdge(InputEdge(-1.0f, 0.0f, TARGET_TOKEN_INPUT, "b", 0, 1));
  // A second list is needed because list_ is bound to lattice_ by reference.
  PredictionCandidateList list(two_edges, &viterbi_, &dictionaries_, &separators_, &recorder_,
                               nullptr);
  EXPECT_FALSE(list.Fill());
  EXPECT_EQ(list.GetPredictionCandidateCount(), 0);
}

TEST_F(PredictionCandidateListTest, EmptyInputFillsWithoutPredictions) {
  // A lattice with no edges still counts as all committed text. Fill() succeeds, but there is no
  // context and no prefix.
  EXPECT_TRUE(list_.Fill());
  EXPECT_EQ(list_.GetPredictionCandidateCount(), 0);
}

// The blacklist's filters are looked up by the Fingerprint2011 of a phrase, so each phrase is
// inserted as its fingerprint.
std::unique_ptr<ExistenceFilter> PhraseFilter(const std::vector<std::string>& phrases) {
  auto filter = std::make_unique<ExistenceFilter>();
  filter->Initialize(3, 64);
  for (const std::string& phrase : phrases) filter->Insert(Fingerprint2011(phrase));
  return filter;
}

// A blacklist giving `always` flag 2 and `blocking` flag 4.
std::unique_ptr<BloomFilterBlacklist> Blacklist(const std::vector<std::string>& always,
                                                const std::vector<std::string>& blocking) {
  // The first filter holds every phrase, the second none, the third the always sensitive ones and
  // the fourth the blocking ones.
  std::vector<std::string> all = always;
  all.insert(all.end(), blocking.begin(), blocking.end());
  auto blacklist = std::make_unique<BloomFilterBlacklist>();
  blacklist->InitializeWithFilters(PhraseFilter(all), PhraseFilter({}), PhraseFilter(always),
                                   PhraseFilter(blocking));
  return blacklist;
}

TEST_F(PredictionCandidateListTest, SensitiveWordFilterBlocksAfterAPhraseAndDropsWords) {
  Commit({"a", "b", "c", "d"});
  AddPath(0, {"ab", "cd"});
  ngram_.SetNextWords({"ab", "cd"}, {{"x", -1}, {"y", -2}});
  dictionaries_.words = {{"x", -1.0f, 0}, {"y", -1.0f, 0}};
  // The filter reads the same lattice, decoder, dictionaries and separators as the list, so it
  // sees "cd" ending at the last vertex.
  SensitiveWordFilter filter(lattice_, &viterbi_, &dictionaries_, &separators_);
  PredictionCandidateList list(lattice_, &viterbi_, &dictionaries_, &separators_, &recorder_,
                               &filter);
  proto::DecoderSetting setting;
  setting.set_segment_prediction_context_by_viterbi(true);
  setting.set_prediction_interpolation_weight(0);
  list.ResetDecoderSetting(setting);
  list.set_ngram_model(&ngram_, 0);

  // A phrase with flag 4 at the last vertex: no predictions at all.
  std::unique_ptr<BloomFilterBlacklist> blocking = Blacklist({}, {"cd"});
  filter.set_blacklist(blocking.get());
  // Fill() still reports success; the blocking phrase only empties the predictions.
  EXPECT_TRUE(list.Fill());
  EXPECT_EQ(list.GetPredictionCandidateCount(), 0);

  // An always sensitive word is dropped from the predictions.
  std::unique_ptr<BloomFilterBlacklist> sensitive = Blacklist({"x"}, {});
  filter.set_blacklist(sensitive.get());
  // The filter is swapped on the same list; the new Fill() clears the earlier empty result and
  // recomputes.
  ASSERT_TRUE(list.Fill());
  ASSERT_EQ(list.GetPredictionCandidateCount(), 1);
  EXPECT_EQ(list.GetPredictionCandidateString(0), "y");
}

// Both models see the context "ab" because min_context_words is 0. From the n-gram model, x scores
// -0.5 + -3 = -3.5; from the LSTM model, x scores -0.5 + -1 = -1.5. The larger score is kept and
// the masks are ORed: 2 | 0x800 = 0x802. z is -2.5 and y is -4.5, so the order follows the scores.
TEST_F(PredictionCandidateListTest, OneWordFromTwoPredictorsKeepsTheLargerScoreAndBothMasks) {
  Commit({"a", "b"});
  AddPath(-0.5f, {"ab"});
  UseViterbiContexts(0);
  ngram_.SetNextWords({"ab"}, {{"x", -3}, {"y", -4}});
  lstm_.predictions = {{"x", -1}, {"z", -2}};
  list_.set_ngram_model(&ngram_, 0);
  list_.set_lstm_model(&lstm_, 0, 0);
  ASSERT_TRUE(list_.Fill());
  EXPECT_THAT(WordsAndMasks(), ElementsAre(Pair("x", 0x802u), Pair("z", 0x800u), Pair("y", 2u)));
  EXPECT_FLOAT_EQ(list_.GetPredictionCandidateScore(0), -1.5f) << "the path score plus the LSTM's";
  // Context length counts code points: "ab" is 2.
  EXPECT_EQ(list_.GetPredictionCandidateContextLength(0), 2u);
  EXPECT_EQ(list_.GetPredictionCandidateContextWordCount(0), 1u);
  EXPECT_THAT(lstm_.contexts, ElementsAre(ElementsAre("ab")));
}

TEST_F(PredictionCandidateListTest, MinimumContextWordsSplitContextsAndMinimumScoresSkip) {
  // Two best paths give two contexts: "cd" with path score 0, and "ab cd" with path score -1.
  Commit({"a", "b", "c", "d"});
  AddPath(0, {"cd"});
  AddPath(-1.0f, {"ab", "cd"});
  UseViterbiContexts(0);
  ngram_.SetNextWords({"cd"}, {{"x", -1}, {"y", -3}});
  ngram_.SetNextWords({"ab", "cd"}, {{"unlisted", -1}});
  lstm_.predictions = {{"z", -1}, {"w", -4}};
  list_.set_ngram_model(&ngram_, /*min_score=*/-2.0f);
  list_.set_lstm_model(&lstm_, /*min_context_words=*/2, /*min_score=*/-2.0f);
  // The one-word context gives x (0 + -1 = -1), and y is skipped at -3. The two-word context gives
  // z (-1 + -1 = -2), and w is skipped at -4. "unlisted" never appears, because the two-word
  // context goes to the LSTM model only.
  ASSERT_TRUE(list_.Fill());
  // One word goes to the n-gram model, two to the LSTM model; scores below -2 are skipped.
  EXPECT_THAT(WordsAndMasks(), ElementsAre(Pair("x", 2u), Pair("z", 0x800u)));
  EXPECT_THAT(lstm_.contexts, ElementsAre(ElementsAre("ab", "cd")));
  EXPECT_EQ(list_.GetPredictionCandidateContextWordCount(1), 2u);
  // Both context words count: "ab" and "cd" give 4 code points.
  EXPECT_EQ(list_.GetPredictionCandidateContextLength(1), 4u);
}

TEST_F(PredictionCandidateListTest, DictionaryWeightDecidesHowNgramWordsAreChecked) {
  Commit({"a", "b", "c", "d"});
  AddPath(-1.0f, {"ab", "cd"});
  // z carries flag 1, the restricted bit, so it is refused with either weight. y is not in the
  // dictionaries at all.
  dictionaries_.words = {{"x", -2.0f, 0}, {"z", -1.0f, 1}};
  ngram_.SetNextWords({"ab", "cd"}, {{"x", -3}, {"y", -4}, {"z", -5}});
  list_.set_ngram_model(&ngram_, 0);

  // λ = 0: every word the model gives except the restricted one, unchecked, with mask 2.
  UseViterbiContexts(0);
  ASSERT_TRUE(list_.Fill());
  // Scores add the path score -1: x is -4 and y is -5, z being dropped as restricted.
  EXPECT_THAT(WordsAndMasks(), ElementsAre(Pair("x", 2u), Pair("y", 2u)));
  EXPECT_FLOAT_EQ(list_.GetPredictionCandidateScore(1), -5.0f);
  EXPECT_EQ(list_.GetPredictionCandidateContextWordCount(0), 2u);
  EXPECT_EQ(list_.GetPredictionCandidateContextLength(0), 4u);

  // λ = 0.25: only dictionary words, interpolated with the dictionary's score.
  UseViterbiContexts(0.25f);
  ASSERT_TRUE(list_.Fill());
  EXPECT_THAT(WordsAndMasks(), ElementsAre(Pair("x", 0x8000000u)));
  const float want = -1.0f + std::log(0.25f * std::exp(-2.0f) + 0.75f * std::exp(-3.0f));
  // Worked: 0.25·e^-2 ≈ 0.0338 and 0.75·e^-3 ≈ 0.0373 sum to ≈ 0.0711, whose log is ≈ -2.643;
  // adding the path score gives ≈ -3.643.
  EXPECT_NEAR(list_.GetPredictionCandidateScore(0), want, 1e-3);
}

TEST_F(PredictionCandidateListTest, UsesOnlyTheLastOrderMinusOneContextWords) {
  Commit({"a", "b", "c", "d"});
  AddPath(0, {"ab", "cd"});
  // Order 2 leaves room for one context word, so only the last word, "cd", is looked up.
  ngram_.set_order(2);
  ngram_.SetNextWords({"cd"}, {{"x", -1}});
  list_.set_ngram_model(&ngram_, 0);
  UseViterbiContexts(0);
  ASSERT_TRUE(list_.Fill());
  EXPECT_THAT(ngram_.LookedUpWords(0), ElementsAre("cd"));
  EXPECT_THAT(WordsAndMasks(), ElementsAre(Pair("x", 2u)));
  EXPECT_EQ(list_.GetPredictionCandidateContextWordCount(0), 1u);
}

TEST_F(PredictionCandidateListTest, ContextWordUnknownToTheModelGivesNoNgramPredictions) {
  // "qq" is not in the vocabulary, so StringPiece2WordID would give UnkID for it.
  Commit({"a", "b", "q", "q"});
  AddPath(0, {"ab", "qq"});
  ngram_.SetNextWords({"ab"}, {{"x", -1}});
  list_.set_ngram_model(&ngram_, 0);
  UseViterbiContexts(0);
  ASSERT_TRUE(list_.Fill());
  EXPECT_EQ(list_.GetPredictionCandidateCount(), 0);
  // The model is not asked at all, not even for the shorter context "ab" that it has an answer
  // for.
  EXPECT_THAT(ngram_.lookups(), IsEmpty());
}

TEST_F(PredictionCandidateListTest, AnOrderOfElevenPredictsNothingAndLogs) {
  Commit({"a", "b"});
  AddPath(0, {"ab"});
  // Order 11 would use 10 context words, which is not fewer than kLSTMMaxOrder (10), so the n-gram
  // model is refused.
  ngram_.set_order(11);
  ngram_.SetNextWords({"ab"}, {{"x", -1}});
  list_.set_ngram_model(&ngram_, 0);
  UseViterbiContexts(0);
  testing_util::ScopedLogCollector log;
  ASSERT_TRUE(list_.Fill());
  EXPECT_EQ(list_.GetPredictionCandidateCount(), 0);
  EXPECT_THAT(ngram_.lookups(), IsEmpty());
  const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("kLSTMMaxOrder > ngram_context_word_count"));
  EXPECT_THAT(errors[0], HasSubstr("lstm should procceed longer context"));

  // An order of ten still predicts.
  ngram_.set_order(10);
  ASSERT_TRUE(list_.Fill());
  EXPECT_THAT(WordsAndMasks(), ElementsAre(Pair("x", 2u)));
}

TEST_F(PredictionCandidateListTest, AutoCompletionPathsAndUnknownWordsGiveNoContext) {
  Commit({"a", "b"});
  // Flags 0 leave out kInVocabularyState, so this path's word counts as unknown.
  AddPath(0, {"ab"}, /*flags=*/0);  // not in vocabulary
  AddPath(0, {"ab"});
  // states_.back() is the only state of the second path, which therefore becomes an
  // auto-completion.
  state_decoder_.auto_completions.insert(states_.back().id);
  ngram_.SetNextWords({"ab"}, {{"x", -1}});
  list_.set_ngram_model(&ngram_, 0);
  UseViterbiContexts(0);
  ASSERT_TRUE(list_.Fill());
  EXPECT_EQ(list_.GetPredictionCandidateCount(), 0);
}

TEST_F(PredictionCandidateListTest, SeparatorContextsReadTheCommittedWords) {
  Commit({"a", "b", "c", "d"});
  // No Viterbi setting here, so words are read from the committed edges between separators:
  // vertices 0 to 2 give "ab", and 2 to 4 give "cd". Commit already marked vertex 4.
  separators_.set_separator_at(2, SeparatorManager::WORD_SEPARATOR);
  ngram_.SetNextWords({"ab", "cd"}, {{"x", -1}});
  list_.set_ngram_model(&ngram_, 0);
  proto::DecoderSetting setting;
  setting.set_prediction_interpolation_weight(0);
  list_.ResetDecoderSetting(setting);
  ASSERT_TRUE(list_.Fill());
  EXPECT_THAT(WordsAndMasks(), ElementsAre(Pair("x", 2u)));

  // Without a word boundary at the last vertex the n-gram model is not asked.
  separators_.set_separator_at(4, SeparatorManager::NO_SEPARATOR);
  ASSERT_TRUE(list_.Fill());
  EXPECT_EQ(list_.GetPredictionCandidateCount(), 0);
}

TEST_F(PredictionCandidateListTest, WordMarkerContextsCutTheStateWordsAtEachMarker) {
  Commit({"a", "b", "c", "d"});
  // The path score -2 plus the model's -1 gives the expected -3.
  AddPath(-2.0f, {"{ab{c", "d"});
  // The vocabulary is replaced so that the cut words "{ab" and "{cd" get ids.
  ngram_.SetVocabulary({"{ab", "{cd", "x"});
  ngram_.SetNextWords({"{ab", "{cd"}, {{"x", -1}});
  list_.set_ngram_model(&ngram_, 0);
  UseViterbiContexts(0);
  // Called after UseViterbiContexts, which set λ = 0, to switch on the marker cuts as well.
  // "{ab{c" + "d" is cut at each "{", giving "{ab" and "{cd".
  list_.ResetDecoderSettingforTest(/*viterbi=*/true, /*bow=*/true);
  ASSERT_TRUE(list_.Fill());
  EXPECT_THAT(WordsAndMasks(), ElementsAre(Pair("x", 2u)));
  EXPECT_FLOAT_EQ(list_.GetPredictionCandidateScore(0), -3.0f);
}

TEST_F(PredictionCandidateListTest, PrefixCompletionsAddAtMostFiveCodePoints) {
  Commit({"a", "b"}, TARGET_TOKEN_INPUT, /*word_end=*/false);
  // "ab" and "b" are the prefixes. Completing "ab" gives "c" and "cdefg" (five code points), while
  // "abcdefgh" would add six. "ab" itself adds nothing, and "abq" is restricted. Completing "b"
  // gives "é".
  dictionaries_.words = {{"ab", -1.0f, 0},       {"abc", -1.0f, 0}, {"abcdefg", -2.0f, 0},
                         {"abcdefgh", -2.0f, 0}, {"abq", -1.0f, 1}, {"bé", -3.0f, 0}};
  UseViterbiContexts(0);
  ASSERT_TRUE(list_.Fill());
  EXPECT_THAT(WordsAndMasks(),
              UnorderedElementsAre(Pair("c", 2u), Pair("cdefg", 2u), Pair("é", 2u)));
  for (int i = 0; i < list_.GetPredictionCandidateCount(); ++i) {
    if (list_.GetPredictionCandidateString(i) != "c") continue;
    EXPECT_NEAR(list_.GetPredictionCandidateScore(i), std::log(2.0f / 3.0f) - 1.0f, 1e-5);
    // Prefix completions use no context words.
    EXPECT_EQ(list_.GetPredictionCandidateContextWordCount(i), 0u);
  }
}

TEST_F(PredictionCandidateListTest, WithoutCharacterBoundariesPrefixesStartOnlyAtAMarkedStart) {
  Commit({"a", "b"}, TARGET_TOKEN_INPUT, /*word_end=*/false);
  dictionaries_.words = {{"abc", -1.0f, 0}, {"bz", -1.0f, 0}};
  // Turns off Viterbi segmentation and also character token boundaries, so a prefix may only start
  // at a vertex with a separator.
  list_.ResetDecoderSettingforTest(/*viterbi=*/false);

  // Vertex 0 unmarked: nothing.
  ASSERT_TRUE(list_.Fill());
  EXPECT_THAT(WordsAndMasks(), IsEmpty());

  // Vertex 0 marked: the whole input is a prefix, the last character alone is not.
  separators_.set_separator_at(0, SeparatorManager::WORD_SEPARATOR);
  ASSERT_TRUE(list_.Fill());
  // Only "ab" from vertex 0 is a prefix, so "abc" yields "c" and "bz" yields nothing.
  EXPECT_THAT(WordsAndMasks(), ElementsAre(Pair("c", 2u)));

  // A word boundary after vertex 0: nothing.
  separators_.set_separator_at(1, SeparatorManager::WORD_SEPARATOR);
  ASSERT_TRUE(list_.Fill());
  EXPECT_THAT(WordsAndMasks(), IsEmpty());
}

// An emoji dictionary from key to values with their order payloads.
std::unique_ptr<DictionaryInterface> BuildEmojiDictionary(
    const std::vector<std::pair<std::string, std::string>>& values,
    const std::vector<std::string>& payloads) {
  // `payloads` must be at least as long as `values`. Every entry gets the same one-byte chunk
  // before its payload.
  std::vector<DictionaryBuilderInterface::Entry> entries;
  for (size_t i = 0; i < values.size(); ++i) {
    entries.emplace_back(values[i].first, values[i].second,
                         mutable_dictionary_testing::ChunkOf("\x01"),
                         mutable_dictionary_testing::ChunkOf(payloads[i]));
  }
  DictionaryBuilderInterface::Options options;
  options.key_set.trie_type = "MarisaTrie";
  options.value_set.trie_type = "MarisaTrie";
  // The builder's result is wrapped as is; callers check for null, as the emoji test does.
  return std::unique_ptr<DictionaryInterface>(
      dictionary_builder_utils::BuildDictionary("StaticDictionary", options, &entries));
}

TEST_F(PredictionCandidateListTest, EmojiGoesSecondAndPushesTheTwentiethOut) {
  Commit({"a", "b", "c", "d"});
  AddPath(0, {"ab", "cd"});
  std::vector<std::string> vocabulary;
  std::vector<std::pair<std::string, float>> next;
  // w0 to w19 get scores -1 to -20, so the n-gram model alone fills all 20 places.
  for (int i = 0; i < 20; ++i) {
    vocabulary.push_back("w" + std::to_string(i));
    next.emplace_back(vocabulary.back(), -static_cast<float>(i + 1));
  }
  vocabulary.push_back("ab");
  vocabulary.push_back("cd");
  ngram_.SetVocabulary(vocabulary);
  ngram_.SetNextWords({"ab", "cd"}, next);
  list_.set_ngram_model(&ngram_, 0);
  UseViterbiContexts(0);
  // Payloads shorter than four bytes read their missing bytes as 0: 5, 256 and 4.
  const std::vector<std::pair<std::string, std::string>> emoji_values = {
      {"cd", "E5"}, {"cd", "E256"}, {"cd", "E4"}, {"xy", "other"}};
  std::unique_ptr<DictionaryInterface> emoji =
      BuildEmojiDictionary(emoji_values, {"\x05", std::string("\x00\x01", 2), "\x04", "\x01"});
  ASSERT_NE(emoji, nullptr);
  list_.set_emoji_dictionary(emoji.get());
  ASSERT_TRUE(list_.Fill());
  ASSERT_EQ(list_.GetPredictionCandidateCount(), 20);
  EXPECT_EQ(list_.GetPredictionCandidateString(0), "w0");
  // E4 has the smallest payload of the three "cd" values and is the one placed second.
  EXPECT_EQ(list_.GetPredictionCandidateString(1), "E4");
  EXPECT_EQ(list_.GetPredictionCandidateDataSourceMask(1), 0x20000u);
  EXPECT_FLOAT_EQ(list_.GetPredictionCandidateScore(1), 1.0f);
  // With the emoji in second place, w0 to w18 fill the other 19 places.
  EXPECT_EQ(list_.GetPredictionCandidateString(19), "w18") << "w19 was pushed out";
}

TEST_F(PredictionCandidateListTest, ResetAndNewSettingsClearThePredictions) {
  Commit({"a", "b"});
  AddPath(0, {"ab"});
  ngram_.SetNextWords({"ab"}, {{"x", -1}});
  list_.set_ngram_model(&ngram_, 0);
  UseViterbiContexts(0);
  ASSERT_TRUE(list_.Fill());
  ASSERT_EQ(list_.GetPredictionCandidateCount(), 1);
  // Reset() clears the predictions without touching the settings, so the next Fill() predicts
  // again.
  list_.Reset();
  EXPECT_EQ(list_.GetPredictionCandidateCount(), 0);
  ASSERT_TRUE(list_.Fill());
  // Changing the settings after a Fill() clears its predictions too.
  UseViterbiContexts(0);
  EXPECT_EQ(list_.GetPredictionCandidateCount(), 0);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
