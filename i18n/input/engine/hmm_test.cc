/*
 * Checks the generated classes of the engine's hmm protocol-buffer schema: declared defaults read
 * from unset fields, enum name and range helpers, how out-of-range enum numbers and unknown field
 * numbers are kept and written back, the wire layout of repeated, map and nested fields, merging,
 * and round trips through SettingScheme. WireBytes turns spaced hex text into the bytes to parse,
 * and WireHex turns a serialized message back into such text, so each expected layout can be
 * compared as a string.
 */
#include "i18n/input/engine/hmm.pb.h"

#include <set>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "google/protobuf/descriptor.h"
#include "gtest/gtest.h"
#include "testing/proto_fill.h"
#include "testing/proto_wire_bytes.h"

namespace {

namespace proto = ::i18n_input::engine::hmm::proto;

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using ::testing_util::ExpectDefaultsOnNewAndCleared;
using ::testing_util::WireBytes;
using ::testing_util::WireHex;

// Every value here is the schema's declared default, read from a field that was never set; a
// change to any default in the schema breaks this test.
TEST(DecoderSettingTest, DefaultsReadBackUnset) {
  ExpectDefaultsOnNewAndCleared<proto::DecoderSetting>([](const proto::DecoderSetting& s) {
    EXPECT_EQ(s.max_candidate_count(), 1024);
    EXPECT_EQ(s.beam_width(), 77);
    EXPECT_EQ(s.least_initial_filter_limit(), 26);
    EXPECT_EQ(s.max_multi_character_word_non_viterbi_candidates(), 10000);
    EXPECT_EQ(s.max_completion_candidates(), -1);
    EXPECT_EQ(s.max_oov_candidates(), -1);
    EXPECT_EQ(s.prediction_interpolation_weight(), 0.1f);
    EXPECT_EQ(s.max_input_length(), 0);
    EXPECT_TRUE(s.allow_partial_range_candidates());
    EXPECT_TRUE(s.full_range_first_strategy());
    EXPECT_TRUE(s.strategy_general_bonus());
    EXPECT_TRUE(s.clamp_range_to_state_lattice());
    EXPECT_TRUE(s.bfs_dictionary_option());
    EXPECT_TRUE(s.strategy_type_7_9_bonus());
    EXPECT_FALSE(s.lazy_decoding());
    EXPECT_EQ(s.lm_score_combining_mode(), proto::DecoderSetting::INTERPOLATION);
    EXPECT_EQ(s.candidate_compare_strategy(),
              proto::DecoderSetting::DEFAULT_CANDIDATE_COMPARE_STRATEGY);
    EXPECT_EQ(s.pinyin_initial_optimization_level(), proto::DecoderSetting::NONE);
    // An unset sub-message reports no presence, yet its getter answers the default instance, so
    // the two checks after these still read that instance's declared defaults.
    EXPECT_FALSE(s.has_corrector_setting());
    EXPECT_FALSE(s.has_token_decoder_setting());
    EXPECT_FALSE(s.has_suggestion_setting());
    EXPECT_EQ(s.token_decoder_setting().token_decoder_name(), "TokenDecoder");
    EXPECT_EQ(s.suggestion_setting().max_initial_expansion_candidates(), 10);
  });
}

// Walks the descriptor instead of naming fields, so a new bool field that defaults to true, or a
// changed default on an old one, fails here even when no accessor test mentions it.
TEST(DecoderSettingTest, OnlyTheListedFlagsDefaultToTrue) {
  const google::protobuf::Descriptor* descriptor = proto::DecoderSetting::descriptor();
  std::set<int> true_by_default;
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const google::protobuf::FieldDescriptor* field = descriptor->field(i);
    // Only singular bool fields count; a repeated bool field has no default value to read.
    if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_BOOL &&
        !field->is_repeated() && field->default_value_bool()) {
      true_by_default.insert(field->number());
    }
  }
  EXPECT_EQ(true_by_default, (std::set<int>{32, 34, 46, 50, 56, 68}));
  // Any field added to or removed from DecoderSetting changes this count, which forces this test
  // and the list above to be revisited together with the schema.
  EXPECT_EQ(descriptor->field_count(), 68);
}

