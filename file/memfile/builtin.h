// Registration of the file tables compiled into the library (file/memfile/file_toc.h). Tables that
// the build generates with a PREFIX (nvo_embedded_files) call RegisterBuiltInFile from their own
// module initialiser, which runs after the in-memory store exists.
#ifndef FILE_MEMFILE_BUILTIN_H_
#define FILE_MEMFILE_BUILTIN_H_

#include "file/memfile/file_toc.h"

namespace file {
namespace memfile {

// Registers every entry of `toc` as "/memfile/<prefix>/<entry name>" for the rest of the process,
// without copying the bytes and with views allowed (ALLOW_MMAP). Repeated or missing slashes in
// the prefix or the names do not matter. `toc` must not be null and the store must exist (the
// module initialiser "mem" has run); either fault stops the process.
void RegisterBuiltInFile(const char* prefix, const FileToc* toc);

}  // namespace memfile
}  // namespace file

#endif  // FILE_MEMFILE_BUILTIN_H_
