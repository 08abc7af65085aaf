// Appending memory blocks, and strings through memory blocks, to an IOBuffer without copying.
#include <memory>
#include <string>
#include <utility>

#include "iobuffer/iobuffer.h"
#include "strings/memblock.h"

namespace {

// Release function of appended blocks: deletes the block through its virtual destructor.
void DeleteBlock(void* block) { delete static_cast<NUVIOx_strings::MemBlock*>(block); }

}  // namespace

void IOBuffer::AppendStringDestructive(std::string* s) {
  auto* block =
      new NUVIOx_strings::StringDataMemBlock(std::make_unique<std::string>(std::move(*s)));
  s->clear();
  AppendMemBlock(block);
}

void IOBuffer::AppendMemBlock(NUVIOx_strings::MemBlock* block) {
  DataBuffer::AppendExternalMemory(absl::string_view(block->data(), block->length()), block,
                                   &DeleteBlock);
  SnarfLineFeed();
}
