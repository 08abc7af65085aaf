#include "stats/io/internal/resource.h"

#include <sys/resource.h>

#include <cstdint>

#include "stats/io/internal/exporter.h"
#include "stats/io/internal/variable.pb.h"

namespace {

// Docstrings name this file and the line of their table row, as monitoring tools show them.
#define RESOURCE_DOC(row_line, text) "\001stats/io/internal/resource:" #row_line ": " text

struct LimitRow {
  int resource;
  const char* current_name;
  const char* maximum_name;
  const char* docstring;
};

constexpr LimitRow kLimits[] = {
    {RLIMIT_AS, "rlimit-virtual-memory-bytes-current", "rlimit-virtual-memory-bytes-maximum",
     RESOURCE_DOC(32, "(bytes) Maximum size of this process's virtual memory.")},
    {RLIMIT_CORE, "rlimit-core-file-bytes-current", "rlimit-core-file-bytes-maximum",
     RESOURCE_DOC(35, "(bytes) Maximum size of core file.")},
    {RLIMIT_CPU, "rlimit-cpu-seconds-current", "rlimit-cpu-seconds-maximum",
     RESOURCE_DOC(38, "(seconds) CPU time limit.")},
    {RLIMIT_DATA, "rlimit-data-segment-bytes-current", "rlimit-data-segment-bytes-maximum",
     RESOURCE_DOC(41, "(bytes) Maximum size of this process's data segment.")},
    {RLIMIT_FSIZE, "rlimit-file-size-bytes-current", "rlimit-file-size-bytes-maximum",
     RESOURCE_DOC(44, "(bytes) Maximum size of files that this process may create.")},
    {RLIMIT_MEMLOCK, "rlimit-memory-lock-bytes-current", "rlimit-memory-lock-bytes-maximum",
     RESOURCE_DOC(47, "(bytes) Maximum memory that may be locked into RAM.")},
    {RLIMIT_NOFILE, "rlimit-open-files-current", "rlimit-open-files-maximum",
     RESOURCE_DOC(50, "Maximum number of files that can be opened by this process.")},
    {RLIMIT_NPROC, "rlimit-processes-for-user-current", "rlimit-processes-for-user-maximum",
     RESOURCE_DOC(53, "Maximum number of processes that can be created by this user.")},
    // Linux keeps RLIMIT_RSS as a limit of its own; the docstring says pages as it always has.
    {RLIMIT_RSS, "rlimit-resident-set-size-bytes-current",
     "rlimit-resident-set-size-bytes-maximum",
     RESOURCE_DOC(57, "(pages) Maximum number of virtual pages that may be resident in RAM for "
                      "this process.")},
    {RLIMIT_STACK, "rlimit-stack-size-bytes-current", "rlimit-stack-size-bytes-maximum",
     RESOURCE_DOC(60, "(bytes) Maximum size of the process stack.")},
};

constexpr const char kInfinityDocstring[] =
    RESOURCE_DOC(79, "Value of infinity, for an rlimit");

#undef RESOURCE_DOC

// Limits travel as signed 64-bit integers holding the bits of the unsigned limit, so an
// unlimited limit reads like "rlimit-infinity".
int64_t AsInt64(rlim_t limit) { return static_cast<int64_t>(limit); }

void ResourceLimitExporter(expvar::ListProto* list) {
  for (const LimitRow& row : kLimits) {
    struct rlimit limit;
    // A limit the kernel does not report is left out rather than published as zero.
    if (getrlimit(row.resource, &limit) != 0) continue;
    expvar::AddInt(row.current_name, AsInt64(limit.rlim_cur), list, row.docstring);
    expvar::AddInt(row.maximum_name, AsInt64(limit.rlim_max), list, row.docstring);
  }
  expvar::AddInt("rlimit-infinity", AsInt64(RLIM_INFINITY), list, kInfinityDocstring);
}

class ResourceLimitCallback : public expvar::ExporterCallback {
 public:
  bool IsRepeatable() const override { return true; }
  void Run(expvar::ListProto* list) override { ResourceLimitExporter(list); }
};

}  // namespace

void ResourceLimitExportVariables() {
  // Registered for the life of the process: neither the handle nor the callback is released.
  expvar::RegisterExporter(new ResourceLimitCallback);
}

void SetupOtherGlobalExportedVariables() {}
