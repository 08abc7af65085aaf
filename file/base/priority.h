// `util::Priority`: the priority of a file call as an int, with three named values (10
// "besteffort", 50 "expedited", 100 "assured"), their text forms for flags, and the mapping to and
// from `base::RequestPriority`.
#ifndef FILE_BASE_PRIORITY_H_
#define FILE_BASE_PRIORITY_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "file/base/request_priority.h"

namespace util {

using Priority = int;

struct NamedPriority {
  Priority value;
  const char* name;
};

// The named priorities in ascending order: {10, "besteffort"}, {50, "expedited"}, {100, "assured"}.
extern const NamedPriority kNamedPriorities[3];

// Sets `*priority` to the value named exactly (case-sensitively) by `name` and returns true;
// returns false and leaves `*priority` unchanged when no priority has that name.
bool String2Priority(absl::string_view name, Priority* priority);

// The name of a named value, or null for any other value.
const char* Priority2String(Priority priority);

// The largest named value not above `priority`; 10 for anything below 10.
Priority CanonicalizePriority(Priority priority);

// Replaces the content of `*priorities` with 10, 50 and 100.
void GetAllPriorities(std::vector<Priority>* priorities);

// Flag glue: parses a priority name with String2Priority (false with an error text otherwise), and
// unparses a named value to its name. Unparsing a value without a name is a programming error.
bool AbslParseFlag(absl::string_view text, Priority* priority, std::string* error);
std::string AbslUnparseFlag(Priority priority);

// Maps 100, 50 and 10 to the critical request classes USER_FACING, TRANSFER and BEST_EFFORT; any
// other value gives the default RequestPriority().
base::RequestPriority Priority2RequestPriority(Priority priority);

// Maps a request class to a priority (classes 2 -> 50, 4 and 6 -> 100, all others -> 10). The
// critical flag is ignored.
Priority RequestPriority2Priority(base::RequestPriority request_priority);

}  // namespace util

#endif  // FILE_BASE_PRIORITY_H_
