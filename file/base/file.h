// `File`: the abstract open file of the file API. Every file-system driver (`FileFactory`,
// file_factory.h) returns its open files as objects of a class derived from `File`, and callers
// read, write and stat through this interface. Files are opened with `file::Open` (open.h).
//
// Ownership: an open `File` belongs to whoever holds the pointer that an open produced, and
// `Close(options)` ends its life: the driver releases the object inside `Close` whatever status it
// returns. Never delete a `File` directly and never touch it after `Close`.
//
// A driver implements the pure operations (reading and writing Cords at the current or a given
// position, seeking, flushing, truncating, closing). Positioned reads and writes of drivers that
// keep their bytes in memory check their arguments with `ValidatePReadBounds` and
// `ValidatePWriteBounds`. Everything else has a default built on those operations:
//   - raw-buffer reads and writes, which return a byte count, or -1 on failure;
//   - calls whose names end in WithOp, which report failure in a `file::Operation` record (or, with
//     a null record, in the ERROR log) and return a bool or a count;
//   - stat and size, which stat the file's name through its driver;
//   - the static path calls at the end of the class, which canonicalise a path, find its driver
//     and forward to it.
// The asynchronous operations are optional: a driver that offers one says so through its
// Supports* query, and calling one that is not offered stops the process.
//
// A `File` is not synchronised; one thread uses it at a time unless the driver says otherwise.
#ifndef FILE_BASE_FILE_H_
#define FILE_BASE_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "file/base/attributes.h"
#include "file/base/errorcode.h"
#include "file/base/filestat.h"
#include "file/base/operation.h"
#include "file/base/options.h"
#include "file/base/set_stat_options.pb.h"
#include "file/base/stat.pb.h"

// Types of the buffered-I/O layer that the asynchronous operations pass on unchanged.
class AsyncIO;
class IOBuffer;

namespace NUVIOx_strings {
class MemBlock;
class NewedMemBlock;
}  // namespace NUVIOx_strings

class File {
 public:
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The name the file was opened under.
  virtual const std::string& filename() const { return name_; }

  // ----- Operations every driver implements. -----

