// HTTP GET for the kit's downloader and remote configuration, over the system's libcurl in its
// GnuTLS flavour.
//
//   NVOHttpRequest request{"https://host/model.zip"};
//   request.rangeStart = bytes_already_on_disk;
//   absl::StatusOr<NVOHttpResponse> response =
//       NVOHttpGet(request, [&](long status, absl::string_view chunk) { return Append(chunk); });
//
// Only http and https addresses are fetched, also across redirects (at most 5). Transfers time out
// when connecting takes longer than the connect timeout or when no byte arrives for the stall
// timeout. The body reaches the sink only for 2xx answers.
//
// libcurl is loaded at first use, with its own symbol scope (RTLD_LOCAL | RTLD_DEEPBIND): a
// library it depends on links OpenSSL's libcrypto, which must never bind to or be bound by the
// BoringSSL the rest of the process uses. Sanitizer builds refuse such scopes, so there (and where
// the library is missing) every request fails with UNAVAILABLE; `NVOHttpClientAvailable` tells.
//
// Thread-safe: requests are independent and may run on any threads at once.
#ifndef PLATFORM_HTTP_CLIENT_H_
#define PLATFORM_HTTP_CLIENT_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"

struct NVOHttpRequest {
  std::string url;
  std::map<std::string, std::string> headers;
  // When positive, asks for the bytes from this offset on ("Range: bytes=<offset>-").
  int64_t rangeStart = 0;
  absl::Duration connectTimeout = absl::Seconds(30);
  absl::Duration stallTimeout = absl::Seconds(60);
};

struct NVOHttpResponse {
  long statusCode = 0;  // of the final answer after redirects
  int64_t bodyBytes = 0;  // bytes handed to the sink
};

// Called with the status and each piece of a 2xx body in order; returning false aborts the
// transfer.
using NVOHttpBodySink = std::function<bool(long status, absl::string_view chunk)>;

// Fetches `request.url`. Returns the response when an answer arrived completely, whatever its
// status. Errors: INVALID_ARGUMENT for an address that is not http or https; UNAVAILABLE when the
// client cannot be loaded, the host cannot be reached, the transfer times out or is cut short
// (the sink then has the bytes that arrived); ABORTED when the sink stopped the transfer.
absl::StatusOr<NVOHttpResponse> NVOHttpGet(const NVOHttpRequest& request, const NVOHttpBodySink& sink);

// Whether requests can be made in this process.
bool NVOHttpClientAvailable();

#endif  // PLATFORM_HTTP_CLIENT_H_
