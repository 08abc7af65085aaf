/*
 * Tests the double-level reader over a scripted inner model, registered under a test type name,
 * whose fixed ids, histories and scores make every combined id, history and score predictable.
 * Images are built in the reader's layout: serialized parameters, then the high and low inner
 * images. A shared call log records each inner Lookup, so a test can check which level was asked,
 * from which history and for which inner id. The tests cover id mapping, history layout and
 * widths, spelling an unknown word unit by unit, logging of odd sequences, n-gram limits, refused
 * images, nesting depth, reference adoption and creation through the data manager.
 */
#include "i18n/input/engine/hmm/internal/storage/double_level_language_model_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"
#include "testing/ngram_model_writers.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::LengthPrefixed8;
using ::input_engine_testing::StringPiece8;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One inner lookup, as a test model saw it.
struct Call {
  // The name the inner model was loaded with, so calls from the two levels can be told apart.
  std::string model;
  uint64_t history;
  uint32_t word;
  // Compares field by field so ElementsAre can match whole call records.
  bool operator==(const Call& other) const {
    return model == other.model && history == other.history && word == other.word;
  }
};

std::vector<Call>& Calls() {
  // Allocated once and never deleted, so the log stays usable for every test and needs no
  // destructor at exit; tests clear it before recording.
  static auto* calls = new std::vector<Call>;
  return *calls;
}

// A scripted language model. Its image is text: the model's name ("high" or "low": null history
// 0x11 or 0x33, sentence-start history 0x22 or 0x44), then its words (id = position, 0 unknown,
// 1 sentence start, 2 sentence end). A leading "nohistory" turns histories off; an empty image
// fails. Lookup of word w scores -(w + 1) (high) or -(w + 101) (low) and moves to history
// 0x100 + w.
class TestLanguageModel : public LanguageModelReaderBase {
 public:
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& /*options*/) override {
    if (chunk.GetSize() == 0) return absl::InternalError("empty image");
    // Splits on single spaces; after an optional nohistory, the first token is the name and the
    // rest are words whose id is their position, so in kHigh "hw" is id 3.
    words_ = absl::StrSplit(std::string(chunk.GetConstBasePointer(), chunk.GetSize()), ' ');
    if (words_[0] == "nohistory") {
      histories_ = false;
      words_.erase(words_.begin());
    }
    name_ = words_[0];
    words_.erase(words_.begin());
    return chunk.GetSize();
  }
  std::string LMType() const override { return "Test"; }
  std::string WordID2String(uint32_t id) override { return id < words_.size() ? words_[id] : ""; }
  uint32_t VocSize() const override { return static_cast<uint32_t>(words_.size()); }
  uint32_t MaxTermID() const override { return VocSize(); }
  uint32_t UnkID() const override { return 0; }
  uint32_t SentenceStartID() const override { return 1; }
  uint32_t SentenceEndID() const override { return 2; }
  uint32_t NoneID() const override { return 99; }
  uint32_t UnkNotInTestvocID() const override { return 98; }
  // Each level has its own null and sentence-start history, so tests can see which level filled
  // which part of a combined history.
  uint64_t NullHistory() const override { return high() ? 0x11 : 0x33; }
  uint64_t SentenceStartHistory() const override { return high() ? 0x22 : 0x44; }
  float LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                    int* nwords_found) override {
    if (history != nullptr) *history = static_cast<uint64_t>(nwords);
    if (nwords_found != nullptr) *nwords_found = nwords;
    // Answers minus the last id so tests can tell which inner id reached the high-level model; the
    // history becomes the n-gram length.
    return nwords == 0 ? 1.0f : -static_cast<float>(words[nwords - 1]);
  }
  bool FindHistory(const uint64_t&, uint32_t*, int*) const override { return false; }
  uint64_t GetHistoryFromNGram(const uint32_t*, int) override { return 0; }
  int StoredMaxOrder() const override { return high() ? 3 : 4; }
  int UsedMaxOrder() const override { return StoredMaxOrder(); }
  void SetMaxOrder(int) override {}
  bool IsHistorySupported() const override { return histories_; }
  bool has_lookup_nextwords() const override { return high(); }
  uint32_t StringPiece2WordID(absl::string_view word) override {
    for (size_t i = 0; i < words_.size(); ++i) {
      if (words_[i] == word) return static_cast<uint32_t>(i);
    }
    return UnkID();
  }
  float Lookup(const uint64_t& history, uint32_t word, uint64_t* new_history,
               int* /*nwords_found*/) override {
    // Logs the history each inner model is given, which shows the part of the combined history
    // that each level receives.
    Calls().push_back({name_, history, word});
    // Moving to 0x100 + word makes the new inner history show the id just scored, e.g. 0x103 after
    // id 3.
    if (new_history != nullptr) *new_history = 0x100 + word;
    // The offset of 100 keeps the two levels apart in every score: id 3 scores -4 at the high
    // level and -104 at the low level.
    return -static_cast<float>(word + (high() ? 1 : 101));
  }
  void LookupNGramNextWordsContinuedBackoff(const uint32_t* words, int nwords, int /*max_words*/,
                                            int* count, std::vector<uint32_t>* next_words,
                                            std::vector<float>* scores,
                                            std::vector<int>* /*orders*/) override {
    *next_words = {words[nwords - 1] + 1, words[nwords - 1] + 2};
    *scores = {-1, -2};
    if (count != nullptr) *count = 2;
  }

 private:
  bool high() const { return name_ == "high"; }

  std::vector<std::string> words_;
  std::string name_;
  bool histories_ = true;
};

