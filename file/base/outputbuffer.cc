/*
 * Implements `OutputBuffer`, which gathers bytes in one heap buffer and sends them out through
 * `WriteBuffer` and `WriteToFile`. In that buffer, `buf_` is the start, `pos_` the write point,
 * `extent_` the end of valid bytes, and `file_offset_` the file offset of `buf_[0]`. `WriteToFile`
 * either writes synchronously through `WriteSync` or, when the constructor created an `AIOPipe`,
 * passes the buffer to `StartAsyncWrite`. That method wraps the buffer in a pooled `AIO`, whose
 * `Finish` frees it when the write completes. With the pipe, writes carry their own offset, so
 * seeking only checks bounds against `file_size_`, which the buffer tracks itself.
 */
#include "file/base/outputbuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "file/base/aiopipe.h"
#include "file/base/errorcode.h"
#include "file/base/file.h"
#include "file/base/helpers.h"
#include "file/base/open.h"
#include "util/task/status.h"

namespace {

// Above this budget the buffer takes an eleventh of it (at least 512 KiB).
constexpr int kLargeBudget = 5767168;
constexpr int kMinSplitBuffer = 131072;
constexpr int kMaxSplitBuffer = 524288;
// Operations the pipe lets wait, and AIO records the free list keeps.
constexpr int kPipeOps = 10;
constexpr int kFreeListLength = 10;

// The buffer's share of `memory_budget` when the buffer chooses the split.
int ChooseBufferSize(int memory_budget) {
  // Tries the largest share first (a half, a third and so on) and keeps the first share between
  // 128 KiB and 512 KiB: 524288 gives 262144 at d = 2, and 2000000 gives 500000 at d = 4. A budget
  // under 262144 has no such share, so all of it goes to the buffer.
  if (memory_budget > kLargeBudget) return memory_budget / 11;
  for (int d = 2; d <= 11; ++d) {
    const int size = memory_budget / d;
    if (size >= kMinSplitBuffer && size <= kMaxSplitBuffer) return size;
  }
  return memory_budget;
}

}  // namespace

OutputBufferOptions::OutputBufferOptions() { file_options_.CopyFrom(file::Defaults()); }

void OutputBufferOptions::set_memory_budget(int memory_budget) {
  CHECK(memory_budget > 0);
  memory_budget_ = memory_budget;
}

OutputBuffer::AIO::~AIO() { delete[] data_array_; }

// Runs when the pipe completes the write. A failure or a short count is fatal under die_on_error_;
// the second CHECK is reached only when error was 0, that is, for a short write. Otherwise the
// failure is recorded for the next Flush or release.
void OutputBuffer::AIO::Finish(int error, int64_t bytes) {
  OutputBuffer* const owner = owner_;
  if (error != 0 || bytes != length_) {
    if (owner->die_on_error_) {
      CHECK(error == 0) << "error " << error << " while writing " << length_ << " bytes to "
                        << owner->filename() << " at " << offset_;
      const int64_t nbytes = bytes;
      CHECK(nbytes == length_);
    }
    owner->RecordAsyncError(absl::DataLossError(
        absl::StrCat("Asynchronous write of ", length_, " bytes to ", owner->filename(), " at ",
                     offset_, " failed: error ", error, ", ", bytes, " bytes written")));
  }
  // The IOBuffer refers to data_array_, so it is cleared before the array is freed; the record
  // then returns to the free list for StartAsyncWrite to reuse.
  data_.Clear();
  delete[] data_array_;
  data_array_ = nullptr;
  owner->aio_free_list_->Delete(this);
}

OutputBuffer* OutputBuffer::OpenWithOptions(absl::string_view path, const char* mode,
                                            const OutputBufferOptions& options) {
  file::Options file_options;
  file_options.CopyFrom(options.file_options());
  // 0xFFFF means the permissions are unset, and a null or empty group is ignored; in either case
  // the creation stat in file_options is kept as given.
  if (options.file_permissions() != 0xFFFF) {
    file_options.mutable_open_file()->mutable_stat()->set_mode(options.file_permissions());
  }
  if (options.file_group() != nullptr && options.file_group()[0] != '\0') {
    file_options.mutable_open_file()->mutable_stat()->set_group(options.file_group());
  }
  File* file = nullptr;
  const absl::Status status = file::Open(path, mode != nullptr ? mode : "", &file, file_options);
  if (!status.ok()) {
    LOG(ERROR) << util::StatusToString(status);
    return nullptr;
  }
  // The buffer receives the adjusted copy, so its later Tell, Seek and Flush calls use the same
  // options as the open.
  return new OutputBuffer(file, options.memory_budget(), options.aio_budget(), file_options);
}

