/*
 * Implements the line iterator as a shared reading kernel with three block readers: one over a
 * stdio stream, one over a File and one over an owned byte source. Each reader supplies bytes only
 * through ReadBlock, while FileKernel::Fill keeps a block buffer and a cursor into it. ReadLine
 * gathers bytes up to a line feed, applies the carriage-return, length and comment rules, and
 * skips empty lines when asked. FileLineIterator holds the kernel through a shared pointer and
 * reads the first line as soon as a kernel is started. Once a read yields no line it closes the
 * kernel, which makes it equal the end iterator.
 */
#include "file/base/filelineiter.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/cord.h"
#include "absl/strings/str_cat.h"
#include "base/scheduling/hooks.h"
#include "file/base/file.h"
#include "file/base/open.h"
#include "file/base/options.h"
#include "util/task/status.h"

namespace file_line_iterator_internal {
namespace {

// Maps an errno value to the matching status code and appends the system's text for it after
// `what`.
absl::Status ErrnoStatus(int error, absl::string_view what) {
  return absl::Status(absl::ErrnoToStatusCode(error), absl::StrCat(what, ": ", strerror(error)));
}

// Over a stdio stream, one line per read.
class CFileKernel : public FileKernel {
 public:
  CFileKernel(FILE* stream, int options, int max_line_length)
      : FileKernel(options, max_line_length), stream_(stream) {}
  ~CFileKernel() override { Close(); }

  bool IsClosed() const override { return stream_ == nullptr; }

  void Close() override {
    if (stream_ == nullptr) return;
    // With kDoNotClose the caller keeps the stream, but the pointer is still dropped, so IsClosed
    // turns true either way.
    if ((options() & FileLineIterator::kDoNotClose) == 0) fclose(stream_);
    stream_ = nullptr;
  }

 protected:
  // fgets stops after a line feed or after size - 1 bytes, so a block holds at most one line; a
  // longer line arrives over several calls, and ReadLine joins the pieces.
  int ReadBlock(int size, std::string* buffer, absl::Status* status) override {
    buffer->resize(static_cast<size_t>(size));
    // Clears earlier end and error flags, so the ferror check below reflects only this read.
    clearerr(stream_);
    // A thread that hosts a schedulable lets its domain run another one meanwhile.
    base::scheduling::StartPotentiallyBlockingRegion();
    char* const line = fgets(&(*buffer)[0], size, stream_);
    base::scheduling::FinishPotentiallyBlockingRegion();
    if (line == nullptr) {
      const int error = errno;
      buffer->clear();
      // A null return with no stream error is the end of the data, reported as 0.
      if (ferror(stream_)) {
        *status = ErrnoStatus(error, "Reading a line from a stream failed");
        return -1;
      }
      return 0;
    }
    // fgets writes a NUL-terminated string into the sized buffer; the length up to that NUL is the
    // byte count.
    buffer->resize(strlen(buffer->data()));
    return static_cast<int>(buffer->size());
  }

 private:
  FILE* stream_;
};

// Over an open File. Reads through the File's Cord read, whose status tells a failure from the
// end of the file.
class VFileKernel : public FileKernel {
 public:
  VFileKernel(File* file, int options, int max_line_length)
      : FileKernel(options, max_line_length), file_(file) {}
  ~VFileKernel() override { Close(); }

  bool IsClosed() const override { return file_ == nullptr; }

  void Close() override {
    if (file_ == nullptr) return;
    if ((options() & FileLineIterator::kDoNotClose) == 0) {
      file_->Close(file::Defaults()).IgnoreError();
    }
    file_ = nullptr;
  }

 protected:
  int ReadBlock(int size, std::string* buffer, absl::Status* status) override {
    absl::Cord block;
    absl::Status read = file_->Read(&block, size, file::Defaults());
    // OutOfRange counts as reaching the end, not as a failure: whatever the Cord holds is still
    // returned, and an empty block gives 0, which Fill treats as the end.
    if (!read.ok() && !absl::IsOutOfRange(read)) {
      buffer->clear();
      *status = util::Annotate(read, absl::StrCat("reading lines of ", file_->filename()));
      return -1;
    }
    absl::CopyCordToString(block, buffer);
    return static_cast<int>(buffer->size());
  }

