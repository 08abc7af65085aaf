// The data manager creates every n-gram reader from its data type.
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/array_bigram_model_reader.h"
#include "i18n/input/engine/hmm/internal/storage/bigram_model_reader.h"
#include "i18n/input/engine/hmm/internal/storage/class_ngram_model_reader.h"
#include "i18n/input/engine/hmm/internal/storage/composed_ngram_model_reader.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/louds_ngram_model_reader.h"
#include "i18n/input/engine/hmm/internal/storage/louds_reverse_ngram_model_reader.h"
#include "i18n/input/engine/hmm/public/reffed_ptr.h"
#include "testing/ngram_model_writers.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::ArrayBigramModelWriter;
using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::ClassNGramModelImage;
using ::input_engine_testing::ComposedNGramModelImage;
using ::input_engine_testing::LoudsNgramModelWriter;
using ::input_engine_testing::LoudsReverseNgramModelWriter;
using ::input_engine_testing::SparseBigramModelWriter;
using ::input_engine_testing::WordIdTableImage;
using ModelPtr = refcount::reffed_ptr<TaggedRefcountedPtr<DataModelInterface>>;

// One word-id table image that the sparse, array and LOUDS images all embed, so every reader in
// the test loads the same id table.
std::string Table() { return WordIdTableImage({9, 1, 2, 0, 8, 7}); }

// A sparse bigram image holding the single bigram (3, 4) with value 10; the composed case wraps
// this same image, and the look-up at the end of the test queries exactly this pair.
std::string SparseImage() {
  SparseBigramModelWriter writer(10);
  writer.AddBigram(3, 4, 10);
  return writer.Image(Table());
}

// Forward LOUDS image of order 2 holding (3, 4); label_bits picks the label storage: 8 gives an
// unsigned char array, 16 an unsigned short array, and any other value (32 here) FlatVector<32>,
// matching the LOUDS_8, LOUDS_16 and COMPACT data types below.
std::string LoudsParts(int label_bits) {
  LoudsNgramModelWriter writer(9);
  writer.Add({3, 4}, 10);
  const auto parts = writer.Parts(2, Table());
  if (label_bits == 8) return parts.Image<SimpleArray<unsigned char>>();
  if (label_bits == 16) return parts.Image<SimpleArray<unsigned short>>();
  return parts.Image<FlatVector<32>>();
}

// Same three label layouts as LoudsParts, but the reverse writer is also given the unigram {3}
// with value 30, added before the bigram.
std::string LoudsReverseParts(int label_bits) {
  LoudsReverseNgramModelWriter writer;
  writer.Add({3}, 30);
  writer.Add({3, 4}, 10);
  const auto parts = writer.Parts(2, Table());
  if (label_bits == 8) return parts.Image<SimpleArray<unsigned char>>();
  if (label_bits == 16) return parts.Image<SimpleArray<unsigned short>>();
  return parts.Image<FlatVector<32>>();
}

// Class bigram image whose internal sparse model has its own word-id table with two more entries
// than Table(), built with writer argument 12 instead of 10; both per-word vectors are ten zeros.
std::string ClassImage() {
  SparseBigramModelWriter internal(12);
  internal.AddBigram(3, 4, 10);
  return ClassNGramModelImage("ClassBigramModel", 10, 2, std::vector<int16_t>(10, 0),
                              std::vector<uint8_t>(10, 0),
                              internal.Image(WordIdTableImage({9, 1, 2, 0, 8, 7, 10, 11})));
}

// True only when the model's dynamic type is Reader or derives from it; as a plain function
// pointer it lets one loop check a different reader class per case.
template <typename Reader>
bool Is(DataModelInterface* model) {
  return dynamic_cast<Reader*>(model) != nullptr;
}

// Each case pairs a proto data type with an image built for it, the reader class the manager must
// create and the exact string LMType must return.
TEST(NGramModelDataManagerTest, DataTypesCreateTheirReaders) {
  struct Case {
    proto::DataType type;
    std::string image;
    bool (*is_expected_class)(DataModelInterface*);
    const char* lm_type;
  };
  const std::vector<Case> cases = {
      {proto::COMPOSED_NGRAM_MODEL_DATA, ComposedNGramModelImage(SparseImage(), {}),
       Is<ComposedNGramModelReader>, "i18n_input.engine.hmm.ComposedNGramModelReader"},
      {proto::ARRAY_BIGRAM_MODEL_DATA, ArrayBigramModelWriter(10).Image(Table()),
       Is<ArrayBigramModelReader>, "i18n_input.engine.hmm.ArrayBigramModelReader"},
      {proto::CLASS_NGRAM_MODEL, ClassImage(), Is<ClassNGramModelReader>,
       "i18n_input.engine.hmm.ClassNgramModelReader"},
      {proto::SIMPLE_BINARY_SEARCH_BIGRAM_MODEL_DATA, SparseImage(), Is<BigramModelReader>,
       "i18n_input.engine.hmm.BigramModelReader"},
      {proto::LOUDS_8_NGRAM_MODEL_DATA, LoudsParts(8), Is<Louds8NgramModelReader>,
       "Louds8NgramModel"},
      {proto::LOUDS_16_NGRAM_MODEL_DATA, LoudsParts(16), Is<Louds16NgramModelReader>,
       "Louds16NgramModel"},
      {proto::COMPACT_LOUDS_NGRAM_MODEL_DATA, LoudsParts(32), Is<CompactLoudsNgramModelReader>,
       "CompactLoudsNgramModel"},
      {proto::LOUDS_REVERSE_8_NGRAM_MODEL_DATA, LoudsReverseParts(8),
       Is<LoudsReverse8NgramModelReader>, "LoudsReverse8NgramModel"},
      {proto::LOUDS_REVERSE_16_NGRAM_MODEL_DATA, LoudsReverseParts(16),
       Is<LoudsReverse16NgramModelReader>, "LoudsReverse16NgramModel"},
      {proto::COMPACT_LOUDS_REVERSE_NGRAM_MODEL_DATA, LoudsReverseParts(32),
       Is<CompactLoudsReverseNgramModelReader>, "CompactLoudsReverseNgramModel"}};
  // One manager enrolls every case; ids stay distinct because each appends the numeric enum value
  // of its type to "lm_".
  DataManager manager;
  for (const Case& c : cases) {
    const std::string id = "lm_" + std::to_string(c.type);
    // The ASSERT stops the test at the first type whose image is refused, and streaming the type
    // names that case in the failure message.
    ASSERT_TRUE(manager.EnrollData(id, DataInfo(c.type, ChunkOf(c.image)))) << c.type;
    ModelPtr model(manager.RefAndGetDataModel(id));
    ASSERT_NE(model, nullptr) << c.type;
    EXPECT_TRUE(c.is_expected_class(model->value())) << c.type;
    // Each reader must also be usable as a LanguageModelReaderBase, since LMType and LookupNGram
    // are called through that base.
    auto* lm = dynamic_cast<LanguageModelReaderBase*>(model->value());
    ASSERT_NE(lm, nullptr) << c.type;
    EXPECT_EQ(lm->LMType(), c.lm_type);
    // Every reader looks up (3, 4) with null history and found outputs; the check only bounds the
    // score to at most zero rather than comparing exact values.
    const uint32_t ids[] = {3, 4};
    EXPECT_LE(lm->LookupNGram(ids, 2, nullptr, nullptr), 0.0f) << c.type;
  }
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
