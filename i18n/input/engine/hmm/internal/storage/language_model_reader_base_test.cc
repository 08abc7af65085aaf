/*
 * Checks that a minimal unigram reader's word conversions all pass through its StringPiece2WordID,
 * that the base keeps its defaults and answers Unimplemented to a load, and that the language
 * model protos keep their expected wire bytes and parse back.
 */
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_data.pb.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "testing/proto_wire_bytes.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;

// A unigram model over {"a": 1, "b": 2}; anything else is 0.
class UnigramReader : public LanguageModelReaderBase {
 public:
  std::string LMType() const override { return "UnigramReader"; }
  std::string WordID2String(uint32_t id) override { return id == 1 ? "a" : id == 2 ? "b" : ""; }
  uint32_t VocSize() const override { return 3; }
  uint32_t MaxTermID() const override { return 2; }
  uint32_t SentenceStartID() const override { return 0; }
  uint32_t SentenceEndID() const override { return 0; }
  uint32_t UnkID() const override { return 0; }
  uint32_t NoneID() const override { return 0; }
  uint32_t UnkNotInTestvocID() const override { return 0; }
  uint64_t NullHistory() const override { return 0; }
  uint64_t SentenceStartHistory() const override { return 0; }
  float LookupNGram(const uint32_t* /*words*/, int /*nwords*/, uint64_t* /*history*/,
                    int* /*nwords_found*/) override {
    return -1.0f;
  }
  bool FindHistory(const uint64_t& /*history*/, uint32_t* /*words*/,
                   int* /*nwords*/) const override {
    return false;
  }
  uint64_t GetHistoryFromNGram(const uint32_t* /*words*/, int /*nwords*/) override { return 0; }
  int StoredMaxOrder() const override { return 1; }
  int UsedMaxOrder() const override { return 1; }
  void SetMaxOrder(int /*order*/) override {}
  uint32_t StringPiece2WordID(absl::string_view word) override {
    // Counts every conversion so the test can tell which entry points reach this method.
    ++conversions;
    return word == "a" ? 1 : word == "b" ? 2 : 0;
  }

  int conversions = 0;
};

TEST(LanguageModelReaderBaseTest, WordConversionsGoThroughStringPiece2WordID) {
  UnigramReader reader;
  EXPECT_EQ(reader.String2WordID("b"), 2u);
  std::vector<uint32_t> ids;
  // "zz" is unknown, so it maps to 0, the reader's UnkID.
  reader.StringPieces2WordIDs({"a", "zz", "b"}, &ids);
  EXPECT_THAT(ids, ElementsAre(1u, 0u, 2u));
  reader.Strings2WordIDs({"a"}, &ids);
  EXPECT_THAT(ids, ElementsAre(1u));
  reader.StringPieces2WordIDs({"a"}, nullptr);
  // Five conversions: one from String2WordID, three from the batch of three, one from
  // Strings2WordIDs, and none from the call with a null output.
  EXPECT_EQ(reader.conversions, 5);
}

TEST(LanguageModelReaderBaseTest, Defaults) {
  UnigramReader reader;
  EXPECT_FALSE(reader.IsHistorySupported());
  EXPECT_TRUE(reader.IsValidWordId(12345));
  EXPECT_EQ(reader.GetDefaultTag(), 0xFFFFFFFFu);
  // The data-model side answers Unimplemented until a reader loads.
  DataModelInterface* model = &reader;
  // UnigramReader does not override loading, so the data-model side returns kUnimplemented.
  EXPECT_EQ(model->LoadFromMemoryChunk(MemoryChunk(), "").status().code(),
            absl::StatusCode::kUnimplemented);
  // The downcast that holders use gets back the same reader from the DataModelInterface pointer.
  EXPECT_EQ(dynamic_cast<LanguageModelReaderBase*>(model), &reader);
}

TEST(LanguageModelDataTest, WireFormat) {
  proto::LanguageModelData data;
  data.set_order(3);
  proto::NGram* ngram = data.add_ngrams();
  ngram->add_word_ids(1);
  ngram->add_word_ids(300);
  ngram->add_words("a");
  ngram->set_score(-1.0f);
  ngram->set_backoff(0.5f);
  // Word ids are not packed: one tag per id.
  EXPECT_EQ(testing_util::WireHex(*ngram), "08 01 08 ac 02 12 01 61 1d 00 00 80 bf 25 00 00 00 3f");
  const std::string bytes = data.SerializeAsString();
  EXPECT_EQ(testing_util::SpacedHex(bytes.substr(0, 2)), "0a 12");
  EXPECT_EQ(testing_util::SpacedHex(bytes.substr(bytes.size() - 2)), "10 03");
  proto::LanguageModelData parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  // 300 needs more than one varint byte, and it still parses back as the second word id.
  EXPECT_EQ(parsed.ngrams(0).word_ids(1), 300u);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
