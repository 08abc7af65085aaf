/*
 * Converts tokens between Simplified and Traditional Chinese script. Initialize parses the
 * direction and an optional language filter, then creates the converter that the flag
 * c2c_converter selects. Tokenize runs that converter over every token's surface for calls whose
 * language passes the filter. State is reset at the start of each Initialize, and `converter_` is
 * stored only when Initialize succeeds.
 */
#include "nlp/preproc/internal/preproc_c2c.h"

#include <string>
#include <utility>

#include "absl/strings/str_cat.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "util/task/status_builder.h"

namespace nlp {

PreprocC2C::~PreprocC2C() = default;

absl::Status PreprocC2C::Initialize(absl::string_view options) {
  SetMode(PREPROC_TOKENIZE);
  active_languages_.clear();
  // 0 means "no direction given" and is rejected after parsing.
  direction_ = 0;
  // Dropping the old converter first means a failed reinitialization leaves the component unable
  // to convert rather than converting with stale settings.
  converter_.reset();

  // Option strings come from packages: a malformed one is an error, not a stop.
  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  for (const auto& option : *parsed) {
    const std::string& key = option.first;
    const std::string& value = option.second;
    if (key == "activate_languages") {
      const absl::Status status =
          PreprocUtilities::GetLanguagesFromString(value, &active_languages_);
      // The language parser's own status is returned, so its message ("Unknown language '...'")
      // reaches the caller.
      if (!status.ok()) return util::StatusBuilder(status);
    } else if (key == "direction") {
      // The match is case-sensitive, so "sc2tc" is rejected.
      if (value == "SC2TC") {
        direction_ = SC2TC;
      } else if (value == "TC2SC") {
        direction_ = TC2SC;
      } else {
        return absl::InvalidArgumentError("\"direction\" must be either \"SC2TC\" or \"TC2SC\"");
      }
    } else {
      return absl::InvalidArgumentError(absl::StrCat("Unknown option \"", key, "\""));
    }
  }
  if (direction_ == 0) {
    return absl::InvalidArgumentError("Must specify \"direction\" in argument");
  }
  // The converter is created only after all options are valid, and is kept only if it reports ok.
  auto converter = std::make_unique<C2CConverter>();
  if (!converter->ok()) {
    return absl::InvalidArgumentError(
        "The conversion engine named by the flag c2c_converter is not available");
  }
  converter_ = std::move(converter);
  return absl::OkStatus();
}

absl::Status PreprocC2C::Tokenize(const ExtendedPreprocOptions& options,
                                  const std::vector<TokenizableSegment*>& segments) const {
  // An empty language set lets every language through; otherwise only listed languages are
  // converted.
  if (!active_languages_.empty() && active_languages_.count(options.language) == 0) {
    return absl::OkStatus();
  }
  // Initialize failed or never ran: the component has nothing to convert with.
  if (converter_ == nullptr) return absl::OkStatus();
  const auto direction = static_cast<C2CDirection>(direction_);
  for (TokenizableSegment* segment : segments) {
    for (int i = 0; i < segment->tokens_size(); ++i) {
      std::string text = segment->surface(i);
      // The conversion works in place on a copy of the surface. Every token is then written back,
      // even when the text did not change.
      converter_->ConvertString(&text, direction);
      segment->SetTokenText(i, text);
    }
  }
  return absl::OkStatus();
}

REGISTER_NLP_COMPONENT(nlp::PreprocComponent, PreprocC2C);

}  // namespace nlp
