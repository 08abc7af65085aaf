// A `File` over a string for tests of buffered and asynchronous writers: it supports
// asynchronous writes (completed inside `PWriteAsync`, when the test says so, or on a worker
// thread of the file) and can be told to refuse them, to fail or shorten them, or to fail its
// synchronous writes, flushes or `Tell`. What it was asked to do is kept in an `AsyncFileState`
// that outlives the file (writers close their files). Test-only, header-only.
//
//   file_testing::AsyncFileState state;
//   file_testing::AsyncFileOptions options;
//   options.completion = file_testing::Completion::kThread;
//   File* file = new file_testing::AsyncWriteFile(&state, options);
#ifndef TESTING_ASYNC_WRITE_FILE_H_
#define TESTING_ASYNC_WRITE_FILE_H_

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "file/base/asyncio.h"
#include "file/base/compatibility.h"
#include "file/base/file.h"
#include "file/base/stat.pb.h"
#include "iobuffer/iobuffer.h"

namespace file_testing {

enum class Completion {
  kInline,  // inside PWriteAsync, before it returns
  kManual,  // when the test calls CompleteOne or CompleteAll
  kThread,  // on a worker thread of the file
};

struct AsyncFileOptions {
  bool supports_async = true;
  Completion completion = Completion::kInline;
  bool refuse_async = false;   // PWriteAsync returns false
  int async_error = 0;         // error code of every asynchronous write
  int64_t async_short_by = 0;  // asynchronous writes report this many bytes fewer
  bool write_fails = false;    // synchronous writes fail
  bool flush_fails = false;
  bool tell_fails = false;
  bool close_fails = false;
  std::string name = "/async/file";
};

// What the file holds and was asked to do. Guarded by `mu` while a worker thread runs.
struct AsyncFileState {
  std::mutex mu;
  std::string contents;
  std::vector<std::pair<int64_t, std::string>> async_writes;  // (offset, bytes) as issued
  int sync_writes = 0;
  int flushes = 0;
  int closes = 0;
  // Manual completions waiting for the test.
  std::deque<std::function<void()>> pending;

  std::string Contents() {
    std::lock_guard<std::mutex> lock(mu);
    return contents;
  }
  std::vector<std::pair<int64_t, std::string>> AsyncWrites() {
    std::lock_guard<std::mutex> lock(mu);
    return async_writes;
  }
  // Runs the oldest waiting manual completion; false when there is none.
  bool CompleteOne() {
    std::function<void()> complete;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (pending.empty()) return false;
      complete = std::move(pending.front());
      pending.pop_front();
    }
    complete();
    return true;
  }
  void CompleteAll() {
    while (CompleteOne()) {
    }
  }
};

class AsyncWriteFile : public File {
 public:
  using File::PRead;
  using File::PWrite;
  using File::Read;
  using File::Stat;
  using File::Write;

  AsyncWriteFile(AsyncFileState* state, AsyncFileOptions options = {})
      : File(options.name), state_(state), options_(std::move(options)) {
    if (options_.completion == Completion::kThread) worker_ = std::thread([this] { Work(); });
  }

  bool SupportsAsyncWrite() const override { return options_.supports_async; }

