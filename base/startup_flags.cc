/*
 * Defines the start-up flags declared in startup_flags.h. chroot and coredump_timeout are native
 * flags read with absl::GetFlag. The rest use DEFINE_LEGACY_FLAG, so they are read as FLAGS_<name>
 * and can be looked up by name.
 */
#include "base/startup_flags.h"

#include "absl/flags/flag.h"

ABSL_FLAG(std::string, chroot, "", "Directory to change root to at start-up; not done here.");
ABSL_FLAG(int32_t, coredump_timeout, 300, "Seconds a core dump may take.");

DEFINE_LEGACY_FLAG(std::string, uid, "", "User to switch to at start-up; not done here.");
// The literal default "=uid" stands for "the same as uid", not a group name.
DEFINE_LEGACY_FLAG(std::string, gid, "=uid",
                   "Group to switch to at start-up; \"=uid\" means the same as uid.");
DEFINE_LEGACY_FLAG(std::string, data_version, "", "Version of the data the program reads.");
DEFINE_LEGACY_FLAG(int32_t, nice_priority_level, 0, "Scheduling priority; not applied here.");
DEFINE_LEGACY_FLAG(bool, syslog_on_start, true, "Log start-up to the system log.");
DEFINE_LEGACY_FLAG(int32_t, temp_bad_calls_before_init_vorpex_returns_action, 3,
                   "What a call before start-up finished does: 0 nothing, 1 INFO, 2 ERROR, "
                   "else FATAL.");
DEFINE_LEGACY_FLAG(int32_t, temp_grandfathered_bad_calls_before_init_vorpex_returns_action, -1,
                   "The same for allow-listed callers; -1 uses the entry's own action.");
