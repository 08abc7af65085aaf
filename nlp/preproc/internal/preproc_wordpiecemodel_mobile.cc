/*
 * Implements the WordPiece component. Initialize parses colon-separated options, Base32-decodes
 * the model bytes and loads them into wpm_. Tokenize and Annotate both send each token's surface
 * through EncodeWords, which splits the surface at spaces and encodes each word. While wpm_ is
 * null, both return OK and leave segments untouched. The mode chosen in Initialize decides which
 * of the two the preprocessor calls.
 */
#include "nlp/preproc/internal/preproc_wordpiecemodel_mobile.h"

#include <utility>

#include "absl/log/log.h"
#include "absl/status/statusor.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "strings/base32.h"
#include "util/task/status_builder.h"

namespace nlp {

PreprocWordPieceModelMobile::PreprocWordPieceModelMobile() = default;
PreprocWordPieceModelMobile::~PreprocWordPieceModelMobile() = default;

absl::Status PreprocWordPieceModelMobile::Initialize(absl::string_view options) {
  // Mode and model are reset first, so every call starts in annotate mode with no model. A call
  // that fails partway therefore leaves no model from an earlier call.
  SetMode(PREPROC_ANNOTATE);
  wpm_.reset();
  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return util::StatusBuilder(parsed.status());
  std::string model_pb_str;
  // Options are applied in the order given, so a later "mode" overrides an earlier one.
  for (const auto& [key, value] : *parsed) {
    if (key == "model_pb_base32_str") {
      // The error reports only the value's length in bytes, not its content.
      if (!NUVIOx_strings::Base32Unescape(value, &model_pb_str)) {
        return util::InvalidArgumentErrorBuilder()
               << "Base32Unescape(value, &model_pb_str) failed for a value of " << value.size()
               << " bytes";
      }
    } else if (key == "mode") {
      if (absl::EqualsIgnoreCase(value, "annotate")) {
        SetMode(PREPROC_ANNOTATE);
      } else if (absl::EqualsIgnoreCase(value, "tokenize")) {
        SetMode(PREPROC_TOKENIZE);
      } else {
        return util::InvalidArgumentErrorBuilder() << "Unsupported mode: " << value;
      }
    } else {
      return util::InvalidArgumentErrorBuilder() << "Unknown option: " << key << "=" << value;
    }
  }
  // If no model option was given, or it decoded to nothing, wpm_ stays null and the component
  // changes nothing.
  if (!model_pb_str.empty()) {
    // The model is loaded into a local first and moved into wpm_ only on success, so wpm_ is
    // either null or fully loaded.
    auto wpm = std::make_unique<WordPiecePreprocessor>();
    if (!wpm->LoadFromPbStr(model_pb_str)) {
      return util::InvalidArgumentErrorBuilder() << "wpm_->LoadFromPbStr(model_pb_str) failed";
    }
    wpm_ = std::move(wpm);
  }
  return absl::OkStatus();
}

// Splitting at single spaces while skipping empty pieces turns "new  york" into the words new and
// york. Pieces of all words are appended to one vector, then runs of unknown characters are
// merged. With the test model, "newyork" gives "▁new", "york".
std::vector<std::string> PreprocWordPieceModelMobile::EncodeWords(absl::string_view text) const {
  std::vector<std::string> pieces;
  for (absl::string_view word : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    // A word the model cannot cut adds no pieces; the failure is logged by the model.
    wpm_->Encode(std::string(word), &pieces);
  }
  wpm_->JoinUnkChars(&pieces);
  return pieces;
}

absl::Status PreprocWordPieceModelMobile::Tokenize(
    const ExtendedPreprocOptions& /*options*/,
    const std::vector<TokenizableSegment*>& segments) const {
  // Without a model, tokenising is a no-op that succeeds.
  if (wpm_ == nullptr) return absl::OkStatus();
  for (TokenizableSegment* segment : segments) {
    // parts is index-aligned with the tokens and holds one piece list per token, as SplitTokens
    // receives it.
    std::vector<std::vector<std::string>> parts(segment->tokens_size());
    for (int i = 0; i < segment->tokens_size(); ++i) {
      parts[i] = EncodeWords(segment->surface(i));
      // A token without pieces stays one token, as it is.
      if (parts[i].empty()) parts[i].push_back(segment->surface(i));
    }
    // The second argument to SplitTokens is passed empty.
    const absl::Status status = segment->SplitTokens(parts, {});
    // The first refusing segment stops the loop, and segments before it stay split.
    if (!status.ok()) return util::StatusBuilder(status);
  }
  return absl::OkStatus();
}

absl::Status PreprocWordPieceModelMobile::Annotate(
    const ExtendedPreprocOptions& /*options*/,
    const std::vector<AnnotatableSegment*>& segments) const {
  if (wpm_ == nullptr) return absl::OkStatus();
  for (AnnotatableSegment* segment : segments) {
    for (int i = 0; i < segment->tokens_size(); ++i) {
      const std::vector<std::string> parts = EncodeWords(segment->surface(i));
      // A token without pieces keeps its surface.
      if (parts.empty()) continue;
      // Pieces are joined with single spaces, so "newyork" becomes "▁new york" and the token count
      // is unchanged.
      segment->ReplaceTokenSurface(i, absl::StrJoin(parts, " "));
    }
  }
  return absl::OkStatus();
}

// Registering the class under its name lets specs such as "PreprocWordPieceModelMobile/wpm:..."
// create it.
REGISTER_NLP_COMPONENT(nlp::PreprocComponent, PreprocWordPieceModelMobile);

}  // namespace nlp
