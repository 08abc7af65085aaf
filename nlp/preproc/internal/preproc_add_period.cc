/*
 * Adds an artificial sentence stop to short segments as a preprocessing component. Initialize
 * resets the configuration to defaults, applies the ":"-separated options in order and copies the
 * stop table into periods_. Tokenize and Annotate first ask ShouldRun whether the call may
 * proceed. For each segment, FindPeriodPosition picks the last real token when the segment is
 * short and that token does not end in punctuation. The stop then becomes a separate token after
 * that word, or it is added to the right of its surface, and the segment is marked and counted.
 * After Initialize the fields are only read.
 */
#include "nlp/preproc/internal/preproc_add_period.h"

#include <string>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "i18n/utf8/encodingutils.h"
#include "i18n/utils/internal/unicodeset.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "util/utf8/internal/unicodeprops.h"

namespace nlp {
namespace {

// A token with this exact raw text is skipped when looking for the last word.
constexpr char kEndOfSentenceToken[] = "</s>";
// Prefixed to the stop when use_wpm_tokens is set.
constexpr char kWordPieceMarker[] = "\u2581";
constexpr char kDefaultPeriod[] = ".";

// Built once and never destroyed. It is keyed by the exact language code, so "zh" and "zh-Hant"
// have entries but "zh-CN" gets the default ".".
const absl::flat_hash_map<std::string, std::string>& PeriodTable() {
  static const auto* const table = new absl::flat_hash_map<std::string, std::string>{
      {"am", "."},          {"as", "\u0964"},       {"bho", "\u0964"},     {"bn", "\u0964"},
      {"bo", "\u0F0D"},     {"brx", "\u0964"},      {"brx-Beng", "\u0964"}, {"doi", "\u0964"},
      {"dz", "\u0F0D"},     {"gom", "\u0964"},      {"hi", "\u0964"},      {"hy", ":"},
      {"ja", "\u3002"},     {"km", "\u17D4"},       {"mai", "\u0964"},     {"mni", "\u0964"},
      {"mni-Mtei", "\uABEB"}, {"my", "\u104B"},     {"ne", "\u0964"},      {"new", "\u0964"},
      {"or", "\u0964"},     {"sa", "\u0964"},       {"sat-Beng", "\u0964"}, {"ti", "\u1362"},
      {"ur", "\u06D4"},     {"yue", "\u3002"},      {"zh", "\u3002"},      {"zh-Hant", "\u3002"},
  };
  return *table;
}

// The Unicode general category P, so "$" (a symbol) does not count but ")" does.
const i18n_utils::UnicodeSet& Punctuation() {
  static const auto* const set = new i18n_utils::UnicodeSet(u"[:P:]");
  return *set;
}

// Wraps absl::SimpleAtob with the option's error message; "2" and "maybe" are rejected.
absl::Status ParseBool(absl::string_view value, bool* out) {
  if (!absl::SimpleAtob(value, out)) {
    return absl::InvalidArgumentError(absl::StrCat("Could not parse boolean value '", value, "'"));
  }
  return absl::OkStatus();
}

// Only ASCII white space counts, and an empty text counts as blank.
bool IsBlank(absl::string_view text) {
  for (char c : text) {
    if (!absl::ascii_isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Every field is reset first, so defaults hold for any option the string omits.
absl::Status PreprocAddPeriod::Initialize(absl::string_view options) {
  SetMode(PREPROC_TOKENIZE);
  max_sent_len_ = 5;
  ignore_punct_sequences_ = false;
  use_wpm_tokens_ = false;
  skip_for_multi_segments_ = false;
  skip_in_training_ = false;

  absl::StatusOr<ComponentUtilities::OptionList> items =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!items.ok()) return items.status();
  // Options apply in order, and a repeated key overwrites the earlier value. The first bad option
  // returns at once, leaving earlier fields set and periods_ not yet filled.
  for (const auto& [key, value] : *items) {
    absl::Status status;
    if (key == "max_sent_len") {
      // There is no range check. With zero or a negative value every segment counts as long, so no
      // stop is ever added.
      if (!absl::SimpleAtoi(value, &max_sent_len_)) {
        status = absl::InvalidArgumentError(
            absl::StrCat("Could not parse integer value '", value, "'"));
      }
    } else if (key == "ignore_punct_sequences") {
      status = ParseBool(value, &ignore_punct_sequences_);
    } else if (key == "use_wpm_tokens") {
      status = ParseBool(value, &use_wpm_tokens_);
    } else if (key == "skip_for_multi_segments") {
      status = ParseBool(value, &skip_for_multi_segments_);
    } else if (key == "skip_in_training") {
      status = ParseBool(value, &skip_in_training_);
    } else if (key == "skip_operation") {
      // The old key is still parsed into the same field, with a warning.
      LOG(WARNING) << "Option 'skip_operation' has been renamed 'skip_in_training'";
      status = ParseBool(value, &skip_in_training_);
    } else if (key == "mode") {
      // Upper-casing first makes "annotate", "Annotate" and "ANNOTATE" equivalent.
      const std::string mode = absl::AsciiStrToUpper(value);
      if (mode == "ANNOTATE") {
        SetMode(PREPROC_ANNOTATE);
      } else if (mode == "TOKENIZE") {
        SetMode(PREPROC_TOKENIZE);
      } else {
        status = absl::InvalidArgumentError(absl::StrCat("Unsupported mode: ", value));
      }
    } else {
      status = absl::InvalidArgumentError(absl::StrCat("Unknown option '", key, "'"));
    }
    if (!status.ok()) return status;
  }
  periods_ = PeriodTable();
  return absl::OkStatus();
}

// Both gates look at the whole call. With skip_for_multi_segments, a call of two segments leaves
// both untouched, while a call of one segment is processed.
bool PreprocAddPeriod::ShouldRun(const ExtendedPreprocOptions& options,
                                 size_t num_segments) const {
  if (options.apply_operation) {
    LOG(WARNING) << "Option 'apply_operation' has been renamed 'inference_mode'";
  }
  // The retired apply_operation flag still counts as inference, so it gets past skip_in_training.
  const bool inference = options.inference_mode || options.apply_operation;
  if (skip_in_training_ && !inference) return false;
  if (skip_for_multi_segments_ && num_segments > 1) return false;
  return true;
}

absl::Status PreprocAddPeriod::Tokenize(const ExtendedPreprocOptions& options,
                                        const std::vector<TokenizableSegment*>& segments) const {
  if (!ShouldRun(options, segments.size())) return absl::OkStatus();
  for (TokenizableSegment* segment : segments) {
    const int position = FindPeriodPosition(*segment->segment());
    if (position < 0) continue;
    VLOG(1) << "Before: " << PreprocUtilities::GetTokenizedText(*segment);
    // The stop follows the word directly, before any trailing "</s>" or meta tokens.
    const std::vector<std::string> parts = {std::string(segment->raw(position)),
                                            PeriodText(options.language_code)};
    // SplitToken replaces the word's token with the word plus the stop. For {"word", "</s>"} this
    // gives {"word", ".", "</s>"}.
    segment->SplitToken(position, parts);
    segment->AddSegmentAnnotation(SegmentAnnotation::HAS_PERIOD_TRICK);
    IncrementCounter("num-added-artificial-period");
    VLOG(1) << "After: " << PreprocUtilities::GetTokenizedText(*segment);
  }
  return absl::OkStatus();
}

absl::Status PreprocAddPeriod::Annotate(const ExtendedPreprocOptions& options,
                                        const std::vector<AnnotatableSegment*>& segments) const {
  if (!ShouldRun(options, segments.size())) return absl::OkStatus();
  for (AnnotatableSegment* segment : segments) {
    const int position = FindPeriodPosition(*segment->segment());
    if (position < 0) continue;
    VLOG(1) << "Before: " << PreprocUtilities::GetTokenizedText(*segment);
    // The tokens stay as they are; the last word's surface gets the stop on its right, such as
    // "world ▁.".
    segment->InsertTokenSurfaceToRight(position, PeriodText(options.language_code));
    segment->AddSegmentAnnotation(SegmentAnnotation::HAS_PERIOD_TRICK);
    IncrementCounter("num-added-artificial-period");
    VLOG(1) << "After: " << PreprocUtilities::GetTokenizedText(*segment);
  }
  return absl::OkStatus();
}

// Scans from the end, so a trailing "</s>", meta token or blank token is passed over; a segment of
// only such tokens gives -1.
int PreprocAddPeriod::FindLastRealToken(const Segment& segment) {
  for (int i = segment.token_size() - 1; i >= 0; --i) {
    const Token& token = segment.token(i);
    if (token.raw() == kEndOfSentenceToken || PreprocUtilities::IsMetaToken(token) ||
        IsBlank(token.raw())) {
      continue;
    }
    return i;
  }
  return -1;
}

// Tokenize mode counts every token, including "</s>" and meta tokens. Annotate mode counts
// space-separated words in the rearranged surfaces, so three tokens of 10, 10 and 9 words count as
// 29.
int PreprocAddPeriod::SentenceLength(const Segment& segment) const {
  if (GetMode() != PREPROC_ANNOTATE) return segment.token_size();
  int words = 0;
  for (const Token& token : segment.token()) {
    const std::string surface = PreprocUtilities::GetRearrangedSurface(token);
    for (absl::string_view word : absl::StrSplit(surface, ' ', absl::SkipEmpty())) {
      (void)word;
      ++words;
    }
  }
  return words;
}

// The checks run in order and the first one that fails ends the search. With the default of 5,
// four tokens count as short but five do not, because the test is length >= max_sent_len.
int PreprocAddPeriod::FindPeriodPosition(const Segment& segment) const {
  if (segment.token_size() == 0) return -1;
  const int last = FindLastRealToken(segment);
  if (last < 0) return -1;
  if (SentenceLength(segment) >= max_sent_len_) return -1;
  if (EndsWithPunctuation(segment.token(last))) return -1;
  return last;
}

std::string PreprocAddPeriod::PeriodText(absl::string_view language_code) const {
  // The lookup takes the string_view directly, through absl's heterogeneous lookup on std::string
  // keys.
  const auto it = periods_.find(language_code);
  const absl::string_view period =
      it == periods_.end() ? absl::string_view(kDefaultPeriod) : absl::string_view(it->second);
  // For "hi" with use_wpm_tokens this gives "▁" followed by the danda; without the flag it gives
  // the danda alone.
  return use_wpm_tokens_ ? absl::StrCat(kWordPieceMarker, period) : std::string(period);
}

bool PreprocAddPeriod::EndsWithPunctuation(const Token& token) const {
  const std::string& text = token.raw();
  // An empty text does not end in punctuation, so it can still get a stop.
  if (text.empty()) return false;
  const std::vector<int> characters = EncodingUtils::DecodeUTF8(text);
  int last = static_cast<int>(characters.size()) - 1;
  while (last >= 0 && UnicodeProps::IsWhitespace(characters[last])) --last;
  // Stays true when only white space is left, so a text of spaces counts as ending in punctuation.
  bool answer = true;
  if (last >= 0) {
    // "wait..." ends in '.', which is in P; with ignore_punct_sequences the '.' before it makes
    // the answer false, so the segment gets a stop after "...".
    answer = Punctuation().HoldsFor(characters[last]);
    // A run such as "..." or "?!" is not taken for a sentence end.
    if (ignore_punct_sequences_ && answer && last > 0 &&
        Punctuation().HoldsFor(characters[last - 1])) {
      answer = false;
    }
  }
  VLOG(1) << "Ends in punct: '" << text << "' " << answer;
  return answer;
}

// Registers the class under the name "PreprocAddPeriod", which specs use as
// "PreprocAddPeriod/<name>:<options>".
REGISTER_NLP_COMPONENT(nlp::PreprocComponent, PreprocAddPeriod);

}  // namespace nlp