// Registered under the type name the parameters point at, so the reader creates this model by name
// for either level.
REGISTER_DATA_MODEL("TestDoubleLevelInnerModel", TestLanguageModel, "TestDoubleLevelInnerModel");

// Words after the name get ids from 0: <unk> 0, <s> 1, </s> 2, then the known word (hw or ls) 3.
constexpr char kHigh[] = "high <unk> <s> </s> hw";
constexpr char kLow[] = "low <unk> <s> </s> ls";

proto::DoubleLevelLanguageModelParams Params() {
  proto::DoubleLevelLanguageModelParams params;
  params.set_high_level_model_type("TestDoubleLevelInnerModel");
  params.set_low_level_model_type("TestDoubleLevelInnerModel");
  return params;
}

std::string Image(const proto::DoubleLevelLanguageModelParams& params,
                  const std::string& high = kHigh, const std::string& low = kLow) {
  // Follows the reader's image layout: the parameters as an 8-aligned string piece, then the high
  // and low images as length-prefixed chunks.
  return StringPiece8(params.SerializeAsString()) + LengthPrefixed8(high) + LengthPrefixed8(low);
}

std::unique_ptr<DoubleLevelLanguageModelReader> Loaded(const std::string& image) {
  auto reader = std::make_unique<DoubleLevelLanguageModelReader>();
  // Also checks that the reader reports the whole image as used, so the builders' padding matches
  // what the reader consumes.
  const absl::StatusOr<size_t> used = reader->LoadFromMemoryChunk(ChunkOf(image), "");
  EXPECT_TRUE(used.ok()) << used.status();
  if (used.ok()) {
    EXPECT_EQ(*used, image.size());
  }
  return reader;
}

// Joins two parts for the default widths of 32 bits each; tests with other widths shift by hand.
uint64_t History(uint64_t high, uint64_t low) { return (high << 32) | low; }

