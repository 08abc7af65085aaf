// Locking the program's pages in memory: every file-backed accessible mapping of the process,
// or the pages of the build-ID note. Start-up calls these according to the mlock_style flag.
//
// Each routine stops at the first failed lock (pages locked before stay locked). A failure
// message goes to `*error` when the caller gives one, else to the log at ERROR. The locking call
// goes through MLockWrapper so that tests can replace the system call.
#ifndef BASE_MLOCK_H_
#define BASE_MLOCK_H_

#include <cstddef>
#include <string>

#include "absl/flags/declare.h"

// Memory locking at start-up: "" or "none", "startup", "all", "executable", "executable-hot",
// "executable-all". Default "".
ABSL_DECLARE_FLAG(std::string, mlock_style);

namespace base {

class MLockWrapper {
 public:
  virtual ~MLockWrapper() = default;
  // Returns 0 on success, else -1 with errno set.
  virtual int MLock(void* address, size_t length) = 0;
  virtual void UnusedKeyMethod();
};

// Calls mlock(2).
class MLockWrapperImpl : public MLockWrapper {
 public:
  int MLock(void* address, size_t length) override;
};

// Both lock every file-backed mapping of the process that is not "---p".
bool LockHotExecutablePages(std::string* error);
bool LockAllExecutablePages(std::string* error);
// Locks the pages of the build-ID sections; true when there are none.
bool LockBuildID();

class MlockOnTmpfs {
 public:
  static void MlockAllowOnTmpfs(bool allow);  // does nothing
};

namespace internal {

enum MappingType { kHotExecutable, kAllExecutable };

bool LockPages(MappingType type, MLockWrapper* wrapper, std::string* error);
bool LockBuildIDPages(MLockWrapper* wrapper, std::string* error);

}  // namespace internal
}  // namespace base

#endif  // BASE_MLOCK_H_
