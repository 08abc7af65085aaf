// The task status file: a short text a supervisor can read after the process failed.
//
// When the environment variable "VORPEX_STATUS_DIR" names a directory, `CreateStatusFile` writes
// the text to "<dir>/STATUS", first under "<dir>/STATUS.new" and then renamed, so the file is
// never seen half-written. errno is left as the caller had it.

#ifndef BASE_TASK_STATUS_H_
#define BASE_TASK_STATUS_H_

#include "absl/strings/string_view.h"

namespace base {

class TaskStatus {
 public:
  // Writes `status` to the status file, followed by an HTML link to the symbolised stack when
  // `add_symbolize_url` is true and a debug stack-trace hook is set. Returns true when
  // "VORPEX_STATUS_DIR" is unset (nothing to do) or the file was written and renamed; false
  // otherwise (failures are logged at ERROR).
  static bool CreateStatusFile(absl::string_view status, bool add_symbolize_url);

  // Writes ' <a href="', what the debug stack-trace hook writes for the current stack, and
  // '"><b>stack trace</b></a>' to `fd`. Does nothing when no hook is set.
  static void RunSymbolizeUrlEmitter(int fd);
};

}  // namespace base

#endif  // BASE_TASK_STATUS_H_
