// ThaiSentenceBreaker: decides whether a sentence boundary falls between two space-separated
// chunks of Thai, Lao, Khmer or Myanmar text, from the chunks' lengths and last characters under
// a named strategy, and regroups the units of a legacy text into sentences.
//
//   ThaiSentenceBreaker breaker;
//   if (breaker.ShouldBeBroken(left_chunk, right_chunk, "noneshort")) ...
//
// A strategy is a string of option words found by substring search: "noneshort" or "after25ng"
// chooses the boundary rule ("noneshort" wins), "add_periods" adds a "." after units that do not
// end a sentence. A strategy with neither rule word stops the process: strategies are the
// library's own constants.
//
// ChunkFacts gives a caller that judges a chain of chunks (each the right and then the left of a
// pair) a way to read each chunk once: ShouldBeBrokenByFacts on the facts of two chunks answers
// as the base class's ShouldBeBroken on the chunks themselves.
//
// Thread-safety: Break is used by one caller at a time; the const members may be called from
// several threads at once.
#ifndef NLP_PREPROC_INTERNAL_THAI_SENTENCE_BREAKER_H_
#define NLP_PREPROC_INTERNAL_THAI_SENTENCE_BREAKER_H_

#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/utils/internal/unicodeset.h"
#include "nlp/preproc/internal/preproc_text.h"
#include "util/utf8/internal/unicode_text.h"

class ThaiSentenceBreaker {
 public:
  ThaiSentenceBreaker();
  virtual ~ThaiSentenceBreaker() = default;

  // Regroups `text`'s units into sentences in `out`. With `decide` false every unit becomes its
  // own sentence; otherwise neighbours are joined unless the boundary rule separates them.
  virtual void Break(const PreProcText& text, const std::string& strategy, bool decide,
                     PreProcText* out);
  // Whether a sentence ends between `left` and `right`; false when either is empty.
  virtual bool ShouldBeBroken(const std::string& left, const std::string& right,
                              const std::string& strategy) const;
  virtual bool ShouldBeBroken(const TextUnit& left, const TextUnit& right,
                              const std::string& strategy) const;
  // Under "add_periods", whether `unit` lacks a sentence end.
  virtual bool ShouldAddPeriodAfter(const TextUnit& unit, const std::string& strategy) const;

  virtual bool IsShort(const UnicodeText& text) const;
  virtual bool IsParen(const UnicodeText& text) const;
  virtual bool EndsWithSentenceEnd(const UnicodeText& text) const;
  virtual bool EndsWithPunctuation(const UnicodeText& text) const;
  virtual bool EndsWithPeriod(const UnicodeText& text) const;

  // What the base rules read of one chunk: its code points after the characters that are not
  // interchange-valid became spaces, and the classes of its first and last code point.
  struct ChunkFacts {
    int code_points = 0;
    bool starts_with_paren = false;
    bool ends_sentence = false;
    bool ends_punctuation = false;
    bool ends_period = false;
  };
  static ChunkFacts Facts(absl::string_view chunk);
  // ShouldBeBroken(left, right, strategy) of the base class, from the chunks' facts.
  bool ShouldBeBrokenByFacts(const ChunkFacts& left, const ChunkFacts& right,
                             absl::string_view strategy) const;

  // Whether `strategies` contains `strategy`.
  bool HasStrategy(absl::string_view strategy, absl::string_view strategies) const;
  // Whether `text` has a Thai, Lao, Khmer or Myanmar character.
  bool ContainsApplicableLetter(const std::string& text) const;

 private:
  std::unique_ptr<i18n_utils::UnicodeSet> letters;
};

#endif  // NLP_PREPROC_INTERNAL_THAI_SENTENCE_BREAKER_H_