  bool PWriteAsync(int64_t offset, IOBuffer* data, int64_t* written, AsyncIO* io) override {
    if (options_.refuse_async) return false;
    std::string bytes = data->ToString();
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->async_writes.emplace_back(offset, bytes);
    }
    auto complete = [this, offset, bytes = std::move(bytes), written, io] {
      int64_t count = static_cast<int64_t>(bytes.size());
      if (options_.async_error == 0) {
        std::lock_guard<std::mutex> lock(state_->mu);
        Place(offset, bytes);
      } else {
        count = 0;
      }
      count -= options_.async_short_by;
      if (written != nullptr) *written = count;
      io->Finish(options_.async_error, count);
    };
    switch (options_.completion) {
      case Completion::kInline:
        complete();
        break;
      case Completion::kManual: {
        std::lock_guard<std::mutex> lock(state_->mu);
        state_->pending.push_back(std::move(complete));
        break;
      }
      case Completion::kThread: {
        std::lock_guard<std::mutex> lock(work_mu_);
        work_.push_back(std::move(complete));
        work_cv_.notify_all();
        break;
      }
    }
    return true;
  }

  absl::Status Close(const file::Options&) override {
    if (worker_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(work_mu_);
        stopping_ = true;
      }
      work_cv_.notify_all();
      worker_.join();
    }
    const bool fails = options_.close_fails;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      ++state_->closes;
    }
    delete this;
    return fails ? absl::UnavailableError("close failed") : absl::OkStatus();
  }
  absl::Status Read(absl::Cord* out, int64_t length, const file::Options& options) override {
    const size_t before = out->size();
    const absl::Status status = PRead(position_, out, length, options);
    position_ += static_cast<int64_t>(out->size() - before);
    return status;
  }
  absl::Status Write(const absl::Cord& data, int64_t* written, const file::Options&) override {
    if (options_.write_fails) return absl::UnavailableError("write failed");
    std::lock_guard<std::mutex> lock(state_->mu);
    ++state_->sync_writes;
    Place(position_, std::string(data));
    position_ += static_cast<int64_t>(data.size());
    if (written != nullptr) *written = static_cast<int64_t>(data.size());
    return absl::OkStatus();
  }
  absl::Status Flush(const file::Options&) override {
    std::lock_guard<std::mutex> lock(state_->mu);
    ++state_->flushes;
    return options_.flush_fails ? absl::UnavailableError("flush failed") : absl::OkStatus();
  }
  absl::Status Seek(int64_t position, const file::Options&) override {
    if (position < 0) return absl::InvalidArgumentError("negative position");
    position_ = position;
    return absl::OkStatus();
  }
  absl::Status Tell(int64_t* position, const file::Options&) override {
    if (options_.tell_fails) return absl::UnavailableError("tell failed");
    *position = position_;
    return absl::OkStatus();
  }
  bool eof() override { return position_ >= Length(); }
  absl::Status PRead(int64_t offset, absl::Cord* out, int64_t length,
                     const file::Options& options) override {
    std::lock_guard<std::mutex> lock(state_->mu);
    int64_t available = 0;
    const absl::Status status =
        ValidatePReadBounds(offset, length, LengthLocked(), &available, options);
    if (available > 0) out->Append(absl::string_view(state_->contents).substr(offset, available));
    return status;
  }
  absl::Status PWrite(int64_t offset, const absl::Cord& data, int64_t* written,
                      const file::Options&) override {
    if (options_.write_fails) return absl::UnavailableError("write failed");
    std::lock_guard<std::mutex> lock(state_->mu);
    Place(offset, std::string(data));
    if (written != nullptr) *written = static_cast<int64_t>(data.size());
    return absl::OkStatus();
  }
  absl::Status Truncate(int64_t length, const file::Options&) override {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->contents.resize(length);
    return absl::OkStatus();
  }
  absl::Status Stat(tech::file::StatProto* stat, const file::Options&) override {
    if (stat != nullptr) {
      stat->set_length(Length());
      stat->set_file_type(tech::file::FILE);
    }
    return absl::OkStatus();
  }
  absl::Status Stat(FileStat* stat, const file::Options& options) override {
    return file::compatibility::Stat(this, stat, options);
  }
  std::string GetCurrentErrorMessage() override { return "fake error"; }

 private:
  int64_t Length() {
    std::lock_guard<std::mutex> lock(state_->mu);
    return LengthLocked();
  }
  int64_t LengthLocked() const { return static_cast<int64_t>(state_->contents.size()); }

  // Writes `bytes` at `offset`, zero-filling a gap (state_->mu held).
  void Place(int64_t offset, const std::string& bytes) {
    std::string& contents = state_->contents;
    if (static_cast<int64_t>(contents.size()) < offset) contents.resize(offset, '\0');
    contents.replace(offset, std::min(bytes.size(), contents.size() - offset), bytes);
  }

  void Work() {
    std::unique_lock<std::mutex> lock(work_mu_);
    for (;;) {
      work_cv_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      if (work_.empty()) return;
      std::function<void()> complete = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      complete();
      lock.lock();
    }
  }

  AsyncFileState* const state_;
  const AsyncFileOptions options_;
  int64_t position_ = 0;
  std::mutex work_mu_;
  std::condition_variable work_cv_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace file_testing

#endif  // TESTING_ASYNC_WRITE_FILE_H_
