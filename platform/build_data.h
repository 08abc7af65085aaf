// Build data: facts about this build of the library, fixed when the build is configured.
//
// Stand-in for the build-information component that start-up logs, the version text and the
// monitoring variables report. Every text is a constant of the build (empty when this build has no
// such value) and lives for the whole process; all functions are thread-safe.
#ifndef PLATFORM_BUILD_DATA_H_
#define PLATFORM_BUILD_DATA_H_

#include <cstdint>

#include "absl/strings/string_view.h"

namespace NUVIOx_BuildData {

// When the build was configured, as "YYYY-MM-DD hh:mm:ss UTC".
absl::string_view Timestamp();
// The same moment in seconds since the epoch.
int64_t TimestampAsInt();
// The source revision built (the short commit id when the source was a git checkout, else empty).
absl::string_view Changelist();
// A numbered baseline revision; 0, since revisions here are not numbered.
int64_t BaselineChangelistAsInt();
// Whether the source tree had local changes; empty (not known).
absl::string_view ClientStatusAsString();
// The build target ("nvotranslate").
absl::string_view BuildTarget();
// The name of the built target ("nvotranslate").
absl::string_view TargetName();
// Where the library was built: the host system, for example "Linux-6.1.0".
absl::string_view BuildInfo();
// The build tool, for example "CMake 3.25.1 (Ninja)".
absl::string_view BuildTool();
// A unique identifier of the binary; empty.
absl::string_view BuildId();
// The profile-driven, link-time, Propeller and PGHO optimisation types; all empty (none used).
absl::string_view FdoType();
absl::string_view LtoType();
absl::string_view PropellerType();
absl::string_view PghoType();
// The compiler and target processor, for example "GNU-12.2.0-x86_64".
absl::string_view VPlatform();
// The release label, the source depot path and the client (workspace) built from; all empty.
absl::string_view BuildLabel();
absl::string_view BuildDepotPath();
absl::string_view BuildClient();
// Whether protocol buffers were optimised from profiles; false.
bool HasProfileDrivenProtobuf();
// Whether this is a verifiable (reproducible, audited) build; false.
bool IsVerifiable();
// Whether the build measures code coverage; false.
bool IsCoverageEnabled();

}  // namespace NUVIOx_BuildData

#endif  // PLATFORM_BUILD_DATA_H_
