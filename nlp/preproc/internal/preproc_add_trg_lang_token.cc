/*
 * Adds a target-language meta token such as "<2de>" in the tokenize stage. Initialize turns the
 * ":"-separated options into three flags. Tokenize then reads the target code from the call's
 * "2xx" option and optionally rewrites it to the code the model data uses. It puts the token at
 * position 0 of the first segment that has tokens. Option parsing and per-call data stay separate:
 * the code never comes from Initialize.
 */
#include "nlp/preproc/internal/preproc_add_trg_lang_token.h"

#include <string>

#include "absl/log/log.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "nlp/common/internal/language_pair.h"
#include "nlp/components/component_utilities.h"

namespace nlp {
namespace {

// Wraps absl::SimpleAtob so that a value it rejects becomes INVALID_ARGUMENT naming that value, as
// in "Could not parse boolean 'maybe'".
absl::Status ParseBool(const std::string& value, bool* out) {
  if (absl::SimpleAtob(value, out)) return absl::OkStatus();
  return absl::InvalidArgumentError(absl::StrCat("Could not parse boolean '", value, "'"));
}

}  // namespace

absl::Status PreprocAddTrgLangToken::Initialize(absl::string_view options) {
  // Every flag is reset before parsing, so a second Initialize does not inherit values from an
  // earlier one.
  SetMode(PREPROC_TOKENIZE);
  skip_in_training_ = false;
  strict_ = false;
  enforce_backward_compatible_language_code_ = true;
  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  // Options are applied in order, so a later repeat of a key overwrites an earlier one, and the
  // first bad option stops parsing with its error.
  for (const auto& [key, value] : *parsed) {
    absl::Status status;
    if (key == "trg_lang") {
      // Retired keys only log; `status` stays OK, so "trg_lang=de" is accepted but has no effect.
      LOG(ERROR) << "Option 'trg_lang' is deprecated and is not being parsed."
                 << "Please use ExtendedPreprocOptions.";
    } else if (key == "skip_in_training") {
      status = ParseBool(value, &skip_in_training_);
    } else if (key == "skip_operation") {
      LOG(WARNING) << "Option 'skip_operation' has been renamed 'skip_in_training'";
      status = ParseBool(value, &skip_in_training_);
    } else if (key == "use_yy2xx") {
      LOG(WARNING) << "Options 'use_yy2xx' has been retired.";
    } else if (key == "enforce_backward_compatible_language_code") {
      status = ParseBool(value, &enforce_backward_compatible_language_code_);
    } else if (key == "strict") {
      status = ParseBool(value, &strict_);
    } else {
      // Any key not listed above fails at once, so a typo is never silently ignored.
      return absl::InvalidArgumentError(absl::StrCat("Unknown option \"", key, "\""));
    }
    if (!status.ok()) return status;
  }
  return absl::OkStatus();
}

absl::Status PreprocAddTrgLangToken::Tokenize(
    const ExtendedPreprocOptions& options,
    const std::vector<TokenizableSegment*>& segments) const {
  if (options.apply_operation) {
    LOG(WARNING) << "Option 'apply_operation' has been renamed 'inference_mode'";
  }
  // The call is skipped only when skip_in_training_ is set and neither inference_mode nor its
  // older name apply_operation marks the call as inference.
  if (skip_in_training_ && !options.inference_mode && !options.apply_operation) {
    return absl::OkStatus();
  }
  // A missing "2xx" option becomes the empty string, which the next checks treat as "no target".
  std::string code = options.GetOption(ExtendedPreprocOptions::k2xx).value_or("");
  // The conversion runs before the emptiness check, so that check sees the final code.
  if (!code.empty() && enforce_backward_compatible_language_code_) {
    code = GetBackwardsCompatibleLanguageCode(code);
  }
  if (code.empty()) {
    if (strict_) {
      return absl::InvalidArgumentError(
          "This component expects the 2xx key in ExtendedPreprocOptions.");
    }
    // Without strict_, a call with no target succeeds and leaves the segments unchanged.
    return absl::OkStatus();
  }
  // For example, code "de" gives the token "<2de>".
  const std::string token = absl::StrCat("<2", code, ">");
  for (TokenizableSegment* segment : segments) {
    // Segments without tokens are passed over. The break ensures at most one token is added per
    // call, and none when no segment has tokens.
    if (segment->tokens_size() > 0) {
      segment->InsertMetaToken(0, token);
      break;
    }
  }
  return absl::OkStatus();
}

REGISTER_NLP_COMPONENT(nlp::PreprocComponent, PreprocAddTrgLangToken);

}  // namespace nlp
