// Splits the text of a Linux /proc/<pid>/stat line into its fields, lazily, and returns typed
// fields (indices as in proc(5): 0 pid, 1 the name in its parentheses, 2 the state, 3 and on the
// numbers).
//
//   base::ParsedProcessStat stat(std::move(line));
//   absl::StatusOr<uint64_t> utime = stat.GetUnsignedIntField(13);
//
// The line is outside data: every problem (no parentheses, too few fields, a field that is not a
// number, an index of the wrong kind) is an error status; nothing is logged. The process name may
// itself hold parentheses and blanks: it runs from the first '(' to the last ')'.
//
// An object belongs to one thread.
#ifndef BASE_AUXILIARY_PARSED_PROCESS_STAT_H_
#define BASE_AUXILIARY_PARSED_PROCESS_STAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace base {

class ParsedProcessStat {
 public:
  explicit ParsedProcessStat(std::string stat_line) : stat_line_(std::move(stat_line)) {}
  ParsedProcessStat(const ParsedProcessStat&) = delete;
  ParsedProcessStat& operator=(const ParsedProcessStat&) = delete;

  // Makes sure fields 0 to count - 1 are split off. INVALID_ARGUMENT when the line lacks them.
  absl::Status EnsureFieldsParsed(size_t count);

  // Field 1, parentheses included.
  absl::StatusOr<absl::string_view> GetComm();
  // Field 2, which must be one character.
  absl::StatusOr<char> GetState();
  // A numeric field. INVALID_ARGUMENT when `index` is not a field of that kind (or the line is
  // short); FAILED_PRECONDITION when its text is not a number.
  absl::StatusOr<int64_t> GetSignedIntField(size_t index);
  absl::StatusOr<uint64_t> GetUnsignedIntField(size_t index);

 private:
  absl::Status FindParentheses();

  const std::string stat_line_;
  std::vector<absl::string_view> fields_;
  size_t open_ = std::string::npos;
  size_t close_ = std::string::npos;
};

}  // namespace base

#endif  // BASE_AUXILIARY_PARSED_PROCESS_STAT_H_
