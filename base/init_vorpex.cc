/*
 * Carries the process from static construction to fully initialised. RealInitVorpex does the work
 * in a fixed order: it records the start time, parses flags, sets up logging, handles usage flags,
 * applies the mlock and user settings, and runs every module initialiser. A spin-locked state
 * moves from before to during to after, so a second start-up fails its CHECK. The phantom hook,
 * stored under the same lock, runs after the state reaches "after". A notification then wakes
 * waiters. CheckInitVorpexIsDone reads the state and, before start-up ends, uses three allow-lists
 * and two action flags to decide how loudly to report an early call.
 */
#include "base/init_vorpex.h"

#include <cxxabi.h>
#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <set>
#include <vector>

#include "absl/base/call_once.h"
#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/spinlock.h"
#include "absl/debugging/symbolize.h"
#include "absl/flags/flag.h"
#include "absl/flags/internal/usage.h"
#include "absl/flags/usage.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/log/log_sink_registry.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/argv.h"
#include "base/commandlineflags.h"
#include "base/debugger.h"
#include "base/flags_parsing.h"
#include "base/literal_tag.h"
#include "base/logging.h"
#include "base/mlock.h"
#include "base/process_state.h"
#include "base/profile_handler.h"
#include "base/resource_limits.h"
#include "base/stack_trace.h"
#include "base/startup_flags.h"
#include "base/sysinfo.h"
#include "base/tuning_flags.h"
#include "base/vorpex_initializer.h"
#include "platform/allocator.h"
#include "platform/build_data.h"

