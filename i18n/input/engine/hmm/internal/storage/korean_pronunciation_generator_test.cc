#include "i18n/input/engine/hmm/internal/storage/korean_pronunciation_generator.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

TEST(KoreanPronunciationGeneratorTest, NormalizesText) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"한국어", "h_ a_ n_ g_ u_ g_ eo_"},  // the final of 국 is carried over to 어
      {"국어", "g_ u_ g_ eo_"},
      {"국", "g_ u_ k_"},
      {"국가", "g_ u_ k_ g_ a_"},
      {"국a", "g_ u_ k_ a"},
      {"아", "a_"},  // the silent lead has no unit
      {"값", ""},    // double final
      {"가값", ""},  // a double final anywhere fails the whole text
      {"a한", "a h_ a_ n_"},
      {"ㄱㅏ", "ㄱ ㅏ"},  // separate jamo pass as units
      {"맑다 hi", ""},
      {"빨리 가", "pp_ a_ l_ r_ i_   g_ a_"},  // the space is a unit of its own
      {"힣", "h_ i_ t_"},
      {"싫어", ""},
  };
  const KoreanPronunciationGenerator generator;
  for (const Case& c : cases) {
    EXPECT_EQ(generator.NormalizeInput(c.in), c.want) << "in: " << c.in;
  }
}

// Every syllable by the Hangul arithmetic: a unit for a pronounced lead, one for the vowel and one
// for a single final; double finals, and only they, fail.
TEST(KoreanPronunciationGeneratorTest, EverySyllable) {
  const std::set<int> double_finals = {3, 5, 6, 9, 10, 11, 12, 13, 14, 15, 18};
  for (int s = 0; s < 11172; ++s) {
    const int lead = s / 588;
    const int tail = s % 28;
    const std::string text = string_utils::Char32ToUtf8String(0xAC00 + s);
    std::vector<std::string> units = {"stale"};
    const bool ok = KoreanPronunciationGenerator::GetKoreanPronunciation(text, &units);
    ASSERT_EQ(ok, double_finals.count(tail) == 0) << std::hex << 0xAC00 + s;
    if (!ok) continue;
    const size_t want = (lead == 11 ? 0 : 1) + 1 + (tail == 0 ? 0 : 1);
    ASSERT_EQ(units.size(), want) << std::hex << 0xAC00 + s;
    for (const std::string& unit : units) {
      ASSERT_TRUE(unit.size() >= 2 && unit.back() == '_') << std::hex << 0xAC00 + s;
    }
  }
}

TEST(KoreanPronunciationGeneratorTest, SilentLeadRange) {
  EXPECT_FALSE(KoreanPronunciationGenerator::IsStartedWithNoSoundJamo(0xC543));
  EXPECT_TRUE(KoreanPronunciationGenerator::IsStartedWithNoSoundJamo(0xC544));
  EXPECT_TRUE(KoreanPronunciationGenerator::IsStartedWithNoSoundJamo(0xC78F));
  EXPECT_FALSE(KoreanPronunciationGenerator::IsStartedWithNoSoundJamo(0xC790));
}

TEST(KoreanPronunciationGeneratorTest, IsCreatedByItsRegisteredName) {
  ASSERT_TRUE(InputNormalizerRegisterer::Contains("KoreanPronunciationGenerator"));
  std::unique_ptr<InputNormalizerInterface> a(
      InputNormalizerRegisterer::CreateByNameOrDie("KoreanPronunciationGenerator"));
  std::unique_ptr<InputNormalizerInterface> b(
      InputNormalizerRegisterer::CreateByNameOrDie("KoreanPronunciationGenerator"));
  ASSERT_NE(dynamic_cast<KoreanPronunciationGenerator*>(a.get()), nullptr);
  EXPECT_NE(a.get(), b.get());  // a new instance each time
  EXPECT_EQ(a->NormalizeInput("한"), "h_ a_ n_");
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
