/*
 * Maps files read-only through FileMMapFactory and wraps the map in a MemoryChunk. The bool
 * version reports failure and leaves *out untouched. The two versions that return a chunk log a
 * warning on failure and wrap a null map, which the header describes as a handle on an empty
 * buffer.
 */
#include "i18n/input/engine/lib/internal/storage_utils.h"

#include "absl/log/log.h"
#include "i18n/input/engine/lib/internal/file_mmap.h"

namespace i18n_input {
namespace engine {
namespace storage_utils {

bool CreateMemoryChunkFromReadonlyFileMMap(const std::string& file_name, MemoryChunk* out) {
  if (out == nullptr) return false;
  MMap* map = FileMMapFactory::Create(file_name, MMap::READ_ONLY, /*create_if_missing=*/false,
                                      /*size=*/0, /*status=*/nullptr);
  if (map == nullptr) return false;
  *out = MemoryChunk(map);
  return true;
}

MemoryChunk CreateMemoryChunkFromFileNameByMMap(const std::string& file_name) {
  MMap* map = FileMMapFactory::Create(file_name, MMap::READ_ONLY, /*create_if_missing=*/false,
                                      /*size=*/0, /*status=*/nullptr);
  if (map == nullptr) LOG(WARNING) << "Cannot create mmap from the file: " << file_name;
  return MemoryChunk(map);
}

MemoryChunk CreateMemoryChunkFromFileFdByMMap(int fd, int offset, int length) {
  MMap* map = FileMMapFactory::CreateByFileDescriptor(fd, offset, length, MMap::READ_ONLY,
                                                      /*status=*/nullptr);
  if (map == nullptr) LOG(WARNING) << "Cannot create mmap from fd: " << fd;
  return MemoryChunk(map);
}

}  // namespace storage_utils
}  // namespace engine
}  // namespace i18n_input
