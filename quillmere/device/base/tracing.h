// The engine's tracing entry points. This build has tracing compiled out: no thread is enabled
// and no trace is saved, so the trace scopes placed in the engine record nothing.
//
//   quillmere::device::InitializeTracing();  // warns when --quillmere_save_tavel is set
//   ...
//   quillmere::device::FlushTrace();         // nothing to flush
//
// Thread-safe.
#ifndef QUILLMERE_DEVICE_BASE_TRACING_H_
#define QUILLMERE_DEVICE_BASE_TRACING_H_

namespace quillmere {
namespace device {

// When --quillmere_save_tavel names a file, logs a WARNING that saving a trace is not built in;
// otherwise does nothing. Each call checks (and warns) again.
void InitializeTracing();

// Does nothing: no trace is ever recorded.
void FlushTrace();

}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_BASE_TRACING_H_
