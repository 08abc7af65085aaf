#include "translate/lib/sentence_splitter/sentence_splitter.h"

#include <memory>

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

// The text with every byte that is not structurally valid UTF-8 replaced by "?".
std::string RepairedCopy(absl::string_view text) {
  std::string copy(text);
  UniLib::CoerceToStructurallyValid(&copy, '?');
  return copy;
}

Language ResolveLanguage(absl::string_view language_code) {
  const i18n_identifiers::LanguageCode code =
      i18n_identifiers::LanguageCodeConverter::GetSingleton().FromOther(language_code);
  return i18n_identifiers::LanguageEnumLanguageCodeConverter::GetSingleton()->ToOtherBestMatch(
      code);
}

// Characters in valid UTF-8 (continuation bytes do not start one).
int CountChars(absl::string_view text) {
  int n = 0;
  for (char c : text) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

// The byte length of the valid UTF-8 character that starts with `lead`.
int CharLength(char lead) { return U8_COUNT_TRAIL_BYTES(static_cast<uint8_t>(lead)) + 1; }

// The last three characters of a valid UTF-8 word: [0] third from last, [2] last; positions
// the word is too short to fill are empty.
void LastThreeChars(absl::string_view word, std::string chars[3]) {
  size_t end = word.size();
  for (int k = 2; k >= 0; --k) {
    chars[k].clear();
    if (end == 0) continue;
    size_t begin = end - 1;
    while (begin > 0 && (static_cast<uint8_t>(word[begin]) & 0xC0) == 0x80) --begin;
    chars[k].assign(word.data() + begin, end - begin);
    end = begin;
  }
}

struct Sentence {
  size_t begin;
  size_t end;
};

// Ranges for `sentences` (in order, within a text of `size` bytes), with between-sentence ranges
// in the gaps.
void AppendSentenceRanges(const std::vector<Sentence>& sentences, size_t size,
                          SentenceSplitter::Ranges* ranges) {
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

// The words of the word strategy, as views into `text`.
std::vector<absl::string_view> SplitWords(absl::string_view text, bool preserve_newlines) {
  std::vector<absl::string_view> words;
  for (absl::string_view word :
       absl::StrSplit(text, nlp::universal_preprocessor::UTF8WhitespaceDelimiter(
                                preserve_newlines),
                      absl::SkipEmpty())) {
    if (!preserve_newlines) {
      words.push_back(word);
      continue;
    }
    // Each line feed becomes a word of its own.
    size_t start = 0;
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
    if (range.second != SentenceSplitter::kSentence || limit < 1 ||
        length < static_cast<size_t>(limit) || pos + length > text.size()) {
      result.push_back(range);
      pos += length;
      continue;
    }
    const size_t end = pos + length;
    while (pos < end) {
      size_t piece_end = pos;
      for (int n = 0; n < limit && piece_end < end; ++n) piece_end += CharLength(text[piece_end]);
      if (piece_end > end) piece_end = end;
      result.emplace_back(piece_end - pos, SentenceSplitter::kSentence);
      pos = piece_end;
    }
  }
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
    CHECK_LE(pos + p.first, text.length()) << "pos + p.first <= input_text.length()";
    emit(text.substr(pos, p.first), p.second);
    pos += p.first;
  }
}

}  // namespace

SentenceSplitter::StringSet* SentenceSplitter::sent_end_markers_ = nullptr;
SentenceSplitter::StringSet* SentenceSplitter::sent_end_markers_Chinese_ = nullptr;
SentenceSplitter::StringSet* SentenceSplitter::numbers_ = nullptr;
SentenceSplitter::StringSet* SentenceSplitter::quote_end_markers_ = nullptr;
absl::flat_hash_map<std::string, SentenceSplitter::StringSet>* SentenceSplitter::abbreviations_ =
    nullptr;
absl::once_flag SentenceSplitter::once_;

void SentenceSplitter::Init() {
  abbreviations_ = new absl::flat_hash_map<std::string, StringSet>;
  for (absl::string_view line : absl::StrSplit(kAbbreviationData, '\n')) {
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
    CHECK((*abbreviations_)[code].insert(std::string(v[1])).second)
        << "duplicate value: " << v[1];
  }
  InitializeSentenceEndMarkers();
  InitializeNumbers();
  InitializeQuoteEndMarkers();
}

void SentenceSplitter::InitOnce() { absl::call_once(once_, &SentenceSplitter::Init); }

void SentenceSplitter::InitializeSentenceEndMarkers() {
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
  sent_end_markers_Chinese_ = new StringSet{
      "\u2024", "\uFE52", "\uFF0E", "\u3002", "\u01C3", "\u203C", "\u00A1",
      "\uFE57", "\uFF01", "\u00BF", "\u203D", "\uFE56", "\uFF1F"};
}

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
  quote_end_markers_ = new StringSet{"'", "\u00BB", "\u201D"};
}

