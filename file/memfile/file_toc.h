// A table of contents of files compiled into the library. The build (nvo_embedded_files in
// cmake/embedded_files.cmake) turns a directory of data files into an array of `FileToc` entries
// ended by an all-zero entry, with two functions `<table>_create()` (the first entry) and
// `<table>_size()` (the number of entries without the end entry). The tables become "/memfile"
// files through file/memfile/builtin.h or file/util/embedded_memfiles.h.
#ifndef FILE_MEMFILE_FILE_TOC_H_
#define FILE_MEMFILE_FILE_TOC_H_

#include <cstddef>
#include <cstdint>

// One 40-byte entry. All pointers refer to the library's constant data and live for the process.
struct FileToc {
  // The file's name relative to its data directory, slash-separated, NUL-terminated; null only in
  // the end entry.
  const char* name;
  // The file's bytes; one NUL byte follows them (not counted in `size`).
  const char* data;
  // The number of bytes.
  size_t size;
  // MD5 digest of the bytes.
  unsigned char digest[16];
};

static_assert(sizeof(FileToc) == 40, "FileToc is a fixed 40-byte layout");

#endif  // FILE_MEMFILE_FILE_TOC_H_
