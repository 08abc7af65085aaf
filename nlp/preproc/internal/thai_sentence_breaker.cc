/*
 * Decides where text written with Thai letters (Lao, Khmer and Myanmar letters count as well) is
 * broken into sentences. Break walks the input units in order. For each neighbouring pair that
 * holds one of those letters, it asks ShouldBeBroken, which joins each unit's tokens, counts code
 * points and looks at the first and last characters under the named strategy. Units not broken
 * from their predecessor are merged into the current output unit. Strategy names are matched as
 * substrings, so one string can combine "noneshort" or "after25ng" with "add_periods". ChunkFacts
 * computes the same length and edge tests in one pass over the bytes.
 */
#include "nlp/preproc/internal/thai_sentence_breaker.h"

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "util/utf8/internal/unilib.h"

namespace {

// Chunks of fewer code points count as short.
constexpr int kShortLength = 13;
// Under "after25ng", a left chunk of more code points ends a sentence.
constexpr int kAfter25ngMinimumLength = 8;

bool IsParenCodePoint(int c) {
  return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
}

bool IsSentenceEndCodePoint(int c) { return c == '.' || c == '!' || c == ';' || c == '?'; }

bool IsPunctuationCodePoint(int c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || c == 0x5B ||
         (c >= 0x5D && c <= 0x60) || (c >= 0x7B && c <= 0x7E) || (c >= 0xA1 && c <= 0xBF) ||
         c == 0xD7 || c == 0xF7 || (c >= 0x2018 && c <= 0x201F) || c == 0x2039 || c == 0x203A;
}

// The code point of the valid UTF-8 character at `text[at]`.
int DecodeAt(absl::string_view text, size_t at) {
  // Standard UTF-8 decoding: the lead byte gives the length (below 0x80 one byte, below 0xE0 two,
  // below 0xF0 three, otherwise four), and each continuation byte adds its low six bits.
  const auto byte = [&](size_t k) { return static_cast<int>(static_cast<uint8_t>(text[at + k])); };
  const int lead = byte(0);
  if (lead < 0x80) return lead;
  if (lead < 0xE0) return ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
  if (lead < 0xF0) return ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  return ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
         (byte(3) & 0x3F);
}

int LastCodePoint(const UnicodeText& text) {
  // The precondition is a non-empty text; every caller below checks empty() first.
  UnicodeText::const_iterator last = text.end();
  --last;
  return *last;
}

// The chunk as code points, with each character that is not interchange-valid made a space.
UnicodeText InterchangeValidText(const std::string& chunk) {
  UnicodeText text;
  text.CopyUTF8(chunk.data(), static_cast<int>(chunk.size()));
  return text;
}

// The unit's tokens are concatenated with no separator, so code-point counts ignore token
// boundaries.
std::string JoinTokens(const TextUnit& unit) { return unit.GetString("", ""); }

}  // namespace

ThaiSentenceBreaker::ThaiSentenceBreaker() {
  // A copy of a frozen ICU set is frozen too; adding to an empty set gives a thawed copy.
  icu::UnicodeSet applicable;
  // The set is filled once here, and `letters` is read-only for every later call.
  applicable.addAll(i18n_utils::ThaiLetter()->icu_set());
  for (const char16_t* pattern : {u"[:Lao:]", u"[:Khmer:]", u"[:Myanmar:]"}) {
    applicable.addAll(i18n_utils::UnicodeSet(pattern).icu_set());
  }
  letters = std::make_unique<i18n_utils::UnicodeSet>(applicable);
}

bool ThaiSentenceBreaker::HasStrategy(absl::string_view strategy,
                                      absl::string_view strategies) const {
  // A plain substring search, so "noneshort" also matches inside longer strategy strings.
  return strategies.find(strategy) != absl::string_view::npos;
}

bool ThaiSentenceBreaker::ContainsApplicableLetter(const std::string& text) const {
  const int length = static_cast<int>(text.size());
  // SpanNot gives the length of the prefix with no member of the set, so a shorter span means some
  // letter was found.
  return letters->SpanNot(text.data(), length) < length;
}

