/*
 * Publishes the variables that describe the process. SetupGlobalExportedVariables holds one mutex
 * while it merges each caller's version into a shared text. Only on its first call does it create
 * the "version" variable, the build and machine variables, and the constant variables parsed from
 * --static_exported_variables, then hand over to SetupOtherGlobalExportedVariables and
 * ResourceLimitExportVariables. Every variable is allocated with new and never deleted. Most read
 * their value through a function, the rest through pointers to the file-level statics below.
 * "version" is created with SetupMutex as its guard, the same mutex that covers appends to its
 * text.
 */
#include "stats/io/internal/global_exported_variables.h"

#include <cmath>
#include <functional>
#include <string>

#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/synchronization/mutex.h"
#include "base/argv.h"
#include "base/timer.h"
#include "platform/build_data.h"
#include "re2/re2.h"
#include "stats/io/internal/exported_map.h"
#include "stats/io/internal/exported_variable.h"
#include "stats/io/internal/resource.h"

// An empty default means no static variables are published.
ABSL_FLAG(std::string, static_exported_variables, "", "");

namespace {

// Stringizing __LINE__ directly would give the text "__LINE__". Going through GLOBAL_DOC_LINE
// expands it to the number first.
#define GLOBAL_DOC_LINE_TEXT(line) #line
#define GLOBAL_DOC_LINE(line) GLOBAL_DOC_LINE_TEXT(line)
// A docstring that names this file and the line of the variable.
#define GLOBAL_DOC(text) \
  "\001stats/io/internal/global_exported_variables:" GLOBAL_DOC_LINE(__LINE__) ": " text

// Serialises the set-up and guards the version text. Never destroyed: a late reader of
// "version" may print it while the process exits.
absl::Mutex* SetupMutex() {
  static absl::Mutex* const mu = new absl::Mutex;
  return mu;
}

// Allocated on the first set-up call and extended by later ones; the "version" variable points at
// it.
std::string* version_text = nullptr;  // guarded by SetupMutex()
bool already_called = false;          // guarded by SetupMutex()
// Never assigned in this file, so "debug-binary" prints 0.
int debug_status = 0;
long long cpu_speed = 0;  // NOLINT(runtime/int): the variable type publishes long long
int memory_address_size = 0;

// The variable is heap-allocated and never deleted, so it stays registered for the life of the
// process.
template <typename T>
void Export(absl::string_view name, std::function<T()> source, const char* docstring) {
  new ExportedVariable<T>(name, nullptr, std::move(source), docstring);
}

void ExportString(absl::string_view name, absl::string_view (*source)(),
                  const char* docstring) {
  // Fixing T to string_view lets a plain function pointer convert to the std::function.
  Export<absl::string_view>(name, source, docstring);
}

// Variables whose source may be empty: created only when it is not.
void ExportIfNotEmpty(absl::string_view name, absl::string_view (*source)(),
                      const char* docstring) {
  // The source is read once, here. If it is empty at set-up the variable is never created,
  // whatever the source returns later.
  if (!source().empty()) ExportString(name, source, docstring);
}

void ExportBuildInformation() {
  namespace build = NUVIOx_BuildData;
  ExportString("build-timestamp", build::Timestamp,
               GLOBAL_DOC("the time at which the binary was built, as a human-readable string"));
  Export<long>("build-timestamp-as-int", build::TimestampAsInt,  // NOLINT(runtime/int)
               GLOBAL_DOC("(time_t) the time at which the binary was built"));
  ExportString("build-changelist", build::Changelist,
               GLOBAL_DOC("the P4 changelist at which the binary was built"));
  // Narrows the baseline changelist to int for an int variable.
  Export<int>(
      "build-baseline-changelist",
      [] { return static_cast<int>(build::BaselineChangelistAsInt()); },
      GLOBAL_DOC("the baseline changelist with which the binary was built"));
  ExportString("build-client-status", build::ClientStatusAsString,
               GLOBAL_DOC("the status of the P4 client in which the binary was built"));
  ExportString("build-target", build::BuildTarget,
               GLOBAL_DOC("the file path for where this binary was originally built, usually "
                          "relative to the root of the source tree"));
  Export<std::string>("argv", base::GetArgv,
                      GLOBAL_DOC("the full argument vector used to start the process"));
  Export<unsigned int>("argv-sum", base::GetArgvSum,
                       GLOBAL_DOC("a checksum of the argument vector"));
  ExportString("target-name", build::TargetName,
               GLOBAL_DOC("the build target name for this binary"));
  ExportString("version-info", build::TargetName,
               GLOBAL_DOC("DEPRECATED: identical to target-name"));
  ExportString("hidden-build-info", build::BuildInfo, GLOBAL_DOC("who and where built this binary"));
  ExportString("hidden-build-tool", build::BuildTool,
               GLOBAL_DOC("the tool used to build this binary"));
  ExportString("hidden-build-id", build::BuildId, GLOBAL_DOC("the Build ID of this binary"));
  ExportString("build-fdo-type", build::FdoType,
               GLOBAL_DOC("fdo type with which this binary was built"));
  ExportString("build-lto-type", build::LtoType,
               GLOBAL_DOC("the link-time optimization type with which this binary was built, "
                          "so that users can see whether their server is built with ThinLTO"));
  ExportString("build-propeller-type", build::PropellerType,
               GLOBAL_DOC("the Propeller optimization type with which this binary was built, "
                          "so that users can see whether their server is built with Propeller"));
  Export<bool>("build-has-pdproto", build::HasProfileDrivenProtobuf,
               GLOBAL_DOC("whether this binary is built with profile-driven protobuf "
                          "optimization"));
  ExportString("vplatform", build::VPlatform,
               GLOBAL_DOC("the compiler/target-cpu combination used to compile this binary"));
  // Published through a pointer, so a print reads debug_status as it is at that moment.
  new ExportedVariable<int>("debug-binary", nullptr, &debug_status,
                            GLOBAL_DOC("1 if this is a debug binary, 0 otherwise"));
  // The label variable and the label map exist only when the build has a label.
  if (!build::BuildLabel().empty()) {
    ExportString("build-label", build::BuildLabel, GLOBAL_DOC("a build label for this binary"));
    auto* label_map = new ExportedVariableMap(
        "build-label-map", "version",
        GLOBAL_DOC("a build label for this binary, as a label that the monitoring system knows "
                   "how to interpret and use"));
    // The map under label "version" gets one entry, the label text with value 1.
    label_map->SetValue(build::BuildLabel(), 1);
  }
  ExportIfNotEmpty("build-depot-path", build::BuildDepotPath,
                   GLOBAL_DOC("the perforce depot path of source code tree"));
  ExportIfNotEmpty("build-client", build::BuildClient, GLOBAL_DOC("perforce client name"));
}

void ExportMachine() {
  // Init must run before cycles_per_usec_ is read.
  CycleTimerRoot::Init();
  // For example, 2400.0004 cycles per microsecond gives 2400000400.
  cpu_speed = expvar::internal::CpuSpeed(CycleTimerRoot::cycles_per_usec_);
  new ExportedVariable<long long>("cpu-speed", nullptr, &cpu_speed,  // NOLINT(runtime/int)
                                  GLOBAL_DOC("the clock speed of the system's CPU(s)"));
  memory_address_size = 64;
  new ExportedVariable<int>("memory-address-size", nullptr, &memory_address_size,
                            GLOBAL_DOC("64 for a 64-bit binary, 32 otherwise"));
}

}  // namespace

