/*
 * Checks the wire format and validation of the translator spec, request and response messages.
 * Table-driven WireBytes tests pair a lambda that builds a message and returns its hex with the
 * expected hex. Other tests cover an open decoder-type enum, UTF-8 checks on string fields,
 * initialization that follows nested required fields, fully qualified type names and the order in
 * which unknown fields are re-written.
 */
#include "translating/proto/translator.pb.h"

#include <functional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/varok/base/graph.pb.h"
#include "testing/proto_wire_bytes.h"
#include "translating/proto/schema_test_extensions.pb.h"
#include "translating/proto/styled_word.pb.h"
#include "translating/proto/translation_context.pb.h"

namespace nlp::nmt::translator {
namespace {

using ::testing::HasSubstr;
using ::testing_util::WireBytes;
using ::testing_util::WireHex;

// Each case builds its message inside written_hex, so every call starts from a fresh message, and
// what labels any failure.
struct WriteCase {
  const char* what;
  std::function<std::string()> written_hex;
  const char* hex;
};

TEST(TranslatorSpecTest, WireBytes) {
  const std::vector<WriteCase> cases = {
      {"MARUVEL decoder only",
       [] {
         TranslatorSpec spec;
         spec.set_decoder_type(TranslatorSpec::MARUVEL);
         return WireHex(spec);
       },
       ""},
      {"SAX decoder",
       [] {
         TranslatorSpec spec;
         spec.set_decoder_type(TranslatorSpec::SAX);
         return WireHex(spec);
       },
       "20 03"},
      {"every field",
       [] {
         TranslatorSpec spec;
         spec.set_second_flag(true);
         spec.set_model_path("p");
         spec.set_second_value(-1);
         spec.mutable_prepostprocessor_spec()->add_target_languages("en");
         spec.mutable_decoder_spec()->set_first_flag(true);
         spec.set_first_value(5);
         spec.set_first_flag(true);
         return WireHex(spec);
       },
       "0a 04 12 02 65 6e 12 02 50 01 18 05 2a 01 70 30 ff ff ff ff ff ff ff ff ff 01 38 01 40 01"},
      {"warm-up shape -1",
       [] {
         WarmupShape shape;
         shape.set_first_dimension(-1);
         return WireHex(shape);
       },
       "08 ff ff ff ff ff ff ff ff ff 01"},
      {"three empty shapes",
       [] {
         WarmupSpec warmup;
         for (int i = 0; i < 3; ++i) warmup.add_shapes();
         return WireHex(warmup);
       },
       "0a 00 0a 00 0a 00"},
      {"warm-up settings",
       [] {
         WarmupSpec warmup;
         warmup.set_value(300);
         warmup.set_second_flag(true);
         warmup.add_shapes()->set_third_dimension(2);
         return WireHex(warmup);
       },
       "0a 02 18 02 10 ac 02 20 01"},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(c.written_hex(), c.hex) << c.what;
}

// decoder_type is open: the unlisted 2 is stored and re-written as a known field, even though
// IsValid rejects it and Name returns an empty string.
TEST(TranslatorSpecTest, OpenDecoderTypeKeepsAnyValue) {
  TranslatorSpec spec;
  ASSERT_TRUE(spec.ParseFromString(WireBytes("20 02")));
  EXPECT_EQ(spec.decoder_type(), 2);
  EXPECT_EQ(WireHex(spec), "20 02");
  EXPECT_FALSE(TranslatorSpec_DecoderType_IsValid(2));
  EXPECT_EQ(TranslatorSpec_DecoderType_Name(spec.decoder_type()), "");
  EXPECT_EQ(TranslatorSpec_DecoderType_Name(TranslatorSpec::QUILLMERE), "QUILLMERE");

  TranslatorSpec_DecoderType type = TranslatorSpec::MARUVEL;
  // Parse is exact and case-sensitive, and a failed call leaves type unchanged.
  EXPECT_FALSE(TranslatorSpec_DecoderType_Parse("sax", &type));
  EXPECT_FALSE(TranslatorSpec_DecoderType_Parse("SAX ", &type));
  EXPECT_EQ(type, TranslatorSpec::MARUVEL);
  EXPECT_TRUE(TranslatorSpec_DecoderType_Parse("SAX", &type));
  EXPECT_EQ(type, 3);
}

// model_path is UTF-8 checked, so parsing 0xff fails; the setter does not check, and serializing
// writes the bytes while logging an error that names the field.
TEST(TranslatorSpecTest, ModelPathIsUtf8Checked) {
  testing_util::ScopedProtobufLogCapture log;
  TranslatorSpec spec;
  EXPECT_FALSE(spec.ParseFromString(WireBytes("2a 01 ff")));
  spec.set_model_path("\xff");
  EXPECT_EQ(WireHex(spec), "2a 01 ff");
  ASSERT_FALSE(log.errors().empty());
  EXPECT_THAT(log.errors().back(), HasSubstr("nlp.nmt.translator.TranslatorSpec.model_path"));
}

// The mutable accessors give each submessage presence, written as an empty length-delimited field,
// and the clearers remove it.
TEST(TranslatorSpecTest, ClearersDropPresence) {
  TranslatorSpec spec;
  spec.mutable_prepostprocessor_spec();
  spec.mutable_decoder_spec();
  EXPECT_EQ(WireHex(spec), "0a 00 12 00");
  spec.clear_prepostprocessor_spec();
  spec.clear_decoder_spec();
  EXPECT_EQ(WireHex(spec), "");
}

// second_flag false is still written, so it has presence, whereas first_flag false writes nothing.
TEST(TranslateRequestTest, WireBytes) {
  const std::vector<WriteCase> cases = {
      {"second_flag false",
       [] {
         TranslateRequest request;
         request.set_second_flag(false);
         return WireHex(request);
       },
       "20 00"},
      {"first_flag false",
       [] {
         TranslateRequest request;
         request.set_first_flag(false);
         return WireHex(request);
       },
       ""},
      {"empty dravo_url",
       [] {
         TranslateResponse response;
         response.set_dravo_url("");
         return WireHex(response);
       },
       "1a 00"},
      {"empty decoder options",
       [] {
         // decoder_options is field 100, and (100<<3)|2 = 802 encodes as a2 06.
         TranslateRequest::Input input;
         input.mutable_decoder_options();
         return WireHex(input);
       },
       "a2 06 00"},
      {"empty pair",
       [] { return WireHex(TranslateResponsePair()); },
       ""},
      {"input fields in number order",
       [] {
         TranslateRequest::Input input;
         input.add_multi_source_inputs()->set_flag(true);
         input.mutable_translation_context();
         input.mutable_served_model();
         input.set_sequence_id("q");
         input.set_record_id("r");
         input.mutable_preprocess_output_override();
         input.set_corpus_rkv("k");
         input.set_client_name("c");
         input.set_source("s");
         input.set_source_language("de");
         return WireHex(input);
       },
       "0a 02 64 65 1a 01 73 2a 01 63 32 01 6b 3a 00 42 01 72 4a 01 71 52 00 5a 00 62 02 18 01"},
      {"inspection options",
       [] {
         TranslateRequest request;
         request.mutable_inspection_options()->mutable_decoder_options()->add_values(1);
         request.mutable_inspection_options()->mutable_prepostprocessor_options()->set_flag(true);
         return WireHex(request);
       },
       "1a 09 0a 03 1a 01 01 12 02 08 01"},
      {"response output",
       [] {
         TranslateResponse response;
         TranslateResponse::Output* output = response.add_outputs();
         output->add_results()->set_postprocessed("p");
         output->mutable_postprocess_output();
         output->mutable_decoder_output();
         output->mutable_preprocess_output();
         output->mutable_input();
         response.add_metrics()->set_name("m");
         return WireHex(response);
       },
       "0a 0d 0a 00 12 00 1a 00 2a 00 3a 03 12 01 70 12 03 0a 01 6d"},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(c.written_hex(), c.hex) << c.what;

  TranslateRequest request;
  ASSERT_TRUE(request.ParseFromString(WireBytes("20 00")));
  // Parsing a false value still sets presence.
  EXPECT_TRUE(request.has_second_flag());
  EXPECT_FALSE(request.second_flag());
}

// An input with an empty translation context is initialized until a StyledWord without its
// required text_field_1 is added, and that failure propagates up to the request.
TEST(TranslateRequestTest, InitialisationFollowsTheTranslationContext) {
  TranslateRequest request;
  TranslateRequest::Input* input = request.add_inputs();
  input->set_source("s");
  input->mutable_translation_context();
  EXPECT_TRUE(request.IsInitialized());

  StyledWord* word = input->mutable_translation_context()->mutable_gender_context()
                         ->add_preceding_text();
  EXPECT_FALSE(input->IsInitialized());
  EXPECT_FALSE(request.IsInitialized());
  const std::string bytes = request.SerializePartialAsString();
  TranslateRequest parsed;
  EXPECT_FALSE(parsed.ParseFromString(bytes));
  // A partial parse keeps the fields that were read, including source.
  EXPECT_TRUE(parsed.ParsePartialFromString(bytes));
  EXPECT_EQ(parsed.inputs(0).source(), "s");

  // A response echoing the input follows it.
  TranslateResponsePair pair;
  EXPECT_TRUE(pair.IsInitialized());
  *pair.mutable_second_response()->add_outputs()->mutable_input() = *input;
  EXPECT_FALSE(pair.IsInitialized());
  TranslateResponsePair parsed_pair;
  EXPECT_FALSE(parsed_pair.ParseFromString(pair.SerializePartialAsString()));

  // word still points into the request's input, so setting its field makes the request initialized
  // again; ParseFromString replaces what parsed held.
  word->set_text_field_1("w");
  EXPECT_TRUE(request.IsInitialized());
  EXPECT_TRUE(parsed.ParseFromString(request.SerializeAsString()));
}

TEST(TranslateRequestTest, OutputInitialisationFollowsItsDecoderOutput) {
  TranslateResponse response;
  TranslateResponse::Output* output = response.add_outputs();
  output->mutable_input()->set_source("s");
  // Metrics are not consulted.
  response.add_metrics()->set_name("m");
  EXPECT_TRUE(response.IsInitialized());

  // The node's extension payload is created empty and lacks its required field, so the output and
  // the whole response report uninitialized.
  output->mutable_decoder_output()->mutable_debug_output()->mutable_search_graph()->add_node()
      ->MutableExtension(::translating::schema_test::node_payload);
  EXPECT_FALSE(response.IsInitialized());
  TranslateResponse parsed;
  EXPECT_FALSE(parsed.ParseFromString(response.SerializePartialAsString()));
  EXPECT_TRUE(parsed.ParsePartialFromString(response.SerializePartialAsString()));
  // Clearing decoder_output removes the incomplete node, so the response is initialized again.
  output->clear_decoder_output();
  EXPECT_TRUE(response.IsInitialized());
}

TEST(TranslateRequestTest, StringsAreUtf8Checked) {
  testing_util::ScopedProtobufLogCapture log;
  // Each input puts 0xff into a string field of Input (fields 1, 3, 5 and 9) or into field 2 of
  // multi_source_inputs (field 12), and every full parse fails.
  for (const char* hex : {"0a 01 ff", "1a 01 ff", "2a 01 ff", "4a 01 ff", "62 03 12 01 ff"}) {
    TranslateRequest::Input input;
    EXPECT_FALSE(input.ParseFromString(WireBytes(hex))) << hex;
  }
  TranslateResponse response;
  EXPECT_FALSE(response.ParseFromString(WireBytes("1a 01 ff")));
  // The setter accepts invalid UTF-8, and serialization still writes it while logging an error
  // that names dravo_url.
  response.set_dravo_url("\xff");
  EXPECT_EQ(WireHex(response), "1a 01 ff");
  ASSERT_FALSE(log.errors().empty());
  EXPECT_THAT(log.errors().back(), HasSubstr("nlp.nmt.translator.TranslateResponse.dravo_url"));
}

TEST(TranslateRequestTest, FullNamesAndUnknownFields) {
  // Type names here include the full package prefix.
  EXPECT_EQ(TranslateRequest::Input().GetTypeName(), "nlp.nmt.translator.TranslateRequest.Input");
  EXPECT_EQ(TranslateResponse::Output::Result().GetTypeName(),
            "nlp.nmt.translator.TranslateResponse.Output.Result");
  TranslateRequest::Input input;
  ASSERT_TRUE(input.ParseFromString(WireBytes("68 01 a2 06 00 0a 01 61")));
  // Known fields are re-written in number order, and the unknown field 13 (68 01) follows them.
  EXPECT_EQ(WireHex(input), "0a 01 61 a2 06 00 68 01");
}

}  // namespace
}  // namespace nlp::nmt::translator
