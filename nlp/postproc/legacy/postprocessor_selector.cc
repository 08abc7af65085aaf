/*
 * Routes each sentence to the postprocessing component of its target language and checks
 * afterwards that the token count stayed the same. A fixed table names the non-Latin component
 * type for some languages, and every other language gets "LatinPostprocessor". The constructor
 * makes the factory create one component per language value, and the lookups in PostProcess then
 * depend on those components existing. When the count changes, a detailed error report is logged
 * and INTERNAL replaces whatever the component returned.
 */
#include "nlp/postproc/legacy/postprocessor_selector.h"

#include "absl/container/flat_hash_map.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "nlp/postproc/legacy/postproc_component.h"
#include "nlp/postproc/legacy/postproc_component_factory.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using i18n::languages::Language;

// The languages that a postprocessor other than the Latin one serves.
struct SelectorRow {
  Language language;
  const char* type;
};
// Each language should appear at most once, since emplace keeps the first row for a repeated key.
constexpr SelectorRow kSelectorRows[] = {
    {i18n::languages::ARABIC, "ArabicPostprocessor"},
    {i18n::languages::PASHTO, "ArabicPostprocessor"},
    {i18n::languages::PERSIAN, "ArabicPostprocessor"},
    {i18n::languages::SINDHI, "ArabicPostprocessor"},
    {i18n::languages::URDU, "ArabicPostprocessor"},
    {i18n::languages::CHINESE, "ChinesePostprocessor"},
    {i18n::languages::CHINESE_T, "ChinesePostprocessor"},
    {i18n::languages::CREOLES_AND_PIDGINS_OTHER, "ChinesePostprocessor"},
    {i18n::languages::KOREAN, "KoreanPostprocessor"},
    {i18n::languages::JAPANESE, "JapanesePostprocessor"},
    {i18n::languages::KAZAKH, "KazakhPostprocessor"},
    {i18n::languages::BURMESE, "ThaiPostprocessor"},
    {i18n::languages::KHMER, "ThaiPostprocessor"},
    {i18n::languages::LAOTHIAN, "ThaiPostprocessor"},
    {i18n::languages::THAI, "ThaiPostprocessor"},
    {i18n::languages::BENGALI, "DandaPostprocessor"},
    {i18n::languages::HINDI, "DandaPostprocessor"},
    {i18n::languages::NEPALI, "DandaPostprocessor"},
    {i18n::languages::ORIYA, "DandaPostprocessor"},
    {i18n::languages::SANSKRIT, "DandaPostprocessor"},
};

const absl::flat_hash_map<Language, const char*>& SelectorTable() {
  // The map is built once on first call, and the static local initialisation is thread-safe. It is
  // never freed, so it stays valid during process exit.
  static const auto* const table = [] {
    auto* map = new absl::flat_hash_map<Language, const char*>;
    for (const SelectorRow& row : kSelectorRows) map->emplace(row.language, row.type);
    return map;
  }();
  return *table;
}

// Logs every line of `text`, and every space-separated piece of it, empty ones included.
void LogLinesAndTokens(absl::string_view text) {
  // StrSplit keeps empty pieces, so doubled or trailing spaces show up as empty TOKEN lines, which
  // makes a dropped or added empty token visible in the report.
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    LOG(ERROR) << "SNT";
    for (absl::string_view piece : absl::StrSplit(line, ' ')) {
      LOG(ERROR) << "TOKEN: '" << piece << "'";
    }
  }
}

// Writes the before and after token counts and pieces, the source text and both flags, enough to
// reproduce the failing call.
void LogTokenCountChange(Language language, int tokens_before, absl::string_view raw_before,
                         const PreProcText& after, absl::string_view source_text,
                         bool is_partial_sentence, bool is_title_or_headline) {
  LOG(ERROR) << "Postprocessing changed the number of tokens, " << "which is an error.";
  LOG(ERROR) << "Language: " << LanguageName(language);
  LOG(ERROR) << "Number of tokens in raw sentence: " << tokens_before;
  LogLinesAndTokens(raw_before);
  LOG(ERROR) << "Number of tokens in postprocessed sentence: " << after.NTokens();
  LogLinesAndTokens(after.GetRawString(" ", "\n"));
  LOG(ERROR) << "SOURCE TEXT";
  LogLinesAndTokens(source_text);
  LOG(ERROR) << "IS_PARTIAL_SENTENCE: " << is_partial_sentence;
  LOG(ERROR) << "IS_TITLE_OR_HEADLINE: " << is_title_or_headline;
}

}  // namespace