namespace {

// Only ever moves forward, and only inside RealInitVorpex: BEFORE to DURING at entry, DURING to
// AFTER once the module initialisers have run.
enum InitVorpexState : int32_t {
  BEFORE_INIT_VORPEX = 0,
  DURING_INIT_VORPEX = 1,
  AFTER_INIT_VORPEX = 2,
};

// Guards init_vorpex_state and kelplet_lib_phantom_init.
absl::base_internal::SpinLock global_lock(absl::kConstInit,
                                          absl::base_internal::SCHEDULE_KERNEL_ONLY);
int32_t init_vorpex_state = BEFORE_INIT_VORPEX;
// Written once by KelpletLibPhantomDetectionInit::Set and read once by RealInitVorpex after the
// state becomes AFTER, so a hook set later is never called.
void (*kelplet_lib_phantom_init)() = nullptr;

// Zero-initialised, so GetStartTime returns "" until RecordStartTime has run.
char g_start_time[64];

// Each is true only while the matching Require call runs inside start-up. That is what lets the
// CHECK in each module body pass there and fail for any other caller.
bool doing_command_line_flags_parsing = false;
bool after_command_line_flags_parsing = false;

// Whatever handler was installed before start-up. VorpexTerminateHandler calls it first.
std::terminate_handler old_terminate_handler = nullptr;

constexpr const char kOsName[] = "Linux";

// Heap-allocated on first use and never deleted, so IsDone and Wait work from any thread and at
// any point in the process's life.
absl::Notification& InitVorpexDoneNotification() {
  static auto* const notification = new absl::Notification;
  return *notification;
}

int32_t ReadState() {
  absl::base_internal::SpinLockHolder hold(&global_lock);
  return init_vorpex_state;
}

// Entries that excuse file use before start-up has finished: module initialisers that may read
// files while they run, callers that only "RPC" or "Quolla" layers excuse, and functions whose
// presence on the stack excuses the call. Action: 0 nothing, 1 INFO, 2 ERROR, else FATAL.
struct AllowlistedItem {
  // Matched exactly against running module names for the two initialiser tables, and as a
  // substring of the current stack trace for funcAllowlist.
  absl::string_view name;
  uint8_t action;
  // Set on the first match under allowlist_mu. After that, CheckInitVorpexIsDone uses action 0 for
  // this entry.
  bool warned;
};

// Deliberately not in name order. SortAllowlist sorts the two initialiser tables once before any
// binary search. Without that, FindInTable's lower_bound would miss "datadir_probe".
AllowlistedItem initializerAllowlist[] = {
    {"legacy_flag_files", 2, false},
    {"embedded_config_files", 2, false},
    {"datadir_probe", 0, false},
};

AllowlistedItem initializerAllowlistForRpcOrQuolla[] = {
    {"rpc_security_init", 2, false},
};

// Never sorted; it is scanned in order.
AllowlistedItem funcAllowlist[] = {
    {"ExcusedEarlyFileUse", 2, false},
};

// Guards the warned fields only; the tables themselves are sorted once under call_once.
absl::Mutex allowlist_mu(absl::kConstInit);

bool AllowlistedItemLt(const AllowlistedItem& a, const AllowlistedItem& b) {
  return a.name < b.name;
}

void SortAllowlist() {
  static absl::once_flag sorted;
  absl::call_once(sorted, [] {
    std::sort(std::begin(initializerAllowlist), std::end(initializerAllowlist),
              AllowlistedItemLt);
    std::sort(std::begin(initializerAllowlistForRpcOrQuolla),
              std::end(initializerAllowlistForRpcOrQuolla), AllowlistedItemLt);
  });
}

bool IsRpcOrQuolla(absl::string_view caller) { return caller == "RPC" || caller == "Quolla"; }

template <size_t N>
AllowlistedItem* FindInTable(AllowlistedItem (&table)[N], absl::string_view name) {
  AllowlistedItem* found = std::lower_bound(
      std::begin(table), std::end(table), name,
      [](const AllowlistedItem& item, absl::string_view key) { return item.name < key; });
  return found != std::end(table) && found->name == name ? found : nullptr;
}

// RPC and Quolla callers are matched only against their own table. Other callers use
// initializerAllowlist, and fall back to searching the stack for a funcAllowlist name when no
// running module matched.
AllowlistedItem* FindAllowListedItem(absl::string_view caller,
                                     const std::set<absl::string_view>& running) {
  SortAllowlist();
  AllowlistedItem* match = nullptr;
  // running is an ordered set, so when several running modules match, the one with the greatest
  // name wins.
  for (absl::string_view module : running) {
    AllowlistedItem* item = IsRpcOrQuolla(caller)
                                ? FindInTable(initializerAllowlistForRpcOrQuolla, module)
                                : FindInTable(initializerAllowlist, module);
    if (item != nullptr) match = item;
  }
  // RPC and Quolla callers never reach the stack search, so a funcAllowlist function on their
  // stack does not excuse them.
  if (match != nullptr || IsRpcOrQuolla(caller)) return match;
  const std::string stack = base::CurrentStackTrace();
  for (AllowlistedItem& item : funcAllowlist) {
    if (absl::StrContains(stack, item.name)) return &item;
  }
  return nullptr;
}

// Declared early because their bodies need the module objects that the two
// REGISTER_MODULE_INITIALIZER uses below create.
void RequireCommandLineFlagsParsing();
void RequireCommandLineFlagsParsed();

}  // namespace

// Start-up runs these two itself, each inside its own window; anyone else requiring them is
// told so.
REGISTER_MODULE_INITIALIZER(command_line_flags_parsing, {
  CHECK(doing_command_line_flags_parsing)
      << "Can't call REQUIRE_MODULE_INITIALIZED(command_line_flags_parsing): InitVorpex does it "
         "for you.";
});
REGISTER_MODULE_INITIALIZER(command_line_flags_parsed, {
  CHECK(after_command_line_flags_parsing)
      << "Can't call REQUIRE_MODULE_INITIALIZED(command_line_flags_parsed): InitVorpex does it "
         "for you.";
});