bool ThaiSentenceBreaker::IsShort(const UnicodeText& text) const {
  return text.size() < kShortLength;
}

bool ThaiSentenceBreaker::IsParen(const UnicodeText& text) const {
  return !text.empty() && IsParenCodePoint(*text.begin());
}

bool ThaiSentenceBreaker::EndsWithSentenceEnd(const UnicodeText& text) const {
  return !text.empty() && IsSentenceEndCodePoint(LastCodePoint(text));
}

bool ThaiSentenceBreaker::EndsWithPunctuation(const UnicodeText& text) const {
  return !text.empty() && IsPunctuationCodePoint(LastCodePoint(text));
}

bool ThaiSentenceBreaker::EndsWithPeriod(const UnicodeText& text) const {
  return !text.empty() && LastCodePoint(text) == '.';
}

ThaiSentenceBreaker::ChunkFacts ThaiSentenceBreaker::Facts(absl::string_view chunk) {
  std::string coerced;
  absl::string_view text = chunk;
  if (!UniLib::IsInterchangeValid(chunk)) {
    coerced = UniLib::CoerceToInterchangeValid(chunk, ' ');
    text = coerced;
  }
  ChunkFacts facts;
  size_t last = 0;
  // Counting the bytes that are not continuation bytes (10xxxxxx) counts code points and leaves
  // `last` at the last character's lead byte.
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) {
      ++facts.code_points;
      last = i;
    }
  }
  // An empty chunk keeps every flag false and is never decoded.
  if (facts.code_points == 0) return facts;
  const int last_code_point = DecodeAt(text, last);
  facts.starts_with_paren = IsParenCodePoint(DecodeAt(text, 0));
  facts.ends_sentence = IsSentenceEndCodePoint(last_code_point);
  facts.ends_punctuation = IsPunctuationCodePoint(last_code_point);
  facts.ends_period = last_code_point == '.';
  return facts;
}

bool ThaiSentenceBreaker::ShouldBeBrokenByFacts(const ChunkFacts& left, const ChunkFacts& right,
                                                absl::string_view strategy) const {
  // An empty side never causes a break.
  if (left.code_points == 0 || right.code_points == 0) return false;
  const bool left_short = left.code_points < kShortLength;
  const bool right_short = right.code_points < kShortLength;
  // "noneshort" is tested before "after25ng", so it wins when a strategy names both.
  if (HasStrategy("noneshort", strategy)) {
    if (left_short || right_short) {
      // With a short side, the left must end in . ! ; or ?. A short left that ends in "." is still
      // not broken, while a short left ending in "!" is.
      return left.ends_sentence && !(left_short && left.ends_period);
    }
    // With both sides at 13 code points or more, the break happens on a sentence end or when the
    // left ends in no punctuation at all.
    return left.ends_sentence || !left.ends_punctuation;
  }
  if (HasStrategy("after25ng", strategy)) {
    if ((left.ends_punctuation && !left.ends_sentence) || right.starts_with_paren) return false;
    // The left must have more than 8 code points: 9 breaks, 8 does not.
    return left.code_points > kAfter25ngMinimumLength;
  }
  // An unknown strategy is fatal; the return after it only satisfies the compiler's need for a
  // value.
  LOG(FATAL) << "Unrecognized Thai reordering strategy: " << strategy;
  return false;
}

