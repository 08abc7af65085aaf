/*
 * Splits text into consecutive ranges, each a sentence or the stretch between sentences, whose
 * lengths add up to the length of the text split. BreakTextWithType is the hub: it builds the
 * shared marker, number and abbreviation sets once, repairs invalid UTF-8, resolves the language
 * and hands the text to one of three strategies: a word walk with abbreviation and quote tracking,
 * a character walk for Chinese and Japanese, or chunk pairing with a Thai breaker for South-East
 * Asian scripts; afterwards it can cut overlong sentences. The public Split and BreakText variants
 * turn the ranges into views, strings, flags or a proto. Most flags are read on each call, but the
 * semicolon flag only when the marker set is built.
 */
#include "translate/lib/sentence_splitter/sentence_splitter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "absl/container/node_hash_map.h"
#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "i18n/identifiers/langenclanguagecodeconverter.h"
#include "i18n/identifiers/languagecode.h"
#include "i18n/identifiers/languagecodeconverter.h"
#include "i18n/utils/internal/unicodeset.h"
#include "nlp/nmt/data/public/language_util.h"
#include "nlp/preproc/internal/punctuation_mapper.h"
#include "nlp/preproc/internal/thai_sentence_breaker.h"
#include "nlp/preproc/upp2/utf8_whitespace_delimiter.h"
#include "re2/re2.h"
#include "unicode/utf8.h"
#include "util/task/status_messages.h"
#include "util/utf8/internal/unilib.h"

// LazyRE2 is meant to be brace-initialised from its pattern alone; re2.h silences the missing
// initializer warning for GCC only.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#endif

// With a limit of 0 or below, every end marker resets quote and parenthesis tracking (the counts
// are always at least the limit), and forced cutting leaves ranges unchanged.
ABSL_FLAG(int, long_sentence_limit, 1000,
          "Length in characters from which quotes and parentheses no longer hold a sentence "
          "open, and the piece size of forced cutting.");
ABSL_FLAG(bool, avoid_break_after_ordinals, true,
          "A word of digits and a period never ends a sentence.");
ABSL_FLAG(bool, avoid_break_after_semicolon, false, "A semicolon does not end a sentence.");
ABSL_FLAG(bool, break_sentence_inside_quotes_and_parentheses, false,
          "Quotes and parentheses never hold a sentence open.");
ABSL_FLAG(bool, force_breaking_long_sentences, false,
          "Cut sentences longer than long_sentence_limit characters into pieces.");
// Retired flags are still accepted on the command line but have no effect.
ABSL_RETIRED_FLAG(bool, delete_long_words_in_sentence_breaking, false, "retired");
ABSL_RETIRED_FLAG(std::string, brel_thai_sentence_breaking_strategy, "", "retired");

