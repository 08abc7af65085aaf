/*
 * Tests the compound-splitting proto schema directly: its required fields, the default values of
 * its weights and parameters, the packed encoding of entries and exceptions, and how an enum value
 * outside CSPhaseTypes is handled. Each test builds messages in memory and checks them through
 * serialisation, parsing or IsInitialized.
 */
#include <string>

#include "gtest/gtest.h"
#include "nlp/morphology/compound_splitting/internal/compound_splitting.pb.h"

namespace {

// Sets the three required fields of a vocabulary, so removing any one of them makes the message
// incomplete.
nlp::CompoundVocabulary CompleteVocabulary() {
  nlp::CompoundVocabulary vocabulary;
  vocabulary.set_language(5);
  vocabulary.set_min_word_length(3);
  vocabulary.set_max_word_length(20);
  return vocabulary;
}

TEST(CompoundSplittingProtoTest, VocabularyNeedsLanguageAndBothLengths) {
  // The loop clears one required field at a time (1 language, 3 min_word_length, 4
  // max_word_length). SerializePartialAsString writes the incomplete message anyway, and
  // ParseFromString then refuses it.
  for (int missing : {1, 3, 4}) {
    nlp::CompoundVocabularies model;
    nlp::CompoundVocabulary* vocabulary = model.add_vocabulary();
    *vocabulary = CompleteVocabulary();
    if (missing == 1) vocabulary->clear_language();
    if (missing == 3) vocabulary->clear_min_word_length();
    if (missing == 4) vocabulary->clear_max_word_length();
    const std::string bytes = model.SerializePartialAsString();
    nlp::CompoundVocabularies parsed;
    EXPECT_FALSE(parsed.ParseFromString(bytes)) << "field " << missing << " missing";
  }
  nlp::CompoundVocabularies model;
  *model.add_vocabulary() = CompleteVocabulary();
  nlp::CompoundVocabularies parsed;
  EXPECT_TRUE(parsed.ParseFromString(model.SerializeAsString()));
}

// base_cost 20 is the base in a word's cost of base − ln(count). Every other weight defaults to 0,
// except substitution_cost at 1.
TEST(CompoundSplittingProtoTest, EmptyWeightsReadTheDefaults) {
  const nlp::CompoundWeights weights;
  EXPECT_EQ(weights.base_cost(), 20);
  EXPECT_EQ(weights.part_cost(), 0);
  EXPECT_EQ(weights.joint_morpheme_cost(), 0);
  EXPECT_EQ(weights.substitution_cost(), 1);
  EXPECT_EQ(weights.end_morpheme_cost(), 0);
}

TEST(CompoundSplittingProtoTest, EntriesAndExceptionsArePacked) {
  nlp::CompoundVocabulary vocabulary;
  vocabulary.add_entries(1);
  vocabulary.add_entries(2);
  vocabulary.add_exceptions(3);
  vocabulary.add_exceptions(4);
  // Tag 0x12 (field 2, length-delimited), two one-byte varints; then tag 0x52 for field 10.
  EXPECT_EQ(vocabulary.SerializePartialAsString(), std::string("\x12\x02\x01\x02\x52\x02\x03\x04"));
}

// A value outside the enum leaves phase_type unset, so the required field is missing and
// IsInitialized is false. The value is still kept among the unknown fields and written back out.
// The second parse reuses the message and yields CS_MERGE.
TEST(CompoundSplittingProtoTest, UnknownPhaseTypeLeavesThePhaseUninitialised) {
  nlp::CompoundPhaseSpec phase;
  EXPECT_TRUE(phase.ParsePartialFromString(std::string("\x08\x03", 2)));
  EXPECT_FALSE(phase.has_phase_type());
  EXPECT_FALSE(phase.IsInitialized());
  EXPECT_EQ(phase.SerializePartialAsString(), std::string("\x08\x03", 2)) << "kept as unknown";
  EXPECT_TRUE(phase.ParseFromString(std::string("\x08\x02", 2)));
  EXPECT_EQ(phase.phase_type(), nlp::CompoundPhaseSpec::CS_MERGE);
  EXPECT_EQ(nlp::CompoundPhaseSpec_CSPhaseTypes_Name(nlp::CompoundPhaseSpec::CS_PARTS),
            "CS_PARTS");
}

// A dictionary needs both its language and its path. A filter with its default min_count of 2
// still leaves finalize incomplete, so a filter has some other required field.
TEST(CompoundSplittingProtoTest, ParameterGroupsNeedTheirRequiredFields) {
  nlp::CompoundParameterSpec spec;
  spec.set_name("run");
  EXPECT_EQ(spec.min_part_length(), 4);
  EXPECT_EQ(spec.max_candidates(), 500);
  EXPECT_TRUE(spec.use_morphemes());
  spec.add_dictionaries()->set_language("de");
  EXPECT_FALSE(spec.IsInitialized());
  spec.mutable_dictionaries(0)->set_path("words.txt");
  EXPECT_TRUE(spec.IsInitialized());
  nlp::CompoundFinalizeParameterSpec finalize;
  EXPECT_EQ(finalize.add_filters()->min_count(), 2);
  EXPECT_FALSE(finalize.IsInitialized());
}

}  // namespace
