/*
 * Implements the shared base of transliteration engines. Load parses the optional rapid-response
 * bytes into rapid_response_rules_; GetTransliteration then cuts the text into words (or keeps it
 * whole), tries the rules on each piece and falls back on the subclass's ApplyModel, rejoining
 * with single spaces. GetTopKTransliterations and Info are plain defaults over the same state, and
 * GetFilePath finds a model file from a path that is either the file or its directory. Until Load
 * succeeds, rapid_response_rules_ stays null and every piece goes to ApplyModel.
 */
#include "nlp/plenk/translit/api/translit_model_interface.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "file/base/path.h"
#include "translating/offline/podvault/file_utils.h"
#include "util/task/status_builder.h"

namespace translit {
namespace api {

// language and rapid_response are copied into owned strings, so the caller's buffers may go away
// after construction; config_ is a copy, but the model_path view inside it still points at the
// caller's storage.
TranslitModelInterface::TranslitModelInterface(absl::string_view language,
                                               const TranslitModelConfig& config,
                                               absl::string_view rapid_response, int top_k,
                                               bool apply_on_whole_text)
    : language_(language),
      config_(config),
      rapid_response_(rapid_response),
      top_k_(top_k),
      apply_on_whole_text_(apply_on_whole_text) {}

TranslitModelInterface::~TranslitModelInterface() = default;

absl::Status TranslitModelInterface::Load() {
  // No bytes means no rules: rapid_response_rules_ stays null and lookups miss.
  if (rapid_response_.empty()) return absl::OkStatus();
  absl::StatusOr<std::unique_ptr<const TransliterateRapidResponse>> rules =
      CreateRapidResponse(rapid_response_);
  // The parse error is passed on unchanged and the rules stay null, so a failed Load leaves the
  // engine with ApplyModel alone.
  if (!rules.ok()) return rules.status();
  rapid_response_rules_ = *std::move(rules);
  return absl::OkStatus();
}

std::string TranslitModelInterface::GetTransliteration(absl::string_view text) const {
  std::vector<absl::string_view> words;
  // Rules match whole words, so loaded rules force word splitting.
  if (!apply_on_whole_text_ || rapid_response_rules_ != nullptr) {
    words = absl::StrSplit(text, ' ');
  } else {
    words.push_back(text);
  }
  std::vector<std::string> outputs;
  outputs.reserve(words.size());
  for (absl::string_view word : words) {
    std::string out;
    // A rule hit wins even when its target is empty: with "b" mapped to "", "a b c" becomes "A
    // C", because the empty output keeps its place in the join.
    if (!ApplyRapidResponse(word, &out)) out = ApplyModel(word);
    outputs.push_back(std::move(out));
  }
  // Joining with one space mirrors the split, so the count and positions of spaces in the input
  // are kept.
  return absl::StrJoin(outputs, " ");
}

std::vector<std::pair<std::string, float>> TranslitModelInterface::GetTopKTransliterations(
    absl::string_view text) const {
  // No score is computed; the one candidate always carries 0.
  return {{GetTransliteration(text), 0.0f}};
}

std::string TranslitModelInterface::Info() const {
  // top_k_ is only reported here; the base never limits or ranks candidates by it.
  return absl::StrFormat("Model with top_k=%d", top_k_);
}

bool TranslitModelInterface::ApplyRapidResponse(absl::string_view text, std::string* out) const {
  // The null check covers three cases: Load not yet called, empty rule bytes, and a failed Load;
  // in each case `*out` is untouched.
  return rapid_response_rules_ != nullptr && rapid_response_rules_->ApplyRules(text, out);
}

absl::StatusOr<std::string> TranslitModelInterface::GetFilePath(
    absl::string_view path, absl::string_view file_name) const {
  const auto* file_utils = translating::offline::podvault::FileUtils::GetInstance();
  bool is_directory = false;
  absl::Status status = file_utils->Exists(path, &is_directory);
  // An existing non-directory is taken as the model file and file_name is ignored; when Exists
  // fails here, the joined path is tried next and only its status is reported.
  if (status.ok() && !is_directory) return std::string(path);
  std::string joined = file::JoinPath(path, file_name);
  // The directory flag is not needed for the joined path, only whether it exists.
  status = file_utils->Exists(joined, /*is_directory=*/nullptr);
  if (status.ok()) return joined;
  // The builder keeps the code of the failed Exists check and appends a message naming both
  // accepted forms of `path`.
  return util::StatusBuilder(status)
         << "Couldn't access model file from: '" << path
         << "'. This path should either be a model file or a directory containing the file '"
         << file_name << "'.";
}

}  // namespace api
}  // namespace translit
