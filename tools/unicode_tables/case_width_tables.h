// The rules of the case-mapping and width-conversion tables of util/utf8/internal/ (the
// utf8cvt... replace tables and the utf8scannot... scan tables that accept what their conversion
// leaves unchanged), and the source files that hold them.
//
// Case mappings and compatibility forms come from ICU 72 (Unicode 15.0). Unicode 15.1 added no
// case mappings and no compatibility forms, so the tables are those of Unicode 15.1.
#ifndef TOOLS_UNICODE_TABLES_CASE_WIDTH_TABLES_H_
#define TOOLS_UNICODE_TABLES_CASE_WIDTH_TABLES_H_

#include <map>
#include <string>

namespace unicode_tables {

// Adds one source file per table to `files` (keyed by path from the repository root). Fails when
// a table does not fit its layout.
bool CaseAndWidthTableSources(std::map<std::string, std::string>* files, std::string* error);

}  // namespace unicode_tables

#endif  // TOOLS_UNICODE_TABLES_CASE_WIDTH_TABLES_H_
