/*
 * Wraps the podvault FileUtils singleton's Unzip, which returns an absl::StatusOr of entry names,
 * in a boolean result plus an optional NVOError. The URL form passes its strings unchanged to the
 * path form.
 */
#include "api/unzipper.h"

#include <memory>

#include "absl/status/statusor.h"
#include "translating/offline/podvault/file_utils.h"

const char NVOUnzipperErrorDomain[] = "NVOUnzipperErrorDomain";

bool NVOUnzipper::unzipFileAtURL(const std::string& zipURL, const std::string& destinationURL,
                                 NVOErrorPtr* error) {
  return unzipFileAtPath(zipURL, destinationURL, error);
}

bool NVOUnzipper::unzipFileAtPath(const std::string& zipPath, const std::string& destinationPath,
                                  NVOErrorPtr* error) {
  absl::StatusOr<std::vector<std::string>> entries =
      translating::offline::podvault::FileUtils::GetInstance()->Unzip(zipPath, destinationPath);
  // The list of extracted entry names is dropped; callers learn only success or failure.
  if (entries.ok()) return true;
  // The absl::StatusCode is stored as an int under NVOUnzipperErrorDomain, together with the
  // status message; a null `error` just skips the report.
  if (error != nullptr) {
    *error = std::make_shared<NVOError>(NVOUnzipperErrorDomain,
                                        static_cast<int>(entries.status().code()),
                                        std::string(entries.status().message()));
  }
  return false;
}