bool ThaiSentenceBreaker::ShouldBeBroken(const std::string& left, const std::string& right,
                                         const std::string& strategy) const {
  // Empty chunks never break, which also keeps LastCodePoint off empty text.
  if (left.empty() || right.empty()) return false;
  const UnicodeText left_text = InterchangeValidText(
      UniLib::CoerceToInterchangeValid(absl::string_view(left), ' '));
  const UnicodeText right_text = InterchangeValidText(
      UniLib::CoerceToInterchangeValid(absl::string_view(right), ' '));
  const bool left_short = IsShort(left_text);
  const bool right_short = IsShort(right_text);
  const bool right_paren = IsParen(right_text);
  const bool left_ends_sentence = EndsWithSentenceEnd(left_text);
  const bool left_ends_punctuation = EndsWithPunctuation(left_text);
  const bool left_ends_period = EndsWithPeriod(left_text);
  VLOG(2) << "left_ends_sentence: " << left_ends_sentence
          << "; left_ends_with_punctuation: " << left_ends_punctuation;
  bool result = false;
  if (HasStrategy("noneshort", strategy)) {
    if (left_short || right_short) {
      result = left_ends_sentence && !(left_short && left_ends_period);
    } else {
      result = left_ends_sentence || !left_ends_punctuation;
    }
  } else if (HasStrategy("after25ng", strategy)) {
    if ((left_ends_punctuation && !left_ends_sentence) || right_paren) {
      result = false;
    } else {
      // The left length here is counted in code points, not bytes.
      result = left_text.size() > kAfter25ngMinimumLength;
    }
  } else {
    LOG(FATAL) << "Unrecognized Thai reordering strategy: " << strategy;
  }
  VLOG(2) << "ShouldBeBroken(" << left << ", " << right << ", " << strategy << "): " << result;
  return result;
}

bool ThaiSentenceBreaker::ShouldBeBroken(const TextUnit& left, const TextUnit& right,
                                         const std::string& strategy) const {
  return ShouldBeBroken(JoinTokens(left), JoinTokens(right), strategy);
}

bool ThaiSentenceBreaker::ShouldAddPeriodAfter(const TextUnit& unit,
                                               const std::string& strategy) const {
  // Without "add_periods" in the strategy, no period is ever added.
  if (!HasStrategy("add_periods", strategy)) return false;
  const std::string joined = JoinTokens(unit);
  if (joined.empty()) return false;
  return !EndsWithSentenceEnd(InterchangeValidText(UniLib::CoerceToInterchangeValid(
      absl::string_view(joined), ' ')));
}

// `out` is cleared first. `current` is the output unit receiving tokens, and it is first set at i
// == 0, where `separate` is always true.
void ThaiSentenceBreaker::Break(const PreProcText& text, const std::string& strategy,
                                bool decide, PreProcText* out) {
  out->Clear();
  if (text.NUnits() == 0) return;
  VLOG(2) << "Break: " << text.GetString(" ", " | ");
  TextUnit* current = nullptr;
  for (int i = 0; i < text.NUnits(); ++i) {
    const TextUnit& unit = *text.GetUnit(i);
    bool separate = true;
    // With `decide` false every unit stays separate. Pairs with none of the applicable letters
    // also stay separate without asking ShouldBeBroken.
    if (i > 0 && decide) {
      const TextUnit& previous = *text.GetUnit(i - 1);
      if (ContainsApplicableLetter(JoinTokens(previous)) ||
          ContainsApplicableLetter(JoinTokens(unit))) {
        separate = ShouldBeBroken(previous, unit, strategy);
      }
      VLOG(2) << (separate ? "Break." : "No break.");
    }
    if (separate) {
      // The period goes on the output unit being closed. The test looks at the previous input unit
      // only, not at everything merged into that output unit.
      if (i > 0 && ShouldAddPeriodAfter(*text.GetUnit(i - 1), strategy)) {
        current->AppendToken(".");
      }
      current = out->AppendNewUnit();
    }
    for (int t = 0; t < unit.NTokens(); ++t) {
      // Tokens are copied as text, so the output units hold their own strings.
      current->AppendToken(unit.GetConstToken(t)->string_.c_str());
    }
    VLOG(2) << "After finishing segment " << i << ": " << out->GetString(" ", " | ");
  }
  // The last unit is never followed by a separate unit, so its period check runs here.
  if (ShouldAddPeriodAfter(*text.GetUnit(text.NUnits() - 1), strategy)) {
    current->AppendToken(".");
  }
}
