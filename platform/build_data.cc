#include "platform/build_data.h"

namespace BuildData {

const char* BuildTarget() { return "nvotranslate"; }

const char* Timestamp() { return __DATE__ " " __TIME__; }

const char* CompilerVersion() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "gcc " __VERSION__;
#else
  return "unknown";
#endif
}

}  // namespace BuildData