OutputBuffer* OutputBuffer::OpenWithFile(File* file, const OutputBufferOptions& options) {
  return new OutputBuffer(file, options.memory_budget(), options.aio_budget(),
                          options.file_options());
}

OutputBuffer::OutputBuffer(File* file, int memory_budget, int aio_budget,
                           const file::Options& options)
    : file_(file) {
  options_.CopyFrom(options);
  CHECK(memory_budget > 0);
  // There are three ways to split memory_budget. A positive aio_budget is taken as given: memory
  // 524288 and aio 262144 leave a 262144-byte buffer, which must stay positive. A negative one
  // lets ChooseBufferSize pick when the file supports async writes. Otherwise the whole budget is
  // buffer.
  if (aio_budget > 0) {
    buf_size_ = memory_budget - aio_budget;
    aio_budget_ = aio_budget;
    CHECK(buf_size_ > 0);
  } else if (aio_budget < 0 && file->SupportsAsyncWrite()) {
    buf_size_ = ChooseBufferSize(memory_budget);
    aio_budget_ = memory_budget - buf_size_;
  } else {
    buf_size_ = memory_budget;
    aio_budget_ = 0;
  }
  CHECK(aio_budget_ >= 0);

  if (aio_budget_ > 0) {
    // The pipe is made only if a whole buffer fits in the AIO budget, so that one full buffer can
    // be in flight while the next fills. Otherwise writing stays synchronous and aio_budget()
    // reports 0.
    if (file->SupportsAsyncWrite() && aio_budget_ >= buf_size_) {
      aio_pipe_ = std::make_unique<AIOPipe>(file, kPipeOps, aio_budget_);
      aio_free_list_ = std::make_unique<ThreadSafeFreeList<AIO>>(kFreeListLength);
    } else if (file->SupportsAsyncWrite()) {
      LOG(WARNING) << "OutputBuffer with AIO budget " << aio_budget_
                   << " does not write asynchronously because "
                   << " budget is not enough for double buffering ";
    } else {
      VLOG(2) << "OutputBuffer with AIO budget " << aio_budget_
              << " does not write asynchronously because " << file->filename()
              << " does not support it";
    }
  }

  buf_ = new char[buf_size_];
  pos_ = buf_;
  limit_ = buf_ + buf_size_;
  extent_ = 0;

  // The -1 start lets the check below catch a failed Tell, whose status is ignored.
  int64_t offset = -1;
  file->Tell(&offset, options_).IgnoreError();
  if (offset < 0) {
    LOG(WARNING) << "Failed to get current position in File. Assuming 0";
    offset = 0;
  }
  file_offset_ = offset;
  // file_size_ is tracked only with the pipe, where SetInternalFileOffset bounds seeks by it; it
  // stays -1 otherwise.
  file_size_ = aio_pipe_ != nullptr ? file->Size() : -1;
}

OutputBuffer::~OutputBuffer() {
  if (owns_file_) {
    CHECK(CloseFile()) << "Error closing file";
  } else {
    ReleaseFile();
  }
  delete[] buf_;
}

const std::string& OutputBuffer::filename() const {
  static const std::string* const kNoFile = new std::string();
  return file_ != nullptr ? file_->filename() : *kNoFile;
}

int64_t OutputBuffer::WriteOrDie(const void* data, uint64_t len) {
  const int64_t retval = Write(data, len);
  CHECK(retval == static_cast<int64_t>(len))
      << "Write of " << len << " bytes failed (" << strerror(errno) << ")";
  return retval;
}

