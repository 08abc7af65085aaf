/*
 * Fixes the protobuf wire bytes and generated-API behaviour of the maruvel spec messages:
 * serialised bytes of messages built in code, packed and unpacked repeated fields, unknown fields
 * kept in place, oneof last-wins and merge rules, arena ownership, enum helpers and UTF-8 checks
 * on string fields. WireBytes and WireHex convert between hex text and bytes, so each expectation
 * reads as tags, lengths and payloads in standard protobuf encoding. ExpectWrites runs a table of
 * builders and reports every mismatch under its label.
 */
#include "translating/proto/maruvel_specs.pb.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "compat/tensorflow/core/framework/tensor.pb.h"
#include "gmock/gmock.h"
#include "google/protobuf/arena.h"
#include "gtest/gtest.h"
#include "testing/proto_wire_bytes.h"

namespace nlp::maruvel {
namespace {

using ::testing::ElementsAre;
using ::testing_util::WireBytes;
using ::testing_util::WireHex;

// One message built in code and the bytes it must serialise to.
struct WriteCase {
  // Label printed when the case fails.
  const char* what;
  // Called only when the case is checked, so each case builds its message from scratch.
  std::function<std::string()> written_hex;
  const char* hex;
};

void ExpectWrites(const std::vector<WriteCase>& cases) {
  // EXPECT_EQ keeps going after a mismatch, so one run reports every failing case.
  for (const WriteCase& c : cases) EXPECT_EQ(c.written_hex(), c.hex) << c.what;
}

// Parses `hex` into a `Message` and returns what it writes back.
template <typename Message>
std::string RoundTrip(const std::string& hex) {
  Message message;
  // A parse failure is reported, but the function still returns the hex of whatever was read.
  EXPECT_TRUE(message.ParseFromString(WireBytes(hex))) << hex;
  return WireHex(message);
}

TEST(DecoderInspectionTest, WireBytes) {
  ExpectWrites({
      {"nothing set", [] { return WireHex(DecoderInspectionOptions()); }, ""},
      {"first_flag",
       [] {
         DecoderInspectionOptions options;
         options.set_first_flag(true);
         return WireHex(options);
       },
       "08 01"},
      {"values 1 and 300",
       [] {
         DecoderInspectionOptions options;
         options.add_values(1);
         options.add_values(300);
         return WireHex(options);
       },
       "1a 03 01 ac 02"},
      {"value -1 takes ten bytes",
       [] {
         DecoderInspectionOptions options;
         options.add_values(-1);
         return WireHex(options);
       },
       "1a 0a ff ff ff ff ff ff ff ff ff 01"},
      {"flag and empty inspection options",
       [] {
         AdditionalInputs inputs;
         inputs.set_flag(true);
         // mutable_ creates the submessage, so it is written even when empty: field 2 with length
         // 0.
         inputs.mutable_inspection_options();
         return WireHex(inputs);
       },
       "08 01 12 00"},
      {"rescorer abc with an empty spec",
       [] {
         RescorerSpec rescorer;
         rescorer.set_name("abc");
         // Field 100 needs a two-byte tag: (100 << 3) | 2 = 802, written as a2 06.
         rescorer.mutable_spec();
         return WireHex(rescorer);
       },
       "0a 03 61 62 63 a2 06 00"},
      {"plug-in with empty parameters",
       [] {
         PredictionBiasPluginSpec plugin;
         plugin.mutable_parameters();
         return WireHex(plugin);
       },
       "a2 06 00"},
      {"softmax first_number -1",
       [] {
         AdditionalOutputs::Softmax softmax;
         softmax.set_first_number(-1);
         return WireHex(softmax);
       },
       "18 ff ff ff ff ff ff ff ff ff 01"},
      {"empty softmax",
       [] {
         AdditionalOutputs outputs;
         outputs.mutable_softmax();
         return WireHex(outputs);
       },
       "0a 00"},
  });
}

TEST(DecoderInspectionTest, ValuesParsePackedAndUnpacked) {
  DecoderInspectionOptions options;
  // Field 3 arriving as plain varints (tag 18) is accepted and written back packed.
  ASSERT_TRUE(options.ParseFromString(WireBytes("18 05 18 07")));
  EXPECT_THAT(options.values(), ElementsAre(5, 7));
  EXPECT_EQ(WireHex(options), "1a 02 05 07");
  // Merging appends the packed 09 and the unpacked 0b after the values already held.
  ASSERT_TRUE(options.MergeFromString(WireBytes("1a 01 09 18 0b")));
  EXPECT_THAT(options.values(), ElementsAre(5, 7, 9, 11));
}

TEST(DecoderInspectionTest, TensorsAreCarriedWhole) {
  // The tensor's own fields are not declared here: they come back as they were read.
  EXPECT_EQ(RoundTrip<AdditionalOutputs::Softmax>("0a 04 08 01 12 00 12 02 28 07 20 02"),
            "0a 04 08 01 12 00 12 02 28 07 20 02");
  AdditionalOutputs::Softmax softmax;
  ASSERT_TRUE(softmax.ParseFromString(WireBytes("0a 02 08 01")));
  EXPECT_TRUE(softmax.has_index());
  // Clearing the only field set leaves nothing to write.
  softmax.clear_index();
  EXPECT_FALSE(softmax.has_index());
  EXPECT_EQ(WireHex(softmax), "");
}

TEST(DecoderInspectionTest, NamesAreUtf8Checked) {
  // The capture collects the protobuf library's error logs, which record the UTF-8 failures below.
  testing_util::ScopedProtobufLogCapture log;
  RescorerSpec rescorer;
  // One byte ff in string field 1 is not valid UTF-8, so parsing fails.
  EXPECT_FALSE(rescorer.ParseFromString(WireBytes("0a 01 ff")));
  PredictionBiasPluginSpec plugin;
  EXPECT_FALSE(plugin.ParseFromString(WireBytes("0a 01 80")));
  // The setter accepts the byte and serialisation writes it, but an error naming the field is
  // logged.
  plugin.set_name("\xff");
  EXPECT_EQ(WireHex(plugin), "0a 01 ff");
  ASSERT_FALSE(log.errors().empty());
  EXPECT_THAT(log.errors().back(), ::testing::HasSubstr("nlp.maruvel.PredictionBiasPluginSpec.name"));
}

TEST(InferenceSpecTest, WireBytes) {
  ExpectWrites({
      {"nothing set", [] { return WireHex(InferenceSpec()); }, ""},
      {"empty beam search",
       [] {
         InferenceSpec spec;
         // Field 102: tag b2 06, empty body.
         spec.mutable_beam_search_spec();
         return WireHex(spec);
       },
       "b2 06 00"},
      {"beam search then sample",
       [] {
         InferenceSpec spec;
         spec.mutable_beam_search_spec()->set_first_value(4);
         // Setting another oneof member drops beam search and its value, so only field 103 is
         // written.
         spec.mutable_sample_spec();
         return WireHex(spec);
       },
       "ba 06 00"},
      {"type and member are not reconciled",
       [] {
         InferenceSpec spec;
         spec.set_inference_type(InferenceSpec::BEAM_SEARCH);
         spec.mutable_sample_spec();
         // The enum at field 1 is written as set, whichever oneof member is present.
         return WireHex(spec);
       },
       "08 02 ba 06 00"},
      {"rescorers come last",
       [] {
         InferenceSpec spec;
         spec.add_rescorers()->set_name("a");
         spec.add_rescorers()->set_name("b");
         spec.set_value(1.0f);
         spec.mutable_greedy_search_spec();
         return WireHex(spec);
       },
       "15 00 00 80 3f aa 06 00 c2 0c 03 0a 01 61 c2 0c 03 0a 01 62"},
      {"beam settings",
       [] {
         InferenceSpec::BeamSearchSpec beam;
         beam.set_first_value(-1);
         // -0.0f is written (bytes 00 00 00 80, sign bit set), while +0.0 is not, as the
         // DecoderSpec cases show.
         beam.set_third_value(-0.0f);
         return WireHex(beam);
       },
       "08 ff ff ff ff ff ff ff ff ff 01 1d 00 00 00 80"},
      {"soft-argmax sampling type",
       [] {
         ScheduledSamplingSpec spec;
         spec.set_sampling_type(ScheduledSamplingSpec::SOFT_ARGMAX);
         return WireHex(spec);
       },
       "10 02"},
      {"soft-argmax value 1.0",
       [] {
         ScheduledSamplingSpec::SoftArgmaxSpec spec;
         spec.set_value(1.0f);
         return WireHex(spec);
       },
       "0d 00 00 80 3f"},
  });
}

TEST(InferenceSpecTest, LastOneofMemberReadWins) {
  InferenceSpec spec;
  // Greedy search at 101 comes first; the sample spec at 103, carrying fixed32 1.0f, comes later
  // and replaces it.
  ASSERT_TRUE(spec.ParseFromString(WireBytes("aa 06 00 ba 06 05 0d 00 00 80 3f")));
  EXPECT_EQ(spec.inference_spec_case(), InferenceSpec::kSampleSpec);
  EXPECT_FALSE(spec.has_greedy_search_spec());
  EXPECT_EQ(spec.sample_spec().first_value(), 1.0f);
  EXPECT_EQ(WireHex(spec), "ba 06 05 0d 00 00 80 3f");

  // A second occurrence of the member held merges into it.
  ASSERT_TRUE(spec.ParseFromString(WireBytes("b2 06 02 08 03 b2 06 05 15 00 00 80 3f")));
  // The first occurrence's first_value survives the second occurrence, which adds second_value.
  EXPECT_EQ(spec.beam_search_spec().first_value(), 3);
  EXPECT_EQ(spec.beam_search_spec().second_value(), 1.0f);
}

TEST(InferenceSpecTest, UnusedNumberStaysUnknownAfterTheOneof) {
  // Field 1 is not known to this message; it is kept and written after every known field (2, then
  // 103).
  EXPECT_EQ(RoundTrip<ScheduledSamplingSpec>("08 05 ba 06 00 10 01"), "10 01 ba 06 00 08 05");
}

TEST(InferenceSpecTest, MergeReplacesADifferentOneofMember) {
  InferenceSpec target;
  target.mutable_beam_search_spec()->set_first_value(4);
  target.add_rescorers()->set_name("t");
  InferenceSpec source;
  source.mutable_greedy_search_spec();
  source.add_rescorers()->set_name("s");
  // A different oneof member in the source replaces the target's member, while the repeated
  // rescorers append, giving "t" then "s".
  target.MergeFrom(source);
  EXPECT_EQ(target.inference_spec_case(), InferenceSpec::kGreedySearchSpec);
  ASSERT_EQ(target.rescorers_size(), 2);
  EXPECT_EQ(target.rescorers(1).name(), "s");

  ScheduledSamplingSpec sampling_target;
  sampling_target.mutable_reparametrization_spec()->set_value(2.0f);
  ScheduledSamplingSpec sampling_source;
  sampling_source.mutable_reparametrization_spec();
  // With the same member on both sides, the fields merge, and the source's zero value leaves 2.0
  // in place.
  sampling_target.MergeFrom(sampling_source);
  EXPECT_EQ(sampling_target.reparametrization_spec().value(), 2.0f);
}

TEST(InferenceSpecTest, SetAllocatedHandsAHeapMemberToTheArena) {
  google::protobuf::Arena arena;
  InferenceSpec* on_arena = google::protobuf::Arena::CreateMessage<InferenceSpec>(&arena);
  auto* beam = new InferenceSpec::BeamSearchSpec;
  beam->set_first_value(3);
  // The message on the arena takes the heap-allocated member.
  on_arena->set_allocated_beam_search_spec(beam);
  EXPECT_EQ(on_arena->inference_spec_case(), InferenceSpec::kBeamSearchSpec);
  // The test expects the member to be stored as given, not copied.
  EXPECT_EQ(&on_arena->beam_search_spec(), beam);
  // A null member empties the oneof; the arena still frees the beam-search member.
  on_arena->set_allocated_sample_spec(nullptr);
  EXPECT_EQ(on_arena->inference_spec_case(), InferenceSpec::INFERENCE_SPEC_NOT_SET);

  InferenceSpec on_heap;
  // A heap message owns the member it is given and frees it when the oneof is cleared or the
  // message is destroyed.
  on_heap.set_allocated_greedy_search_spec(new InferenceSpec::GreedySearchSpec);
  EXPECT_EQ(WireHex(on_heap), "aa 06 00");
  on_heap.clear_inference_spec();
  EXPECT_EQ(WireHex(on_heap), "");
}

TEST(InferenceSpecTest, EnumerationFunctions) {
  // 5 is not a DecoderType value, and Name gives an empty string for it.
  EXPECT_FALSE(InferenceSpec_DecoderType_IsValid(5));
  EXPECT_EQ(InferenceSpec_DecoderType_Name(static_cast<InferenceSpec_DecoderType>(5)), "");
  InferenceSpec_DecoderType decoder = InferenceSpec::INVALID;
  // Parse matches names exactly and case-sensitively; a failed parse leaves the output at its
  // previous value, 4.
  EXPECT_TRUE(InferenceSpec_DecoderType_Parse("DIRECT", &decoder));
  EXPECT_EQ(decoder, 4);
  EXPECT_FALSE(InferenceSpec_DecoderType_Parse("direct", &decoder));
  EXPECT_EQ(decoder, 4);
  InferenceSpec_InferenceType type = InferenceSpec::SAMPLE;
  EXPECT_TRUE(InferenceSpec_InferenceType_Parse("INFERENCE_TYPE_UNSPECIFIED", &type));
  EXPECT_EQ(type, 0);
  EXPECT_TRUE(InferenceSpec_InferenceType_IsValid(3));
  // InferenceType's valid values stop at 3.
  EXPECT_FALSE(InferenceSpec_InferenceType_IsValid(4));
  EXPECT_TRUE(ScheduledSamplingSpec_SamplingType_IsValid(3));
  EXPECT_FALSE(ScheduledSamplingSpec_SamplingType_IsValid(-1));
  EXPECT_EQ(ScheduledSamplingSpec_SamplingType_Name(ScheduledSamplingSpec::REPARAMETRIZATION),
            "REPARAMETRIZATION");
  // The type name includes the package and the enclosing message.
  EXPECT_EQ(InferenceSpec::BeamSearchSpec().GetTypeName(), "nlp.maruvel.InferenceSpec.BeamSearchSpec");
}

TEST(DecoderSpecTest, WireBytes) {
  ExpectWrites({
      {"nothing set", [] { return WireHex(DecoderSpec()); }, ""},
      {"third_value -0.0",
       [] {
         DecoderSpec spec;
         // third_value is field 6 as fixed32; presence follows the bit pattern, so -0.0f is
         // written.
         spec.set_third_value(-0.0f);
         return WireHex(spec);
       },
       "35 00 00 00 80"},
      {"third_value +0.0",
       [] {
         DecoderSpec spec;
         // +0.0 is the default and writes nothing.
         spec.set_third_value(0.0f);
         return WireHex(spec);
       },
       ""},
      {"empty session",
       [] {
         DecoderSpec spec;
         spec.mutable_session();
         return WireHex(spec);
       },
       "0a 00"},
      {"empty spec",
       [] {
         DecoderSpec spec;
         spec.mutable_spec();
         return WireHex(spec);
       },
       "a2 06 00"},
      {"first_value -1",
       [] {
         DecoderSpec spec;
         spec.set_first_value(-1);
         return WireHex(spec);
       },
       "20 ff ff ff ff ff ff ff ff ff 01"},
      {"fields in number order",
       [] {
         DecoderSpec spec;
         // Set in a mixed order, yet written as field 1, two rescorers at field 9, first_flag at
         // 10 and alternative_sessions at 12.
         spec.add_alternative_sessions();
         spec.set_first_flag(true);
         spec.add_rescorer();
         spec.add_rescorer();
         spec.mutable_session();
         return WireHex(spec);
       },
       "0a 00 4a 00 4a 00 50 01 62 00"},
      {"session name abc",
       [] {
         DecoderSessionSpec session;
         session.set_name("abc");
         // decoder_type is field 9, and DIRECT is 4.
         session.set_decoder_type(InferenceSpec::DIRECT);
         return WireHex(session);
       },
       "0a 03 61 62 63 48 04"},
      {"quantize settings",
       [] {
         QuantizeSpec quantize;
         quantize.set_device(QuantizeSpec::SPU_D);
         quantize.set_flag(true);
         // Device SPU_D (2) is field 3, flag is field 4, and -2 at field 6 is sign-extended to ten
         // bytes.
         quantize.set_fourth_value(-2);
         return WireHex(quantize);
       },
       "18 02 20 01 30 fe ff ff ff ff ff ff ff ff 01"},
      {"embedding file",
       [] {
         EmbeddingSpec embedding;
         embedding.set_second_value(1);
         embedding.set_filename("e");
         // second_value is field 2 as a varint, filename is field 3 as a string.
         return WireHex(embedding);
       },
       "10 01 1a 01 65"},
  });
}

TEST(DecoderSpecTest, UnusedNumberComesBackAfterField100) {
  // The unknown field 2 comes back after field 4 and field 100 (a2 06).
  EXPECT_EQ(RoundTrip<DecoderSpec>("10 07 a2 06 00 20 01"), "20 01 a2 06 00 10 07");
}

TEST(DecoderSpecTest, OpenEnumKeepsAnyValue) {
  QuantizeSpec quantize;
  // The enum is open: 7 is kept and written back, even though it has no name.
  ASSERT_TRUE(quantize.ParseFromString(WireBytes("18 07")));
  EXPECT_EQ(quantize.device(), 7);
  EXPECT_EQ(WireHex(quantize), "18 07");
  EXPECT_FALSE(QuantizeSpec_QuantizeDevice_IsValid(7));
  EXPECT_EQ(QuantizeSpec_QuantizeDevice_Name(quantize.device()), "");

  QuantizeSpec_QuantizeDevice device = QuantizeSpec::NONE;
  // Lowercase text or a trailing space fails, and the output stays NONE.
  EXPECT_FALSE(QuantizeSpec_QuantizeDevice_Parse("spu_d", &device));
  EXPECT_FALSE(QuantizeSpec_QuantizeDevice_Parse("SPU_D ", &device));
  EXPECT_EQ(device, QuantizeSpec::NONE);
  EXPECT_TRUE(QuantizeSpec_QuantizeDevice_Parse("SPU_D", &device));
  EXPECT_EQ(device, 2);
}

TEST(DecoderSpecTest, MergeAppendsListsAndKeepsTargetValuesForZeros) {
  DecoderSpec target;
  target.add_rescorer()->set_name("t");
  target.set_fourth_value(2.0f);
  target.mutable_session()->set_master("m");
  DecoderSpec source;
  source.add_rescorer()->set_name("s1");
  source.add_rescorer()->set_name("s2");
  source.set_fourth_value(0.0f);
  source.set_sixth_value(-0.0f);
  source.mutable_session()->set_graph_path("g");
  // Repeated fields append, a zero scalar in the source leaves 2.0, -0.0 is not the default bit
  // pattern so it is copied, and the two sessions merge field by field.
  target.MergeFrom(source);
  ASSERT_EQ(target.rescorer_size(), 3);
  EXPECT_EQ(target.rescorer(0).name(), "t");
  EXPECT_EQ(target.rescorer(2).name(), "s2");
  EXPECT_EQ(target.fourth_value(), 2.0f);
  EXPECT_TRUE(std::signbit(target.sixth_value()));
  EXPECT_EQ(target.session().master(), "m");
  EXPECT_EQ(target.session().graph_path(), "g");

  target.clear_session();
  target.clear_rescorer();
  target.clear_spec();
  EXPECT_FALSE(target.has_session());
  // What remains is fourth_value 2.0 at field 7 (3d) and sixth_value -0.0 at field 13 (6d).
  EXPECT_EQ(WireHex(target), "3d 00 00 00 40 6d 00 00 00 80");
}

TEST(DecoderSpecTest, TextFieldsAreUtf8Checked) {
  testing_util::ScopedProtobufLogCapture log;
  // String fields 1 to 4 of the session spec each reject the byte ff.
  for (const char* hex : {"0a 01 ff", "12 01 ff", "1a 01 ff", "22 01 ff"}) {
    DecoderSessionSpec session;
    EXPECT_FALSE(session.ParseFromString(WireBytes(hex))) << hex;
  }
  ModelSpec model;
  EXPECT_FALSE(model.ParseFromString(WireBytes("0a 01 ff")));
  EmbeddingSpec embedding;
  EXPECT_FALSE(embedding.ParseFromString(WireBytes("1a 01 ff")));
  // The setter takes an invalid byte and serialisation writes it, logging an error that names the
  // filename field.
  embedding.set_filename("\xc0");
  EXPECT_EQ(WireHex(embedding), "1a 01 c0");
  ASSERT_FALSE(log.errors().empty());
  EXPECT_THAT(log.errors().back(), ::testing::HasSubstr("nlp.maruvel.EmbeddingSpec.filename"));
}

}  // namespace
}  // namespace nlp::maruvel
