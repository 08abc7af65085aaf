/*
 * Tests the vocabulary reader: ids across blank, whitespace and unterminated lines, scores,
 * repeated words, the messages of format faults, unknown-word fallback and the fatal check on an
 * empty word.
 */
#include "nlp/lexiscop/nmt_decoder/vocab.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace varok_nmt {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// For a rejected text this records a failure and returns null, so each test asserts non-null
// before it uses the result.
std::unique_ptr<Vocab> MustCreate(const std::string& text) {
  absl::StatusOr<std::unique_ptr<Vocab>> vocab = Vocab::Create(text.data(), text.size());
  EXPECT_TRUE(vocab.ok()) << vocab.status();
  return vocab.ok() ? *std::move(vocab) : nullptr;
}

TEST(VocabTest, ReadsIdsSpecialWordsAndScores) {
  // The last line has no line feed; the blank line takes no id; the line of spaces does.
  const std::unique_ptr<Vocab> vocab =
      MustCreate("<unk>\n<s>\n</s>\r\n\nhello\t-1.5\n   \nworld");
  ASSERT_NE(vocab, nullptr);
  // The lines give "<unk>" 0, "<s>" 1 and "</s>\r" trimmed to "</s>" 2. The empty line gets
  // nothing, "hello" gets 3, the spaces get 4 as "", and "world" gets 5.
  EXPECT_EQ(vocab->size(), 6);
  EXPECT_EQ(vocab->unk_id(), 0);
  EXPECT_EQ(vocab->bos_id(), 1);
  EXPECT_EQ(vocab->eos_id(), 2);
  EXPECT_EQ(vocab->IdToWord(3), "hello");
  EXPECT_FLOAT_EQ(vocab->Prior(3), -1.5f);
  EXPECT_EQ(vocab->IdToWord(4), "");
  EXPECT_EQ(vocab->IdToWord(5), "world");
  EXPECT_FLOAT_EQ(vocab->Prior(5), 0.0f);
  EXPECT_EQ(vocab->IdToWord(6), "");
  EXPECT_EQ(vocab->IdToWord(-1), "");
  EXPECT_THAT(vocab->WordsToIds({"world", "hello", "</s>"}), ElementsAre(5, 3, 2));
}

TEST(VocabTest, FirstLineOfARepeatedWordKeepsTheWord) {
  const std::unique_ptr<Vocab> vocab = MustCreate("<unk>\n<s>\n</s>\na\nb\na\t2\nin ner");
  ASSERT_NE(vocab, nullptr);
  // The lines give a → 3, b → 4, the second a → 5 and "in ner" → 6. Lookup finds the first "a",
  // and the inner space survives trimming.
  EXPECT_THAT(vocab->WordsToIds({"a", "in ner"}), ElementsAre(3, 6));
  EXPECT_EQ(vocab->IdToWord(5), "a");
}

TEST(VocabTest, FormatFaultsAreInvalidArgument) {
  struct Case {
    std::string text;
    std::string want;
  };
  // A repeated special word fails at its second line, and a missing one fails only after the last
  // line.
  for (const Case& c : std::vector<Case>{
           {"<unk>\n<s>\n", "-1 != eos_id_"},
           {"<s>\n</s>\n", "-1 != unk_id_"},
           {"<unk>\n</s>\n", "-1 != bos_id_"},
           {"<unk>\n<s>\n</s>\n<unk>\n", "-1 == unk_id_"},
           {"<unk>\n<s>\n</s>\n<s>\n", "-1 == bos_id_"},
           {"<unk>\n<s>\n</s>\n</s>\n", "-1 == eos_id_"},
           {"<unk>\n<s>\n</s>\nx\tnot-a-number\n", "strings::safe_strtof(item.second, &prior)"},
           {"<unk>\n<s>\n</s>\nx\t1.0\t2.0\n", "strings::safe_strtof(item.second, &prior)"},
           {"", "-1 != unk_id_"},
       }) {
    absl::StatusOr<std::unique_ptr<Vocab>> vocab = Vocab::Create(c.text.data(), c.text.size());
    ASSERT_FALSE(vocab.ok()) << c.text;
    EXPECT_EQ(vocab.status().code(), absl::StatusCode::kInvalidArgument) << c.text;
    EXPECT_THAT(vocab.status().message(), HasSubstr(c.want)) << c.text;
  }
}

TEST(VocabTest, UnknownWordsTakeTheirUnkClassWord) {
  const std::unique_ptr<Vocab> vocab =
      MustCreate("<unk>\n<s>\n</s>\nh_<unk>_o\nknown\n<_<unk>_>");
  ASSERT_NE(vocab, nullptr);
  // The ids are 0 "<unk>", 3 "h_<unk>_o", 4 "known" and 5 "<_<unk>_>", which is also unk-class.
  EXPECT_TRUE(vocab->IsUnkId(0));
  EXPECT_TRUE(vocab->IsUnkId(3));
  EXPECT_TRUE(vocab->IsUnkId(5));
  EXPECT_FALSE(vocab->IsUnkId(4));
  EXPECT_EQ(Vocab::ConvertToUnk("hello"), "h_<unk>_o");
  // A multi-byte character contributes one byte only.
  EXPECT_EQ(Vocab::ConvertToUnk("\xC3\xA9t\xC3\xA9").size(), 9u);
  // "hello" and "hippo" both become "h_<unk>_o" (3). "help" becomes "h_<unk>_p", which is not
  // listed, so it gives 0. "" is never converted. "<unk>" is found as the unk id and is therefore
  // converted to "<_<unk>_>" (5).
  EXPECT_THAT(vocab->WordsToIds({"hello", "hippo", "help", "known", "", "<unk>"}),
              ElementsAre(3, 3, 0, 4, 0, 5));
}

TEST(VocabTest, EmptyWordListedInTheVocabularyKeepsItsId) {
  const std::unique_ptr<Vocab> vocab = MustCreate("<unk>\n<s>\n</s>\n \t");
  ASSERT_NE(vocab, nullptr);
  // The line " \t" yields the empty word as id 3, so "" is found directly instead of falling back
  // to the unk id.
  EXPECT_THAT(vocab->WordsToIds({""}), ElementsAre(3));
}

TEST(VocabDeathTest, ConvertToUnkOfAnEmptyWordIsAProgrammingError) {
  EXPECT_DEATH(Vocab::ConvertToUnk(""), "ConvertToUnk of an empty word");
}

}  // namespace
}  // namespace varok_nmt