// Version merging, for example: calls with "1.0", "1.0", "2.0" and "1" leave "1.0; 2.0". The
// repeated "1.0" is already present, and "1" is skipped because it is a substring of the text.
// Null and empty versions add nothing.
void SetupGlobalExportedVariables(const char* version) {
  absl::MutexLock lock(SetupMutex());
  if (version_text == nullptr) version_text = new std::string;
  if (version != nullptr && version[0] != '\0' && !absl::StrContains(*version_text, version)) {
    if (!version_text->empty()) version_text->append("; ");
    version_text->append(version);
  }
  // Every call after the first only extends the version text.
  if (already_called) return;
  already_called = true;

  // SetupMutex guards this variable, so a print of "version" waits for an append in progress and
  // never reads a half-updated string.
  new ExportedVariable<std::string>("version", SetupMutex(), version_text,
                                    GLOBAL_DOC("this binary's version string"));
  ExportBuildInformation();
  ExportMachine();
  // The flag is read only on the first call; later changes to it have no effect.
  expvar::internal::ExportStaticVariables(absl::GetFlag(FLAGS_static_exported_variables));
  SetupOtherGlobalExportedVariables();
  ResourceLimitExportVariables();
}

namespace expvar {
namespace internal {

void ExportStaticVariables(absl::string_view setting) {
  // Consume below advances rest past each matched pair.
  re2::StringPiece rest(setting.data(), setting.size());
  while (!rest.empty()) {
    // The name is one or more characters other than '=' and '{', with an optional "{...}" label
    // block. The value runs up to the next comma, and one trailing comma is eaten. "gv_b{x=y}=two"
    // gives the name "gv_b{x=y}" and the value "two". A ';' is part of the value, so "gv_c=1;b"
    // gives "1;b".
    const RE2 pair("([^={]+(?:\\{[^}]+\\})?)=([^,]+),?");
    std::string name, value;
    // Consume matches only at the start of rest. In "gv_d=1,=x" the first pair is published, then
    // "=x" fails because a name needs at least one character. The error is logged with that
    // remainder and parsing stops, while earlier pairs stay.
    if (!RE2::Consume(&rest, pair, &name, &value)) {
      LOG(ERROR) << "Cannot parse --static_exported_variables, remainder: "
                 << absl::string_view(rest.data(), rest.size());
      return;
    }
    // The value string is allocated here and stays alive with the variable, which is never
    // deleted.
    new ExportedVariable<std::string>(
        name, nullptr, new std::string(value),
        GLOBAL_DOC("Auto-generated /varz variable from flag --static_exported_variables"));
  }
}

// llround rounds halves away from zero: 0.0000005 cycles per microsecond gives 1.
int64_t CpuSpeed(double cycles_per_usec) { return std::llround(cycles_per_usec * 1e6); }

}  // namespace internal
}  // namespace expvar
