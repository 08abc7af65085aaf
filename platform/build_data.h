// Build data: facts about this build of the library, fixed when the build is configured.
// Stand-in for the build-data accessors that the runtime reports at start-up and in failure dumps.
#ifndef PLATFORM_BUILD_DATA_H_
#define PLATFORM_BUILD_DATA_H_

namespace BuildData {

// The name of the build target ("nvotranslate").
const char* BuildTarget();
// When the build was configured, as "YYYY-MM-DD hh:mm:ss UTC".
const char* Timestamp();
// The compiler and its version, for example "gcc 12.2.0".
const char* CompilerVersion();

}  // namespace BuildData

#endif  // PLATFORM_BUILD_DATA_H_