// Runs the default checks for several smaller setting messages; each lambda sees only unset
// fields.
TEST(SettingMessagesTest, DefaultsReadBackUnset) {
  ExpectDefaultsOnNewAndCleared<proto::SubStateDecoderSetting>(
      [](const proto::SubStateDecoderSetting& s) {
        EXPECT_EQ(s.type(), proto::SubStateDecoderSetting::UNKNOWN_STATE_DECODER_TYPE);
        EXPECT_EQ(s.auto_completion_limit(), 65536);
        EXPECT_EQ(s.auto_completion_score(), 4.6f);
        EXPECT_EQ(s.best_state_limit_c(), 255);
        EXPECT_TRUE(s.enumerate_all_token_edges());
        EXPECT_TRUE(s.use_token_paths());
        EXPECT_TRUE(s.use_dictionary_lookup());
        EXPECT_TRUE(s.skip_before_last_decoded());
        EXPECT_FALSE(s.accept_non_dictionary_paths());
      });
  ExpectDefaultsOnNewAndCleared<proto::TokenDecoderSetting>(
      [](const proto::TokenDecoderSetting& s) {
        EXPECT_EQ(s.token_decoder_name(), "TokenDecoder");
      });
  ExpectDefaultsOnNewAndCleared<proto::MutableDictionaryAccessorSetting>(
      [](const proto::MutableDictionaryAccessorSetting& s) {
        EXPECT_TRUE(s.key_tokens_reversed());
        // A string default can hold several characters; this one is a space followed by an
        // apostrophe.
        EXPECT_EQ(s.negligible_target_chars(), " '");
        EXPECT_EQ(s.user_dictionary_class_name(), "DoubleTrieUserDictionary");
        EXPECT_EQ(s.max_target_length(), 0);
      });
  ExpectDefaultsOnNewAndCleared<proto::CorrectionModelSetting>(
      [](const proto::CorrectionModelSetting& s) {
        EXPECT_TRUE(s.enable_replacement_correction());
        EXPECT_EQ(s.viterbi_beam_width(), 10);
        EXPECT_EQ(s.viterbi_nbest_size(), 3);
        // A map field has no declared default and reads as empty.
        EXPECT_TRUE(s.typo_replacements().empty());
      });
  ExpectDefaultsOnNewAndCleared<proto::SuggestionSetting>([](const proto::SuggestionSetting& s) {
    EXPECT_EQ(s.sort_start_index(), 5);
    EXPECT_EQ(s.max_non_confident_candidates(), 5);
    EXPECT_EQ(s.max_initial_expansion_candidates(), 10);
  });
  ExpectDefaultsOnNewAndCleared<proto::ContextModelSetting>(
      [](const proto::ContextModelSetting& s) { EXPECT_EQ(s.float_4(), 0.3f); });
  ExpectDefaultsOnNewAndCleared<proto::GenerationModelSetting::DictionarySetting>(
      [](const proto::GenerationModelSetting::DictionarySetting& s) {
        EXPECT_EQ(s.bfs_iterator_limit(), 1);
        EXPECT_EQ(s.expected_prob_to_beat(), 0.0002f);
        EXPECT_TRUE(s.option_6());
        // A string field without a declared default still reports no presence until set.
        EXPECT_FALSE(s.has_data_id());
      });
}

