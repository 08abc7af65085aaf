// Writes the rule tables of the Japanese tokenizer's kana and width conversions as C++ arrays, a
// double array over the UTF-8 bytes of the rule keys and a rule table for each conversion (layout
// in i18n/cjk/ja/i18n_kestrin/base/japanese_util_rule.h).
//
//   generate_japanese_util_rules > i18n/cjk/ja/i18n_kestrin/base/japanese_util_rule_tables.inc
//
// The kana and ASCII rules are fixed ranges with five ASCII exceptions. The half-width katakana
// rules come from ICU's compatibility (narrow) mappings of U+FF61 to U+FF9F, with the combining
// sound marks they map to replaced by the spacing marks ゛ and ゜; then every full-width letter
// whose canonical decomposition is such a letter and a sound mark maps to the half-width letter and
// ﾞ or ﾟ, except ヷ to ヺ; then the two-character ワ゛ and ヲ゛. The half-to-full table is the
// exact inverse of the full-to-half one.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "unicode/normalizer2.h"
#include "unicode/uchar.h"
#include "unicode/unistr.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "generate_japanese_util_rules: %s\n", message.c_str());
  std::exit(1);
}

std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      Fail("rule characters lie in the basic plane");
    }
  }
  return out;
}

struct Rule {
  std::u32string key;
  std::u32string output;
};

std::vector<Rule> ShiftedRange(char32_t first, char32_t last, int delta) {
  std::vector<Rule> rules;
  for (char32_t c = first; c <= last; ++c) {
    rules.push_back({std::u32string(1, c), std::u32string(1, c + delta)});
  }
  return rules;
}

std::vector<Rule> Inverse(const std::vector<Rule>& rules) {
  std::vector<Rule> inverse;
  for (const Rule& rule : rules) inverse.push_back({rule.output, rule.key});
  return inverse;
}

std::vector<Rule> HiraganaToKatakana() {
  std::vector<Rule> rules = ShiftedRange(0x3041, 0x3094, 0x60);
  rules.push_back({U"\u3046\u309B", U"\u30F4"});
  return rules;
}

std::vector<Rule> HalfWidthAsciiToFullWidthAscii() {
  static const std::map<char32_t, char32_t> kExceptions = {
      {0x22, 0x201D}, {0x27, 0x2019}, {0x2D, 0x2212}, {0x5C, 0xFFE5}, {0x7E, 0x301C}};
  std::vector<Rule> rules = {{U" ", U"\u3000"}};
  for (char32_t c = 0x21; c <= 0x7E; ++c) {
    const auto exception = kExceptions.find(c);
    const char32_t target = exception == kExceptions.end() ? c + 0xFEE0 : exception->second;
    rules.push_back({std::u32string(1, c), std::u32string(1, target)});
  }
  return rules;
}

// The one-character compatibility mapping of `c` from ICU, or 0 when it has none.
char32_t NarrowTarget(const icu::Normalizer2& nfkd, char32_t c) {
  if (u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE) != U_DT_NARROW) return 0;
  icu::UnicodeString decomposition;
  if (!nfkd.getRawDecomposition(c, decomposition) || decomposition.countChar32() != 1) return 0;
  return decomposition.char32At(0);
}

std::vector<Rule> FullWidthKatakanaToHalfWidthKatakana() {
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(error);
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(error);
  if (U_FAILURE(error)) Fail(std::string("cannot load the normalizers: ") + u_errorName(error));

  // Spacing sound marks stand for the combining ones ICU maps ﾞ and ﾟ to.
  const std::map<char32_t, char32_t> kSpacingMark = {{0x3099, 0x309B}, {0x309A, 0x309C}};
  std::vector<Rule> rules;
  std::map<char32_t, char32_t> half_of_full;
  for (char32_t half = 0xFF61; half <= 0xFF9F; ++half) {
    char32_t full = NarrowTarget(*nfkd, half);
    if (full == 0) Fail("no narrow mapping for a half-width katakana form");
    const auto spacing = kSpacingMark.find(full);
    if (spacing != kSpacingMark.end()) full = spacing->second;
    half_of_full[full] = half;
    rules.push_back({std::u32string(1, full), std::u32string(1, half)});
  }
  const char32_t voiced_half = half_of_full.at(0x309B);
  const char32_t semi_voiced_half = half_of_full.at(0x309C);
  for (char32_t full = 0x30A1; full <= 0x30FA; ++full) {
    if (full >= 0x30F7) continue;  // ヷ to ヺ keep their full-width form.
    icu::UnicodeString decomposition;
    if (!nfd->getDecomposition(full, decomposition) || decomposition.countChar32() != 2) continue;
    const auto base = half_of_full.find(decomposition.char32At(0));
    if (base == half_of_full.end()) continue;
    const char32_t mark = decomposition.char32At(decomposition.moveIndex32(0, 1));
    if (mark != 0x3099 && mark != 0x309A) continue;
    const char32_t half_mark = mark == 0x3099 ? voiced_half : semi_voiced_half;
    rules.push_back({std::u32string(1, full), std::u32string{base->second, half_mark}});
  }
  for (char32_t letter : {U'\u30EF', U'\u30F2'}) {
    rules.push_back(
        {std::u32string{letter, 0x309B}, std::u32string{half_of_full.at(letter), voiced_half}});
  }
  return rules;
}

// A trie of rule keys, laid out as a double array.
class DoubleArrayBuilder {
 public:
  struct Unit {
    int32_t base = 0;
    uint32_t check = 0;
  };

