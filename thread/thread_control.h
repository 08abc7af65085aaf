// The process switch that says whether background threads may be started, and setting a flag
// only while it keeps its default.
//
// A single-threaded tool calls AvoidBackgroundThreads() early; libraries ask
// BackgroundThreadsAllowed() before starting a helper thread. Once anyone has asked, the answer
// is fixed: turning background threads off afterwards stops the process ("Error: Attempt to make
// single threaded after threads started"). Thread-safe.
#ifndef THREAD_THREAD_CONTROL_H_
#define THREAD_THREAD_CONTROL_H_

namespace thread {

class DeprecatedThreadControl {
 public:
  // Whether background threads may be started (true unless turned off). Fixes the answer.
  static bool BackgroundThreadsAllowed();
  // Turns background threads off; only before anyone asked.
  static void AvoidBackgroundThreads();
};

// Sets command-line flag `name` to `value` unless the flag was already set; nulls count as empty
// texts. An unknown name or a value that does not parse changes nothing.
void SetFlagIfDefault(const char* name, const char* value);

}  // namespace thread

#endif  // THREAD_THREAD_CONTROL_H_
