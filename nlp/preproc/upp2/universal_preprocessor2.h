// UniversalPreprocessor2: the rule-driven tokeniser of the neural translation road. Given a text
// (or tokens), a language and a todo naming rule components in order, it returns tokens whose
// texts are spans of the input and whose begin and end are byte offsets into it:
//
//   const UniversalPreprocessor2* upp = UniversalPreprocessor2::GetSingleton();
//   std::vector<Token> tokens;
//   upp->Tokenize(i18n::languages::ENGLISH, "long:left:num:symbolsep", "Mr. Smith, 3.14", &tokens);
//
// Each input token is processed on its own: its characters are normalised (full-width forms,
// digits of other scripts, punctuation variants, white space), the normalised text is cut at
// markup tags ("<a ...>", "<br>"), blanks and changes of script, tokens that must stay whole are
// marked fixed (single characters, ASCII words, numbers, listed tokens, abbreviations, web
// addresses, hashtags), and every other token is offered to the todo's components in order; a
// component's pieces replace the token and go through the chain again. The final tokens are cut
// back out of the input, so normalisation never shows in the output.
//
// The todo is a ":"-separated list of component short names (or whole specs); empty pieces are
// skipped. Todos come from flags and packages: a piece that names no component is logged at
// ERROR and skipped. Each instance remembers the last todo it resolved.
//
// Errors: Tokenize never fails; component answers that do not cover their token and offsets that
// cannot be mapped back are logged at ERROR and left as they are. Construction stops the process
// when a built-in component cannot be made (a programming error).
//
// Thread-safety: after construction every operation is const and may run on several threads; the
// singleton is made on first use and never destroyed.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROCESSOR2_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROCESSOR2_H_

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/preproc/upp2/token.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "nlp/preproc/upp2/universal_preproc_component_factory.h"
#include "nlp/preproc/upp2/universal_token_matcher.h"
#include "re2/re2.h"
#include "util/utf8/internal/offset_map.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocessor2 {
 public:
  // Construction options; none are defined yet.
  struct UPP2Options {};

  // The offset table of NormalizeCharacters: for each byte position of the normalised text at
  // which a character starts, the input position of the character it came from; -1 elsewhere.
  using OffsetTable = std::vector<int32_t>;

  // The 19 bytes that cannot end a web address: , . ! ? : ; | \ " ' ` ( ) [ ] < > { }
  static constexpr char kSymbolsTrailingURL[] = ",.!?:;|\\\"'`()[]<>{}";

  // Builds the token matcher, patterns, normalisation map and the built-in components.
  explicit UniversalPreprocessor2(const UPP2Options& options = UPP2Options());
  // Tests only: also creates the components of `extra_component_specs`.
  UniversalPreprocessor2(const UPP2Options& options,
                         const std::vector<std::string>& extra_component_specs);
  UniversalPreprocessor2(const UniversalPreprocessor2&) = delete;
  UniversalPreprocessor2& operator=(const UniversalPreprocessor2&) = delete;
  ~UniversalPreprocessor2();

  // The process-wide instance, made on first call.
  static const UniversalPreprocessor2* GetSingleton();

  // The value of the flag --universal_preproc_todo.
  static std::string GetDefaultTodo();

  // Tokenises `text` (one input token from 0 to its length) into `tokens` (replaced). Without a
  // language the language is guessed from the script (DetectTextLanguage); without a todo the
  // default todo applies.
  void Tokenize(absl::string_view text, std::vector<Token>* tokens) const;
  void Tokenize(i18n::languages::Language language, absl::string_view text,
                std::vector<Token>* tokens) const;
  void Tokenize(i18n::languages::Language language, absl::string_view todo,
                absl::string_view text, std::vector<Token>* tokens) const;
  // Tokenises each input token in turn (empty ones produce nothing); output offsets are the
  // input tokens' offsets shifted into their texts.
  void Tokenize(i18n::languages::Language language, absl::string_view todo,
                const std::list<Token>& input, std::vector<Token>* tokens) const;

  // CHINESE when the first kana or Bopomofo character is Bopomofo, JAPANESE when it is kana,
  // otherwise UNKNOWN_LANGUAGE (Han alone does not decide).
  i18n::languages::Language DetectTextLanguage(absl::string_view text) const;

  // The components a todo names, in order.
  std::vector<const UniversalPreprocComponent*> GetOperations(absl::string_view todo) const;

  // Replaces the token at `position` by `new_tokens` laid end to end from its begin (texts
  // stripped of ASCII white space; their own offsets are ignored). Returns the first new token,
  // or with `skip_new` the token after the new ones.
  std::list<Token>::iterator SplitToken(const std::vector<Token>& new_tokens,
                                        std::list<Token>* tokens,
                                        std::list<Token>::iterator position, bool skip_new) const;

  // The texts joined with single blanks.
  static std::string GetText(const std::vector<Token>& tokens);
  // Normalize, then Tokenize with the singleton and the default todo, then GetText.
  static std::string GetTokenizedText(absl::string_view text);

  // ---- Character normalisation ----

  // The normalised form of `text` (the language is not consulted) and its offset table.
  std::pair<std::string, OffsetTable> NormalizeCharacters(i18n::languages::Language language,
                                                          absl::string_view text) const;
  // Copies of `tokens` cut back out of `original_text` through `offsets`, shifted by
  // `base_offset`; a token whose offsets do not map back is logged and keeps its text.
  std::list<Token> UnNormalizeCharacters(absl::string_view original_text,
                                         const OffsetTable& offsets, int base_offset,
                                         const std::list<Token>& tokens) const;
  // Display normalisation in place: invalid UTF-8 bytes become blanks, then NFC without
  // bidirectional controls, then for MALAYALAM (or with `force_chillu`) the chillu rewrite.
  // `offset_map`, when given, receives the edits. BURMESE and HAWAIIAN are not supported and stop
  // the process.
  static void Normalize(i18n::languages::Language language, std::string* text,
                        OffsetMap* offset_map, bool force_chillu);
  static void Normalize(std::string* text);

  // ---- Splitting and fixed tokens (the list is changed in place; fixed tokens are kept) ----

  void GetTagSeparatedTokens(std::list<Token>* tokens) const;
  void GetWhitespaceSeparatedTokens(std::list<Token>* tokens) const;
  void GetScriptSeparatedTokens(std::list<Token>* tokens) const;
  // Marks the token at `position` fixed when it must stay whole.
  void GetFixedTokenAnnotation(std::list<Token>* tokens, std::list<Token>::iterator position) const;

  bool IsTag(const std::string& text) const;
  bool IsUrlOrEmail(const std::string& text) const;
  bool IsTwitterLink(absl::string_view text) const;
  bool IsGenericAbbreviation(absl::string_view text) const;
  bool EndsWithTrailingSymbol(absl::string_view text) const;

 private:
  void CreateComponents(const std::vector<std::string>& extra_component_specs);
  void CompilePatterns();
  void FillNormalizationMap();
  // UnNormalizeCharacters on the tokens themselves.
  // Whether `text` is a number, a fraction, a time or a telephone number as a whole.
  bool IsNumber(absl::string_view text) const;
  void UnNormalizeInPlace(absl::string_view original_text, const OffsetTable& offsets,
                          int base_offset, std::list<Token>* tokens) const;
  // Offers the token at `position` to `operations`; returns where the walk goes on.
  std::list<Token>::iterator ApplyOperations(
      i18n::languages::Language language,
      const std::vector<const UniversalPreprocComponent*>& operations, std::list<Token>* tokens,
      std::list<Token>::iterator position) const;

  UniversalTokenMatcher token_matcher_;
  std::unique_ptr<RE2> number_pattern_;
  std::unique_ptr<RE2> cardinal_pattern_;
  std::unique_ptr<RE2> fraction_pattern_;
  std::unique_ptr<RE2> time_pattern_;
  std::unique_ptr<RE2> phone_pattern_;
  std::unique_ptr<RE2> abbreviation_pattern_;
  std::unique_ptr<RE2> hashtag_pattern_;
  std::unique_ptr<RE2> tag_pattern_;
  std::set<std::string> tag_names_;
  absl::flat_hash_map<int32_t, int32_t> normalization_map_;
  // The normalised UTF-8 form of each ASCII character (derived from normalization_map_).
  struct EncodedAscii {
    char bytes[4];
    uint8_t length;
  };
  EncodedAscii ascii_normalized_[128] = {};
  std::unique_ptr<UniversalPreprocComponentFactory> factory_;

  // The last todo resolved and its components (owned by factory_).
  mutable absl::Mutex operations_mutex_;
  mutable std::string cached_todo_ ABSL_GUARDED_BY(operations_mutex_);
  mutable std::vector<const UniversalPreprocComponent*> cached_operations_
      ABSL_GUARDED_BY(operations_mutex_);
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROCESSOR2_H_
