// `KanjiNumberParser`: finds a number written in kanji (三百五十, 二千万) at the start of a text
// and splits it into pieces with their pronunciations, from the kanji-number tables of a tokenizer
// data set.
//
//   KanjiNumberParser parser(data_set);
//   std::vector<std::pair<absl::string_view, absl::string_view>> pieces;
//   bool has_suffix = false;
//   if (parser.Parse("三百円です", &pieces, &has_suffix)) {
//     // pieces: (三, さん), (百, びゃく), (円, えん); has_suffix is true.
//   }
//
// A number is a run of numbers below 10000 (digits and small units such as 千, 百, 十), each but
// the last followed by a large unit (万, 億, ...), with an optional counter suffix behind it. Units
// are taken only in the order of their lists, each at most once; a list entry whose pronunciation
// id equals the one before it is an alternative spelling and is skipped with it. Euphonic rules
// then rewrite the pronunciation ids of neighbouring pieces (三 and 百 to さん and びゃく).
//
// The tables come from a file: a pronunciation id beyond the pronunciation table reads as an empty
// reading. The parser does not own the tables; the data set must outlive it.
//
// Thread-safety: read-only after construction; any number of threads may parse at once.
#ifndef I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_KANJI_NUMBER_PARSER_H_
#define I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_KANJI_NUMBER_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dataset_reader.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/embedded_map.h"

namespace i18n_kestrin {
namespace tokenizer {

// Texts that look like numbers but are names or counted words (三重, 一つ, ...): where a text
// begins with one of them, the tokenizer makes no kanji-number nodes.
extern const char* const kGenerativeKanjiNumberExceptions[15];

// Texts behind a number that a counter suffix must not be taken from (月曜, 日曜).
extern const char* const kNumberSuffixExceptions[2];

class KanjiNumberParser {
 public:
  using Units = ArraySlice<KeyAndValue<absl::string_view, uint16_t>>;
  // A parsed piece: its length in bytes and its pronunciation id.
  using Piece = std::pair<size_t, uint16_t>;

  // A parser with empty tables: it finds no number.
  KanjiNumberParser() = default;
  // Over the six kanji-number tables of `data_set`.
  explicit KanjiNumberParser(const EmbeddedDataSet& data_set);
  KanjiNumberParser(ArraySlice<const char*> pronunciations, Units large_units, Units small_units,
                    EmbeddedMap<uint32_t, uint32_t> euphonic_rules,
                    EmbeddedMap<absl::string_view, uint16_t> digits,
                    EmbeddedMap<absl::string_view, uint16_t> suffixes);

  // Finds the number at the start of `text`. On success replaces `*pieces` with (surface, reading)
  // pairs, the surfaces viewing `text` and the readings the pronunciation table, sets
  // `*has_suffix` to whether the last piece is a counter suffix and returns true. Returns false,
  // leaving both untouched, when `text` does not begin with a number.
  bool Parse(absl::string_view text,
             std::vector<std::pair<absl::string_view, absl::string_view>>* pieces,
             bool* has_suffix) const;

  // Appends the pieces of the number at the start of `text` and returns the bytes it covers (0:
  // no number).
  size_t PrefixMatchKanjiNumber(absl::string_view text, std::vector<Piece>* out) const;
  // The same for a number made only of digits and small units.
  size_t PrefixMatchKanjiNumberLessThan10000(absl::string_view text, std::vector<Piece>* out) const;
  // Rewrites the pronunciation ids of neighbouring pieces, left to right, by the euphonic rules;
  // a rewritten id takes part in the next pair's lookup.
  void ApplyKanjiNumberEuphonicRule(std::vector<Piece>* pieces) const;

 private:
  // The index of the first unit at or after `from` whose string is empty or begins `text`, or
  // `units.size()`.
  static size_t FindUnit(Units units, size_t from, absl::string_view text);
  // The unit index after taking unit `found`: an alternative spelling right behind it (same
  // pronunciation id) is skipped too.
  static size_t NextUnitIndex(Units units, size_t found);
  // The pronunciation of `id`; empty for an id beyond the table or a null entry.
  absl::string_view Pronunciation(uint16_t id) const;

  ArraySlice<const char*> pronunciations_;
  Units large_units_;
  Units small_units_;
  EmbeddedMap<uint32_t, uint32_t> euphonic_rules_;
  EmbeddedMap<absl::string_view, uint16_t> digits_;
  EmbeddedMap<absl::string_view, uint16_t> suffixes_;
};

}  // namespace tokenizer
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_KANJI_NUMBER_PARSER_H_
