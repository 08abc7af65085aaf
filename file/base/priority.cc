/*
 * Implements the Priority helpers as linear scans of the three-entry, ascending kNamedPriorities
 * table. The scans cover lookup by name or by value and rounding down to a named value. Flag
 * parsing and unparsing are built on those two lookups, and switches map priorities to and from
 * base::RequestPriority.
 */
#include "file/base/priority.h"

#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "file/base/request_priority.h"

namespace util {

const NamedPriority kNamedPriorities[3] = {
    {10, "besteffort"},
    {50, "expedited"},
    {100, "assured"},
};

bool String2Priority(absl::string_view name, Priority* priority) {
  for (const NamedPriority& named : kNamedPriorities) {
    // The comparison is exact, so "Assured" or " assured" fails to match.
    if (name == named.name) {
      *priority = named.value;
      return true;
    }
  }
  return false;
}

const char* Priority2String(Priority priority) {
  for (const NamedPriority& named : kNamedPriorities) {
    if (priority == named.value) return named.name;
  }
  return nullptr;
}

Priority CanonicalizePriority(Priority priority) {
  Priority canonical = kNamedPriorities[0].value;
  for (const NamedPriority& named : kNamedPriorities) {
    // The table is ascending, so the last entry not above `priority` wins. For example, 75 gives
    // 50, 250 gives 100, and 5 keeps the starting value of 10.
    if (named.value <= priority) canonical = named.value;
  }
  return canonical;
}

void GetAllPriorities(std::vector<Priority>* priorities) {
  priorities->clear();
  for (const NamedPriority& named : kNamedPriorities) priorities->push_back(named.value);
}

bool AbslParseFlag(absl::string_view text, Priority* priority, std::string* error) {
  if (String2Priority(text, priority)) return true;
  *error = absl::StrCat("Unknown priority ", text);
  return false;
}

std::string AbslUnparseFlag(Priority priority) {
  const char* name = Priority2String(priority);
  // A value with no name fails this CHECK and stops the process, so the null pointer is never
  // turned into a std::string.
  CHECK(name != nullptr) << "Priority " << priority << " has no name";
  return name;
}

base::RequestPriority Priority2RequestPriority(Priority priority) {
  switch (priority) {
    case 100:
      // Each named value maps to its request class, with true as the second constructor argument.
      return base::RequestPriority(base::RequestPriority::USER_FACING, true);
    case 50:
      return base::RequestPriority(base::RequestPriority::TRANSFER, true);
    case 10:
      return base::RequestPriority(base::RequestPriority::BEST_EFFORT, true);
    default:
      return base::RequestPriority();
  }
}

Priority RequestPriority2Priority(base::RequestPriority request_priority) {
  // Only the class number is read, so classes 2, 4 and 6 are matched by number and every other
  // class falls to 10.
  switch (static_cast<int>(request_priority.request_class())) {
    case 2:
      return 50;
    case 4:
    case 6:
      return 100;
    default:
      return 10;
  }
}

}  // namespace util
