// Writes the classification and case-mapping tables of the rune functions
// (util/utf8/internal/rune_tables.inc) from the Unicode 6.3.0 view of unicode_63.h.
#ifndef TOOLS_UNICODE_TABLES_RUNE_TABLES_H_
#define TOOLS_UNICODE_TABLES_RUNE_TABLES_H_

#include <string>

namespace unicode_tables {

// The text of rune_tables.inc. `summary` receives one line per table with its entry counts.
std::string RuneTablesSource(std::string* summary);

}  // namespace unicode_tables

#endif  // TOOLS_UNICODE_TABLES_RUNE_TABLES_H_
