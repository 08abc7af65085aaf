/*
 * Pins the wire behaviour of the spec protos that the pre/post-processor reads. It covers
 * serialization order, round trips of an empty spec and of a default config, how merging and
 * self-copy treat repeated and singular fields, UTF-8 refusal in string fields, and where unknown
 * fields are written. The SentencePiece params message is checked as a message that keeps field
 * presence and takes any bytes. Two helpers build configs and byte strings, and each test stands
 * alone.
 */
#include <cstddef>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"
#include "translating/offline/prepostprocessor/sentence_piece_model_params.pb.h"

namespace translating {
namespace offline {
namespace prepostprocessor {
namespace {

using ::testing::ElementsAre;

// The bytes of a literal, embedded NULs included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the literal's terminating NUL, so N - 1 bytes are kept. Building from pointer and
  // length keeps embedded NULs that a plain C-string constructor would stop at; for example,
  // Bytes("\x48\x01") has N = 3 and gives 2 bytes.
  return std::string(literal, N - 1);
}

PrePostProcessorSpec::Config MakeConfig(const std::string& source, const std::string& target,
                                        const std::string& todo) {
  PrePostProcessorSpec::Config config;
  config.set_source_language(source);
  config.set_target_language(target);
  config.add_preproc_source_todos(todo);
  config.add_postproc_todos(todo + "_post");
  return config;
}

TEST(PrePostProcessorSpecTest, EmptySpecIsZeroBytesAndParsesBack) {
  const PrePostProcessorSpec empty;
  // An empty message has nothing to write, so its encoding is zero bytes.
  EXPECT_EQ(empty.ByteSizeLong(), 0u);
  const std::string wire = empty.SerializeAsString();
  EXPECT_EQ(wire, "");
  PrePostProcessorSpec parsed;
  // The language added before parsing shows that ParseFromString clears the message rather than
  // merging into it: parsing zero bytes leaves no source languages.
  parsed.add_source_languages("en");
  ASSERT_TRUE(parsed.ParseFromString(wire));
  EXPECT_EQ(parsed.source_languages_size(), 0);
}

// Fields are set in an order unlike their field numbers, and the expected bytes show that
// serialization follows field numbers, not insertion order.
TEST(PrePostProcessorSpecTest, WritesFieldsInNumberOrder) {
  PrePostProcessorSpec spec;
  spec.add_preproc_components("c");
  *spec.add_configs() = MakeConfig("en", "", "t");
  spec.add_target_languages("fr");
  spec.add_source_languages("en");
  EXPECT_EQ(spec.SerializeAsString(),
            Bytes("\x0a\x02" "en" "\x12\x02" "fr"
                  "\x1a\x0f" "\x0a\x02" "en" "\x1a\x01" "t" "\x22\x06" "t_post"
                  "\x22\x01" "c"));
}

TEST(PrePostProcessorSpecTest, DefaultConfigKeepsItsTodosThroughRoundTrip) {
  PrePostProcessorSpec spec;
  *spec.add_configs() = MakeConfig("", "", "normalize");
  PrePostProcessorSpec parsed;
  ASSERT_TRUE(parsed.ParseFromString(spec.SerializeAsString()));
  ASSERT_EQ(parsed.configs_size(), 1);
  const PrePostProcessorSpec::Config& config = parsed.configs(0);
  EXPECT_EQ(config.source_language(), "");
  EXPECT_EQ(config.target_language(), "");
  EXPECT_THAT(config.preproc_source_todos(), ElementsAre("normalize"));
  EXPECT_THAT(config.postproc_todos(), ElementsAre("normalize_post"));
}

// MergeFrom appends repeated fields, so two configs for the same pair sit side by side in the
// spec. Only PrePostProcessor::Create refuses such a duplicate, when it indexes the configs.
TEST(PrePostProcessorSpecTest, MergeAppendsConfigsEvenForTheSamePair) {
  PrePostProcessorSpec into;
  *into.add_configs() = MakeConfig("en", "de", "a");
  into.add_source_languages("en");
  PrePostProcessorSpec from;
  *from.add_configs() = MakeConfig("en", "de", "b");
  from.add_source_languages("de");
  into.MergeFrom(from);
  ASSERT_EQ(into.configs_size(), 2);
  EXPECT_THAT(into.configs(0).preproc_source_todos(), ElementsAre("a"));
  EXPECT_THAT(into.configs(1).preproc_source_todos(), ElementsAre("b"));
  EXPECT_THAT(into.source_languages(), ElementsAre("en", "de"));
}

// For singular strings, MergeFrom takes the source's non-empty value and keeps the destination's
// where the source's is empty. Here the target becomes "fr" while the source stays "en".
TEST(PrePostProcessorSpecTest, MergeKeepsSingularStringsTheSourceLeavesEmpty) {
  PrePostProcessorSpec::Config into = MakeConfig("en", "de", "a");
  PrePostProcessorSpec::Config from;
  from.set_target_language("fr");
  into.MergeFrom(from);
  EXPECT_EQ(into.source_language(), "en");
  EXPECT_EQ(into.target_language(), "fr");
}

TEST(PrePostProcessorSpecTest, CopyFromItselfChangesNothing) {
  PrePostProcessorSpec spec;
  *spec.add_configs() = MakeConfig("en", "de", "a");
  // Copying a message onto itself must neither clear it nor double its repeated fields, so one
  // config stays one.
  spec.CopyFrom(spec);
  EXPECT_EQ(spec.configs_size(), 1);
}

TEST(PrePostProcessorSpecTest, RefusesInvalidUtf8InEveryStringField) {
  // "\xff" is never valid UTF-8; each wire form puts it into one string field.
  for (const std::string& wire : {
           Bytes("\x0a\x01\xff"), Bytes("\x12\x01\xff"), Bytes("\x22\x01\xff"),
           Bytes("\x1a\x03\x0a\x01\xff"), Bytes("\x1a\x03\x12\x01\xff"),
           Bytes("\x1a\x03\x1a\x01\xff"), Bytes("\x1a\x03\x22\x01\xff")}) {
    PrePostProcessorSpec spec;
    // The failure message reports only the wire size, not its bytes.
    EXPECT_FALSE(spec.ParseFromString(wire)) << "wire of " << wire.size() << " bytes";
  }
}

TEST(PrePostProcessorSpecTest, UnknownFieldsAreWrittenAfterKnownOnes) {
  // Field 9 varint 1 before field 4 "c".
  const std::string unknown = Bytes("\x48\x01");
  const std::string known = Bytes("\x22\x01" "c");
  PrePostProcessorSpec spec;
  // Parsing keeps the unknown field rather than dropping it.
  ASSERT_TRUE(spec.ParseFromString(unknown + known));
  EXPECT_THAT(spec.preproc_components(), ElementsAre("c"));
  // Re-serialization writes the kept unknown bytes after the known fields, so the output is not
  // byte-identical to the input although nothing changed.
  EXPECT_EQ(spec.SerializeAsString(), known + unknown);
}

// Unlike the spec, these params keep field presence. A field present on the wire with empty
// content still reports presence and is written back, so the bytes round-trip exactly.
TEST(SentencePieceModelParamsTest, KeepsPresenceAndAcceptsAnyBytes) {
  SentencePieceModelParams params;
  EXPECT_FALSE(params.has_model_filename());
  // Proto2 strings are not checked for UTF-8.
  ASSERT_TRUE(params.ParseFromString(Bytes("\x0a\x01\xff\x12\x00")));
  EXPECT_EQ(params.model_filename(), "\xff");
  EXPECT_TRUE(params.has_auxiliary());
  EXPECT_EQ(params.SerializeAsString(), Bytes("\x0a\x01\xff\x12\x00"));
}

}  // namespace
}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
