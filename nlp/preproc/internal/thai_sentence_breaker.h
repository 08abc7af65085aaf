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
// Thread-safety: an object is used by one caller at a time.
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

  // Whether `strategies` contains `strategy`.
  bool HasStrategy(absl::string_view strategy, absl::string_view strategies) const;
  // Whether `text` has a Thai, Lao, Khmer or Myanmar character.
  bool ContainsApplicableLetter(const std::string& text) const;

 private:
  std::unique_ptr<i18n_utils::UnicodeSet> letters;
};

#endif  // NLP_PREPROC_INTERNAL_THAI_SENTENCE_BREAKER_H_