// The creator type name has a non-empty declared default, while both enum fields default to their
// UNKNOWN value.
TEST(DataSchemeMessagesTest, DefaultsReadBackUnset) {
  ExpectDefaultsOnNewAndCleared<proto::DataInfo>([](const proto::DataInfo& info) {
    EXPECT_EQ(info.creator_type_name(), "GenericDataModelCreator");
    EXPECT_EQ(info.data_type(), proto::UNKNOWN_DATA_TYPE);
    EXPECT_EQ(info.location_type(), proto::UNKNOWN_DATA_LOCATION_TYPE);
    EXPECT_FALSE(info.has_load_option());
  });
  ExpectDefaultsOnNewAndCleared<proto::DataScheme>(
      [](const proto::DataScheme& scheme) { EXPECT_EQ(scheme.format_version(), 0); });
}

TEST(DictionaryMetaDataTest, DefaultsReadBackUnset) {
  ExpectDefaultsOnNewAndCleared<proto::TokenDictionaryMetaData>(
      [](const proto::TokenDictionaryMetaData& meta) {
        EXPECT_EQ(meta.language(), proto::UNKNOWN_LANGUAGE);
        EXPECT_EQ(meta.dictionary_type(), proto::TokenDictionaryMetaData::GENERAL);
        // Reads through two unset levels: the sub-message getter answers the default instance,
        // whose enum field answers its own default.
        EXPECT_EQ(meta.korean_sm_meta_data().input_mode(),
                  proto::KoreanSMTokenDictionaryMetaData::GENERAL);
      });
  ExpectDefaultsOnNewAndCleared<proto::ForwardTokenDictionaryMetaData>(
      [](const proto::ForwardTokenDictionaryMetaData& meta) {
        EXPECT_TRUE(meta.case_sensitive());
        // A negative default is allowed for a signed field and reads back as -1.
        EXPECT_EQ(meta.escaped_utf8_byte(), -1);
        EXPECT_EQ(meta.encoding(), proto::ForwardTokenDictionaryMetaData::VARINT);
      });
  ExpectDefaultsOnNewAndCleared<proto::DictionaryBasedLexiconConfig>(
      [](const proto::DictionaryBasedLexiconConfig& config) {
        EXPECT_TRUE(config.encodes_codepoints());
      });
}

// The enum defaults here are UNKNOWN_LANGUAGE, the same value that stands for any language in the
// dictionary queries.
TEST(RuntimeStatusTest, DefaultsReadBackUnset) {
  ExpectDefaultsOnNewAndCleared<proto::RuntimeStatus>([](const proto::RuntimeStatus& status) {
    EXPECT_FALSE(status.has_viterbi_status());
  });
  ExpectDefaultsOnNewAndCleared<proto::InputEdge>([](const proto::InputEdge& edge) {
    EXPECT_EQ(edge.language(), proto::UNKNOWN_LANGUAGE);
  });
  ExpectDefaultsOnNewAndCleared<proto::TokenValue>([](const proto::TokenValue& value) {
    EXPECT_EQ(value.language(), proto::UNKNOWN_LANGUAGE);
  });
}