namespace translate {
namespace sentence_splitter {
namespace {

using i18n::languages::Language;

constexpr char kAbbreviationData[] =
#include "translate/lib/sentence_splitter/abbreviation_data.inc"
    ;

constexpr absl::string_view kEllipsis = "\u2026";
constexpr absl::string_view kThaiStrategy = "noneshort";

Language ResolveLanguageUncached(absl::string_view language_code) {
  const i18n_identifiers::LanguageCode code =
      i18n_identifiers::LanguageCodeConverter::GetSingleton().FromOther(language_code);
  return i18n_identifiers::LanguageEnumLanguageCodeConverter::GetSingleton()->ToOtherBestMatch(
      code);
}

// The language of a code, remembered for the first few hundred codes seen: every call resolves
// its code, and the conversion costs more than splitting a short text. The bound keeps codes
// from outside from growing the cache without end.
Language ResolveLanguage(absl::string_view language_code) {
  // Codes past the bound are still resolved on each call, only not remembered.
  constexpr size_t kMaxCachedCodes = 256;
  static absl::Mutex mutex(absl::kConstInit);
  // Heap-allocated and never deleted, so the cache stays usable during static destruction at exit.
  static auto* const cache = new absl::flat_hash_map<std::string, Language>;
  {
    absl::MutexLock lock(&mutex);
    auto it = cache->find(language_code);
    if (it != cache->end()) return it->second;
  }
  // Resolved outside the lock so a slow conversion does not hold up other callers; two threads may
  // resolve the same new code, and emplace keeps whichever arrives first.
  const Language language = ResolveLanguageUncached(language_code);
  absl::MutexLock lock(&mutex);
  if (cache->size() < kMaxCachedCodes) cache->emplace(language_code, language);
  return language;
}

// The normalised code of `language`, computed once per language (a finite set).
const std::string& LanguageCodeFor(Language language) {
  static absl::Mutex mutex(absl::kConstInit);
  // A node map: the strings handed out never move; they are written once, under the lock.
  static auto* const codes = new absl::node_hash_map<int, std::string>;
  absl::MutexLock lock(&mutex);
  // Normalising under the lock means a second caller never sees the default-constructed empty
  // string before it is filled in.
  auto [it, inserted] = codes->try_emplace(static_cast<int>(language));
  if (inserted) it->second = nlp::nmt::data::NormalizeLanguageCode(language);
  return it->second;
}

// Characters in valid UTF-8 (continuation bytes do not start one).
int CountChars(absl::string_view text) {
  int n = 0;
  // Counts lead bytes: "é." is three bytes, two of them not continuation bytes, so it gives 2.
  for (char c : text) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

// The byte length of the valid UTF-8 character that starts with `lead`.
int CharLength(char lead) { return U8_COUNT_TRAIL_BYTES(static_cast<uint8_t>(lead)) + 1; }

// The last three characters of a valid UTF-8 word: [0] third from last, [2] last; positions
// the word is too short to fill are empty.
void LastThreeChars(absl::string_view word, absl::string_view chars[3]) {
  // Walks back over continuation bytes one character at a time: "ab." gives {"a", "b", "."}, and
  // "." gives {"", "", "."}.
  size_t end = word.size();
  for (int k = 2; k >= 0; --k) {
    chars[k] = absl::string_view();
    if (end == 0) continue;
    size_t begin = end - 1;
    while (begin > 0 && (static_cast<uint8_t>(word[begin]) & 0xC0) == 0x80) --begin;
    chars[k] = word.substr(begin, end - begin);
    end = begin;
  }
}

// "[A-Z]\." as a whole word.
bool IsInitial(absl::string_view word) {
  // "J." is an initial; "j." and "J.." are not.
  return word.size() == 2 && word[0] >= 'A' && word[0] <= 'Z' && word[1] == '.';
}

// "\d+\." as a whole word (ASCII digits, as the regular expression reads \d).
bool IsOrdinal(absl::string_view word) {
  // "12." matches; "." is too short and "1a." has a non-digit.
  if (word.size() < 2 || word.back() != '.') return false;
  for (size_t i = 0; i + 1 < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
  }
  return true;
}

// Byte offsets into the text, begin inclusive and end exclusive.
struct Sentence {
  size_t begin;
  size_t end;
};

// Ranges for `sentences` (in order, within a text of `size` bytes), with between-sentence ranges
// in the gaps.
void AppendSentenceRanges(const std::vector<Sentence>& sentences, size_t size,
                          SentenceSplitter::Ranges* ranges) {
  // Sentences {2,5} and {6,9} in 10 bytes give between 2, sentence 3, between 1, sentence 3,
  // between 1.
  size_t pos = 0;
  for (const Sentence& sentence : sentences) {
    if (sentence.begin > pos) {
      ranges->emplace_back(sentence.begin - pos, SentenceSplitter::kBetweenSentences);
    }
    ranges->emplace_back(sentence.end - sentence.begin, SentenceSplitter::kSentence);
    pos = sentence.end;
  }
  if (pos < size) ranges->emplace_back(size - pos, SentenceSplitter::kBetweenSentences);
}

// Which ASCII bytes `space` holds, asked of the set once.
std::array<bool, 128>* AsciiMembers(const i18n_utils::UnicodeSet& space) {
  // Span over one byte returns 1 only when that byte is in the set; the table is never freed, as
  // the static holders below keep it for the process.
  auto* members = new std::array<bool, 128>{};
  for (int c = 0; c < 128; ++c) {
    const char byte = static_cast<char>(c);
    (*members)[c] = space.Span(&byte, 1) == 1;
  }
  return members;
}

// The maximal runs of characters outside the Unicode white space (line feeds excepted with
// `preserve_newlines`) of valid UTF-8 `text`: what splitting at UTF8WhitespaceDelimiter and
// skipping empty pieces gives, with ASCII answered from a table instead of the set.
std::vector<absl::string_view> WhitespaceSeparatedRuns(absl::string_view text,
                                                       bool preserve_newlines) {
  // Non-ASCII characters are still asked of the set; only the two ASCII tables are built once,
  // each from its own set.
  const i18n_utils::UnicodeSet& space = preserve_newlines
                                            ? *nlp::universal_preprocessor::WhitespaceNoNewline()
                                            : *i18n_utils::Whitespace();
  static const std::array<bool, 128>* const with_newline = AsciiMembers(*i18n_utils::Whitespace());
  static const std::array<bool, 128>* const without_newline =
      AsciiMembers(*nlp::universal_preprocessor::WhitespaceNoNewline());
  const std::array<bool, 128>& ascii = preserve_newlines ? *without_newline : *with_newline;
  std::vector<absl::string_view> runs;
  size_t run_begin = 0;
  bool in_run = false;
  for (size_t at = 0; at < text.size();) {
    const uint8_t lead = static_cast<uint8_t>(text[at]);
    size_t length = 1;
    bool is_space;
    if (lead < 0x80) {
      is_space = ascii[lead];
    } else {
      // Clamped to the bytes left, so a lead byte at the end never sends Span past the text.
      length = std::min<size_t>(CharLength(text[at]), text.size() - at);
      is_space = space.Span(text.data() + at, static_cast<int>(length)) ==
                 static_cast<int>(length);
    }
    // A run closes at the first space after it and opens at the first non-space: "a  b" gives "a"
    // and "b".
    if (is_space && in_run) {
      runs.push_back(text.substr(run_begin, at - run_begin));
      in_run = false;
    } else if (!is_space && !in_run) {
      run_begin = at;
      in_run = true;
    }
    at += length;
  }
  if (in_run) runs.push_back(text.substr(run_begin));
  return runs;
}

// The words of the word strategy, as views into `text`.
std::vector<absl::string_view> SplitWords(absl::string_view text, bool preserve_newlines) {
  std::vector<absl::string_view> words;
  for (absl::string_view word : WhitespaceSeparatedRuns(text, preserve_newlines)) {
    if (!preserve_newlines) {
      words.push_back(word);
      continue;
    }
    // Each line feed becomes a word of its own.
    size_t start = 0;
    // With preserve_newlines the runs can hold line feeds: "a\nb" gives "a", "\n", "b", and "\n\n"
    // gives two "\n" words.
    for (size_t i = 0; i <= word.size(); ++i) {
      if (i < word.size() && word[i] != '\n') continue;
      if (i > start) words.push_back(word.substr(start, i - start));
      if (i < word.size()) words.push_back(word.substr(i, 1));
      start = i + 1;
    }
  }
  return words;
}

// Cuts `ranges` (over `text`) so that no sentence range has more than `limit` characters.
void ForceBreakLongSentences(absl::string_view text, SentenceSplitter::Ranges* ranges) {
  const int limit = absl::GetFlag(FLAGS_long_sentence_limit);
  SentenceSplitter::Ranges result;
  size_t pos = 0;
  for (const auto& range : *ranges) {
    const size_t length = static_cast<size_t>(range.first);
    // Between ranges pass through; a sentence shorter than the limit in bytes is also shorter in
    // characters and is kept whole; a range running past the text is kept as it is.
    if (range.second != SentenceSplitter::kSentence || limit < 1 ||
        length < static_cast<size_t>(limit) || pos + length > text.size()) {
      result.push_back(range);
      pos += length;
      continue;
    }
    const size_t end = pos + length;
    while (pos < end) {
      size_t piece_end = pos;
      // Each piece takes up to limit characters by stepping over lead bytes: with a limit of 3,
      // "abcdefg" becomes pieces of 3, 3 and 1; a character whose length runs past the range is
      // clamped to its end.
      for (int n = 0; n < limit && piece_end < end; ++n) piece_end += CharLength(text[piece_end]);
      if (piece_end > end) piece_end = end;
      result.emplace_back(piece_end - pos, SentenceSplitter::kSentence);
      pos = piece_end;
    }
  }
  // Ranges that do not cover the text exactly are logged at most once per five seconds across all
  // threads, the mutex guarding last_logged; the cut ranges still replace the input.
  if (pos != text.size()) {
    static absl::Mutex mutex(absl::kConstInit);
    static absl::Time last_logged = absl::InfinitePast();
    absl::MutexLock lock(&mutex);
    const absl::Time now = absl::Now();
    if (now - last_logged >= absl::Seconds(5)) {
      last_logged = now;
      LOG(ERROR) << "invalid sentence_lengths generated by SentenceSplitter; the remaining text "
                    "is: "
                 << (pos < text.size() ? text.substr(pos) : absl::string_view());
    }
  }
  *ranges = std::move(result);
}

// Cuts views of consecutive ranges out of `text`, checking that each ends within it.
template <typename Emit>
void ForEachRange(absl::string_view text, const SentenceSplitter::Ranges& ranges, Emit emit) {
  size_t pos = 0;
  for (const auto& p : ranges) {
    // A range running past the text aborts the process instead of slicing past the end.
    CHECK_LE(pos + p.first, text.length()) << "pos + p.first <= input_text.length()";
    emit(text.substr(pos, p.first), p.second);
    pos += p.first;
  }
}

}  // namespace

// Shared by every call, null until Init runs; each entry point therefore calls InitOnce before any
// strategy reads them.
SentenceSplitter::StringSet* SentenceSplitter::sent_end_markers_ = nullptr;
SentenceSplitter::StringSet* SentenceSplitter::sent_end_markers_Chinese_ = nullptr;
SentenceSplitter::StringSet* SentenceSplitter::numbers_ = nullptr;
SentenceSplitter::StringSet* SentenceSplitter::quote_end_markers_ = nullptr;
absl::flat_hash_map<std::string, SentenceSplitter::StringSet>* SentenceSplitter::abbreviations_ =
    nullptr;
absl::once_flag SentenceSplitter::once_;

// Aborts on a data line without exactly two blank-separated fields, on a language code that does
// not parse (except "und" and "un"), or on a word listed twice for one language. Codes are
// normalised so that lookups through LanguageCodeFor find them.
void SentenceSplitter::Init() {
  abbreviations_ = new absl::flat_hash_map<std::string, StringSet>;
  for (absl::string_view line : absl::StrSplit(kAbbreviationData, '\n')) {
    // Empty lines and lines starting with '#' carry no entry.
    if (line.empty() || line[0] == '#') continue;
    std::vector<absl::string_view> v = absl::StrSplit(line, absl::ByAnyChar(" \t"),
                                                      absl::SkipEmpty());
    CHECK(v.size() == 2) << "Could not parse '" << line << "'";
    const std::string code = nlp::nmt::data::NormalizeLanguageCode(v[0]);
    if (v[0] != "und" && v[0] != "un") {
      CHECK(!(i18n_identifiers::LanguageCodeConverter::GetSingleton().FromOther(code) ==
              i18n_identifiers::LanguageCode::UNDEFINED()))
          << "!i18n_identifiers::LanguageCodeFromString(code).IsUnknown() Could not parse "
             "language code '"
          << code << "' into a known BCP-47 code.";
    }
    // operator[] creates a language's set on its first word; insert reports false for a repeat.
    CHECK((*abbreviations_)[code].insert(std::string(v[1])).second)
        << "duplicate value: " << v[1];
  }
  InitializeSentenceEndMarkers();
  InitializeNumbers();
  InitializeQuoteEndMarkers();
}

// Concurrent first callers wait until Init has finished, so no caller sees half-built sets.
void SentenceSplitter::InitOnce() { absl::call_once(once_, &SentenceSplitter::Init); }

void SentenceSplitter::InitializeSentenceEndMarkers() {
  // The semicolon flag is read here once; changing it later has no effect on this set. One entry
  // spans two characters, which is why IsSentenceEnd also tests the joined last two characters.
  sent_end_markers_ = new StringSet{".", "?", "!"};
  if (!absl::GetFlag(FLAGS_avoid_break_after_semicolon)) sent_end_markers_->insert(";");
  for (const char* marker :
       {"\u0589", "\u061F", "\u06D4", "\u104A", "\u104B", "\u1362", "\u17D4", "\u17D5", "\u2024",
        "\uFE52", "\uFF0E", "\u0F0D", "\u0F0E", "\u0F11", "\u0F0F", "\u0F10", "\u0F12", "\u0964",
        "\u0965", "\u09F7", "\u1361\u1361", "\u1360", "\u1364", "\u1367", "\u1368", "\u061B",
        "\u0700", "\u0701", "\u0702", "\u07F9", "\uAA5E", "\u2CFE", "\u10FB", "\uABEB", "\u166E",
        "\uA8CE", "\uA8CF", "\u109F", "\uA60E", "\uA60F", "|"}) {
    sent_end_markers_->insert(marker);
  }
  // Only the Chinese walk reads this set; the word walk uses sent_end_markers_.
  sent_end_markers_Chinese_ = new StringSet{
      "\u2024", "\uFE52", "\uFF0E", "\u3002", "\u01C3", "\u203C", "\u00A1",
      "\uFE57", "\uFF01", "\u00BF", "\u203D", "\uFE56", "\uFF1F"};
}

// Every code point in ICU's digit set, each stored as its own UTF-8 text of one character; the
// four-byte buffer holds any encoded code point.
void SentenceSplitter::InitializeNumbers() {
  numbers_ = new StringSet;
  const icu::UnicodeSet& digits = i18n_utils::Digit()->icu_set();
  for (int32_t r = 0; r < digits.getRangeCount(); ++r) {
    for (UChar32 c = digits.getRangeStart(r); c <= digits.getRangeEnd(r); ++c) {
      char bytes[U8_MAX_LENGTH];
      int32_t length = 0;
      U8_APPEND_UNSAFE(bytes, length, c);
      numbers_->emplace(bytes, length);
    }
  }
}

void SentenceSplitter::InitializeQuoteEndMarkers() {
  // Consulted when the end marker is second to last in a word, so a closing quote after it still
  // allows a break.
  quote_end_markers_ = new StringSet{"'", "\u00BB", "\u201D"};
}

bool SentenceSplitter::ContainsSEAText(absl::string_view text) {
  // Thai, Lao, Myanmar and Khmer letters all sit in a few three-byte ranges or beyond the Basic
  // Multilingual Plane; text with none of their lead bytes needs no regular expression.
  bool candidate = false;
  // Pairs of bytes are tested, so a text under two bytes is never a candidate; any four-byte lead
  // counts, leaving the regular expression to decide.
  for (size_t i = 0; i + 1 < text.size() && !candidate; ++i) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    const uint8_t next = static_cast<uint8_t>(text[i + 1]);
    candidate = (lead == 0xE0 && next >= 0xB8 && next <= 0xBB) ||  // U+0E00..U+0EFF
                (lead == 0xE1 && (next <= 0x82 || next == 0x9E || next == 0x9F ||
                                  next == 0xA7)) ||                // U+1000..10BF, 1780..17FF
                (lead == 0xEA && next >= 0xA7 && next <= 0xA9) ||  // U+A9C0..U+AA7F
                lead >= 0xF0;
  }
  if (!candidate) return false;
  // LazyRE2 compiles the pattern on first use, once, even with concurrent callers.
  static LazyRE2 pat = {"[\\p{Thai}\\p{Lao}\\p{Myanmar}\\p{Khmer}]"};
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *pat);
}

bool SentenceSplitter::HasCitation(absl::string_view word) {
  // Only a word ending in ']' can match.
  if (word.empty() || word.back() != ']') return false;
  // "end.[3]" and "end.[3][12]" match; ".[3]" does not, as at least one character must come before
  // the period.
  static LazyRE2 re = {".+\\.(\\[\\d+\\])+"};
  return RE2::FullMatch(re2::StringPiece(word.data(), word.size()), *re);
}

bool SentenceSplitter::IsSentenceEnd(absl::string_view previous, absl::string_view current,
                                     Language language) {
  // These language rules come before MayEndWithMarker because they do not depend on the marker
  // set.
  if (language == i18n::languages::KOREAN && current == kEllipsis) return true;
  if (language == i18n::languages::AMHARIC && previous == ":" && current == ":") return true;
  if (language == i18n::languages::ARMENIAN && current == ":") return true;
  if (!MayEndWithMarker(previous, current)) return false;
  // A single-character marker ends a sentence, except a period right after a period, so a trailing
  // ".." does not.
  if (sent_end_markers_->contains(current)) return !(previous == "." && current == ".");
  // The pair of two characters, without a heap string; longer texts match no marker.
  char pair[8];
  // Eight bytes fit two characters of up to four bytes each.
  if (previous.size() + current.size() > sizeof(pair)) return false;
  // An empty view may have no data pointer at all, which memcpy must not see.
  if (!previous.empty()) std::memcpy(pair, previous.data(), previous.size());
  if (!current.empty()) std::memcpy(pair + previous.size(), current.data(), current.size());
  const absl::string_view joined(pair, previous.size() + current.size());
  return sent_end_markers_->contains(joined) && joined != "..";
}

// Needs Init first, as the table is built on the first call from sent_end_markers_ and never sees
// later changes to it. Example: "done." ends in '.', a marker's last byte, so the lookups go
// ahead; "done" is rejected without them.
bool SentenceSplitter::MayEndWithMarker(absl::string_view previous, absl::string_view current) {
  // Both marker lookups are of texts ending in the last byte of `current` (of `previous` when
  // `current` is empty); most words end in a byte no marker ends in.
  static const std::array<bool, 256>* const marker_last_bytes = [] {
    auto* bytes = new std::array<bool, 256>{};
    for (const std::string& marker : *sent_end_markers_) {
      if (!marker.empty()) (*bytes)[static_cast<uint8_t>(marker.back())] = true;
    }
    return bytes;
  }();
  const absl::string_view last = current.empty() ? previous : current;
  return !last.empty() && (*marker_last_bytes)[static_cast<uint8_t>(last.back())];
}

bool SentenceSplitter::IsAbbreviation(Language language, absl::string_view word) {
  // A language without data has no entry and never matches; words are compared whole, with their
  // trailing punctuation.
  auto it = abbreviations_->find(LanguageCodeFor(language));
  return it != abbreviations_->end() && it->second.contains(word);
}

bool SentenceSplitter::LanguageHasOrdinalPeriod(const Language& language) {
  // True for every language but these three; the word walk uses it only when
  // avoid_break_after_ordinals is off.
  return language != i18n::languages::ENGLISH && language != i18n::languages::FRENCH &&
         language != i18n::languages::SPANISH;
}

std::vector<absl::string_view> SentenceSplitter::SplitKoreanWordsOnNonSpaceDelimiters(
    absl::Span<const absl::string_view> words) {
  std::vector<absl::string_view> result;
  for (absl::string_view word : words) {
    size_t start = 0;
    // Each ellipsis closes the piece it ends: "a…b…" gives "a…" and "b…", and "ab" comes back
    // unchanged. The pieces stay views into the same text as the input words.
    for (size_t at = word.find(kEllipsis); at != absl::string_view::npos;
         at = word.find(kEllipsis, start)) {
      const size_t end = at + kEllipsis.size();
      result.push_back(word.substr(start, end - start));
      start = end;
    }
    // A word ending in the ellipsis leaves an empty rest, which would be no word at all.
    if (start < word.size()) result.push_back(word.substr(start));
  }
  return result;
}

// A sentence runs from the start of its first word to the end of its last, so blanks between words
// stay inside it and only blanks between sentences become between ranges. A word ends a sentence
// as a citation, when its last character is an end marker that is no abbreviation, initial or
// ordinal, or when the marker is second to last and followed by a closing quote.
void SentenceSplitter::BreakTextImpl_SpaceAbbreviation(const SentenceSplitterOptions& options,
                                                       absl::string_view text,
                                                       Language language, Ranges* ranges) {
  const bool track_quotes = !absl::GetFlag(FLAGS_break_sentence_inside_quotes_and_parentheses);
  const bool avoid_ordinals = absl::GetFlag(FLAGS_avoid_break_after_ordinals);
  const int long_limit = absl::GetFlag(FLAGS_long_sentence_limit);

  std::vector<absl::string_view> words = SplitWords(text, options.preserve_newlines);
  if (language == i18n::languages::KOREAN) words = SplitKoreanWordsOnNonSpaceDelimiters(words);

  std::vector<Sentence> sentences;
  // True while a sentence has been started and not yet closed.
  bool pending = false;
  Sentence sentence = {0, 0};
  // Parenthesis nesting and an ASCII double-quote toggle; both only count while track_quotes is
  // set.
  int depth = 0;
  bool in_quote = false;
  // IsSentenceEnd's own first test, ahead of the call: most words end in no marker. Three
  // languages end sentences on other characters too and always ask.
  const bool language_has_own_ends = language == i18n::languages::KOREAN ||
                                     language == i18n::languages::AMHARIC ||
                                     language == i18n::languages::ARMENIAN;
  const auto may_end_sentence = [language_has_own_ends](absl::string_view previous,
                                                        absl::string_view current) {
    return language_has_own_ends || MayEndWithMarker(previous, current);
  };
  // IsAbbreviation's set, found once.
  const auto abbreviations_entry = abbreviations_->find(LanguageCodeFor(language));
  const StringSet* const abbreviations =
      abbreviations_entry == abbreviations_->end() ? nullptr : &abbreviations_entry->second;
  absl::string_view chars[3];
  for (absl::string_view word : words) {
    // Words are views into text (also after the Korean split), so the pointer difference is the
    // byte offset.
    const size_t word_begin = word.data() - text.data();
    const bool first_word = !pending;
    if (!pending) sentence.begin = word_begin;
    sentence.end = word_begin + word.size();
    pending = true;
    VLOG(1) << "Word: '" << word << "'";
    // Only the ASCII '"', '(' and ')' are counted; a ')' at depth 0 is ignored.
    if (track_quotes) {
      for (char c : word) {
        if (c == '"') {
          in_quote = !in_quote;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')' && depth > 0) {
          --depth;
        }
      }
    }
    LastThreeChars(word, chars);
    bool do_break = false;
    // A word such as "known.[4]" breaks only outside quotes and parentheses.
    if (!in_quote && depth == 0 && HasCitation(word)) {
      do_break = true;
    } else if (may_end_sentence(chars[1], chars[2]) &&
               IsSentenceEnd(chars[1], chars[2], language)) {
      VLOG(1) << "Found potential sent-end symbol: '" << chars[2] << "'";
      const absl::string_view so_far(text.data() + sentence.begin, sentence.end - sentence.begin);
      // A text has no more characters than bytes: count only when the bytes reach the limit.
      if (so_far.size() >= static_cast<size_t>(std::max(long_limit, 0)) &&
          CountChars(so_far) >= long_limit) {
        in_quote = false;
        depth = 0;
      }
      if (!in_quote && depth == 0) {
        bool ordinal = IsOrdinal(word);
        // With the flag off, in English, French and Spanish an ordinal holds the sentence open
        // only as its first word, as in a numbered list "3. Mix"; "in 2019." breaks.
        if (!avoid_ordinals && !LanguageHasOrdinalPeriod(language)) ordinal &= first_word;
        const bool abbreviation = abbreviations != nullptr && abbreviations->contains(word);
        // "J." never ends a sentence, and neither does a word found in the language's abbreviation
        // set.
        do_break = !(abbreviation || IsInitial(word) || ordinal);
      }
    } else if (!chars[1].empty() && may_end_sentence(chars[0], chars[1]) &&
               IsSentenceEnd(chars[0], chars[1], language)) {
      if (depth == 0) {
        do_break = (!in_quote && word.back() == '"') || quote_end_markers_->contains(chars[2]);
      }
    }
    if (do_break) {
      VLOG(1) << "Break point: '" << word << "'";
      sentences.push_back(sentence);
      pending = false;
      // Only the nesting restarts; the quote toggle carries into the next sentence.
      depth = 0;
    }
  }
  // Words after the last break form the final sentence.
  if (pending) sentences.push_back(sentence);
  AppendSentenceRanges(sentences, text.size(), ranges);
}

// Walks the text one character at a time and ends a sentence right after a character of the
// Chinese end set, outside quotes and parentheses, unless a digit comes before it and after it.
// ASCII white space after a break becomes a between range; white space at the start stays in the
// first sentence.
void SentenceSplitter::BreakTextImpl_Chinese(const SentenceSplitterOptions& options,
                                             absl::string_view text, Ranges* ranges) {
  // What the loop asks of a character, from its text and its punctuation mapping.
  enum : uint16_t {
    // kKnown keeps every computed value above 0, so a 0 in the table means not yet computed.
    kKnown = 1 << 0,
    kMapsToOpenParen = 1 << 1,
    kMapsToQuote = 1 << 2,
    kMapsToCloseParen = 1 << 3,
    kOpensCornerQuote = 1 << 4,
    kClosesCornerQuote = 1 << 5,
    kEndsSentence = 1 << 6,
    kMapsToNumber = 1 << 7,
    kIsNumber = 1 << 8,
  };
  const auto compute_flags = [](absl::string_view ch) -> uint16_t {
    const std::string current(ch);
    const std::string& mapped = PunctuationMapper::MapPunctuation(current);
    uint16_t flags = kKnown;
    if (mapped == "(") flags |= kMapsToOpenParen;
    if (mapped == "\"") flags |= kMapsToQuote;
    if (mapped == ")") flags |= kMapsToCloseParen;
    if (current == "\u300C") flags |= kOpensCornerQuote;
    if (current == "\u300D") flags |= kClosesCornerQuote;
    if (sent_end_markers_Chinese_->contains(current)) flags |= kEndsSentence;
    if (numbers_->contains(mapped)) flags |= kMapsToNumber;
    if (numbers_->contains(current)) flags |= kIsNumber;
    return flags;
  };
  // The flags of the Basic Multilingual Plane, filled in as characters are first met: a
  // character is looked up in three tables, once per process instead of once per occurrence.
  // Racing writers store the same value.
  static std::atomic<uint16_t>* const bmp_flags = new std::atomic<uint16_t>[0x10000]();
  const auto flags_at = [&](size_t at, size_t length) -> uint16_t {
    const absl::string_view ch = text.substr(at, length);
    // Decodes the code point by hand: E4 B8 80 gives 0x4E00. Four-byte and other lengths stay at
    // 0x10000 and skip the table.
    uint32_t code = 0x10000;  // beyond the table unless decoded below
    const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(ch[k])); };
    if (ch.size() == 1) {
      code = byte(0);
    } else if (ch.size() == 2) {
      code = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
      // C1 81 decodes to 0x41, which would share the slot of 'A' though its text differs.
      if (code < 0x80) code = 0x10000;  // overlong: keep its own text
    } else if (ch.size() == 3) {
      code = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
      if (code < 0x800) code = 0x10000;
    }
    if (code >= 0x10000) return compute_flags(ch);
    uint16_t flags = bmp_flags[code].load(std::memory_order_relaxed);
    if (flags == 0) {
      flags = compute_flags(ch);
      bmp_flags[code].store(flags, std::memory_order_relaxed);
    }
    return flags;
  };
  const auto char_length_at = [&](size_t at) {
    return std::min<size_t>(CharLength(text[at]), text.size() - at);
  };

  const bool track_quotes = !absl::GetFlag(FLAGS_break_sentence_inside_quotes_and_parentheses);
  const int long_limit = absl::GetFlag(FLAGS_long_sentence_limit);
  size_t start = 0;
  size_t pos = 0;
  int chars_in_sentence = 0;
  int depth = 0;
  bool in_quote = false;
  // Whether the previous character's mapping is a digit (false after a break).
  bool previous_is_number = false;
  while (pos < text.size()) {
    const size_t length = char_length_at(pos);
    const uint16_t flags = flags_at(pos, length);
    if (track_quotes) {
      if (flags & kMapsToOpenParen) {
        ++depth;
      } else if (flags & kMapsToQuote) {
        in_quote = !in_quote;
      } else if (flags & kMapsToCloseParen) {
        if (depth > 0) --depth;
      } else if (flags & kOpensCornerQuote) {
        in_quote = true;
      } else if (flags & kClosesCornerQuote) {
        in_quote = false;
      }
    }
    pos += length;
    ++chars_in_sentence;
    bool broke = false;
    if (flags & kEndsSentence) {
      if (chars_in_sentence >= long_limit) {
        in_quote = false;
        depth = 0;
      }
      if (!in_quote && depth == 0) {
        // The character after is tested on its own text and the one before on its mapping, so a
        // digit, an end character and a digit stay one sentence.
        if (pos < text.size() && (flags_at(pos, char_length_at(pos)) & kIsNumber) &&
            previous_is_number) {
          depth = 0;
        } else {
          ranges->emplace_back(pos - start, kSentence);
          size_t skipped = pos;
          // Only ASCII white space is skipped, stopping at a line feed when newlines are
          // preserved.
          while (skipped < text.size() &&
                 absl::string_view(" \t\n\v\f\r").find(text[skipped]) != absl::string_view::npos &&
                 !(options.preserve_newlines && text[skipped] == '\n')) {
            ++skipped;
          }
          if (skipped > pos) ranges->emplace_back(skipped - pos, kBetweenSentences);
          pos = start = skipped;
          chars_in_sentence = 0;
          broke = true;
          depth = 0;
        }
      }
    }
    // A break clears it, so a digit that begins the next sentence never counts as following one.
    previous_is_number = !broke && (flags & kMapsToNumber) != 0;
  }
  // Text after the last break, trailing white space included, forms the final sentence.
  if (pos > start) ranges->emplace_back(pos - start, kSentence);
}