absl::Status OutputBuffer::WriteExpensive(const void* data, size_t length) {
  CHECK(length != 0u);
  // Emptying the buffer with reseek first restores the offset if the caller had seeked back, so
  // the new bytes land at Tell() and not after the old extent.
  absl::Status status = WriteBuffer(true);
  if (!status.ok()) return status;
  if (length <= static_cast<size_t>(buf_size_)) {
    memcpy(buf_, data, length);
    pos_ = buf_ + length;
    extent_ = static_cast<int>(length);
    return absl::OkStatus();
  }
  // owned_size 0 marks the caller's memory: the async path copies it or writes it in place, and
  // the sync path does not free it.
  status = WriteToFile(static_cast<char*>(const_cast<void*>(data)), length, 0);
  if (!status.ok()) {
    return util::Annotate(status, absl::StrCat("writing ", length, " bytes directly to file"));
  }
  return absl::OkStatus();
}

absl::Status OutputBuffer::WriteBuffer(bool reseek) {
  if (extent_ == 0) return absl::OkStatus();
  const int64_t old_file_offset = file_offset_;
  const int64_t old_pos = pos_ - buf_;
  // A position below extent_ means the caller seeked back inside the buffer. Writing all extent_
  // bytes moves file_offset_ past that position, so it must be restored. Example: file_offset_
  // 1000, extent_ 500 and pos_ at 200 leave file_offset_ at 1500, and reseek moves it back to
  // 1200.
  const bool was_below_extent = old_pos < extent_;
  if (aio_pipe_ != nullptr) {
    // The whole buffer is handed over and freed when its write completes (or at once when the
    // write cannot start), so a fresh one is needed either way.
    const absl::Status status = WriteToFile(buf_, extent_, buf_size_);
    buf_ = new char[buf_size_];
    limit_ = buf_ + buf_size_;
    pos_ = buf_;
    extent_ = 0;
    if (!status.ok()) return status;
  } else {
    // Without the pipe the buffer is reused, so owned_size is 0; on failure pos_ and extent_ are
    // kept and the bytes stay buffered.
    const absl::Status status = WriteToFile(buf_, extent_, 0);
    if (!status.ok()) {
      CHECK(!die_on_error_) << util::StatusToString(status);
      return status;
    }
  }
  pos_ = buf_;
  extent_ = 0;
  if (reseek && was_below_extent) {
    const int64_t desired_file_offset = old_file_offset + old_pos;
    CHECK(SetInternalFileOffset(desired_file_offset));
  }
  return absl::OkStatus();
}

absl::Status OutputBuffer::WriteToFile(char* data, size_t n, size_t owned_size) {
  if (aio_pipe_ != nullptr) {
    if (!StartAsyncWrite(file_offset_, data, n, owned_size)) {
      return absl::UnknownError("Starting async write failed");
    }
  } else {
    const absl::Status status = WriteSync(data, n);
    // An owned buffer is freed here whether or not the write succeeded.
    if (owned_size != 0) delete[] data;
    if (!status.ok()) {
      return absl::DataLossError(
          absl::StrCat("Writing ", n, " bytes synchronously failed: ", status.message()));
    }
  }
  // file_offset_ advances only after a successful start or write; with the pipe, file_size_ grows
  // to the new end because the buffer tracks the size itself.
  file_offset_ += static_cast<int64_t>(n);
  if (aio_pipe_ != nullptr && file_size_ < file_offset_) file_size_ = file_offset_;
  return absl::OkStatus();
}

absl::Status OutputBuffer::WriteSync(const char* data, size_t n) {
  absl::Status status = file::WriteString(file_, absl::string_view(data, n), options_);
  if (status.ok()) return status;
  status = util::Annotate(status, absl::StrCat("writing to ", filename()));
  if (die_on_error_) LOG(FATAL) << util::StatusToString(status);
  LOG(ERROR) << util::StatusToString(status);
  write_failed_ = true;
  return status;
}

