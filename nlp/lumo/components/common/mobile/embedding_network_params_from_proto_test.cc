/*
 * Tests of EmbeddingNetworkParamsFromProto. Most tests start from FloatNetwork, a small float
 * model whose shapes agree, and change it in one way before construction. Build captures stderr
 * around construction, so a case can check both the validity flag and the ERROR line it logged.
 * Further tests cover how GetQuantizationType picks a type, the little-endian byte helper, copying
 * the task spec into a TaskContext, and the fatal index checks.
 */
#include "nlp/lumo/components/common/mobile/embedding_network_params_from_proto.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/embedding_network.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Sets the shape and appends the values 0, 1, 2, and so on; the value count is given apart from
// rows × cols, so a caller can make the two agree or not.
void SetFloat(MatrixParams* m, int rows, int cols, int num_values) {
  m->set_rows(rows);
  m->set_cols(cols);
  for (int i = 0; i < num_values; ++i) m->add_value(static_cast<float>(i));
}

// A complete float network: one embedding space of 3 rows × 2 columns read by one feature,
// one hidden layer of 2 units, 2 classes.
std::unique_ptr<EmbeddingNetworkProto> FloatNetwork() {
  auto proto = std::make_unique<EmbeddingNetworkProto>();
  SetFloat(proto->add_embeddings(), 3, 2, 6);
  proto->add_embedding_num_features(1);
  // The hidden layer has 2 rows because the concatenated input is one feature times 2 embedding
  // columns; its 2 columns match the 2 rows of the hidden bias and of the final layer.
  SetFloat(proto->add_hidden(), 2, 2, 4);
  SetFloat(proto->add_hidden_bias(), 2, 1, 2);
  SetFloat(proto->mutable_softmax(), 2, 2, 4);
  SetFloat(proto->mutable_softmax_bias(), 2, 1, 2);
  return proto;
}

struct Built {
  bool valid;
  std::string log;
};

// Only the validity flag and the captured log outlive the parameters, which are destroyed on
// return.
Built Build(std::unique_ptr<EmbeddingNetworkProto> proto) {
  ::testing::internal::CaptureStderr();
  EmbeddingNetworkParamsFromProto params(std::move(proto));
  return {params.is_valid(), ::testing::internal::GetCapturedStderr()};
}

TEST(EmbeddingNetworkParamsFromProtoTest, QuantizationTypeOfAMatrix) {
  MatrixParams m;
  EXPECT_EQ(GetQuantizationType(m), QuantizationType::NONE);
  m.set_is_quantized(true);
  EXPECT_EQ(GetQuantizationType(m), QuantizationType::UINT8);
  m.set_quant_type(2);
  EXPECT_EQ(GetQuantizationType(m), QuantizationType::UINT4);
  // An explicit quant_type of 0 wins over is_quantized, so NONE comes back even while the flag is
  // true.
  m.set_quant_type(0);
  EXPECT_EQ(GetQuantizationType(m), QuantizationType::NONE);
}

TEST(EmbeddingNetworkParamsFromProtoTest, DecodesQuantisedEmbeddingsAndClearsTheBytes) {
  auto proto = FloatNetwork();
  MatrixParams* m = proto->mutable_embeddings(0);
  m->clear_value();
  m->set_quant_type(2);  // UINT4: 3 rows × 2 columns, one byte per row
  m->set_rows(3);
  m->set_cols(2);
  // These bytes must come back unchanged from embeddings_weights.
  m->set_quant_weights(std::string("\x12\x34\x56", 3));
  // Six bytes read as three little-endian 16-bit scales, one for each of the 3 rows: the pair
  // 0x80, 0x3F becomes 0x3F80.
  m->set_col_scales(std::string("\x80\x3F\x00\x40\x80\x40", 6));
  EmbeddingNetworkParamsFromProto params(std::move(proto));
  ASSERT_TRUE(params.is_valid());
  const auto* weights = static_cast<const uint8_t*>(params.embeddings_weights(0));
  EXPECT_THAT(std::vector<uint8_t>(weights, weights + 3), ElementsAre(0x12, 0x34, 0x56));
  const uint16_t* scales = params.embeddings_quant_scales(0);
  EXPECT_THAT(std::vector<uint16_t>(scales, scales + 3), ElementsAre(0x3F80, 0x4000, 0x4080));
  // Decoding moves the data into the object's own vectors, so the message no longer carries either
  // byte field.
  EXPECT_FALSE(params.proto().embeddings(0).has_quant_weights());
  EXPECT_FALSE(params.proto().embeddings(0).has_col_scales());
  EXPECT_TRUE(EmbeddingNetwork(&params).is_valid());
}

