#include "nlp/preproc/internal/preproc_universal_preprocessing.h"

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "i18n/utf8/encodingutils.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/segment_annotations.h"
#include "nlp/preproc/internal/tamil_preprocessor.h"
#include "nlp/preproc/internal/unicode_normalizer.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"
#include "nlp/preproc/upp2/utilities.h"
#include "util/utf8/internal/unicodeprops.h"
#include "util/utf8/internal/unilib.h"

namespace nlp {
namespace {

using universal_preprocessor::UniversalPreprocessor2;
using universal_preprocessor::UPP2Utilities;
using UppToken = PreprocUniversalPreprocessing::UppToken;

constexpr int kEthiopicWordspace = 0x1361;

// Characters that separate words without being white space; each becomes three blanks, the
// length of its UTF-8 form, so byte offsets stay valid.
bool IsInvisibleSeparator(int c) {
  switch (c) {
    case 0x1360:  // ETHIOPIC SECTION MARK
    case 0x1361:  // ETHIOPIC WORDSPACE
    case 0x1368:  // ETHIOPIC PARAGRAPH SEPARATOR
    case 0x200B:  // ZERO WIDTH SPACE
    case 0x200E:  // LEFT-TO-RIGHT MARK
    case 0x200F:  // RIGHT-TO-LEFT MARK
    case 0x205F:  // MEDIUM MATHEMATICAL SPACE
    case 0xFEFF:  // ZERO WIDTH NO-BREAK SPACE
      return true;
    default:
      return false;
  }
}

// Rewrites `text` with every separating character (white space, invisible separators, code
// points not fit for interchange, bytes that do not decode) turned into as many blanks as it has
// bytes. A doubled Ethiopic wordspace is kept: it is a full stop, written as one later.
std::string BlankOutSeparators(absl::string_view text) {
  std::string result;
  result.reserve(text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    int length = 0;
    int c = 0;
    const bool decoded = EncodingUtils::GetUnicodeForUTF8Char(p, end, &length, &c);
    if (decoded && c == kEthiopicWordspace) {
      int next_length = 0;
      int next = 0;
      if (EncodingUtils::GetUnicodeForUTF8Char(p + length, end, &next_length, &next) &&
          next == kEthiopicWordspace) {
        result.append(p, length + next_length);
        p += length + next_length;
        continue;
      }
    }
    if (!decoded || UnicodeProps::IsWhitespace(c) || IsInvisibleSeparator(c) ||
        !UniLib::IsInterchangeValid(c)) {
      result.append(length, ' ');
    } else {
      result.append(p, length);
    }
    p += length;
  }
  return result;
}

absl::Status ParseBool(absl::string_view value, bool* out) {
  if (!absl::SimpleAtob(value, out)) {
    return absl::InvalidArgumentError(absl::StrCat("Could not parse bool '", value, "'"));
  }
  return absl::OkStatus();
}

// The user input recorded on `segment`, if any. A USER_INPUT annotation that is not one label
// with one span carrying text is an error; without the annotation `*found` is false.
absl::Status ReadUserInput(const Segment& segment, bool* found, std::string* user_input) {
  *found = false;
  const SegmentAnnotation* annotation =
      PreprocUtilities::GetSegmentAnnotation(segment, SegmentAnnotation::USER_INPUT);
  if (annotation == nullptr) return absl::OkStatus();
  if (annotation->label_size() != 1) {
    return absl::InvalidArgumentError("USER_INPUT annotation must have exactly 1 label");
  }
  if (annotation->label(0).span_size() != 1) {
    return absl::InvalidArgumentError("USER_INPUT annotation label must have exactly 1 span");
  }
  if (!annotation->label(0).span(0).has_text()) {
    return absl::InvalidArgumentError("USER_INPUT annotation label span must have data");
  }
  *found = true;
  *user_input = annotation->label(0).span(0).text();
  return absl::OkStatus();
}

}  // namespace

constexpr char PreprocUniversalPreprocessing::kOfflineTodo[];

absl::Status PreprocUniversalPreprocessing::Initialize(absl::string_view options) {
  SetMode(PREPROC_TOKENIZE);
  todo_ = UniversalPreprocessor2::GetDefaultTodo();
  skip_pre_normalization_ = false;
  skip_post_normalization_ = false;
  bool use_offline_settings = false;

  absl::StatusOr<ComponentUtilities::OptionList> items =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!items.ok()) return items.status();
  for (const auto& [key, value] : *items) {
    absl::Status status;
    if (key == "upp_todo") {
      todo_ = value;
    } else if (key == "use_offline_settings") {
      status = ParseBool(value, &use_offline_settings);
    } else if (key == "skip_pre_normalization") {
      status = ParseBool(value, &skip_pre_normalization_);
    } else if (key == "skip_post_normalization") {
      status = ParseBool(value, &skip_post_normalization_);
    } else {
      status = absl::InvalidArgumentError(absl::StrCat("Unknown option \"", key, "\""));
    }
    if (!status.ok()) return status;
  }
  // Applied after all options, so the offline todo wins over upp_todo in any order.
  if (use_offline_settings) todo_ = kOfflineTodo;

