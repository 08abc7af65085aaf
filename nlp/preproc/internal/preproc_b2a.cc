/*
 * Rewrites British English spellings into American ones, using a tab-separated word list compiled
 * into the binary. Initialize reads the mode options and then builds `spellings_` from that list,
 * with lower-case keys. In tokenize mode, Tokenize rewrites token texts. In annotate mode,
 * Annotate replaces only the output surfaces. Both modes do nothing for non-English calls and both
 * use Americanize, which looks up a lower-cased word and reapplies the original word's
 * capitalisation.
 */
#include "nlp/preproc/internal/preproc_b2a.h"

#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "i18n/utf8/letters_and_case.h"
#include "nlp/components/component_utilities.h"

namespace nlp {

// The contents come from the included data file. LoadSpellings splits them by lines and tabs.
const char kB2ASpellingData[] =
#include "nlp/preproc/internal/b2a_spelling_data.inc"
    ;

namespace {

// Capitalisation classes of GetCapitalizationFromUTF8String.
constexpr int kAllCapitals = 1;
constexpr int kCapitalFirst = 2;

bool IsEnglish(const ExtendedPreprocOptions& options) {
  if (options.language == i18n::languages::ENGLISH) return true;
  // Non-English calls return OK without touching any token; this is logged only at verbose level
  // 1.
  VLOG(1) << "Ignore non-English segments";
  return false;
}

}  // namespace

absl::Status PreprocB2A::Initialize(absl::string_view options) {
  SetMode(PREPROC_TOKENIZE);
  use_tokenizer_ = false;
  absl::StatusOr<ComponentUtilities::OptionList> items =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!items.ok()) return items.status();
  for (const auto& [key, value] : *items) {
    if (key == "mode") {
      // The mode is upper-cased before comparing, so "annotate", "Annotate" and "ANNOTATE" are all
      // accepted.
      const std::string mode = absl::AsciiStrToUpper(value);
      if (mode == "ANNOTATE") {
        SetMode(PREPROC_ANNOTATE);
      } else if (mode == "TOKENIZE") {
        SetMode(PREPROC_TOKENIZE);
      } else {
        return absl::InvalidArgumentError(absl::StrCat("unsupported mode: '", value, "'"));
      }
    } else if (key == "use_tokenizer") {
      if (!absl::SimpleAtob(value, &use_tokenizer_)) {
        return absl::InvalidArgumentError(
            absl::StrCat("invalid boolean value '", value, "' for key '", key, "'"));
      }
    } else {
      return absl::InvalidArgumentError(absl::StrCat("unsupported option: '", key, "'"));
    }
  }
  // This check runs after all options are read, so the order of options does not matter:
  // "use_tokenizer=true:mode=annotate" is rejected too.
  if (use_tokenizer_ && GetMode() != PREPROC_TOKENIZE) {
    return absl::InvalidArgumentError("`use_tokenizer` is only supported in mode TOKENIZE");
  }
  return LoadSpellings();
}

absl::Status PreprocB2A::LoadSpellings() {
  // Clearing first lets a second Initialize reload the list without the duplicate CHECK firing on
  // keys from the first load.
  spellings_.clear();
  for (absl::string_view line : absl::StrSplit(kB2ASpellingData, '\n')) {
    // Empty lines, including the one after a trailing newline, and "#" comment lines are skipped.
    if (line.empty() || line.front() == '#') continue;
    const std::vector<absl::string_view> fields = absl::StrSplit(line, '\t');
    // A line with other than exactly one tab fails the whole load with INTERNAL, quoting the line.
    if (fields.size() != 2) {
      return absl::InternalError(absl::StrCat("invalid b2a_spelling_data with '", fields.size(),
                                              "' value(s): line='", line, "'"));
    }
    // The list is compiled in: a repeated key is a fault of the build, not of any input.
    const bool inserted = spellings_
                              .emplace(absl::AsciiStrToLower(fields[0]),
                                       absl::AsciiStrToLower(fields[1]))
                              .second;
    CHECK(inserted) << "duplicate key: " << fields[0];
  }
  return absl::OkStatus();
}

std::vector<std::string> PreprocB2A::GetTokenParts(const Token& token) const {
  return {token.surface()};
}

bool PreprocB2A::Americanize(absl::string_view word, std::string* american) const {
  // The key is lower-cased in ASCII only, so "Colour", "COLOUR" and "cOLOUR" all find "colour".
  const auto it = spellings_.find(absl::AsciiStrToLower(word));
  if (it == spellings_.end()) return false;
  *american = it->second;
  // The capitalisation class comes from the original word, not from the stored lower-case
  // spelling. For example, "COLOUR" finds "color" and is upper-cased to "COLOR", while a mixed
  // form such as "cOLOUR" falls to the default and stays "color".
  switch (GetCapitalizationFromUTF8String(word.data(), static_cast<int>(word.size()))) {
    case kAllCapitals:
      absl::AsciiStrToUpper(american);
      break;
    case kCapitalFirst:
      UTF8UpperFirstChar(american);
      break;
    default:
      break;
  }
  return true;
}

absl::Status PreprocB2A::Tokenize(const ExtendedPreprocOptions& options,
                                  const std::vector<TokenizableSegment*>& segments) const {
  if (!IsEnglish(options)) return absl::OkStatus();
  for (TokenizableSegment* segment : segments) {
    for (int i = 0; i < segment->tokens_size(); ++i) {
      // Each part is looked up on its own, and the parts are joined back with no separator.
      std::vector<std::string> parts = GetTokenParts(segment->tokens(i));
      bool changed = false;
      for (std::string& part : parts) {
        std::string american;
        if (Americanize(part, &american)) {
          part = std::move(american);
          changed = true;
        }
      }
      // Only a token with at least one listed part is rewritten; all other token texts are left
      // exactly as they were.
      if (changed) segment->SetTokenText(i, absl::StrJoin(parts, ""));
    }
  }
  return absl::OkStatus();
}

absl::Status PreprocB2A::Annotate(const ExtendedPreprocOptions& options,
                                  const std::vector<AnnotatableSegment*>& segments) const {
  if (!IsEnglish(options)) return absl::OkStatus();
  for (size_t index = 0; index < segments.size(); ++index) {
    AnnotatableSegment* segment = segments[index];
    // A null segment stops the call with its index. Segments before it have already been changed.
    if (segment == nullptr) {
      return absl::InvalidArgumentError(absl::StrCat("segments contain null at index ", index));
    }
    for (int i = 0; i < segment->tokens_size(); ++i) {
      std::string american;
      if (Americanize(segment->surface(i), &american)) {
        // Only the surface shown in the output is replaced; the token's raw text keeps the British
        // spelling.
        segment->ReplaceTokenSurface(i, american);
      }
    }
  }
  return absl::OkStatus();
}

REGISTER_NLP_COMPONENT(nlp::PreprocComponent, PreprocB2A);

}  // namespace nlp
