// Feeds arbitrary kernel version lines to the parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/sysinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KernelVersion version;
  base::internal::ParseKernelVersionString(std::string(reinterpret_cast<const char*>(data), size),
                                           &version);
  return 0;
}
