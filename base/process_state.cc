/*
 * Keeps a fixed table of notification names and exports a pointer to each entry. ReportChange
 * refuses a null message and otherwise logs the name and the detail at verbosity 1.
 */
#include "base/process_state.h"

#include "absl/log/log.h"
#include "absl/log/vlog_is_on.h"

namespace base {
namespace process_state {
namespace {

// Order matters: the exported constants below pick entries by index, so kTestStart is entry 3,
// "TestStart".
const NotificationMessage notification_messages[] = {
    {"InitVorpexDone"}, {"AppInitDone"}, {"TestSuiteStart"}, {"TestStart"},
    {"TestEnd"},        {"TestSuiteEnd"}, {"ShutdownBegin"},
};

}  // namespace

const NotificationMessage* const kInitVorpexDone = &notification_messages[0];
const NotificationMessage* const kAppInitDone = &notification_messages[1];
const NotificationMessage* const kTestSuiteStart = &notification_messages[2];
const NotificationMessage* const kTestStart = &notification_messages[3];
const NotificationMessage* const kTestEnd = &notification_messages[4];
const NotificationMessage* const kTestSuiteEnd = &notification_messages[5];
const NotificationMessage* const kShutdownBegin = &notification_messages[6];

bool ReportChange(const NotificationMessage* message, const char* detail) {
  if (message == nullptr) return false;
  if (VLOG_IS_ON(1)) {
    VLOG(1) << "Process state change notification: " << message->name << " "
            << (detail != nullptr ? detail : "");
  }
  return true;
}

}  // namespace process_state
}  // namespace base
