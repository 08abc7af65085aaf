/*
 * Turns ASCII apostrophes before vowels into ʻokinas as each token's final step. A word-initial
 * one is converted only when the converted word is on the language's whitelist. The whitelists are
 * parsed once, on first use, into sets of views into the static word strings, and GetWhitelist
 * picks one by the processor's language. The file also registers the component that creates these
 * processors.
 */
#include "nlp/postproc/legacy/polynesian_postprocessing.h"

#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "nlp/postproc/legacy/polynesian_postprocessing_okina_whitelist.h"
#include "re2/re2.h"

namespace nlp {
namespace legacy_postproc {
namespace {

constexpr absl::string_view kOkina = "\u02BB";

struct Whitelists {
  PolynesianPostProcessor::Whitelist hawaiian;
  PolynesianPostProcessor::Whitelist samoan;
  PolynesianPostProcessor::Whitelist none;
};

// The views point into `text`, so `text` must outlive the set, as the static word arrays do.
PolynesianPostProcessor::Whitelist WordsOf(absl::string_view text) {
  PolynesianPostProcessor::Whitelist words;
  for (absl::string_view word : absl::StrSplit(text, absl::ByAnyChar(" \n"), absl::SkipEmpty())) {
    words.insert(word);
  }
  return words;
}

const Whitelists& AllWhitelists() {
  static const Whitelists* const lists = [] {
    auto* built = new Whitelists{WordsOf(kHawaiianOkinaInitialWords),
                                 WordsOf(kSamoanOkinaInitialWords), {}};
    LOG(INFO) << "Loaded " << built->hawaiian.size() << " Hawaiian words and "
              << built->samoan.size() << " Samoan words into okina-initial whitelists.";
    return built;
  }();
  return *lists;
}

}  // namespace

bool PolynesianPostProcessor::FinishPostProcessing(::Token* token) const {
  // Both strings get the value derived from the raw string, so the matching string's earlier value
  // is discarded.
  const std::string normalized = NormalizeApostrophesToOkinas(token->raw_string_);
  token->SetString(normalized);
  token->SetRawString(normalized);
  return true;
}

std::string PolynesianPostProcessor::NormalizeApostrophesToOkinas(const std::string& word) const {
  static const RE2* const apostrophe_before_vowel = new RE2("'([aeiouAEIOU])");
  std::string result = word;
  RE2::GlobalReplace(&result, *apostrophe_before_vowel, "\u02BB\\1");
  // This holds only when the leading apostrophe came before a vowel. The lookup lower-cases ASCII
  // letters, so "'Ohana" matches ʻohana yet keeps its capital. On a miss, the two-byte ʻokina is
  // put back as one apostrophe.
  if (absl::StartsWith(word, "'") && absl::StartsWith(result, kOkina)) {
    if (GetWhitelist().count(absl::AsciiStrToLower(result)) == 0) {
      result.replace(0, kOkina.size(), "'");
      VLOG(3) << result << " is not on \u02BBokina-initial whitelist, so the initial"
              << " apostrophe in " << word << " was not converted to an \u02BBokina";
    }
  }
  if (result != word) {
    VLOG(3) << "\u02BBOkina normalization changed " << word << " into " << result;
  }
  return result;
}

const PolynesianPostProcessor::Whitelist& PolynesianPostProcessor::GetWhitelist() const {
  const Whitelists& lists = AllWhitelists();
  if (language_ == i18n::languages::HAWAIIAN) return lists.hawaiian;
  if (language_ == i18n::languages::SAMOAN) return lists.samoan;
  LOG(ERROR) << "PolynesianPostProcessor used for a language other than "
             << "Hawaiian or Samoan.";
  // The list is empty, so every leading apostrophe stays.
  return lists.none;
}

}  // namespace legacy_postproc

std::unique_ptr<legacy_postproc::BasePostProcessor> PolynesianPostprocessor::NewPostProcessor(
    i18n::languages::Language language) const {
  return std::make_unique<legacy_postproc::PolynesianPostProcessor>(language);
}

REGISTER_NLP_COMPONENT(nlp::PostprocComponent, PolynesianPostprocessor);

}  // namespace nlp
