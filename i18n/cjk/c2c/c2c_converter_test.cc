/*
 * Tests the C2CConverter facade over the built-in engine. The tests cover pair context and what
 * breaks it, both directions, and the fallbacks for invalid bytes and odd directions. They also
 * cover buffer limits, the language overloads, and engine selection from the flag (logged) versus
 * from code (fatal). One test checks that the compiled-in dictionary holds exactly the four tables
 * the engine requires.
 */
#include "i18n/cjk/c2c/c2c_converter.h"

#include <cstring>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/match.h"
#include "gtest/gtest.h"
#include "i18n/cjk/c2c/c2c_dictionary.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "testing/scoped_log_collector.h"

namespace {

struct Case {
  const char* input;
  C2CDirection direction;
  const char* output;
};

// Converts a copy of the text, reporting a failed conversion as a test failure while still
// returning the text.
std::string Converted(const C2CConverter& converter, std::string text, C2CDirection direction) {
  EXPECT_TRUE(converter.ConvertString(&text, direction)) << text;
  return text;
}

TEST(C2CConverterTest, ConvertsWithPairContext) {
  const Case kCases[] = {
      {"头发", SC2TC, "頭髮"},         // the pair table wins
      {"发", SC2TC, "發"},             // alone, the one-character table
      {"皇后", SC2TC, "皇后"},         // a pair that keeps a character
      {"后", SC2TC, "後"},
      {"头 发", SC2TC, "頭 發"},       // a space prevents pairing
      {"头a发", SC2TC, "頭a發"},       // so does a Latin letter
      {"头，发", SC2TC, "頭，發"},     // and a Chinese punctuation mark
      {"干净", SC2TC, "乾淨"},
      {"干", SC2TC, "幹"},
      {"面条", SC2TC, "麵條"},
      {"这", SC2TC, "這"},
      {"皇后后", SC2TC, "皇后後"},     // "AB" paired, then "C" alone
      {"后皇后", SC2TC, "後皇后"},
      {"這", TC2SC, "这"},
      {"後", TC2SC, "后"},
      {"頭髮", TC2SC, "头发"},
      {"hello", SC2TC, "hello"},
      {"头\xF0\xA0\x80\x80发", SC2TC, "頭\xF0\xA0\x80\x80發"},  // a 4-byte ideograph breaks pairing
      {"ab\xFF" "cd", SC2TC, "ab cd"},                           // an invalid byte becomes a space
  };
  // Uses the flag's default engine; ok() stops the test if that engine is not registered.
  C2CConverter converter;
  ASSERT_TRUE(converter.ok());
  for (const Case& c : kCases) {
    EXPECT_EQ(Converted(converter, c.input, c.direction), c.output) << c.input;
  }
}

TEST(C2CConverterTest, AnyDirectionOtherThanOneIsTraditionalToSimplified) {
  C2CConverter converter("C2CConverter021606");
  // 7 is not SC2TC, so the Traditional-to-Simplified tables apply; with 0, Simplified text passes
  // through unchanged for the same reason.
  EXPECT_EQ(Converted(converter, "這後", static_cast<C2CDirection>(7)), "这后");
  EXPECT_EQ(Converted(converter, "这后", static_cast<C2CDirection>(0)), "这后");
}

TEST(C2CDictionaryTest, FourBuiltInTables) {
  // The engine constructor aborts unless all four names are present; they come in name order.
  ASSERT_EQ(c2c_dictionary_size(), 4u);
  std::vector<std::string> names;
  for (const FileToc* toc = c2c_dictionary_create(); toc->name != nullptr; ++toc) {
    names.push_back(toc->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"V_C2C.dic.sc2tc_bigram", "V_C2C.dic.sc2tc_unigram",
                                             "V_C2C.dic.tc2sc_bigram", "V_C2C.dic.tc2sc_unigram"}));
}

TEST(C2CConverterTest, EmptyStringFails) {
  C2CConverter converter;
  std::string text;
  // Convert rejects src_len 0, so the empty string fails and stays unchanged.
  EXPECT_FALSE(converter.ConvertString(&text, SC2TC));
  EXPECT_EQ(text, "");
}

TEST(C2CConverterTest, LongTextUsesHeapScratch) {
  C2CConverter converter;
  std::string text, want;
  // 200 repetitions of 10 bytes give 2000 input bytes, above the 256-byte inline size, so both
  // scratch buffers move to the heap.
  for (int i = 0; i < 200; ++i) {
    text += "头发 后";
    want += "頭髮 後";
  }
  EXPECT_EQ(Converted(converter, text, SC2TC), want);
}

