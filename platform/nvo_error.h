// Errors of the class interface: a domain, a code, a description and user info, the shape an app
// receives in its completion handlers.
//
//   NVOErrorPtr error = NVOError::nvo_internalMLErrorWithDescription("Translator internal model error.");
//   if (error->httpStatusCode()) ...
//
// Errors travel as `NVOErrorPtr` (a shared pointer to an immutable error); a null pointer means no
// error. Errors are immutable once built, so they may be shared between threads freely.
#ifndef PLATFORM_NVO_ERROR_H_
#define PLATFORM_NVO_ERROR_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "absl/strings/string_view.h"

// The domain of the kit's own errors; their codes are `NVOErrorCode` values.
extern const char NVOErrorDomain[];
// The domain of download errors (`NVODownloadErrorCode` values).
extern const char NVODownloadErrorDomain[];
// The user-info key under which an HTTP error carries the response's status code (an integer).
extern const char NVOErrorUserInfoKeyHttpStatusCode[];

// Codes of `NVOErrorDomain`; the numbering follows the canonical status codes.
enum NVOErrorCode : int {
  NVOErrorCodeCancelled = 1,
  NVOErrorCodeUnknown = 2,
  NVOErrorCodeInvalidArgument = 3,
  NVOErrorCodeNotFound = 5,
  NVOErrorCodeResourceExhausted = 8,
  NVOErrorCodeInternal = 13,
};

// Codes of `NVODownloadErrorDomain`.
enum NVODownloadErrorCode : int {
  NVODownloadErrorCodeFailed = 0,            // the download did not complete
  NVODownloadErrorCodeChecksumMismatch = 1,  // size or SHA-256 of the file differ from the info
  NVODownloadErrorCodeHttpStatus = 2,        // the server answered with an error status
  NVODownloadErrorCodeFileSystem = 3,        // the file could not be written or moved
  NVODownloadErrorCodeUnsupportedURL = 4,    // not an http or https address
};

// A user-info value: an integer or a text.
using NVOErrorUserInfoValue = std::variant<int64_t, std::string>;
using NVOErrorUserInfo = std::map<std::string, NVOErrorUserInfoValue>;

class NVOError;
using NVOErrorPtr = std::shared_ptr<const NVOError>;

class NVOError {
 public:
  NVOError(std::string domain, int code, std::string description, NVOErrorUserInfo user_info = {});

  const std::string& domain() const { return domain_; }
  int code() const { return code_; }
  const std::string& localizedDescription() const { return description_; }
  const NVOErrorUserInfo& userInfo() const { return user_info_; }

  // The HTTP status under `NVOErrorUserInfoKeyHttpStatusCode`, when the error carries one.
  std::optional<int64_t> httpStatusCode() const;

  // "<domain> <code>: <description>", for logs.
  std::string description() const;

  // The kit's errors in `NVOErrorDomain`, each carrying `description`.
  static NVOErrorPtr nvo_invalidArgumentMLErrorWithDescription(absl::string_view description);
  static NVOErrorPtr nvo_unknownMLErrorWithDescription(absl::string_view description);
  static NVOErrorPtr nvo_internalMLErrorWithDescription(absl::string_view description);

  // Stores a download error of `code` and `description` in `*error`; does nothing when `error` is
  // null (the caller did not ask for it).
  static void nvo_saveDownloadErrorWithCode(int code, absl::string_view description,
                                            NVOErrorPtr* error);

 private:
  std::string domain_;
  int code_;
  std::string description_;
  NVOErrorUserInfo user_info_;
};

#endif  // PLATFORM_NVO_ERROR_H_
