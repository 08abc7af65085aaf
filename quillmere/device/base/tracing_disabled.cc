/*
 * Tracing stubs for builds without TAVEL: `InitializeTracing` only warns when a save file is
 * requested, and `FlushTrace` does nothing.
 */
#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "quillmere/device/base/tracing.h"
#include "tracing/flags.h"

namespace quillmere {
namespace device {

void InitializeTracing() {
  if (absl::GetFlag(FLAGS_quillmere_save_tavel).empty()) return;
  LOG(WARNING) << "TAVEL trace save requested but TAVEL is not compiled in. "
               << "Enable by building with --define=GLOBAL_TAVEL_ENABLE=1.";
}

void FlushTrace() {}

}  // namespace device
}  // namespace quillmere
