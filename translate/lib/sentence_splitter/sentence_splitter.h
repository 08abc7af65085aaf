// SentenceSplitter cuts a text into sentences by the strategy of its language: whitespace words
// with sentence-end markers, abbreviations, initials and ordinals for most languages; CJK end
// marks for Chinese and Japanese; chunk pairs judged by the Thai sentence breaker for Thai text
// in Thai, Lao, Myanmar or Khmer script.
//
//   std::vector<absl::string_view> sentences;
//   SentenceSplitter::BreakTextWithStringPiece(text, i18n::languages::ENGLISH, &sentences);
//
// Results are ranges that cover the text without gap or overlap, each a byte length and a kind
// (a sentence, or what lies between sentences); the view forms point into the caller's text.
// Bytes that are not structurally valid UTF-8 are read as "?" without changing any length.
//
// Errors: splitting never fails. An unresolvable language takes the word strategy under the
// Unknown language; only BreakTextPassedByProto reports it, as "Unknown language code: ...".
// Output pointers must not be null (fatal).
//
// Thread-safety: every operation may run on any thread; the tables are built once, on first use,
// and read-only afterwards. Flags are read on every call (avoid_break_after_semicolon only when
// the tables are built).
#ifndef TRANSLATE_LIB_SENTENCE_SPLITTER_SENTENCE_SPLITTER_H_
#define TRANSLATE_LIB_SENTENCE_SPLITTER_SENTENCE_SPLITTER_H_

#include <string>
#include <utility>
#include <vector>

#include "absl/base/call_once.h"
#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/languages/internal/languages.h"
#include "translate/lib/sentence_splitter/sentence_splitter.pb.h"

ABSL_DECLARE_FLAG(int, long_sentence_limit);
ABSL_DECLARE_FLAG(bool, avoid_break_after_ordinals);
ABSL_DECLARE_FLAG(bool, avoid_break_after_semicolon);
ABSL_DECLARE_FLAG(bool, break_sentence_inside_quotes_and_parentheses);
ABSL_DECLARE_FLAG(bool, force_breaking_long_sentences);

namespace translate {
namespace sentence_splitter {

struct SentenceSplitterOptions {
  // The text's language as a language code.
  std::string language_code;
  // Keeps line feeds inside sentence ranges instead of treating them as separators.
  bool preserve_newlines = false;
};

class SentenceSplitter {
 public:
  enum RangeType { kBetweenSentences = 0, kSentence = 1 };
  using Ranges = std::vector<std::pair<int, RangeType>>;

  // The sentences of `text`, as views into it, in order.
  static std::vector<absl::string_view> Split(const SentenceSplitterOptions& options,
                                              absl::string_view text);
  // Every range of `text` as a view with its kind.
  static std::vector<std::pair<absl::string_view, RangeType>> SplitWithTypes(
      const SentenceSplitterOptions& options, absl::string_view text);

  // Appends the ranges of `text` to `ranges`.
  static void BreakTextWithType(const SentenceSplitterOptions& options, absl::string_view text,
                                Ranges* ranges);
  static void BreakTextWithType(absl::string_view text, i18n::languages::Language language,
                                Ranges* ranges);
  // Clear `out` and fill it: (byte length, is a sentence) per range; copies of the sentences;
  // views of the sentences into `text`.
  static void BreakText(absl::string_view text, i18n::languages::Language language,
                        std::vector<std::pair<int, bool>>* out);
  static void BreakText(absl::string_view text, i18n::languages::Language language,
                        std::vector<std::string>* out);
  static void BreakTextWithStringPiece(absl::string_view text,
                                       i18n::languages::Language language,
                                       std::vector<absl::string_view>* out);
  // The message form; the status is always set.
  static translating::util::SentenceSplitterOutput BreakTextPassedByProto(
      const translating::util::SentenceSplitterInput& input);

  static void Init();
  static void InitOnce();

  static bool ContainsSEAText(absl::string_view text);
  static bool HasCitation(absl::string_view word);
  static bool IsSentenceEnd(absl::string_view previous, absl::string_view current,
                            i18n::languages::Language language);
  static bool IsAbbreviation(i18n::languages::Language language, absl::string_view word);
  static bool LanguageHasOrdinalPeriod(const i18n::languages::Language& language);
  static std::vector<absl::string_view> SplitKoreanWordsOnNonSpaceDelimiters(
      absl::Span<const absl::string_view> words);

  static void BreakTextImpl_SpaceAbbreviation(const SentenceSplitterOptions& options,
                                              absl::string_view text,
                                              i18n::languages::Language language,
                                              Ranges* ranges);
  static void BreakTextImpl_Chinese(const SentenceSplitterOptions& options,
                                    absl::string_view text, Ranges* ranges);
  static void BreakTextImpl_SEALanguages(const SentenceSplitterOptions& options,
                                         absl::string_view text, Ranges* ranges);

  static void InitializeSentenceEndMarkers();
  static void InitializeNumbers();
  static void InitializeQuoteEndMarkers();

 private:
  using StringSet = absl::flat_hash_set<std::string>;

  // False when no sentence-end marker can be `current` or `previous` + `current`, judged by
  // the last byte alone.
  static bool MayEndWithMarker(absl::string_view previous, absl::string_view current);

  static StringSet* sent_end_markers_;
  static StringSet* sent_end_markers_Chinese_;
  static StringSet* numbers_;
  static StringSet* quote_end_markers_;
  static absl::flat_hash_map<std::string, StringSet>* abbreviations_;
  static absl::once_flag once_;
};

}  // namespace sentence_splitter
}  // namespace translate

#endif  // TRANSLATE_LIB_SENTENCE_SPLITTER_SENTENCE_SPLITTER_H_
