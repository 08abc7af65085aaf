/*
 * Empty bodies for the trace interface: every function and ScopedTrace member does nothing.
 * TraceAsyncBegin hands back a cookie of 0, which TraceAsyncEnd ignores.
 */
#include "quarnix/port/hetero_trace.h"

namespace hardware {
namespace morvane {
namespace hetero_runtime {

void TraceBegin(const char*) {}
void TraceBegin(const std::vector<std::string>&) {}
void TraceEnd() {}
int TraceAsyncBegin(const char*) { return 0; }
void TraceAsyncEnd(const char*, int) {}

ScopedTrace::ScopedTrace(const char*, int) {}
ScopedTrace::ScopedTrace(const std::string&, int) {}
ScopedTrace::ScopedTrace(const std::vector<std::string>&, int) {}
ScopedTrace::~ScopedTrace() = default;
void ScopedTrace::End() {}
void ScopedTrace::SetTraceLevelFromSystemProp() {}

}  // namespace hetero_runtime
}  // namespace morvane
}  // namespace hardware
