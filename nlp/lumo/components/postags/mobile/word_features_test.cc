/*
 * Tests the token-shape features through a sentence extractor parsed from a spec string and run
 * with an empty task context. Extract parses, sets up and initialises, then requests workspaces,
 * preprocesses and extracts. It returns the values, their names and each type's domain size, or ok
 * false when set-up fails. Cases cover each capitalisation class, the n-gram walker, hashed n-gram
 * options and word-byte positions from both ends.
 */
#include "nlp/lumo/components/postags/mobile/word_features.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/workspace.h"

namespace nlp_lumo {
namespace mobile {
namespace {

Sentence MakeSentence(const std::vector<std::string>& words) {
  Sentence sentence;
  for (const std::string& word : words) sentence.add_token()->set_word(word);
  return sentence;
}

// ok is false when the spec failed to parse, set up or initialise, and the vectors are then empty.
struct Extracted {
  bool ok = false;
  std::vector<FeatureValue> values;
  std::vector<FeatureValue> domain_sizes;
  std::vector<std::string> value_names;
};

Extracted Extract(const std::string& spec, const Sentence& sentence, int index) {
  Extracted result;
  SentenceExtractor extractor;
  TaskContext context;
  if (!extractor.Parse(spec) || !extractor.Setup(&context) || !extractor.Init(&context)) {
    return result;
  }
  result.ok = true;
  // Domain sizes are read right after Init, one per feature type in the spec.
  for (const FeatureType* type : extractor.feature_types()) {
    result.domain_sizes.push_back(type->GetDomainSize());
  }
  WorkspaceRegistry registry;
  extractor.RequestWorkspaces(&registry);
  WorkspaceSet workspaces;
  // Reset after the requests, so the set has a slot for each requested workspace before
  // Preprocess.
  workspaces.Reset(registry);
  extractor.Preprocess(&workspaces, &sentence);
  FeatureVector vector;
  extractor.ExtractFeatures(workspaces, sentence, index, &vector);
  for (int i = 0; i < vector.size(); ++i) {
    result.values.push_back(vector.value(i));
    result.value_names.push_back(vector.type(i)->GetFeatureValueName(vector.value(i)));
  }
  return result;
}

TEST(WordFeaturesTest, Capitalization) {
  struct Case {
    std::string spec;
    std::vector<std::string> words;
    int index;
    FeatureValue expected;
  };
  // Index 1 on one token and index -1 both lie outside and give 5. Without utf8 the escaped bytes
  // are not letters, so only "a" counts and gives 0. With utf8 the escaped character counts as
  // upper case, as its lone case shows.
  const Case cases[] = {
      {"capitalization", {"Hello", "x", "Hello"}, 0, 3},
      {"capitalization", {"Hello", "x", "Hello"}, 2, 2},
      {"capitalization", {"HELLO"}, 0, 1},
      {"capitalization", {"hello"}, 0, 0},
      {"capitalization", {"123"}, 0, 4},
      {"capitalization", {""}, 0, 4},
      {"capitalization", {"\xC3\x89" "a"}, 0, 0},
      {"capitalization(utf8=true)", {"\xC3\x89" "a"}, 0, 3},
      {"capitalization(utf8=true)", {"\xC3\x89"}, 0, 1},
      {"capitalization", {"Hello"}, 1, 5},
      {"capitalization", {"Hello"}, -1, 5},
  };
  for (const Case& c : cases) {
    const Extracted extracted = Extract(c.spec, MakeSentence(c.words), c.index);
    ASSERT_TRUE(extracted.ok) << c.spec;
    EXPECT_EQ(extracted.values, std::vector<FeatureValue>{c.expected}) << c.spec << " " << c.index;
    EXPECT_EQ(extracted.domain_sizes, std::vector<FeatureValue>{5});
  }
}

TEST(WordFeaturesTest, CapitalizationAfterSentenceBreak) {
  Sentence sentence = MakeSentence({"a", "Hello"});
  // A break level of SENTENCE_BREAK makes a mixed-case token a sentence start even when it is not
  // first.
  sentence.mutable_token(1)->set_break_level(Token::SENTENCE_BREAK);
  EXPECT_EQ(Extract("capitalization", sentence, 1).values, std::vector<FeatureValue>{3});
}

// Collects the n-grams of a word as strings, in callback order.
std::vector<std::string> Ngrams(int size, const std::string& word) {
  std::vector<std::string> ngrams;
  CharNgramExtractor(size).ProcessWord(word, [&](absl::string_view g) { ngrams.emplace_back(g); });
  return ngrams;
}

TEST(WordFeaturesTest, CharNgrams) {
  EXPECT_EQ(Ngrams(3, "ab"), std::vector<std::string>{});
  EXPECT_EQ(Ngrams(3, ""), std::vector<std::string>{});
  EXPECT_EQ(Ngrams(3, "^ab$"), (std::vector<std::string>{"^ab", "ab$"}));
  EXPECT_EQ(Ngrams(3, "abc"), (std::vector<std::string>{"abc"}));
  // Each escaped pair is stepped as one character, so size 1 yields three two-byte grams.
  EXPECT_EQ(Ngrams(1, "\xC3\xA9\xC3\xA8\xC3\xA0"),
            (std::vector<std::string>{"\xC3\xA9", "\xC3\xA8", "\xC3\xA0"}));
  EXPECT_EQ(Ngrams(2, "a\xE2\x82\xAC" "b"),
            (std::vector<std::string>{"a\xE2\x82\xAC", "\xE2\x82\xAC" "b"}));
  // A cut-off last character ends the walk without reading past the word.
  EXPECT_EQ(Ngrams(2, "a\xE2\x82"), (std::vector<std::string>{"a\xE2\x82"}));
}

TEST(WordFeaturesTest, HashedCharNgrams) {
  const Sentence sentence = MakeSentence({"ab", "\xC3\xA9\xC3\xA8\xC3\xA0"});
  // Default size 3 finds no trigram in "ab", so nothing is added.
  EXPECT_TRUE(Extract("hashed-char-ngrams", sentence, 0).values.empty());
  const Extracted terminated =
      Extract("hashed-char-ngrams(include_terminators=true,id_dim=50)", sentence, 0);
  ASSERT_EQ(terminated.values.size(), 2u);
  for (FeatureValue v : terminated.values) {
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 50);
  }
  EXPECT_EQ(terminated.domain_sizes, std::vector<FeatureValue>{50});
  // Size 1 on the three-character second word adds one value per character.
  EXPECT_EQ(Extract("hashed-char-ngrams(size=1)", sentence, 1).values.size(), 3u);
  // Index 2 is past the sentence; without use_outside nothing is added.
  EXPECT_TRUE(Extract("hashed-char-ngrams", sentence, 2).values.empty());
  const Extracted outside = Extract("hashed-char-ngrams(use_outside=true,id_dim=7)", sentence, 2);
  EXPECT_EQ(outside.values, std::vector<FeatureValue>{7});
  EXPECT_EQ(outside.domain_sizes, std::vector<FeatureValue>{8});
  // size=0 fails at Setup and the id_dim cases at Init, so each reports ok false.
  for (const char* bad : {"hashed-char-ngrams(size=0)", "hashed-char-ngrams(id_dim=0)",
                          "hashed-char-ngrams(id_dim=-3)"}) {
    EXPECT_FALSE(Extract(bad, sentence, 0).ok) << bad;
  }
}

TEST(WordFeaturesTest, WordByte) {
  const Sentence sentence = MakeSentence({"abc"});
  struct Case {
    std::string spec;
    int index;
    FeatureValue expected;
    std::string name;
  };
  const Case cases[] = {
      {"word-byte", 0, 97, "a"},         {"word-byte(-1)", 0, 99, "c"},
      {"word-byte(3)", 0, 256, "<NULL>"}, {"word-byte(-4)", 0, 256, "<NULL>"},
      {"word-byte", 1, 256, "<NULL>"},
  };
  for (const Case& c : cases) {
    const Extracted extracted = Extract(c.spec, sentence, c.index);
    ASSERT_TRUE(extracted.ok) << c.spec;
    EXPECT_EQ(extracted.values, std::vector<FeatureValue>{c.expected}) << c.spec;
    EXPECT_EQ(extracted.value_names, std::vector<std::string>{c.name}) << c.spec;
    EXPECT_EQ(extracted.domain_sizes, std::vector<FeatureValue>{257});
  }
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