TEST(DoubleLevelLanguageModelReaderTest, IdsAndConstants) {
  const auto lm = Loaded(Image(Params()));
  EXPECT_EQ(lm->LMType(), "i18n_input.engine.hmm.DoubleLevelLanguageModelReader");
  // Special ids are the high-level ones made odd: unk 0 gives 1, <s> 1 gives 3, </s> 2 gives 5.
  EXPECT_EQ(lm->UnkID(), 1u);
  EXPECT_EQ(lm->SentenceStartID(), 3u);
  EXPECT_EQ(lm->SentenceEndID(), 5u);
  EXPECT_EQ(lm->VocSize(), 0u);
  EXPECT_EQ(lm->MaxTermID(), 0u);
  EXPECT_EQ(lm->NoneID(), 0u);
  EXPECT_EQ(lm->UsedMaxOrder(), 0);
  // Four is the larger of the inner orders, 3 (high) and 4 (low).
  EXPECT_EQ(lm->StoredMaxOrder(), 4);
  EXPECT_TRUE(lm->IsHistorySupported());
  EXPECT_TRUE(lm->has_lookup_nextwords());
  EXPECT_FALSE(lm->FindHistory(0, nullptr, nullptr));

  // hw is high id 3, so 2*3+1 = 7; ls is low id 3, so 2*3 = 6; a string neither model knows gets
  // the high-level unknown, 1.
  EXPECT_EQ(lm->StringPiece2WordID("hw"), 7u);
  EXPECT_EQ(lm->StringPiece2WordID("ls"), 6u);
  EXPECT_EQ(lm->StringPiece2WordID("neither"), 2 * 0 + 1u);
  EXPECT_EQ(lm->WordID2String(7), "hw");
  EXPECT_EQ(lm->WordID2String(6), "ls");
}

TEST(DoubleLevelLanguageModelReaderTest, NullAndSentenceStartHistories) {
  const auto plain = Loaded(Image(Params()));
  EXPECT_EQ(plain->NullHistory(), History(0x11, 0x33));
  // Without the use_sentence_start flag, the start history is just the null history.
  EXPECT_EQ(plain->SentenceStartHistory(), plain->NullHistory());

  proto::DoubleLevelLanguageModelParams params = Params();
  params.mutable_common()->set_use_sentence_start(true);
  params.set_high_level_history_bits(40);
  params.set_low_level_history_bits(24);
  const auto flagged = Loaded(Image(params));
  // With widths 40 and 24, the high part is shifted by 24 bits; the start history puts high <s>
  // history 0x22 over low null 0x33.
  EXPECT_EQ(flagged->NullHistory(), (uint64_t{0x11} << 24) | 0x33);
  EXPECT_EQ(flagged->SentenceStartHistory(), (uint64_t{0x22} << 24) | 0x33);
}

TEST(DoubleLevelLanguageModelReaderTest, HistoryWidthsDefaultTo32AndClearRestoresThem) {
  proto::DoubleLevelLanguageModelParams params;
  EXPECT_EQ(params.high_level_history_bits(), 32);
  EXPECT_EQ(params.low_level_history_bits(), 32);
  params.set_high_level_history_bits(40);
  params.set_low_level_history_bits(24);
  params.Clear();
  EXPECT_FALSE(params.has_high_level_history_bits());
  EXPECT_FALSE(params.has_low_level_history_bits());
  EXPECT_EQ(params.high_level_history_bits(), 32);
  EXPECT_EQ(params.low_level_history_bits(), 32);
  // A cleared message writes no widths, and a reader takes absent widths as 32 each.
  params.set_high_level_model_type("TestDoubleLevelInnerModel");
  params.set_low_level_model_type("TestDoubleLevelInnerModel");
  // Equal serializations show that a cleared message writes no widths.
  EXPECT_EQ(params.SerializeAsString(), Params().SerializeAsString());
  EXPECT_EQ(Loaded(Image(params))->NullHistory(), History(0x11, 0x33));
  // A width written as 0 is present and refused, not replaced by the default.
  proto::DoubleLevelLanguageModelParams zero = Params();
  zero.set_high_level_history_bits(0);
  proto::DoubleLevelLanguageModelParams parsed;
  // The round trip through bytes shows that an explicit 0 survives as a present field.
  ASSERT_TRUE(parsed.ParseFromString(zero.SerializeAsString()));
  EXPECT_TRUE(parsed.has_high_level_history_bits());
  EXPECT_EQ(parsed.high_level_history_bits(), 0);
  DoubleLevelLanguageModelReader reader;
  // The low width is still its default of 32, which is why the message names 0 and 32.
  EXPECT_EQ(reader.LoadFromMemoryChunk(ChunkOf(Image(zero)), "").status().message(),
            "[DoubleLevelLanguageModelReader] History widths 0 and 32 do not make 64 bits.");
}

