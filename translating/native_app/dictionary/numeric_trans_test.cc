/*
 * Tests the NumericTrans printers by capturing their output in memory and comparing whole strings.
 * The cases cover continuation indentation for short and long codes, a record without targets, the
 * one-line form and the dump heading.
 */
#include "translating/native_app/dictionary/numeric_trans.h"

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

// Runs `print` on a memory stream and returns everything written. fclose flushes the stream and
// finalises `buffer` and `size`, so the string is built only after closing. The buffer from
// open_memstream is released with free.
template <typename F>
std::string Printed(F print) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  print(file);
  std::fclose(file);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

NumericTrans Record(const std::string& src_lang) {
  NumericTrans record;
  record.src_lang = src_lang;
  record.trg_lang = "es";
  record.raw_source = {12, 7};
  // Two targets, {3, 4} at cost 1.5 and {9} at 0.25. PrintNumeric therefore yields one head line
  // and one continuation line.
  record.targets = {{{3, 4}, 1.5f}, {{9}, 0.25f}};
  return record;
}

TEST(NumericTransTest, ContinuationLinesAreIndentedBy22SpacesWhateverTheHead) {
  for (const std::string lang : {"en", "a-much-longer-code"}) {
    const NumericTrans record = Record(lang);
    EXPECT_EQ(Printed([&](FILE* f) { EXPECT_TRUE(record.PrintNumeric(f)); }),
              "SRCLANG { " + lang + " } TRGLANG { es } RAWSRC { 12 7  } RAWTRG { 3 4  } "
              "COSTS { OFFLINE 1.500 }\n" +
                  std::string(22, ' ') + "RAWTRG { 9  } COSTS { OFFLINE 0.250 }\n");
  }
}

TEST(NumericTransTest, RecordWithoutTargetsPrintsNothing) {
  NumericTrans record = Record("en");
  record.targets.clear();
  EXPECT_EQ(Printed([&](FILE* f) { record.PrintNumeric(f); }), "");
}

TEST(NumericTransTest, OneLineSeparatesTargets) {
  const NumericTrans record = Record("en");
  EXPECT_EQ(Printed([&](FILE* f) { EXPECT_TRUE(record.PrintNumericOneLine(f)); }),
            "SRCLANG { en } TRGLANG { es } RAWSRC { 12 7  } RAWTRG { 3 4  } COSTS { OFFLINE "
            "1.500 } || RAWTRG { 9  } COSTS { OFFLINE 0.250 }\n");
}

TEST(NumericTransTest, DumpPrintsItsHeadingAndEveryRecordButNotTheName) {
  NumericTrans one = Record("en");
  // Keeping only the first target makes each record print a single line. The dump is then the
  // heading plus two identical lines.
  one.targets.resize(1);
  const std::string text = Printed(
      [&](FILE* f) { NumericTrans::DumpNumericTransVec(f, "the name", {one, one}); });
  const std::string line =
      "SRCLANG { en } TRGLANG { es } RAWSRC { 12 7  } RAWTRG { 3 4  } COSTS { OFFLINE 1.500 }\n";
  EXPECT_EQ(text, "DumpNumericTransVec\n" + line + line);
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
