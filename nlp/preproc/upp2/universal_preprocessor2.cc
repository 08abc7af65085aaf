#include "nlp/preproc/upp2/universal_preprocessor2.h"

#include <iterator>
#include <sstream>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_split.h"
#include "i18n/utf8/encodingutils.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/upp2/unicode_script.h"
#include "nlp/preproc/upp2/universal_preprocessor2_data.h"

// The default chain: components run in this order, and the trailing ':' yields an empty piece that
// GetOperations skips.
ABSL_FLAG(std::string, universal_preproc_todo,
          "long:left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:num:"
          "symbolsep:symbolmisc:symbolcons:contractions:dates:segment:",
          "");
ABSL_RETIRED_FLAG(bool, upp1_compatibility, false, "");

namespace nlp {
namespace universal_preprocessor {
namespace {

using i18n::languages::Language;

// How many tokens a log line shows before " ...".
constexpr int kMaxTokensToLog = 100;

// Joins tokens with blanks; after kMaxTokensToLog tokens it writes " ..." and stops, so 150 tokens
// show the first 100 followed by " ...".
template <typename Container>
std::string TokensForLog(const Container& tokens) {
  std::ostringstream out;
  int count = 0;
  for (const Token& token : tokens) {
    if (count == kMaxTokensToLog) {
      out << " ...";
      break;
    }
    if (count > 0) out << " ";
    out << token;
    ++count;
  }
  return out.str();
}

}  // namespace

UniversalPreprocessor2::UniversalPreprocessor2(const UPP2Options& options)
    : UniversalPreprocessor2(options, {}) {}

UniversalPreprocessor2::UniversalPreprocessor2(
    const UPP2Options& /*options*/, const std::vector<std::string>& extra_component_specs) {
  token_matcher_.LoadFromString(kUniversalTokenList);
  // A check of the script table: NUL must be Common, and a wrong answer is only logged.
  const UnicodeScript script_of_nul = GetUnicodeScript(0);
  if (script_of_nul != UScript_Common) {
    LOG(ERROR) << "During initialization, GetUnicodeScript(0) returned " << script_of_nul
               << " instead of " << UScript_Common;
  }
  CreateComponents(extra_component_specs);
  CompilePatterns();
  tag_names_ = {"a", "br"};
  FillNormalizationMap();
}

UniversalPreprocessor2::~UniversalPreprocessor2() = default;

void UniversalPreprocessor2::CreateComponents(
    const std::vector<std::string>& extra_component_specs) {
  std::set<std::string> specs = ComponentUtilities::GetComponentSpecs(kUniversalPreprocComponents);
  // The set holds each spec once, and adding the segmenter spec when it is already present stops
  // the process. Components are then created in the set's sorted order, not in list order.
  CHECK(specs.insert(kUniversalPreprocLumoSlimSegmenter).second)
      << "duplicate value: " << kUniversalPreprocLumoSlimSegmenter;
  factory_ = std::make_unique<UniversalPreprocComponentFactory>();
  for (const std::string& spec : specs) factory_->CreateComponent(spec);
  for (const std::string& spec : extra_component_specs) factory_->CreateComponent(spec);
}

const UniversalPreprocessor2* UniversalPreprocessor2::GetSingleton() {
  // A function-local static, so it is initialised once even when first calls race; it is never
  // deleted.
  static const UniversalPreprocessor2* const instance = new UniversalPreprocessor2(UPP2Options());
  return instance;
}

std::string UniversalPreprocessor2::GetDefaultTodo() {
  return absl::GetFlag(FLAGS_universal_preproc_todo);
}

void UniversalPreprocessor2::Tokenize(absl::string_view text, std::vector<Token>* tokens) const {
  Tokenize(i18n::languages::UNKNOWN_LANGUAGE, text, tokens);
}

void UniversalPreprocessor2::Tokenize(Language language, absl::string_view text,
                                      std::vector<Token>* tokens) const {
  Tokenize(language, GetDefaultTodo(), text, tokens);
}

void UniversalPreprocessor2::Tokenize(Language language, absl::string_view todo,
                                      absl::string_view text, std::vector<Token>* tokens) const {
  const std::list<Token> input = {Token(text, false, 0, static_cast<int32_t>(text.size()))};
  Tokenize(language, todo, input, tokens);
}

void UniversalPreprocessor2::Tokenize(Language language, absl::string_view todo,
                                      const std::list<Token>& input,
                                      std::vector<Token>* tokens) const {
  CHECK(tokens != nullptr);
  tokens->clear();
  if (input.empty()) return;
  // Detection runs once over all the input texts joined together, so every input token shares the
  // guessed language.
  if (language == i18n::languages::UNKNOWN_LANGUAGE) {
    std::string all_text;
    for (const Token& token : input) all_text += token.text();
    language = DetectTextLanguage(all_text);
  }
  const std::vector<const UniversalPreprocComponent*> operations = GetOperations(todo);
  for (const Token& input_token : input) {
    if (input_token.text().empty()) continue;
    // Work offsets are relative to this one token's normalised text; base_offset later shifts them
    // into the caller's coordinates.
    const int base_offset = input_token.GetBegin();
    const std::pair<std::string, OffsetTable> normalized =
        NormalizeCharacters(language, input_token.text());
    std::list<Token> work = {Token(normalized.first, input_token.is_fixed(), 0,
                                   static_cast<int32_t>(normalized.first.size()))};
    GetTagSeparatedTokens(&work);
    GetWhitespaceSeparatedTokens(&work);
    GetScriptSeparatedTokens(&work);
    VLOG(1) << "Script separated tokens: " << TokensForLog(work);
    // The iterator moves only when a fixed token is skipped or through ApplyOperations. After a
    // split it points at the first new piece, which is annotated and offered again, so the loop
    // ends only when components stop splitting.
    for (auto position = work.begin(); position != work.end();) {
      GetFixedTokenAnnotation(&work, position);
      if (position->is_fixed()) {
        VLOG(1) << "Skip token: " << position->text();
        ++position;
        continue;
      }
      position = ApplyOperations(language, operations, &work, position);
    }
    // Mapping back must happen before the move, while the offsets still index the normalised text.
    UnNormalizeInPlace(input_token.text(), normalized.second, base_offset, &work);
    std::move(work.begin(), work.end(), std::back_inserter(*tokens));
  }
}

std::list<Token>::iterator UniversalPreprocessor2::ApplyOperations(
    Language language, const std::vector<const UniversalPreprocComponent*>& operations,
    std::list<Token>* tokens, std::list<Token>::iterator position) const {
  std::vector<Token> new_tokens;
  for (const UniversalPreprocComponent* operation : operations) {
    new_tokens.clear();
    operation->Tokenize(language, *tokens, position, &new_tokens);
    if (new_tokens.empty()) continue;
    VLOG(1) << operation->GetShortName() << "\tTokenized text(" << position->text().size()
            << ") " << position->text().substr(0, 100) << " into " << TokensForLog(new_tokens);
    // The replaced token's text outlives it only for the error below.
    const bool lone_unfixed = new_tokens.size() == 1 && !new_tokens[0].is_fixed();
    const std::string text = lone_unfixed ? position->text() : std::string();
    position = SplitToken(new_tokens, tokens, position, /*skip_new=*/false);
    // Two or more pieces: the first one goes through the whole chain again, then the others.
    if (new_tokens.size() >= 2) return position;
    if (!new_tokens[0].is_fixed()) {
      LOG(ERROR) << operation->GetShortName() << " tokenized " << text
                 << " into a single token with is_fixed == false. "
                 << "It must return empty new_tokens instead, "
                 << "which is equivalent and faster.";
    }
    // With one piece, position is that piece, and stepping past it keeps a fixed piece from being
    // offered again.
    return std::next(position);
  }
  // No component answered, so the token stays and the walk moves past it.
  return std::next(position);
}

Language UniversalPreprocessor2::DetectTextLanguage(absl::string_view text) const {
  for (int c : EncodingUtils::DecodeUTF8(text)) {
    const UnicodeScript script = GetUnicodeScript(c);
    if (script == UScript_Bopomofo) return i18n::languages::CHINESE;
    if (script == UScript_Hiragana || script == UScript_Katakana) {
      return i18n::languages::JAPANESE;
    }
  }
  return i18n::languages::UNKNOWN_LANGUAGE;
}

std::vector<const UniversalPreprocComponent*> UniversalPreprocessor2::GetOperations(
    absl::string_view todo) const {
  absl::MutexLock lock(&operations_mutex_);
  if (todo != cached_todo_) {
    cached_operations_.clear();
    for (absl::string_view piece : absl::StrSplit(todo, ':', absl::SkipEmpty())) {
      const UniversalPreprocComponent* component = factory_->GetComponent(piece);
      if (component == nullptr) {
        LOG(ERROR) << "Unknown universal preprocessor component '" << piece << "' in todo '"
                   << todo << "'; skipped";
        continue;
      }
      cached_operations_.push_back(component);
    }
    cached_todo_ = std::string(todo);
  }
  return cached_operations_;
}

std::list<Token>::iterator UniversalPreprocessor2::SplitToken(
    const std::vector<Token>& new_tokens, std::list<Token>* tokens,
    std::list<Token>::iterator position, bool skip_new) const {
  // An empty splice is only logged: the token is still erased and the token after it is returned.
  if (new_tokens.empty()) LOG(ERROR) << "SplitToken is called with empty splice.";
  int32_t offset = position->GetBegin();
  const int32_t old_end = position->GetEnd();
  auto first_inserted = position;
  bool inserted_any = false;
  for (const Token& new_token : new_tokens) {
    // Pieces are laid end to end from the old begin: "ab-cd" at 5..10, split into "ab", "-" and
    // "cd", gets 5..7, 7..8 and 8..10, ending at 10 as required. Stripped blanks are not counted,
    // so pieces that leave out characters end short and are logged below. A piece made only of
    // blanks becomes an empty token.
    const absl::string_view text = absl::StripAsciiWhitespace(new_token.text());
    if (text.empty()) LOG(ERROR) << "Splice contains an empty token";
    const int32_t length = static_cast<int32_t>(text.size());
    auto inserted =
        tokens->insert(position, Token(text, new_token.is_fixed(), offset, offset + length));
    if (!inserted_any) first_inserted = inserted;
    inserted_any = true;
    offset += length;
  }
  if (offset != old_end) {
    LOG(ERROR) << "invalid token splice:\n'" << TokensForLog(new_tokens) << "'\n"
               << "original text: '" << position->text() << "'";
  }
  // Inserting before position leaves it valid in a std::list, so the old token is erased only
  // after all the pieces are in.
  auto after = tokens->erase(position);
  return skip_new || !inserted_any ? after : first_inserted;
}

std::string UniversalPreprocessor2::GetText(const std::vector<Token>& tokens) {
  std::string result;
  for (const Token& token : tokens) {
    if (!result.empty()) result += ' ';
    result += token.text();
  }
  return result;
}

std::string UniversalPreprocessor2::GetTokenizedText(absl::string_view text) {
  std::string copy(text);
  // The singleton tokenises the normalised copy, so offsets would refer to that copy, but only the
  // joined texts are returned.
  Normalize(&copy);
  std::vector<Token> tokens;
  GetSingleton()->Tokenize(i18n::languages::UNKNOWN_LANGUAGE, copy, &tokens);
  return GetText(tokens);
}

}  // namespace universal_preprocessor
}  // namespace nlp
