/*
 * Appends bytes to the Cord, either by copying them or by sharing the caller's memory.
 */
#include "platform/cord_byte_sink.h"

void NUVIOx_CordByteSink::Append(const char* data, size_t n) {
  cord_->Append(absl::string_view(data, n));
}

void NUVIOx_CordByteSink::AppendExternalMemory(absl::string_view data, void* arg,
                                               void (*release)(void*)) {
  // No node is created for empty data, so release runs immediately.
  if (data.empty()) {
    if (release != nullptr) release(arg);
    return;
  }
  cord_->Append(absl::MakeCordFromExternal(data, [arg, release](absl::string_view) {
    if (release != nullptr) release(arg);
  }));
}
