// LanguagePriorityList: an ordered list of language codes, each with a weight in (0, 1], as an
// HTTP Accept-Language header writes it ("fr-CH, fr;q=0.9, en;q=0.8"). Filled code by code or
// parsed from such a text; the desired or supported side of LanguageMatcher.
//
//   i18n_identifiers::LanguagePriorityList list;
//   list.AddLangListString("fr-CH, fr;q=0.9, en;q=0.8");
//   list.ToString();  // "fr-CH, fr;q=0.9, en;q=0.8"
//
// Invariants kept by every operation: no two entries have equal codes, and every weight w has
// 0 < w <= 1. Adding a code again moves it to the end with its new weight; a weight outside the
// range removes it. Nothing fails: malformed elements and texts that convert to no code are
// dropped silently.
//
// A list is a plain value without locks: one thread at a time may change it.
#ifndef I18N_IDENTIFIERS_LANGUAGEPRIORITYLIST_H_
#define I18N_IDENTIFIERS_LANGUAGEPRIORITYLIST_H_

#include <list>
#include <string>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "i18n/identifiers/languagecode.h"

namespace i18n_identifiers {

struct LanguageWeightPair {
  LanguageCode code;
  double weight = 1;

  friend bool operator==(const LanguageWeightPair& a, const LanguageWeightPair& b) {
    return a.code == b.code && a.weight == b.weight;
  }
  friend bool operator!=(const LanguageWeightPair& a, const LanguageWeightPair& b) {
    return !(a == b);
  }
};

// The entries of a list in insertion order.
class LanguageWeightPairList : public std::list<LanguageWeightPair> {
 public:
  // The entries joined with ", ": each code's text, followed by ";q=" and the weight in its
  // shortest round-trip form when the weight is not exactly 1.
  std::string ToString() const;
};

class LanguagePriorityList {
 public:
  // Removes any entry equal to `code`; then appends {code, weight} when 0 < weight <= 1.
  LanguagePriorityList& AddLangAndWeight(LanguageCode&& code, double weight);
  LanguagePriorityList& AddLang(LanguageCode&& code) { return AddLangAndWeight(std::move(code), 1); }
  // Each code with weight 1, in order.
  LanguagePriorityList& AddLangSet(absl::Span<const LanguageCode> codes);
  // Each entry of `other` with its weight, in order.
  LanguagePriorityList& AddLangPriorityList(const LanguagePriorityList& other);

  // AddLangListStringGeneral(text, true).
  LanguagePriorityList& AddLangListString(absl::string_view text);
  // Parses comma-separated elements "lang" or "lang;q=weight" (blanks allowed around ";", "q"
  // and "="). Language texts are lower-cased; the names "deutsch", "english", "french" and
  // "italian" stand for their codes. Texts convert strictly when `always_convert` is true and
  // leniently ("en-US-badvariantxx" gives "en-US") when false. Elements whose text converts to
  // "und" are dropped unless the text is "und" itself.
  LanguagePriorityList& AddLangListStringGeneral(absl::string_view text, bool always_convert);

  const LanguageWeightPairList& GetList() const { return list_; }
  std::string ToString() const { return list_.ToString(); }

  template <typename Sink>
  friend void AbslStringify(Sink& sink, const LanguagePriorityList& list) {
    sink.Append(list.ToString());
  }

 private:
  LanguageWeightPairList list_;
};

// Writes ToString().
std::ostream& operator<<(std::ostream& out, const LanguagePriorityList& list);

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGEPRIORITYLIST_H_