TEST(DoubleLevelLanguageModelReaderTest, SpellsAnUnknownWordThenGoesOnWithAKnownOne) {
  proto::DoubleLevelLanguageModelParams params = Params();
  params.mutable_common()->set_use_sentence_start(true);
  const auto lm = Loaded(Image(params));
  Calls().clear();
  testing_util::ScopedLogCollector log;
  // Starts from History(0x22, 0x33): the high sentence-start history over the low null history.
  uint64_t history = lm->SentenceStartHistory();

  // The begin-of-word mark (2 x low <s>) scores the high-level unknown word and enters the
  // low-level sentence-start history.
  EXPECT_EQ(lm->Lookup(history, 2, &history, nullptr), -1.0f);
  // 0x100 is the high model's history after scoring the unknown id 0.
  EXPECT_EQ(history, History(0x100, 0x44));
  // A unit is scored by the low-level model from the low part.
  EXPECT_EQ(lm->Lookup(history, 6, &history, nullptr), -104.0f);
  // Id 6 is low unit 3, scored -(3 + 101) from 0x44; this moves the low part to 0x103 while the
  // high part stays at 0x100.
  EXPECT_EQ(history, History(0x100, 0x103));
  // The end unit (2 x low </s>) closes the word: the low part is null again.
  EXPECT_EQ(lm->Lookup(history, 4, &history, nullptr), -103.0f);
  // Id 4 is low </s> 2, scored -103 from 0x103; the high part is unchanged.
  EXPECT_EQ(history, History(0x100, 0x33));
  // A known word continues from the high-level history.
  EXPECT_EQ(lm->Lookup(history, 7, &history, nullptr), -4.0f);
  // Id 7 is high word 3, scored -(3 + 1) from the high part 0x100.
  EXPECT_EQ(history, History(0x103, 0x33));

  // Each inner model received only its own part of the history and its inner id, never the
  // combined value.
  EXPECT_THAT(Calls(), ElementsAre(Call{"high", 0x22, 0}, Call{"low", 0x44, 3},
                                   Call{"low", 0x103, 2}, Call{"high", 0x100, 3}));
  // A well-formed spelling logs nothing.
  EXPECT_THAT(log.texts(), IsEmpty());
}

TEST(DoubleLevelLanguageModelReaderTest, UnexpectedSequencesAreLoggedAndScoredAnyway) {
  const auto lm = Loaded(Image(Params()));
  testing_util::ScopedLogCollector log;
  // The high part is null and the low part is mid-spelling (0x44).
  const uint64_t spelling = History(0x11, 0x44);
  // Odd steps are still scored as in normal use; only the INFO log records each one.
  EXPECT_EQ(lm->Lookup(spelling, 7, nullptr, nullptr), -4.0f);
  EXPECT_EQ(lm->Lookup(spelling, 2, nullptr, nullptr), -1.0f);
  EXPECT_EQ(lm->Lookup(lm->NullHistory(), 6, nullptr, nullptr), -104.0f);
  EXPECT_THAT(log.texts(absl::LogSeverity::kInfo),
              ElementsAre("Next state is word but low level history is not null.",
                          "Next state is BOW but low level history is not null.",
                          "Next state is syllable but low level history is null."));
}