TEST(EmbeddingNetworkParamsFromProtoTest, FloatMatricesPointAtTheirValues) {
  EmbeddingNetworkParamsFromProto params(FloatNetwork());
  ASSERT_TRUE(params.is_valid());
  // Float matrices are not copied: the weights pointer is the message's own value storage, and
  // there are no scales.
  EXPECT_EQ(params.embeddings_quant_scales(0), nullptr);
  EXPECT_EQ(params.embeddings_weights(0), params.proto().embeddings(0).value().data());
  // The final layer is a single message field, so a present one counts as one layer.
  EXPECT_EQ(params.softmax_size(), 1);
  EXPECT_FALSE(params.has_is_precomputed());
}

TEST(EmbeddingNetworkParamsFromProtoTest, BadModelsAreInvalid) {
  struct Case {
    const char* what;
    void (*change)(EmbeddingNetworkProto*);
    const char* log;
  };
  // Each case changes a fresh float network in one way and names a substring the construction log
  // must contain; the same change appears twice so that two different log lines can be checked.
  const std::vector<Case> cases = {
      {"odd UINT4 columns",
       [](EmbeddingNetworkProto* p) {
         MatrixParams* m = p->mutable_embeddings(0);
         m->set_quant_type(2);
         m->set_rows(3);
         m->set_cols(5);
       },
       "UINT4 quantization with odd #cols"},
      {"short UINT8 bytes",
       [](EmbeddingNetworkProto* p) {
         // 2 × 3 UINT8 values need 6 bytes; only five are given, so decoding fails with the
         // helper's byte-count line.
         MatrixParams* m = p->mutable_embeddings(0);
         m->set_is_quantized(true);
         m->set_rows(2);
         m->set_cols(3);
         m->set_quant_weights("12345");
       },
       "Wrong number of bytes: actual 5 vs expected 6 elements of sizeof(element) = 1 bytes each "
       "; will leave the vector empty"},
      {"short UINT8 bytes, decoding message",
       [](EmbeddingNetworkProto* p) {
         // The same change as the case above, matched this time against the line that names the
         // field and the matrix index.
         MatrixParams* m = p->mutable_embeddings(0);
         m->set_is_quantized(true);
         m->set_quant_weights("12345");
         m->set_rows(2);
         m->set_cols(3);
       },
       "Problem decoding quant_weights for embeddings #0"},
      {"short scales",
       [](EmbeddingNetworkProto* p) {
         MatrixParams* m = p->mutable_embeddings(0);
         m->set_is_quantized(true);
         m->set_quant_weights("123456");
         // The six weight bytes fit 3 × 2, but two bytes give one scale where the 3 rows need
         // three.
         m->set_col_scales("12");
       },
       "Problem decoding col_scales for embeddings #0"},
      {"FLOAT16 embeddings",
       [](EmbeddingNetworkProto* p) { p->mutable_embeddings(0)->set_quant_type(3); },
       "Unsupported quantization type: 3"},
      {"negative rows",
       [](EmbeddingNetworkProto* p) { p->mutable_embeddings(0)->set_rows(-1); }, "Bad shape"},
      {"overflowing size",
       [](EmbeddingNetworkProto* p) {
         // 2^20 × 2^20 is 2^40 values, more than an int can count, so the shape is rejected.
         p->mutable_hidden(0)->set_rows(1 << 20);
         p->mutable_hidden(0)->set_cols(1 << 20);
       },
       "Bad shape"},
      {"float values not rows x cols",
       [](EmbeddingNetworkProto* p) { p->mutable_hidden(0)->add_value(1); },
       "Wrong number of values for hidden #0"},
      {"short bias", [](EmbeddingNetworkProto* p) { p->mutable_softmax_bias()->clear_value(); },
       "Wrong number of values for softmax_bias"},
      {"quantised hidden layer",
       [](EmbeddingNetworkProto* p) { p->mutable_hidden(0)->set_is_quantized(true); },
       "Unsupported quantization type: 1 for hidden #0"},
      {"quantised final layer",
       [](EmbeddingNetworkProto* p) { p->mutable_softmax()->set_quant_type(3); },
       "Unsupported quantization type: 3 for softmax"},
  };
  for (const Case& c : cases) {
    auto proto = FloatNetwork();
    c.change(proto.get());
    const Built built = Build(std::move(proto));
    EXPECT_FALSE(built.valid) << c.what;
    EXPECT_THAT(built.log, HasSubstr(c.log)) << c.what;
  }
  EXPECT_TRUE(Build(std::make_unique<EmbeddingNetworkProto>()).valid);  // no matrices at all
}