  if (UniversalPreprocessor2::GetSingleton() == nullptr) {
    return absl::InternalError("Failed to initialize UniversalPreprocessor2 singleton");
  }
  return absl::OkStatus();
}

absl::Status PreprocUniversalPreprocessing::Tokenize(
    const ExtendedPreprocOptions& options,
    const std::vector<TokenizableSegment*>& segments) const {
  for (TokenizableSegment* segment : segments) {
    absl::Status status = TokenizeSegment(options, segment);
    if (!status.ok()) return status;
  }
  if (!options.tokenized_input && !PreprocUtilities::IsUserInputConsistent(segments)) {
    return absl::InvalidArgumentError("segments are not consistent with UserInput");
  }
  return absl::OkStatus();
}

absl::Status PreprocUniversalPreprocessing::TokenizeSegment(const ExtendedPreprocOptions& options,
                                                           TokenizableSegment* segment) const {
  const std::string text = options.tokenized_input ? PreprocUtilities::GetTokenizedText(*segment)
                                                   : PreprocUtilities::GetRawText(*segment);
  // A malformed record of the user's text fails before the segment is touched.
  bool has_user_input = false;
  std::string user_input;
  if (!options.tokenized_input) {
    absl::Status status = ReadUserInput(*segment->segment(), &has_user_input, &user_input);
    if (!status.ok()) return status;
    if (!has_user_input) user_input = text;
  }

  std::vector<UppToken> tokens;
  UniversalPreprocessor2::GetSingleton()->Tokenize(options.language, todo_, text, &tokens);
  SplitHyphenatedWords(options, &tokens);
  if (!skip_post_normalization_) {
    SplitMultiWords(options, &tokens);
    NormalizeAfterUPP2(options, &tokens);
  }

  Segment rewritten;
  TokenizableSegment view(&rewritten);
  view.AppendTokens(tokens);
  if (!options.tokenized_input) SetUserInputAnnotation(user_input, &view);
  // The new segment replaces the old one whole: its tokens and its record of the user input.
  segment->segment()->Swap(&rewritten);
  return absl::OkStatus();
}

void PreprocUniversalPreprocessing::SplitHyphenatedWords(
    const ExtendedPreprocOptions& /*options*/, std::vector<UppToken>* tokens) const {
  std::vector<UppToken> result;
  result.reserve(tokens->size());
  for (UppToken& token : *tokens) {
    const std::string normalized = UnicodeNormalizer::NormalizeString(token.text());
    VLOG(1) << token.text() << " ==> " << normalized;
    if (!absl::StrContains(normalized, "-") || IsUrlOrEmail(normalized)) {
      result.push_back(std::move(token));
      continue;
    }
    if (normalized == "-") {
      token.set_text("--");
      result.push_back(std::move(token));
      continue;
    }
    // The splitter sees the token as typed; the core shifts the pieces into its byte range.
    std::list<UppToken> input = {
        UppToken(token.text(), /*is_fixed=*/false, token.GetBegin(), token.GetEnd())};
    std::vector<UppToken> pieces;
    UniversalPreprocessor2::GetSingleton()->Tokenize(i18n::languages::UNKNOWN_LANGUAGE,
                                                     "upp1_hyphen_splitter", input, &pieces);
    for (UppToken& piece : pieces) result.push_back(std::move(piece));
  }
  *tokens = std::move(result);
}

void PreprocUniversalPreprocessing::SplitMultiWords(
    const ExtendedPreprocOptions& /*options*/, std::vector<UppToken>* tokens) const {
  std::vector<UppToken> result;
  result.reserve(tokens->size());
  for (UppToken& token : *tokens) {
    const std::string blanked = BlankOutSeparators(token.text());
    if (!absl::StrContains(blanked, ' ')) {
      result.push_back(std::move(token));
      continue;
    }
    for (absl::string_view piece : absl::StrSplit(blanked, ' ', absl::SkipEmpty())) {
      const int32_t begin = token.GetBegin() + static_cast<int32_t>(piece.data() - blanked.data());
      result.emplace_back(piece, /*is_fixed=*/false, begin);
    }
  }
  *tokens = std::move(result);
}

