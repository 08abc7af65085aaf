/*
 * Writes the task status text, optionally followed by a stack-trace link, to a file in the
 * directory named by VORPEX_STATUS_DIR. CreateStatusFile writes under a temporary name and calls
 * RunSymbolizeUrlEmitter on the same descriptor when asked. It then closes the descriptor and
 * renames the file. Both functions save errno on entry and restore it on return through
 * ErrnoSaver.
 */
#include "base/task_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "absl/base/internal/strerror.h"
#include "absl/debugging/internal/examine_stack.h"
#include "absl/log/log.h"
#include "base/debug_writers.h"
#include "base/stack_trace.h"

namespace base {
namespace {

// Restores errno when the scope ends.
class ErrnoSaver {
 public:
  ErrnoSaver() : saved_(errno) {}
  ~ErrnoSaver() { errno = saved_; }

 private:
  int saved_;
};

// Makes one write call; a short write counts as failure and is not retried.
bool WriteAll(int fd, absl::string_view text) {
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

bool TaskStatus::CreateStatusFile(absl::string_view status, bool add_symbolize_url) {
  ErrnoSaver errno_saver;
  const char* directory = std::getenv("VORPEX_STATUS_DIR");
  if (directory == nullptr) return true;
  const std::string target = std::string(directory) + "/STATUS";
  const std::string temporary = target + ".new";
  // O_TRUNC drops anything a failed earlier attempt left under the temporary name. O_CLOEXEC keeps
  // the descriptor out of programs started by exec.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  if (!WriteAll(fd, status)) {
    LOG(ERROR) << "Failed to write status: " << absl::base_internal::StrError(errno);
    close(fd);
    return false;
  }
  // The link is appended after the status text, in the same file.
  if (add_symbolize_url) RunSymbolizeUrlEmitter(fd);
  close(fd);
  // rename replaces STATUS in one step, so a reader sees either the old file or the whole new one.
  return rename(temporary.c_str(), target.c_str()) == 0;
}

void TaskStatus::RunSymbolizeUrlEmitter(int fd) {
  ErrnoSaver errno_saver;
  auto hook = absl::debugging_internal::GetDebugStackTraceHook();
  if (hook == nullptr) return;
  if (!WriteAll(fd, " <a href=\"")) {
    LOG(ERROR) << "Failed to write symbolize header: " << absl::base_internal::StrError(errno);
  }
  SavedStackTrace trace;
  trace.CreateCurrent(1);
  // The descriptor passes through the hook's void* argument, converted via intptr_t, for
  // DebugWriteToFD to write to.
  hook(trace.frames, trace.depth, DebugWriteToFD,
       reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  if (!WriteAll(fd, "\"><b>stack trace</b></a>")) {
    LOG(ERROR) << "Failed to write symbolize footer: " << absl::base_internal::StrError(errno);
  }
}

}  // namespace base