bool SentenceSplitter::ContainsSEAText(const std::string& text) {
  static LazyRE2 pat = {"[\\p{Thai}\\p{Lao}\\p{Myanmar}\\p{Khmer}]"};
  return RE2::PartialMatch(text, *pat);
}

bool SentenceSplitter::HasCitation(absl::string_view word) {
  static LazyRE2 re = {".+\\.(\\[\\d+\\])+"};
  return RE2::FullMatch(re2::StringPiece(word.data(), word.size()), *re);
}

bool SentenceSplitter::IsSentenceEnd(const std::string& previous, const std::string& current,
                                     Language language) {
  if (language == i18n::languages::KOREAN && current == kEllipsis) return true;
  if (language == i18n::languages::AMHARIC && previous == ":" && current == ":") return true;
  if (language == i18n::languages::ARMENIAN && current == ":") return true;
  const std::string pair = previous + current;
  if (sent_end_markers_->contains(current) || sent_end_markers_->contains(pair)) {
    return pair != "..";
  }
  return false;
}

bool SentenceSplitter::IsAbbreviation(Language language, absl::string_view word) {
  auto it = abbreviations_->find(nlp::nmt::data::NormalizeLanguageCode(language));
  return it != abbreviations_->end() && it->second.contains(word);
}

bool SentenceSplitter::LanguageHasOrdinalPeriod(const Language& language) {
  return language != i18n::languages::ENGLISH && language != i18n::languages::FRENCH &&
         language != i18n::languages::SPANISH;
}