// Name answers an empty string for a number outside the enum, both above the defined range and
// below zero.
TEST(HmmEnumHelpersTest, NamesAndParsing) {
  EXPECT_EQ(proto::DataType_Name(static_cast<proto::DataType>(44)), "");
  EXPECT_EQ(proto::DataType_Name(static_cast<proto::DataType>(-1)), "");
  EXPECT_EQ(proto::DataType_Name(proto::CHAR_ID_TABLE_DATA), "CHAR_ID_TABLE_DATA");
  // 43 is a defined DataType and 44 is not, so a DataType stored as 44 is out of range.
  EXPECT_TRUE(proto::DataType_IsValid(43));
  EXPECT_FALSE(proto::DataType_IsValid(44));
  proto::DataType type;
  ASSERT_TRUE(proto::DataType_Parse("SPECIFIED_TYPE_NAME", &type));
  EXPECT_EQ(type, 35);
  // Parsing matches the exact declared name; a lower-case spelling of a defined name is refused.
  EXPECT_FALSE(proto::DataType_Parse("specified_type_name", &type));

  EXPECT_TRUE(proto::DataLocationType_IsValid(7));
  EXPECT_FALSE(proto::DataLocationType_IsValid(8));
  EXPECT_EQ(proto::DataLocationType_Name(proto::RELATIVE_PATH_LOCATION), "RELATIVE_PATH_LOCATION");

  using Setting = proto::DecoderSetting;
  // Two names share number 1: parsing CONFIDENT_FULL_RANGE_FIRST_COMPARE_STRATEGY gives 1, and
  // Name maps 1 back to CANGJIE_COMPARE_STRATEGY, so parsing one name and printing it does not
  // give back the same text.
  EXPECT_EQ(Setting::CandidateCompareStrategy_Name(static_cast<Setting::CandidateCompareStrategy>(1)),
            "CANGJIE_COMPARE_STRATEGY");
  Setting::CandidateCompareStrategy strategy;
  ASSERT_TRUE(Setting::CandidateCompareStrategy_Parse(
      "CONFIDENT_FULL_RANGE_FIRST_COMPARE_STRATEGY", &strategy));
  EXPECT_EQ(strategy, 1);
  EXPECT_EQ(Setting::CandidateCompareStrategy_Name(strategy), "CANGJIE_COMPARE_STRATEGY");

  // Each IsValid pair marks where the defined numbers stop: 4 is a valid DataSourceType and 5 is
  // not.
  EXPECT_TRUE(proto::DataSourceType_IsValid(4));
  EXPECT_FALSE(proto::DataSourceType_IsValid(5));
  EXPECT_FALSE(proto::CandidateStatus::Type_IsValid(11));
}

// A number outside a closed enum leaves the field unset and goes to the unknown fields, which are
// written after the known ones.
TEST(HmmClosedEnumTest, OutOfRangeValuesAreKeptAsUnknownFields) {
  // One case per message: the message to parse into, the number of its enum field that receives an
  // out-of-range value, the hex input with that record first, and the hex expected after
  // reserializing.
  struct Case {
    google::protobuf::Message* message;
    int field_number;
    std::string input;
    std::string output;
  };
  proto::ForwardTokenDictionaryMetaData meta;
  proto::CandidateStatus candidate;
  proto::DecoderSetting setting;
  proto::DataInfo info;
  proto::InputEdge edge;
  proto::TokenDictionaryMetaData token_meta;
  // The messages are declared outside the loop so that their parsed state is still there for the
  // getter checks after it.
  for (const Case& c : std::vector<Case>{
           {&meta, 6, "30 03 08 07", "08 07 30 03"},
           {&candidate, 9, "48 0b 10 01", "10 01 48 0b"},
           {&setting, 59, "d8 03 02 c0 01 05", "c0 01 05 d8 03 02"},
           {&info, 1, "08 2c 12 01 61", "12 01 61 08 2c"},
           {&edge, 8, "40 08 18 01", "18 01 40 08"},
           {&token_meta, 1, "08 02 18 04", "18 04 08 02"},
       }) {
    // Names the message in any failure, so a broken case can be told apart from the others.
    SCOPED_TRACE(c.message->GetDescriptor()->full_name());
    ASSERT_TRUE(c.message->ParseFromString(WireBytes(c.input)));
    const google::protobuf::FieldDescriptor* field =
        c.message->GetDescriptor()->FindFieldByNumber(c.field_number);
    ASSERT_NE(field, nullptr);
    // Reflection reports the enum field as unset, proving that the out-of-range number was not
    // stored in it.
    EXPECT_FALSE(c.message->GetReflection()->HasField(*c.message, field));
    EXPECT_EQ(WireHex(*c.message), c.output);
  }
  // With the fields unset, the getters answer each enum's declared default, not the number that
  // was read.
  EXPECT_EQ(meta.encoding(), proto::ForwardTokenDictionaryMetaData::VARINT);
  EXPECT_EQ(candidate.type(), proto::CandidateStatus::INVALID);
  EXPECT_EQ(edge.language(), proto::UNKNOWN_LANGUAGE);
}

