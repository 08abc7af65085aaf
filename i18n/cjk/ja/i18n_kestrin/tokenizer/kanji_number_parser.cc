/*
 * Splits the kanji number at the start of a text into pieces that carry readings.
 * `PrefixMatchKanjiNumber` reads groups below 10000, each made of rounds of an optional digit plus
 * a small unit, and joins the groups by large units. `Parse` then adds a counter suffix from the
 * suffix map, unless the rest of the text starts with 月曜 or 日曜. The euphonic rules then rewrite
 * neighbouring pronunciation ids, and each piece's surface is cut from the text by the lengths in
 * order. A piece is a byte length plus a pronunciation id. Both unit tables are searched from an
 * index that only moves forward, so a unit is taken only after the ones before it in its table.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/kanji_number_parser.h"

#include <algorithm>

#include "absl/strings/match.h"

namespace i18n_kestrin {
namespace tokenizer {

// Words starting with a kanji digit for which the test expects no kanji-number node, such as 三重
// and 一つ.
const char* const kGenerativeKanjiNumberExceptions[15] = {
    "三重", "千葉", "三輪", "千歳", "八千代", "八戸", "一つ", "二つ",
    "三つ", "四つ", "五つ", "六つ", "七つ",   "八つ", "九つ",
};

// A rest that starts with either word gets no suffix piece, whatever the suffix map would match at
// 月 or 日.
const char* const kNumberSuffixExceptions[2] = {"月曜", "日曜"};

KanjiNumberParser::KanjiNumberParser(const EmbeddedDataSet& data_set)
    : KanjiNumberParser(data_set.kanji_number_pronunciations, data_set.kanji_number_large_units,
                        data_set.kanji_number_small_units, data_set.kanji_number_euphonic_rules,
                        data_set.kanji_number_digits, data_set.kanji_number_suffixes) {}

KanjiNumberParser::KanjiNumberParser(ArraySlice<const char*> pronunciations, Units large_units,
                                     Units small_units,
                                     EmbeddedMap<uint32_t, uint32_t> euphonic_rules,
                                     EmbeddedMap<absl::string_view, uint16_t> digits,
                                     EmbeddedMap<absl::string_view, uint16_t> suffixes)
    : pronunciations_(pronunciations),
      large_units_(large_units),
      small_units_(small_units),
      euphonic_rules_(euphonic_rules),
      digits_(digits),
      suffixes_(suffixes) {}

bool KanjiNumberParser::Parse(absl::string_view text,
                              std::vector<std::pair<absl::string_view, absl::string_view>>* pieces,
                              bool* has_suffix) const {
  std::vector<Piece> parsed;
  const size_t consumed = PrefixMatchKanjiNumber(text, &parsed);
  if (parsed.empty()) return false;

  // `std::min` keeps the start within the text for `substr`.
  const absl::string_view rest = text.substr(std::min(consumed, text.size()));
  const auto suffix = suffixes_.LongestPrefixMatch(rest);
  const bool excepted =
      std::any_of(std::begin(kNumberSuffixExceptions), std::end(kNumberSuffixExceptions),
                  [rest](const char* exception) { return absl::StartsWith(rest, exception); });
  *has_suffix = suffix != suffixes_.end() && !excepted;
  // The suffix piece goes last, so its surface is cut right after the number's pieces.
  if (*has_suffix) parsed.emplace_back(suffix->key.size(), suffix->value);

  ApplyKanjiNumberEuphonicRule(&parsed);

  pieces->clear();
  size_t position = 0;
  for (const Piece& piece : parsed) {
    // Each surface starts where the previous one ended; `std::min` keeps that start inside the
    // text.
    const absl::string_view surface = text.substr(std::min(position, text.size()), piece.first);
    pieces->emplace_back(surface, Pronunciation(piece.second));
    position += piece.first;
  }
  return true;
}

size_t KanjiNumberParser::PrefixMatchKanjiNumber(absl::string_view text,
                                                 std::vector<Piece>* out) const {
  size_t consumed = 0;
  size_t unit_index = 0;
  while (true) {
    const size_t below_10000 = PrefixMatchKanjiNumberLessThan10000(text, out);
    // A large unit is taken only behind a non-empty part below 10000; when there is none, only the
    // complete groups so far count.
    if (below_10000 == 0) return consumed;
    const absl::string_view behind = text.substr(below_10000);
    const size_t found = unit_index < large_units_.size()
                             ? FindUnit(large_units_, unit_index, behind)
                             : large_units_.size();
    // A last group with no large unit behind it still counts toward the bytes consumed.
    if (found == large_units_.size()) return consumed + below_10000;
    const absl::string_view unit = large_units_[found].key;
    out->emplace_back(unit.size(), large_units_[found].value);
    // Later groups look only at entries after this unit, so each large unit is used at most once.
    unit_index = NextUnitIndex(large_units_, found);
    consumed += below_10000 + unit.size();
    text = behind.substr(unit.size());
  }
}

// For example, with 三 as a digit and 百 as a small unit, 三百円 goes like this. Round one takes 三 (3
// bytes) and 百 (3 bytes), so consumed is 6. Round two finds no digit and no unit at 円, and returns
// 6 + 0.
size_t KanjiNumberParser::PrefixMatchKanjiNumberLessThan10000(absl::string_view text,
                                                              std::vector<Piece>* out) const {
  size_t consumed = 0;
  size_t unit_index = 0;
  while (true) {
    size_t digit_length = 0;
    const auto digit = digits_.LongestPrefixMatch(text);
    if (digit != digits_.end()) {
      digit_length = digit->key.size();
      out->emplace_back(digit_length, digit->value);
      text.remove_prefix(digit_length);
    }
    // No units are left to try, but a trailing digit still counts.
    if (unit_index >= small_units_.size()) return consumed + digit_length;
    const size_t found = FindUnit(small_units_, unit_index, text);
    if (found == small_units_.size()) return consumed + digit_length;
    const absl::string_view unit = small_units_[found].key;
    out->emplace_back(unit.size(), small_units_[found].value);
    text.remove_prefix(unit.size());
    unit_index = NextUnitIndex(small_units_, found);
    consumed += digit_length + unit.size();
  }
}

// The key packs the first id into the high 16 bits and the second into the low 16; for example,
// ids 3 and 100 give 0x00030064. The value packs the replacement pair the same way. Pairs are
// rewritten left to right, so a second id changed here becomes the first id of the next lookup.
void KanjiNumberParser::ApplyKanjiNumberEuphonicRule(std::vector<Piece>* pieces) const {
  for (size_t i = 0; i + 1 < pieces->size(); ++i) {
    Piece& first = (*pieces)[i];
    Piece& second = (*pieces)[i + 1];
    const auto rule =
        euphonic_rules_.find(static_cast<uint32_t>(first.second) << 16 | second.second);
    if (rule == euphonic_rules_.end()) continue;
    first.second = static_cast<uint16_t>(rule->value >> 16);
    second.second = static_cast<uint16_t>(rule->value & 0xFFFF);
  }
}

// Returns the first index from `from` whose key starts the text, or `units.size()` when there is
// none; an empty key matches at once.
size_t KanjiNumberParser::FindUnit(Units units, size_t from, absl::string_view text) {
  for (size_t i = from; i < units.size(); ++i) {
    if (units[i].key.empty() || absl::StartsWith(text, units[i].key)) return i;
  }
  return units.size();
}

// When the next entry shares this one's value, it is skipped too: a unit found at 2 with the same
// value at 3 resumes the search at 4. So neither of two spellings with one pronunciation id may
// follow the other.
size_t KanjiNumberParser::NextUnitIndex(Units units, size_t found) {
  if (found + 1 < units.size() && units[found + 1].value == units[found].value) return found + 2;
  return found + 1;
}

// Ids outside the table, or with a null entry, read as the empty string.
absl::string_view KanjiNumberParser::Pronunciation(uint16_t id) const {
  if (id >= pronunciations_.size() || pronunciations_[id] == nullptr) return absl::string_view();
  return pronunciations_[id];
}

}  // namespace tokenizer
}  // namespace i18n_kestrin
