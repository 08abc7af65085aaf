/*
 * Gives ContentProviderInterface its default members: SetContent stops the process, and
 * SetHmmDecoderData copies an HMM model from its directory into the provider. Each file is read
 * whole through FileUtils and passed to SetContent under the name the options or the data scheme
 * give, so calling SetHmmDecoderData on a provider that keeps the default SetContent stops the
 * process once the first file is read.
 */
#include "i18n/input/transliteration/api/content_provider_interface.h"

#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/log.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "file/base/path.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/scheme_utils.h"
#include "translating/offline/podvault/file_utils.h"

namespace i18n_input {
namespace transliteration {
namespace {

// The whole file at `path`, read through the model file facade; false when it cannot be read.
bool ReadModelFile(const std::string& path, std::string* contents) {
  absl::StatusOr<std::vector<uint8_t>> bytes =
      translating::offline::podvault::FileUtils::GetInstance()->Read(path);
  if (!bytes.ok()) {
    LOG(ERROR) << "Unable to read model file " << path << ": " << bytes.status();
    return false;
  }
  contents->assign(bytes->begin(), bytes->end());
  return true;
}

// Splits on '/' and compares whole components, so "sub/../x" is caught while a name such as "a..b"
// is not.
bool HasParentDirectoryComponent(absl::string_view location) {
  for (absl::string_view component : absl::StrSplit(location, '/')) {
    if (component == "..") return true;
  }
  return false;
}

}  // namespace

void ContentProviderInterface::SetContent(const std::string& /*name*/,
                                          const std::string& /*content*/) {
  LOG(FATAL) << "SetContent is not implemented yet";
}

bool ContentProviderInterface::SetHmmDecoderData(const proto::HmmDecoderOptions& options) {
  const std::string& directory = options.model_directory();
  std::string contents;
  if (!ReadModelFile(file::JoinPath(directory, options.data_scheme_file()), &contents)) {
    return false;
  }
  // The scheme is stored before it is parsed, so a refused scheme still stays in the provider.
  SetContent(options.data_scheme_file(), contents);
  engine::hmm::proto::DataScheme scheme;
  if (!engine::hmm::GetDataScheme(
          options.data_scheme_file(), contents,
          engine::hmm::SchemeFileFormatFromString(options.data_scheme_file_format()), &scheme)) {
    return false;
  }
  for (const engine::hmm::proto::DataInfo& item : scheme.data_info()) {
    // Checked before the read, so a climbing location is never opened; data files stored earlier
    // stay stored.
    if (HasParentDirectoryComponent(item.location())) {
      LOG(ERROR) << "Data location leaves the model directory: " << item.location();
      return false;
    }
    // One buffer serves every file; assign replaces whatever the previous file left in it.
    if (!ReadModelFile(file::JoinPath(directory, item.location()), &contents)) return false;
    SetContent(item.location(), contents);
  }
  if (!ReadModelFile(file::JoinPath(directory, options.setting_scheme_file()), &contents)) {
    return false;
  }
  SetContent(options.setting_scheme_file(), contents);
  return true;
}

}  // namespace transliteration
}  // namespace i18n_input
