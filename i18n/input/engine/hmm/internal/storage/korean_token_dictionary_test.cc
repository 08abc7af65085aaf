/*
 * Tests KoreanTokenDictionary's handling of Hangul: spelling precomposed syllables as
 * compatibility jamo, persisting and reloading images whose failed loads leave the current
 * contents in place, and turning token ids into positions and strings. It also covers splitting
 * encoded strings and lookups through the depth-first and breadth-first iterators. Most tests
 * build the same seven-token dictionary through Korean(), with ids that OR a source bit, a
 * category bit and a small number. Breadth-first tests feed lattice edges made by Edge() and read
 * every entry back through Collect(), which also fetches each entry's status, range, weight and
 * path.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_token_dictionary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "testing/korean_token_dictionary_fixtures.h"
#include "testing/token_dictionary_fixtures.h"
#include "util/utf8/internal/rune.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::korean_token_dictionary_testing::BuildKoreanParts;
using ::korean_token_dictionary_testing::BuildKoreanTokenDictionary;
using ::korean_token_dictionary_testing::KoreanImageOf;
using ::korean_token_dictionary_testing::RawKoreanImage;
using ::testing::ElementsAre;
using ::token_dictionary_testing::ChunkOf;
using ::token_dictionary_testing::TokenDictionaryParts;
using ::token_dictionary_testing::TokenEntry;
using Input = TokenDictionaryBFSIterator::TokenDictBFSIteratorInput;
using IteratorPtr = std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter>;
using BFSIteratorPtr = std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter>;
using lib::lattice::EdgeStub;

// Stored tokens carry kSource; the ids the iterators make for pushed target characters carry
// kTarget, with the character's code point in the low bits (for example kTarget | kCategory1 |
// 0xAC00 for U+AC00).
constexpr uint64_t kSource = uint64_t{1} << 23;
constexpr uint64_t kTarget = uint64_t{1} << 24;
// The dictionary ORs this bit into the target ids it makes, matching the category 1 that Korean()
// builds with, so the expected ids below include it too.
constexpr uint64_t kCategory1 = uint64_t{1} << 29;
// Language id handed to the builder and expected on every source token value; 26, used elsewhere
// in pushes and edges, matches this language, as the depth-first test's "any language" push shows.
constexpr int32_t kKorean = 9;

// Ids of the stored tokens of Tokens().
constexpr uint64_t kGa = kSource | kCategory1 | 1;
// Each low number here is one more than the token's position in the tables: kGa (1) is at position
// 0 and kGiyeok (7) at position 6, as the reverse-lookup test checks.
constexpr uint64_t kNa = kSource | kCategory1 | 2;
constexpr uint64_t kGak = kSource | kCategory1 | 3;
constexpr uint64_t kWa = kSource | kCategory1 | 4;
constexpr uint64_t kTyped = kSource | kCategory1 | 5;
constexpr uint64_t kEmpty = kSource | kCategory1 | 6;
constexpr uint64_t kGiyeok = kSource | kCategory1 | 7;

// Seven keys: jamo spellings of whole syllables, a key typed with a Latin letter before a
// syllable, the key "%" that the dictionary takes as its empty token, and a lone jamo that the
// breadth-first test reaches through a jamo edge.
std::vector<TokenEntry> Tokens() {
  return {{"\u3131\u314F", kGa},           {"\u3134\u314F", kNa},
          {"\u3131\u314F\u3131", kGak},    {"\u3147\u3157\u314F", kWa},
          {"a\uAC00", kTyped},             {"%", kEmpty},
          {"\u3131", kGiyeok}};
}

// Category 1, Korean, keys stored as given (or reversed).
std::unique_ptr<KoreanTokenDictionary> Korean(bool reversed = false) {
  // `reversed` is passed through to the builder; the reversed-keys test checks that it shows up in
  // keys_reversed() and changes which lookups match.
  return BuildKoreanTokenDictionary(Tokens(), 1, kKorean, reversed);
}

// Pads the trie's serialized size to the 8-byte boundary where the id tables begin, for example 13
// to 16 and 16 to 16.
size_t RoundUp8(size_t n) { return (n + 7) / 8 * 8; }

// GetJamoFromHangul returns whether the whole text was syllables; on failure the output keeps the
// jamo of the syllables read before the first non-syllable, so it is empty when the text does not
// start with one.
TEST(KoreanTokenDictionaryTest, SpellsSyllablesInCompatibilityJamo) {
  struct Case {
    std::string text;
    bool ok;
    std::string jamo;
  };
  const std::vector<Case> cases = {
      {"\uAC00", true, "\u3131\u314F"},
      {"\uAC01", true, "\u3131\u314F\u3131"},
      {"\uC640", true, "\u3147\u3157\u314F"},
      {"\uAC12", true, "\u3131\u314F\u3142\u3145"},
      {"\uAE4C", true, "\u3132\u314F"},               // a doubled initial stays one jamo
      {"\uD7A3", true, "\u314E\u3163\u314E"},          // the last syllable
      {"\uAC00\uB098", true, "\u3131\u314F\u3134\u314F"},
      {"", true, ""},
      {"a\uAC00", false, ""},                          // no syllable first: nothing spelled
      {"\uAC00a", false, "\u3131\u314F"},              // what came before stays
      {"\u3131", false, ""},                           // a jamo is no syllable
      {"\xEA\xB0", false, ""},                         // a cut-off syllable
  };
  for (const Case& c : cases) {
    // Starting from "stale" shows the output is replaced, not appended to, whether the call
    // succeeds or fails.
    std::string jamo = "stale";
    EXPECT_EQ(KoreanTokenDictionary::GetJamoFromHangul(c.text, &jamo), c.ok) << c.text;
    EXPECT_EQ(jamo, c.jamo) << c.text;
  }
}

// Walks all 11172 precomposed syllables, U+AC00 through U+D7A3, and checks every one spells to
// compatibility jamo only.
TEST(KoreanTokenDictionaryTest, EverySyllableSpellsTwoToFiveJamo) {
  for (int c = 0xAC00; c <= 0xD7A3; ++c) {
    char utf8[UTFmax];
    Rune rune = c;
    const std::string syllable(utf8, runetochar(utf8, &rune));
    std::string jamo;
    ASSERT_TRUE(KoreanTokenDictionary::GetJamoFromHangul(syllable, &jamo)) << std::hex << c;
    // Each compatibility jamo in U+3131..U+3163 takes three UTF-8 bytes, so a length that is no
    // multiple of three would mean a foreign character.
    ASSERT_EQ(jamo.size() % 3, 0u) << std::hex << c;
    const size_t count = jamo.size() / 3;
    // Two is an initial plus a simple vowel; five is an initial with a vowel split in two and a
    // final split in two, like U+C640 splits its vowel into ㅗ ㅏ and U+AC12 its final into ㅂ ㅅ.
    ASSERT_TRUE(count >= 2 && count <= 5) << std::hex << c;
    for (size_t i = 0; i < jamo.size(); i += 3) {
      Rune letter = 0;
      chartorune(&letter, jamo.data() + i);
      ASSERT_TRUE(letter >= 0x3131 && letter <= 0x3163) << std::hex << c;
    }
  }
}

TEST(KoreanTokenDictionaryTest, RoundTripsThroughPersistWithItsSize) {
  auto built = Korean();
  ASSERT_NE(built, nullptr);
  ASSERT_EQ(built->GetCategory(), 1);
  // KoreanImageOf persists the dictionary; its size must equal both the layout sum and what
  // GetSerializedSizeInBytes reports.
  const std::string image = KoreanImageOf(*built);
  TokenDictionaryParts parts = BuildKoreanParts(Tokens(), false);
  // The trie, then seven ids below 8 (3 bits, one word) and seven node ids (3 bits, one word),
  // each behind an 8-byte header, then three int32.
  EXPECT_EQ(image.size(), RoundUp8(parts.trie->GetSerializedSizeInBytes()) + 16 + 16 + 12);
  EXPECT_EQ(image.size(), built->GetSerializedSizeInBytes());
  // The image must match, byte for byte, the raw layout built from the same parts with category 1,
  // language kKorean and flags 0.
  EXPECT_EQ(image, RawKoreanImage(*parts.trie, parts.indexes, parts.node_ids, 1, kKorean, 0));

  const MemoryChunk chunk = ChunkOf(image);
  KoreanTokenDictionary loaded;
  // The count consumed is the whole image, so a caller can place another model right after it.
  absl::StatusOr<size_t> consumed = loaded.LoadFromMemoryChunk(chunk, "");
  ASSERT_TRUE(consumed.ok()) << consumed.status();
  EXPECT_EQ(*consumed, image.size());
  EXPECT_EQ(KoreanImageOf(loaded), image);
  EXPECT_EQ(loaded.GetCategory(), 1);
  EXPECT_EQ(loaded.GetLanguage(), kKorean);
  EXPECT_FALSE(loaded.keys_reversed());
  EXPECT_FALSE(loaded.IsTokenStringReversed());
  std::string key;
  // GetTokenByTokenId gives the key as stored, here the three jamo of U+C640.
  ASSERT_TRUE(loaded.GetTokenByTokenId(kWa, &key));
  EXPECT_EQ(key, "\u3147\u3157\u314F");
}

// A default-constructed dictionary reports category -2, language 26 and size 0, hands out no
// iterators, persists to nothing and resolves no id.
TEST(KoreanTokenDictionaryTest, UnloadedDictionaryAnswersDefaults) {
  KoreanTokenDictionary dictionary;
  EXPECT_EQ(dictionary.GetCategory(), -2);
  EXPECT_EQ(dictionary.GetLanguage(), 26);
  EXPECT_EQ(dictionary.GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(dictionary.GetIterator(), nullptr);
  EXPECT_EQ(dictionary.GetBFSIterator(), nullptr);
  EXPECT_EQ(dictionary.GetBFSIterator(DictionaryIteratorOptions()), nullptr);
  EXPECT_TRUE(KoreanImageOf(dictionary).empty());
  EXPECT_EQ(dictionary.GetPosByTokenId(kGa), -1);
  TokenValue value;
  value.id = kGa;
  std::string text;
  EXPECT_FALSE(dictionary.GetToken(value, &text));
  EXPECT_FALSE(dictionary.UpdateEncodedString(&value));

  // Built from parts that disagree: not loaded either.
  TokenDictionaryParts parts = BuildKoreanParts(Tokens(), false);
  // One extra id and node id make the tables longer than the trie's token count; a dictionary
  // built from such parts reports category -2 and gives no iterator, just as an unloaded one.
  parts.indexes.push_back(99);
  parts.node_ids.push_back(0);
  KoreanTokenDictionary unmatched(1, kKorean, false, parts.trie.release(),
                                  new FlatVector<64>(parts.indexes),
                                  new FlatVector<32>(parts.node_ids));
  EXPECT_EQ(unmatched.GetCategory(), -2);
  EXPECT_EQ(unmatched.GetIterator(), nullptr);
}

// Loading checks the sections in order (trie, token ids table, node ids table, then category,
// language and flags as int32 each, then whether trie and tables agree), and each failure returns
// kInternal with a message naming the first section that failed.
TEST(KoreanTokenDictionaryTest, RefusesBrokenImagesInOrderAndKeepsItsContents) {
  TokenDictionaryParts parts = BuildKoreanParts(Tokens(), false);
  // The good image uses category 3 and language 26 rather than Korean()'s 1 and kKorean, so a load
  // that took effect would show in the checks after every case.
  const std::string good = RawKoreanImage(*parts.trie, parts.indexes, parts.node_ids, 3, 26, 0);
  const size_t trie_end = RoundUp8(parts.trie->GetSerializedSizeInBytes());
  const size_t ids_end = trie_end + 16;
  const size_t nodes_end = ids_end + 16;
  // The tail is three int32, category, language and flags, twelve bytes after the node ids table.
  ASSERT_EQ(good.size(), nodes_end + 12);
  std::vector<uint64_t> longer_ids = parts.indexes;
  longer_ids.push_back(100);
  std::vector<uint32_t> longer_nodes = parts.node_ids;
  longer_nodes.push_back(0);
  struct Case {
    std::string image;
    std::string message;
  };
  const std::string prefix = "[KoreanTokenDictionary] ";
  const std::vector<Case> cases = {
      {"", "Failed to load the underlying trie."},
      {std::string(64, '\x7F'), "Failed to load the underlying trie."},
      {good.substr(0, trie_end), "Failed to load the token IDs table."},
      {good.substr(0, ids_end - 1), "Failed to load the token IDs table."},
      {good.substr(0, ids_end), "Failed to load the token node IDs table."},
      {good.substr(0, nodes_end + 3), "Failed to read in the category."},
      {good.substr(0, nodes_end + 4), "Failed to read in the language id."},
      {good.substr(0, nodes_end + 11), "Failed to read in the flags."},
      {RawKoreanImage(*parts.trie, longer_ids, parts.node_ids, 3, 26, 0),
       "Unmatched trie and tables."},
      {RawKoreanImage(*parts.trie, longer_ids, longer_nodes, 3, 26, 0),
       "Unmatched trie and tables."},
  };
  auto dictionary = Korean();
  for (const Case& c : cases) {
    const MemoryChunk chunk = ChunkOf(c.image);
    absl::StatusOr<size_t> result = dictionary->LoadFromMemoryChunk(chunk, "");
    ASSERT_FALSE(result.ok()) << c.message;
    EXPECT_EQ(result.status().code(), absl::StatusCode::kInternal);
    EXPECT_EQ(result.status().message(), prefix + c.message);
    EXPECT_EQ(dictionary->GetCategory(), 1);
    EXPECT_EQ(dictionary->GetLanguage(), kKorean);
    // Every failed load leaves the previous contents in place: category, language and the position
    // of kWa (number 4, position 3) are unchanged.
    EXPECT_EQ(dictionary->GetPosByTokenId(kWa), 3);
  }
}

// Covers id-to-position lookup and how source, target and unknown ids become strings.
TEST(KoreanTokenDictionaryTest, ReverseLookupOfIds) {
  auto dictionary = Korean();
  EXPECT_EQ(dictionary->GetPosByTokenId(kGa), 0);
  EXPECT_EQ(dictionary->GetPosByTokenId(kGiyeok), 6);
  EXPECT_EQ(dictionary->GetPosByTokenId(1), 0);  // only the low 21 bits count
  // A low number of 0 has no position, since here numbers 1 to 7 sit at positions 0 to 6; 8 is
  // past the seven tokens.
  EXPECT_EQ(dictionary->GetPosByTokenId(0), -1);
  EXPECT_EQ(dictionary->GetPosByTokenId(8), -1);
  std::string key;
  EXPECT_FALSE(dictionary->GetTokenByTokenId(kSource | 8, &key));

  TokenValue value;
  value.id = kGak;
  ASSERT_TRUE(dictionary->UpdateEncodedString(&value));
  // A source token's encoded string is a space followed by its key.
  EXPECT_EQ(value.encoded_string, " \u3131\u314F\u3131");
  std::string text;
  ASSERT_TRUE(dictionary->GetToken(value, &text));
  EXPECT_EQ(text, "\u3131\u314F\u3131");
  // A target id carries its character's code point in the low bits and encodes as that character
  // alone, with no leading space.
  value.id = kTarget | kCategory1 | 0xAC00;
  ASSERT_TRUE(dictionary->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "\uAC00");
  ASSERT_TRUE(dictionary->GetToken(value, &text));
  EXPECT_EQ(text, "\uAC00");
  value.id = (uint64_t{1} << 28) | 0x4E2D;  // unknown token: its code point
  ASSERT_TRUE(dictionary->GetToken(value, &text));
  EXPECT_EQ(text, "\u4E2D");
  // Number 9 names no stored token: both calls fail and the encoded string keeps its prior value.
  value.id = kSource | 9;
  value.encoded_string = "kept";
  EXPECT_FALSE(dictionary->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "kept");
  EXPECT_FALSE(dictionary->GetToken(value, &text));
}

// Splits an encoded string at spaces into token texts, each tagged with the dictionary's language;
// leading, doubled and trailing spaces give no empty texts, and text without a space stays one
// piece.
TEST(KoreanTokenDictionaryTest, SplitsEncodedStringsOnSpaces) {
  auto dictionary = Korean();
  struct Case {
    std::string encoded;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {" \u3131\u314F \u3134\u314F", {"\u3131\u314F", "\u3134\u314F"}},
      {"  \u3131\u314F  ", {"\u3131\u314F"}},
      {"\uAC00", {"\uAC00"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // The stale position, text and extra language entry show all three outputs are overwritten,
    // not appended to.
    int position = 5;
    std::vector<std::string> texts = {"old"};
    std::vector<int> languages = {0, 0};
    EXPECT_TRUE(
        dictionary->GetTokenStringsFromEncodedString(0, c.encoded, &position, &texts, &languages));
    EXPECT_EQ(texts, c.texts) << c.encoded;
    EXPECT_EQ(languages, std::vector<int>(c.texts.size(), kKorean)) << c.encoded;
    EXPECT_EQ(position, static_cast<int>(c.encoded.size())) << c.encoded;
  }
  int position = 0;
  std::vector<std::string> texts;
  std::vector<int> languages;
  dictionary->GetTokenStringsFromEncodedString(0, " \u3131\u314F \u3134\u314F", &position, &texts,
                                               &languages);
  // The position ends at the string's byte length: 14 is two spaces plus two texts of two jamo,
  // three bytes each.
  EXPECT_EQ(position, 14);
}

// PushSource spells the query as jamo when it starts with a syllable and otherwise looks it up as
// typed; each lookup yields exactly one value with score 0 and one segment, and is popped before
// the next push.
TEST(KoreanTokenDictionaryTest, DepthFirstLooksUpSyllablesAsJamo) {
  auto dictionary = Korean();
  struct Case {
    std::string text;
    uint64_t id;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {"\uAC00", kGa, " \u3131\u314F"},
      {"\uAC01", kGak, " \u3131\u314F\u3131"},
      {"\uC640", kWa, " \u3147\u3157\u314F"},
      {"\u3131\u314F", kGa, " \u3131\u314F"},  // typed as jamo: looked up as typed
      {"a\uAC00", kTyped, " a\uAC00"},          // no syllable first: looked up as typed
      {"%", kEmpty, " %"},
  };
  IteratorPtr it(dictionary->GetIterator());
  ASSERT_NE(it, nullptr);
  for (const Case& c : cases) {
    ASSERT_TRUE(it->PushSource(1, kKorean, c.text)) << c.text;
    EXPECT_EQ(it->GetNumQuerySegments(), 1);
    TokenValue value;
    ASSERT_TRUE(it->GetTokenValue(&value)) << c.text;
    EXPECT_EQ(value.id, c.id) << c.text;
    EXPECT_EQ(value.encoded_string, c.encoded) << c.text;
    EXPECT_EQ(value.language, kKorean);
    EXPECT_EQ(it->GetScore(), 0.0f);
    it->Next();
    EXPECT_TRUE(it->Done()) << c.text;
    EXPECT_TRUE(it->Pop());
  }
  // A push that finds nothing or clashes in category or language returns false and leaves no
  // segment to pop.
  EXPECT_FALSE(it->PushSource(1, kKorean, "\uB2E4"));  // not stored
  EXPECT_FALSE(it->PushSource(2, kKorean, "\uAC00"));  // category clash
  EXPECT_FALSE(it->PushSource(1, 0, "\uAC00"));        // language clash
  // Category -1 and language 26 match the dictionary's category 1 and language kKorean.
  EXPECT_TRUE(it->PushSource(-1, 26, "\uAC00"));       // any category, any language
  EXPECT_FALSE(it->PushSeparator());
  it->Reset();
  EXPECT_EQ(it->GetNumQuerySegments(), 0);
  // After Reset there is no segment, so Pop has nothing to remove and returns false.
  EXPECT_FALSE(it->Pop());
}

// A depth-first target push holds exactly one character: two characters or none are refused, and
// once it is pushed neither a second target nor a source push is accepted.
TEST(KoreanTokenDictionaryTest, DepthFirstHoldsOneTargetCharacter) {
  auto dictionary = Korean();
  IteratorPtr it(dictionary->GetIterator());
  EXPECT_FALSE(it->PushTarget(1, 26, "\uAC00\uB098"));
  EXPECT_FALSE(it->PushTarget(1, 26, ""));
  EXPECT_FALSE(it->PushTarget(2, 26, "\uAC00"));  // category clash
  EXPECT_FALSE(it->PushTarget(1, 0, "\uAC00"));   // language clash
  ASSERT_TRUE(it->PushTarget(-1, 26, "\uAC00"));
  EXPECT_FALSE(it->PushTarget(-1, 26, "\uB098"));
  EXPECT_FALSE(it->PushSource(-1, 26, "\uAC00"));
  EXPECT_EQ(it->GetNumQuerySegments(), 1);
  ASSERT_FALSE(it->Done());
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  // The id is made from the character itself: kTarget, the dictionary's category bit and the code
  // point of U+AC00.
  EXPECT_EQ(value.id, kTarget | kCategory1 | 0xAC00);
  EXPECT_EQ(value.encoded_string, "\uAC00");
  EXPECT_EQ(value.language, 26);  // the target's own language, not the dictionary's
  it->Next();
  EXPECT_TRUE(it->Done());
  // After Next the single target value is used up, so GetTokenValue fails.
  EXPECT_FALSE(it->GetTokenValue(&value));
  EXPECT_TRUE(it->Pop());
  EXPECT_EQ(it->GetNumQuerySegments(), 0);

  ASSERT_TRUE(it->PushSource(-1, 26, "\uAC00"));
  // The refusal goes the other way too: with a source segment pushed, a target push is refused.
  EXPECT_FALSE(it->PushTarget(-1, 26, "\uB098"));  // a source segment is pushed
}

// With reversed keys the depth-first push of U+C640 still finds kWa, and its encoded string is
// spelled in reading order, while GetToken returns the key in its stored, reversed order.
TEST(KoreanTokenDictionaryTest, ReversedKeysAreMatchedDepthFirstOnly) {
  auto dictionary = Korean(/*reversed=*/true);
  ASSERT_TRUE(dictionary->keys_reversed());
  IteratorPtr it(dictionary->GetIterator());
  ASSERT_TRUE(it->PushSource(-1, 26, "\uC640"));
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.id, kWa);
  EXPECT_EQ(value.encoded_string, " \u3147\u3157\u314F");  // un-reversed
  std::string text;
  ASSERT_TRUE(dictionary->GetToken(value, &text));
  EXPECT_EQ(text, "\u314F\u3157\u3147");  // the key as stored

  // The lattice search hands the jamo over unreversed: the reversed key is not spelled.
  BFSIteratorPtr bfs(dictionary->GetBFSIterator());
  Input input;
  input.start = 0;
  input.end = 1;
  input.text = "\uC640";
  input.can_start = input.can_continue = input.continuable = true;
  bfs->Add(input);
  bfs->PrepareEntries(1);
  // The same syllable given as a breadth-first edge finds nothing, since that path spells the jamo
  // in reading order against reversed keys.
  EXPECT_TRUE(bfs->Done());
}