void PreprocUniversalPreprocessing::NormalizeAfterUPP2(const ExtendedPreprocOptions& options,
                                                       std::vector<UppToken>* tokens) const {
  std::vector<UppToken> result;
  result.reserve(tokens->size());
  for (UppToken& token : *tokens) {
    std::string text = token.text();
    NormalizeSingleWordAfterUPP2(options, &text);
    if (text.empty()) continue;
    token.set_text(text);
    result.push_back(std::move(token));
  }
  *tokens = std::move(result);
}

void PreprocUniversalPreprocessing::NormalizeSingleWordAfterUPP2(
    const ExtendedPreprocOptions& options, std::string* text) const {
  *text = UnicodeNormalizer::NormalizeString(*text);
  *text = absl::StrReplaceAll(*text, {{"\u3002", "."},
                                      {"\u3001", ","},
                                      {"\u301C", "--"},
                                      {"\u2026", "..."}});
  NormalizeMultigraphs(text);
  if (options.language == i18n::languages::TAMIL) {
    std::string normalized;
    TamilPreProcessor::ApplyTamilNormalization(*text, &normalized);
    *text = std::move(normalized);
    VLOG(3) << "Input after performing Tamil normalization:";
    VLOG(3) << *text;
  }
}

void PreprocUniversalPreprocessing::NormalizeMultigraphs(std::string* text) const {
  // Applied one after another, each everywhere: a later row may see an earlier row's output.
  static constexpr std::pair<absl::string_view, absl::string_view> kRewrites[] = {
      {"\u0EB3", "\u0ECD\u0EB2"},  // LAO VOWEL SIGN AM
      {"\u0EDD", "\u0EAB\u0EA1"},  // LAO HO MO
      {"\u1361\u1361", "\u1362"},  // two ETHIOPIC WORDSPACEs: ETHIOPIC FULL STOP
      {"\u09F7", "."},             // BENGALI CURRENCY NUMERATOR FOUR
      {"\u0B94", "\u0B92\u0BD7"},  // TAMIL LETTER AU
      {"\u0BCA", "\u0BC6\u0BBE"},  // TAMIL VOWEL SIGN O
      {"\u0BCB", "\u0BC7\u0BBE"},  // TAMIL VOWEL SIGN OO
      {"\u0BCC", "\u0BC6\u0BD7"},  // TAMIL VOWEL SIGN AU
      {"\u0F08", "\u0F0B."},       // TIBETAN MARK SBRUL SHAD
      {"\u0F0D", "\u0F0B."},       // TIBETAN MARK SHAD
      {"\u0F0E", "\u0F0B."},       // TIBETAN MARK NYIS SHAD
      {"\u0F0F", "\u0F0B."},       // TIBETAN MARK TSHEG SHAD
      {"\u0F11", "\u0F0B."},       // TIBETAN MARK RIN CHEN SPUNGS SHAD
      {"\u0F14", "\u0F0B,"},       // TIBETAN MARK GTER TSHEG
  };
  for (const auto& [from, to] : kRewrites) {
    if (absl::StrContains(*text, from)) absl::StrReplaceAll({{from, to}}, text);
  }
}

void PreprocUniversalPreprocessing::SetUserInputAnnotation(absl::string_view user_input,
                                                           TokenizableSegment* segment) const {
  segment_annotations::SetUserInput(segment->segment(), std::string(user_input),
                                    segment->tokens_size());
}

bool PreprocUniversalPreprocessing::IsUrlOrEmail(absl::string_view text) const {
  if (!absl::StrContains(text, '.')) return false;
  if (EndsWithTrailingSymbol(text)) return false;
  return UPP2Utilities::IsValidUrl(text) || UPP2Utilities::IsValidAddress(text);
}

bool PreprocUniversalPreprocessing::EndsWithTrailingSymbol(absl::string_view text) const {
  return !text.empty() && absl::string_view(kSymbolsTrailingURL).find(text.back()) !=
                              absl::string_view::npos;
}

REGISTER_NLP_COMPONENT(nlp::PreprocComponent, PreprocUniversalPreprocessing);

}  // namespace nlp