bool OutputBuffer::StartAsyncWrite(int64_t position, char* data, size_t length, size_t owned_size) {
  CHECK(position >= 0);
  CHECK(data != nullptr);
  CHECK(length != 0u);
  if (owned_size == 0) {
    // Bytes larger than the AIO budget are not copied into the pipe. Flush first sends out and
    // waits for everything before them, then the file is explicitly sought to file_offset_ before
    // the synchronous write.
    if (length > static_cast<size_t>(aio_budget_)) {
      // Too large for the pipe: write it in place once everything before it is out.
      Flush();
      if (!file_->Seek(file_offset_, options_).ok()) {
        const std::string message =
            absl::StrCat("error while seeking ", filename(), " to ", file_offset_);
        CHECK(!die_on_error_) << message;
        LOG(ERROR) << message;
        write_failed_ = true;
        return false;
      }
      return WriteSync(data, length).ok();
    }
    // Smaller caller bytes are copied because the caller may reuse its memory once Write returns;
    // the copy then becomes owned, like a whole buffer.
    char* copy = new char[length];
    memcpy(copy, data, length);
    data = copy;
    owned_size = length;
  }
  AIO* aio = aio_free_list_->New();
  aio->data_array_ = data;
  aio->data_.Clear();
  aio->data_.AppendRawBlock(data, static_cast<int64_t>(length));
  aio->length_ = static_cast<int64_t>(length);
  aio->offset_ = position;
  aio->owner_ = this;

  AIOPipe::ControlArgs control;
  // The pipe is given the owned size, which for a whole buffer is buf_size_ even when fewer bytes
  // are written.
  control.memory = static_cast<int32_t>(owned_size);
  control.action = AIOPipe::PUSH_BACK;
  control.mode = AIOPipe::BLOCK;
  // If the write cannot be queued, the record is emptied and returned, and the owned bytes are
  // freed here, so the caller owns nothing after a false return.
  if (!aio_pipe_->PWriteAsync(position, &aio->data_, nullptr, aio, control)) {
    aio->data_array_ = nullptr;
    aio->data_.Clear();
    aio_free_list_->Delete(aio);
    delete[] data;
    return false;
  }
  return true;
}

void OutputBuffer::RecordAsyncError(absl::Status status) {
  std::lock_guard<std::mutex> lock(async_error_mu_);
  // Only the first failure is kept, and later ones are dropped until TakeAsyncError clears it.
  if (async_error_.ok()) async_error_ = std::move(status);
}

absl::Status OutputBuffer::TakeAsyncError() {
  std::lock_guard<std::mutex> lock(async_error_mu_);
  // Swapping in OK hands each recorded failure to exactly one caller.
  return std::exchange(async_error_, absl::OkStatus());
}

absl::Status OutputBuffer::Flush(const file::Options& options) {
  // The order matters: write the buffer, wait for the writes in flight, collect their errors, and
  // only then flush the file, so the file flush follows every write.
  absl::Status status = WriteBuffer(true);
  if (!status.ok()) {
    status = absl::DataLossError(
        absl::StrCat("error while writing buffer on Flush ", filename(), ": ", status.message()));
    CHECK(!die_on_error_) << util::StatusToString(status);
    return status;
  }
  absl::Status async_error;
  if (aio_pipe_ != nullptr) {
    aio_pipe_->Flush(true, nullptr);
    async_error = TakeAsyncError();
  }
  status = file_->Flush(options);
  if (!status.ok()) CHECK(!die_on_error_) << util::StatusToString(status);
  // A failed asynchronous write takes precedence over the file's own flush status.
  return async_error.ok() ? status : async_error;
}

bool OutputBuffer::Flush() {
  const absl::Status status = Flush(FromMachineOptions());
  if (!status.ok()) LOG(ERROR) << util::StatusToString(status);
  return status.ok();
}

file::Options OutputBuffer::FromMachineOptions() const {
  file::Options options;
  options.CopyFrom(options_);
  // MergeFrom replaces the flush type from options_ with FROM_MACHINE and keeps every other field.
  options.MergeFrom(file::FromMachine());
  return options;
}

bool OutputBuffer::Seek(int64_t pos) {
  // Inside [file_offset_, file_offset_ + extent_] only pos_ moves. With file_offset_ 1000 and
  // extent_ 300, Seek(1300) stays in the buffer, while Seek(1301) writes the buffer out.
  if (pos >= file_offset_ && pos <= file_offset_ + extent_) {
    pos_ = buf_ + (pos - file_offset_);
    return true;
  }
  const int64_t old_seek_offset = Tell();
  // No reseek is needed, because the target is set right after; if that fails, the old Tell() is
  // restored below.
  if (!WriteBuffer(false).ok()) return false;
  if (SetInternalFileOffset(pos)) return true;
  if (old_seek_offset != file_offset_) CHECK(SetInternalFileOffset(old_seek_offset));
  return false;
}

