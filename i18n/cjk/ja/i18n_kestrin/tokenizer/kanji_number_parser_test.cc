/*
 * Tests `KanjiNumberParser` in two ways. A fixture writes the data-set writer's kanji-number
 * model, serializes it to an aligned image and reads it back, so the parser runs over deserialized
 * tables. A second group builds parsers straight from hand-made vectors in `Tables` to pin down
 * single rules, such as chained euphonic rewrites, alternative spellings and out-of-range ids. The
 * fixture's `Parse` helper flattens each result into one string, so a whole case compares with a
 * single `EXPECT_EQ`.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/kanji_number_parser.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/kestrin/data_set_writer.h"

namespace i18n_kestrin {
namespace tokenizer {
namespace {

using Pieces = std::vector<std::pair<absl::string_view, absl::string_view>>;

// A parser over the small kanji-number model of the data-set writer, read back from an image.
class KanjiNumberParserTest : public ::testing::Test {
 protected:
  KanjiNumberParserTest() {
    kestrin_testing::AddKanjiNumberModel(&contents_);
    image_ = std::make_unique<kestrin_testing::AlignedImage>(
        kestrin_testing::SerializeDataSet(contents_));
    // `image_` and `allocated_` are members because the data set reads from them and the parser
    // reads the data set's tables, which must outlive it.
    EXPECT_TRUE(DeserializeEmbeddedDataSet(image_->view(), &allocated_, &data_set_));
    parser_ = KanjiNumberParser(data_set_);
  }

  // "surface/reading" per piece, joined by spaces, with "+suffix" when a suffix was found; "none"
  // when no number was found.
  std::string Parse(absl::string_view text) const {
    Pieces pieces;
    bool has_suffix = false;
    if (!parser_.Parse(text, &pieces, &has_suffix)) return "none";
    std::vector<std::string> parts;
    for (const auto& piece : pieces) parts.push_back(absl::StrCat(piece.first, "/", piece.second));
    return absl::StrJoin(parts, " ") + (has_suffix ? " +suffix" : "");
  }

  // Maps a reading back to its id in `contents_`, so expectations on raw `Piece` ids need no table
  // positions written out.
  uint16_t Id(absl::string_view reading) const {
    return kestrin_testing::KanjiNumberPronunciationId(contents_, reading);
  }

  kestrin_testing::DataSetContents contents_;
  std::unique_ptr<kestrin_testing::AlignedImage> image_;
  AllocatedDataSet allocated_;
  EmbeddedDataSet data_set_;
  KanjiNumberParser parser_;
};

TEST_F(KanjiNumberParserTest, ParsesNumbers) {
  struct Case {
    absl::string_view text, want;
  };
  // Text behind the number that is neither a unit nor a counter suffix (です in one case) is simply
  // not covered. "五十百" stops after 十 because unit search only goes forward from the unit last
  // taken, and 百 lies before 十.
  for (const Case& c : std::vector<Case>{
           // 三百 is rewritten by a euphonic rule.
           {"三百五十", "三/さん 百/びゃく 五/ご 十/じゅう"},
           {"十一", "十/じゅう 一/いち"},
           // 百 comes before 十 in the small-unit list.
           {"五十百", "五/ご 十/じゅう"},
           {"三三", "三/さん"},
           {"二千万", "二/に 千/せん 万/まん"},
           {"一万二千三百四十五です",
            "一/いち 万/まん 二/に 千/せん 三/さん 百/びゃく 四/よん 十/じゅう 五/ご"},
           // Large units too are taken in list order: 万 cannot follow 億.
           {"一億一万", "一/いち 億/おく 一/いち"},
           // Both ids rewritten; the suffix takes part in the rules.
           {"六百", "六/ろっ 百/ぴゃく"},
           {"一本", "一/いっ 本/ぽん +suffix"},
           {"三百円", "三/さん 百/びゃく 円/えん +suffix"},
           {"十月", "十/じゅう 月/がつ +suffix"},
           // No suffix before 月曜 or 日曜.
           {"三月曜日", "三/さん"},
           {"万", "none"},
           {"円", "none"},
           {"", "none"},
       }) {
    EXPECT_EQ(Parse(c.text), c.want) << "text: " << c.text;
  }
}

TEST_F(KanjiNumberParserTest, NoNumberLeavesTheOutputsUntouched) {
  Pieces pieces = {{"x", "y"}};
  bool has_suffix = true;
  // 万円 starts with a large unit and no number below 10000, so `Parse` fails and both preset
  // outputs must keep their values.
  EXPECT_FALSE(parser_.Parse("万円", &pieces, &has_suffix));
  EXPECT_EQ(pieces.size(), 1u);
  EXPECT_TRUE(has_suffix);
}

TEST_F(KanjiNumberParserTest, NoSuffixBeforeTheWordForMonday) {
  Pieces pieces;
  bool has_suffix = true;
  // 五 is found, but 月 is not taken as a suffix because 月曜 is a suffix exception. So `has_suffix`,
  // preset to true, must come back false.
  ASSERT_TRUE(parser_.Parse("五月曜", &pieces, &has_suffix));
  EXPECT_FALSE(has_suffix);
  EXPECT_EQ(pieces.size(), 1u);
}

TEST_F(KanjiNumberParserTest, PrefixMatchReturnsTheBytesCovered) {
  std::vector<KanjiNumberParser::Piece> pieces;
  // 三百五十 is four three-byte UTF-8 characters, giving 12 bytes; 円 is not counted. The expected 百 id
  // is ひゃく, not びゃく, so this call is expected to return the pieces without euphonic rewriting.
  EXPECT_EQ(parser_.PrefixMatchKanjiNumber("三百五十円", &pieces), 12u);
  using Piece = KanjiNumberParser::Piece;
  EXPECT_THAT(pieces, ::testing::ElementsAre(Piece{3, Id("さん")}, Piece{3, Id("ひゃく")},
                                             Piece{3, Id("ご")}, Piece{3, Id("じゅう")}));
  pieces.clear();
  // The below-10000 matcher takes no large unit, so it covers 二 and 千 (6 bytes) and leaves 万.
  EXPECT_EQ(parser_.PrefixMatchKanjiNumberLessThan10000("二千万", &pieces), 6u);
  EXPECT_EQ(pieces.size(), 2u);
  pieces.clear();
  EXPECT_EQ(parser_.PrefixMatchKanjiNumber("万", &pieces), 0u);
  EXPECT_TRUE(pieces.empty());
}

TEST_F(KanjiNumberParserTest, EuphonicRuleLeavesASinglePieceAlone) {
  // A single piece has no neighbour to form a pair with, so its id must stay ろく.
  std::vector<KanjiNumberParser::Piece> pieces = {{3, Id("ろく")}};
  parser_.ApplyKanjiNumberEuphonicRule(&pieces);
  EXPECT_EQ(pieces[0].second, Id("ろく"));
}

// A parser over hand-made tables.
struct Tables {
  // Three entries, so only ids 0 to 2 have readings; the rule test below uses larger ids and never
  // reads them.
  std::vector<const char*> pronunciations = {"zero", "one", "two"};
  std::vector<KeyAndValue<absl::string_view, uint16_t>> large_units;
  std::vector<KeyAndValue<absl::string_view, uint16_t>> small_units;
  std::vector<KeyAndValue<uint32_t, uint32_t>> rules;
  std::vector<KeyAndValue<absl::string_view, uint16_t>> digits;
  std::vector<KeyAndValue<absl::string_view, uint16_t>> suffixes;

  KanjiNumberParser Parser() const {
    return KanjiNumberParser(
        pronunciations, large_units, small_units,
        EmbeddedMap<uint32_t, uint32_t>(rules.data(), rules.data() + rules.size()),
        EmbeddedMap<absl::string_view, uint16_t>(digits.data(), digits.data() + digits.size()),
        EmbeddedMap<absl::string_view, uint16_t>(suffixes.data(),
                                                 suffixes.data() + suffixes.size()));
  }
};

TEST(KanjiNumberParserTablesTest, ARewrittenIdTakesPartInTheNextPair) {
  Tables tables;
  // Keys and values both pack the left id in the high 16 bits and the right id in the low 16 bits.
  // Trace: pair (1,2) becomes (4,5); the next pair is then (5,3), built from the rewritten 5, and
  // becomes (6,7). The ids end as 4, 6, 7.
  tables.rules = {{1 << 16 | 2, 4 << 16 | 5}, {5 << 16 | 3, 6 << 16 | 7}};
  const KanjiNumberParser parser = tables.Parser();
  std::vector<KanjiNumberParser::Piece> pieces = {{1, 1}, {1, 2}, {1, 3}};
  parser.ApplyKanjiNumberEuphonicRule(&pieces);
  EXPECT_EQ(pieces[0].second, 4);
  EXPECT_EQ(pieces[1].second, 6);
  EXPECT_EQ(pieces[2].second, 7);
}

TEST(KanjiNumberParserTablesTest, AnAlternativeSpellingIsSkippedWithItsUnit) {
  Tables tables;
  // 千 and 阡 share id 1, so 阡 is an alternative spelling of 千. In "千阡", taking 千 skips 阡 too and
  // only 3 bytes match. "阡百" takes 阡 and then 百, and "千百" takes 千 and then 百, 6 bytes each.
  tables.small_units = {{"千", 1}, {"阡", 1}, {"百", 2}};
  const KanjiNumberParser parser = tables.Parser();
  std::vector<KanjiNumberParser::Piece> pieces;
  EXPECT_EQ(parser.PrefixMatchKanjiNumberLessThan10000("千阡", &pieces), 3u);
  pieces.clear();
  EXPECT_EQ(parser.PrefixMatchKanjiNumberLessThan10000("阡百", &pieces), 6u);
  pieces.clear();
  EXPECT_EQ(parser.PrefixMatchKanjiNumberLessThan10000("千百", &pieces), 6u);
}

TEST(KanjiNumberParserTablesTest, AnIdBeyondThePronunciationsReadsAsEmpty) {
  Tables tables;
  // Id 900 lies beyond the two pronunciation entries and id 1 is a null entry; both must read as
  // empty. `pieces` is reused because `Parse` replaces it.
  tables.digits = {{"一", 1}, {"二", 900}};
  tables.pronunciations = {"zero", nullptr};
  const KanjiNumberParser parser = tables.Parser();
  Pieces pieces;
  bool has_suffix = false;
  ASSERT_TRUE(parser.Parse("二", &pieces, &has_suffix));
  EXPECT_EQ(pieces[0].first, "二");
  EXPECT_EQ(pieces[0].second, "");
  ASSERT_TRUE(parser.Parse("一", &pieces, &has_suffix));
  EXPECT_EQ(pieces[0].second, "");  // a null entry
}

TEST(KanjiNumberParserTablesTest, EmptyTablesFindNoNumber) {
  // Default construction gives empty tables, which match nothing.
  const KanjiNumberParser parser;
  Pieces pieces;
  bool has_suffix = false;
  EXPECT_FALSE(parser.Parse("三百", &pieces, &has_suffix));
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_kestrin
