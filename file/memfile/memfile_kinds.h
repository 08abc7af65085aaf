// The `File` classes that keep their contents in memory: the files that the "/memfile" store
// (file/memfile/memfile.h) hands out, and the stand-alone files that its constructor functions
// (StringFile, CordFile, MutableStringFile, ...) make.
//
//   MemFile        read-only, over a byte range (optionally an owned memory block)
//   CordMemFile    read-only, over a Cord
//   DataBufFile    read-only, over a DataBuffer
//   MutableStrFile writable, over a std::string (writes may grow it) or a fixed char buffer
//
// Every kind starts at position 0 (a MutableStringFile at the string's end), seeks anywhere from 0
// to its size, and is released by its Close. The read-only kinds guard their position with their
// own mutex, so one file may be read from several threads; MutableStrFile is for one thread at a
// time.
#ifndef FILE_MEMFILE_MEMFILE_KINDS_H_
#define FILE_MEMFILE_MEMFILE_KINDS_H_

#include <cstdint>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/functional/function_ref.h"
#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "file/base/file.h"
#include "file/base/filestat.h"
#include "file/base/options.h"
#include "file/base/readonlyfile.h"
#include "file/base/stat.pb.h"
#include "file/memfile/memfile.h"
#include "file/memfile/memfile_factory.h"
#include "iobuffer/databuffer.h"
#include "strings/memblock.h"

// A read-only file over a byte range that it does not own (unless it was given an owned block).
class MemFile : public ReadOnlyFile {
 public:
  MemFile(absl::string_view name, absl::string_view contents, AllowMMap allow_mmap);
  // Over the bytes of `block`; with OWNED the file deletes the block.
  MemFile(absl::string_view name, const NUVIOx_strings::MemBlock* block, Ownership ownership,
          AllowMMap allow_mmap);

  absl::Status Close(const file::Options& options) override;
  absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) override;
  absl::Status Seek(int64_t position, const file::Options& options) override;
  absl::Status Tell(int64_t* position, const file::Options& options) override;
  bool eof() override;
  absl::Status PRead(int64_t offset, absl::Cord* out, int64_t length,
                     const file::Options& options) override;
  absl::Status Stat(tech::file::StatProto* stat, const file::Options& options) override;
  absl::Status Stat(FileStat* stat, const file::Options& options) override;
  int64_t Size() override;
  int64_t PRead(int64_t offset, void* buffer, int64_t length) override;
  // A view of the bytes (a block that frees nothing) when views are allowed and the range lies
  // inside the file; null otherwise.
  NUVIOx_strings::MemBlock* TryMMap(int64_t position, int64_t size) override;
  // A view as TryMMap gives it, else a copy of the range.
  NUVIOx_strings::MemBlock* GetMemBlock(int64_t position, int64_t size,
                                        int64_t mlock_bytes) override;
  bool Open() override;

  using ReadOnlyFile::Read;

 protected:
  // For subclasses that keep the bytes themselves (they override WithBytes and NewView).
  MemFile(absl::string_view name, int64_t length, AllowMMap allow_mmap);
  ~MemFile() override;

  // Calls `fn` with the file's bytes, which stay valid for the duration of the call only. The
  // store's files override it, because the store may move their bytes while they are open.
  virtual void WithBytes(absl::FunctionRef<void(const char* data)> fn);
  // A new block viewing `size` bytes at `position`, which the caller has checked.
  virtual NUVIOx_strings::MemBlock* NewView(int64_t position, int64_t size);

 private:
  absl::Mutex mu_;
  const char* const data_;
  const int64_t length_;
  int64_t position_ ABSL_GUARDED_BY(mu_) = 0;
  const NUVIOx_strings::MemBlock* const owned_block_;
  const AllowMMap allow_mmap_;
};

// A read-only file over a Cord (a copy that shares the caller's storage).
class CordMemFile : public ReadOnlyFile {
 public:
  CordMemFile(absl::string_view name, const absl::Cord& contents);

  absl::Status Close(const file::Options& options) override;
  absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) override;
  absl::Status Seek(int64_t position, const file::Options& options) override;
  absl::Status Tell(int64_t* position, const file::Options& options) override;
  bool eof() override;
  absl::Status PRead(int64_t offset, absl::Cord* out, int64_t length,
                     const file::Options& options) override;
  absl::Status Stat(tech::file::StatProto* stat, const file::Options& options) override;
  absl::Status Stat(FileStat* stat, const file::Options& options) override;
  int64_t Size() override;
  int64_t PRead(int64_t offset, void* buffer, int64_t length) override;
  bool Open() override;

  using ReadOnlyFile::Read;

 protected:
  ~CordMemFile() override;

 private:
  absl::Mutex mu_;
  const absl::Cord contents_;
  const int64_t length_;
  // The read position; a Cord is read by slicing it there (Subcord shares the storage).
  int64_t position_ ABSL_GUARDED_BY(mu_) = 0;
};

// A read-only file over a DataBuffer that it does not own; the buffer must not change while the
// file is open.
class DataBufFile : public ReadOnlyFile {
 public:
  DataBufFile(absl::string_view name, const DataBuffer* buffer);

