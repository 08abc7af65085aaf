// The trace interface of heterogeneous runtimes. Every operation is a no-op: the engine opens
// traces around interpreter invocations, and nothing collects them.
//
//   hetero_runtime::ScopedTrace trace("Quarnix::Translator::Encoder", 0);
//   ...
//   trace.End();
#ifndef QUARNIX_PORT_HETERO_TRACE_H_
#define QUARNIX_PORT_HETERO_TRACE_H_

#include <string>
#include <vector>

namespace hardware {
namespace morvane {
namespace hetero_runtime {

void TraceBegin(const char* name);
void TraceBegin(const std::vector<std::string>& names);
void TraceEnd();
// Always 0.
int TraceAsyncBegin(const char* name);
void TraceAsyncEnd(const char* name, int cookie);

class ScopedTrace {
 public:
  ScopedTrace(const char* name, int level);
  ScopedTrace(const std::string& name, int level);
  ScopedTrace(const std::vector<std::string>& names, int level);
  ScopedTrace(const ScopedTrace&) = delete;
  ScopedTrace& operator=(const ScopedTrace&) = delete;
  ~ScopedTrace();

  // May be called any number of times.
  void End();
  void SetTraceLevelFromSystemProp();
};

}  // namespace hetero_runtime
}  // namespace morvane
}  // namespace hardware

#endif  // QUARNIX_PORT_HETERO_TRACE_H_
