// The "/memfile" store: a read-only file system whose files are byte ranges and Cords registered
// in memory by the process, reached through file::Open and the other path calls like any file.
// The built-in data tables (file/memfile/builtin.h) and embedded tables
// (file/util/embedded_memfiles.h) become files here. This header also makes stand-alone in-memory
// `File` objects that are not registered anywhere (the classes are in file/memfile/memfile_kinds.h).
//
//   MemFileRegister("/memfile/config/a.txt", bytes, ALLOW_MMAP);
//   file::GetContents("/memfile/config/a.txt", &text, file::Defaults());
//
// Names are cleaned on registration and on open: "/memfile//a/./b" and "/memfile/a/b" are the
// same file. Stat, SetStat and Match take names as given.
//
// Lifetime of registered bytes: MemFileRegister does not copy, so the caller keeps the bytes
// alive while they are registered. When a name is unregistered or registered anew while files are
// still open on the old bytes, the store copies them first, so that open files never read bytes
// the caller may free. Views handed out by `TryMMap` over a registered file's bytes are valid
// while the registration lasts.
//
// The registration functions and the store's driver are thread-safe.
#ifndef FILE_MEMFILE_MEMFILE_H_
#define FILE_MEMFILE_MEMFILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "file/base/ownership.h"
#include "file/base/stat.pb.h"

class DataBuffer;
class File;
namespace NUVIOx_strings {
class MemBlock;
}  // namespace NUVIOx_strings

// Whether an in-memory file may hand out direct views of its bytes (`File::TryMMap`).
enum AllowMMap { DISALLOW_MMAP = 0, ALLOW_MMAP = 1 };


// Creates the store's driver and registers it as "mem-file", the driver of every "/memfile/"
// path. Run by the module initialiser "mem"; a second call stops the process.
void RegisterNewMemFileFactory();

// Registers `contents` under the cleaned `name`, which must begin with "/memfile", without copying
// the bytes (see the lifetime rule above). A name registered before is replaced; files open on
// the old contents keep reading them. Stops the process before the store exists (the module
// initialiser "mem" has not run) and for a name without the "/memfile" prefix.
void MemFileRegister(absl::string_view name, absl::string_view contents, AllowMMap allow_mmap);

// Registers a copy of `contents` (sharing its storage) under the cleaned `name`; otherwise as
// MemFileRegister.
void CordMemFileRegister(absl::string_view name, const absl::Cord& contents);

// Removes the registration of the cleaned `name` and any status set on it. Files still open on it
// stay readable until they are closed (logged at ERROR, at most three times per process). False
// when there is no store or no such file.
bool MemFileUnregister(absl::string_view name);

// The names of all registered files in byte-wise order; empty when there is no store.
std::vector<std::string> ListMemFiles();

// Stand-alone files: not registered, owned by the caller until their Close. Each reads its
// contents from position 0; see file/memfile/memfile_kinds.h for their operations.
//
// A read-only file over `contents`, which is not copied and must outlive the file.
File* StringFile(absl::string_view name, absl::string_view contents, AllowMMap allow_mmap);
// A read-only file over the bytes of `block`; with OWNED the file deletes the block.
File* MemBlockFile(absl::string_view name, const NUVIOx_strings::MemBlock* block,
                   Ownership ownership, AllowMMap allow_mmap);
// A read-only file over `buffer`, which is not copied and must outlive the file.
File* DataBufferFile(absl::string_view name, const DataBuffer* buffer);
// A read-only file over a copy of `contents` (sharing its storage).
File* CordFile(absl::string_view name, const absl::Cord& contents);
// A writable file over `*contents`, positioned at its end (writes append); with OWNED the file
// deletes the string.
File* MutableStringFile(absl::string_view name, std::string* contents, Ownership ownership,
                        AllowMMap allow_mmap = DISALLOW_MMAP);
// A writable file over the `size` bytes of `buffer` (0 when `size` is not positive), positioned at
// 0; its size never changes. With OWNED the file frees the buffer with delete[].
File* MutableMemoryFile(absl::string_view name, char* buffer, int64_t size, Ownership ownership,
                        AllowMMap allow_mmap = DISALLOW_MMAP);

namespace file {
namespace memfile {

// The status of a registered file of `length` bytes: version "0", the length, a plain file, not
// immutable, protected or sticky, empty owner, group and encoding, mode 0666, write quantum 0 and
// mtime 0, every one of these fields present.
tech::file::StatProto DefaultStatProto(int64_t length);

}  // namespace memfile
}  // namespace file

#endif  // FILE_MEMFILE_MEMFILE_H_
