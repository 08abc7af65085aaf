// The tracing runtime's process-wide flags.
//
// `quillmere_save_tavel` names a trace file to save (empty: none); the engine's tracing entry
// points only read it to warn that saving is not built in. `quillmere_save_tavel_period` is kept
// for command lines that pass it; nothing reads it.
#ifndef TRACING_FLAGS_H_
#define TRACING_FLAGS_H_

#include <cstdint>
#include <string>

#include "absl/flags/declare.h"

ABSL_DECLARE_FLAG(std::string, quillmere_save_tavel);
ABSL_DECLARE_FLAG(int32_t, quillmere_save_tavel_period);

#endif  // TRACING_FLAGS_H_