// Splits at ASCII blanks into chunks, then joins consecutive chunks into one sentence until the
// breaker asks for a break between a pair in which either chunk holds South-East Asian letters.
// Blanks between joined chunks stay inside the sentence; gaps between sentences and at either end
// become between ranges.
void SentenceSplitter::BreakTextImpl_SEALanguages(const SentenceSplitterOptions& options,
                                                  absl::string_view text, Ranges* ranges) {
  // Built once: its letter sets take longer to build than most texts take to split.
  static const ThaiSentenceBreaker* const breaker = new ThaiSentenceBreaker;
  const absl::string_view separators = options.preserve_newlines ? " \t\r" : " \t\n\r";
  std::vector<absl::string_view> chunks =
      absl::StrSplit(text, absl::ByAnyChar(separators), absl::SkipEmpty());
  // Each chunk is judged as the right and then the left of a pair; read it once.
  std::vector<bool> has_sea_text(chunks.size());
  std::vector<ThaiSentenceBreaker::ChunkFacts> facts(chunks.size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    has_sea_text[i] = ContainsSEAText(chunks[i]);
    facts[i] = ThaiSentenceBreaker::Facts(chunks[i]);
  }
  size_t pos = 0;
  size_t len = 0;
  for (size_t i = 0; i < chunks.size();) {
    const size_t begin = chunks[i].data() - text.data();
    if (begin > pos) {
      ranges->emplace_back(begin - pos, kBetweenSentences);
      len += begin - pos;
    }
    size_t j = i;
    // j stops at the last chunk, so the final sentence always ends there.
    for (; j + 1 < chunks.size(); ++j) {
      if ((has_sea_text[j] || has_sea_text[j + 1]) &&
          breaker->ShouldBeBrokenByFacts(facts[j], facts[j + 1], kThaiStrategy)) {
        break;
      }
    }
    const size_t end = chunks[j].data() - text.data() + chunks[j].size();
    ranges->emplace_back(end - begin, kSentence);
    len += end - begin;
    pos = end;
    i = j + 1;
  }
  if (pos < text.size()) {
    ranges->emplace_back(text.size() - pos, kBetweenSentences);
    len += text.size() - pos;
  }
  // Aborts if the ranges do not add up to the whole text.
  CHECK(len == text.size()) << "len == input_text.size() Text: '" << text << "'";
}