TEST(KoreanTokenDictionaryTest, EmptyTokenIdIsFoundAtLoad) {
  // The dictionary built with the key "%" resolves kEmpty and overwrites the stale string with "
  // %".
  auto with_empty = Korean();
  TokenValue value;
  value.id = kEmpty;
  value.encoded_string = "stale";
  ASSERT_TRUE(with_empty->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, " %");

  // Without a key "%" there is no empty token; an id absent from the tables leaves nothing.
  auto without = BuildKoreanTokenDictionary({{"\u3131\u314F", kGa}}, 1, kKorean, false);
  value.id = kEmpty;
  value.encoded_string = "stale";
  EXPECT_FALSE(without->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "stale");
}

// Builds one breadth-first input with all three continuation flags set; by default it is a source
// edge with category -1 and language 26, which match this dictionary.
Input Edge(int start, int end, float weight, absl::string_view text, int edge_index,
           int type = SOURCE_TOKEN_INPUT, int category = -1, int language = 26) {
  Input input;
  input.start = start;
  input.end = end;
  input.weight = weight;
  input.text = text;
  input.edge_index = edge_index;
  input.can_start = true;
  input.can_continue = true;
  input.continuable = true;
  input.type = type;
  input.category = category;
  input.language = language;
  return input;
}

// One entry of a breadth-first walk; id and encoded are copied even when has_value is false, and
// then hold whatever the fresh TokenValue held.
struct Found {
  bool has_value;
  uint64_t id;
  std::string encoded;
  uint64_t status;
  lib::lattice::Range range;
  float weight;
  std::vector<EdgeStub> path;
};

