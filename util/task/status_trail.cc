/*
 * Keeps two side records on a failure status as payloads: a trail of line and file-name pairs, and
 * a list of stack-trace texts, each a run of varint-length-prefixed fields. Every append reads the
 * whole record, extends the copy and sets it back. Every reader walks the record from the front
 * and stops at the first field that does not parse, keeping the entries before it. A process-wide
 * atomic, set by the flag's update hook, decides whether RecordStackTraceIfEnabled captures a
 * stack.
 */
#include "util/task/status_trail.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/base/optimization.h"
#include "absl/flags/flag.h"
#include "absl/strings/cord.h"
#include "absl/types/optional.h"
#include "base/debug_writers.h"
#include "base/stack_trace.h"
#include "util/coding/varint.h"
#include "util/task/error_space_payload.h"

// Keeps the atomic below in step with the flag each time the flag is updated.
ABSL_FLAG(bool, util_status_save_stack_trace, false,
          "Record the stack trace on every new failure status.")
    .OnUpdate([] {
      util::status_internal::SetAutomaticStackTraces(
          absl::GetFlag(FLAGS_util_status_save_stack_trace));
    });

namespace util {
namespace {

constexpr int kMaxStatusStackFrames = 20;

// Starts false, matching the flag's default; relaxed ordering is enough because nothing else is
// published with it.
std::atomic<bool> automatic_stack_traces{false};

// Both records are sequences of varint-prefixed fields. Records may arrive from outside the
// process inside status messages, so they are read with bounded readers and a malformed tail
// is ignored.
void AppendField(std::string* record, absl::string_view bytes) {
  // A field is its byte length as a 32-bit varint followed by the bytes, so "ab" becomes the
  // length 2 and then "ab".
  Varint::Append32(record, static_cast<uint32_t>(bytes.size()));
  record->append(bytes.data(), bytes.size());
}

absl::optional<absl::string_view> ReadField(absl::string_view& input) {
  // Parses a copy, so on a bad length or one longer than what remains `input` stays put; on
  // success `input` moves past the whole field.
  absl::string_view rest = input;
  absl::optional<uint32_t> length = status_internal::ParseVarint32(rest);
  if (!length.has_value() || *length > rest.size()) return absl::nullopt;
  input = rest.substr(*length);
  return rest.substr(0, *length);
}

std::string PayloadText(const absl::Status& status, absl::string_view url) {
  absl::optional<absl::Cord> payload = status.GetPayload(url);
  return payload.has_value() ? std::string(*payload) : std::string();
}

}  // namespace

std::vector<StatusSourceLocation> GetSourceLocations(const absl::Status& status) {
  std::vector<StatusSourceLocation> locations;
  const std::string record = PayloadText(status, status_internal::kSourceLocationsUrl);
  absl::string_view input = record;
  while (!input.empty()) {
    // Each entry is a bare varint line number followed by the file name as a field; a tail that
    // breaks either part ends the loop with the entries read so far.
    absl::optional<uint32_t> line = status_internal::ParseVarint32(input);
    if (!line.has_value()) break;
    absl::optional<absl::string_view> file = ReadField(input);
    if (!file.has_value()) break;
    locations.push_back({*line, std::string(*file)});
  }
  return locations;
}

std::vector<std::string> GetStackTraces(const absl::Status& status) {
  std::vector<std::string> traces;
  const std::string record = PayloadText(status, status_internal::kStackTracesUrl);
  absl::string_view input = record;
  while (!input.empty()) {
    absl::optional<absl::string_view> trace = ReadField(input);
    if (!trace.has_value()) break;
    traces.emplace_back(*trace);
  }
  return traces;
}

void AttachStackTrace(absl::Status* status, absl::string_view stack_trace) {
  if (status->ok()) return;
  std::string record = PayloadText(*status, status_internal::kStackTracesUrl);
  AppendField(&record, stack_trace);
  status->SetPayload(status_internal::kStackTracesUrl, absl::Cord(record));
}

ABSL_ATTRIBUTE_NOINLINE void SaveStackTraceToStatus(absl::Status* status, int max_depth, int skip) {
  if (status->ok()) return;
  base::SavedStackTrace stack;
  // Adding 1 drops this function's own frame, which the NOINLINE attribute and the tail-call block
  // keep on the stack; a negative `skip` counts as 0.
  stack.CreateCurrent(std::max(skip, 0) + 1);
  // A 30-frame stack with `max_depth` 50 keeps 20 frames; a negative `max_depth` keeps none,
  // leaving only the header.
  const int depth = std::min({stack.depth, std::max(max_depth, 0), kMaxStatusStackFrames});
  std::string trace = "Stack trace:\n";
  base::DumpPCAndStackTrace(nullptr, stack.frames, depth, base::DebugWriteToString, &trace);
  // Erasing first turns the append below into a replacement.
  status->ErasePayload(status_internal::kStackTracesUrl);
  AttachStackTrace(status, trace);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

namespace status_internal {

void SetAutomaticStackTraces(bool enabled) {
  automatic_stack_traces.store(enabled, std::memory_order_relaxed);
}

bool AutomaticStackTracesEnabled() {
  return automatic_stack_traces.load(std::memory_order_relaxed);
}

ABSL_ATTRIBUTE_NOINLINE void RecordStackTraceIfEnabled(absl::Status* status) {
  if (status->ok() || !AutomaticStackTracesEnabled()) return;
  // A skip of 1 drops this function's frame, on top of the one SaveStackTraceToStatus drops for
  // itself.
  SaveStackTraceToStatus(status, kMaxStatusStackFrames, 1);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

bool IsSideRecordUrl(absl::string_view type_url) {
  return type_url == kSourceLocationsUrl || type_url == kStackTracesUrl;
}

void AppendSourceLocation(absl::Status* status, absl::SourceLocation location) {
  if (*location.file_name() == '\0') return;  // an unknown location
  AppendSourceLocation(status, StatusSourceLocation{location.line(), location.file_name()});
}

void AppendSourceLocation(absl::Status* status, const StatusSourceLocation& location) {
  if (status->ok()) return;
  std::string record = PayloadText(*status, kSourceLocationsUrl);
  Varint::Append32(&record, location.line);
  AppendField(&record, location.file_name);
  status->SetPayload(kSourceLocationsUrl, absl::Cord(record));
}

void MergeStackTraces(absl::Status* to, const absl::Status& from) {
  absl::optional<absl::Cord> from_record = from.GetPayload(kStackTracesUrl);
  if (!from_record.has_value() || to->ok()) return;
  // Records are plain runs of fields, so joining the bytes gives a valid record with the traces of
  // `from` first.
  absl::Cord merged = *from_record;
  if (absl::optional<absl::Cord> to_record = to->GetPayload(kStackTracesUrl)) {
    merged.Append(*to_record);
  }
  to->SetPayload(kStackTracesUrl, std::move(merged));
}

std::string RenderStackTraces(const absl::Status& status) {
  std::string text;
  // Traces "A" and "B" render as "\nA\nB".
  for (const std::string& trace : GetStackTraces(status)) {
    text.append("\n");
    text.append(trace);
  }
  return text;
}

}  // namespace status_internal
}  // namespace util
