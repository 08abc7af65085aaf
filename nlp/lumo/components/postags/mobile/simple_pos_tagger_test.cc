/*
 * Tests the tagger on a model image from the reorder-model fixture. A complete image tags each
 * word, gives the same tags on a second pass and leaves an empty sentence empty. An image without
 * the pos network logs the missing input, reports invalid and leaves existing tags alone.
 */
#include "nlp/lumo/components/postags/mobile/simple_pos_tagger.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/in_memory_model.h"
#include "testing/lumo/reorder_model_fixture.h"
#include "testing/scoped_log_collector.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// One token per word, with only the word field set.
Sentence MakeSentence(const std::vector<std::string>& words) {
  Sentence sentence;
  for (const std::string& word : words) sentence.add_token()->set_word(word);
  return sentence;
}

std::vector<std::string> Tags(const Sentence& sentence) {
  std::vector<std::string> tags;
  for (const Token& token : sentence.token()) tags.push_back(token.tag());
  return tags;
}

TEST(SimplePOSTaggerTest, TagsByTheNetworksBestClass) {
  const std::string image = testing_lumo::ReorderModelImage();
  ScopedInMemoryModel model("pos-tagger-test", image);
  SimplePOSTagger tagger(&model);
  ASSERT_TRUE(tagger.IsValid());
  Sentence sentence = MakeSentence({"la", "casa", "blanca", "xyz"});
  tagger.Analyze(&sentence);
  // "xyz" scores every tag 0: the first, NOUN, wins the tie.
  EXPECT_THAT(Tags(sentence), ElementsAre("DET", "NOUN", "ADJ", "NOUN"));
  // A second pass over tagged tokens gives the same tags, since each call starts with fresh
  // workspaces and overwrites every tag.
  tagger.Analyze(&sentence);
  EXPECT_THAT(Tags(sentence), ElementsAre("DET", "NOUN", "ADJ", "NOUN"));
  Sentence empty;
  tagger.Analyze(&empty);
  EXPECT_EQ(empty.token_size(), 0);
}

TEST(SimplePOSTaggerTest, MissingNetworkTagsNothing) {
  testing_lumo::ReorderModelOptions options;
  options.with_pos_network = false;
  const std::string image = testing_lumo::ReorderModelImage(options);
  ScopedInMemoryModel model("pos-tagger-test", image);
  testing_util::ScopedLogCollector log;
  SimplePOSTagger tagger(&model);
  EXPECT_FALSE(tagger.IsValid());
  EXPECT_THAT(log.texts(), Contains("Unable to find pos-network TaskInput bytes"));
  Sentence sentence = MakeSentence({"la"});
  sentence.mutable_token(0)->set_tag("KEEP");
  // The invalid tagger has no inner tagger, so the preset tag survives.
  tagger.Analyze(&sentence);
  EXPECT_THAT(Tags(sentence), ElementsAre("KEEP"));
  // A null context stops the constructor at its first check.
  SimplePOSTagger no_context(nullptr);
  EXPECT_FALSE(no_context.IsValid());
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
