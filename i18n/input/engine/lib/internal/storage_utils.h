// Turning files into chunks, and reading and writing models as pieces of the aligned chunk
// format (buffer_utils.h).
//
// A model type T has
//   size_t Load(const MemoryChunk&)              bytes consumed, 0 on failure
//   bool Persist(StoragePersisterInterface*) const
//   size_t GetSerializedSizeInBytes() const      equal to what Persist writes and Load consumes
// (versioned models take a `const DataVersionHeader&` in Load and GetSerializedSizeInBytes
// too), and, for named models, std::string GetClassName() const and a factory class whose static
// CreateByTypeName(const std::string&) returns a new, empty T or null.
//
//   size_t offset = 0;
//   std::unique_ptr<TrieInterface> trie(
//       CreateModelWithNameHeaderAligned<TrieInterface, TrieFactory>(file, 8, &offset));
//
// Models are given windows of the source chunk, so a model loaded from a mapped file reads the
// mapping in place. The loaders move the caller's offset only on success. Nothing here throws;
// only the two file helpers that return a chunk log.
#ifndef I18N_INPUT_ENGINE_LIB_INTERNAL_STORAGE_UTILS_H_
#define I18N_INPUT_ENGINE_LIB_INTERNAL_STORAGE_UTILS_H_

#include <cstddef>
#include <memory>
#include <string>

#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace storage_utils {

// Maps `file_name` read-only into `*out`. False, with `*out` unchanged and nothing logged, when
// the file is missing, empty or cannot be mapped.
bool CreateMemoryChunkFromReadonlyFileMMap(const std::string& file_name, MemoryChunk* out);

// Maps `file_name` read-only. On failure logs a warning and returns a handle on an empty buffer.
MemoryChunk CreateMemoryChunkFromFileNameByMMap(const std::string& file_name);

// Maps `length` bytes of `fd` from `offset` read-only; the descriptor stays the caller's. On
// failure logs a warning and returns a handle on an empty buffer.
MemoryChunk CreateMemoryChunkFromFileFdByMMap(int fd, int offset, int length);

namespace internal {

// Checks that a model which consumed `n` of the `remaining` bytes it was given still has its
// padding within them; stores the padded length.
inline bool FitsWithPadding(size_t n, size_t remaining, size_t alignment, size_t* padded) {
  if (n == 0 || n > remaining) return false;
  const size_t padding = buffer_utils::PaddingSize(n, alignment);
  if (padding > remaining - n) return false;
  *padded = n + padding;
  return true;
}

// The bytes from `offset` to the end of `chunk` as a window (empty when none remain).
inline MemoryChunk RestOfChunk(const MemoryChunk& chunk, size_t offset) {
  return chunk.GetSubChunk(offset, chunk.GetSize() - offset);
}

}  // namespace internal

// Loads `*model` from the chunk at `*offset` and moves the offset past the model and its
// padding. Returns the bytes the model consumed, or 0 (offset unchanged) when the model fails
// to load or its padding runs past the chunk. A model that loaded before its padding was found
// missing stays loaded; the caller discards it.
template <typename T>
size_t LoadModelFromMemoryChunkAligned(const MemoryChunk& chunk, size_t alignment, size_t* offset,
                                       T* model) {
  if (!buffer_utils::IsValidAlignment(alignment) || offset == nullptr || model == nullptr ||
      *offset > chunk.GetSize()) {
    return 0;
  }
  const size_t remaining = chunk.GetSize() - *offset;
  const size_t n = model->Load(internal::RestOfChunk(chunk, *offset));
  size_t padded = 0;
  if (!internal::FitsWithPadding(n, remaining, alignment, &padded)) return 0;
  *offset += padded;
  return n;
}

// As LoadModelFromMemoryChunkAligned for a model whose layout depends on the data's version
// header; also fails when the model consumed other than its serialized size for that version.
template <typename T>
size_t LoadModelWithVersionFromMemoryChunkAligned(const MemoryChunk& chunk,
                                                  const DataVersionHeader& version,
                                                  size_t alignment, size_t* offset, T* model) {
  if (!buffer_utils::IsValidAlignment(alignment) || offset == nullptr || model == nullptr ||
      *offset > chunk.GetSize()) {
    return 0;
  }
  const size_t remaining = chunk.GetSize() - *offset;
  const size_t n = model->Load(internal::RestOfChunk(chunk, *offset), version);
  size_t padded = 0;
  if (n != model->GetSerializedSizeInBytes(version) ||
      !internal::FitsWithPadding(n, remaining, alignment, &padded)) {
    return 0;
  }
  *offset += padded;
  return n;
}

// Appends the model's bytes and their padding.
template <typename T>
bool PersistModelAligned(const T& model, size_t alignment, StoragePersisterInterface* persister) {
  if (!buffer_utils::IsValidAlignment(alignment) || persister == nullptr) return false;
  const size_t size = model.GetSerializedSizeInBytes();
  return model.Persist(persister) &&
         persister->Append(kEmptyBuf, buffer_utils::PaddingSize(size, alignment));
}

// Appends the model's class name as a type-name header, then the model, both aligned to 8.
template <typename T>
bool PersistModelWithNameHeader8BytesAligned(const T& model,
                                             StoragePersisterInterface* persister) {
  return buffer_utils::PersistStringAligned(model.GetClassName(), 8, persister) &&
         PersistModelAligned(model, 8, persister);
}

// Creates a model of class `type_name` through `Factory` and loads it at `*offset`. Returns the
// new model (owned by the caller), or null when the factory does not know the name or the load
// fails; the offset moves only on success.
template <typename T, typename Factory>
T* CreateModelByTypeNameAligned(const MemoryChunk& chunk, const std::string& type_name,
                                size_t alignment, size_t* offset) {
  std::unique_ptr<T> model(Factory::CreateByTypeName(type_name));
  if (model == nullptr ||
      LoadModelFromMemoryChunkAligned(chunk, alignment, offset, model.get()) == 0) {
    return nullptr;
  }
  return model.release();
}

// Reads a type-name header and the model it names. Returns the new model or null; the offset
// moves past header, model and padding only on success.
template <typename T, typename Factory>
T* CreateModelWithNameHeaderAligned(const MemoryChunk& chunk, size_t alignment, size_t* offset) {
  if (offset == nullptr) return nullptr;
  size_t position = *offset;
  std::string type_name;
  if (!buffer_utils::ReadTypeNameFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), alignment, &position, &type_name)) {
    return nullptr;
  }
  T* model = CreateModelByTypeNameAligned<T, Factory>(chunk, type_name, alignment, &position);
  if (model != nullptr) *offset = position;
  return model;
}

}  // namespace storage_utils
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_LIB_INTERNAL_STORAGE_UTILS_H_
