/*
 * Tests the process variables through the shared registry. Value prints one registered variable in
 * text form, and each test checks exact lines. The first test covers version merging, the
 * once-only set-up and the docstrings made by GLOBAL_DOC. Others cover parsing of the
 * static-variable setting and CpuSpeed rounding. The resource-limit tests query everything into a
 * ListProto with QueryAll and read the rlimit entries from the first exporter run;
 * RegisterResourceLimitsOnce keeps its registration to one per process.
 */
#include "stats/io/internal/global_exported_variables.h"

#include <sys/resource.h>

#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/log/scoped_mock_log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iobuffer/iobuffer.h"
#include "stats/io/internal/exported_variable.h"
#include "stats/io/internal/expvar_formatter.h"
#include "stats/io/internal/resource.h"

namespace {

using ::testing::_;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Returns the printed value with its trailing newline.
std::string Value(absl::string_view name) {
  IOBuffer out;
  ExportedVariableList::Print(name, &out, ExportedVariableList::kEmitValues);
  return out.ToString();
}

TEST(GlobalExportedVariablesTest, SetupOnceAndVersions) {
  // Set before the first set-up call, the only call that reads the flag.
  absl::SetFlag(&FLAGS_static_exported_variables, "gv_a=1,gv_b{x=y}=two");
  SetupGlobalExportedVariables("1.0");
  SetupGlobalExportedVariables("1.0");
  SetupGlobalExportedVariables("2.0");
  // "1" is already contained in "1.0; 2.0", so it is not appended.
  SetupGlobalExportedVariables("1");
  SetupGlobalExportedVariables(nullptr);
  EXPECT_EQ(Value("version"), "\"1.0; 2.0\"\n");
  EXPECT_EQ(Value("gv_a"), "1\n");
  EXPECT_EQ(Value("gv_b{x=y}"), "two\n");
  EXPECT_EQ(Value("memory-address-size"), "64\n");
  EXPECT_EQ(Value("debug-binary"), "0\n");
  // The speed is measured at set-up, so it is expected to be nonzero.
  EXPECT_NE(Value("cpu-speed"), "0\n");
  EXPECT_EQ(Value("rlimit-infinity"), absl::StrCat(static_cast<int64_t>(RLIM_INFINITY), "\n"));
  // Each of these should carry a docstring naming the set-up file, as added by GLOBAL_DOC.
  for (absl::string_view name : {"build-timestamp-as-int", "build-target", "argv-sum",
                                 "target-name", "hidden-build-tool", "vplatform"}) {
    IOBuffer out;
    EXPECT_TRUE(ExportedVariableList::PrintSelected({name}, &out,
                                                    ExportedVariableList::kEmitDocstrings))
        << name;
    EXPECT_THAT(out.ToString(), HasSubstr("stats/io/internal/global_exported_variables:"));
  }
}

TEST(GlobalExportedVariablesTest, StaticVariables) {
  expvar::internal::ExportStaticVariables("gv_c=1;b");
  EXPECT_EQ(Value("gv_c"), "1;b\n");

  absl::ScopedMockLog log;
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _,
                       "Cannot parse --static_exported_variables, remainder: =x"));
  log.StartCapturingLogs();
  expvar::internal::ExportStaticVariables("gv_d=1,=x");
  log.StopCapturingLogs();
  // The pair before the unparsable remainder is still published.
  EXPECT_EQ(Value("gv_d"), "1\n");
}

TEST(GlobalExportedVariablesTest, CpuSpeed) {
  // 2400.0004 times 1e6 is 2400000400.
  EXPECT_EQ(expvar::internal::CpuSpeed(2400.0004), 2400000400);
  EXPECT_EQ(expvar::internal::CpuSpeed(0.0000005), 1) << "halves round away from zero";
}

// The rlimit variables of one all-variables query, with their docstrings.
struct Query {
  // The rlimit names from the first exporter run, in sweep order.
  std::vector<std::string> names;
  expvar::ListProto list;
  // Index in list of the first rlimit entry; -1 if none.
  int first_rlimit = -1;
  // Index of the entry named by QueryAll's argument; -1 when absent, as with the empty name.
  int last_registered = -1;
};

