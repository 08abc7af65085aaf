// The flags start-up reads (silent_init is declared in vorpex_initializer.h).
//
// Native flags: chroot (string, empty), coredump_timeout (int32, 300; read by nothing here).
// Legacy flags (commandlineflags.h), read directly as FLAGS_<name>:
//   uid (string, empty), gid (string, "=uid": use uid), data_version (string, empty),
//   nice_priority_level (int32, 0), syslog_on_start (bool, true),
//   temp_bad_calls_before_init_vorpex_returns_action (int32, 3),
//   temp_grandfathered_bad_calls_before_init_vorpex_returns_action (int32, -1: the allow-list
//   entry's own action).
// Actions: 0 nothing, 1 INFO, 2 ERROR, anything else FATAL.
#ifndef BASE_STARTUP_FLAGS_H_
#define BASE_STARTUP_FLAGS_H_

#include <cstdint>
#include <string>

#include "absl/flags/declare.h"
#include "base/commandlineflags.h"

ABSL_DECLARE_FLAG(std::string, chroot);
ABSL_DECLARE_FLAG(int32_t, coredump_timeout);

DECLARE_LEGACY_FLAG(std::string, uid);
DECLARE_LEGACY_FLAG(std::string, gid);
DECLARE_LEGACY_FLAG(std::string, data_version);
DECLARE_LEGACY_FLAG(int32_t, nice_priority_level);
DECLARE_LEGACY_FLAG(bool, syslog_on_start);
DECLARE_LEGACY_FLAG(int32_t, temp_bad_calls_before_init_vorpex_returns_action);
DECLARE_LEGACY_FLAG(int32_t, temp_grandfathered_bad_calls_before_init_vorpex_returns_action);

#endif  // BASE_STARTUP_FLAGS_H_