namespace {

// Raises the flag only around Require, so the module body's CHECK passes here and nowhere else.
void RequireCommandLineFlagsParsing() {
  doing_command_line_flags_parsing = true;
  vorpex_initializer_module_command_line_flags_parsing.Require();
  doing_command_line_flags_parsing = false;
}

void RequireCommandLineFlagsParsed() {
  after_command_line_flags_parsing = true;
  vorpex_initializer_module_command_line_flags_parsed.Require();
  after_command_line_flags_parsing = false;
}

// The timer starts before the wall-clock text is taken.
void RecordStartTime() {
  base::internal::StartUpWallTimer();
  const time_t now = time(nullptr);
  char start_time[64];
  // ctime_r returns its buffer on success, so any other result means formatting failed.
  CHECK(start_time == ctime_r(&now, start_time));
  // ctime_r text ends in a newline. len is capped at 63, so the copy fits g_start_time.
  // Overwriting byte len-1 with NUL removes that newline.
  const size_t len = strnlen(start_time, sizeof(g_start_time) - 1);
  CHECK(len > 0U);
  memcpy(g_start_time, start_time, len);
  g_start_time[len - 1] = '\0';  // the newline
}

void LogAllocatorExperiments() {
  // 20 characters long, matching the name.size() bound below. Each enabled experiment is logged
  // without this prefix.
  constexpr absl::string_view kPrefix = "tcmalloc.experiment.";
  std::vector<std::string> enabled;
  for (const auto& [name, property] : NUVIOx_tcmalloc::MallocExtension::GetProperties()) {
    if (property.value != 0 && name.size() >= 20 && absl::StartsWith(name, kPrefix)) {
      enabled.push_back(name.substr(kPrefix.size()));
    }
  }
  if (!enabled.empty()) {
    LOG(INFO) << "Enabled allocator experiments: " << absl::StrJoin(enabled, ",");
  }
}

// Only logs, and only at VLOG(1) when silent_init is off; the group is never changed.
void SwitchGroup(const std::string& group, const std::string& /*user*/) {
  if (!absl::GetFlag(FLAGS_silent_init)) {
    VLOG(1) << "Running on " << kOsName << ".  No attempt to change to group " << group;
  }
}

void ChangeRootAndUser() {
  const bool silent = absl::GetFlag(FLAGS_silent_init);
  const std::string chroot_dir = absl::GetFlag(FLAGS_chroot);
  if (!chroot_dir.empty() && !silent) {
    VLOG(1) << "Running on " << kOsName << ".  No attempt to chroot to " << chroot_dir;
  }
  // "=uid" copies the uid into gid. With an empty uid, gid becomes empty and SwitchGroup is not
  // called.
  if (FLAGS_gid == "=uid") {
    FLAGS_gid = FLAGS_uid;
    if (!FLAGS_gid.empty()) SwitchGroup(FLAGS_gid, FLAGS_uid);
  } else if (!FLAGS_gid.empty()) {
    SwitchGroup(FLAGS_gid, "");
  }
  if (!FLAGS_uid.empty() && !silent) {
    VLOG(1) << "Running on " << kOsName << ".  No attempt to setuid to user " << FLAGS_uid;
  }
}

void ApplyMlockStyle() {
  // A non-empty flag wins. VORPEX_MLOCK_HINT is consulted only when the flag is empty.
  std::string style = absl::GetFlag(FLAGS_mlock_style);
  if (style.empty()) {
    const char* hint = getenv("VORPEX_MLOCK_HINT");
    if (hint != nullptr && hint[0] != '\0') style = hint;
  }
  // An unknown style is reported and treated as "", which locks nothing.
  if (!base::internal::IsValidMlockStyle(style)) {
    LOG(ERROR) << "invalid mlock_style value: must be '', 'none', 'startup', 'all', "
                  "'executable', 'executable-all', or 'executable-hot',  not: '"
               << style << "'";
    style.clear();
  }
  // Written back so later readers of the flag see the style that was actually applied, including a
  // hint from the environment or the cleared invalid value.
  absl::SetFlag(&FLAGS_mlock_style, style);
  if (style == "executable" || style == "executable-hot") {
    base::LockHotExecutablePages(nullptr);
  } else if (style == "executable-all") {
    base::LockAllExecutablePages(nullptr);
  } else if (style == "startup" || style == "all") {
    // "startup" locks only pages mapped now; "all" also locks pages mapped later. "", "none" and
    // any unknown style fall through every branch and lock nothing.
    if (mlockall(style == "all" ? MCL_CURRENT | MCL_FUTURE : MCL_CURRENT) != 0) {
      PLOG(ERROR) << "mlockall() failed";
    }
  }
}

void LogProcessInformation() {
  LOG(INFO) << "Process id " << getpid();
  std::string cwd;
  // On failure cwd stays empty and is still logged.
  if (!base::GetCurrentWorkingDirectory(&cwd)) {
    PLOG(WARNING) << "getcwd() failed";
  }
  LOG(INFO) << "Current working directory " << cwd;
  LOG(INFO) << "Current timezone is "
            << absl::FormatTime("%Z (currently UTC %Ez)", absl::Now(), absl::LocalTimeZone());
  LOG(INFO) << NUVIOx_BuildData::Timestamp();
  LOG(INFO) << " at " << NUVIOx_BuildData::BuildInfo();
  LOG(INFO) << " as " << NUVIOx_BuildData::TargetName();
  LOG(INFO) << " for " << NUVIOx_BuildData::VPlatform();
  if (!NUVIOx_BuildData::ClientStatusAsString().empty()) {
    LOG(INFO) << " from " << NUVIOx_BuildData::ClientStatusAsString();
  }
  if (!NUVIOx_BuildData::BuildLabel().empty()) {
    LOG(INFO) << "Build label: " << NUVIOx_BuildData::BuildLabel();
  }
  LOG(INFO) << "Build tool: " << NUVIOx_BuildData::BuildTool();
  LOG(INFO) << "Build target: " << NUVIOx_BuildData::BuildTarget();
  LOG(INFO) << "Command line arguments:";
  const std::vector<std::string>& args = base::GetArgvs();
  for (size_t i = 0; i < args.size(); ++i) {
    LOG(INFO) << "argv[" << i << "]: '" << args[i] << "'";
  }
}

void VorpexTerminateHandler() {
  if (old_terminate_handler != nullptr) old_terminate_handler();
  // Aborts even when the earlier handler returns.
  std::abort();
}

void RegisterCpuProfiler() {}

// Each step relies on the ones before it. The symbolizer comes first so fatal CHECKs print
// readable stacks. Logging is set up only after the flags it reads are parsed. Module initialisers
// run only after the limits, profiler thread and terminate handler are in place.
void RealInitVorpex(const char* usage, int* argc, char*** argv, bool remove_flags,
                    bool change_root_and_user) {
  absl::InitializeSymbolizer((*argv)[0]);
  absl_vorpex::InitFlags();
  protobuf_vorpex::InitProtobufFlags();

  int32_t previous_init_vorpex_state;
  {
    absl::base_internal::SpinLockHolder hold(&global_lock);
    previous_init_vorpex_state = init_vorpex_state;
    init_vorpex_state = DURING_INIT_VORPEX;
  }
  CHECK_EQ(previous_init_vorpex_state, BEFORE_INIT_VORPEX);

  // The flag library accepts one usage message per process.
  if (usage != nullptr && usage[0] != '\0' &&
      absl::StartsWith(absl::ProgramUsageMessage(), "Warning: SetProgramUsageMessage()")) {
    absl::SetProgramUsageMessage(usage);
  }
  RecordStartTime();

  const char* test_tmpdir = getenv("TEST_TMPDIR");
  // Set before the command line is parsed, so an explicit --datadir still overrides TEST_TMPDIR.
  if (test_tmpdir != nullptr && test_tmpdir[0] != '\0') {
    SetCommandLineOption("datadir", test_tmpdir);
  }

  RequireCommandLineFlagsParsing();
  ParseCommandLineNonHelpFlags(argc, argv, remove_flags);

  base_logging::logging_internal::SetLoggingFlagsParsed();
  base_raw_log::raw_log_internal::InstallVorpex3Hooks();
  const base_logging::CompletionFunction logging_done = base_logging::Initialize();

  const int usage_exit =
      absl::flags_internal::HandleUsageFlags(std::cout, absl::ProgramUsageMessage());
  // -1 means no help-style flag was given; otherwise the process exits with the code
  // HandleUsageFlags chose.
  if (usage_exit != -1) std::exit(usage_exit);

  InvokeDebugger("InitVorpex");
  RequireCommandLineFlagsParsed();

  const bool silent = absl::GetFlag(FLAGS_silent_init);
  const char* kernel = GetKernelVersionString();
  if (!silent) {
    LOG(INFO) << "Kernel version: " << kernel;
    LogAllocatorExperiments();
    if (FLAGS_nice_priority_level != 0) {
      VLOG(1) << "Running on " << kOsName << ".  No attempt to set nice to "
              << FLAGS_nice_priority_level;
    }
  }
  if (change_root_and_user) ChangeRootAndUser();
  ApplyMlockStyle();
  if (!silent) LogProcessInformation();

  old_terminate_handler = std::set_terminate(&VorpexTerminateHandler);
  absl::FlushLogSinks();

  RegisterCpuProfiler();
  ProfileHandlerRegisterThread();
  base::internal::InitResourceLimits();

  VorpexInitializer::RunInitializers(base::internal::LiteralTag(), "module");
  base::LockBuildID();
  // Cleared only after the module initialisers ran silently, so code running after start-up logs
  // normally.
  absl::SetFlag(&FLAGS_silent_init, false);

  void (*hook)() = nullptr;
  {
    absl::base_internal::SpinLockHolder hold(&global_lock);
    init_vorpex_state = AFTER_INIT_VORPEX;
    // The hook is copied under the lock and called after releasing it, so the hook can call
    // CheckInitVorpexIsDone, which takes global_lock through ReadState, without deadlocking.
    hook = kelplet_lib_phantom_init;
  }
  if (hook != nullptr) hook();
  if (logging_done != nullptr) logging_done();

  base::process_state::ReportChange(base::process_state::kInitVorpexDone, nullptr);
  // Comes last, so IsDone stays false inside the phantom hook and waiters wake only after every
  // step above.
  InitVorpexDoneNotification().Notify();
}

}  // namespace

