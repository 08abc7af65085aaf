/*
 * Loads the FST engine's decoder, either from a model path on disk or from an in-memory resource,
 * and answers transliteration calls with it. Load runs the base class load first, then takes the
 * directory route when config_.model_path is set and the file-handle route otherwise. The
 * directory route turns the path into an ordered list of FST files: the path itself, the names in
 * the options file, or model.fst. It checks that each options name stays inside the directory,
 * then loads one inverted FstDecoder over the list. decoder_ is replaced only after a load
 * succeeds; with no decoder, both answer methods return the input text unchanged.
 */
#include "nlp/plenk/translit/api/fst_translit_model.h"

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "absl/algorithm/container.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "file/base/path.h"
#include "nlp/plenk/translit/api/fst_translit_model_options.pb.h"
#include "translating/offline/podvault/file_utils.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace translit {
namespace api {
namespace {

using ::translating::offline::podvault::FileUtils;

// True when the facade finds `path` and it is not a directory.
bool IsExistingFile(absl::string_view path) {
  bool is_directory = false;
  // A failed Exists call (a missing path or any error) counts as "not a file". A directory also
  // counts as absent, so a directory with the options file's name falls back to model.fst.
  return FileUtils::GetInstance()->Exists(path, &is_directory).ok() && !is_directory;
}

// Reads the options file, which the caller found to be an existing file.
absl::StatusOr<FstTranslitModelOptions> ReadOptions(const std::string& options_path) {
  absl::StatusOr<std::vector<uint8_t>> read = FileUtils::GetInstance()->Read(options_path);
  // The facade cannot map an empty file (INVALID_ARGUMENT for a file known to exist), yet empty
  // bytes are the encoding of options with no field set.
  if (read.status().code() == absl::StatusCode::kInvalidArgument) {
    read = std::vector<uint8_t>();
  }
  if (!read.ok()) return read.status();
  const std::vector<uint8_t>& bytes = *read;
  FstTranslitModelOptions options;
  // Empty bytes parse into default options with no file names, so InitFromModelDir then fails with
  // UNAVAILABLE.
  if (!options.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return absl::FailedPreconditionError(
        absl::StrCat("Could not parse file contents of ", options_path,
                     " as wire-format protobuf of type ", options.GetTypeName()));
  }
  return options;
}

// The options file is outside data: its names stay inside the model directory.
absl::Status CheckModelFileName(absl::string_view name, absl::string_view options_path) {
  // For example, "a/../../model.fst" splits into a, .., .., model.fst and holds a ".." piece, so
  // it is refused. "a..b/x" has no such piece and passes. A leading "/" marks an absolute name.
  const bool climbs_out =
      absl::StartsWith(name, "/") ||
      absl::c_linear_search(absl::StrSplit(name, '/'), absl::string_view(".."));
  if (!climbs_out) return absl::OkStatus();
  return absl::InvalidArgumentError(absl::StrCat("FST file name '", name, "' in ", options_path,
                                                 " leaves the model directory."));
}

}  // namespace

FSTTranslitModel::FSTTranslitModel(absl::string_view language, const TranslitModelConfig& config,
                                   absl::string_view rapid_response, int top_k)
    : TranslitModelInterface(language, config, rapid_response, top_k,
                             /*apply_on_whole_text=*/true) {}

FSTTranslitModel::~FSTTranslitModel() = default;

absl::Status FSTTranslitModel::Load() {
  // The base load's error is returned before any FST file is looked at.
  RETURN_IF_ERROR(TranslitModelInterface::Load());
  if (!config_.model_path.empty()) return InitFromModelDir(config_.model_path);
  return InitFromFileHandle(config_.resource_to_file_handle);
}

absl::Status FSTTranslitModel::InitFromModelDir(absl::string_view path) {
  std::vector<std::string> paths;
  bool space_after_digits = false;
  // A path that is a file is used whatever its name, and its digit-space setting stays false
  // because no options are read.
  if (IsExistingFile(path)) {
    paths.emplace_back(path);
  } else {
    const std::string options_path = file::JoinPath(path, kModelOptionsFileName);
    if (!IsExistingFile(options_path)) {
      // EndsWith is a plain suffix test. So "dir/sub/model.fst" is used as it stands, while
      // "dir/other" becomes "dir/other/model.fst" and only fails later, in the decoder load.
      paths.push_back(absl::EndsWith(path, kDefaultModelFileName)
                          ? std::string(path)
                          : file::JoinPath(path, kDefaultModelFileName));
    } else {
      ASSIGN_OR_RETURN(const FstTranslitModelOptions options, ReadOptions(options_path));
      for (const std::string& name : options.model_filenames()) {
        // Each name is checked before it is joined, so one bad entry fails the whole load with
        // INVALID_ARGUMENT. The names keep the order the options give them.
        RETURN_IF_ERROR(CheckModelFileName(name, options_path));
        paths.push_back(file::JoinPath(path, name));
      }
      // This is reached even when the options set space_after_digits.
      if (paths.empty()) return absl::UnavailableError("No FST models found in options!");
      space_after_digits = options.space_after_digits();
    }
  }
  LOG(INFO) << "Loading decoder from: " << absl::StrJoin(paths, ", ");
  auto decoder = std::make_unique<FstDecoder>();
  absl::Status status = decoder->Load(paths, /*invert=*/true);
  if (!status.ok()) return util::StatusBuilder(status) << "Failed to load FST decoder";
  // The digit-space setting is applied before the decoder is published, so readers never see it
  // half set up.
  decoder->set_space_after_digits(space_after_digits);
  decoder_ = std::move(decoder);
  return absl::OkStatus();
}

absl::Status FSTTranslitModel::InitFromFileHandle(const ResourceToFileHandleMap& handles) {
  auto entry = handles.find(kDefaultModelFileName);
  const quillmere::device::mt::embedded::FileHandle* file_handle_ptr =
      entry == handles.end() ? nullptr : entry->second.get();
  RET_CHECK(file_handle_ptr != nullptr) << "Failed to find resource: " << kDefaultModelFileName;
  // The handle's bytes are copied into a string so that the stream-based Load can read them.
  std::istringstream stream(std::string(file_handle_ptr->data(), file_handle_ptr->length()));
  auto decoder = std::make_unique<FstDecoder>();
  absl::Status status = decoder->Load(stream, /*invert=*/true);
  if (!status.ok()) {
    return util::StatusBuilder(status) << "Failed to load FST decoder from the given input stream";
  }
  decoder_ = std::move(decoder);
  // The handle's shared pointer is also stored in the model's own map, next to the decoder built
  // from it.
  file_handles_[kDefaultModelFileName] = entry->second;
  return absl::OkStatus();
}

std::vector<std::pair<std::string, float>> FSTTranslitModel::GetTopKTransliterations(
    absl::string_view text) const {
  // Without a decoder, the whole text comes back as its single candidate with cost 0.
  if (decoder_ == nullptr) return {{std::string(text), 0.0f}};
  return decoder_->TransduceTopK(text, top_k_);
}

std::string FSTTranslitModel::ApplyModel(absl::string_view text) const {
  if (decoder_ == nullptr) return std::string(text);
  return decoder_->Transduce(text);
}

// The engine registry creates this class by the name "FSTTranslitModel".
REGISTER_TRANSLIT_MODEL("FSTTranslitModel", FSTTranslitModel);

}  // namespace api
}  // namespace translit