// Unknown records are kept byte for byte and in their own order, and they are written after the
// known field however they were mixed in the input.
TEST(HmmUnknownFieldsTest, NumbersThatAreNotFieldsRoundTrip) {
  // DecoderSetting: 2, 5 to 10, 19, 20 and 44 are not fields; field 24 is.
  proto::DecoderSetting setting;
  const std::string unknown =
      "10 01 28 02 30 03 38 04 40 05 48 06 50 07 98 01 08 a5 01 01 00 00 00 e0 02 09";
  ASSERT_TRUE(setting.ParseFromString(WireBytes("c0 01 05 " + unknown)));
  // The leading record is the only one stored as a known field; every other record in the input
  // stays unknown.
  EXPECT_EQ(setting.max_candidate_count(), 5);
  // None of the unknown records lands in the repeated language field.
  EXPECT_EQ(setting.no_token_candidate_language_size(), 0);
  EXPECT_EQ(WireHex(setting), "c0 01 05 " + unknown);

  // RuntimeStatus: field 5 read first is written after field 9.
  proto::RuntimeStatus status;
  ASSERT_TRUE(status.ParseFromString(WireBytes("2a 01 78 4a 02 18 01")));
  // The sub-message record comes after the unknown one in the input and is still parsed into its
  // field.
  EXPECT_EQ(status.viterbi_status().int32_3(), 1);
  EXPECT_EQ(WireHex(status), "4a 02 18 01 2a 01 78");
}

// These repeated scalar fields are written unpacked, one tag per element, in the order the
// elements were added.
TEST(HmmWireFormatTest, RepeatedScalarsAreWrittenOneRecordPerElement) {
  proto::PtrList ptrs;
  for (uint64_t p : {1, 2, 300}) ptrs.add_ptrs(p);
  // 300 is above 127, so it is the one element here that needs two varint bytes.
  EXPECT_EQ(WireHex(ptrs), "08 01 08 02 08 ac 02");

  proto::StateEdge state_edge;
  for (uint64_t value : {7, 8, 9}) state_edge.add_uint64_19(value);
  EXPECT_EQ(WireHex(state_edge), "98 01 07 98 01 08 98 01 09");

  proto::TokenEdge token_edge;
  token_edge.add_uint64_12(5);
  token_edge.add_uint64_12(6);
  EXPECT_EQ(WireHex(token_edge), "60 05 60 06");

  proto::DecoderSetting setting;
  setting.add_no_token_candidate_language(proto::KOREAN);
  setting.add_no_token_candidate_language(proto::ENGLISH);
  // A repeated enum is written the same way, one record per value in insertion order.
  EXPECT_EQ(WireHex(setting), "08 09 08 00");
}

// Parsing accepts the packed form of a repeated scalar field even though serializing writes it
// unpacked.
TEST(HmmWireFormatTest, PackedInputParsesToTheSameElements) {
  proto::PtrList ptrs;
  ASSERT_TRUE(ptrs.ParseFromString(WireBytes("0a 04 01 02 ac 02")));
  EXPECT_THAT(ptrs.ptrs(), ElementsAre(1, 2, 300));
  // Reserializing the packed input gives the per-element layout from the test above.
  EXPECT_EQ(WireHex(ptrs), "08 01 08 02 08 ac 02");

  proto::StateEdge state_edge;
  ASSERT_TRUE(state_edge.ParseFromString(WireBytes("9a 01 03 07 08 09")));
  EXPECT_THAT(state_edge.uint64_19(), ElementsAre(7, 8, 9));

  proto::TokenEdge token_edge;
  // A packed record followed by an unpacked one appends in the order read, giving three elements.
  ASSERT_TRUE(token_edge.ParseFromString(WireBytes("62 02 05 06 60 07")));
  EXPECT_THAT(token_edge.uint64_12(), ElementsAre(5, 6, 7));
}

