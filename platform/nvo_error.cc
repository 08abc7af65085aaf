/*
 * Defines the error domains and the user-info key, and builds each error by moving its domain,
 * code, text and user info into an immutable NVOError. The static helpers fix the domain and code
 * so that callers pass only the text, and each returns a fresh shared error.
 */
#include "platform/nvo_error.h"

#include <utility>

#include "absl/strings/str_cat.h"

const char NVOErrorDomain[] = "com.vorpex.nuvio.ml.ErrorDomain";
const char NVODownloadErrorDomain[] = "com.vorpex.nuvio.ml.DownloadErrorDomain";
const char NVOErrorUserInfoKeyHttpStatusCode[] = "httpStatusCode";

NVOError::NVOError(std::string domain, int code, std::string description,
                   NVOErrorUserInfo user_info)
    : domain_(std::move(domain)),
      code_(code),
      description_(std::move(description)),
      user_info_(std::move(user_info)) {}

std::optional<int64_t> NVOError::httpStatusCode() const {
  auto it = user_info_.find(NVOErrorUserInfoKeyHttpStatusCode);
  if (it == user_info_.end()) return std::nullopt;
  // Only an int64_t entry yields a status, and a text value under the same key counts as absent,
  // so {"httpStatusCode": "404"} gives nullopt.
  if (const int64_t* code = std::get_if<int64_t>(&it->second)) return *code;
  return std::nullopt;
}

std::string NVOError::description() const {
  // The code is formatted as a decimal number, so code 13 with the text "bad model" gives
  // "<domain> 13: bad model".
  return absl::StrCat(domain_, " ", code_, ": ", description_);
}

NVOErrorPtr NVOError::nvo_invalidArgumentMLErrorWithDescription(absl::string_view description) {
  return std::make_shared<NVOError>(NVOErrorDomain, NVOErrorCodeInvalidArgument,
                                    std::string(description));
}

NVOErrorPtr NVOError::nvo_unknownMLErrorWithDescription(absl::string_view description) {
  return std::make_shared<NVOError>(NVOErrorDomain, NVOErrorCodeUnknown, std::string(description));
}

NVOErrorPtr NVOError::nvo_internalMLErrorWithDescription(absl::string_view description) {
  return std::make_shared<NVOError>(NVOErrorDomain, NVOErrorCodeInternal, std::string(description));
}

void NVOError::nvo_saveDownloadErrorWithCode(int code, absl::string_view description,
                                             NVOErrorPtr* error) {
  // A caller that does not want the error passes nullptr. Otherwise any error already in *error is
  // replaced, not merged.
  if (error == nullptr) return;
  *error = std::make_shared<NVOError>(NVODownloadErrorDomain, code, std::string(description));
}
