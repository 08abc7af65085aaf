// The script of each block of 16 code points of the Basic Multilingual Plane, for quick script
// lookups of whole runs of text:
//
//   const int block = c >> 4;
//   if (block < LangId::kUnicodeToScriptsSize && LangId::kUnicodeToScripts[block] != 1) {
//     return static_cast<UnicodeScript>(LangId::kUnicodeToScripts[block]);
//   }
//   // else look the code point up by itself
//
// A value is a UnicodeScript number (util/utf8/proptables/script_enum.h) shared by every code
// point of the block; 1 means the block is mixed (or Latin-1) and each code point must be looked
// up alone. Unassigned code points count as Common, and the older script values of the universal
// preprocessor's back-mapping table apply. The table is generated from ICU's script property by
// tools/unicode_to_scripts and must not be edited by hand.
#ifndef I18N_LANGID_UNICODE_INTERNAL_UNICODE_TO_SCRIPTS_H_
#define I18N_LANGID_UNICODE_INTERNAL_UNICODE_TO_SCRIPTS_H_

#include <cstdint>

class LangId {
 public:
  LangId() = delete;

  static constexpr int kUnicodeToScriptsSize = 4096;
  static const uint8_t kUnicodeToScripts[kUnicodeToScriptsSize];
};

#endif  // I18N_LANGID_UNICODE_INTERNAL_UNICODE_TO_SCRIPTS_H_
