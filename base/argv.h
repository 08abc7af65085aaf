// The process's recorded argument vector: the program name, the command line as one text and
// its byte sum, for diagnostics and for flag texts that name programs.
//
// The first flag parse records the arguments (SetArgv); ResetArgv records them again. There is
// no lock: the record is written during start-up on one thread and only read afterwards.
#ifndef BASE_ARGV_H_
#define BASE_ARGV_H_

#include <cstdint>
#include <string>
#include <vector>

namespace base {

// Records `argv[0..argc)` unless a record was already made by SetArgv.
void SetArgv(int argc, const char* const* argv);
// Records `argv[0..argc)`, replacing any earlier record, and makes `argv[0]` the flag library's
// program invocation name.
void ResetArgv(int argc, const char* const* argv);

// The recorded arguments.
const std::vector<std::string>& GetArgvs();
// The recorded arguments joined by single blanks; empty before any record.
std::string GetArgv();
// The recorded program name; "UNKNOWN" before any record.
const char* GetArgv0();
const char* ProgramInvocationName();
// The program name after its last '/'.
const char* ProgramInvocationShortName();
// The sum of the unsigned bytes of GetArgv(), modulo 2^32.
uint32_t GetArgvSum();

}  // namespace base

#endif  // BASE_ARGV_H_
