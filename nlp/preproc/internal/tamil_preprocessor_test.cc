#include "nlp/preproc/internal/tamil_preprocessor.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace nlp {
namespace {

TEST(TamilPreProcessorTest, DropsJoinEndingBeforeSameConsonant) {
  struct Case {
    std::string input, want;
  };
  for (const Case& c : std::vector<Case>{
           {"அக் கதை", "அ கதை"},            // க் before க
           {"அக் சதை", "அக் சதை"},          // க் before ச: another consonant
           {"  அக்   கதை ", "அ கதை"},       // blanks collapse
           {"அக்", "அக்"},                   // one word
           {"", ""},
           {"அச் சதை அத் தம் அப் பல", "அ சதை அ தம் அ பல"},
           // The next word is compared as typed, before its own ending is cut.
           {"அக் கக் கதை", "அ க கதை"},
       }) {
    std::string output = "stale";
    EXPECT_TRUE(TamilPreProcessor::ApplyTamilNormalization(c.input, &output));
    EXPECT_EQ(output, c.want) << "input: '" << c.input << "'";
  }
}

}  // namespace
}  // namespace nlp
