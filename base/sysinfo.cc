/*
 * Answers machine and process questions, mostly by reading a /proc file whole through ReadProcFile
 * and parsing one part of it: a "key:" line of status, a statm field scaled by the page size, or a
 * stat field through base::ParsedProcessStat. A failing query returns its own unknown value and
 * logs through REPORT_UNAVAILABLE, whose counter belongs to that call site. Memory size, CPU
 * count, user id and kernel version are computed once in function-local statics. The export
 * variants cache their result for 300 seconds under a mutex. GetInitVorpexTime requires
 * StartUpWallTimer to have run first.
 */
#include "base/sysinfo.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "absl/base/call_once.h"
#include "absl/base/internal/cycleclock.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/sysinfo.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "absl/strings/ascii.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "base/auxiliary/parsed_process_stat.h"

namespace {

// Writes an ERROR line for one query, at most three times per process.
void ReportUnavailable(std::atomic<int64_t>* counter, const std::string& line) {
  // fetch_add returns the old count, so the first three calls see 0, 1 and 2 and log, and every
  // later call is silent. Relaxed order is enough because only the count matters.
  if (counter->fetch_add(1, std::memory_order_relaxed) < 3) LOG(ERROR) << line;
}

// Each expansion declares its own static counter, so the three-line limit applies per call site.
// The do/while makes the macro a single statement after an unbraced if.
#define REPORT_UNAVAILABLE(line)                  \
  do {                                            \
    static std::atomic<int64_t> report_count{0};  \
    ReportUnavailable(&report_count, line);       \
  } while (false)

std::string DescribeErr(int error) { return absl::StrCat(strerror(error), " [", error, "]"); }

std::string ProcPath(int pid, absl::string_view file) {
  // For example, ProcPath(0, "stat") gives "/proc/self/stat" and ProcPath(42, "stat") gives
  // "/proc/42/stat".
  return pid == 0 ? absl::StrCat("/proc/self/", file) : absl::StrCat("/proc/", pid, "/", file);
}

// Reads a small /proc file whole; false when it cannot be read.
bool ReadProcFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream contents;
  contents << in.rdbuf();
  *out = contents.str();
  return !in.bad();
}

// The value of the "<key>:" line of /proc/<pid>/status.
bool ReadStatusValue(int pid, absl::string_view key, int64_t* value) {
  std::string text;
  if (!ReadProcFile(ProcPath(pid, "status"), &text)) return false;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    // The key must be followed directly by ':'. For "Threads:\t4" the rest, "\t4", parses as 4
    // because SimpleAtoi ignores surrounding whitespace. The first matching line decides the
    // result, even when it fails to parse.
    if (absl::ConsumePrefix(&line, key) && absl::ConsumePrefix(&line, ":")) {
      return absl::SimpleAtoi(line, value);
    }
  }
  return false;
}

// Field `index` (0-based, counting the total size first) of /proc/<pid>/statm, in bytes.
bool ReadStatmBytes(int pid, int index, int64_t* bytes) {
  std::string text;
  if (!ReadProcFile(ProcPath(pid, "statm"), &text)) return false;
  std::vector<absl::string_view> fields = absl::StrSplit(text, ' ', absl::SkipWhitespace());
  int64_t pages;
  if (static_cast<int>(fields.size()) <= index ||
      !absl::SimpleAtoi(absl::StripAsciiWhitespace(fields[index]), &pages)) {
    return false;
  }
  *bytes = pages * sysconf(_SC_PAGESIZE);
  return true;
}

std::unique_ptr<base::ParsedProcessStat> ReadStat(int pid) {
  std::string text;
  if (!ReadProcFile(ProcPath(pid, "stat"), &text)) return nullptr;
  return std::make_unique<base::ParsedProcessStat>(std::move(text));
}

// Returns `unknown` both when the stat file cannot be read and when the field does not parse as a
// signed number.
int64_t StatSigned(int pid, size_t index, int64_t unknown) {
  std::unique_ptr<base::ParsedProcessStat> stat = ReadStat(pid);
  if (stat == nullptr) return unknown;
  absl::StatusOr<int64_t> value = stat->GetSignedIntField(index);
  return value.ok() ? *value : unknown;
}

