// `OutputBuffer`: the buffered writer of the file layer.
//
// Collects bytes in one heap buffer and writes them to an open `File`. Writing is synchronous, or,
// given a budget for it (`aio_budget`) and a file that supports asynchronous writes, write-behind:
// a full buffer is handed as a whole to an `AIOPipe` (aiopipe.h), which writes it in the
// background while the caller fills a fresh buffer. The buffer can seek within what it has
// written, truncate, extend, align and report its size.
//
//   OutputBufferOptions options;
//   options.set_aio_budget(-1);  // let the buffer split its budget for write-behind
//   OutputBuffer* out = OutputBuffer::OpenWithOptions("/tmp/x", "w", options);
//   out->Write(data, n);
//   out->CloseFile();  // flushes, waits for the writes in flight, closes
//   delete out;
//
// Errors: while `die_on_error` is set (the default), every failure to write, flush, seek back,
// release or close stops the process, and so do errors of asynchronous writes. With it off the
// failures come back as statuses (the bool forms log them at ERROR), `Write` returns 0 and sets
// the error flag, and an asynchronous write that failed or came up short is returned by the next
// `Flush`, `CloseFile` or `ReleaseFile` as DATA_LOSS. Broken preconditions are fatal.
//
// Thread-safety: one thread uses a buffer. Asynchronous writes complete on the file's threads,
// which only return their records to a locked free list and note errors under a lock.
#ifndef FILE_BASE_OUTPUTBUFFER_H_
#define FILE_BASE_OUTPUTBUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "base/free_list.h"
#include "file/base/asyncio.h"
#include "file/base/options.h"
#include "iobuffer/iobuffer.h"

class AIOPipe;
class File;

class OutputBufferOptions {
 public:
  OutputBufferOptions();

  // A group name to give a newly created file; null (none) by default.
  const char* file_group() const { return file_group_; }
  void set_file_group(const char* group) { file_group_ = group; }
  // Permission bits for a newly created file; 0xFFFF (unset) by default.
  uint16_t file_permissions() const { return file_permissions_; }
  void set_file_permissions(uint16_t permissions) { file_permissions_ = permissions; }
  // Bytes of the memory budget for asynchronous writes: 0 (default) writes synchronously, a
  // negative value lets the buffer choose, a positive one is used as given.
  int aio_budget() const { return aio_budget_; }
  void set_aio_budget(int budget) { aio_budget_ = budget; }
  // Bytes for the buffer plus asynchronous writes; > 0 (fatal otherwise). 512 KiB by default.
  int memory_budget() const { return memory_budget_; }
  void set_memory_budget(int budget);
  const file::Options& file_options() const { return file_options_; }
  void set_file_options(const file::Options& options) { file_options_.CopyFrom(options); }

 private:
  const char* file_group_ = nullptr;
  uint16_t file_permissions_ = 0xFFFF;
  int aio_budget_ = 0;
  int memory_budget_ = 524288;
  file::Options file_options_;
};

class OutputBuffer {
 public:
  // One buffer in flight through the pipe: an `AsyncIO` that frees the buffer and returns itself
  // to its owner's free list when the write completes.
  class AIO : public AsyncIO {
   public:
    AIO() : data_(1024, 16, 0) {}
    ~AIO() override;
    void Finish(int error, int64_t bytes) override;

   private:
    friend class OutputBuffer;

    OutputBuffer* owner_ = nullptr;
    char* data_array_ = nullptr;  // new[], freed on completion
    IOBuffer data_;               // refers to data_array_ as one raw block
    int64_t length_ = 0;
    int64_t offset_ = 0;
  };

  // Opens `path` with `mode` (null: empty) and the options' file options, with the permission
  // bits and group set in their creation settings when given. Null (logged at ERROR) on failure.
  static OutputBuffer* OpenWithOptions(absl::string_view path, const char* mode,
                                       const OutputBufferOptions& options);
  // A buffer over the open `file`, which it owns until `RelinquishFileOwnership`.
  static OutputBuffer* OpenWithFile(File* file, const OutputBufferOptions& options);

  OutputBuffer(File* file, int memory_budget, int aio_budget, const file::Options& options);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  // Closes an owned file (fatal on failure), else releases it.
  ~OutputBuffer();