TEST(DoubleLevelLanguageModelReaderTest, NGramLookupsTakeHighLevelWordsOnly) {
  const auto lm = Loaded(Image(Params()));
  testing_util::ScopedLogCollector log;
  const uint32_t mixed[] = {3, 4};
  uint64_t history = 77;
  // Id 4 is even, a low-level unit, so the lookup answers 0.0 and leaves the history at 77.
  EXPECT_EQ(lm->LookupNGram(mixed, 2, &history, nullptr), 0.0f);
  EXPECT_EQ(history, 77u);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("DoubleLevelLanguageModelReader::LookupNGram only supports lookup for "
                          "a sequence high level words: 3,4"));

  const uint32_t words[] = {3, 7};
  int found = 0;
  // Ids 3 and 7 are high words 1 and 3; the test model answers minus the last inner id, 3, and
  // sets the history to the length, 2.
  EXPECT_EQ(lm->LookupNGram(words, 2, &history, &found), -3.0f);
  EXPECT_EQ(history, 2u);
  EXPECT_EQ(found, 2);

  int count = -1;
  std::vector<uint32_t> next;
  std::vector<float> scores;
  // The test model offers inner ids 4 and 5 after 3, and the reader turns them back into the odd
  // ids 9 and 11.
  lm->LookupNGramNextWordsContinuedBackoff(words, 2, 10, &count, &next, &scores, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_THAT(next, ElementsAre(9u, 11u));  // high words 4 and 5
  EXPECT_THAT(scores, ElementsAre(-1.0f, -2.0f));
  next.clear();
  // A mixed sequence gets a count of 0 and no next words.
  lm->LookupNGramNextWordsContinuedBackoff(mixed, 2, 10, &count, &next, &scores, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_THAT(next, IsEmpty());
}

TEST(DoubleLevelLanguageModelReaderTest, RefusedImagesKeepTheModelsHeldBefore) {
  const std::string prefix = "[DoubleLevelLanguageModelReader] ";
  const std::string params = StringPiece8(Params().SerializeAsString());
  proto::DoubleLevelLanguageModelParams unregistered_high = Params();
  unregistered_high.set_high_level_model_type("X");
  proto::DoubleLevelLanguageModelParams unregistered_low = Params();
  unregistered_low.set_low_level_model_type("Y");
  proto::DoubleLevelLanguageModelParams not_a_language_model = Params();
  // Gets the same message as an unregistered type name.
  not_a_language_model.set_high_level_model_type("WordIDTable");
  struct Case {
    std::string image;
    std::string message;
  };
  // Each image fails at a different step: empty input, unparsable parameters, missing inner
  // chunks, unknown or unsuitable inner types, inner load errors (passed on after a newline) and
  // an inner model without histories.
  std::vector<Case> cases = {
      {"", prefix + "Can't read meta data string."},
      {StringPiece8("\xff"), prefix + "Can't parse meta data."},
      {params, prefix + "Failed to load high level model chunk."},
      {params + LengthPrefixed8(kHigh), prefix + "Failed to load low level model."},
      {Image(unregistered_high), prefix + "Failed to create high level model X"},
      {Image(unregistered_low), prefix + "Failed to create low level model Y"},
      {Image(not_a_language_model), prefix + "Failed to create high level model WordIDTable"},
      {Image(Params(), ""), prefix + "Failed to load high level model:\nempty image"},
      {Image(Params(), kHigh, ""), prefix + "Failed to load low level model:\nempty image"},
      {Image(Params(), std::string("nohistory ") + kHigh),
       prefix + "The high level model TestDoubleLevelInnerModel does not support histories."},
  };
  // Widths outside 1 to 63 are refused, and so are widths not summing to 64; 40 and 40 are in
  // range but make 80.
  for (const auto& widths :
       std::vector<std::pair<int, int>>{{0, 64}, {64, 0}, {40, 40}, {-1, 65}}) {
    proto::DoubleLevelLanguageModelParams bad = Params();
    bad.set_high_level_history_bits(widths.first);
    bad.set_low_level_history_bits(widths.second);
    cases.push_back({Image(bad), prefix + "History widths " + std::to_string(widths.first) +
                                     " and " + std::to_string(widths.second) +
                                     " do not make 64 bits."});
  }
  // One loaded reader takes every bad image in turn, and after each one it must still map hw to 7
  // and keep its null history.
  const auto lm = Loaded(Image(Params()));
  for (const Case& c : cases) {
    const absl::StatusOr<size_t> used = lm->LoadFromMemoryChunk(ChunkOf(c.image), "");
    EXPECT_EQ(used.status().code(), absl::StatusCode::kInternal) << c.message;
    EXPECT_EQ(used.status().message(), c.message);
    EXPECT_EQ(lm->StringPiece2WordID("hw"), 7u);
    EXPECT_EQ(lm->NullHistory(), History(0x11, 0x33));
  }
}

TEST(DoubleLevelLanguageModelReaderTest, DoubleLevelModelsNestOnlyEightDeep) {
  proto::DoubleLevelLanguageModelParams params = Params();
  // The alias type name nests another double-level image as the high-level model.
  params.set_high_level_model_type("DoubleLevelLanguageModel");
  std::string image = Image(Params());
  // The plain image is depth 1, and each pass wraps it once more, giving 8 levels, which still
  // load.
  for (int depth = 2; depth <= 8; ++depth) image = Image(params, image);
  Loaded(image);
  DoubleLevelLanguageModelReader lm;
  // A ninth level is refused.
  EXPECT_FALSE(lm.LoadFromMemoryChunk(ChunkOf(Image(params, image)), "").ok());
}

TEST(DoubleLevelLanguageModelReaderTest, AdoptsTheReferencesItIsGiven) {
  auto* high = new TaggedRefcountedPtr<DataModelInterface>(new TestLanguageModel);
  auto* low = new TaggedRefcountedPtr<DataModelInterface>(new TestLanguageModel);
  ASSERT_TRUE(high->value()->LoadFromMemoryChunk(ChunkOf(kHigh), "").ok());
  ASSERT_TRUE(low->value()->LoadFromMemoryChunk(ChunkOf(kLow), "").ok());
  // This extra reference is the one the reader adopts, since the constructor adds none.
  high->IncRef();
  low->IncRef();
  {
    const DoubleLevelLanguageModelReader lm(Params(), high, low);
    // Two references: the test's own and the adopted one.
    EXPECT_EQ(high->ref_count(), 2);
    EXPECT_EQ(lm.SentenceEndID(), 5u);
  }
  // The reader's destructor released only the reference it had adopted.
  EXPECT_EQ(high->ref_count(), 1);
  EXPECT_EQ(low->ref_count(), 1);
  high->DecRef();
  low->DecRef();
}

TEST(DoubleLevelLanguageModelReaderTest, UnimplementedEntries) {
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(DoubleLevelLanguageModelReader::CreateModelWithParams("", nullptr, nullptr), nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("[DoubleLevelLanguageModelReader::CreateModelWithParams] Not "
                          "implemented."));
  DoubleLevelLanguageModelReader lm;
  const absl::Status status = lm.LoadFromFile("/nonexistent", "");
  EXPECT_EQ(status.code(), absl::StatusCode::kUnimplemented);
  EXPECT_EQ(status.message(), "[DoubleLevelLanguageModelReader] LoadFromFile not implemented.");
}

TEST(DoubleLevelLanguageModelReaderTest, TheDataManagerCreatesItForItsDataType) {
  DataManager manager;
  // The data type alone, with no type-name header in the image, is enough for the manager to build
  // this reader.
  ASSERT_TRUE(manager.EnrollData(
      "lm", DataInfo(proto::DOUBLE_LEVEL_LANGUAGE_MODEL, ChunkOf(Image(Params())))));
  refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>> model(
      manager.RefAndGetDataModel("lm"));
  ASSERT_NE(model, nullptr);
  // The cast confirms the manager built this reader class and not some other language model.
  auto* lm = dynamic_cast<DoubleLevelLanguageModelReader*>(model->value());
  ASSERT_NE(lm, nullptr);
  EXPECT_EQ(lm->StringPiece2WordID("ls"), 6u);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