TEST(C2CConverterTest, SmallBufferFailsWithoutWriting) {
  C2CConverter converter;
  const std::string input = "头发";
  char out[8];
  std::memset(out, 'x', sizeof(out));
  // 5 is below the 6 input bytes, so Convert logs and returns before touching dst or *dst_len.
  int capacity = 5;
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(converter.Convert(input.data(), static_cast<int>(input.size()), out, &capacity,
                                 SC2TC));
  EXPECT_EQ(capacity, 5);
  EXPECT_EQ(std::string(out, sizeof(out)), std::string(8, 'x'));
  bool logged = false;
  for (const auto& line : log.lines()) {
    logged |= line.severity == absl::LogSeverity::kError &&
              absl::StrContains(line.text,
                                "C2CConverter::Convert(): output buffer size (5) too small; it "
                                "should be at least as large as the input size (6)");
  }
  EXPECT_TRUE(logged);
}

TEST(C2CConverterTest, ExactCapacityIsEnough) {
  C2CConverter converter;
  const std::string input = "x头发y";
  std::string out(input.size(), '\0');
  // A capacity equal to the 8-byte input is enough, because the engine writes as many bytes as it
  // reads.
  int capacity = static_cast<int>(input.size());
  ASSERT_TRUE(converter.Convert(input.data(), capacity, &out[0], &capacity, SC2TC));
  EXPECT_EQ(out.substr(0, capacity), "x頭髮y");
}

TEST(C2CConverterTest, ConvertsByLanguage) {
  C2CConverter converter;
  std::string text = "這";
  // CHINESE_T converts to Simplified and CHINESE converts back to Traditional; ENGLISH returns
  // true with the text unchanged.
  EXPECT_TRUE(converter.ConvertString(&text, i18n::languages::CHINESE_T));
  EXPECT_EQ(text, "这");
  EXPECT_TRUE(converter.ConvertString(&text, i18n::languages::CHINESE));
  EXPECT_EQ(text, "這");
  EXPECT_TRUE(converter.ConvertString(&text, i18n::languages::ENGLISH));
  EXPECT_EQ(text, "這");
}

TEST(C2CConverterTest, ConvertsByLanguageCode) {
  const auto& codes = i18n_identifiers::LanguageCodeConverter::GetSingleton();
  C2CConverter converter;
  std::string text = "這后";
  // zh-TW maps to Traditional Han text, so it converts to Simplified; zh converts Simplified to
  // Traditional; en changes nothing.
  EXPECT_TRUE(converter.ConvertString(&text, codes.FromOther("zh-TW")));
  EXPECT_EQ(text, "这后");
  EXPECT_TRUE(converter.ConvertString(&text, codes.FromOther("zh")));
  EXPECT_EQ(text, "這後");
  EXPECT_TRUE(converter.ConvertString(&text, codes.FromOther("en")));
  EXPECT_EQ(text, "這後");
}

TEST(C2CConverterTest, UnknownEngineFromFlagIsNotFatal) {
  // Restores the flag when the test ends.
  absl::FlagSaver saver;
  // Each name fails a different check: unregistered, six digits mapped to the unregistered
  // wrapper, three "+" pieces, and zero pieces.
  for (const char* name : {"NoSuchEngine", "123456", "a+b+c", ""}) {
    absl::SetFlag(&FLAGS_c2c_converter, name);
    C2CConverter converter;
    EXPECT_FALSE(converter.ok()) << name;
    std::string text = "后";
    EXPECT_FALSE(converter.ConvertString(&text, SC2TC)) << name;
    EXPECT_EQ(text, "后");
  }
  // The argument after "+" reaches the engine, which ignores it, so this name still yields an
  // engine.
  absl::SetFlag(&FLAGS_c2c_converter, "C2CConverter021606+ignored");
  EXPECT_TRUE(C2CConverter().ok());
}

TEST(C2CConverterDeathTest, UnknownEngineFromCodeIsFatal) {
  // Each death message matches the text of the failed CHECK's condition.
  EXPECT_DEATH(C2CConverter("NoSuchEngine"), "IsValidName");
  EXPECT_DEATH(C2CConverter("123456"), "IsValidName");
  EXPECT_DEATH(C2CConverter("a+b+c"), "split.size\\(\\) == 1");
  EXPECT_DEATH(C2CConverter(nullptr), "module_and_version != nullptr");
}

TEST(C2CConverterDeathTest, NullStringIsFatal) {
  C2CConverter converter;
  // The null check runs before the language is examined.
  EXPECT_DEATH(converter.ConvertString(nullptr, i18n::languages::CHINESE), "utf8str");
}

}  // namespace