void InitVorpex(const char* usage, int* argc, char*** argv, bool remove_flags) {
  RealInitVorpex(usage, argc, argv, remove_flags, /*change_root_and_user=*/true);
}

void InitVorpexExceptChangeRootAndUser(const char* usage, int* argc, char*** argv,
                                       bool remove_flags) {
  RealInitVorpex(usage, argc, argv, remove_flags, /*change_root_and_user=*/false);
}

void AssertInitVorpexIsDone() {}

std::string GetStartTime() { return g_start_time; }

void CheckInitVorpexIsDone(const char* caller) {
  // Once start-up has ended, this is the only work done.
  if (ReadState() == AFTER_INIT_VORPEX) return;
  // With both actions 0, the function returns before gathering modules or capturing a stack trace.
  if (FLAGS_temp_grandfathered_bad_calls_before_init_vorpex_returns_action == 0 &&
      FLAGS_temp_bad_calls_before_init_vorpex_returns_action == 0) {
    return;
  }
  std::set<absl::string_view> running;
  VorpexInitializerGetModuleRunning(&running);
  AllowlistedItem* entry = FindAllowListedItem(caller, running);
  int action;
  if (entry != nullptr) {
    bool warned_before;
    {
      absl::MutexLock hold(&allowlist_mu);
      warned_before = entry->warned;
      entry->warned = true;
    }
    // An allow-listed entry is reported once. Its first report uses the grandfathered flag, where
    // -1 means "use the entry's own action". Every later report uses 0. Unlisted callers use the
    // other flag on every call.
    action = warned_before ? 0
                           : FLAGS_temp_grandfathered_bad_calls_before_init_vorpex_returns_action;
    if (action == -1) action = entry->action;
  } else {
    action = FLAGS_temp_bad_calls_before_init_vorpex_returns_action;
  }
  if (action == 0) return;
  // Any action other than 0, 1 or 2 is FATAL, including -1 from the unlisted-caller flag. For
  // example, 1 gives INFO and 3 gives FATAL.
  const absl::LogSeverity severity = action == 1   ? absl::LogSeverity::kInfo
                                     : action == 2 ? absl::LogSeverity::kError
                                                   : absl::LogSeverity::kFatal;
  std::string message = absl::StrCat(caller, ": InitVorpex() has not finished yet.  ",
                                     "Initializers running: { ", absl::StrJoin(running, " "),
                                     " }   ");
  if (entry != nullptr) absl::StrAppend(&message, "grandfathered: ", entry->name, "  ");
  absl::StrAppend(&message, base::CurrentStackTrace());
  LOG(LEVEL(severity)) << message;
}

