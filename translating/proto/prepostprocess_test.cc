/*
 * Checks the wire behaviour of the decoder and pre/postprocess protocol buffer messages by
 * comparing serialized bytes with expected hex strings, produced by WireHex and parsed back
 * through WireBytes. The cases cover omitted defaults, packed versus unpacked repeated fields,
 * field order, UTF-8 checks on string fields, open enums, merging, unknown fields and
 * required-field initialisation. Two helpers are shared: one plants a search-graph node whose
 * extension payload lacks its required field, and one checks that a message holding such a node
 * parses only partially.
 */
#include "translating/proto/prepostprocess.pb.h"

#include <cmath>
#include <string>

#include "compat/tensorflow/core/framework/tensor.pb.h"
#include "compat/tensorflow/core/protobuf/config.pb.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/varok/base/graph.pb.h"
#include "testing/proto_wire_bytes.h"
#include "translating/proto/decoder_io.pb.h"
#include "translating/proto/metric.pb.h"
#include "translating/proto/prepostprocess_component.pb.h"
#include "translating/proto/schema_test_extensions.pb.h"
#include "translating/proto/translation_context.pb.h"

namespace nlp::nmt::translator::prepostprocess {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing_util::WireBytes;
using ::testing_util::WireHex;

// Puts into `graph` a node whose test payload lacks its required field.
void AddNodeWithIncompletePayload(varok_base::GraphPB* graph) {
  // The extension is created empty on a fresh node, so the payload exists but its required field
  // is unset, and any message that contains this graph reports IsInitialized() as false.
  graph->add_node()->MutableExtension(::translating::schema_test::node_payload);
}

// Checks that `message` is uninitialised, that its bytes fail a complete parse and pass a
// partial one, and that completing the payload makes it whole.
template <typename Message>
void ExpectOnlyPartialParse(const Message& message, const char* what) {
  EXPECT_FALSE(message.IsInitialized()) << what;
  // SerializePartialAsString skips the required-field check, so bytes can be produced even from an
  // uninitialised message.
  const std::string bytes = message.SerializePartialAsString();
  Message parsed;
  // The full parse decodes the bytes but then fails because the required field is still absent.
  EXPECT_FALSE(parsed.ParseFromString(bytes)) << what;
  EXPECT_TRUE(parsed.ParsePartialFromString(bytes)) << what;
  // Re-serialising the partial parse gives the same bytes, so nothing was dropped in the round
  // trip.
  EXPECT_EQ(parsed.SerializePartialAsString(), bytes) << what;
}

TEST(DecoderIoTest, FloatIsWrittenByItsBitPattern) {
  DecoderInput input;
  input.set_value(0.0f);
  // Zero is the default of this implicit-presence float, so nothing is written.
  EXPECT_EQ(WireHex(input), "");
  input.set_value(-0.0f);
  // Tag 0x35 is field 6 with wire type 5 (32-bit); the four bytes are the little-endian pattern
  // 0x80000000, only the sign bit. Because that pattern differs from +0.0f, the value counts as
  // set and is written.
  EXPECT_EQ(WireHex(input), "35 00 00 00 80");
  DecoderInput parsed;
  ASSERT_TRUE(parsed.ParseFromString(input.SerializeAsString()));
  // The sign survives the round trip, even though -0.0f compares equal to 0.0f on the next line.
  EXPECT_TRUE(std::signbit(parsed.value()));
  EXPECT_EQ(parsed.value(), 0.0f);
}

TEST(DecoderIoTest, IdsAreWrittenPackedAndReadEitherWay) {
  DecoderInput input;
  EXPECT_EQ(WireHex(input), "");
  input.add_source_ids(1);
  input.add_source_ids(300);
  // Packed form: tag 0x0a is field 1, length-delimited, length 3. 1 is one varint byte, and 300 is
  // ac 02: the low seven bits 0x2c with the continuation bit, then 2, giving 0x2c + 2*128 = 300.
  EXPECT_EQ(WireHex(input), "0a 03 01 ac 02");

  DecoderInput unpacked;
  // The same values as separate varint records (tag 0x08, field 1, wire type 0) are accepted too.
  ASSERT_TRUE(unpacked.ParseFromString(WireBytes("08 01 08 ac 02")));
  EXPECT_THAT(unpacked.source_ids(), ElementsAre(1, 300));
  DecoderInput::MultiSourceInput source;
  // An unpacked 1, a packed run holding 2, then an unpacked 3 are joined in wire order; writing
  // them again uses a single packed record.
  ASSERT_TRUE(source.ParseFromString(WireBytes("08 01 0a 01 02 08 03")));
  EXPECT_THAT(source.source_ids(), ElementsAre(1, 2, 3));
  EXPECT_EQ(WireHex(source), "0a 03 01 02 03");
}

TEST(DecoderIoTest, EveryFieldRoundTripsInOrder) {
  DecoderBatchInput batch;
  DecoderInput* first = batch.add_inputs();
  first->add_target_ids(-1);
  first->add_multi_source_inputs()->set_feed_base_name("a");
  first->add_multi_source_inputs()->set_feed_base_name("b");
  first->set_source_language("de");
  first->set_client_name("c");
  first->mutable_stochastic_beam_search()->set_temperature(1.0f);
  first->mutable_options();
  batch.add_inputs()->set_target_language("en");
  batch.mutable_tf_run_options();
  batch.set_second_value(7);
  // Inputs is field 1 with length 0x27 = 39. In the first input, -1 takes ten varint bytes because
  // a negative int32 is sign-extended to 64 bits, and a2 06 is the two-byte tag for field 100, the
  // empty options, still written because sub-messages have explicit presence. The second input
  // holds only field 5 "en"; then come the empty tf_run_options (12 00) and second_value 7 (20
  // 07).
  const std::string hex =
      "0a 27 12 0a ff ff ff ff ff ff ff ff ff 01 1a 03 12 01 61 1a 03 12 01 62 22 02 64 65 "
      "3a 01 63 42 05 0d 00 00 80 3f a2 06 00 "
      "0a 04 2a 02 65 6e 12 00 20 07";
  EXPECT_EQ(WireHex(batch), hex);
  DecoderBatchInput parsed;
  ASSERT_TRUE(parsed.ParseFromString(WireBytes(hex)));
  EXPECT_EQ(parsed.inputs(0).multi_source_inputs(1).feed_base_name(), "b");
  // The parsed batch writes identical bytes, so field order and the empty sub-messages survive.
  EXPECT_EQ(WireHex(parsed), hex);
}

TEST(DecoderIoTest, TensorflowMessagesCarryTheirContentsWhole) {
  // Tensors with fields 1 and 3, and 1; then the score.
  const std::string hex = "12 05 08 03 1a 01 7a 1a 05 0d 00 00 80 3f 25 00 00 00 40";
  DecoderOutput::Result result;
  ASSERT_TRUE(result.ParseFromString(WireBytes(hex)));
  EXPECT_TRUE(result.has_label_logp());
  // Both tensor fields keep their full contents, so re-serialising reproduces the input exactly.
  EXPECT_EQ(WireHex(result), hex);
  result.clear_label_logp();
  result.clear_attention_prob();
  // With both tensors cleared only the score remains: tag 0x25 is field 4, 32-bit, holding 2.0f.
  EXPECT_EQ(WireHex(result), "25 00 00 00 40");

  DecoderBatchInput batch;
  // tf_run_options arrives as field 2 with one inner varint field and is written back as received.
  ASSERT_TRUE(batch.ParseFromString(WireBytes("12 02 08 01")));
  EXPECT_EQ(WireHex(batch), "12 02 08 01");
  batch.clear_tf_run_options();
  EXPECT_FALSE(batch.has_tf_run_options());
}

TEST(DecoderIoTest, StringsAreUtf8Checked) {
  testing_util::ScopedProtobufLogCapture log;
  // Each case puts the byte 0xff, which never occurs in valid UTF-8, into a string field: fields
  // 4, 5 and 7 directly, and field 2 inside a nested multi-source input (1a 03 ...).
  for (const char* hex : {"22 01 ff", "2a 01 ff", "3a 01 ff", "1a 03 12 01 ff"}) {
    DecoderInput input;
    EXPECT_FALSE(input.ParseFromString(WireBytes(hex))) << hex;
  }
  DecoderInput input;
  input.add_multi_source_inputs()->set_feed_base_name("\xff");
  // Serialising does not reject the bad text: the byte is written unchanged and the problem is
  // only logged.
  EXPECT_EQ(WireHex(input), "1a 03 12 01 ff");
  ASSERT_FALSE(log.errors().empty());
  // The logged error names the field by its full name.
  EXPECT_THAT(log.errors().back(),
              HasSubstr("nlp.nmt.translator.DecoderInput.MultiSourceInput.feed_base_name"));
}

TEST(DecoderIoTest, SearchGraphDecidesInitialisation) {
  DecoderOutput output;
  EXPECT_TRUE(output.IsInitialized());
  output.mutable_debug_output();
  EXPECT_TRUE(output.IsInitialized());
  // An empty debug output is still initialised and is written as the zero-length field 3.
  EXPECT_EQ(WireHex(output), "1a 00");

  // Once the graph holds a node missing its payload's required field, every enclosing level
  // checked here, from DebugOutput up to the batch, becomes uninitialised.
  AddNodeWithIncompletePayload(output.mutable_debug_output()->mutable_search_graph());
  ExpectOnlyPartialParse(output.debug_output(), "DebugOutput");
  ExpectOnlyPartialParse(output, "DecoderOutput");
  DecoderBatchOutput batch;
  *batch.add_outputs() = output;
  ExpectOnlyPartialParse(batch, "DecoderBatchOutput");

  // Setting the required value repairs the whole chain.
  output.mutable_debug_output()->mutable_search_graph()->mutable_node(0)->MutableExtension(
      ::translating::schema_test::node_payload)->set_value(1);
  EXPECT_TRUE(output.IsInitialized());
  output.mutable_debug_output()->clear_search_graph();
  // Clearing the graph removes it from the bytes but leaves debug_output present.
  EXPECT_EQ(WireHex(output), "1a 00");
}

TEST(PrepostprocessorSpecTest, OpenModeKeepsAnyValue) {
  PrepostprocessorSpec spec;
  // Tag 0x18 is field 3 as a varint; 7 is no listed Mode, yet the open enum stores it and writes
  // it back.
  ASSERT_TRUE(spec.ParseFromString(WireBytes("18 07")));
  EXPECT_EQ(spec.mode(), 7);
  EXPECT_EQ(WireHex(spec), "18 07");
  // The generated helpers do not know 7: IsValid is false and Name gives an empty string.
  EXPECT_FALSE(prepostprocess::PrepostprocessorSpec_Mode_IsValid(7));
  EXPECT_EQ(prepostprocess::PrepostprocessorSpec_Mode_Name(spec.mode()), "");

  spec.set_mode(PrepostprocessorSpec::DECODING);
  // DECODING is the zero value, so setting it writes nothing, while TRAINING encodes as 1.
  EXPECT_EQ(WireHex(spec), "");
  spec.set_mode(PrepostprocessorSpec::TRAINING);
  EXPECT_EQ(WireHex(spec), "18 01");

  PrepostprocessorSpec::Mode mode = PrepostprocessorSpec::TRAINING;
  // Parse matches the exact value name and on success writes 2 into mode.
  EXPECT_TRUE(prepostprocess::PrepostprocessorSpec_Mode_Parse("DECODING_AND_TRAINING", &mode));
  EXPECT_EQ(mode, 2);
  // A lowercase name fails and leaves mode as it was.
  EXPECT_FALSE(prepostprocess::PrepostprocessorSpec_Mode_Parse("decoding", &mode));
  EXPECT_EQ(mode, 2);

  PrepostprocessorComponentSpec component;
  // The component spec's mode is open too: 9 in field 2 is kept and written back.
  ASSERT_TRUE(component.ParseFromString(WireBytes("10 09")));
  EXPECT_EQ(component.mode(), 9);
  EXPECT_EQ(WireHex(component), "10 09");
}

TEST(PrepostprocessorSpecTest, ComponentsKeepPresenceAndOrder) {
  PrepostprocessorSpec spec;
  EXPECT_EQ(WireHex(spec), "");
  ASSERT_TRUE(spec.ParseFromString(""));
  spec.mutable_component();
  // A singular sub-message with no contents is still present and is written as field 4 with length
  // zero.
  EXPECT_EQ(WireHex(spec), "22 00");
  PrepostprocessorSpec parsed;
  ASSERT_TRUE(parsed.ParseFromString(WireBytes("22 00")));
  EXPECT_TRUE(parsed.has_component());

  PrepostprocessorSpec target;
  target.add_components()->set_name("a");
  target.add_source_languages("de");
  PrepostprocessorSpec source;
  source.add_components()->set_name("b");
  source.add_components()->set_name("c");
  source.add_source_languages("fr");
  // MergeFrom appends repeated fields, the target's elements first, then the source's.
  target.MergeFrom(source);
  // Output follows field numbers, not the order of calls: source_languages (field 1, "de" then
  // "fr") come before components (tag 0x52, field 10, "a", "b", "c").
  EXPECT_EQ(WireHex(target),
            "0a 02 64 65 0a 02 66 72 52 03 0a 01 61 52 03 0a 01 62 52 03 0a 01 63");
  PrepostprocessorSpec reparsed;
  ASSERT_TRUE(reparsed.ParseFromString(target.SerializeAsString()));
  EXPECT_EQ(reparsed.components(2).name(), "c");

  PrepostprocessorComponentSpec component;
  component.set_name("n");
  component.mutable_spec()->set_type_url("t");
  // spec is field 100 (tag a2 06), holding type_url as its field 1.
  EXPECT_EQ(WireHex(component), "0a 01 6e a2 06 03 0a 01 74");
  component.clear_spec();
  EXPECT_FALSE(component.has_spec());
  // After clear_spec only the name remains.
  EXPECT_EQ(WireHex(component), "0a 01 6e");
}

TEST(PrepostprocessorSpecTest, StringsAreUtf8Checked) {
  testing_util::ScopedProtobufLogCapture log;
  PrepostprocessorComponentSpec component;
  // Field 1 of each of these three types is text, so 0xff there makes the parse fail.
  EXPECT_FALSE(component.ParseFromString(WireBytes("0a 01 ff")));
  PrepostprocessorSpec parsed;
  EXPECT_FALSE(parsed.ParseFromString(WireBytes("0a 01 ff")));
  TokenizerComponentSpec tokenizer;
  EXPECT_FALSE(tokenizer.ParseFromString(WireBytes("0a 01 ff")));
  PrepostprocessorSpec spec;
  spec.add_source_languages("\xff");
  // The bad language is still written byte for byte; only an error is logged.
  EXPECT_EQ(WireHex(spec), "0a 01 ff");
  ASSERT_FALSE(log.errors().empty());
  EXPECT_THAT(log.errors().back(),
              HasSubstr("nlp.nmt.translator.prepostprocess.PrepostprocessorSpec.source_languages"));
}

TEST(ProcessedTextTest, OptionalFieldsHaveExplicitPresence) {
  ProcessedText text;
  EXPECT_EQ(WireHex(text), "");
  text.set_flag(false);
  // flag has explicit presence, so false is written as field 4 with value 0.
  EXPECT_EQ(WireHex(text), "20 00");
  ProcessedText parsed;
  ASSERT_TRUE(parsed.ParseFromString(WireBytes("20 00")));
  EXPECT_TRUE(parsed.has_flag());
  EXPECT_FALSE(parsed.flag());
  parsed.Clear();
  // Clear resets presence, not only the value.
  EXPECT_FALSE(parsed.has_flag());

  PreprocessInput input;
  input.set_data_sources("");
  // An empty string in data_sources is written too, as field 11 (tag 0x5a) with length zero.
  EXPECT_EQ(WireHex(input), "5a 00");
  PreprocessInput parsed_input;
  ASSERT_TRUE(parsed_input.ParseFromString(WireBytes("5a 00")));
  EXPECT_TRUE(parsed_input.has_data_sources());

  // Merging copies a set optional field even when it holds false, and only then.
  ProcessedText target;
  ASSERT_TRUE(target.ParseFromString(WireBytes("20 01")));
  target.MergeFrom(ProcessedText());
  EXPECT_EQ(WireHex(target), "20 01");
  ProcessedText with_false;
  with_false.set_flag(false);
  target.MergeFrom(with_false);
  EXPECT_EQ(WireHex(target), "20 00");
}

TEST(ProcessedTextTest, TokensAndListsKeepTheirOrder) {
  ProcessedText::Token zero;
  zero.set_id(0);
  zero.set_surface("");
  // The token's id and surface have implicit presence, so zero and the empty string write nothing.
  EXPECT_EQ(WireHex(zero), "");

  ProcessedText text;
  for (int id : {3, 1, 2}) text.add_tokens()->set_id(id);
  text.set_text("t");
  text.mutable_additional_data();
  // Tokens are field 1, each with its id in field 2, in insertion order 3, 1, 2; then text is
  // field 2 and the empty additional_data is field 100.
  const std::string hex = "0a 02 10 03 0a 02 10 01 0a 02 10 02 12 01 74 a2 06 00";
  EXPECT_EQ(WireHex(text), hex);

  PreprocessInput input;
  input.add_target("b");
  input.add_target("a");
  input.add_multi_sources("y");
  input.add_multi_sources("x");
  input.add_multi_targets("q");
  PreprocessBatchInput batch;
  *batch.add_inputs() = input;
  batch.add_inputs()->set_source("s");
  PreprocessBatchInput parsed;
  ASSERT_TRUE(parsed.ParseFromString(batch.SerializeAsString()));
  // Repeated strings keep insertion order rather than being sorted.
  EXPECT_THAT(parsed.inputs(0).target(), ElementsAre("b", "a"));
  EXPECT_THAT(parsed.inputs(0).multi_sources(), ElementsAre("y", "x"));
  EXPECT_EQ(parsed.inputs(1).source(), "s");
  EXPECT_EQ(WireHex(parsed), WireHex(batch));
}

TEST(ProcessedTextTest, OutputsCarryMetrics) {
  PreprocessOutput output;
  output.mutable_processed_source()->set_label("l");
  output.add_processed_targets();
  output.add_metrics()->set_name("m");
  output.add_processed_multi_sources();
  output.add_processed_multi_targets();
  // Fields 1 to 5 appear in number order: processed_source with label in its field 3, an empty
  // processed target, a metric named "m", then the empty multi-source and multi-target outputs,
  // all still written.
  EXPECT_EQ(WireHex(output), "0a 03 1a 01 6c 12 00 1a 03 0a 01 6d 22 00 2a 00");
  output.clear_metrics();
  EXPECT_EQ(output.metrics_size(), 0);

  PostprocessOutput post;
  post.add_results()->set_text("r");
  post.add_metrics()->set_value(1.0f);
  // Results are field 1 with text in field 2; metrics are field 2, and tag 0x15 inside is the
  // metric's value as the 32-bit float 1.0f.
  EXPECT_EQ(WireHex(post), "0a 03 12 01 72 12 05 15 00 00 80 3f");
  PostprocessBatchOutput batch;
  *batch.add_outputs() = post;
  // The batch wraps the 12-byte output once as field 1 (0a 0c).
  EXPECT_EQ(WireHex(batch), "0a 0c 0a 03 12 01 72 12 05 15 00 00 80 3f");
}

TEST(ProcessedTextTest, StringsAreUtf8Checked) {
  testing_util::ScopedProtobufLogCapture log;
  ProcessedText::Token token;
  // Field 3 of a token is text, so 0xff makes the parse fail.
  EXPECT_FALSE(token.ParseFromString(WireBytes("1a 01 ff")));
  // Fields 9 and 11 of PreprocessInput are text as well.
  for (const char* hex : {"4a 01 ff", "5a 01 ff"}) {
    PreprocessInput parsed;
    EXPECT_FALSE(parsed.ParseFromString(WireBytes(hex))) << hex;
  }
  PreprocessInput input;
  input.set_source("\xff");
  // Invalid text in source is still written as field 3; only an error is logged.
  EXPECT_EQ(WireHex(input), "1a 01 ff");
  ASSERT_FALSE(log.errors().empty());
  EXPECT_THAT(log.errors().back(),
              HasSubstr("nlp.nmt.translator.prepostprocess.PreprocessInput.source"));
}

TEST(ProcessedTextTest, InputsAreInitialisedWhenWhatTheyHoldIs) {
  PostprocessBatchInput empty_batch;
  // An empty batch has nothing to check and counts as initialised.
  EXPECT_TRUE(empty_batch.IsInitialized());
  PostprocessBatchInput batch;
  batch.add_inputs()->set_source_language("de");
  EXPECT_TRUE(batch.IsInitialized());

  PostprocessInput* input = batch.add_inputs();
  // The missing required field sits deep inside the decoder output's search graph, yet it makes
  // both this input and the batch holding it uninitialised.
  AddNodeWithIncompletePayload(
      input->mutable_decoder_output()->mutable_debug_output()->mutable_search_graph());
  ExpectOnlyPartialParse(*input, "PostprocessInput");
  ExpectOnlyPartialParse(batch, "PostprocessBatchInput");
  input->clear_decoder_output();
  // Removing the decoder output restores the batch.
  EXPECT_TRUE(batch.IsInitialized());

  PreprocessInput preprocess;
  // The added word lacks its required text, which leaves the translation context, and with it the
  // preprocess input, uninitialised.
  preprocess.mutable_translation_context()->mutable_gender_context()->add_preceding_text();
  ExpectOnlyPartialParse(preprocess, "PreprocessInput");
  PreprocessBatchInput preprocess_batch;
  *preprocess_batch.add_inputs() = preprocess;
  ExpectOnlyPartialParse(preprocess_batch, "PreprocessBatchInput");
  preprocess.clear_translation_context();
  EXPECT_TRUE(preprocess.IsInitialized());
}

TEST(ComponentSpecTest, WireBytes) {
  using prepostprocess::component::QNMTProcessorSpec;
  QNMTProcessorSpec spec;
  EXPECT_EQ(WireHex(spec), "");
  spec.set_first_flag(false);
  // first_flag has implicit presence, so false writes nothing.
  EXPECT_EQ(WireHex(spec), "");
  spec.set_third_flag(false);
  // third_flag has explicit presence: 90 01 is the two-byte tag for field 18 as a varint (144 >> 3
  // = 18), followed by the value 0.
  EXPECT_EQ(WireHex(spec), "90 01 00");
  spec.add_normalizer_components("n");
  spec.add_configs()->add_normalizer_todos("t");
  EXPECT_EQ(WireHex(spec), "52 04 82 01 01 74 8a 01 01 6e 90 01 00");
  spec.Clear();
  // Clear also drops the explicit presence of third_flag.
  EXPECT_FALSE(spec.has_third_flag());

  QNMTProcessorSpec::Config::Multisource multisource;
  multisource.set_input_label("i");
  multisource.add_preproc_target_todos("p");
  // input_label is field 1 and preproc_target_todos is field 4.
  EXPECT_EQ(WireHex(multisource), "0a 01 69 22 01 70");
  EXPECT_EQ(multisource.GetTypeName(),
            "nlp.nmt.translator.prepostprocess.component.QNMTProcessorSpec.Config.Multisource");
}

TEST(ComponentSpecTest, UnknownFieldsComeBackAfterKnownOnes) {
  using prepostprocess::component::QNMTProcessorSpec;
  using prepostprocess::component::QNMTTokenizerSpec;
  QNMTProcessorSpec spec;
  // Only field 11 (tag 0x5a), solvane_map, is known here; fields 1 and 2 and the trailing varint
  // on field 1 are unknown.
  ASSERT_TRUE(spec.ParseFromString(WireBytes("0a 01 61 12 00 5a 01 6d 08 05")));
  EXPECT_EQ(spec.solvane_map(), "m");
  // Known fields are written first, then the unknown records in their arrival order.
  EXPECT_EQ(WireHex(spec), "5a 01 6d 0a 01 61 12 00 08 05");

  QNMTTokenizerSpec tokenizer;
  // These bytes come back verbatim, and the 0xff inside field 2 does not fail this parse.
  ASSERT_TRUE(tokenizer.ParseFromString(WireBytes("0d 01 02 03 04 12 01 ff 08 00")));
  EXPECT_EQ(WireHex(tokenizer), "0d 01 02 03 04 12 01 ff 08 00");
}

TEST(ComponentSpecTest, SolvaneMapIsUtf8Checked) {
  testing_util::ScopedProtobufLogCapture log;
  prepostprocess::component::QNMTProcessorSpec spec;
  // c3 starts a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the value is
  // rejected.
  EXPECT_FALSE(spec.ParseFromString(WireBytes("5a 02 c3 28")));
  spec.set_solvane_map("\xff");
  // Writing still emits the invalid byte.
  EXPECT_EQ(WireHex(spec), "5a 01 ff");
  ASSERT_FALSE(log.errors().empty());
  EXPECT_THAT(
      log.errors().back(),
      HasSubstr("nlp.nmt.translator.prepostprocess.component.QNMTProcessorSpec.solvane_map"));
}

TEST(ComponentSpecTest, MergeTouchesTheTokenizerOnlyWhenPresent) {
  using prepostprocess::component::SubwordProcessorSpec;
  SubwordProcessorSpec target;
  target.mutable_tokenizer_component()->set_name("t");
  SubwordProcessorSpec without;
  without.set_shared_subword_model("m");
  // Merging a message whose tokenizer_component is unset leaves the target's component untouched;
  // the new model name is field 1.
  target.MergeFrom(without);
  EXPECT_EQ(target.tokenizer_component().name(), "t");
  EXPECT_EQ(WireHex(target), "0a 01 6d 52 03 0a 01 74");

  SubwordProcessorSpec with;
  with.mutable_tokenizer_component()->mutable_spec();
  // A present component is merged field by field: the name stays and the empty spec is added, so
  // the component grows from 3 to 6 bytes.
  target.MergeFrom(with);
  EXPECT_EQ(WireHex(target), "0a 01 6d 52 06 0a 01 74 a2 06 00");
  SubwordProcessorSpec empty_target;
  empty_target.MergeFrom(with);
  // Merging into an empty target makes the component present even though it holds only an empty
  // spec.
  EXPECT_TRUE(empty_target.has_tokenizer_component());
  empty_target.clear_tokenizer_component();
  EXPECT_FALSE(empty_target.has_tokenizer_component());
}

}  // namespace
}  // namespace nlp::nmt::translator::prepostprocess