// Set by StartUpWallTimer and null until then. GetInitVorpexTime checks it.
absl::Time* start_up_time = nullptr;

}  // namespace

int64_t PhysicalMem() {
  // The lambda runs once, and its result is kept for the life of the process, including a 0 from a
  // failed sysconf.
  static const int64_t memory = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0 ? static_cast<int64_t>(pages) * page_size : int64_t{0};
  }();
  return memory;
}

int64_t MaxVMArea() {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t size = 0;
  // Binary search from 2^62 down to one page. A step is kept whenever a mapping of size + step
  // succeeds. If 6 GiB is the most that can be mapped, 4 GiB and then 2 GiB are kept and every
  // smaller step fails, so the result is 6 GiB. PROT_READ with MAP_NORESERVE asks for no memory to
  // be committed, and each mapping is removed at once.
  for (uint64_t step = uint64_t{1} << 62; step >= page; step >>= 1) {
    void* p = mmap(nullptr, size + step, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p != MAP_FAILED) {
      munmap(p, size + step);
      size += step;
    }
  }
  ABSL_INTERNAL_LOG(INFO, absl::StrCat("Max VM Area = ", size));
  return static_cast<int64_t>(size);
}

int64_t BootTime() {
  std::string text;
  if (ReadProcFile("/proc/stat", &text)) {
    for (absl::string_view line : absl::StrSplit(text, '\n')) {
      int64_t boot;
      // A line "btime 12345" returns 12345. A btime line that does not parse is skipped, and the
      // search goes on.
      if (absl::ConsumePrefix(&line, "btime ") && absl::SimpleAtoi(line, &boot)) return boot;
    }
  }
  REPORT_UNAVAILABLE(absl::StrCat("BootTime(): /proc/stat btime unreadable: ", DescribeErr(errno)));
  return 0;
}

int Nice() {
  // getpriority can legitimately return -1, so errno is cleared first, and -1 counts as failure
  // only when errno is then set.
  errno = 0;
  const int priority = getpriority(PRIO_PROCESS, 0);
  if (priority == -1 && errno != 0) {
    REPORT_UNAVAILABLE(absl::StrCat("Nice(): getpriority(): ", DescribeErr(errno)));
    return -2147483647;
  }
  return priority;
}

int64_t VirtualProcessSize() {
  int64_t bytes;
  if (ReadStatmBytes(0, 0, &bytes)) return bytes;
  REPORT_UNAVAILABLE("VirtualProcessSize(): /proc/self/statm unreadable");
  return 0;
}

int64_t MemoryUsage(int pid) {
  int64_t bytes;
  if (ReadStatmBytes(pid, 1, &bytes)) return bytes;
  REPORT_UNAVAILABLE("MemoryUsage(): statm unreadable");
  return -1;
}

int64_t VirtualMemorySize(int pid) {
  int64_t bytes;
  if (ReadStatmBytes(pid, 0, &bytes)) return bytes;
  REPORT_UNAVAILABLE("VirtualMemorySize(): statm unreadable");
  return -1;
}

int64_t FreeMem() {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  if (pages >= 0) return static_cast<int64_t>(pages) * sysconf(_SC_PAGESIZE);
  REPORT_UNAVAILABLE("FreeMem(): sysconf(_SC_AVPHYS_PAGES) failed");
  return -1;
}

int GetProcessThreadCount(int pid) {
  int64_t threads;
  if (ReadStatusValue(pid, "Threads", &threads)) return static_cast<int>(threads);
  REPORT_UNAVAILABLE("GetProcessThreadCount(): status unreadable");
  return -1;
}

int ProcessGroup(int pid) {
  const pid_t group = getpgid(pid);
  if (group >= 0) return group;
  REPORT_UNAVAILABLE(absl::StrCat("ProcessGroup(): getpgid(): ", DescribeErr(errno)));
  return 0;
}

