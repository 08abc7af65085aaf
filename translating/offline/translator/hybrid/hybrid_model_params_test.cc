/*
 * Checks how the generated proto messages behind the hybrid params behave: defaults, clearing,
 * presence, oneof switching, packed repeated fields, unknown enum values and unknown fields, and
 * merging. Most tests compare serialized output with byte literals made by Bytes. They also parse
 * literals and check the fields read back. ExpectInferenceDefaults holds the InferenceParams
 * defaults that several tests need, including one on a parsed nested message.
 */
#include <cstddef>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "translating/offline/translator/hybrid/hybrid_model_params.pb.h"
#include "translating/offline/translator/hybrid/wpm_processor_params.pb.h"

namespace translating {
namespace offline {
namespace translator {
namespace hybrid {
namespace {

using ::quillmere::device::ops::WpmProcessorParams;
using ::quillmere::device::ops::WpmProcessorParams_NormalizationStep;
using ::testing::ElementsAre;

// The bytes of a literal, embedded NULs included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the literal's terminating NUL, so N - 1 keeps every byte before it; the length form
  // of the constructor keeps embedded zero bytes that a C-string constructor would stop at.
  return std::string(literal, N - 1);
}

void ExpectInferenceDefaults(const InferenceParams& params) {
  // dynamic_shapes is the one field whose default is true; the rest default to zero or false, with
  // no delegate chosen.
  EXPECT_EQ(params.num_threads(), 1);
  EXPECT_EQ(params.batch_size(), 1);
  EXPECT_EQ(params.sequence_length(), 0);
  EXPECT_TRUE(params.dynamic_shapes());
  EXPECT_FALSE(params.batch_major());
  EXPECT_FALSE(params.ensure_dynamic_tensors_are_released());
  EXPECT_EQ(params.delegate_case(), InferenceParams::DELEGATE_NOT_SET);
}

TEST(InferenceParamsTest, DefaultsHoldBeforeAndAfterClear) {
  InferenceParams params;
  ExpectInferenceDefaults(params);
  // An untouched message has nothing present, so it serializes to zero bytes.
  EXPECT_EQ(params.ByteSizeLong(), 0u);
  params.set_num_threads(4);
  params.set_batch_size(8);
  params.set_sequence_length(32);
  params.set_dynamic_shapes(false);
  params.add_supported_batch_sizes(2);
  // Selects the delegate oneof with an empty submessage, so Clear must reset the oneof as well.
  params.mutable_quarnix_params();
  params.Clear();
  ExpectInferenceDefaults(params);
  // Clear drops presence as well as values, so has_ accessors report false afterwards.
  EXPECT_FALSE(params.has_num_threads());
  EXPECT_EQ(params.SerializeAsString(), "");
}

TEST(InferenceParamsTest, FieldSetToItsDefaultIsStillWritten) {
  InferenceParams params;
  // What gets written depends on presence, not on whether the value differs from the default.
  params.set_dynamic_shapes(true);
  EXPECT_EQ(params.SerializeAsString(), Bytes("\x28\x01"));
}

TEST(InferenceParamsTest, SecondDelegateReplacesTheFirst) {
  InferenceParams params;
  params.mutable_quarnix_params()->set_first_setting(3);
  params.mutable_coreml_params();
  EXPECT_EQ(params.delegate_case(), InferenceParams::kCoremlParams);
  EXPECT_FALSE(params.has_quarnix_params());
  // Reading the member that was replaced gives a default instance, so the earlier setting reads as
  // 0.
  EXPECT_EQ(params.quarnix_params().first_setting(), 0);
  // Only the remaining empty delegate submessage is written.
  EXPECT_EQ(params.SerializeAsString(), Bytes("\x52\x00"));
  params.clear_delegate();
  EXPECT_EQ(params.delegate_case(), InferenceParams::DELEGATE_NOT_SET);
}

TEST(InferenceParamsTest, SupportedShapesArePacked) {
  InferenceParams params;
  params.add_supported_batch_sizes(1);
  // An int32 of -1 is sign-extended to 64 bits on the wire.
  params.add_supported_batch_sizes(-1);
  params.add_supported_sequence_lengths(300);
  // One record per field: -1 takes ten bytes as a varint.
  EXPECT_EQ(params.SerializeAsString(),
            Bytes("\x3a\x0b\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"
                  "\x42\x02\xac\x02"));
  InferenceParams parsed;
  // Round-trips through the packed form unchanged.
  ASSERT_TRUE(parsed.ParseFromString(params.SerializeAsString()));
  EXPECT_THAT(parsed.supported_batch_sizes(), ElementsAre(1, -1));
  // Unpacked records are accepted too.
  ASSERT_TRUE(parsed.ParseFromString(Bytes("\x38\x04\x38\x08")));
  // ParseFromString clears the message first, so the earlier 1 and -1 are gone.
  EXPECT_THAT(parsed.supported_batch_sizes(), ElementsAre(4, 8));
}

TEST(WpmProcessorParamsTest, UnknownStepsGoToUnknownFields) {
  WpmProcessorParams params;
  ASSERT_TRUE(params.ParseFromString(Bytes("\x18\x01\x18\x05\x18\x00")));
  // The unknown value 5 is left out of the repeated field, while the known values keep their
  // order.
  EXPECT_THAT(params.normalization_steps(),
              ElementsAre(WpmProcessorParams::LOWERCASE, WpmProcessorParams::NONE));
  // Known values first, one record each, then the kept unknown value.
  EXPECT_EQ(params.SerializeAsString(), Bytes("\x18\x01\x18\x00\x18\x05"));
}

TEST(WpmProcessorParamsTest, StepNamesAndValues) {
  EXPECT_TRUE(quillmere::device::ops::WpmProcessorParams_NormalizationStep_IsValid(0));
  EXPECT_TRUE(quillmere::device::ops::WpmProcessorParams_NormalizationStep_IsValid(1));
  // Only 0 and 1 are valid step values.
  EXPECT_FALSE(quillmere::device::ops::WpmProcessorParams_NormalizationStep_IsValid(2));
  EXPECT_EQ(quillmere::device::ops::WpmProcessorParams_NormalizationStep_Name(
                WpmProcessorParams::LOWERCASE),
            "LOWERCASE");
  EXPECT_EQ(quillmere::device::ops::WpmProcessorParams_NormalizationStep_Name(
                static_cast<WpmProcessorParams_NormalizationStep>(2)),
            "");
  WpmProcessorParams_NormalizationStep step = WpmProcessorParams::LOWERCASE;
  // Parsing matches names exactly, including case, and leaves the output untouched when it fails.
  EXPECT_FALSE(
      quillmere::device::ops::WpmProcessorParams_NormalizationStep_Parse("lowercase", &step));
  EXPECT_EQ(step, WpmProcessorParams::LOWERCASE);
  ASSERT_TRUE(quillmere::device::ops::WpmProcessorParams_NormalizationStep_Parse("NONE", &step));
  EXPECT_EQ(step, WpmProcessorParams::NONE);
}

TEST(DecoderParamsTest, LastOneofMemberReadWins) {
  DecoderParams params;
  // Two members of the same oneof appear on the wire, and the one read later replaces the earlier.
  ASSERT_TRUE(params.ParseFromString(Bytes("\x08\x02\x18\x07")));
  EXPECT_EQ(params.target_seq_len_param_case(), DecoderParams::kFixedTargetSeqLen);
  EXPECT_EQ(params.fixed_target_seq_len(), 7);
  // The losing member reads as its default, and only the winner is written back.
  EXPECT_EQ(params.target_seq_len_multiplier(), 0);
  EXPECT_EQ(params.SerializeAsString(), Bytes("\x18\x07"));
}

TEST(DecoderParamsTest, BeamSearchParamsReadAsDefaultsUntilSet) {
  DecoderParams params;
  EXPECT_FALSE(params.has_beam_search_params());
  // An unset submessage reads as a default instance with its declared non-zero default of 0.2.
  EXPECT_EQ(params.beam_search_params().length_exponent(), 0.2f);
  params.set_target_seq_len_multiplier(2);
  params.mutable_beam_search_params()->set_hyps_per_beam(4);
  // Field order on the wire: 1, then 2.
  EXPECT_EQ(params.SerializeAsString(), Bytes("\x08\x02\x12\x02\x10\x04"));
}

TEST(HybridModelParamsTest, TokenizerOneofsAndModelPaths) {
  HybridModelParams params;
  params.mutable_source_wpm_params()->set_vocab_filename("v");
  params.mutable_source_spm_params()->set_model_filename("s.model");
  // Setting the second tokenizer replaces the first in the source oneof; the target oneof is
  // independent of it.
  EXPECT_EQ(params.source_tokenizer_params_case(), HybridModelParams::kSourceSpmParams);
  EXPECT_FALSE(params.has_source_wpm_params());
  params.mutable_target_wpm_params()->add_normalization_steps(WpmProcessorParams::LOWERCASE);
  (*params.mutable_model_paths())["encoder_0"] = "enc.tflite";
  // Set to false, yet it is still present after the round trip, unlike single_graph_model, which
  // is never set.
  params.set_transformer_model(false);

  HybridModelParams parsed;
  ASSERT_TRUE(parsed.ParseFromString(params.SerializeAsString()));
  EXPECT_EQ(parsed.source_spm_params().model_filename(), "s.model");
  EXPECT_EQ(parsed.target_tokenizer_params_case(), HybridModelParams::kTargetWpmParams);
  EXPECT_EQ(parsed.model_paths().at("encoder_0"), "enc.tflite");
  EXPECT_TRUE(parsed.has_transformer_model());
  EXPECT_FALSE(parsed.has_single_graph_model());
  EXPECT_FALSE(parsed.has_decoder_params());
  // Unset inference_params reads back with every default in place.
  ExpectInferenceDefaults(parsed.inference_params());
}

TEST(HybridModelParamsTest, MergeSwitchesOneofAndOverwritesMapEntries) {
  HybridModelParams into;
  into.mutable_source_wpm_params()->set_wpm_filename("w");
  (*into.mutable_model_paths())["encoder_0"] = "old";
  (*into.mutable_model_paths())["decoder_step_0"] = "step";
  into.mutable_inference_params()->add_supported_batch_sizes(1);
  HybridModelParams from;
  from.mutable_source_spm_params()->set_model_filename("s");
  (*from.mutable_model_paths())["encoder_0"] = "new";
  from.mutable_inference_params()->add_supported_batch_sizes(2);
  // MergeFrom replaces the oneof with the source's member, overwrites map entries key by key and
  // keeps the others, and appends repeated elements.
  into.MergeFrom(from);
  EXPECT_EQ(into.source_tokenizer_params_case(), HybridModelParams::kSourceSpmParams);
  EXPECT_EQ(into.model_paths().at("encoder_0"), "new");
  EXPECT_EQ(into.model_paths().at("decoder_step_0"), "step");
  EXPECT_THAT(into.inference_params().supported_batch_sizes(), ElementsAre(1, 2));
}

TEST(HybridModelParamsTest, KeepsUnknownFieldsAfterKnownOnes) {
  // Field 20 varint 1, then field 8 true.
  HybridModelParams params;
  // The unknown field comes first in the input but is moved after the known one on output.
  ASSERT_TRUE(params.ParseFromString(Bytes("\xa0\x01\x01\x40\x01")));
  EXPECT_TRUE(params.single_graph_model());
  EXPECT_EQ(params.SerializeAsString(), Bytes("\x40\x01\xa0\x01\x01"));
}

}  // namespace
}  // namespace hybrid
}  // namespace translator
}  // namespace offline
}  // namespace translating
