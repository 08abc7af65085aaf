/*
 * Tests Dictionary over small images built with ReverseDictionaryCodec. It covers prefix and exact
 * lookups, how the callback's kContinue, kSkipKey and kStop answers steer them, accent and
 * frequent part-of-speech decoding, and the value kinds of the reading-keyed codec. It also covers
 * Init failures, keys that end inside a character, damaged images, concurrent lookups and writing
 * fuzz seeds. RecordingCallback turns each OnKey and OnToken call into a line of text, so each
 * test compares the whole call sequence. DictionaryTest builds one image in SetUp and reuses one
 * callback, clearing its events before each lookup.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dictionary.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/reverse_dictionary_codec.h"
#include "testing/kestrin/dictionary_image_writer.h"
#include "testing/kestrin/louds_trie_builder.h"
#include "testing/scoped_log_collector.h"

namespace i18n_kestrin {
namespace tokenizer {
namespace {

using dictionary::Token;
using dictionary::TokenInfo;
using kestrin_testing::DictionaryEntry;
using kestrin_testing::MakeToken;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Result = Dictionary::Callback::ResultType;

// Records every call as text and answers as told.
class RecordingCallback : public Dictionary::Callback {
 public:
  Result OnKey(absl::string_view key) override {
    events.push_back(absl::StrCat("key ", key));
    return on_key(key);
  }
  Result OnToken(absl::string_view key, const Token& token) override {
    // Each token must carry the same key that is passed alongside it.
    EXPECT_EQ(token.key, key);
    // Lines read "key value cost lid/rid", for example "東 ひがし 100 1/1".
    events.push_back(absl::StrCat(key, " ", token.value, " ", token.cost, " ", token.lid, "/",
                                  token.rid));
    return on_token(key, token);
  }

  std::vector<std::string> events;
  // Both answers default to kContinue, so a test overrides only the answer it steers.
  std::function<Result(absl::string_view)> on_key = [](absl::string_view) {
    return Callback::kContinue;
  };
  std::function<Result(absl::string_view, const Token&)> on_token =
      [](absl::string_view, const Token&) { return Callback::kContinue; };
};

// 東, 東京 and 東京都 nest, so "東京都庁" has three prefix keys. 橋 carries an accent, and 世紀 uses frequent
// parts of speech, one of them with an index outside the table.
std::vector<DictionaryEntry> Entries() {
  std::vector<DictionaryEntry> entries;
  auto add = [&entries](const std::string& key, std::vector<TokenInfo> tokens) {
    entries.push_back({key, std::move(tokens)});
  };
  std::vector<TokenInfo> tokens;
  tokens.push_back(MakeToken("ひがし", 100, 1, 1));
  tokens.push_back(MakeToken("あずま", 200, 2, 3));
  add("東", std::move(tokens));
  tokens.clear();
  tokens.push_back(MakeToken("とうきょう", 300, 4, 4));
  add("東京", std::move(tokens));
  tokens.clear();
  tokens.push_back(MakeToken("とうきょうと", 400, 5, 6));
  add("東京都", std::move(tokens));
  tokens.clear();
  tokens.push_back(MakeToken("きょうと", 500, 7, 7));
  add("京都", std::move(tokens));
  tokens.clear();
  tokens.push_back(MakeToken("はし", 600, 8, 8));
  // The accent type 1 shows up in lookups as the suffix "_1" on this token's value.
  tokens.back().accent_kind = TokenInfo::kAccentInFlags;
  tokens.back().accent_type = 1;
  tokens.push_back(MakeToken("はし", 601, 8, 8));
  add("橋", std::move(tokens));
  tokens.clear();
  tokens.push_back(MakeToken("せいき", 700, 0, 0));
  tokens.back().pos_kind = TokenInfo::kPosFrequent;
  // Index 3 selects kFrequentPos[3] = 0x00070008, which the lookup reports as lid 7 and rid 8.
  tokens.back().frequent_pos_index = 3;
  tokens.push_back(MakeToken("ーー～", 701, 0, 0));
  tokens.back().pos_kind = TokenInfo::kPosFrequent;
  tokens.back().frequent_pos_index = 9;  // outside the table
  add("世紀", std::move(tokens));
  return entries;
}

// Four words. As the expectations show, the high 16 bits give the lid and the low 16 bits the rid,
// so 0x00070008 gives 7/8.
const std::vector<uint32_t> kFrequentPos = {0x00010002, 0x00030004, 0x00050006, 0x00070008};

class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = kestrin_testing::WriteDictionaryImage(codec_, Entries(), kFrequentPos);
    ASSERT_TRUE(dictionary_.Init(&codec_, image_.data(), image_.size()));
  }

  // Events are cleared first, so each helper returns only the calls from its own lookup.
  std::vector<std::string> Prefix(const std::string& text) {
    callback_.events.clear();
    dictionary_.LookupPrefix(text, &callback_);
    return callback_.events;
  }

  std::vector<std::string> Exact(const std::string& key) {
    callback_.events.clear();
    dictionary_.LookupExact(key, &callback_);
    return callback_.events;
  }

  ReverseDictionaryCodec codec_;
  std::string image_;
  Dictionary dictionary_;
  RecordingCallback callback_;
};

TEST_F(DictionaryTest, PrefixLookupOffersEveryPrefixKeyWithItsTokens) {
  // Keys come shortest first, each followed by its tokens in stored order.
  EXPECT_THAT(Prefix("東京都庁"),
              ElementsAre("key 東", "東 ひがし 100 1/1", "東 あずま 200 2/3", "key 東京",
                          "東京 とうきょう 300 4/4", "key 東京都", "東京都 とうきょうと 400 5/6"));
  EXPECT_THAT(Prefix("京都"), ElementsAre("key 京都", "京都 きょうと 500 7/7"));
  EXPECT_THAT(Prefix("庁"), IsEmpty());
  // Neither a text with no stored prefix nor an empty text produces any call.
  EXPECT_THAT(Prefix(""), IsEmpty());
}

TEST_F(DictionaryTest, CallbackAnswersSteerThePrefixLookup) {
  // kSkipKey from OnKey still announces 東京 but drops its tokens, and the lookup goes on to 東京都.
  callback_.on_key = [](absl::string_view key) {
    return key == "東京" ? Dictionary::Callback::kSkipKey : Dictionary::Callback::kContinue;
  };
  EXPECT_THAT(Prefix("東京都"),
              ElementsAre("key 東", "東 ひがし 100 1/1", "東 あずま 200 2/3", "key 東京",
                          "key 東京都", "東京都 とうきょうと 400 5/6"));

  callback_.on_key = [](absl::string_view) { return Dictionary::Callback::kContinue; };
  // kStop from OnToken ends the whole lookup after the first token.
  callback_.on_token = [](absl::string_view, const Token&) { return Dictionary::Callback::kStop; };
  EXPECT_THAT(Prefix("東京都"), ElementsAre("key 東", "東 ひがし 100 1/1"));

  // kSkipKey from OnToken drops the rest of that key's tokens (あずま) and moves on to the next key.
  callback_.on_token = [](absl::string_view, const Token&) {
    return Dictionary::Callback::kSkipKey;
  };
  EXPECT_THAT(Prefix("東京"),
              ElementsAre("key 東", "東 ひがし 100 1/1", "key 東京", "東京 とうきょう 300 4/4"));

  // kStop from OnKey ends the lookup before any token.
  callback_.on_key = [](absl::string_view) { return Dictionary::Callback::kStop; };
  EXPECT_THAT(Prefix("東京"), ElementsAre("key 東"));
}

TEST_F(DictionaryTest, ExactLookupOffersOnlyTheWholeKey) {
  EXPECT_THAT(Exact("東京"), ElementsAre("key 東京", "東京 とうきょう 300 4/4"));
  EXPECT_THAT(Exact("東京都庁"), IsEmpty());
  EXPECT_THAT(Exact("京"), IsEmpty());  // only a prefix of a stored key
  callback_.on_token = [](absl::string_view, const Token&) {
    return Dictionary::Callback::kSkipKey;
  };
  EXPECT_THAT(Exact("東"), ElementsAre("key 東", "東 ひがし 100 1/1"));
  callback_.on_key = [](absl::string_view) { return Dictionary::Callback::kSkipKey; };
  // kSkipKey from OnKey leaves only the key line, with no tokens.
  EXPECT_THAT(Exact("東"), ElementsAre("key 東"));
}

TEST_F(DictionaryTest, AccentsAndFrequentPartsOfSpeech) {
  EXPECT_THAT(Exact("橋"), ElementsAre("key 橋", "橋 はし_1 600 8/8", "橋 はし 601 8/8"));
  // Index 3 takes the fourth word; an index outside the table gives the ids 0.
  EXPECT_THAT(Exact("世紀"),
              ElementsAre("key 世紀", "世紀 せいき 700 7/8", "世紀 ーー～ 701 0/0"));
}

TEST(DictionaryValueKindsTest, KeyAndKatakanaKeyValues) {
  // The reverse codec stores a value id in every token; the reading-keyed layout has the value
  // kinds that take the key itself.
  const dictionary::InternalSystemDictionaryCodec codec;
  std::vector<DictionaryEntry> entries;
  std::vector<TokenInfo> tokens;
  // The katakana-key kind gives カナ and the key kind gives かな. The explicit value is 仮名. The last
  // token repeats the previous value and previous ids, so it reports 2/2 instead of its own 3/3.
  tokens.push_back(MakeToken("", 10, 1, 1));
  tokens.back().value_type = TokenInfo::kValueIsKatakanaKey;
  tokens.push_back(MakeToken("", 20, 1, 1));
  tokens.back().value_type = TokenInfo::kValueIsKey;
  tokens.push_back(MakeToken("仮名", 30, 2, 2));
  tokens.push_back(MakeToken("", 40, 3, 3));
  tokens.back().value_type = TokenInfo::kValueSameAsPrevious;
  tokens.back().pos_kind = TokenInfo::kPosSameAsPrevious;
  entries.push_back({"かな", std::move(tokens)});
  const std::string image = kestrin_testing::WriteDictionaryImage(codec, entries, {});
  Dictionary dictionary;
  ASSERT_TRUE(dictionary.Init(&codec, image.data(), image.size()));
  RecordingCallback callback;
  dictionary.LookupExact("かな", &callback);
  EXPECT_THAT(callback.events, ElementsAre("key かな", "かな カナ 10 1/1", "かな かな 20 1/1",
                                           "かな 仮名 30 2/2", "かな 仮名 40 2/2"));
}

TEST(DictionaryInitTest, FailuresAreLoggedAndReported) {
  const ReverseDictionaryCodec codec;
  // A one-key trie, a one-entry array and 4 zero bytes are enough for Init to succeed, as the last
  // Init in this test shows.
  const std::string trie = kestrin_testing::BuildLoudsTrie({"\x02"}).image;
  const std::string array = kestrin_testing::BuildBitVectorBasedArray({"x"}, 0, 1);
  const std::string pos(4, '\0');
  std::string bad_trie = trie;
  // A bad value in this header field makes the key trie refuse to open.
  bad_trie[8] = 7;  // num_character_bits
  struct Case {
    std::string image;
    std::string error;
  };
  // Each case leaves out or spoils one section. Contains is used because Init may log further
  // lines around the expected one.
  const std::vector<Case> cases = {
      {kestrin_testing::WriteSectionsImage({{"value", trie}, {"tokens", array}, {"freq_pos", pos}}),
       "Failed to open key trie image."},
      {kestrin_testing::WriteSectionsImage(
           {{"key", bad_trie}, {"value", trie}, {"tokens", array}, {"freq_pos", pos}}),
       "Failed to open key trie image."},
      {kestrin_testing::WriteSectionsImage({{"key", trie}, {"tokens", array}, {"freq_pos", pos}}),
       "Failed to open value trie image."},
      {kestrin_testing::WriteSectionsImage({{"key", trie}, {"value", trie}, {"freq_pos", pos}}),
       "Failed to open token array image."},
      {kestrin_testing::WriteSectionsImage({{"key", trie}, {"value", trie}, {"tokens", array}}),
       "Failed to get frequent pos section."},
      {"not a dictionary", "Failed to open a dictionary file from image"},
  };
  for (const Case& c : cases) {
    testing_util::ScopedLogCollector log;
    Dictionary dictionary;
    EXPECT_FALSE(dictionary.Init(&codec, c.image.data(), c.image.size()));
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), ::testing::Contains(c.error));
  }
  testing_util::ScopedLogCollector log;
  Dictionary dictionary;
  const std::string good =
      kestrin_testing::WriteSectionsImage({{"key", trie}, {"value", trie}, {"tokens", array},
                                           {"freq_pos", pos}});
  // A null codec is rejected with its own message. The same image then opens with a codec, so this
  // failure comes from the null codec alone.
  EXPECT_FALSE(dictionary.Init(nullptr, good.data(), good.size()));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("codec must not be nullptr"));
  EXPECT_TRUE(dictionary.Init(&codec, good.data(), good.size()));
}

// Writes the key "cut" as the first byte of the encoding of "東" and every other key as usual, so
// that the key trie marks a key ending inside one character's bytes.
class CutKeyCodec : public ReverseDictionaryCodec {
 public:
  void EncodeKey(absl::string_view source, std::string* output) const override {
    if (source != "cut") return ReverseDictionaryCodec::EncodeKey(source, output);
    std::string whole;
    ReverseDictionaryCodec::EncodeKey("東", &whole);
    // Keeps only the first byte of 東's encoding, so the stored key ends inside a character.
    output->assign(whole, 0, 1);
  }
};

TEST(DictionaryCorruptionTest, KeysEndingInsideACharacterAreNotOffered) {
  std::vector<DictionaryEntry> entries;
  entries.push_back({"cut", {}});
  entries.back().tokens.push_back(MakeToken("な", 1, 1, 1));
  entries.push_back({"東京", {}});
  entries.back().tokens.push_back(MakeToken("とうきょう", 300, 4, 4));
  const std::string image =
      kestrin_testing::WriteDictionaryImage(CutKeyCodec(), entries, kFrequentPos);
  const ReverseDictionaryCodec codec;
  Dictionary dictionary;
  // The image is written with CutKeyCodec but read with the plain codec. Looking up 東京都 passes
  // through the cut key's byte, yet only 東京 may be offered.
  ASSERT_TRUE(dictionary.Init(&codec, image.data(), image.size()));
  RecordingCallback callback;
  dictionary.LookupPrefix("東京都", &callback);
  EXPECT_THAT(callback.events, ElementsAre("key 東京", "東京 とうきょう 300 4/4"));
}

// Cut and scrambled images either fail to open or answer lookups without reading outside their
// bytes (the sanitizers watch every case).
TEST(DictionaryCorruptionTest, DamagedImagesStayInsideTheirBytes) {
  const ReverseDictionaryCodec codec;
  const std::string image = kestrin_testing::WriteDictionaryImage(codec, Entries(), kFrequentPos);
  std::mt19937 rng(23);
  int opened = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = image;
    if (round % 4 == 0) {
      // rng() % size lies between 0 and size - 1, so a cut image is always shorter than the
      // original and may be empty.
      bytes.resize(rng() % bytes.size());
    } else {
      for (int change = 0; change < 1 + round % 3; ++change) {
        // One to three bytes change, never within the first 4, so the magic survives.
        bytes[4 + rng() % (bytes.size() - 4)] = static_cast<char>(rng());
      }
    }
    const std::unique_ptr<char[]> copy(new char[bytes.size()]);
    bytes.copy(copy.get(), bytes.size());
    testing_util::ScopedLogCollector log;
    Dictionary dictionary;
    // Images that fail Init are skipped. For the rest, lookup results are not checked; the lookups
    // only have to run inside the copy's bytes.
    if (!dictionary.Init(&codec, copy.get(), bytes.size())) continue;
    ++opened;
    RecordingCallback callback;
    for (const char* text : {"東京都庁", "京都", "橋", "世紀", "かな"}) {
      dictionary.LookupPrefix(text, &callback);
      dictionary.LookupExact(text, &callback);
    }
  }
  // At least one damaged image must open, or the lookups above were never exercised.
  EXPECT_GT(opened, 0);
}

TEST_F(DictionaryTest, ConcurrentLookupsAgree) {
  // The expected sequence comes from the shared fixture callback before any thread starts. Each
  // thread records into its own callback.
  const std::vector<std::string> expected = Prefix("東京都庁");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, &expected] {
      for (int i = 0; i < 200; ++i) {
        RecordingCallback callback;
        dictionary_.LookupPrefix("東京都庁", &callback);
        EXPECT_EQ(callback.events, expected);
      }
    });
  }
  // All threads are joined before `expected` and the fixture go out of scope.
  for (std::thread& thread : threads) thread.join();
}

// Writes the seed corpus of kestrin_dictionary_fuzzer into the directory named by
// KESTRIN_DICTIONARY_FUZZ_SEEDS; does nothing otherwise.
TEST(DictionaryFuzzSeeds, WriteWhenAsked) {
  const char* directory = std::getenv("KESTRIN_DICTIONARY_FUZZ_SEEDS");
  if (directory == nullptr) GTEST_SKIP() << "KESTRIN_DICTIONARY_FUZZ_SEEDS not set";
  const ReverseDictionaryCodec codec;
  const std::string image = kestrin_testing::WriteDictionaryImage(codec, Entries(), kFrequentPos);
  // The seeds are the whole image, two truncations and an image with no sections at all.
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"whole", image},
      {"cut_half", image.substr(0, image.size() / 2)},
      {"cut_end", image.substr(0, image.size() - 4)},
      {"empty_image", kestrin_testing::WriteSectionsImage({})},
  };
  std::mt19937 rng(29);
  for (int i = 0; i < 4; ++i) {
    std::string bytes = image;
    // Each scrambled seed changes one byte past the magic.
    bytes[4 + rng() % (bytes.size() - 4)] = static_cast<char>(rng());
    seeds.push_back({absl::StrCat("scrambled_", i), bytes});
  }
  for (const auto& [name, bytes] : seeds) {
    // Each seed is written to its own file, named by its key.
    std::ofstream(absl::StrCat(directory, "/", name), std::ios::binary) << bytes;
  }
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_kestrin