  absl::Status Close(const file::Options& options) override;
  absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) override;
  absl::Status Seek(int64_t position, const file::Options& options) override;
  absl::Status Tell(int64_t* position, const file::Options& options) override;
  bool eof() override;
  absl::Status PRead(int64_t offset, absl::Cord* out, int64_t length,
                     const file::Options& options) override;
  absl::Status Stat(tech::file::StatProto* stat, const file::Options& options) override;
  absl::Status Stat(FileStat* stat, const file::Options& options) override;
  int64_t Size() override;
  int64_t PRead(int64_t offset, void* buffer, int64_t length) override;
  int64_t Read(void* buffer, uint64_t length) override;
  bool Open() override;

 protected:
  ~DataBufFile() override;

 private:
  absl::Mutex mu_;
  const DataBuffer* const buffer_;
  DataPosition position_ ABSL_GUARDED_BY(mu_);
};

// A writable file over a std::string or over a fixed char buffer. Not synchronised.
class MutableStrFile : public File {
 public:
  // Over `*contents`, positioned at its end.
  MutableStrFile(absl::string_view name, std::string* contents, Ownership ownership,
                 AllowMMap allow_mmap);
  // Over the `size` bytes at `buffer` (0 when `size` is not positive), positioned at 0.
  MutableStrFile(absl::string_view name, char* buffer, int64_t size, Ownership ownership,
                 AllowMMap allow_mmap);

  absl::Status Close(const file::Options& options) override;
  absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) override;
  absl::Status Write(const absl::Cord& data, int64_t* written,
                     const file::Options& options) override;
  absl::Status Flush(const file::Options& options) override;
  absl::Status Seek(int64_t position, const file::Options& options) override;
  absl::Status Tell(int64_t* position, const file::Options& options) override;
  bool eof() override;
  absl::Status PRead(int64_t offset, absl::Cord* out, int64_t length,
                     const file::Options& options) override;
  // A string grows as needed; a fixed buffer takes what fits and reports OUT_OF_RANGE "File size
  // exceeded" for the rest unless the options allow partial writes.
  absl::Status PWrite(int64_t offset, const absl::Cord& data, int64_t* written,
                      const file::Options& options) override;
  absl::Status Stat(tech::file::StatProto* stat, const file::Options& options) override;
  absl::Status Stat(FileStat* stat, const file::Options& options) override;
  // Shortens a string; not supported for a fixed buffer.
  absl::Status Truncate(int64_t size, const file::Options& options) override;
  int64_t Size() override;
  int64_t Write(const void* buffer, uint64_t length) override;
  int64_t PRead(int64_t offset, void* buffer, int64_t length) override;
  int64_t PWrite(int64_t offset, const void* buffer, int64_t length) override;
  // A view into the current storage when views are allowed; a later write to a string may move
  // the storage and so end the view's validity.
  NUVIOx_strings::MemBlock* TryMMap(int64_t position, int64_t size) override;
  bool Open() override;

  using File::Read;

 protected:
  ~MutableStrFile() override;

 private:
  int64_t ClampedPosition();
  char* MutableData();
  const char* Data() const;
  // Copies `n` bytes to `offset`, growing a string as needed; `n` is already cut to what fits a
  // fixed buffer.
  void CopyIn(int64_t offset, const char* data, int64_t n);
  // How many of `n` bytes written at `offset` fit.
  int64_t Fitting(int64_t offset, int64_t n);

  const bool is_string_;
  std::string* const string_;
  char* const buffer_;
  const int64_t buffer_size_;
  const Ownership ownership_;
  int64_t position_;
  const AllowMMap allow_mmap_;
};

// The files that the store's driver opens: each keeps a reference on the registered contents it
// was opened on, and sees the store's status overrides.
class MemFileFactoryFile : public MemFile {
 public:
  MemFileFactoryFile(absl::string_view name, MemFileFactory::BufferedFileContents* contents);

  // Applies the close options' mutability to the registered file, then releases the file.
  absl::Status Close(const file::Options& options) override;
  // Stat by path, so that SetStat on the name is seen.
  absl::Status Stat(tech::file::StatProto* stat, const file::Options& options) override;
  absl::Status Stat(FileStat* stat, const file::Options& options) override;
  bool Open() override;

 protected:
  ~MemFileFactoryFile() override;
  void WithBytes(absl::FunctionRef<void(const char* data)> fn) override;
  NUVIOx_strings::MemBlock* NewView(int64_t position, int64_t size) override;

 private:
  MemFileFactory::BufferedFileContents* const contents_;
};

class CordMemFileFactoryFile : public CordMemFile {
 public:
  CordMemFileFactoryFile(absl::string_view name, MemFileFactory::CordFileContents* contents);

  absl::Status Close(const file::Options& options) override;
  absl::Status Stat(tech::file::StatProto* stat, const file::Options& options) override;
  absl::Status Stat(FileStat* stat, const file::Options& options) override;
  bool Open() override;

 protected:
  ~CordMemFileFactoryFile() override;

 private:
  MemFileFactory::CordFileContents* const contents_;
};

#endif  // FILE_MEMFILE_MEMFILE_KINDS_H_
