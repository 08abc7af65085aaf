/*
 * Opens files through their registered driver. The path is cleaned to choose the driver and
 * checked so that a "/../" cannot carry it into another driver, and, when the options ask, for any
 * parent traversal. The uncleaned path then goes to the driver's Open. The driver's answer is
 * cross-checked so that OK always comes with a file and failure always with null. A per-thread
 * user name and the export of the datadir flag as a monitoring variable sit alongside.
 */
#include "file/base/open.h"

#include <string>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "base/per_thread.h"
#include "base/vorpex_initializer.h"
#include "file/base/file_factory.h"
#include "file/base/path.h"
#include "stats/io/internal/exported_variable.h"
#include "util/task/status.h"

ABSL_FLAG(std::string, datadir, ".", "");
ABSL_RETIRED_FLAG(bool, file_open_rejects_ambiguous_paths, false, "");

namespace file {
namespace {

constexpr absl::string_view kParentInside = "/../";

absl::Status IndefinitePathError(absl::string_view path) {
  return absl::InvalidArgumentError(absl::StrCat(
      "Path \"", path, "\" is indefinite: the /../ in the path escapes a file factory."));
}

// For "../a", "x/../y" and "x/.." the result is true; ".." alone matches none of the three tests
// and gives false.
bool HasParentTraversal(absl::string_view path) {
  return absl::StartsWith(path, "../") || absl::StrContains(path, kParentInside) ||
         absl::EndsWith(path, "/..");
}

// Each thread's user name; empty until set.
PER_THREAD_VARIABLE(std::string, current_thread_user_name);

}  // namespace

absl::Status Open(absl::string_view path, absl::string_view mode, File** file,
                  const Options& options) {
  const std::string cleaned = CleanPath(path);
  *file = nullptr;
  FileFactory* factory = nullptr;
  // Routing uses the cleaned path; on a routing failure *file has already been set to null.
  absl::Status routed = FileFactory::Find(cleaned, &factory, options);
  if (!routed.ok()) return routed;

  // Cleaning resolves ".." textually, which may carry the path into another driver: the part
  // before the first "/../" must belong to the same driver as the whole.
  const size_t up = path.find(kParentInside);
  // For "/pa/../pb/x" the whole path cleans to "/pb/x", while the part before "/../" is "/pa". If
  // these two resolve to different drivers, or the prefix resolves to none, the path is refused.
  if (up != absl::string_view::npos) {
    FileFactory* outer = nullptr;
    if (!FileFactory::Find(CleanPath(path.substr(0, up)), &outer, options).ok() ||
        outer != factory) {
      return IndefinitePathError(path);
    }
  }
  if (options.security_options().prevent_parent_traversal() && HasParentTraversal(path)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Path \"", path, "\" contains parent traversal."));
  }

  // The driver receives the original path, not the cleaned one.
  absl::Status status = factory->Open(path, mode, file, options);
  if (status.ok() && *file == nullptr) {
    const std::string message = absl::StrCat("Open OK but f is null: ", path);
    LOG(ERROR) << message;
    return absl::InternalError(message);
  }
  if (!status.ok() && *file != nullptr) {
    *file = nullptr;  // a driver that failed may have left the object half-built: drop it
    const std::string message = absl::StrCat("Open not OK but f is not null: ", path, "; ",
                                             util::StatusToString(status));
    LOG(ERROR) << message;
    return absl::InternalError(message);
  }
  return status;
}

// CHECK_OK stops the process on any Open failure, logging the status, the path and the mode, so a
// returned pointer is never null.
File* OpenOrDie(absl::string_view filename, absl::string_view mode, const Options& options) {
  File* f = nullptr;
  CHECK_OK(Open(filename, mode, &f, options))
      << "Open of '" << filename << "' with mode '" << mode << "' failed.";
  return f;
}

void SetCurrentThreadUserName(absl::string_view name) {
  // pointer() gives this thread's slot, creating it if needed.
  ThreadLocal_current_thread_user_name::pointer()->assign(name.data(), name.size());
}

std::string GetCurrentThreadUserName() {
  // The non-allocating accessor may yield null, which reads as the empty name, so a read does not
  // create the slot.
  const std::string* name = ThreadLocal_current_thread_user_name::pointer_no_alloc();
  return name == nullptr ? std::string() : *name;
}

}  // namespace file

// Publishes the data directory. The variable lives for the process.
REGISTER_MODULE_INITIALIZER(file, {
  new ExportedVariable<std::string>("datadir", nullptr,
                                    [] { return absl::GetFlag(FLAGS_datadir); });
});
