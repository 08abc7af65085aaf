// StoragePersisterInterface: the writer that every model's Persist appends its bytes to, with
// an implementation that grows a MemoryChunk and one that writes a file.
//
//   MemoryChunk image;
//   MemoryChunkStoragePersister persister(&image);
//   if (!model.Persist(&persister)) ...  // `image` now holds exactly the appended bytes
//
// Errors: every call answers false on failure; nothing throws or logs. Bytes appended before a
// failing append stay in the target, so a caller that gets false discards the result.
// A persister is used by one thread at a time.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_STORAGE_PERSISTER_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_STORAGE_PERSISTER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {

class StoragePersisterInterface {
 public:
  virtual ~StoragePersisterInterface() = default;

  // Appends `n` bytes from `data`.
  virtual bool Append(const void* data, size_t n) = 0;
  virtual bool Flush() = 0;
  // Finishes writing; later appends fail.
  virtual bool Close() = 0;
};

// Appends to a caller's chunk, growing it by powers of two.
class MemoryChunkStoragePersister : public StoragePersisterInterface {
 public:
  // Empties `*target`, which then receives exactly the bytes appended. `target` is not owned
  // and must outlive the persister or its Close.
  explicit MemoryChunkStoragePersister(MemoryChunk* target);

  // Appending 0 bytes is always true; null data or a closed persister gives false.
  bool Append(const void* data, size_t n) override;
  // True while there is a target.
  bool Flush() override;
  // Forgets the target (which keeps its bytes); true when there was one.
  bool Close() override;

 private:
  MemoryChunk* target_;
};

// Writes a file through C stdio.
class FileStoragePersister : public StoragePersisterInterface {
 public:
  FileStoragePersister() = default;
  // Flushes and closes an open file, ignoring errors.
  ~FileStoragePersister() override;
  FileStoragePersister(const FileStoragePersister&) = delete;
  FileStoragePersister& operator=(const FileStoragePersister&) = delete;

  // Closes any open file and opens `file_name` for binary writing, truncating it. False when it
  // cannot be opened.
  bool Initialize(const std::string& file_name);

  // True when a file is open and takes all `n` bytes.
  bool Append(const void* data, size_t n) override;
  // Appends the 4 bytes of `value` as they lie in memory (little-endian).
  virtual bool Append(uint32_t value);
  // True when a file is open and flushing succeeds.
  bool Flush() override;
  // False, with the file still open, when flushing fails; otherwise closes the file and answers
  // whether that succeeded. False without a file.
  bool Close() override;

 private:
  FILE* file_ = nullptr;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_STORAGE_PERSISTER_H_