 private:
  File* file_;
};

// Over an owned byte source.
class ByteSourceKernel : public FileKernel {
 public:
  ByteSourceKernel(std::unique_ptr<NUVIOx_strings::ByteSource> source, int options,
                   int max_line_length)
      : FileKernel(options, max_line_length), source_(std::move(source)) {}

  bool IsClosed() const override { return source_ == nullptr; }
  void Close() override { source_.reset(); }

 protected:
  // This reader never fails, so `status` is left alone; an exhausted source gives 0.
  int ReadBlock(int size, std::string* buffer, absl::Status* /*status*/) override {
    buffer->clear();
    // Copies at most what the source reports as available, taking the pieces Peek hands out and
    // skipping each one once copied; an empty piece ends the loop early.
    size_t n = std::min(source_->Available(), static_cast<size_t>(size));
    while (buffer->size() < n) {
      const absl::string_view piece = source_->Peek();
      if (piece.empty()) break;
      const size_t take = std::min(piece.size(), n - buffer->size());
      buffer->append(piece.data(), take);
      source_->Skip(take);
    }
    return static_cast<int>(buffer->size());
  }

 private:
  std::unique_ptr<NUVIOx_strings::ByteSource> source_;
};

}  // namespace

// A negative maximum is clamped to 0.
FileKernel::FileKernel(int options, int max_line_length)
    : options_(options), max_line_length_(std::max(max_line_length, 0)) {}

// Reads only when every buffered byte is consumed; otherwise it returns what is left, e.g. with 10
// bytes buffered and next_ at 4 it returns 6 without reading.
int FileKernel::Fill() {
  if (next_ < buffer_.size()) return static_cast<int>(buffer_.size() - next_);
  next_ = 0;
  // After a close or a recorded failure no further read is tried, so a failed source is never read
  // again.
  if (IsClosed() || !status_.ok()) {
    buffer_.clear();
    return -1;
  }
  const int n = ReadBlock(kBlockSize, &buffer_, &status_);
  // End (0) and failure (-1) both empty the buffer; callers tell them apart through status_.
  if (n <= 0) {
    buffer_.clear();
    return -1;
  }
  return n;
}

// Returns true only for a line ended by a line feed. A last line without one comes back with
// false, and operator++ still shows it because the line is not empty.
bool FileKernel::ReadLine() {
  line_truncated_ = false;
  // Bytes are appended while the line is within max, and then the line is cut back to max, so the
  // rest of an over-long line is consumed and dropped, line feed included. For example, with max 3
  // and "abcdef\n" the line becomes "abc" and line_truncated_ is set.
  const size_t max = static_cast<size_t>(max_line_length_);
  while (true) {
    line_.clear();
    bool took_line_feed = false;
    while (!took_line_feed) {
      if (Fill() < 0) {
        if (!status_.ok()) {
          // A failed read leaves nothing trustworthy: the part of a line read so far is dropped.
          line_.clear();
          return false;
        }
        // At the end of the data the partial line, which may be empty, still goes through
        // PostProcess, as the sample's final "b" does.
        PostProcess();
        return false;
      }
      // The unconsumed part of the block. A line feed in it ends the line; otherwise the whole
      // rest is taken and the next block continues the line.
      const absl::string_view rest(buffer_.data() + next_, buffer_.size() - next_);
      const size_t line_feed = rest.find('\n');
      const absl::string_view taken =
          line_feed == absl::string_view::npos ? rest : rest.substr(0, line_feed + 1);
      took_line_feed = line_feed != absl::string_view::npos;
      if (line_.size() <= max) {
        line_.append(taken.data(), taken.size());
        // Carriage returns are removed before the length check, so they never count toward the
        // maximum.
        if ((options_ & FileLineIterator::kRemoveCarriageReturns) != 0) {
          line_.erase(std::remove(line_.begin(), line_.end(), '\r'), line_.end());
        }
        if (line_.size() > max) {
          line_truncated_ = true;
          line_.resize(max);
        }
      }
      // The cursor advances even when the line is already full, which is how the tail of a long
      // line gets skipped.
      next_ += taken.size();
    }
    PostProcess();
    // The empty check runs after PostProcess, so with kStripComments a line holding only a comment
    // is skipped as well; the loop then reads the next line into a cleared line_.
    if ((options_ & FileLineIterator::kSkipEmptyLines) != 0 &&
        (line_.empty() || line_ == "\n")) {
      continue;
    }
    return true;
  }
}

// Example: "# c\n" becomes "\n" with kKeepLineFeed|kStripComments, and "" with kStripComments
// alone.
void FileKernel::PostProcess() {
  const bool keep_line_feed = (options_ & FileLineIterator::kKeepLineFeed) != 0;
  const bool strip_comments = (options_ & FileLineIterator::kStripComments) != 0;
  // Nothing to change: the line feed stays and "#" is ordinary data.
  if (keep_line_feed && !strip_comments) return;
  const bool has_line_feed = !line_.empty() && line_.back() == '\n';
  const size_t content_end = has_line_feed ? line_.size() - 1 : line_.size();
  if (strip_comments) {
    const size_t hash = line_.find('#');
    // The cut stops before the line feed so it can still be kept; a "#" in the part already
    // dropped by truncation is never seen.
    if (hash < content_end) line_.erase(hash, content_end - hash);
  }
  if (!keep_line_feed && has_line_feed) line_.pop_back();
}

}  // namespace file_line_iterator_internal