TEST(EmbeddingNetworkParamsFromProtoTest, FillVectorFromBytes) {
  std::vector<uint16_t> out = {9};
  // The bytes 01 02 and FF 00 read little-endian give 0x0201 and 0x00FF; the 9 already in `out` is
  // replaced.
  EXPECT_TRUE(FillVectorFromDataBytesInLittleEndian<uint16_t>(std::string("\x01\x02\xFF\x00", 4),
                                                              2, &out));
  EXPECT_THAT(out, ElementsAre(0x0201, 0x00FF));
  ::testing::internal::CaptureStderr();
  // Three bytes cannot hold two 2-byte values, so the call fails and leaves the vector empty.
  EXPECT_FALSE(FillVectorFromDataBytesInLittleEndian<uint16_t>("abc", 2, &out));
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, IsEmpty());
  // A count no byte string backs allocates nothing.
  out = {9};
  ::testing::internal::CaptureStderr();
  // 2^40 values of 2 bytes would need 2^41 bytes against the 2 given, so the call fails.
  EXPECT_FALSE(FillVectorFromDataBytesInLittleEndian<uint16_t>("ab", int64_t{1} << 40, &out));
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, IsEmpty());
}

TEST(EmbeddingNetworkParamsFromProtoTest, TaskSpecFillsTheContext) {
  auto proto = FloatNetwork();
  TaskSpec* spec = proto->MutableExtension(task_spec_in_embedding_network_proto);
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"language", "zh"}, {"a", "1"}, {"a", "2"}}) {
    // Parameter "a" is given twice so the test can show which value the context keeps.
    TaskSpec::Parameter* parameter = spec->add_parameter();
    parameter->set_name(name);
    parameter->set_value(value);
  }
  EmbeddingNetworkParamsFromProto params(std::move(proto));
  TaskContext context;
  EXPECT_TRUE(params.UpdateTaskContextParameters(&context));
  EXPECT_EQ(context.Get("language", ""), "zh");
  EXPECT_EQ(context.Get("a", ""), "2");  // a later parameter wins

  EmbeddingNetworkParamsFromProto without(FloatNetwork());
  TaskContext untouched;
  ::testing::internal::CaptureStderr();
  // Without the extension the call returns false, both log lines appear and nothing is set in the
  // context.
  EXPECT_FALSE(without.UpdateTaskContextParameters(&untouched));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("Unable to get TaskSpec from EmbeddingNetworkProto"));
  EXPECT_THAT(log, HasSubstr("Unable to get TaskSpec\n"));
  EXPECT_EQ(untouched.Get("language", "none"), "none");
}

TEST(EmbeddingNetworkParamsFromProtoDeathTest, IndexOutsideTheMatricesStops) {
  auto proto = FloatNetwork();
  proto->clear_softmax();
  EmbeddingNetworkParamsFromProto params(std::move(proto));
  // With the final layer cleared there are no softmax matrices, so index 0 is already outside; the
  // fatal check ends the process with exit code 1, as it does for a negative embedding index.
  EXPECT_EQ(params.softmax_size(), 0);
  EXPECT_EXIT(params.softmax_num_rows(0), ::testing::ExitedWithCode(1),
              "Out-of-range index for softmax rows: 0");
  EXPECT_EXIT(params.embeddings_num_rows(-1), ::testing::ExitedWithCode(1),
              "Out-of-range index for embedding num rows: -1");
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
