/*
 * Text printers for NumericTrans records. PrintNumericVec writes one number list and is used for
 * the source and for every target. PrintNumeric and PrintNumericOneLine lay the same fields out
 * over several lines or on one line. DumpNumericTransVec prints a heading and then each record
 * through PrintNumeric.
 */
#include "translating/native_app/dictionary/numeric_trans.h"

#include <cstdio>
#include <string>
#include <vector>

namespace translating {
namespace native_app {
namespace mergeddict {

void PrintNumericVec(FILE* file, const std::vector<uint32_t>& numbers) {
  // Every number is followed by a space. The callers then add " } ", so {12, 7} prints as "12 7
  // }" with two spaces before the brace.
  for (const uint32_t number : numbers) std::fprintf(file, "%d ", static_cast<int>(number));
}

bool NumericTrans::PrintNumeric(FILE* file) const {
  for (size_t i = 0; i < targets.size(); ++i) {
    if (i == 0) {
      std::fprintf(file, "SRCLANG { %s } TRGLANG { %s } RAWSRC { ", src_lang.c_str(),
                   trg_lang.c_str());
      PrintNumericVec(file, raw_source);
      std::fprintf(file, " } ");
    } else {
      // The width is fixed at 22 and does not follow the length of the languages or the source.
      // Continuation lines therefore start at column 22 whatever the head line holds.
      std::fprintf(file, "%22s", "");
    }
    std::fprintf(file, "RAWTRG { ");
    PrintNumericVec(file, targets[i].raw_target);
    // %5.3f always prints three decimals, so a cost of 1.5f prints as "1.500" and 0.25f as
    // "0.250".
    std::fprintf(file, " } COSTS { OFFLINE %5.3f }\n", targets[i].offline_cost);
  }
  return true;
}

bool NumericTrans::PrintNumericOneLine(FILE* file) const {
  std::fprintf(file, "SRCLANG { %s } TRGLANG { %s } RAWSRC { ", src_lang.c_str(),
               trg_lang.c_str());
  PrintNumericVec(file, raw_source);
  std::fprintf(file, " } ");
  for (size_t i = 0; i < targets.size(); ++i) {
    if (i > 0) std::fprintf(file, " || ");
    std::fprintf(file, "RAWTRG { ");
    PrintNumericVec(file, targets[i].raw_target);
    std::fprintf(file, " } COSTS { OFFLINE %5.3f }", targets[i].offline_cost);
  }
  std::fprintf(file, "\n");
  return true;
}

void NumericTrans::DumpNumericTransVec(FILE* file, const std::string& /*name*/,
                                       const std::vector<NumericTrans>& records) {
  std::fprintf(file, "DumpNumericTransVec\n");
  for (const NumericTrans& record : records) record.PrintNumeric(file);
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
