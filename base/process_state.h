// Process state-change notifications: named moments in a process's life (start-up done, tests
// starting and ending, shutdown) that code reports as they happen. Reports are logged at
// verbosity 1 and otherwise only acknowledged. Thread-safe.
#ifndef BASE_PROCESS_STATE_H_
#define BASE_PROCESS_STATE_H_

namespace base {
namespace process_state {

struct NotificationMessage {
  const char* name;
};

extern const NotificationMessage* const kInitVorpexDone;
extern const NotificationMessage* const kAppInitDone;
extern const NotificationMessage* const kTestSuiteStart;
extern const NotificationMessage* const kTestStart;
extern const NotificationMessage* const kTestEnd;
extern const NotificationMessage* const kTestSuiteEnd;
extern const NotificationMessage* const kShutdownBegin;

// Reports `message` with an optional `detail` (may be null). False for a null message.
bool ReportChange(const NotificationMessage* message, const char* detail);

}  // namespace process_state
}  // namespace base

#endif  // BASE_PROCESS_STATE_H_