// PrepareEntries(vertex) gathers the entries ending at that vertex; the loop reads each until
// Done, expecting the status, range, weight and reversed path to be available even for entries
// that have no token value.
std::vector<Found> Collect(TokenDictionaryBFSIterator* it, int vertex) {
  std::vector<Found> found;
  for (it->PrepareEntries(vertex); !it->Done(); it->Next()) {
    Found f;
    TokenValue value;
    EXPECT_TRUE(it->GetStatusId(&f.status));
    f.has_value = it->GetTokenValue(&value);
    EXPECT_TRUE(it->GetPathRange(f.status, &f.range));
    EXPECT_TRUE(it->GetPathWeight(f.status, &f.weight));
    EXPECT_TRUE(it->GetReversedLatticeEdgePath(f.status, &f.path));
    f.id = value.id;
    f.encoded = value.encoded_string;
    found.push_back(f);
  }
  return found;
}

// At vertex 1 only trie hits come out; at vertex 2 the targets ending there come first, then trie
// entries continued from earlier edges.
TEST(KoreanTokenDictionaryTest, BreadthFirstReadsTargetsFirstThenTheTrie) {
  auto dictionary = Korean();
  BFSIteratorPtr it(dictionary->GetBFSIterator());
  ASSERT_NE(it, nullptr);
  it->Add(Edge(0, 1, -1.0f, "\uAC00", 0));                      // spelled ㄱㅏ
  it->Add(Edge(0, 1, -2.0f, "\u3131", 1));                      // the jamo ㄱ
  it->Add(Edge(0, 1, -2.0f, "\uAC00", 2, SOURCE_TOKEN_INPUT, 2));  // category clash: ignored
  it->Add(Edge(1, 2, -0.5f, "\u314F", 0));                      // ㄱ + ㅏ
  it->Add(Edge(1, 2, -0.25f, "\uB098", 1, TARGET_TOKEN_INPUT));
  it->Add(Edge(1, 2, -0.75f, "\uB098\uB098", 2, TARGET_TOKEN_INPUT));
  it->Add(Edge(1, 2, 0.0f, "\uB098", 3, TARGET_TOKEN_INPUT, -1, 0));  // language clash

  // The syllable edge spells ㄱㅏ (kGa), the jamo edge gives ㄱ (kGiyeok), and the category-2 edge
  // adds nothing; the two may come in either order.
  std::vector<Found> at1 = Collect(it.get(), 1);
  ASSERT_EQ(at1.size(), 2u);
  std::vector<uint64_t> ids = {at1[0].id, at1[1].id};
  EXPECT_THAT(ids, ::testing::UnorderedElementsAre(kGa, kGiyeok));
  for (const Found& f : at1) {
    EXPECT_TRUE(f.has_value);
    // A zero high word in the status marks a trie entry; target entries below carry 1 there.
    EXPECT_EQ(f.status >> 32, 0u);
    EXPECT_EQ(f.range.start, 0);
    EXPECT_EQ(f.range.end, 1);
  }

  std::vector<Found> at2 = Collect(it.get(), 2);
  ASSERT_EQ(at2.size(), 3u);
  EXPECT_TRUE(at2[0].has_value);
  EXPECT_EQ(at2[0].id, kTarget | kCategory1 | 0xB098);
  EXPECT_EQ(at2[0].encoded, "\uB098");
  // Status of the first target: 1 in the high word and the end vertex 2 in the low bits; the
  // second target at the same vertex differs only by bit 16.
  EXPECT_EQ(at2[0].status, (uint64_t{1} << 32) | 2);
  EXPECT_EQ(at2[0].range.start, 1);
  // A target's weight is its edge's own weight, -0.25.
  EXPECT_FLOAT_EQ(at2[0].weight, -0.25f);
  // EdgeStub holds the end vertex and the edge_index given to Edge(), here vertex 2 and edge 1.
  EXPECT_THAT(at2[0].path, ElementsAre(EdgeStub{2, 1}));
  EXPECT_FALSE(at2[1].has_value);  // a target of two characters: logged and skipped
  EXPECT_EQ(at2[1].status, (uint64_t{1} << 32) | (uint64_t{1} << 16) | 2);
  EXPECT_THAT(at2[1].path, ElementsAre(EdgeStub{2, 2}));
  EXPECT_TRUE(at2[2].has_value);
  // ㄱ from edge 0→1 plus ㅏ from edge 1→2 spells ㄱㅏ again, so kGa comes back spanning 0..2 with
  // weight -2.0 + -0.5 = -2.5.
  EXPECT_EQ(at2[2].id, kGa);
  EXPECT_EQ(at2[2].encoded, " \u3131\u314F");
  EXPECT_EQ(at2[2].status >> 32, 0u);
  EXPECT_EQ(at2[2].range.start, 0);
  EXPECT_EQ(at2[2].range.end, 2);
  EXPECT_FLOAT_EQ(at2[2].weight, -2.5f);
  // The path lists its edges last to first: the edge ending at vertex 2, then the one ending at
  // vertex 1.
  ASSERT_EQ(at2[2].path.size(), 2u);
  EXPECT_EQ(at2[2].path[0].vertex, 2);
  EXPECT_EQ(at2[2].path[1].vertex, 1);

  std::vector<EdgeStub> path;
  // A target status naming vertex 7 has no path, since no edge ends there.
  EXPECT_FALSE(it->GetReversedLatticeEdgePath((uint64_t{1} << 32) | 7, &path));  // no vertex 7
  // After ResetFrom(2) vertex 2 yields nothing, while vertex 1 still yields its two entries.
  it->ResetFrom(2);
  EXPECT_TRUE(it->Done());
  EXPECT_TRUE(Collect(it.get(), 2).empty());
  EXPECT_EQ(Collect(it.get(), 1).size(), 2u);
}

