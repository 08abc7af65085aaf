/*
 * Out-of-line failure paths for the return-check macros. Every overload funnels into the
 * location-only one. That overload runs the optional process-wide failure action, chooses the
 * builder's log severity and writes the message prefix; the other overloads append the condition
 * or status text. Comparison failures arrive with a heap string built by `CheckOpMessageBuilder`
 * and the `MakeCheckOpValueString` overloads, and this file frees it after streaming it into the
 * builder.
 */
#include "util/task/contrib/status_macros/ret_check.h"

#include <atomic>
#include <sstream>
#include <string>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/die_if_null.h"

ABSL_FLAG(bool, ret_check_abort_on_failure, false,
          "Stop the process when a return check fails instead of returning an error.");

namespace util {
namespace internal_status_macros_ret_check {
namespace {

using FailureAction = void (*)(absl::SourceLocation);

// Stays null until `InstallMeterlyFailureAction` succeeds; acquire and release ordering make the
// installed pointer visible to failing threads.
std::atomic<FailureAction> g_meterly_failure_action{nullptr};

// Printable ASCII 32 to 126 prints quoted; anything else prints as `type_text` and the number. So
// '\x07' gives "char value 7" and a signed char -1 gives "signed char value -1".
void WriteCharValue(std::ostream* os, int value, const char* type_text) {
  if (value >= 32 && value <= 126) {
    (*os) << "'" << static_cast<char>(value) << "'";
  } else {
    (*os) << type_text << value;
  }
}

}  // namespace

StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location) {
  // The action runs before the builder is made, so it is reached even when a later conversion at
  // FATAL stops the process.
  if (FailureAction action = g_meterly_failure_action.load(std::memory_order_acquire)) {
    action(location);
  }
  StatusBuilder builder = InternalErrorBuilder(location);
  // The flag is read when the check fails, not when the builder is later converted.
  builder
      .LogAt(absl::GetFlag(FLAGS_ret_check_abort_on_failure) ? absl::LogSeverity::kFatal
                                                             : absl::LogSeverity::kError)
      .IncludeStackTraceInLog();
  builder << "RET_CHECK failure (" << location.file_name() << ":" << location.line() << ") ";
  return builder;
}

StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location, const char* condition) {
  StatusBuilder builder = RetCheckFailSlowPath(location);
  builder << condition << " ";
  return builder;
}

// The text is copied into the builder's stream by the nested call, so `condition` can be deleted
// once that call returns.
StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location, std::string* condition) {
  StatusBuilder builder = RetCheckFailSlowPath(location, condition->c_str());
  delete condition;
  return builder;
}

StatusBuilder RetCheckFailSlowPath(absl::SourceLocation location, const char* expression,
                                   const absl::Status& status) {
  StatusBuilder builder = RetCheckFailSlowPath(location);
  builder << expression << " returned " << StatusToString(status) << " ";
  return builder;
}

// compare_exchange_strong succeeds only while the slot still holds null, so a second install fails
// the CHECK. A null action is stopped earlier by ABSL_DIE_IF_NULL.
void InstallMeterlyFailureAction(FailureAction action) {
  FailureAction old_action = nullptr;
  // The line break after "(" is part of the check's text: "...strong( old_action, ...".
  // clang-format off
  CHECK(g_meterly_failure_action.compare_exchange_strong(
      old_action, ABSL_DIE_IF_NULL(action), std::memory_order_acq_rel));
  // clang-format on
}

void MakeCheckOpValueString(std::ostream* os, char value) {
  WriteCharValue(os, value, "char value ");
}

void MakeCheckOpValueString(std::ostream* os, signed char value) {
  WriteCharValue(os, value, "signed char value ");
}

void MakeCheckOpValueString(std::ostream* os, unsigned char value) {
  WriteCharValue(os, value, "unsigned char value ");
}

void MakeCheckOpValueString(std::ostream* os, std::nullptr_t) { (*os) << "nullptr"; }

void MakeCheckOpValueString(std::ostream* os, const char* value) {
  (*os) << (value == nullptr ? "nullptr" : value);
}

// The non-const, signed and unsigned pointer forms all route to the const char* overload. They
// print as C strings with the same null handling.
void MakeCheckOpValueString(std::ostream* os, char* value) {
  MakeCheckOpValueString(os, static_cast<const char*>(value));
}

void MakeCheckOpValueString(std::ostream* os, const signed char* value) {
  MakeCheckOpValueString(os, reinterpret_cast<const char*>(value));
}

void MakeCheckOpValueString(std::ostream* os, signed char* value) {
  MakeCheckOpValueString(os, reinterpret_cast<const char*>(value));
}

void MakeCheckOpValueString(std::ostream* os, const unsigned char* value) {
  MakeCheckOpValueString(os, reinterpret_cast<const char*>(value));
}

void MakeCheckOpValueString(std::ostream* os, unsigned char* value) {
  MakeCheckOpValueString(os, reinterpret_cast<const char*>(value));
}

// The stream belongs to the builder and is deleted in its destructor.
CheckOpMessageBuilder::CheckOpMessageBuilder(const char* expression_text)
    : stream_(new std::ostringstream) {
  (*stream_) << expression_text << " (";
}

CheckOpMessageBuilder::~CheckOpMessageBuilder() { delete stream_; }

std::ostream* CheckOpMessageBuilder::ForVar2() {
  (*stream_) << " vs. ";
  return stream_;
}

// Copies the text out, so the string outlives the builder; the std::string* overload of
// `RetCheckFailSlowPath` deletes it.
std::string* CheckOpMessageBuilder::NewString() {
  (*stream_) << ")";
  return new std::string(stream_->str());
}

}  // namespace internal_status_macros_ret_check
}  // namespace util