Query QueryAll(absl::string_view last_registered_name) {
  Query query;
  ExpVarAccumulateToListProto formatter(ExportedVariableList::kEmitValuesAndDocstrings,
                                        &query.list);
  // Sweeps registered variables and exporter output into one list; the first resource-limit test
  // relies on exporter entries coming after registered ones.
  ExportedVariableList::SweepAllVariables(&formatter);
  for (int i = 0; i < query.list.variable_size(); ++i) {
    const std::string& name = query.list.variable(i).name();
    if (name == last_registered_name) query.last_registered = i;
    // The first run of the exporter (another test may have registered a second one).
    const bool done = !query.names.empty() && query.names.back() == "rlimit-infinity";
    if (absl::StartsWith(name, "rlimit-") && !done) {
      if (query.first_rlimit < 0) query.first_rlimit = i;
      query.names.push_back(name);
    }
  }
  return query;
}

// Returns the first entry with the name, or null when there is none.
const expvar::VariableProto* Find(const Query& query, absl::string_view name) {
  for (const expvar::VariableProto& variable : query.list.variable()) {
    if (variable.name() == name) return &variable;
  }
  return nullptr;
}

void RegisterResourceLimitsOnce() {
  // A function-local static runs its initialiser once per process, however many tests call this.
  static const bool registered = (ResourceLimitExportVariables(), true);
  (void)registered;
}

TEST(ResourceLimitTest, ExporterPublishesEveryLimit) {
  RegisterResourceLimitsOnce();
  const int value = 1;
  ExportedVariable<int> registered("rl_registered", nullptr, &value);
  const Query query = QueryAll("rl_registered");
  const std::vector<std::string> want = {
      "rlimit-virtual-memory-bytes-current",    "rlimit-virtual-memory-bytes-maximum",
      "rlimit-core-file-bytes-current",         "rlimit-core-file-bytes-maximum",
      "rlimit-cpu-seconds-current",             "rlimit-cpu-seconds-maximum",
      "rlimit-data-segment-bytes-current",      "rlimit-data-segment-bytes-maximum",
      "rlimit-file-size-bytes-current",         "rlimit-file-size-bytes-maximum",
      "rlimit-memory-lock-bytes-current",       "rlimit-memory-lock-bytes-maximum",
      "rlimit-open-files-current",              "rlimit-open-files-maximum",
      "rlimit-processes-for-user-current",      "rlimit-processes-for-user-maximum",
      "rlimit-resident-set-size-bytes-current", "rlimit-resident-set-size-bytes-maximum",
      "rlimit-stack-size-bytes-current",        "rlimit-stack-size-bytes-maximum",
      "rlimit-infinity",
  };
  EXPECT_THAT(query.names, ElementsAreArray(want));
  EXPECT_GT(query.first_rlimit, query.last_registered) << "exporters follow registered variables";

  const expvar::VariableProto* open_files = Find(query, "rlimit-open-files-current");
  ASSERT_NE(open_files, nullptr);
  EXPECT_EQ(open_files->docstring(),
            "stats/io/internal/resource:50: Maximum number of files that can be opened by this "
            "process.");
  const expvar::VariableProto* infinity = Find(query, "rlimit-infinity");
  ASSERT_NE(infinity, nullptr);
  EXPECT_EQ(infinity->docstring(), "stats/io/internal/resource:79: Value of infinity, for an rlimit");
  EXPECT_EQ(infinity->int_value(), static_cast<int64_t>(RLIM_INFINITY));

  struct rlimit cpu;
  ASSERT_EQ(getrlimit(RLIMIT_CPU, &cpu), 0);
  // Only an unlimited CPU limit is expected to print the same number as "rlimit-infinity".
  if (cpu.rlim_cur == RLIM_INFINITY) {
    EXPECT_EQ(Find(query, "rlimit-cpu-seconds-current")->int_value(), infinity->int_value());
  }
}

TEST(ResourceLimitTest, QueriesSeeTheCurrentLimit) {
  RegisterResourceLimitsOnce();
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Requires headroom, so lowering the soft limit by one cannot fall below what the process needs.
  ASSERT_GT(saved.rlim_cur, 64u);
  struct rlimit lowered = saved;
  lowered.rlim_cur = saved.rlim_cur - 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // The exporter reads the limit during the query, so it sees the lowered value.
  const Query query = QueryAll("");
  // Restored before the checks, so a failing assertion cannot leave the limit lowered.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  const expvar::VariableProto* current = Find(query, "rlimit-open-files-current");
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->int_value(), static_cast<int64_t>(lowered.rlim_cur));
}

}  // namespace