int ProcessParent(int pid) {
  // Field 3 of stat is the parent id. Because the unknown value is -1, any negative result is
  // treated as a failure.
  const int64_t parent = StatSigned(pid, 3, -1);
  if (parent >= 0) return static_cast<int>(parent);
  REPORT_UNAVAILABLE("ProcessParent(): stat unreadable");
  return 0;
}

int ThreadGroup(int pid) {
  int64_t group;
  if (ReadStatusValue(pid, "Tgid", &group)) return static_cast<int>(group);
  REPORT_UNAVAILABLE("ThreadGroup(): status unreadable");
  return 0;
}

std::string ProcessExePath(int pid) {
  char path[PATH_MAX];
  const ssize_t n = readlink(ProcPath(pid, "exe").c_str(), path, sizeof(path));
  // readlink does not add a NUL and truncates silently, so a result that fills the whole buffer is
  // treated as unreadable.
  if (n > 0 && static_cast<size_t>(n) < sizeof(path)) return std::string(path, n);
  REPORT_UNAVAILABLE("ProcessExePath(): exe link unreadable");
  return "";
}

std::string ProcessName(int pid) {
  std::unique_ptr<base::ParsedProcessStat> stat = ReadStat(pid);
  if (stat != nullptr) {
    absl::StatusOr<absl::string_view> comm = stat->GetComm();
    // Drops the first and last characters of the comm field, the parentheses around the name, so
    // "(bash)" becomes "bash".
    if (comm.ok() && comm->size() >= 2) return std::string(comm->substr(1, comm->size() - 2));
  }
  REPORT_UNAVAILABLE("ProcessName(): stat unreadable");
  return "";
}

int CommandLine(int pid, char* buffer, int size) {
  std::string text;
  if (size > 0 && ReadProcFile(ProcPath(pid, "cmdline"), &text) && !text.empty()) {
    // Stores at most size - 1 bytes and then a NUL. For cmdline "ls\0-l\0" (6 bytes) and size 4,
    // it copies "ls\0", sets buffer[3] to NUL and returns 3. An empty cmdline counts as unknown.
    const int n = std::min(static_cast<int>(text.size()), size - 1);
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
  }
  REPORT_UNAVAILABLE("CommandLine(): cmdline unreadable");
  return 0;
}

bool ProcessList(std::vector<int>* pids) {
  DIR* dir = opendir("/proc");
  if (dir == nullptr) {
    REPORT_UNAVAILABLE("ProcessList: /proc unreadable");
    return false;
  }
  // Cleared only after opendir succeeds, so on failure the caller's vector keeps its old contents.
  pids->clear();
  while (const dirent* entry = readdir(dir)) {
    int pid;
    // Entries that are not positive numbers, such as "self", are skipped.
    if (absl::SimpleAtoi(entry->d_name, &pid) && pid > 0) pids->push_back(pid);
  }
  closedir(dir);
  return true;
}

int NumOpenFDs() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    REPORT_UNAVAILABLE("NumOpenFDs: /proc/self/fd unreadable");
    return -1;
  }
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    // Skips the "." and ".." entries.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

double SystemLoadAverageForTimeRange(SystemLoadAverageTimeRange range) {
  double loads[3];
  // The enum values 0, 1 and 2 index the three averages. Getting fewer than three samples counts
  // as failure.
  if (getloadavg(loads, 3) == 3) return loads[range];
  REPORT_UNAVAILABLE("SystemLoadAverageForTimeRange(): getloadavg() failed");
  return 0.0;
}

double SystemLoadAverage() { return SystemLoadAverageForTimeRange(kOneMinute); }

int64_t NonKernelMem64() { return 0; }

double GetIdleTime() {
  std::string text;
  if (!ReadProcFile("/proc/uptime", &text)) return -1.0;
  std::vector<absl::string_view> fields = absl::StrSplit(text, ' ', absl::SkipWhitespace());
  double idle;
  // The second field of /proc/uptime is the idle seconds, so "350.2 1200.5\n" gives 1200.5. The
  // strip removes the trailing newline before parsing.
  if (fields.size() < 2 || !absl::SimpleAtod(absl::StripAsciiWhitespace(fields[1]), &idle)) {
    return -1.0;
  }
  return idle;
}