// Targets with a negative start, zero length or an end of 0x8000 are dropped without any entry;
// one ending at 0x7FFF still yields one.
TEST(KoreanTokenDictionaryTest, BreadthFirstIgnoresTargetsNoStatusIdCanHold) {
  auto dictionary = Korean();
  BFSIteratorPtr it(dictionary->GetBFSIterator());
  it->Add(Edge(-1, 1, 0, "\uB098", 0, TARGET_TOKEN_INPUT));
  it->Add(Edge(2, 2, 0, "\uB098", 0, TARGET_TOKEN_INPUT));
  it->Add(Edge(0, 0x8000, 0, "\uB098", 0, TARGET_TOKEN_INPUT));
  it->Add(Edge(0x7FFE, 0x7FFF, 0, "\uB098", 0, TARGET_TOKEN_INPUT));
  EXPECT_TRUE(Collect(it.get(), 1).empty());
  EXPECT_TRUE(Collect(it.get(), 2).empty());
  EXPECT_TRUE(Collect(it.get(), 0x8000).empty());
  EXPECT_EQ(Collect(it.get(), 0x7FFF).size(), 1u);
}

// The factory builds the dictionary from its registered name, the alias maps that name to itself,
// and a load through the DataModelInterface pointer makes the same object usable for lookups.
TEST(KoreanTokenDictionaryTest, IsCreatedByItsRegisteredName) {
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("KoreanTokenDictionary"));
  auto* dictionary = dynamic_cast<KoreanTokenDictionary*>(model.get());
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(dictionary->GetClassName(), "KoreanTokenDictionary");
  EXPECT_TRUE(DataModelInterfaceAliasRegisterer::Contains("KoreanTokenDictionary"));
  EXPECT_EQ(DataModelInterfaceAliasRegisterer::Lookup("KoreanTokenDictionary"),
            "KoreanTokenDictionary");
  const MemoryChunk chunk = ChunkOf(KoreanImageOf(*Korean()));
  ASSERT_TRUE(model->LoadFromMemoryChunk(chunk, "").ok());
  IteratorPtr it(dictionary->GetIterator());
  EXPECT_TRUE(it->PushSource(-1, 26, "\uAC00"));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
