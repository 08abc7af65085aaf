// The Unicode 6.3.0 character data that the rune tables follow, derived from the ICU library the
// generator is built against (ICU 72, Unicode 15.0, on Debian 12).
//
// Unicode 6.3.0's own data files are not available here, so each property is taken from the
// current data restricted to code points that Unicode 6.3.0 had assigned (ICU's u_charAge). A case
// mapping counts only when both the code point and its mapping are that old, which drops the later
// additions such as Cherokee lowercase letters and Georgian Mtavruli. The general-category changes
// made after 6.3.0 to code points assigned by then are undone from a short list (Unicode63 below);
// changes nobody listed there follow the current data.
#ifndef TOOLS_UNICODE_TABLES_UNICODE_63_H_
#define TOOLS_UNICODE_TABLES_UNICODE_63_H_

namespace unicode_tables {

constexpr int kMaxCodePoint = 0x10FFFF;

// Whether Unicode 6.3.0 had assigned `c`.
bool AssignedBy63(int c);

// ICU general category (UCharCategory) of `c` as of Unicode 6.3.0; U_UNASSIGNED when unassigned.
int GeneralCategory63(int c);

// Simple case mappings as of Unicode 6.3.0; `c` itself when there is none.
int SimpleLowercase63(int c);
int SimpleUppercase63(int c);
int SimpleTitlecase63(int c);

}  // namespace unicode_tables

#endif  // TOOLS_UNICODE_TABLES_UNICODE_63_H_
