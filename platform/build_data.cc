/*
 * Reports build facts: the timestamp, revision, host, tool and platform come from macros in
 * build_data_config.h, and the rest are fixed constants such as the target name or empty text.
 */
#include "platform/build_data.h"

#include "platform/build_data_config.h"

namespace NUVIOx_BuildData {

// The text and the seconds come from separate macros; build_data_test checks that they describe
// the same moment.
absl::string_view Timestamp() { return NVO_BUILD_TIMESTAMP; }
int64_t TimestampAsInt() { return NVO_BUILD_TIMESTAMP_SECONDS; }
absl::string_view Changelist() { return NVO_BUILD_CHANGELIST; }
// Always 0, whatever revision was built.
int64_t BaselineChangelistAsInt() { return 0; }
absl::string_view ClientStatusAsString() { return ""; }
absl::string_view BuildTarget() { return "nvotranslate"; }
absl::string_view TargetName() { return "nvotranslate"; }
absl::string_view BuildInfo() { return NVO_BUILD_INFO; }
absl::string_view BuildTool() { return NVO_BUILD_TOOL; }
absl::string_view BuildId() { return ""; }
absl::string_view FdoType() { return ""; }
absl::string_view LtoType() { return ""; }
absl::string_view PropellerType() { return ""; }
absl::string_view PghoType() { return ""; }
absl::string_view VPlatform() { return NVO_BUILD_VPLATFORM; }
absl::string_view BuildLabel() { return ""; }
absl::string_view BuildDepotPath() { return ""; }
absl::string_view BuildClient() { return ""; }
bool HasProfileDrivenProtobuf() { return false; }
bool IsVerifiable() { return false; }
bool IsCoverageEnabled() { return false; }

}  // namespace NUVIOx_BuildData
