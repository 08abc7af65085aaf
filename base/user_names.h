// Which user or group an id or a name stands for, through the reentrant directory calls
// (`getpwuid_r`, `getgrgid_r`, `getpwnam_r`, `getgrnam_r`).
//
//   std::string me = MyUserName();
//   if (std::shared_ptr<passwd> entry = LookupUserByName("daemon")) UseHome(entry->pw_dir);
//
// Answers, including "no such entry", are cached process-wide for `nsscache_timeout` seconds, so
// that repeated questions do not reach the directory service; the effective user's own name is
// cached for the life of the process. Nothing is reported: a missing entry and a failed call both
// answer false, an empty pointer or an empty name. Thread-safe.
#ifndef BASE_USER_NAMES_H_
#define BASE_USER_NAMES_H_

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "absl/flags/declare.h"

ABSL_DECLARE_FLAG(int32_t, nsscache_timeout);

// "root" for uid 0 without a lookup, the effective user's cached name, or a cached lookup.
std::string UserName(uid_t uid);
// The effective user's name, looked up once.
std::string MyUserName();
std::string MyUserName_Cached(uid_t uid);
// The name of `uid`, or "" when there is none.
std::string UserName_UnCached(uid_t uid);

// True with the name or id of a known entry; false leaves the output unchanged.
bool LookupNameByUID(uid_t uid, std::string* name);
bool LookupGroupNameByGID(gid_t gid, std::string* name);
bool LookupUIDByName(const std::string& name, uid_t* uid);
bool LookupGIDByGroupName(const std::string& name, gid_t* gid);

// The whole entry, or an empty pointer. The entry and its strings stay valid while the caller
// holds the pointer, even after the cache has dropped it.
std::shared_ptr<passwd> LookupUserByUID(uid_t uid);
std::shared_ptr<passwd> LookupUserByName(const std::string& name);
std::shared_ptr<group> LookupGroupByGID(gid_t gid);
std::shared_ptr<group> LookupGroupByGroupName(const std::string& name);

namespace user_names_internal {

// The directory calls, replaceable by tests to count calls and force `ERANGE`.
struct DirectoryCalls {
  int (*getpwuid)(uid_t, passwd*, char*, size_t, passwd**);
  int (*getgrgid)(gid_t, group*, char*, size_t, group**);
  int (*getpwnam)(const char*, passwd*, char*, size_t, passwd**);
  int (*getgrnam)(const char*, group*, char*, size_t, group**);
};
// Installs `calls` (null restores the system's) and empties every cache.
void SetDirectoryCallsForTesting(const DirectoryCalls* calls);

// Past this size a lookup that keeps answering `ERANGE` is taken as "no entry".
inline constexpr size_t kMaxBufferSize = size_t{16} << 20;

}  // namespace user_names_internal

#endif  // BASE_USER_NAMES_H_