PostProcessorSelector::PostProcessorSelector() {
  // Every value from 0 to NUM_LANGUAGES minus one gets a component. A spec for English with no
  // table row would read "LatinPostprocessor/" followed by its code and ":language=" and its name.
  for (int value = 0; value < i18n::languages::NUM_LANGUAGES; ++value) {
    const Language language = static_cast<Language>(value);
    const std::string spec = absl::StrCat(ComponentTypeFor(language), "/",
                                          LanguageCode(language),
                                          ":language=", LanguageName(language));
    // Only a binary that lacks the component registrations fails here.
    CHECK(PostprocComponentFactory::GetSingletonFactory()->CreateComponent(spec) != nullptr)
        << spec;
  }
}

const PostProcessorSelector* PostProcessorSelector::GetSingletonPostProcessorSelector() {
  // Built on first use; construction creates every component, so the first call is costly, and C++
  // guarantees that concurrent first calls build the selector only once.
  static const PostProcessorSelector* const selector = new PostProcessorSelector;
  return selector;
}

std::string PostProcessorSelector::ComponentTypeFor(Language language) {
  const auto& table = SelectorTable();
  const auto found = table.find(language);
  // Any language missing from the table, including ones never listed, falls back to the Latin
  // type.
  return found == table.end() ? "LatinPostprocessor" : found->second;
}

absl::Status PostProcessorSelector::PostProcessString(const Language& trg_lang,
                                                      absl::string_view target_text,
                                                      absl::string_view source_text,
                                                      bool is_partial_sentence,
                                                      bool is_title_or_headline,
                                                      PreProcText* pptext) const {
  if (pptext == nullptr) return absl::InvalidArgumentError("pptext is null");
  // Set replaces whatever the text held before, so stale units from an earlier sentence never
  // reach the component.
  pptext->Set(target_text);
  return PostProcess(trg_lang, source_text, is_partial_sentence, is_title_or_headline, pptext);
}

absl::Status PostProcessorSelector::PostProcess(const Language& trg_lang,
                                                absl::string_view source_text,
                                                bool is_partial_sentence,
                                                bool is_title_or_headline,
                                                PreProcText* pptext) const {
  if (pptext == nullptr) return absl::InvalidArgumentError("pptext is null");
  // Both snapshots are taken for every sentence, before the component runs, because the report
  // needs the text as it was before it was changed.
  const int tokens_before = pptext->NTokens();
  const std::string raw_before = pptext->GetRawString(" ", "\n");
  const PostprocComponent* component =
      PostprocComponentFactory::GetSingletonFactory()->GetComponent(trg_lang);
  // A value with no created component gets INVALID_ARGUMENT here, before any pass touches the
  // text.
  if (component == nullptr) {
    return absl::InvalidArgumentError(
        absl::StrCat("No postprocessor for language: ", LanguageName(trg_lang)));
  }
  const PostprocOptions options(trg_lang, source_text, is_partial_sentence,
                                is_title_or_headline);
  absl::Status status = component->Postprocess(options, pptext);
  // The component's own status, even an error, is returned only when the count held; a changed
  // count always yields INTERNAL instead.
  if (pptext->NTokens() == tokens_before) return status;
  LogTokenCountChange(trg_lang, tokens_before, raw_before, *pptext, source_text,
                      is_partial_sentence, is_title_or_headline);
  return absl::InternalError("Postprocessing changed the number of tokens.");
}

}  // namespace legacy_postproc
}  // namespace nlp
