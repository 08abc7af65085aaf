#include "tools/unicode_tables/unicode_63.h"

#include <unicode/uchar.h>
#include <unicode/uversion.h>

namespace unicode_tables {
namespace {

// Code points assigned by 6.3.0 whose general category changed later: the 6.3.0 value.
struct CategoryChange {
  int first;
  int last;
  UCharCategory category_in_63;
};
constexpr CategoryChange kCategoryChanges[] = {
    // Mongolian ALI GALI BALUDA marks: Lo until Unicode 9.0 made them Mn.
    {0x1885, 0x1886, U_OTHER_LETTER},
    // New Tai Lue vowel signs: Mc until Unicode 8.0 made them Lo.
    {0x19B0, 0x19C0, U_COMBINING_SPACING_MARK},
};

}  // namespace

bool AssignedBy63(int c) {
  UVersionInfo age;
  u_charAge(c, age);
  if (age[0] == 0 && age[1] == 0) return false;  // unassigned
  return age[0] < 6 || (age[0] == 6 && age[1] <= 3);
}

int GeneralCategory63(int c) {
  if (!AssignedBy63(c)) return U_UNASSIGNED;
  for (const CategoryChange& change : kCategoryChanges) {
    if (c >= change.first && c <= change.last) return change.category_in_63;
  }
  return u_charType(c);
}

namespace {
int Restricted(int c, int mapped) {
  if (mapped == c || !AssignedBy63(c) || !AssignedBy63(mapped)) return c;
  return mapped;
}
}  // namespace

int SimpleLowercase63(int c) { return Restricted(c, u_tolower(c)); }
int SimpleUppercase63(int c) { return Restricted(c, u_toupper(c)); }
int SimpleTitlecase63(int c) { return Restricted(c, u_totitle(c)); }

}  // namespace unicode_tables
