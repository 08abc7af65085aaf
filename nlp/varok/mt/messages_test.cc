// Wire forms of the decoder's spec, chart and phrase messages.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "gtest/gtest.h"
#include "nlp/varok/base/graph.pb.h"
#include "nlp/varok/base/matrix.h"
#include "nlp/varok/base/matrix.pb.h"
#include "nlp/varok/mt/chart.pb.h"
#include "nlp/varok/mt/decoder_spec.pb.h"
#include "nlp/varok/mt/ff_config.pb.h"
#include "nlp/varok/mt/ff_spec.pb.h"

namespace varok_mt {
namespace {

// Builds a string from byte values so the expected wire forms can be written out literally.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Copies the double's 8 bytes in machine order, which matches the wire order of 64-bit fixed
// fields only on a little-endian machine.
std::string DoubleBytes(double d) {
  std::string s(8, '\0');
  std::memcpy(&s[0], &d, 8);  // little-endian machine
  return s;
}

// Each weight carries its own tag byte followed by 8 bytes, the unpacked repeated form. `FF` uses
// the same tag as `FFSpec_FF_Config` for its weights.
TEST(FFSpecTest, ConfigWeightsAreUnpackedDoubles) {
  FFSpec_FF_Config config;
  config.add_weights(0.5);
  config.add_weights(-1.0);
  EXPECT_EQ(config.SerializeAsString(),
            Bytes({0x11}) + DoubleBytes(0.5) + Bytes({0x11}) + DoubleBytes(-1.0));
  FF ff;
  ff.add_weights(2.0);
  EXPECT_EQ(ff.SerializeAsString(), Bytes({0x11}) + DoubleBytes(2.0));
}

// Mode value 0 is not a defined enumerator. An empty `FFSpec` counts as initialized, so it has no
// unset required field.
TEST(FFSpecTest, ModeNames) {
  EXPECT_FALSE(FFSpec_Mode_IsValid(0));
  EXPECT_TRUE(FFSpec_Mode_IsValid(3));
  EXPECT_EQ(FFSpec_Mode_Name(FFSpec::QUEUE), "QUEUE");
  EXPECT_TRUE(FFSpec().IsInitialized());
}

// At the message level an edge with two tails parses fine; only `MT_Graph::Deserialize` refuses
// it.
TEST(GraphMessagesTest, EmptyGraphWritesNothingAndTwoTailsParse) {
  EXPECT_EQ(varok_base::GraphPB().ByteSizeLong(), 0u);
  varok_base::EdgePB edge;
  edge.add_tail(1);
  edge.add_tail(2);
  varok_base::EdgePB read;
  ASSERT_TRUE(read.ParseFromString(edge.SerializeAsString()));
  EXPECT_EQ(read.tail_size(), 2);
}

// An int32 of -1 is sign-extended to 64 bits as a varint, which takes ten bytes after the one tag
// byte.
TEST(ChartMessagesTest, NegativeSpanBeginTakesTenBytes) {
  ChartEdgePB::Span span;
  span.set_begin(-1);
  const std::string bytes = span.SerializeAsString();
  ASSERT_EQ(bytes.size(), 11u);
  EXPECT_EQ(bytes[0], 0x08);
  ChartEdgePB::Span read;
  ASSERT_TRUE(read.ParseFromString(bytes));
  EXPECT_EQ(read.begin(), -1);
}

// `MutableExtension` marks the empty `chart_node` message as present, so the node writes the
// extension's tag followed by a zero length.
TEST(ChartMessagesTest, ChartNodeExtensionIsEmpty) {
  EXPECT_EQ(ChartNodePB().ByteSizeLong(), 0u);
  varok_base::NodePB node;
  node.MutableExtension(chart_node);
  EXPECT_EQ(node.SerializeAsString(), Bytes({0x82, 0x19, 0x00}));
  varok_base::EdgePB edge;
  edge.MutableExtension(chart_edge)->set_score(1.0);
  varok_base::EdgePB read;
  ASSERT_TRUE(read.ParseFromString(edge.SerializeAsString()));
  EXPECT_EQ(read.GetExtension(chart_edge).score(), 1.0);
}

// Name parsing is case-sensitive, and `Name` returns an empty string for a value with no
// enumerator.
TEST(ChartMessagesTest, FilterReasonNames) {
  TrgPhrasePB::FilterReason reason;
  ASSERT_TRUE(TrgPhrasePB_FilterReason_Parse("REACTIVATED", &reason));
  EXPECT_EQ(reason, 9);
  EXPECT_FALSE(TrgPhrasePB_FilterReason_Parse("reactivated", &reason));
  EXPECT_EQ(TrgPhrasePB_FilterReason_Name(static_cast<TrgPhrasePB::FilterReason>(13)), "");
  EXPECT_FALSE(TrgPhrasePB_FilterReason_IsValid(13));
  EXPECT_TRUE(TrgPhrasePB_FilterReason_IsValid(12));
}

// Value 13 is not a known reason, so the parser keeps it among the unknown fields instead of
// setting `filter_reason`, and re-serializing writes the same two bytes back.
TEST(ChartMessagesTest, UnknownFilterReasonSurvivesAsUnknownField) {
  const std::string bytes = Bytes({0x38, 0x0d});  // field 7 = 13
  TrgPhrasePB phrase;
  ASSERT_TRUE(phrase.ParseFromString(bytes));
  EXPECT_FALSE(phrase.has_filter_reason());
  EXPECT_EQ(phrase.SerializeAsString(), bytes);
}

// Both repeated fields are packed, each into one length-delimited block. The ids block is 3 bytes
// long: one varint byte for 1 and two for 300. The values block holds 16 bytes, 8 for each double.
TEST(FeatureVectorMessagesTest, SparseVectorIsPacked) {
  varok_base::SparseFeatureVectorPB v;
  v.add_id(1);
  v.add_id(300);
  v.add_value(0.5);
  v.add_value(2.0);
  EXPECT_EQ(v.SerializeAsString(), Bytes({0x0a, 0x03, 0x01, 0xac, 0x02, 0x12, 0x10}) +
                                       DoubleBytes(0.5) + DoubleBytes(2.0));
  varok_base::FeatureVectorPB dense;
  EXPECT_EQ(dense.ByteSizeLong(), 0u);
}

// `Clear` drops the repeated `ffs` and the set jump width, so accessors fall back to the declared
// defaults, and unset fields are never written. Afterwards, setting only the label writes just
// that field.
TEST(DecoderSpecTest, ClearedConfigIsEmpty) {
  DecoderSpec_Config config;
  config.set_max_jump_width(7);
  config.add_ffs()->set_name("X");
  config.Clear();
  EXPECT_EQ(config.ByteSizeLong(), 0u);
  EXPECT_EQ(config.max_jump_width(), 4);
  EXPECT_EQ(config.beamsize_cardinality(), 100);
  EXPECT_EQ(config.beamsize_coverage(), 10);
  EXPECT_TRUE(config.use_rest_cost());
  EXPECT_EQ(config.beam_width(), 1e20f);
  config.set_label("l");
  EXPECT_EQ(config.SerializeAsString(), Bytes({0x0a, 0x01, 'l'}));
}

// The default of `max_phrase_bigrams` is the uint64 maximum. Once it is set explicitly it is
// written even though it equals the default, and 64 bits at 7 per varint byte need ten bytes.
// After `Clear`, the float is written as a 4-byte fixed field and the bool as a one-byte varint.
TEST(DecoderSpecTest, DefaultBigramBudgetIsTenBytesOfOnes) {
  DecoderSpec_Config config;
  EXPECT_EQ(config.max_phrase_bigrams(), std::numeric_limits<uint64_t>::max());
  config.set_max_phrase_bigrams(config.max_phrase_bigrams());
  EXPECT_EQ(config.SerializeAsString(),
            Bytes({0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}));
  config.Clear();
  config.set_single_best_decoding_only(true);
  config.set_beam_width(1.0f);
  EXPECT_EQ(config.SerializeAsString(),
            Bytes({0x55, 0x00, 0x00, 0x80, 0x3f, 0x58, 0x01}));
}

// Storage is column-major: element (1, 2) of a 2-row matrix sits at 1 + 2 * 2 = 5. A matrix with
// zero rows still reports its 5 columns. `MatrixPB` data is packed, so its block is a tag, a
// length of 8 and one double.
TEST(MatrixTest, EmptyMatrixKeepsItsShape) {
  varok_base::Matrix<float> empty(0, 5, 1.0f);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.rows(), 0);
  EXPECT_EQ(empty.cols(), 5);
  varok_base::Matrix<float> m(2, 3, 0.5f);
  m(1, 2) = 4.0f;
  EXPECT_EQ(m.data()[1 + 2 * 2], 4.0f);
  EXPECT_EQ(m(0, 0), 0.5f);
  varok_base::MatrixPB pb;
  pb.add_data(1.0);
  EXPECT_EQ(pb.SerializeAsString(), Bytes({0x1a, 0x08}) + DoubleBytes(1.0));
}

// `ngram_order` has no declared default, so an unset field reads as 0 and reports absent.
TEST(FFConfigTest, OfflineLmSpecOrderDefaultsToAbsent) {
  FFOfflineLmSpec spec;
  EXPECT_FALSE(spec.has_ngram_order());
  EXPECT_EQ(spec.ngram_order(), 0u);
}

// These checks hold the declared defaults of the lexical reordering spec and the `number` fields
// of two specs, so that changes to the defaults show up here.
TEST(FFConfigTest, LexReordDefaults) {
  FFLexReordSpec spec;
  EXPECT_EQ(spec.unsigned_a(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(spec.signed_a(), 20971520);
  EXPECT_EQ(spec.int_a(), 500);
  EXPECT_EQ(spec.real_a(), 2.0);
  EXPECT_EQ(spec.int_b(), 4);
  EXPECT_EQ(spec.unsigned_b(), 52428800u);
  EXPECT_EQ(spec.real_b(), 0.1f);
  EXPECT_EQ(FFForcedSpec().number(), 6);
  EXPECT_EQ(FFLMConfigSpec().number(), -2);
}

// Extensions on both `FFSpec_FF_Config` and `FFSpec_FF` parse back to their values, and
// re-serializing the config reproduces its bytes exactly.
TEST(FFConfigTest, LmConfigExtensionRoundTrips) {
  FFSpec_FF_Config config;
  config.set_label("mttrain_srclang=en,mttrain_trglang=de");
  FFLMConfigSpec* lm = config.MutableExtension(ff_lm_config_spec);
  lm->set_text_a("a");
  FFLMConfigSpec_Component* component = lm->add_component();
  component->set_key(3);
  component->set_value(0.5f);
  config.MutableExtension(ff_offline_lm_spec)->set_ngram_order(4);
  const std::string bytes = config.SerializeAsString();
  FFSpec_FF_Config read;
  ASSERT_TRUE(read.ParseFromString(bytes));
  EXPECT_EQ(read.GetExtension(ff_lm_config_spec).component(0).value(), 0.5f);
  EXPECT_EQ(read.GetExtension(ff_offline_lm_spec).ngram_order(), 4u);
  EXPECT_EQ(read.SerializeAsString(), bytes);
  FFSpec_FF ff;
  ff.MutableExtension(ff_lex_reord_spec)->set_text("t");
  FFSpec_FF ff_read;
  ASSERT_TRUE(ff_read.ParseFromString(ff.SerializeAsString()));
  EXPECT_EQ(ff_read.GetExtension(ff_lex_reord_spec).text(), "t");
}

}  // namespace
}  // namespace varok_mt
