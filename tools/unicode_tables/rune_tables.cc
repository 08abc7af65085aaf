#include "tools/unicode_tables/rune_tables.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/unicode_tables/unicode_63.h"

namespace unicode_tables {
namespace {

constexpr int kDeltaBias = 1 << 20;  // keeps every stored delta positive

// The three tables of one predicate or mapping. Entries are flattened: pairs (first, last) for
// predicate ranges, triples (first, last, delta + bias) for mapping ranges, and so on.
struct SplitTables {
  std::vector<int> ranges;
  std::vector<int> alternating;
  std::vector<int> singletons;
  int range_count = 0;
  int alternating_count = 0;
  int singleton_count = 0;
};

// How Split forms its tables.
enum class SplitKind {
  kRangesOnly,  // runs of consecutive members, then singletons
  kPredicate,   // also runs stepping by two over non-members
  kMapping,     // keys are deltas; runs stepping by two whatever lies in between
};

// Splits code points by a key (kNone outside the table) into runs of consecutive code points with
// one key, runs stepping by two with one key, and single code points, taken greedily from the
// lowest code point. A predicate's key is 0 for members; a mapping's key is its delta.
constexpr long kNone = -(1L << 40);

SplitTables Split(const std::function<long(int)>& key, SplitKind kind) {
  std::vector<long> keys(kMaxCodePoint + 4, kNone);
  for (int c = 0; c <= kMaxCodePoint; ++c) keys[c] = key(c);
  const bool is_mapping = kind == SplitKind::kMapping;
  SplitTables out;
  for (int c = 0; c <= kMaxCodePoint; ++c) {
    const long k = keys[c];
    if (k == kNone) continue;
    const int biased = static_cast<int>(k) + kDeltaBias;
    auto steps_by_two = [&](int from) {
      return keys[from + 2] == k && (is_mapping || keys[from + 1] == kNone);
    };
    if (keys[c + 1] == k) {
      int last = c + 1;
      while (keys[last + 1] == k) ++last;
      out.ranges.insert(out.ranges.end(), {c, last});
      if (is_mapping) out.ranges.push_back(biased);
      ++out.range_count;
      c = last;
    } else if (kind != SplitKind::kRangesOnly && steps_by_two(c)) {
      int last = c + 2;
      while (steps_by_two(last)) last += 2;
      out.alternating.insert(out.alternating.end(), {c, last});
      if (is_mapping) out.alternating.push_back(biased);
      ++out.alternating_count;
      // Code points in between are not taken; they are visited on their own.
      for (int x = c; x <= last; x += 2) keys[x] = kNone;
    } else {
      out.singletons.push_back(c);
      if (is_mapping) out.singletons.push_back(biased);
      ++out.singleton_count;
    }
  }
  return out;
}

std::string FormatArray(const std::string& name, const std::vector<int>& values, int per_entry) {
  std::string out = "static const Rune " + name + "[] = {\n";
  if (values.empty()) out += "    0,  // unused\n";
  char buffer[32];
  for (size_t i = 0; i < values.size(); i += per_entry) {
    out += "   ";
    for (int j = 0; j < per_entry; ++j) {
      std::snprintf(buffer, sizeof buffer, " 0x%05X,", values[i + j]);
      out += buffer;
    }
    out += "\n";
  }
  out += "};\n";
  return out;
}

// Emits the arrays of one table set and a RuneTableSet describing them.
std::string Emit(const std::string& name, const SplitTables& t, bool is_mapping,
                 std::string* summary) {
  const int width = is_mapping ? 3 : 2;
  std::string out = "// " + name + "\n";
  out += FormatArray("k" + name + "Ranges", t.ranges, width);
  out += FormatArray("k" + name + "Alternating", t.alternating, width);
  out += FormatArray("k" + name + "Singletons", t.singletons, is_mapping ? 2 : 1);
  char buffer[256];
  std::snprintf(buffer, sizeof buffer,
                "static const RuneTableSet k%s = {k%sRanges, %d, k%sAlternating, %d, "
                "k%sSingletons, %d};\n\n",
                name.c_str(), name.c_str(), t.range_count, name.c_str(), t.alternating_count,
                name.c_str(), t.singleton_count);
  out += buffer;
  std::snprintf(buffer, sizeof buffer, "%-12s %3d ranges, %2d alternating, %3d singletons\n",
                name.c_str(), t.range_count, t.alternating_count, t.singleton_count);
  *summary += buffer;
  return out;
}

bool IsLetterCategory(int category) {
  return category == U_UPPERCASE_LETTER || category == U_LOWERCASE_LETTER ||
         category == U_TITLECASE_LETTER || category == U_MODIFIER_LETTER ||
         category == U_OTHER_LETTER;
}

// Membership as a split key.
std::function<long(int)> Members(std::function<bool(int)> is_member) {
  return [is_member](int c) { return is_member(c) ? 0L : kNone; };
}

std::function<long(int)> Deltas(int (*mapping)(int)) {
  return [mapping](int c) {
    const int mapped = mapping(c);
    return mapped == c ? kNone : static_cast<long>(mapped - c);
  };
}

struct FixedRange {
  int first;
  int last;
};

// White space: a fixed list (no U+180E, which 6.3.0 moved out of Zs; U+FEFF kept).
constexpr FixedRange kSpaceRanges[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0},
    {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
    {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF},
};

// Ideographs: a fixed short list rather than the Ideographic property.
constexpr FixedRange kIdeographicRanges[] = {
    {0x3006, 0x3007},   {0x3021, 0x3029},   {0x3038, 0x303A},   {0x3400, 0x4DB5},
    {0x4E00, 0x9FBB},   {0xF900, 0xFA2D},   {0x20000, 0x2A6D6}, {0x2F800, 0x2FA1D},
};

// A fixed list is written as ranges only, one entry per listed range (single code points too).
template <size_t N>
SplitTables FixedRanges(const FixedRange (&list)[N]) {
  SplitTables out;
  for (const FixedRange& r : list) {
    out.ranges.insert(out.ranges.end(), {r.first, r.last});
    ++out.range_count;
  }
  return out;
}

}  // namespace

std::string RuneTablesSource(std::string* summary) {
  std::string out =
      "// Generated by tools/unicode_tables/gen_unicode_tables from ICU " U_ICU_VERSION
      " (Unicode " U_UNICODE_VERSION "),\n"
      "// restricted to the Unicode 6.3.0 repertoire. Do not edit.\n"
      "//\n"
      "// Ranges are (first, last); alternating ranges (first, last) hold first, first + 2, ...;\n"
      "// mapping entries add delta + 0x100000 as their last value.\n\n";
  summary->clear();
  auto is_upper = [](int c) {
    return GeneralCategory63(c) == U_UPPERCASE_LETTER ||
           (SimpleLowercase63(c) != c && SimpleUppercase63(c) == c);
  };
  auto is_lower = [](int c) {
    return GeneralCategory63(c) == U_LOWERCASE_LETTER ||
           (SimpleUppercase63(c) != c && SimpleLowercase63(c) == c);
  };
  auto is_title = [](int c) {
    const int lower = SimpleLowercase63(c);
    return lower != c && SimpleTitlecase63(lower) == c;
  };
  out += Emit("Alpha",
              Split(Members([](int c) { return IsLetterCategory(GeneralCategory63(c)); }),
                    SplitKind::kRangesOnly),
              false, summary);
  out += Emit("Digit",
              Split(Members([](int c) { return GeneralCategory63(c) == U_DECIMAL_DIGIT_NUMBER; }),
                    SplitKind::kRangesOnly),
              false, summary);
  out += Emit("Space", FixedRanges(kSpaceRanges), false, summary);
  out += Emit("Ideographic", FixedRanges(kIdeographicRanges), false, summary);
  out += Emit("Upper", Split(Members(is_upper), SplitKind::kPredicate), false, summary);
  out += Emit("Lower", Split(Members(is_lower), SplitKind::kPredicate), false, summary);
  out += Emit("Title", Split(Members(is_title), SplitKind::kPredicate), false, summary);
  out += Emit("ToUpper", Split(Deltas(SimpleUppercase63), SplitKind::kMapping), true, summary);
  out += Emit("ToLower", Split(Deltas(SimpleLowercase63), SplitKind::kMapping), true, summary);
  out += Emit("ToTitle", Split(Deltas(SimpleTitlecase63), SplitKind::kMapping), true, summary);
  return out;
}

}  // namespace unicode_tables