bool HasPosixThreads() { return true; }

bool IsDebuggerAttached() {
  const int fd = open("/proc/self/status", O_RDONLY);
  if (fd < 0) return false;
  char buffer[150];
  // Only the first 150 bytes are read, so the TracerPid line must fall within them to be seen.
  const ssize_t n = read(fd, buffer, sizeof(buffer));
  close(fd);
  return n > 0 && base::internal::TracerAttachedInStatus(buffer, static_cast<size_t>(n));
}

bool GetMemoryStats(int /*pid*/, base::MemoryStats* /*stats*/) {
  REPORT_UNAVAILABLE("GetMemoryStats(): OS not supported");
  return false;
}

bool ProcessPageFaults(int /*pid*/, int64_t* /*minor*/, int64_t* /*major*/,
                       int64_t* /*child_minor*/, int64_t* /*child_major*/) {
  REPORT_UNAVAILABLE("ProcessPageFaults(): OS not supported");
  return false;
}

int64_t VirtualProcessSizeForExport() {
  static absl::Mutex lock(absl::kConstInit);
  static time_t when_measured = 0;
  static int64_t size = 0;
  absl::MutexLock hold(&lock);
  const time_t now = time(nullptr);
  // when_measured starts at 0, so the first call always measures. After a measurement at time
  // 1000, calls up to 1299 return the cached value and 1300 measures again. A failed measurement
  // (0) is cached the same way, and the mutex makes concurrent callers wait for one /proc read.
  if (now - when_measured >= 300) {
    size = VirtualProcessSize();
    when_measured = now;
  }
  return size;
}

int64_t MemoryUsageForExport() {
  static absl::Mutex lock(absl::kConstInit);
  static time_t when_measured = 0;
  static int64_t usage = 0;
  absl::MutexLock hold(&lock);
  const time_t now = time(nullptr);
  // Same scheme as VirtualProcessSizeForExport. A -1 from a failed read is cached for 300 seconds
  // too.
  if (now - when_measured >= 300) {
    usage = MemoryUsage(0);
    when_measured = now;
  }
  return usage;
}

int64_t UncachedMemoryUsageForExport() { return MemoryUsage(0); }

bool GetMemoryStatsForExport(base::MemoryStats* stats, int max_age_seconds) {
  if (time(nullptr) < max_age_seconds) {
    *stats = base::MemoryStats();
    return true;
  }
  return GetMemoryStats(0, stats);
}

const char* GetKernelVersionString() {
  // The string belongs to the once-created info object, which is never freed, so the pointer stays
  // valid for the whole process.
  return base::internal::GetKernelVersionInfo()->version_string.c_str();
}

bool GetKernelVersion(KernelVersion* out) {
  return base::internal::GetKernelVersionIfValid(*base::internal::GetKernelVersionInfo(), out);
}

namespace base {

double ToWallTime(absl::Time t) {
  if (t == absl::InfiniteFuture()) return std::numeric_limits<double>::infinity();
  if (t == absl::InfinitePast()) return -std::numeric_limits<double>::infinity();
  // For example, UnixEpoch() + 1.5 s gives 1.5. The infinities are handled first because they have
  // no finite seconds value.
  return absl::ToDoubleSeconds(t - absl::UnixEpoch());
}

absl::Time FromWallTime(double seconds) { return absl::UnixEpoch() + absl::Seconds(seconds); }

}  // namespace base

int64_t WallTime_CPS() {
  return static_cast<int64_t>(absl::base_internal::CycleClock::Frequency());
}

double WallTime_SPC() { return 1.0 / absl::base_internal::CycleClock::Frequency(); }

std::pair<double, int64_t> WallTimeConverter::Now() {
  return {base::ToWallTime(absl::Now()), absl::base_internal::CycleClock::Now()};
}

absl::Time GetInitVorpexTime() {
  // Calling this before StartUpWallTimer stops the process.
  CHECK(start_up_time != nullptr) << "start-up has not begun";
  return *start_up_time;
}

absl::Duration GetUptime() { return absl::Now() - GetInitVorpexTime(); }