void SentenceSplitter::BreakTextWithType(const SentenceSplitterOptions& options,
                                         absl::string_view input_text, Ranges* ranges) {
  InitOnce();
  std::string repaired;
  // repaired is filled only when the input needs repair, and text may then point into it, so the
  // ranges measure this text, with invalid bytes replaced by '?'.
  const absl::string_view text =
      UniLib::MaybeCoerceToStructurallyValid(input_text, &repaired, '?');
  VLOG(1) << "input_text: " << text;
  const Language language = ResolveLanguage(options.language_code);
  // New ranges are appended after whatever the caller's vector holds; first_new confines the
  // fallback and the forced cut to them.
  const size_t first_new = ranges->size();
  switch (language) {
    case i18n::languages::THAI:
      // Thai text with no letters of those scripts is split by the word walk with English rules.
      if (ContainsSEAText(text)) {
        BreakTextImpl_SEALanguages(options, text, ranges);
      } else {
        BreakTextImpl_SpaceAbbreviation(options, text, i18n::languages::ENGLISH, ranges);
      }
      break;
    case i18n::languages::JAPANESE:
    case i18n::languages::CHINESE:
    case i18n::languages::CHINESE_T:
      BreakTextImpl_Chinese(options, text, ranges);
      break;
    default:
      BreakTextImpl_SpaceAbbreviation(options, text, language, ranges);
      break;
  }
  // An empty text gives no range from any strategy, so it becomes one between range of length 0.
  if (ranges->size() == first_new) {
    ranges->emplace_back(static_cast<int>(text.size()), kBetweenSentences);
  }
  if (absl::GetFlag(FLAGS_force_breaking_long_sentences)) {
    // The new ranges are copied out, cut, and spliced back in place of the uncut ones.
    Ranges added(ranges->begin() + first_new, ranges->end());
    ForceBreakLongSentences(text, &added);
    ranges->resize(first_new);
    ranges->insert(ranges->end(), added.begin(), added.end());
  }
}