using file_line_iterator_internal::FileKernel;

namespace {

absl::Status OpenErrnoStatus(int error, const std::string& path) {
  return absl::Status(absl::ErrnoToStatusCode(error),
                      absl::StrCat("Open file ", path, ": ", strerror(error)));
}

}  // namespace

FileLineIterator::FileLineIterator() = default;

FileLineIterator::FileLineIterator(absl::string_view path)
    : FileLineIterator(path, kDefaultOptions, kDefaultMaxLineLength) {}

FileLineIterator::FileLineIterator(absl::string_view path, int options)
    : FileLineIterator(path, options, kDefaultMaxLineLength) {}

FileLineIterator::FileLineIterator(absl::string_view path, int options, int max_line_length) {
  Init(path, options, max_line_length);
}

FileLineIterator::FileLineIterator(File* file)
    : FileLineIterator(file, kDefaultOptions, kDefaultMaxLineLength) {}

FileLineIterator::FileLineIterator(File* file, int options)
    : FileLineIterator(file, options, kDefaultMaxLineLength) {}

FileLineIterator::FileLineIterator(File* file, int options, int max_line_length) {
  Start(std::make_shared<file_line_iterator_internal::VFileKernel>(file, options,
                                                                   max_line_length));
}

FileLineIterator::FileLineIterator(FILE* stream)
    : FileLineIterator(stream, kDefaultOptions, kDefaultMaxLineLength) {}

FileLineIterator::FileLineIterator(FILE* stream, int options)
    : FileLineIterator(stream, options, kDefaultMaxLineLength) {}

FileLineIterator::FileLineIterator(FILE* stream, int options, int max_line_length) {
  Start(std::make_shared<file_line_iterator_internal::CFileKernel>(stream, options,
                                                                   max_line_length));
}

FileLineIterator::FileLineIterator(std::unique_ptr<NUVIOx_strings::ByteSource> source)
    : FileLineIterator(std::move(source), kDefaultOptions, kDefaultMaxLineLength) {}

FileLineIterator::FileLineIterator(std::unique_ptr<NUVIOx_strings::ByteSource> source,
                                   int options)
    : FileLineIterator(std::move(source), options, kDefaultMaxLineLength) {}

