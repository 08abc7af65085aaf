// PunctuationMapper: maps one character of typographic, full-width or box-drawing punctuation
// to its ASCII counterpart ("\u300C" is not punctuation to it; "\uFF62" becomes "\"").
//
//   const std::string& mapped = PunctuationMapper::MapPunctuation(ch);
//
// Thread-safety: the map is built once on first use and read-only afterwards.
#ifndef NLP_PREPROC_INTERNAL_PUNCTUATION_MAPPER_H_
#define NLP_PREPROC_INTERNAL_PUNCTUATION_MAPPER_H_

#include <string>

class PunctuationMapper {
 public:
  // The ASCII form of the one character `ch`, or `ch` itself when it has none. The result refers
  // either to the process-wide map or to `ch`.
  static const std::string& MapPunctuation(const std::string& ch);
};

#endif  // NLP_PREPROC_INTERNAL_PUNCTUATION_MAPPER_H_