std::vector<absl::string_view> SentenceSplitter::SplitKoreanWordsOnNonSpaceDelimiters(
    absl::Span<const absl::string_view> words) {
  std::vector<absl::string_view> result;
  for (absl::string_view word : words) {
    size_t start = 0;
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

void SentenceSplitter::BreakTextImpl_SpaceAbbreviation(const SentenceSplitterOptions& options,
                                                       const std::string& text,
                                                       Language language, Ranges* ranges) {
  static LazyRE2 initial_re = {"[A-Z]\\."};
  static LazyRE2 ordinal_re = {"\\d+\\."};
  const bool track_quotes = !absl::GetFlag(FLAGS_break_sentence_inside_quotes_and_parentheses);
  const bool avoid_ordinals = absl::GetFlag(FLAGS_avoid_break_after_ordinals);
  const int long_limit = absl::GetFlag(FLAGS_long_sentence_limit);

  std::vector<absl::string_view> words = SplitWords(text, options.preserve_newlines);
  if (language == i18n::languages::KOREAN) words = SplitKoreanWordsOnNonSpaceDelimiters(words);

  std::vector<Sentence> sentences;
  bool pending = false;
  Sentence sentence = {0, 0};
  int depth = 0;
  bool in_quote = false;
  std::string chars[3];
  for (absl::string_view word : words) {
    const size_t word_begin = word.data() - text.data();
    const bool first_word = !pending;
    if (!pending) sentence.begin = word_begin;
    sentence.end = word_begin + word.size();
    pending = true;
    VLOG(1) << "Word: '" << word << "'";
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
    const re2::StringPiece piece(word.data(), word.size());
    bool do_break = false;
    if (!in_quote && depth == 0 && HasCitation(word)) {
      do_break = true;
    } else if (IsSentenceEnd(chars[1], chars[2], language)) {
      VLOG(1) << "Found potential sent-end symbol: '" << chars[2] << "'";
      const absl::string_view so_far(text.data() + sentence.begin, sentence.end - sentence.begin);
      if (CountChars(so_far) >= long_limit) {
        in_quote = false;
        depth = 0;
      }
      if (!in_quote && depth == 0) {
        bool ordinal = RE2::FullMatch(piece, *ordinal_re);
        if (!avoid_ordinals && !LanguageHasOrdinalPeriod(language)) ordinal &= first_word;
        do_break = !(IsAbbreviation(language, word) || RE2::FullMatch(piece, *initial_re) ||
                     ordinal);
      }
    } else if (!chars[1].empty() && IsSentenceEnd(chars[0], chars[1], language)) {
      if (depth == 0) {
        do_break = (!in_quote && word.back() == '"') || quote_end_markers_->contains(chars[2]);
      }
    }
    if (do_break) {
      VLOG(1) << "Break point: '" << word << "'";
      sentences.push_back(sentence);
      pending = false;
      depth = 0;
    }
  }
  if (pending) sentences.push_back(sentence);
  AppendSentenceRanges(sentences, text.size(), ranges);
}

void SentenceSplitter::BreakTextImpl_Chinese(const SentenceSplitterOptions& options,
                                             const std::string& text, Ranges* ranges) {
  const bool track_quotes = !absl::GetFlag(FLAGS_break_sentence_inside_quotes_and_parentheses);
  const int long_limit = absl::GetFlag(FLAGS_long_sentence_limit);
  size_t start = 0;
  size_t pos = 0;
  int chars_in_sentence = 0;
  int depth = 0;
  bool in_quote = false;
  std::string previous;
  std::string current;
  while (pos < text.size()) {
    current.assign(text, pos, CharLength(text[pos]));
    std::string mapped = PunctuationMapper::MapPunctuation(current);
    if (track_quotes) {
      if (mapped == "(") {
        ++depth;
      } else if (mapped == "\"") {
        in_quote = !in_quote;
      } else if (mapped == ")") {
        if (depth > 0) --depth;
      } else if (current == "\u300C") {
        in_quote = true;
      } else if (current == "\u300D") {
        in_quote = false;
      }
    }
    pos += current.size();
    ++chars_in_sentence;
    if (sent_end_markers_Chinese_->contains(current)) {
      if (chars_in_sentence >= long_limit) {
        in_quote = false;
        depth = 0;
      }
      if (!in_quote && depth == 0) {
        if (pos < text.size() &&
            numbers_->contains(absl::string_view(text).substr(pos, CharLength(text[pos]))) &&
            numbers_->contains(previous)) {
          depth = 0;
        } else {
          ranges->emplace_back(pos - start, kSentence);
          size_t skipped = pos;
          while (skipped < text.size() &&
                 absl::string_view(" \t\n\v\f\r").find(text[skipped]) != absl::string_view::npos &&
                 !(options.preserve_newlines && text[skipped] == '\n')) {
            ++skipped;
          }
          if (skipped > pos) ranges->emplace_back(skipped - pos, kBetweenSentences);
          pos = start = skipped;
          chars_in_sentence = 0;
          mapped.clear();
          depth = 0;
        }
      }
    }
    previous = std::move(mapped);
  }
  if (pos > start) ranges->emplace_back(pos - start, kSentence);
}

void SentenceSplitter::BreakTextImpl_SEALanguages(const SentenceSplitterOptions& options,
                                                  const std::string& text, Ranges* ranges) {
  ThaiSentenceBreaker breaker;
  const absl::string_view separators = options.preserve_newlines ? " \t\r" : " \t\n\r";
  std::vector<absl::string_view> chunks =
      absl::StrSplit(text, absl::ByAnyChar(separators), absl::SkipEmpty());
  const std::string strategy(kThaiStrategy);
  size_t pos = 0;
  size_t len = 0;
  for (size_t i = 0; i < chunks.size();) {
    const size_t begin = chunks[i].data() - text.data();
    if (begin > pos) {
      ranges->emplace_back(begin - pos, kBetweenSentences);
      len += begin - pos;
    }
    size_t j = i;
    for (; j + 1 < chunks.size(); ++j) {
      const std::string left(chunks[j]);
      const std::string right(chunks[j + 1]);
      if ((ContainsSEAText(left) || ContainsSEAText(right)) &&
          breaker.ShouldBeBroken(left, right, strategy)) {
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
  CHECK(len == text.size()) << "len == input_text.size() Text: '" << text << "'";
}

void SentenceSplitter::BreakTextWithType(const SentenceSplitterOptions& options,
                                         absl::string_view input_text, Ranges* ranges) {
  InitOnce();
  const std::string text = RepairedCopy(input_text);
  VLOG(1) << "input_text: " << text;
  const Language language = ResolveLanguage(options.language_code);
  const size_t first_new = ranges->size();
  switch (language) {
    case i18n::languages::THAI:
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
  if (ranges->size() == first_new) {
    ranges->emplace_back(static_cast<int>(text.size()), kBetweenSentences);
  }
  if (absl::GetFlag(FLAGS_force_breaking_long_sentences)) {
    Ranges added(ranges->begin() + first_new, ranges->end());
    ForceBreakLongSentences(text, &added);
    ranges->resize(first_new);
    ranges->insert(ranges->end(), added.begin(), added.end());
  }
}

void SentenceSplitter::BreakTextWithType(absl::string_view text, Language language,
                                         Ranges* ranges) {
  SentenceSplitterOptions options;
  options.language_code = nlp::nmt::data::NormalizeLanguageCode(language);
  BreakTextWithType(options, text, ranges);
}

std::vector<absl::string_view> SentenceSplitter::Split(const SentenceSplitterOptions& options,
                                                       absl::string_view text) {
  Ranges ranges;
  BreakTextWithType(options, text, &ranges);
  std::vector<absl::string_view> sentences;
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