// Pins the exact bytes of messages that are written to storage, so renumbering or retyping any of
// these fields fails here.
TEST(HmmWireFormatTest, StoredMessagesKeepTheirFieldNumbers) {
  proto::DataInfo info;
  info.set_data_type(proto::SPECIFIED_TYPE_NAME);
  info.set_data_id("a");
  info.set_location_type(proto::RELATIVE_PATH_LOCATION);
  info.set_location("b");
  info.set_type_name("T");
  info.mutable_load_option()->set_token_category(3);
  info.mutable_load_option()->set_use_payload_encoder(true);
  info.set_creator_type_name("");
  proto::DataScheme scheme;
  *scheme.add_data_info() = info;
  scheme.set_data_directory("d");
  scheme.set_format_version(2);
  EXPECT_EQ(WireHex(scheme),
            "0a 15 08 23 12 01 61 18 05 22 01 62 3a 01 54 42 04 08 03 10 01 4a 00 1a 01 64 20 02");

  proto::ForwardTokenDictionaryMetaData meta;
  meta.set_category(1);
  meta.set_expandable_key("k");
  for (const char* expansion : {"x", "y", "z"}) meta.add_key_expansions(expansion);
  meta.set_encoding(proto::ForwardTokenDictionaryMetaData::UTF8);
  // Setting a field to its default still gives it presence, so it is written; as a negative signed
  // value it takes the ten-byte varint form.
  meta.set_escaped_utf8_byte(-1);
  EXPECT_EQ(WireHex(meta),
            "08 01 12 01 6b 1a 01 78 1a 01 79 1a 01 7a 30 01 60 ff ff ff ff ff ff ff ff ff 01");

  proto::TokenDictionaryMetaData token_meta;
  token_meta.set_dictionary_type(proto::TokenDictionaryMetaData::KOREAN_SM_TOKEN_DICTIONARY);
  token_meta.mutable_korean_sm_meta_data()->set_input_mode(
      proto::KoreanSMTokenDictionaryMetaData::ROMAJA);
  // The language field takes an arbitrary int32 here, not a named enum value.
  token_meta.set_language(12345);
  EXPECT_EQ(WireHex(token_meta), "08 01 12 02 08 01 20 b9 60");
  proto::TokenDictionaryMetaData parsed;
  ASSERT_TRUE(parsed.ParseFromString(token_meta.SerializeAsString()));
  EXPECT_EQ(parsed.language(), 12345) << "the int32 language is not checked against the enum";
}

TEST(CorrectionModelSettingTest, TypoMapEntryWithARepeatedKeyReplacesTheEarlierOne) {
  proto::CorrectionModelSetting setting;
  // Three entries of field 6: "a" -> "b", "c" -> "d", then "a" -> "e".
  ASSERT_TRUE(setting.ParseFromString(
      WireBytes("32 06 0a 01 61 12 01 62 32 06 0a 01 63 12 01 64 32 06 0a 01 61 12 01 65")));
  // The later entry with key "a" replaces the earlier one, leaving two entries; the unordered
  // matcher is used because map iteration order is unspecified.
  EXPECT_THAT(setting.typo_replacements(), UnorderedElementsAre(Pair("a", "e"), Pair("c", "d")));

  proto::CorrectionModelSetting one;
  (*one.mutable_typo_replacements())["x"] = "y";
  // A single map entry is written as one field 6 record holding the key then the value.
  EXPECT_EQ(WireHex(one), "32 06 0a 01 78 12 01 79");
}

