// Writes the character-class machines behind UnicodeProps (util/utf8/internal/
// unicodeprops_tables.h and .cc): for each class a property machine, a scan machine and, for
// most, a scan-not machine, plus the white-space look-alike scan and the phrase-delimiter
// property.
//
// The sets are code-point ranges, except Letter (general categories L, M and N with a few
// extras) and Upper, Title and Lower (Lu, Lt, Ll), which come from ICU. A class whose machines
// all fit one-byte entries gets one-byte machines; otherwise all of its machines are two-byte.
#ifndef TOOLS_UNICODE_TABLES_CLASS_TABLES_H_
#define TOOLS_UNICODE_TABLES_CLASS_TABLES_H_

#include <string>

namespace unicode_tables {

// Fills `header` and `source` with the two files' text. Fails (false, `error` set) when a
// machine does not fit its layout or a derived set has an unexpected size.
bool ClassTablesSource(std::string* header, std::string* source, std::string* error);

}  // namespace unicode_tables

#endif  // TOOLS_UNICODE_TABLES_CLASS_TABLES_H_