void SentenceSplitter::BreakTextWithType(absl::string_view text, Language language,
                                         Ranges* ranges) {
  SentenceSplitterOptions options;
  // The language goes through its normalised code so that ResolveLanguage can map it back.
  options.language_code = LanguageCodeFor(language);
  BreakTextWithType(options, text, ranges);
}

std::vector<absl::string_view> SentenceSplitter::Split(const SentenceSplitterOptions& options,
                                                       absl::string_view text) {
  Ranges ranges;
  BreakTextWithType(options, text, &ranges);
  std::vector<absl::string_view> sentences;
  // The views point into the caller's text, which must outlive them; a range beyond it aborts in
  // ForEachRange.
  ForEachRange(text, ranges, [&](absl::string_view view, RangeType type) {
    if (type == kSentence) sentences.push_back(view);
  });
  return sentences;
}

std::vector<std::pair<absl::string_view, SentenceSplitter::RangeType>>
SentenceSplitter::SplitWithTypes(const SentenceSplitterOptions& options, absl::string_view text) {
  Ranges ranges;
  BreakTextWithType(options, text, &ranges);
  std::vector<std::pair<absl::string_view, RangeType>> result;
  ForEachRange(text, ranges,
               [&](absl::string_view view, RangeType type) { result.emplace_back(view, type); });
  return result;
}

