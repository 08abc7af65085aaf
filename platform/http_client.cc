/*
 * Runs HTTP GETs through libcurl functions looked up at runtime: the library is opened and its
 * entry points resolved once per process, and a failure there leaves every request unavailable for
 * good. Each request checks the address and headers, builds a fresh easy handle set up with
 * protocol limits, redirects, timeouts and an optional range, and performs it synchronously.
 * libcurl calls WriteBody for each body chunk, which forwards 2xx data to the caller's sink and
 * counts it in the per-request Transfer; afterwards the handle and header list are freed and the
 * libcurl code and sink state are mapped to a status.
 */
#include "platform/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "platform/nvo_log.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

// The entry points of libcurl this client uses, resolved once.
struct CurlLibrary {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* handle) = nullptr;
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
  void (*easy_cleanup)(CURL* handle) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
  void (*slist_free_all)(curl_slist* list) = nullptr;
};

// Looks up name in the opened library and stores it as the given function-pointer type; false when
// the symbol is missing.
template <typename Function>
bool Resolve(void* handle, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(handle, name));
  return *function != nullptr;
}

const CurlLibrary* LoadCurl() {
  // Sanitizer builds never open libcurl, so the client reports itself unavailable there.
  if (kSanitizerBuild) return nullptr;
  void* handle = dlopen("libcurl-gnutls.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (handle == nullptr) {
    NVOLog(NVOLogLevelError, 0, "Failed to load the HTTP client: %s", dlerror());
    return nullptr;
  }
  auto* library = new CurlLibrary;
  // The && chain stops at the first missing symbol; global_init is called only once all nine are
  // found.
  const bool resolved = Resolve(handle, "curl_global_init", &library->global_init) &&
                        Resolve(handle, "curl_easy_init", &library->easy_init) &&
                        Resolve(handle, "curl_easy_setopt", &library->easy_setopt) &&
                        Resolve(handle, "curl_easy_perform", &library->easy_perform) &&
                        Resolve(handle, "curl_easy_getinfo", &library->easy_getinfo) &&
                        Resolve(handle, "curl_easy_cleanup", &library->easy_cleanup) &&
                        Resolve(handle, "curl_easy_strerror", &library->easy_strerror) &&
                        Resolve(handle, "curl_slist_append", &library->slist_append) &&
                        Resolve(handle, "curl_slist_free_all", &library->slist_free_all);
  if (!resolved || library->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    NVOLog(NVOLogLevelError, 0, "Failed to initialise the HTTP client");
    delete library;
    return nullptr;
  }
  return library;  // kept for the life of the process, like the library itself
}

const CurlLibrary* Curl() {
  static std::once_flag once;
  static const CurlLibrary* library = nullptr;
  // call_once makes concurrent first calls wait for a single load; a null result is kept, so a
  // failed load is never retried.
  std::call_once(once, [] { library = LoadCurl(); });
  return library;
}

// Per-request state shared with WriteBody through CURLOPT_WRITEDATA; it lives on NVOHttpGet's
// stack while easy_perform runs.
struct Transfer {
  const CurlLibrary* curl;
  CURL* handle;
  const NVOHttpBodySink* sink;
  int64_t body_bytes = 0;
  bool sink_stopped = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  long status = 0;
  // The status is read for each chunk, so the body of a redirect answer is dropped while the
  // chunks of a final 2xx answer reach the sink.
  transfer->curl->easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return bytes;  // error bodies are read and dropped
  if (!(*transfer->sink)(status, absl::string_view(data, bytes))) {
    transfer->sink_stopped = true;
    return 0;  // makes libcurl abort with a write error
  }
  transfer->body_bytes += static_cast<int64_t>(bytes);
  return bytes;
}

bool IsHttpAddress(absl::string_view url) {
  const std::string lower = absl::AsciiStrToLower(url.substr(0, 8));
  return absl::StartsWith(lower, "http://") || absl::StartsWith(lower, "https://");
}

}  // namespace

bool NVOHttpClientAvailable() { return Curl() != nullptr; }

absl::StatusOr<NVOHttpResponse> NVOHttpGet(const NVOHttpRequest& request,
                                           const NVOHttpBodySink& sink) {
  if (!IsHttpAddress(request.url)) {
    return absl::InvalidArgumentError(absl::StrCat("not an http or https address: ", request.url));
  }
  const CurlLibrary* curl = Curl();
  if (curl == nullptr) return absl::UnavailableError("the HTTP client is not available");
  CURL* handle = curl->easy_init();
  if (handle == nullptr) return absl::UnavailableError("cannot create an HTTP transfer");

  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    // A header name or value carrying a line break would inject further headers.
    if (absl::StrContains(name, '\n') || absl::StrContains(name, '\r') ||
        absl::StrContains(value, '\n') || absl::StrContains(value, '\r')) {
      curl->slist_free_all(headers);
      curl->easy_cleanup(handle);
      return absl::InvalidArgumentError(absl::StrCat("invalid request header ", name));
    }
    headers = curl->slist_append(headers, absl::StrCat(name, ": ", value).c_str());
  }
  // For rangeStart 1024 this is "1024-", from byte 1024 to the end; it is applied only when
  // rangeStart is positive.
  const std::string range = absl::StrCat(request.rangeStart, "-");
  Transfer transfer{curl, handle, &sink};
  curl->easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  // Limits the first request and every redirect target to http and https; any other scheme ends in
  // CURLE_UNSUPPORTED_PROTOCOL.
  curl->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl->easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals, which lets transfers run on several threads at once.
  curl->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                    static_cast<long>(absl::ToInt64Milliseconds(request.connectTimeout)));
  // Stalled: fewer than 1 byte per second over the whole stall timeout.
  curl->easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Whole seconds only: a stall timeout under one second, e.g. 500 ms, converts to 0 and is raised
  // to 1.
  curl->easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                    static_cast<long>(std::max<int64_t>(1, absl::ToInt64Seconds(request.stallTimeout))));
  // The header list must stay alive until easy_perform returns; it is freed only after the
  // transfer.
  curl->easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  if (request.rangeStart > 0) curl->easy_setopt(handle, CURLOPT_RANGE, range.c_str());
  curl->easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl->easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  // Blocks until the transfer ends; WriteBody runs on this thread meanwhile.
  const CURLcode code = curl->easy_perform(handle);
  NVOHttpResponse response;
  curl->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.statusCode);
  response.bodyBytes = transfer.body_bytes;
  const std::string error_text = curl->easy_strerror(code);
  curl->slist_free_all(headers);
  curl->easy_cleanup(handle);

  // Checked before the code: a sink returning false makes libcurl fail with a write error, which
  // would otherwise be reported as UNAVAILABLE.
  if (transfer.sink_stopped) return absl::AbortedError("the transfer was stopped");
  // Reached, for example, when a redirect points to another scheme.
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    return absl::InvalidArgumentError(absl::StrCat("not an http or https address: ", error_text));
  }
  if (code != CURLE_OK) {
    return absl::UnavailableError(absl::StrCat("HTTP transfer of ", request.url, " failed: ",
                                               error_text));
  }
  // Any completed answer counts as success, 404 or 500 included; the caller reads statusCode.
  return response;
}
