/*
 * Checks the stored text forms by round trips and fixed bytes: every encoding row decodes back in
 * both byte forms, form A's kana and kanji bytes are exact, decoders drop only a cut final
 * character, and each swap table undoes itself.
 */
#include "i18n/cjk/ja/i18n_kestrin/dictionary/stored_text.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_kestrin/base/util.h"

namespace i18n_kestrin {
namespace dictionary {
namespace stored_text {
namespace {

std::string Utf8(char32_t c) {
  std::string out;
  Util::UCS4ToUTF8(c, &out);
  return out;
}

std::string Encode(ByteForm form, const std::string& text) {
  std::string out;
  AppendEncoded(form, text, &out);
  return out;
}

std::string Decode(ByteForm form, const std::string& bytes) {
  std::string out;
  AppendDecoded(form, bytes, &out);
  return out;
}

TEST(ByteFormTest, EveryRowRoundTripsInBothForms) {
  // The samples cover each row and its edges. 0x3095 and 0x30FD lie just past the kana rows;
  // 0x100, 0x3000 and 0x9800 have a zero low byte; the astral points have a zero high byte
  // (0x10001), a zero low byte (0x10100) or both (0x10000, 0x20000).
  const std::vector<char32_t> samples = {
      0x01,    0x41,    0xFF,    0x100,   0x3000,  0x3041,  0x3094,  0x3095,  0x30A1,
      0x30FC,  0x30FD,  0x4E00,  0x65E5,  0x97FF,  0x9800,  0xFF5E,  0xFFFF,  0x10000,
      0x10100, 0x10001, 0x1F600, 0x20000, 0x10FFFF};
  for (ByteForm form : {ByteForm::kA, ByteForm::kB}) {
    std::string all;
    for (char32_t c : samples) {
      const std::string text = Utf8(c);
      all += text;
      EXPECT_EQ(Decode(form, Encode(form, text)), text) << std::hex << c;
    }
    EXPECT_EQ(Decode(form, Encode(form, all)), all);
  }
  // The expected total adds up per row: kana 1 each, the kanji pair 2, 'A' 2 via FC, 一 2 via FD, 😀
  // 3 because its low byte is zero, and U+3000 2.
  EXPECT_EQ(EncodedLengthB("あア日A一😀\u3000"), 1 + 1 + 2 + 2 + 2 + 3 + 2);
}

TEST(ByteFormTest, FormAUsesItsOwnKanaAndKanjiBytes) {
  EXPECT_EQ(Encode(ByteForm::kA, "あ"), "\x4C");
  EXPECT_EQ(Encode(ByteForm::kA, "ア"), "\xA0");
  EXPECT_EQ(Encode(ByteForm::kA, "一"), std::string("\xFD\x4E"));
  EXPECT_EQ(Encode(ByteForm::kA, "日"), std::string("\x18\xE5"));
  EXPECT_EQ(Encode(ByteForm::kA, "\xF0\x90\x80\x80"), std::string("\xFF\xC1", 2));
}

TEST(ByteFormTest, DecodersStopAtCutCharactersAndSkipLeadZeroInFormB) {
  // The zero byte between the two あ bytes is skipped. Each later case cuts the last character: C8
  // and 18 lead kanji pairs, FE needs three bytes, FF with flags 01 needs four, and a lone FF or
  // FC needs two.
  EXPECT_EQ(Decode(ByteForm::kB, std::string("\x02\x00\x02", 3)), "ああ");
  EXPECT_EQ(Decode(ByteForm::kB, "\x02\xC8"), "あ");       // two-byte kanji cut
  EXPECT_EQ(Decode(ByteForm::kB, "\x02\xFE\x30"), "あ");   // three-byte form cut
  EXPECT_EQ(Decode(ByteForm::kB, "\x02\xFF\x01\x02"), "あ");  // astral form cut
  EXPECT_EQ(Decode(ByteForm::kB, "\x02\xFF"), "あ");
  EXPECT_EQ(Decode(ByteForm::kA, "\x4C\x18"), "あ");
  EXPECT_EQ(Decode(ByteForm::kA, "\x4C\xFC"), "あ");
}

TEST(SwapTableTest, TablesAreTheirOwnInverse) {
  std::string text;
  for (char32_t c = 1; c < 0x80; ++c) text += Utf8(c);
  for (char32_t c = 0x3041; c <= 0x309E; ++c) text += Utf8(c);
  text += "・ー～漢";
  for (SwapTable table : {SwapTable::kA, SwapTable::kB}) {
    std::string swapped;
    AppendSwapped(table, text, &swapped);
    std::string back;
    AppendSwapped(table, swapped, &back);
    EXPECT_EQ(back, text);
  }
  std::string swapped;
  AppendSwapped(SwapTable::kB, "ー～", &swapped);
  EXPECT_EQ(swapped, "$%");
  swapped.clear();
  AppendSwapped(SwapTable::kA, "あー", &swapped);
  EXPECT_EQ(swapped, "\x02\x77");
  EXPECT_EQ(SwappedLengthA("あー"), 2);
  EXPECT_EQ(SwappedLengthA("\x02\x77"), 6);
}

}  // namespace
}  // namespace stored_text
}  // namespace dictionary
}  // namespace i18n_kestrin
