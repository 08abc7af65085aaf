// A numeric translation record: the source as word numbers with its candidate targets, each a
// list of target word numbers with an offline cost. The printers write it as text for developers.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_NUMERIC_TRANS_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_NUMERIC_TRANS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace translating {
namespace native_app {
namespace mergeddict {

// Prints each number as "%d ".
void PrintNumericVec(FILE* file, const std::vector<uint32_t>& numbers);

struct NumericTarget {
  std::vector<uint32_t> raw_target;
  float offline_cost = 0;
};

struct NumericTrans {
  std::string src_lang;
  std::string trg_lang;
  std::vector<uint32_t> raw_source;
  std::vector<NumericTarget> targets;

  // One line per target; the first starts with the languages and the source, later lines with
  // 22 spaces in their place. Nothing for a record without targets. Always true.
  bool PrintNumeric(FILE* file) const;
  // The whole record on one line, targets separated by " || ". Always true.
  bool PrintNumericOneLine(FILE* file) const;
  // "DumpNumericTransVec" and then each record's PrintNumeric; `name` is not printed.
  static void DumpNumericTransVec(FILE* file, const std::string& name,
                                  const std::vector<NumericTrans>& records);
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_NUMERIC_TRANS_H_