FileLineIterator::FileLineIterator(std::unique_ptr<NUVIOx_strings::ByteSource> source,
                                   int options, int max_line_length) {
  Start(std::make_shared<file_line_iterator_internal::ByteSourceKernel>(std::move(source), options,
                                                                        max_line_length));
}

void FileLineIterator::Init(absl::string_view path, int options, int max_line_length) {
  // A source the iterator opens itself is always closed by it.
  options &= ~kDoNotClose;
  const std::string name(path);
  struct stat info;
  // A path stat cannot see (such as a /memfile path in the tests) or a regular file is opened with
  // file::Open; other local kinds fall through to stdio.
  if (stat(name.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
    File* file = nullptr;
    absl::Status status = file::Open(name, "r", &file, file::Defaults());
    // On failure kernel_ stays null, so the iterator equals the end and status() reports
    // open_status_.
    if (!status.ok()) {
      LOG(ERROR) << "Open file " << name << " failed: " << util::StatusToString(status);
      open_status_ = status;
      return;
    }
    Start(std::make_shared<file_line_iterator_internal::VFileKernel>(file, options,
                                                                     max_line_length));
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    const std::string message = absl::StrCat("File '", name, "' is a local directory.");
    LOG(ERROR) << message;
    open_status_ = absl::FailedPreconditionError(message);
    return;
  }
  FILE* stream;
  // fopen is retried while it is interrupted by a signal.
  do {
    stream = fopen(name.c_str(), "rb");
  } while (stream == nullptr && errno == EINTR);
  if (stream == nullptr) {
    open_status_ = OpenErrnoStatus(errno, name);
    LOG(ERROR) << open_status_.message();
    return;
  }
  Start(std::make_shared<file_line_iterator_internal::CFileKernel>(stream, options,
                                                                   max_line_length));
}

// Reading the first line here makes *it valid right after construction, and an empty source
// already equals the end.
void FileLineIterator::Start(std::shared_ptr<FileKernel> kernel) {
  kernel_ = std::move(kernel);
  ++*this;
}

FileLineIterator& FileLineIterator::operator++() {
  CHECK(kernel_.get() != nullptr) << "iterator is in an invalid state.";
  // A closed kernel stays closed, so further increments change nothing.
  if (kernel_->IsClosed()) return *this;
  // Only a read that leaves no text ends iteration: a final unterminated line is shown first, and
  // the next increment closes. Closing releases the source, so every copy sharing the kernel then
  // equals the end.
  if (!kernel_->ReadLine() && kernel_->line().empty()) {
    if (!kernel_->status().ok()) {
      LOG(ERROR) << "Reading lines failed: " << util::StatusToString(kernel_->status());
    }
    kernel_->Close();
  }
  return *this;
}

// The copy shares the kernel, so it shows the advanced line, not the old one.
FileLineIterator FileLineIterator::operator++(int) {
  FileLineIterator copy(*this);
  ++*this;
  return copy;
}

const std::string& FileLineIterator::operator*() const {
  CHECK(kernel_.get() != nullptr) << "iterator is in an invalid state.";
  return kernel_->line();
}

bool FileLineIterator::eof() const { return kernel_ == nullptr || kernel_->IsClosed(); }

bool FileLineIterator::line_truncated() const {
  CHECK(kernel_.get() != nullptr) << "iterator is in an invalid state.";
  return kernel_->line_truncated();
}

// With a kernel this is the read status; only an iterator that never got a kernel reports the open
// failure.
absl::Status FileLineIterator::status() const {
  return kernel_ != nullptr ? kernel_->status() : open_status_;
}

// Iterators sharing a kernel, or both without one, are equal. Two distinct kernels are never
// equal, even if both have ended. An iterator without a kernel equals any iterator whose kernel is
// closed.
bool operator==(const FileLineIterator& a, const FileLineIterator& b) {
  if (a.kernel_ == b.kernel_) return true;
  if (a.kernel_ != nullptr && b.kernel_ != nullptr) return false;
  const auto& kernel = a.kernel_ != nullptr ? a.kernel_ : b.kernel_;
  return kernel->IsClosed();
}
