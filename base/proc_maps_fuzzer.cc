// Feeds arbitrary text to the maps-line parser, line by line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/proc_maps_iterator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t begin = 0;
  // The <= also parses the empty text after a trailing newline, and treats an empty input as one
  // empty line.
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    uint64_t start, stop, offset;
    int64_t inode;
    char* flags;
    char* filename;
    int dev;
    // ParseLine writes NULs into the line, so it gets a mutable copy; &line[0] of an empty string
    // points at its terminating NUL.
    if (ProcMapsIterator::ParseLine(&line[0], &start, &stop, &flags, &offset, &inode, &filename,
                                    &dev)) {
      char out[ProcMapsIterator::kBufferSize];
      ProcMapsIterator::FormatLine(out, sizeof(out), start, stop, flags, offset, inode, filename,
                                   dev);
    }
    begin = end + 1;
  }
  return 0;
}