// MergeFrom merges set sub-messages field by field, appends repeated elements after the existing
// ones, and leaves fields unset in the source untouched.
TEST(HmmMergeTest, SubMessagesMergeAndRepeatedFieldsAppend) {
  proto::RuntimeStatus with_scheme;
  with_scheme.mutable_data_scheme()->add_data_info()->set_data_id("a");
  proto::RuntimeStatus with_viterbi;
  with_viterbi.mutable_viterbi_status()->set_int32_3(4);
  // The target keeps its own viterbi status and gains the source's data scheme.
  with_viterbi.MergeFrom(with_scheme);
  EXPECT_EQ(with_viterbi.data_scheme().data_info(0).data_id(), "a");
  EXPECT_EQ(with_viterbi.viterbi_status().int32_3(), 4);

  proto::DecoderSetting first;
  first.add_sub_state_decoder_setting()->set_type(
      proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER);
  first.set_beam_width(5);
  proto::DecoderSetting second;
  second.add_sub_state_decoder_setting()->set_type(
      proto::SubStateDecoderSetting::CONFIDENT_STATE_DECODER);
  second.mutable_corrector_setting()->set_correction_beam(2);
  first.MergeFrom(second);
  // The source's sub-state setting is appended as the second element, after the target's own.
  ASSERT_EQ(first.sub_state_decoder_setting_size(), 2);
  EXPECT_EQ(first.sub_state_decoder_setting(1).type(),
            proto::SubStateDecoderSetting::CONFIDENT_STATE_DECODER);
  // beam_width was never set in second, so the merge keeps the value 5 from first.
  EXPECT_EQ(first.beam_width(), 5);
  EXPECT_EQ(first.corrector_setting().correction_beam(), 2);
}

TEST(SettingSchemeTest, FilledSettingsRoundTripThroughTheScheme) {
  proto::SettingScheme scheme;
  proto::DecoderSetting* decoder = scheme.mutable_decoder_setting();
  // Zero differs from the declared default 1024; because the field is explicitly set, it is
  // written and its presence survives the round trip.
  decoder->set_max_candidate_count(0);
  decoder->mutable_token_decoder_setting()->set_token_decoder_name("BfsTokenDecoder");
  decoder->add_candidate_separator_rule()->set_separator(" ");
  scheme.mutable_keyboard_layout_setting()->mutable_keyboard_layout()->add_keys()->set_code_point(
      'a');
  scheme.mutable_seq2seq_input_decoder_setting()->mutable_model_options()->set_int32_3(1);
  scheme.mutable_gesture_decoder_setting()->add_subdecoder_config();
  proto::DictionaryDataSetting::Item* item =
      scheme.mutable_decoding_dictionary_data_setting()->add_item();
  item->set_dictionary_type(proto::DictionaryDataSetting::USER_DICTIONARY);
  item->set_data_source(proto::USER_DICTIONARY);

  proto::SettingScheme parsed;
  ASSERT_TRUE(parsed.ParseFromString(scheme.SerializeAsString()));
  EXPECT_TRUE(parsed.decoder_setting().has_max_candidate_count());
  EXPECT_EQ(parsed.decoder_setting().max_candidate_count(), 0);
  EXPECT_EQ(parsed.decoder_setting().token_decoder_setting().token_decoder_name(),
            "BfsTokenDecoder");
  EXPECT_EQ(parsed.keyboard_layout_setting().keyboard_layout().keys(0).code_point(), 'a');
  EXPECT_EQ(parsed.seq2seq_input_decoder_setting().model_options().int32_3(), 1);
  // This field was never set in the added sub-message, so 26 is its declared default, read after
  // parsing.
  EXPECT_EQ(parsed.gesture_decoder_setting().subdecoder_config(0).int32_field_5(), 26);
  EXPECT_EQ(parsed.decoding_dictionary_data_setting().item(0).data_source(),
            proto::USER_DICTIONARY);
  // Serializing the parsed copy gives the same bytes as the original, so nothing was lost or
  // reordered on the way through.
  EXPECT_EQ(parsed.SerializeAsString(), scheme.SerializeAsString());
}

}  // namespace
