/*
 * Reads the host name with gethostname once, on first use, trims the production-domain suffix and
 * keeps the result in a heap string that is never freed, which both Hostname overloads expose.
 */
#include "base/hostname.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "absl/base/internal/raw_logging.h"

namespace base {
namespace hostname_internal {

// Only the text from the first dot on is compared. A name that is exactly a short host plus the
// suffix is cut back to the short host. A name with an extra label before the suffix keeps its
// whole name.
void TrimProdHostname(std::string* name) {
  const size_t dot = name->find('.');
  if (dot == std::string::npos) return;
  if (absl::string_view(*name).substr(dot) == kProdDomainSuffix) name->resize(dot);
}

}  // namespace hostname_internal

namespace {

const std::string& HostnameString() {
  // Static-local initialisation runs the lambda once, even with concurrent callers. The string is
  // never deleted, so the returned reference and c_str() stay valid during exit.
  static const std::string* const name = [] {
    std::string buffer(256, '\0');
    while (gethostname(buffer.data(), buffer.size()) != 0) {
      const int error = errno;
      if (error != ENAMETOOLONG) {
        ABSL_RAW_LOG(FATAL, "gethostname() failed with error %d", error);
      }
      // Sizes go 256, 512 and so on, doubling after each ENAMETOOLONG, until a buffer over 1048576
      // bytes still fails.
      if (buffer.size() > 1048576) {
        ABSL_RAW_LOG(FATAL,
                     "gethostname() failed with error %d and the buffer was already quite big",
                     error);
      }
      buffer.assign(buffer.size() * 2, '\0');
    }
    // Drops the NUL padding left after the name.
    buffer.resize(std::strlen(buffer.c_str()));
    hostname_internal::TrimProdHostname(&buffer);
    return new std::string(std::move(buffer));
  }();
  return *name;
}

}  // namespace

absl::string_view Hostname() { return HostnameString(); }

}  // namespace base

const char* Hostname() { return base::HostnameString().c_str(); }
