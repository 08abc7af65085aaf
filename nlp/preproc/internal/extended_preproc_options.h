// The options every preprocessing call carries: the language of the text, how raw text is cut
// into segments and tokens, the run-time modes, and a map of named string options that single
// components read. A plain copyable value that callers build per request:
//
//   nlp::ExtendedPreprocOptions options("pt-BR", /*normalize=*/true);  // code "pt", PORTUGUESE
//   options.inference_mode = true;
//   options.AddOptions("2xx=de");
//
// Named options keep the first value given for a key. `component_factory` is a weak reference:
// the options never keep a factory alive.
//
// Thread-compatible.
#ifndef NLP_PREPROC_INTERNAL_EXTENDED_PREPROC_OPTIONS_H_
#define NLP_PREPROC_INTERNAL_EXTENDED_PREPROC_OPTIONS_H_

#include <map>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "i18n/languages/internal/languages.h"

namespace nlp {

class PreprocComponentFactory;

struct ExtendedPreprocOptions {
  // Option keys.
  static constexpr char k2formality[] = "2formality";
  static constexpr char k2gender[] = "2gender";
  static constexpr char k2xx[] = "2xx";
  static constexpr char k4yy[] = "4yy";
  static constexpr char kBudget[] = "budget";
  static constexpr char kConcatContext[] = "concat_context";
  static constexpr char kDataSources[] = "data_sources";
  static constexpr char kHollinOffset[] = "hollin_offset";
  static constexpr char kPrefixTag[] = "prefix_tag";
  static constexpr char kPreprocTodo[] = "preproc_todo";
  static constexpr char kRandomSeed[] = "random_seed";
  static constexpr char kStoreModes[] = "store_modes";
  static constexpr char kTags[] = "tags";
  static constexpr char kTrainingType[] = "training_type";

  // UNKNOWN_LANGUAGE, code "und", everything else at its default.
  ExtendedPreprocOptions();
  ExtendedPreprocOptions(i18n::languages::Language language, absl::string_view language_code);
  // The code is the one the language enumeration gives for `language`.
  explicit ExtendedPreprocOptions(i18n::languages::Language language);
  // The language comes from `language_code` as given; with `normalize` the stored code is its
  // canonical form, and a canonical "pt" always means PORTUGUESE.
  ExtendedPreprocOptions(absl::string_view language_code, bool normalize);

  // The preset of callers that track offsets: no sanitising, tokens cut at spaces and tabs only,
  // no segment cutting.
  void SetHollinOptions();

  bool HasOption(absl::string_view key) const;
  // The value of `key`; nullopt when absent (an empty value is an empty string).
  absl::optional<std::string> GetOption(absl::string_view key) const;
  // Adds the items of a ":" option string; a key already present keeps its value, also among
  // duplicates inside `text`. A malformed string adds the items parsed before the fault.
  void AddOptions(absl::string_view text);

  i18n::languages::Language language;
  std::string language_code;
  // Clean text before it becomes segments.
  bool sanitize_input = true;
  // Carried and copied; nothing reads it.
  bool reserved_flag = true;
  // The text is already tokenised: no byte offsets, no user-input record.
  bool tokenized_input = false;
  // A translation-time call; inference-only components run only then.
  bool inference_mode = false;
  // The old name of inference_mode; components read it as inference_mode and warn.
  bool apply_operation = false;
  // When false the text is not cut into several segments.
  bool split_into_segments = true;
  // Bytes at which raw text is cut into tokens and segments.
  std::string token_delimiters = " \t\n";
  std::string segment_delimiters = "\t";
  // A component without a model fails instead of passing the text through.
  bool strict_mode = false;
  // Lets a component build nested pipelines through the caller's factory.
  std::weak_ptr<const PreprocComponentFactory> component_factory;
  std::map<std::string, std::string> options;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_EXTENDED_PREPROC_OPTIONS_H_