void SentenceSplitter::BreakText(absl::string_view text, Language language,
                                 std::vector<std::pair<int, bool>>* out) {
  CHECK(out != nullptr) << "output";
  out->clear();
  Ranges ranges;
  BreakTextWithType(text, language, &ranges);
  // Each pair is a byte length and whether the range is a sentence.
  for (const auto& range : ranges) out->emplace_back(range.first, range.second == kSentence);
}

void SentenceSplitter::BreakText(absl::string_view text, Language language,
                                 std::vector<std::string>* out) {
  CHECK(out != nullptr) << "output";
  out->clear();
  Ranges ranges;
  BreakTextWithType(text, language, &ranges);
  ForEachRange(text, ranges, [&](absl::string_view view, RangeType type) {
    if (type == kSentence) out->emplace_back(view);
  });
}

void SentenceSplitter::BreakTextWithStringPiece(absl::string_view text, Language language,
                                                std::vector<absl::string_view>* out) {
  CHECK(out != nullptr) << "output";
  out->clear();
  Ranges ranges;
  BreakTextWithType(text, language, &ranges);
  ForEachRange(text, ranges, [&](absl::string_view view, RangeType type) {
    if (type == kSentence) out->push_back(view);
  });
}

translating::util::SentenceSplitterOutput SentenceSplitter::BreakTextPassedByProto(
    const translating::util::SentenceSplitterInput& input) {
  translating::util::SentenceSplitterOutput output;
  const Language language = ResolveLanguage(input.language_code());
  // An unresolvable code gets an InvalidArgument status and no ranges; every other code gets an OK
  // status with the ranges.
  if (language == i18n::languages::UNKNOWN_LANGUAGE) {
    util::SaveStatusToProto(
        absl::InvalidArgumentError(absl::StrCat("Unknown language code: ", input.language_code())),
        output.mutable_status());
    return output;
  }
  Ranges ranges;
  BreakTextWithType(input.text(), language, &ranges);
  for (const auto& range : ranges) {
    auto* message = output.add_range();
    message->set_length(range.first);
    message->set_type(range.second == kSentence
                          ? translating::util::SentenceSplitterOutput::SENTENCE_TEXT
                          : translating::util::SentenceSplitterOutput::BETWEEN_SENTENCES);
  }
  util::SaveStatusToProto(absl::OkStatus(), output.mutable_status());
  return output;
}

}  // namespace sentence_splitter
}  // namespace translate
