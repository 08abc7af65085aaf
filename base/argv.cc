/*
 * Keeps one process-wide record of the program's arguments: the argument list, the program name,
 * the arguments joined into one command line, and the byte sum of that line. SetArgv writes the
 * record only on its first call and hands it to ResetArgv, which rebuilds every field from the
 * given argv. The getters read the same record.
 */
#include "base/argv.h"

#include <cstring>

#include "absl/flags/internal/program_name.h"
#include "absl/strings/str_join.h"

namespace base {
namespace {

// The default argv0 is what the getters report until a call brings a non-null argv[0].
struct ArgvRecord {
  std::string argv0 = "UNKNOWN";
  std::string cmdline;
  std::vector<std::string> arguments;
  uint32_t argv_sum = 0;
  bool set_argv_done = false;
};

ArgvRecord& Record() {
  // The record is never deleted, so reads made during static destruction still find it.
  static ArgvRecord* record = new ArgvRecord();
  return *record;
}

}  // namespace

void SetArgv(int argc, const char* const* argv) {
  ArgvRecord& record = Record();
  if (record.set_argv_done) return;
  record.set_argv_done = true;
  ResetArgv(argc, argv);
}

void ResetArgv(int argc, const char* const* argv) {
  ArgvRecord& record = Record();
  // With argc 0 or a null argv[0], the program name keeps its earlier value. Only the argument
  // list, command line and sum are rebuilt.
  if (argc > 0 && argv[0] != nullptr) {
    absl::flags_internal::SetProgramInvocationName(argv[0]);
    record.argv0 = argv[0];
  }
  record.arguments.clear();
  // A null entry is recorded as an empty argument.
  for (int i = 0; i < argc; ++i) record.arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  record.cmdline = absl::StrJoin(record.arguments, " ");
  uint32_t sum = 0;
  // The sum wraps modulo 2^32. For example, "ab" gives 97 + 98 = 195.
  for (unsigned char c : record.cmdline) sum += c;
  record.argv_sum = sum;
}

const std::vector<std::string>& GetArgvs() { return Record().arguments; }
std::string GetArgv() { return Record().cmdline; }
const char* GetArgv0() { return Record().argv0.c_str(); }
const char* ProgramInvocationName() { return GetArgv0(); }

const char* ProgramInvocationShortName() {
  const char* name = GetArgv0();
  const char* slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

uint32_t GetArgvSum() { return Record().argv_sum; }

}  // namespace base