  // `keys` maps each key to its rule's offset.
  explicit DoubleArrayBuilder(const std::map<std::string, uint32_t>& keys) {
    nodes_.emplace_back();
    for (const auto& [key, offset] : keys) {
      size_t node = 0;
      for (char byte : key) {
        const uint8_t label = static_cast<uint8_t>(byte);
        auto child = nodes_[node].children.find(label);
        if (child == nodes_[node].children.end()) {
          nodes_.emplace_back();
          child = nodes_[node].children.emplace(label, nodes_.size() - 1).first;
        }
        node = child->second;
      }
      if (nodes_[node].terminal) Fail("duplicate rule key");
      nodes_[node].terminal = true;
      nodes_[node].offset = offset;
    }
  }

  std::vector<Unit> Build() {
    units_.assign(1, Unit{});
    used_.assign(1, true);
    PlaceNode(0, 0);
    // Units past the last used one are never reached.
    while (!used_.back()) {
      used_.pop_back();
      units_.pop_back();
    }
    return units_;
  }

 private:
  struct Node {
    std::map<uint8_t, size_t> children;
    bool terminal = false;
    uint32_t offset = 0;
  };

  // Gives the node whose own unit is `unit` a base, fills its terminal and child units, then
  // places its children.
  void PlaceNode(size_t node_index, size_t unit) {
    const Node& node = nodes_[node_index];
    std::vector<size_t> slots;
    if (node.terminal) slots.push_back(0);
    for (const auto& [label, child] : node.children) slots.push_back(label + 1u);
    const int32_t base = FindBase(slots);
    bases_taken_.push_back(base);
    units_[unit].base = base;
    for (size_t slot : slots) Take(base + slot);
    if (node.terminal) {
      units_[base].base = ~static_cast<int32_t>(node.offset);
      units_[base].check = static_cast<uint32_t>(base);
    }
    for (const auto& [label, child] : node.children) {
      units_[base + label + 1].check = static_cast<uint32_t>(base);
    }
    for (const auto& [label, child] : node.children) PlaceNode(child, base + label + 1);
  }

  // The smallest base of at least 1, not used by another node, whose slots are all free.
  int32_t FindBase(const std::vector<size_t>& slots) {
    for (int32_t base = 1;; ++base) {
      bool fits = std::find(bases_taken_.begin(), bases_taken_.end(), base) == bases_taken_.end();
      for (size_t i = 0; fits && i < slots.size(); ++i) fits = !IsUsed(base + slots[i]);
      if (fits) return base;
    }
  }

  bool IsUsed(size_t unit) const { return unit < used_.size() && used_[unit]; }

  void Take(size_t unit) {
    if (unit >= used_.size()) {
      used_.resize(unit + 1, false);
      units_.resize(unit + 1);
    }
    used_[unit] = true;
  }

  std::vector<Node> nodes_;
  std::vector<Unit> units_;
  std::vector<bool> used_;
  std::vector<int32_t> bases_taken_;
};

std::string OctalBytes(const std::string& bytes) {
  std::string out;
  char buffer[8];
  for (char c : bytes) {
    std::snprintf(buffer, sizeof(buffer), "\\%03o", static_cast<uint8_t>(c));
    out += buffer;
  }
  return out;
}

void WriteConversion(const char* name, const std::vector<Rule>& rules) {
  std::map<std::string, uint32_t> offsets;
  std::string table_lines;
  uint32_t offset = 0;
  for (const Rule& rule : rules) {
    const std::string key = Utf8(rule.key);
    const std::string output = Utf8(rule.output);
    if (!offsets.emplace(key, offset).second) Fail(std::string("duplicate key in ") + name);
    // Output, NUL, and 0 bytes of the match left unconsumed.
    table_lines +=
        "    \"" + OctalBytes(output) + "\\000\\000\"  // [" + key + "] -> [" + output + "]\n";
    offset += static_cast<uint32_t>(output.size() + 2);
  }
  const std::vector<DoubleArrayBuilder::Unit> units = DoubleArrayBuilder(offsets).Build();

  std::printf("\n// %s: %zu rule%s.\n", name, rules.size(), rules.size() == 1 ? "" : "s");
  std::printf("inline constexpr DoubleArray %s_da[] = {\n", name);
  for (size_t i = 0; i < units.size(); ++i) {
    std::printf("%s{%d, %u},", i % 6 == 0 ? "    " : " ", units[i].base, units[i].check);
    if (i % 6 == 5 || i + 1 == units.size()) std::printf("\n");
  }
  std::printf("};\n");
  std::printf("inline constexpr char %s_table[] =\n%s;\n", name, table_lines.c_str());
}

}  // namespace

int main() {
  std::printf(
      "// Generated by tools/kestrin_util_rules/generate_japanese_util_rules. Do not edit.\n"
      "// Included by japanese_util_rule.h inside namespace i18n_kestrin::japanese_util_rule.\n");
  const std::vector<Rule> half_to_full_ascii = HalfWidthAsciiToFullWidthAscii();
  const std::vector<Rule> full_to_half_katakana = FullWidthKatakanaToHalfWidthKatakana();
  WriteConversion("hiragana_to_katakana", HiraganaToKatakana());
  WriteConversion("katakana_to_hiragana", ShiftedRange(0x30A1, 0x30F4, -0x60));
  WriteConversion("halfwidthascii_to_fullwidthascii", half_to_full_ascii);
  WriteConversion("fullwidthascii_to_halfwidthascii", Inverse(half_to_full_ascii));
  WriteConversion("fullwidthkatakana_to_halfwidthkatakana", full_to_half_katakana);
  WriteConversion("halfwidthkatakana_to_fullwidthkatakana", Inverse(full_to_half_katakana));
  WriteConversion("normalize_voiced_sound", {{U"\u3046\u309B", U"\u3094"}});
  return 0;
}