  // Ends the file's life (see above).
  virtual absl::Status Close(const file::Options& options) = 0;
  // Appends up to `length` bytes from the current position to `out` and advances the position by
  // the number appended.
  virtual absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) = 0;
  // Writes `data` at the current position; `*written` (when not null) receives the count.
  virtual absl::Status Write(const absl::Cord& data, int64_t* written,
                             const file::Options& options) = 0;
  virtual absl::Status Flush(const file::Options& options) = 0;
  virtual absl::Status Seek(int64_t position, const file::Options& options) = 0;
  virtual absl::Status Tell(int64_t* position, const file::Options& options) = 0;
  virtual bool eof() = 0;
  // Appends up to `length` bytes from `offset` to `out`; the current position is not used.
  virtual absl::Status PRead(int64_t offset, absl::Cord* out, int64_t length,
                             const file::Options& options) = 0;
  virtual absl::Status PWrite(int64_t offset, const absl::Cord& data, int64_t* written,
                              const file::Options& options) = 0;
  virtual absl::Status Truncate(int64_t length, const file::Options& options) = 0;

  // ----- Status and size. -----

  // The status of the file, by its name through its driver.
  virtual absl::Status Stat(tech::file::StatProto* stat, const file::Options& options);
  virtual absl::Status Stat(FileStat* stat, const file::Options& options);
  // The static StatWithOp on filename().
  virtual bool StatWithOp(FileStat* stat, file::Operation* op);
  // The size from Stat, or -1 when that fails.
  virtual int64_t Size();
  // Size(), unless the driver knows better cheaply.
  virtual int64_t SizeHint();

  // ----- Asynchronous operations, none by default. -----

  virtual bool SupportsAsyncWrite() const { return false; }
  virtual bool SupportsAsyncOpen() const { return false; }
  virtual bool SupportsAsyncRead() const { return false; }
  virtual bool SupportsAsyncStat() const { return false; }
  // Fatal unless the driver offers them.
  virtual bool PWriteAsync(int64_t offset, IOBuffer* data, int64_t* written, AsyncIO* io);
  virtual void SyncAsync(AsyncIO* io);
  virtual bool PReadAsync(int64_t offset, int64_t length, IOBuffer* out, int64_t* read,
                          AsyncIO* io);
  // True when the asynchronous open was started.
  virtual bool OpenAsync(AsyncIO* io);
  // The asynchronous calls inside the record `op`; false stores UNKNOWN in it.
  virtual bool PWriteAsyncWithOp(int64_t offset, IOBuffer* data, int64_t* written, AsyncIO* io,
                                 file::Operation* op);
  virtual bool PReadAsyncWithOp(int64_t offset, int64_t length, IOBuffer* out, int64_t* read,
                                AsyncIO* io, file::Operation* op);

  // ----- Raw-buffer reads and writes. -----

  // Read up to `length` bytes into `buffer` (which must hold them). Return the count (0 at the
  // end of the file, fewer than `length` near it) or -1 on failure, which is logged at verbosity 1.
  virtual int64_t Read(void* buffer, uint64_t length);
  virtual int64_t PRead(int64_t offset, void* buffer, int64_t length);
  // Write `length` bytes; return what the driver reports written (-1 on failure).
  virtual int64_t Write(const void* buffer, uint64_t length);
  virtual int64_t PWrite(int64_t offset, const void* buffer, int64_t length);
  // The same inside the record `op`, which must not be null; a negative count stores UNKNOWN.
  virtual int64_t ReadWithOp(void* buffer, uint64_t length, file::Operation* op);
  virtual int64_t PReadWithOp(int64_t offset, void* buffer, int64_t length, file::Operation* op);
  virtual int64_t WriteWithOp(const void* buffer, uint64_t length, file::Operation* op);
  virtual int64_t PWriteWithOp(int64_t offset, const void* buffer, int64_t length,
                               file::Operation* op);

  // ----- Memory blocks. -----

  // `size` bytes at `position` in a block the caller owns: mapped when the driver can map (for
  // 32 KiB and more), read otherwise; null on failure. With `mlock_bytes`, that many bytes from
  // the block's start are locked in RAM if possible.
  virtual NUVIOx_strings::MemBlock* GetMemBlock(int64_t position, int64_t size,
                                                int64_t mlock_bytes);
  // A mapped block, when the driver can map; null by default.
  virtual NUVIOx_strings::MemBlock* TryMMap(int64_t position, int64_t size);
  // Reads `size` bytes at `position` into a new block that the caller owns; null when the buffer
  // cannot be allocated or the file ends early.
  NUVIOx_strings::NewedMemBlock* StdGetMemBlockFromDisk(int64_t position, int64_t size);

  // ----- Legacy error reporting and opening. -----

  // Not implemented by default: logged, with a fixed answer (the unknown error).
  virtual std::string GetCurrentErrorMessage();
  virtual file::ErrorCode GetCurrentErrorCode();
  // Fatal unless the driver implements them.
  virtual void ClearError();
  virtual void Resize(int64_t size, file::Operation* op);
  // Deprecated: logged, false.
  virtual bool Open();
  virtual bool OpenWithOp(file::Operation* op);

  // ----- Argument checks for drivers. -----

  // The argument check of a positioned read over `file_size` bytes. Sets `*bytes_to_read` to the
  // bytes available from `offset`, at most `length`. A short read is OUT_OF_RANGE unless `options`
  // allow partial reads; the driver then still returns the available bytes.
  static absl::Status ValidatePReadBounds(int64_t offset, int64_t length, int64_t file_size,
                                          int64_t* bytes_to_read, const file::Options& options);
  // The argument check of a positioned write of `data` into `file_size` bytes: a write may start
  // anywhere up to the end (which extends the file). `*bytes_written` (when not null) is 0 for an
  // empty write and -1 otherwise, for the driver to replace.
  static absl::Status ValidatePWriteBounds(int64_t offset, int64_t file_size,
                                           const absl::Cord& data, int64_t* bytes_written,
                                           const file::Options& options);

  // ----- Legacy path calls. Each canonicalises the path, finds its driver and forwards; a path
  // without a driver stores the lookup's failure in `op` (or logs it) and gives false. -----

  // Stats `path` (`stat` is cleared first). Without a record, failures are not reported.
  static bool StatWithOp(absl::string_view path, FileStat* stat, file::Operation* op);
  // Whether exactly `path` exists.
  static bool ExistsWithOp(absl::string_view path, file::Operation* op);
  // The capacity, used and available KiB of the file system of `path`.
  static bool Statfs(absl::string_view path, int64_t* capacity, int64_t* used,
                     int64_t* available);
  // Appends the paths that match the glob `pattern`.
  static bool Match(absl::string_view pattern, std::vector<std::string>* results);
  static bool ExtendedMatch(absl::string_view pattern, std::vector<std::string>* results,
                            file::MatchType type);
  static bool MatchWithOp(absl::string_view pattern, std::vector<std::string>* results,
                          file::Operation* op);
  static bool ExtendedMatchWithOp(absl::string_view pattern, std::vector<std::string>* results,
                                  file::MatchType type, file::Operation* op);
  // The driver's MatchStatWithOp on the canonical pattern: names and, for a non-zero `mask`,
  // their stats.
  static bool MatchStatWithOp(absl::string_view pattern, std::vector<std::string>* results,
                              std::vector<FileStat>* stats, file::MatchType type,
                              tech::file::StatMask mask, file::Operation* op);
  // Start an asynchronous stat or match on the driver of the path, which must offer it (the
  // defaults stop the process). `stat` is cleared first. False when no driver serves the path.
  static bool StatAsync(absl::string_view path, FileStat* stat, AsyncIO* io);
  bool StatAsync(FileStat* stat, AsyncIO* io);
  static bool MatchAsync(const char* pattern, std::vector<std::string>* results, AsyncIO* io);

  // Lists the tree under `dir` depth first: every non-directory into `files`, every directory
  // into `dirs` after everything below it. A name that cannot be stated counts in `*bad_count`;
  // a directory whose listing fails is still recorded. Each output may be null. On the default
  // (local) driver, a directory reached again through a symbolic link is recorded but not listed
  // again. The record, when given, keeps the first failure of the walk.
  static void DFListFileAndDir(const std::string& dir, file::MatchType type,
                               std::vector<std::string>* files, std::vector<std::string>* dirs,
                               int* bad_count);
  static void DFListFileAndDirWithOp(const std::string& dir, file::MatchType type,
                                     std::vector<std::string>* files,
                                     std::vector<std::string>* dirs, int* bad_count,
                                     file::Operation* op);
  // Deletes the directory `path` (null: the empty path).
  static bool DeleteDirWithOp(const char* path, file::Operation* op);
  static bool SetAttributesWithOp(absl::string_view path, Attr_t attributes, file::Operation* op);
  // With a private record: failures are neither logged nor returned beyond the bool.
  static bool SetAttributes(absl::string_view path, Attr_t attributes);
  static bool SetStatWithOp(absl::string_view path, const file::SetStatOptions& options,
                            file::Operation* op);
  // One call of the driver's bulk operation when one driver serves every path; otherwise path by
  // path (logged as a fallback). `results` gets one entry per path; the record keeps the first
  // failure. True when every path succeeded.
  static bool BulkSetAttributesWithOp(const std::vector<std::string>& paths, Attr_t attributes,
                                      std::vector<bool>* results, file::Operation* op);
  static bool BulkSetAttributes(const std::vector<std::string>& paths, Attr_t attributes,
                                std::vector<bool>* results);
  static bool BulkSetStatWithOp(const std::vector<std::string>& paths,
                                const file::SetStatOptions& options, std::vector<bool>* results,
                                file::Operation* op);

  // The canonical form of a path: a "localhost:" or local-host-name prefix dropped, a remote path
  // naming this host made local, and every "/" followed by more "/" or "./" pieces collapsed to
  // one "/". ".." is kept; nothing is resolved against the file system.
  static std::string CanonicalizeFileName(absl::string_view path);

 protected:
  // Reports to the start-up check when a file is created before start-up has finished.
  explicit File(absl::string_view name);
  // Drivers release their files in Close.
  virtual ~File();

 private:
  std::string name_;
};

namespace file {

// Logs at ERROR that no driver serves `path`.
void LogUnsupportedFile(absl::string_view path);

}  // namespace file

#endif  // FILE_BASE_FILE_H_
