#include "tools/unicode_tables/class_tables.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tools/unicode_tables/state_table_builder.h"
#include "unicode/uchar.h"

namespace unicode_tables {
namespace {

constexpr int kCodePointLimit = 0x110000;

// A code-point set as one flag per code point.
using CodePointSet = std::vector<bool>;

// Parses "0009-000D 0020 ..." (hexadecimal code points and inclusive ranges).
CodePointSet SetFromRanges(const char* ranges) {
  CodePointSet set(kCodePointLimit, false);
  const char* p = ranges;
  while (*p != '\0') {
    char* end;
    const long low = std::strtol(p, &end, 16);
    long high = low;
    p = end;
    if (*p == '-') {
      high = std::strtol(p + 1, &end, 16);
      p = end;
    }
    for (long c = low; c <= high; ++c) set[c] = true;
    while (*p == ' ') ++p;
  }
  return set;
}

CodePointSet Union(const std::vector<CodePointSet>& sets) {
  CodePointSet result(kCodePointLimit, false);
  for (const CodePointSet& set : sets) {
    for (int c = 0; c < kCodePointLimit; ++c) result[c] = result[c] || set[c];
  }
  return result;
}

CodePointSet SetFromCategoryMask(uint32_t mask) {
  CodePointSet set(kCodePointLimit, false);
  for (int c = 0; c < kCodePointLimit; ++c) set[c] = (U_GET_GC_MASK(c) & mask) != 0;
  return set;
}

int Count(const CodePointSet& set) {
  int n = 0;
  for (bool member : set) n += member ? 1 : 0;
  return n;
}

constexpr char kChineseLetter[] =
    "3005 3007 3021-302D 3038-303B 3105-312F 31A0-31BF 3400-4DBF 4E00-9FFF F900-FA6D FA70-FAD9 "
    "16FE3 16FF0-16FF1 20000-2A6DF 2A700-2B739 2B740-2B81D 2B820-2CEA1 2CEB0-2EBE0 2EBF0-2EE5D "
    "2F800-2FA1D 30000-3134A 31350-323AF";
constexpr char kJapaneseLetter[] =
    "3005-3006 3031-3035 303C 3041-3096 3099-30FA 30FC-30FF 31F0-31FF FF66-FF9F 1AFF0-1AFF3 "
    "1AFF5-1AFFB 1AFFD-1AFFE 1B000-1B122 1B132 1B150-1B152 1B155 1B164-1B167";
constexpr char kKoreanLetter[] =
    "1100-11FF 302E-302F 3131-318E A960-A97C AC00-D7A3 D7B0-D7C6 D7CB-D7FB FFA0-FFBE FFC2-FFC7 "
    "FFCA-FFCF FFD2-FFD7 FFDA-FFDC";
// Word characters beyond the categories L, M and N, and CJK Unified Ideographs Extension I
// (Unicode 15.1), which the ICU the generator is built with does not know yet.
constexpr char kLetterExtras[] =
    "002B 005F 200C 200D 309B 309C 30A0 32FF FF06 FF0B FF3F 1F19B 1F19E 1F19F 1F1A5 1F23B "
    "2EBF0-2EE5D";
constexpr int kLetterSize = 141023;
constexpr char kWhitespaceLook[] =
    "0000-0020 007F-00A0 00AD 0600-0605 061C 06DD 070F 0890-0891 08E2 1680 180E 2000-200F "
    "2028-202F 205F-2064 2066-206F 3000 E000-F8FF FDD0-FDEF FEFF FFF9-FFFB FFFE-FFFF 110BD 110CD "
    "13430-1343F 1BCA0-1BCA3 1D173-1D17A 1FFFE-1FFFF 2FFFE-2FFFF 3FFFE-3FFFF 4FFFE-4FFFF "
    "5FFFE-5FFFF 6FFFE-6FFFF 7FFFE-7FFFF 8FFFE-8FFFF 9FFFE-9FFFF AFFFE-AFFFF BFFFE-BFFFF "
    "CFFFE-CFFFF DFFFE-DFFFF E0001 E0020-E007F EFFFE-10FFFF";
constexpr char kPhraseDelimiter[] = "0022 02BA 030E 201C-201F 2033 275D-275E 301D-301F FF02";

// One character class: its members and which machines it gets.
struct ClassDefinition {
  std::string name;  // lower_snake_case, used in the table names
  std::string description;
  CodePointSet members;
  bool property;
  bool scan;
  bool scan_not;
};

std::vector<ClassDefinition> Classes(std::string* error) {
  const CodePointSet chinese = SetFromRanges(kChineseLetter);
  const CodePointSet japanese = SetFromRanges(kJapaneseLetter);
  const CodePointSet korean = SetFromRanges(kKoreanLetter);
  CodePointSet letter =
      Union({SetFromCategoryMask(U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK), SetFromRanges(kLetterExtras)});
  if (Count(letter) != kLetterSize) {
    *error = "Letter has " + std::to_string(Count(letter)) + " code points, expected " +
             std::to_string(kLetterSize);
  }
  return {
      {"whitespace", "White space (the White_Space property)",
       SetFromRanges("0009-000D 0020 0085 00A0 1680 2000-200A 2028-2029 202F 205F 3000"), true,
       true, true},
      {"horiz_whitespace", "Horizontal white space",
       SetFromRanges("0009 0020 00A0 1680 2000-200A 202F 205F 3000"), true, true, true},
      {"chinese_letter", "Chinese letters", chinese, true, true, true},
      {"japanese_letter", "Japanese letters", japanese, true, true, true},
      {"korean_letter", "Korean letters", korean, true, true, true},
      {"cjk_letter", "Chinese, Japanese and Korean letters", Union({chinese, japanese, korean}),
       true, true, true},
      {"korean_syllable", "Precomposed Hangul syllables", SetFromRanges("AC00-D7A3"), true, true,
       true},
      {"thai_letter", "Thai letters", SetFromRanges("0E01-0E3A 0E40-0E4E"), true, true, false},
      {"letter", "Word characters: categories L, M and N and a few extras", letter, true, true,
       true},
      {"upper", "Upper-case letters (Lu)", SetFromCategoryMask(U_GC_LU_MASK), true, true, false},
      {"title", "Title-case letters (Lt)", SetFromCategoryMask(U_GC_LT_MASK), true, true, false},
      {"lower", "Lower-case letters (Ll)", SetFromCategoryMask(U_GC_LL_MASK), true, true, false},
      {"whitespace_look", "Characters that look like white space or show nothing",
       SetFromRanges(kWhitespaceLook), false, true, false},
      {"phrase_delimiter", "Double-quote-like phrase delimiters", SetFromRanges(kPhraseDelimiter),
       true, false, false},
  };
}

// The machines of one class, built with one-byte entries when all of them fit, else two-byte.
struct ClassMachines {
  BuiltTable property, scan, scan_not;
};

bool BuildMachines(const ClassDefinition& definition, bool two_byte, ClassMachines* machines,
                   std::string* error) {
  const CodePointSet& members = definition.members;
  const ScanRule in_class = [&members](int c) { return members[c] ? 0 : kExitReject; };
  const ScanRule not_in_class = [&members](int c) { return members[c] ? kExitReject : 0; };
  const PropertyRule property = [&members](int c) { return members[c] ? 1 : 0; };
  const auto build_scan = two_byte ? BuildScanTableTwoByte : BuildScanTable;
  if (definition.property &&
      !BuildPropertyTable(property, two_byte ? PropertyLayout::kTwoByte : PropertyLayout::kOneByte,
                          &machines->property, error)) {
    return false;
  }
  if (definition.scan && !build_scan(in_class, &machines->scan, error)) return false;
  if (definition.scan_not && !build_scan(not_in_class, &machines->scan_not, error)) return false;
  return true;
}

std::string ObjectType(bool two_byte) {
  return two_byte ? "UTF8StateMachineObj_2" : "UTF8StateMachineObj";
}

}  // namespace

bool ClassTablesSource(std::string* header, std::string* source, std::string* error) {
  error->clear();
  const std::vector<ClassDefinition> classes = Classes(error);
  if (!error->empty()) return false;
  *header =
      "// Generated by tools/unicode_tables/gen_unicode_tables. Do not edit.\n"
      "//\n"
      "// The UTF-8 state machines of the character classes of UnicodeProps: for each class\n"
      "// utf8prop_<class> (property: nonzero for members), utf8scan_<class> (scan: accepts\n"
      "// members, rejects others) and utf8scannot_<class> (the opposite), where the class has them.\n"
      "// No class holds a surrogate or U+FFFD.\n"
      "#ifndef UTIL_UTF8_INTERNAL_UNICODEPROPS_TABLES_H_\n"
      "#define UTIL_UTF8_INTERNAL_UNICODEPROPS_TABLES_H_\n\n"
      "#include \"util/utf8/internal/utf8_state_machine.h\"\n\n";
  *source =
      "// Generated by tools/unicode_tables/gen_unicode_tables. Do not edit.\n\n"
      "#include \"util/utf8/internal/unicodeprops_tables.h\"\n\n";
  for (const ClassDefinition& definition : classes) {
    ClassMachines machines;
    bool two_byte = false;
    std::string one_byte_error;
    if (!BuildMachines(definition, false, &machines, &one_byte_error)) {
      two_byte = true;
      if (!BuildMachines(definition, true, &machines, error)) {
        *error = definition.name + ": " + *error;
        return false;
      }
    }
    const std::string type = ObjectType(two_byte);
    char count[64];
    std::snprintf(count, sizeof count, " (%d code points)", Count(definition.members));
    *header += "// " + definition.description + count + ".\n";
    const std::string comment = definition.description + count;
    if (definition.property) {
      *header += "extern const " + type + " utf8prop_" + definition.name + ";\n";
      *source += TableSource("utf8prop_" + definition.name, comment + ": property", machines.property) +
                 "\n";
    }
    if (definition.scan) {
      *header += "extern const " + type + " utf8scan_" + definition.name + ";\n";
      *source += TableSource("utf8scan_" + definition.name, comment + ": scan", machines.scan) + "\n";
    }
    if (definition.scan_not) {
      *header += "extern const " + type + " utf8scannot_" + definition.name + ";\n";
      *source += TableSource("utf8scannot_" + definition.name, comment + ": scan-not",
                             machines.scan_not) +
                 "\n";
    }
    *header += "\n";
  }
  *header += "#endif  // UTIL_UTF8_INTERNAL_UNICODEPROPS_TABLES_H_\n";
  source->pop_back();
  return true;
}

}  // namespace unicode_tables
