// Receives timing events from an interpreter. With a profiler set (Interpreter::SetProfiler),
// Invoke opens one OPERATOR_INVOKE_EVENT per node, whose first metadata value is the node index
// and second the subgraph index, and closes it when the node's kernel returns.

#ifndef TENSORFLOW_LITE_CORE_API_PROFILER_H_
#define TENSORFLOW_LITE_CORE_API_PROFILER_H_

#include <cstdint>

namespace tflite {

class Profiler {
 public:
  enum class EventType {
    DEFAULT = 1,
    OPERATOR_INVOKE_EVENT = 2,
    DELEGATE_OPERATOR_INVOKE_EVENT = 4,
    GENERAL_RUNTIME_INSTRUMENTATION_EVENT = 8,
  };

  virtual ~Profiler() = default;

  // Opens an event; the returned handle goes to EndEvent.
  virtual uint32_t BeginEvent(const char* tag, EventType event_type, int64_t event_metadata1,
                              int64_t event_metadata2) = 0;
  virtual void EndEvent(uint32_t event_handle) = 0;
  // Records a finished event in one call.
  virtual void AddEvent(const char* tag, EventType event_type, uint64_t elapsed_time,
                        int64_t event_metadata1, int64_t event_metadata2) {
    (void)tag;
    (void)event_type;
    (void)elapsed_time;
    (void)event_metadata1;
    (void)event_metadata2;
  }
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_CORE_API_PROFILER_H_