namespace base {

absl::Duration CPUUsageClock(clockid_t clock) {
  timespec ts;
  if (clock_gettime(clock, &ts) != 0) {
    // EINVAL, as from a clock id this system lacks, returns zero silently. Any other error is
    // logged first and also returns zero.
    if (errno != EINVAL) {
      ABSL_RAW_LOG(ERROR, "Got bad error code from clock_gettime: %d", errno);
    }
    return absl::ZeroDuration();
  }
  return absl::DurationFromTimespec(ts);
}

absl::Duration CPUUsage() { return CPUUsageClock(CLOCK_PROCESS_CPUTIME_ID); }

absl::Duration ThreadCPUUsage() { return CPUUsageClock(CLOCK_THREAD_CPUTIME_ID); }

absl::Duration CPUUsage(int pid) {
  std::unique_ptr<ParsedProcessStat> stat = ReadStat(pid);
  if (stat != nullptr) {
    absl::StatusOr<uint64_t> user = stat->GetUnsignedIntField(13);
    absl::StatusOr<uint64_t> system = stat->GetUnsignedIntField(14);
    if (user.ok() && system.ok()) {
      // Fields 13 and 14 are user and system time in clock ticks. 250 + 50 ticks at 100 ticks per
      // second gives 3 seconds.
      return absl::Seconds(static_cast<double>(*user + *system) / sysconf(_SC_CLK_TCK));
    }
  }
  ABSL_RAW_LOG(ERROR, "CPUUsage(pid): stat unreadable");
  return absl::ZeroDuration();
}

absl::Duration ReapedCPUUsage() {
  rusage usage;
  if (getrusage(RUSAGE_CHILDREN, &usage) != 0) return absl::ZeroDuration();
  return absl::DurationFromTimeval(usage.ru_utime) + absl::DurationFromTimeval(usage.ru_stime);
}

absl::Time ProcessStartTime() {
  std::unique_ptr<ParsedProcessStat> stat = ReadStat(0);
  const int64_t boot = BootTime();
  // A BootTime failure (0) also leads to the infinite past.
  if (stat != nullptr && boot > 0) {
    absl::StatusOr<uint64_t> ticks = stat->GetUnsignedIntField(21);
    if (ticks.ok()) {
      // Field 21 is the start in ticks after boot. A boot time of 1000 and 500 ticks at 100 per
      // second gives 1005 seconds after the epoch.
      return absl::FromUnixSeconds(boot) +
             absl::Seconds(static_cast<double>(*ticks) / sysconf(_SC_CLK_TCK));
    }
  }
  ABSL_RAW_LOG(ERROR, "ProcessStartTime(): stat unreadable");
  return absl::InfinitePast();
}

int AvailableCPUs() {
  static const int nproc = [] {
    const char* env = getenv("NPROC");
    if (env != nullptr) {
      char* end;
      errno = 0;
      const long n = strtol(env, &end, 10);
      // errno catches overflow, end != env requires at least one digit, and text after the digits
      // is ignored, so "8x" gives 8. Values such as "0" or "-3" fall back to NumCPUs.
      if (errno == 0 && end != env && n > 0 && n <= std::numeric_limits<int>::max()) {
        return static_cast<int>(n);
      }
    }
    return absl::base_internal::NumCPUs();
  }();
  return nproc;
}

namespace internal {

absl::optional<uint64_t> GetEffectiveUserId() {
  static const absl::optional<uint64_t> user_id_from_kelplet =
      []() -> absl::optional<uint64_t> {
    const char* env = getenv("KELP_USER_PROD_UID");
    uint64_t uid;
    // Read once, so later changes to the environment are ignored. The geteuid fallback is
    // evaluated on every call.
    if (env != nullptr && absl::numbers_internal::safe_strtou64_base(env, &uid, 10)) return uid;
    return absl::nullopt;
  }();
  if (user_id_from_kelplet.has_value()) return user_id_from_kelplet;
  return static_cast<uint64_t>(geteuid());
}

// Must run before any GetInitVorpexTime or GetUptime call.
void StartUpWallTimer() { start_up_time = new absl::Time(absl::Now()); }

bool ParseKernelVersionString(const std::string& text, KernelVersion* version) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  // Searches backwards from the first '.' for the blank before the number. In "Linux version
  // 5.10.0-smp (...) #1 SMP", this is the blank before "5".
  const size_t space = text.rfind(' ', dot);
  if (space == std::string::npos) return false;
  int major = -1, minor = -1, revision = -1;
  // Scanning stops at '-', giving 5, 10 and 0. A line with only "4.4" scans 2 values, and the
  // revision becomes 0.
  const int scanned = sscanf(text.c_str() + space + 1, "%d.%d.%d", &major, &minor, &revision);
  if (scanned < 2) return false;
  if (scanned == 2) revision = 0;
  if (major < 0 || minor < 0 || revision < 0) return false;
  version->major = major;
  version->minor = minor;
  version->revision = revision;
  const size_t hash = text.find('#', space);
  if (hash == std::string::npos) return true;
  const char* patch_text = text.c_str() + hash + 1;
  // "DEV" or "gg" after '#' sets patch to 0 and leaves sub_patch unchanged.
  if (strncmp(patch_text, "DEV", 3) == 0 || strncmp(patch_text, "gg", 2) == 0) {
    version->patch = 0;
    return true;
  }
  // For "#1 SMP" this scans 1 value, not 2, but has already stored patch = 1. sub_patch then
  // becomes 0, and the single-number scan succeeds.
  if (sscanf(patch_text, "%d.%d", &version->patch, &version->sub_patch) == 2) return true;
  version->sub_patch = 0;
  if (sscanf(patch_text, "%d", &version->patch) == 1) return true;
  // Returns false after major, minor and revision have already been written, so the caller resets
  // the whole version.
  LOG(ERROR) << "Unknown kernel patch version " << patch_text;
  return false;
}

bool TracerAttachedInStatus(const char* bytes, size_t size) {
  char text[151];
  size = std::min(size, sizeof(text) - 1);
  if (size == 0) return false;
  memcpy(text, bytes, size);
  // Overwrites the last copied byte with a NUL, so at most size - 1 bytes are searched.
  text[size - 1] = '\0';
  const char* tracer = strstr(text, "TracerPid:\t");
  if (tracer == nullptr) return false;
  tracer += strlen("TracerPid:\t");
  // A tracer line reading "0\n" means none is attached. Any other value, such as "1234\n", means
  // one is.
  return !(tracer[0] == '0' && tracer[1] == '\n');
}

const KernelVersionInfo* GetKernelVersionInfo() {
  static const KernelVersionInfo* const info = [] {
    auto* result = new KernelVersionInfo;
    const char* source = "/proc/version";
    if (FILE* fp = fopen(source, "r")) {
      char buffer[1024];
      PCHECK(fgets(buffer, sizeof(buffer), fp) != nullptr)
          << "Failed to read kernel version string from " << source;
      fclose(fp);
      // fgets keeps the first line (up to 1023 characters), with its newline.
      result->version_string = buffer;
    } else {
      source = "uname()";
      utsname u;
      PCHECK(uname(&u) != -1) << "Failed to read kernel version from uname";
      // The uname fallback is built in the same "<sysname> version <release> <version>" shape, so
      // the same parser works on it.
      result->version_string = absl::StrCat(u.sysname, " version ", u.release, " ", u.version);
    }
    if (!ParseKernelVersionString(result->version_string, &result->version)) {
      // Resets the fields written before the parse failed, leaving major at -1, which
      // GetKernelVersionIfValid reads as unknown.
      result->version = KernelVersion();
      LOG(ERROR) << "Failed to parse version string read from " << source << ": "
                 << result->version_string;
    }
    return result;
  }();
  return info;
}

bool GetKernelVersionIfValid(const KernelVersionInfo& info, KernelVersion* out) {
  // A negative major marks a version that could not be parsed. In that case `out` is left
  // untouched.
  if (info.version.major < 0) return false;
  *out = info.version;
  return true;
}

}  // namespace internal
}  // namespace base
