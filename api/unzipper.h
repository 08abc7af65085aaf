// Unpacks a downloaded model archive into a directory, through the model file facade's safe
// extraction (translating/offline/podvault/file_utils.h).
//
//   NVOErrorPtr error;
//   if (!NVOUnzipper::unzipFileAtPath(zip_path, unpack_directory, &error)) ...
//
// Nothing is ever written outside the destination: an archive with an absolute name, a ".."
// component, or a name that would pass through a symbolic link fails as a whole, as does a
// damaged archive. An archive over the facade's limits (entries, declared size, free space, an
// entry's data running past its declared size) is refused with code ResourceExhausted and
// leaves nothing behind; after other failures entries extracted before stay: the caller owns the
// destination and removes it. Existing files of the same name are overwritten. Thread-safe.
#ifndef API_UNZIPPER_H_
#define API_UNZIPPER_H_

#include <string>

#include "platform/nvo_error.h"

// The domain of unpacking errors; codes are `absl::StatusCode` values.
extern const char NVOUnzipperErrorDomain[];

class NVOUnzipper {
 public:
  // Paths are file URLs on this platform, so both forms take paths: `zipPath` an absolute path or
  // a "file:" URI, `destinationPath` a directory (created when missing). On failure returns false
  // and stores the error in `*error` when `error` is not null.
  static bool unzipFileAtURL(const std::string& zipURL, const std::string& destinationURL,
                             NVOErrorPtr* error);
  static bool unzipFileAtPath(const std::string& zipPath, const std::string& destinationPath,
                              NVOErrorPtr* error);
};

#endif  // API_UNZIPPER_H_