bool OutputBuffer::SetInternalFileOffset(int64_t offset) {
  if (aio_pipe_ == nullptr) {
    if (!file_->Seek(offset, options_).ok()) return false;
  } else if (offset < 0 || offset > file_size_) {
    // With the pipe the file is written by positioned writes only.
    return false;
  }
  file_offset_ = offset;
  return true;
}

int64_t OutputBuffer::Size() { return std::max(file_->Size(), file_offset_ + extent_); }

bool OutputBuffer::Truncate(int64_t n) {
  if (!Flush()) return false;
  if (!file_->Truncate(n, file::Defaults()).ok()) return false;
  if (aio_pipe_ != nullptr) file_size_ = n;
  // The position is clamped to the new end: offset 5000 after Truncate(3000) becomes 3000.
  return SetInternalFileOffset(std::min(file_offset_, n));
}

absl::Status OutputBuffer::Extend(int64_t n) {
  absl::Status status = Flush(options_);
  if (!status.ok()) return status;
  status = file::ExtendToSize(file_, "", n, options_);
  if (!status.ok()) return status;
  // Extending moved the file's position to its new end; writing goes on where it stood.
  if (aio_pipe_ != nullptr) {
    // With the pipe nothing needs seeking back; the new size only widens the range
    // SetInternalFileOffset accepts.
    file_size_ = std::max(file_size_, n);
  } else if (!SetInternalFileOffset(file_offset_)) {
    return absl::DataLossError(
        absl::StrCat("Seeking ", filename(), " back to ", file_offset_, " after extending failed"));
  }
  return absl::OkStatus();
}

bool OutputBuffer::Align(int n, char fill) {
  // Pads to the next multiple: Tell 13 with n 8 gives (8 - 5) % 8 = 3 bytes, and Tell 16 gives (8
  // - 0) % 8 = 0.
  const int64_t count = (n - Tell() % n) % n;
  for (int64_t i = 0; i < count; ++i) {
    if (Write(&fill, 1) != 1) return false;
  }
  return true;
}

absl::Status OutputBuffer::GetCurrentStatus() {
  if (file_ == nullptr) return absl::OkStatus();
  return util::MakeStatus(file::ErrorSpace(), file_->GetCurrentErrorCode(),
                          file_->GetCurrentErrorMessage());
}

absl::Status OutputBuffer::ReleaseFileInternal(const file::Options& options) {
  // After a release file_ is null, so a second release, or the destructor's, returns OK.
  if (file_ == nullptr) return absl::OkStatus();
  absl::Status status = Flush(options);
  if (!status.ok()) {
    status = util::Annotate(status,
                            absl::StrCat("Error while flushing on release of File ", filename()));
    CHECK(!die_on_error_) << util::StatusToString(status);
  }
  // The pipe is closed and destroyed before the file is closed.
  if (aio_pipe_ != nullptr) {
    aio_pipe_->Close(true, nullptr);
    aio_pipe_.reset();
  }
  absl::Status close_status;
  if (owns_file_) {
    int64_t offset = -1;
    file_->Tell(&offset, options).IgnoreError();
    const std::string name = file_->filename();
    close_status = file_->Close(options);
    if (!close_status.ok()) {
      close_status =
          util::Annotate(close_status, absl::StrCat("Error while closing ", name, " at ", offset));
      CHECK(!die_on_error_) << util::StatusToString(close_status);
    }
  }
  file_ = nullptr;
  // A close failure takes precedence over a flush failure.
  return close_status.ok() ? status : close_status;
}

absl::Status OutputBuffer::CloseFile(const file::Options& options) {
  CHECK(owns_file_) << "Do not call CloseFile() after OutputBuffer::RelinquishFileOwnership()";
  return ReleaseFileInternal(options);
}

bool OutputBuffer::CloseFile() {
  const absl::Status status = CloseFile(FromMachineOptions());
  if (!status.ok()) LOG(ERROR) << util::StatusToString(status);
  return status.ok();
}

absl::Status OutputBuffer::ReleaseFile(const file::Options& options) {
  CHECK(!owns_file_)
      << "Do not call ReleaseFile() if you haven't called OutputBuffer::RelinquishFileOwnership().";
  return ReleaseFileInternal(options);
}

bool OutputBuffer::ReleaseFile() {
  const absl::Status status = ReleaseFile(FromMachineOptions());
  if (!status.ok()) LOG(ERROR) << util::StatusToString(status);
  return status.ok();
}