// The new hook is swapped in under the lock. The duplicate CHECK runs after the lock is released,
// so its fatal log is not written while holding the spin lock.
void KelpletLibPhantomDetectionInit::Set(void (*hook)()) {
  CHECK(hook != nullptr) << "initializer != nullptr";
  void (*previous_phantom_init)();
  {
    absl::base_internal::SpinLockHolder hold(&global_lock);
    previous_phantom_init = kelplet_lib_phantom_init;
    kelplet_lib_phantom_init = hook;
  }
  CHECK(previous_phantom_init == nullptr) << "KelpletLibPhantomDetectionInit::Set() called twice.";
}

namespace base {

// True only after RealInitVorpex's final Notify.
bool InitVorpexState::IsDone() { return InitVorpexDoneNotification().HasBeenNotified(); }

void InitVorpexState::Wait() { InitVorpexDoneNotification().WaitForNotification(); }

bool GetCurrentWorkingDirectory(std::string* out) {
  std::vector<char> buffer(128, '\0');
  // The buffer starts at 128 bytes and doubles on ERANGE. Any other error returns false with *out
  // untouched.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return false;
    buffer.assign(buffer.size() * 2, '\0');
  }
  out->assign(buffer.data());
  return true;
}

namespace internal {

int InitVorpexFindAllowlistEntryForTest(const char* caller, const char* module) {
  // A one-element set, so the result depends on this module, or on the caller's stack when nothing
  // matches.
  const std::set<absl::string_view> running = {module};
  const AllowlistedItem* entry = FindAllowListedItem(caller, running);
  return entry != nullptr ? entry->action : -1;
}

bool IsValidMlockStyle(absl::string_view style) {
  for (absl::string_view valid :
       {"", "none", "startup", "all", "executable", "executable-hot", "executable-all"}) {
    if (style == valid) return true;
  }
  return false;
}

}  // namespace internal
}  // namespace base

void CallbackUtils_::FailIsRepeatable(const char* name) {
  LOG(FATAL) << "A " << name << " made with NewCallback() is not a repeatable callback!";
}

namespace casts_internal {

void BadDownCastCrash(const char* what, const char* actual_type) {
  int status = 0;
  // A status of 0 means demangling succeeded. Otherwise the raw mangled name is printed.
  char* demangled = abi::__cxa_demangle(actual_type, nullptr, nullptr, &status);
  ABSL_RAW_LOG(FATAL, "%s: down_cast failed (actual type = %s)", what,
               status == 0 && demangled != nullptr ? demangled : actual_type);
  // Stops the process even if the raw FATAL log returns.
  __builtin_trap();
}

}  // namespace casts_internal
