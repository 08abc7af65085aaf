/*
 * Implements the two persisters declared in the header. One grows a caller's MemoryChunk and
 * forgets it on Close. The other writes through a C stdio FILE and flushes before closing.
 * Initialize may be called again, and it closes any earlier stream first.
 */
#include "i18n/input/engine/lib/internal/storage_persister.h"

#include <cstring>

namespace i18n_input {
namespace engine {

MemoryChunkStoragePersister::MemoryChunkStoragePersister(MemoryChunk* target) : target_(target) {
  // Dropping earlier contents makes the chunk hold only what is appended after construction.
  if (target_ != nullptr) target_->Free();
}

bool MemoryChunkStoragePersister::Append(const void* data, size_t n) {
  // Checked before the null tests, so appending nothing succeeds even with null data or after
  // Close.
  if (n == 0) return true;
  if (data == nullptr || target_ == nullptr) return false;
  const size_t old_size = target_->GetSize();
  // Rejects sizes whose sum would wrap, e.g. old_size 10 with n = SIZE_MAX - 5.
  if (n > ~size_t{0} - old_size || !target_->ResizeAlignedByPower2(old_size + n)) return false;
  // Read only after the resize, so it addresses the grown buffer.
  char* bytes = target_->GetBasePointer();
  if (bytes == nullptr) return false;
  std::memcpy(bytes + old_size, data, n);
  return true;
}

bool MemoryChunkStoragePersister::Flush() { return target_ != nullptr; }

bool MemoryChunkStoragePersister::Close() {
  const bool had_target = target_ != nullptr;
  target_ = nullptr;
  return had_target;
}

FileStoragePersister::~FileStoragePersister() {
  if (file_ != nullptr) {
    std::fflush(file_);
    std::fclose(file_);
  }
}

bool FileStoragePersister::Initialize(const std::string& file_name) {
  // A Close that fails on flush leaves file_ set, so the stream is closed here directly. A
  // successful Close has already cleared file_.
  if (file_ != nullptr && !Close() && file_ != nullptr) {
    // The old stream could not be flushed; it is dropped rather than leaked.
    std::fclose(file_);
    file_ = nullptr;
  }
  // "w" creates or truncates, "b" is binary; "e" asks the C library for close-on-exec where it
  // supports it.
  file_ = std::fopen(file_name.c_str(), "wbe");
  return file_ != nullptr;
}

bool FileStoragePersister::Append(const void* data, size_t n) {
  if (file_ == nullptr) return false;
  if (n == 0) return true;
  // A short fwrite counts as failure.
  return data != nullptr && std::fwrite(data, 1, n, file_) == n;
}

bool FileStoragePersister::Append(uint32_t value) { return Append(&value, sizeof(value)); }

bool FileStoragePersister::Flush() { return file_ != nullptr && std::fflush(file_) == 0; }

bool FileStoragePersister::Close() {
  if (!Flush()) return false;
  // file_ is cleared whatever fclose answers, since the stream cannot be used after fclose either
  // way.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed;
}

}  // namespace engine
}  // namespace i18n_input
