/*
 * Parses a /proc/<pid>/stat line on demand. Fields are cut off one at a time as string_views into
 * the const stat_line_, and only as far as the highest field asked for. The cut fields stay in
 * fields_, so a later request resumes where the last one stopped. FindParentheses locates the
 * name's bounds the first time field 0 or 1 is needed. Each typed getter checks the index kind
 * first, then asks EnsureFieldsParsed for enough fields, then converts the text.
 */
#include "base/auxiliary/parsed_process_stat.h"

#include <algorithm>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"

namespace base {
namespace {

// This is the highest index that either numeric getter accepts.
constexpr size_t kLastKnownField = 51;

// Fields 0 and 51 are signed, so GetSignedIntField accepts them. Fields 1 and 2 appear in neither
// list.
bool IsSignedField(size_t index) {
  static constexpr size_t kSigned[] = {0,  3,  4,  5,  6,  7,  15, 16, 17,
                                       18, 19, 20, 23, 37, 38, 43, 51};
  return std::find(std::begin(kSigned), std::end(kSigned), index) != std::end(kSigned);
}

bool IsUnsignedField(size_t index) {
  // Indices 0 to 2 and anything above 51 are rejected. For example, 52 gives INVALID_ARGUMENT
  // before the line is even split.
  return index >= 3 && index <= kLastKnownField && !IsSignedField(index);
}

}  // namespace

absl::Status ParsedProcessStat::FindParentheses() {
  // The first '(' and the last ')' bound the name. In "1 (a) b) S", the name is "(a) b)".
  open_ = stat_line_.find('(');
  if (open_ == std::string::npos) {
    return absl::InvalidArgumentError(
        absl::StrCat("No '(' in the given /proc/*/stat contents: ", stat_line_));
  }
  close_ = stat_line_.rfind(')');
  if (close_ == std::string::npos) {
    return absl::InvalidArgumentError(
        absl::StrCat("No ')' in the given /proc/*/stat contents: ", stat_line_));
  }
  if (close_ < open_) {
    return absl::InvalidArgumentError(absl::StrCat("')' at position ", close_,
                                                   " precedes '(' at position ", open_,
                                                   " in the given /proc/*/stat contents: ",
                                                   stat_line_));
  }
  return absl::OkStatus();
}

absl::Status ParsedProcessStat::EnsureFieldsParsed(size_t count) {
  const absl::string_view line = stat_line_;
  // The parentheses are looked up only while fields 0 or 1 are still missing. Later calls reuse
  // open_ and close_.
  if (fields_.empty() || (count > 1 && fields_.size() < 2)) {
    if (absl::Status found = FindParentheses(); !found.ok()) return found;
  }
  if (fields_.empty()) {
    // Field 0 is whatever precedes '(', with whitespace stripped. For "12 (x) S", that is "12".
    fields_.push_back(absl::StripAsciiWhitespace(line.substr(0, open_)));
  }
  if (count > 1 && fields_.size() < 2) {
    fields_.push_back(line.substr(open_, close_ - open_ + 1));
  }
  while (fields_.size() < count) {
    const absl::string_view last = fields_.back();
    // The scan restarts from the byte after the last field, found by pointer difference into the
    // line. This works because every field views stat_line_ itself.
    size_t pos = static_cast<size_t>(last.data() + last.size() - line.data());
    while (pos < line.size() && absl::ascii_isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    size_t end = pos;
    while (end < line.size() && !absl::ascii_isspace(static_cast<unsigned char>(line[end]))) ++end;
    // A request past the end of the line stops here. The fields already cut stay in place. The
    // count in the message is fields_.size() at that point: in "1 (a) S 1 2" there are 5.
    if (end == pos) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Stat line '", stat_line_, "' has fewer than ", fields_.size(),
          " fields, but field at index ", count - 1, " was requested."));
    }
    fields_.push_back(line.substr(pos, end - pos));
  }
  return absl::OkStatus();
}

absl::StatusOr<absl::string_view> ParsedProcessStat::GetComm() {
  if (absl::Status parsed = EnsureFieldsParsed(2); !parsed.ok()) return parsed;
  return fields_[1];
}

absl::StatusOr<char> ParsedProcessStat::GetState() {
  if (absl::Status parsed = EnsureFieldsParsed(3); !parsed.ok()) return parsed;
  if (fields_[2].size() != 1) {
    return absl::InvalidArgumentError(
        absl::StrCat("Status field is '", fields_[2], "', expected a single character."));
  }
  return fields_[2][0];
}

absl::StatusOr<int64_t> ParsedProcessStat::GetSignedIntField(size_t index) {
  if (!IsSignedField(index)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Field with index ", index, " is not a signed integer."));
  }
  if (absl::Status parsed = EnsureFieldsParsed(index + 1); !parsed.ok()) return parsed;
  int64_t value;
  // SimpleAtoi rejects trailing text. For example, "12x" gives FAILED_PRECONDITION.
  if (!absl::SimpleAtoi(fields_[index], &value)) {
    return absl::FailedPreconditionError(
        absl::StrCat("Could not parse field ", index, " (", fields_[index], ") as a number."));
  }
  return value;
}

absl::StatusOr<uint64_t> ParsedProcessStat::GetUnsignedIntField(size_t index) {
  if (!IsUnsignedField(index)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Field with index ", index, " is not an unsigned integer."));
  }
  if (absl::Status parsed = EnsureFieldsParsed(index + 1); !parsed.ok()) return parsed;
  uint64_t value;
  // Unsigned parsing rejects a leading '-'. For example, "-8" in field 10 gives
  // FAILED_PRECONDITION.
  if (!absl::SimpleAtoi(fields_[index], &value)) {
    return absl::FailedPreconditionError(
        absl::StrCat("Could not parse field ", index, " (", fields_[index], ") as a number."));
  }
  return value;
}

}  // namespace base
