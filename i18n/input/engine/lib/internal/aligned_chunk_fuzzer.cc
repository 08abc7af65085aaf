// Reads arbitrary bytes as an aligned chunk container with every piece reader and the model
// templates, and decodes them as a varint string. Nothing may crash or read outside the input
// (the bytes sit in a heap block of exactly their size); a reader that succeeds must stay within
// the chunk.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/coding_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "testing/input_engine_storage_models.h"

namespace {

namespace buffer_utils = ::i18n_input::engine::buffer_utils;
namespace storage_utils = ::i18n_input::engine::storage_utils;
using ::i18n_input::engine::MemoryChunk;
using ::input_engine_testing::BlobFactory;
using ::input_engine_testing::ModelInterface;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Walks the chunk, choosing the next piece kind from the piece counter, until a read fails.
void WalkPieces(const MemoryChunk& chunk, size_t alignment) {
  const char* bytes = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  size_t offset = 0;
  for (int piece = 0; piece < 64; ++piece) {
    bool ok = false;
    size_t end = 0;  // the end of the bytes the piece read, which must lie in the chunk
    const size_t start = offset;
    switch (piece % 5) {
      case 0: {
        std::string name;
        ok = buffer_utils::ReadTypeNameFromPtrWithLengthHeaderAligned(bytes, size, alignment,
                                                                      &offset, &name);
        if (ok) Require(name.size() <= 128 && offset <= size);
        end = offset;
        break;
      }
      case 1: {
        std::string text;
        ok = buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(bytes, size, alignment,
                                                                    &offset, &text);
        end = start + 4 + text.size();
        break;
      }
      case 2: {
        MemoryChunk window;
        ok = buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, alignment, &offset,
                                                                    &window);
        if (ok && window.GetSize() > 0) {
          Require(window.GetConstBasePointer() >= bytes &&
                  window.GetConstBasePointer() + window.GetSize() <= bytes + size);
        }
        end = start;
        break;
      }
      case 3: {
        std::unique_ptr<ModelInterface> model(
            storage_utils::CreateModelWithNameHeaderAligned<ModelInterface, BlobFactory>(
                chunk, alignment, &offset));
        ok = model != nullptr;
        if (ok) Require(offset <= size && model->text().size() <= size);
        end = offset;
        break;
      }
      default: {
        char record[16];
        ok = buffer_utils::ReadFromPtrAligned(bytes, size, sizeof(record), alignment, &offset,
                                              record);
        end = start + sizeof(record);
        break;
      }
    }
    if (!ok) return;
    Require(end <= size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  MemoryChunk chunk;
  if (!i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  for (size_t alignment : {size_t{8}, size_t{4}, size_t{1}}) WalkPieces(chunk, alignment);

  std::vector<uint32_t> values;
  i18n_input::engine::coding_utils::DecodeUint32sFromString(
      std::string(reinterpret_cast<const char*>(data), size), &values);
  Require(values.size() <= size);
  return 0;
}