  // Takes all `n` bytes and returns n, or 0 on failure (see `write_failed`).
  int64_t Write(const void* data, size_t n) {
    write_failed_ = false;
    if (n <= static_cast<size_t>(limit_ - pos_)) {
      memcpy(pos_, data, n);
      pos_ += n;
      if (pos_ - buf_ > extent_) extent_ = static_cast<int>(pos_ - buf_);
      return static_cast<int64_t>(n);
    }
    return WriteExpensive(data, n).ok() ? static_cast<int64_t>(n) : 0;
  }
  // `Write`, stopping the process unless all `n` bytes were taken.
  int64_t WriteOrDie(const void* data, uint64_t n);
  // The slow path of `Write`: empties the buffer, then buffers the bytes or, when they are more
  // than the buffer holds, writes them straight to the file.
  absl::Status WriteExpensive(const void* data, size_t n);

  // Writes out the buffer, waits for the writes in flight and flushes the file.
  absl::Status Flush(const file::Options& options);
  bool Flush();

  // The offset of the next byte written.
  int64_t Tell() const { return file_offset_ + (pos_ - buf_); }
  // Moves the write position; inside the buffered bytes only the buffer's pointer moves.
  bool Seek(int64_t pos);
  // The larger of the file's size and the end of the buffered bytes.
  int64_t Size();
  bool Truncate(int64_t n);
  // Flushes, then makes the file at least `n` bytes long (padding with zeros).
  absl::Status Extend(int64_t n);
  // Writes `fill` bytes until the position is a multiple of `n` (>= 1).
  bool Align(int n, char fill);
  bool AlignDefault(char fill) { return Align(8, fill); }

  // Flushes, stops the pipe and closes the owned file (fatal after `RelinquishFileOwnership`).
  absl::Status CloseFile(const file::Options& options);
  bool CloseFile();
  // Flushes and stops the pipe, leaving the file open; only after `RelinquishFileOwnership`.
  absl::Status ReleaseFile(const file::Options& options);
  bool ReleaseFile();
  void RelinquishFileOwnership() { owns_file_ = false; }
  const std::string& filename() const;
  // The file's own error state, in the file error space; OK without a file.
  absl::Status GetCurrentStatus();

  // Whether failures stop the process (see the file comment). Set before writing.
  void set_die_on_error(bool die_on_error) { die_on_error_ = die_on_error; }
  bool die_on_error() const { return die_on_error_; }
  // True when the last `Write` failed.
  bool write_failed() const { return write_failed_; }

  // The buffer's size and the bytes allowed in flight (0: synchronous).
  int buffer_size() const { return buf_size_; }
  int aio_budget() const { return aio_pipe_ != nullptr ? aio_budget_ : 0; }

 private:
  absl::Status WriteBuffer(bool reseek);
  absl::Status WriteToFile(char* data, size_t n, size_t owned_size);
  absl::Status WriteSync(const char* data, size_t n);
  bool StartAsyncWrite(int64_t pos, char* data, size_t n, size_t owned_size);
  bool SetInternalFileOffset(int64_t offset);
  absl::Status ReleaseFileInternal(const file::Options& options);
  file::Options FromMachineOptions() const;
  // Records the failure of an asynchronous write (when errors are not fatal).
  void RecordAsyncError(absl::Status status);
  // The recorded failure of an asynchronous write, cleared.
  absl::Status TakeAsyncError();

  File* file_;
  int buf_size_ = 0;
  int aio_budget_ = 0;
  int64_t file_offset_ = 0;
  char* buf_ = nullptr;
  char* pos_ = nullptr;
  char* limit_ = nullptr;
  int extent_ = 0;
  bool owns_file_ = true;
  bool die_on_error_ = true;
  bool write_failed_ = false;
  std::unique_ptr<AIOPipe> aio_pipe_;
  std::unique_ptr<ThreadSafeFreeList<AIO>> aio_free_list_;
  file::Options options_;
  int64_t file_size_ = -1;
  std::mutex async_error_mu_;
  absl::Status async_error_ ABSL_GUARDED_BY(async_error_mu_);
};

#endif  // FILE_BASE_OUTPUTBUFFER_H_
