// `FileLineIterator`: an input iterator over the lines of a text source: a path (opened through
// the file API, or through stdio for pipes and devices), an open `File`, an open stdio stream, or
// a byte source. It reads in large blocks and splits at line feeds; option bits choose whether
// the line feed is kept, "#" comments are cut, carriage returns are dropped and empty lines are
// skipped, and lines longer than a maximum are cut (`line_truncated()`).
//
//   for (FileLineIterator it(path, FileLineIterator::kDefaultOptions), end; it != end; ++it) {
//     Use(*it);
//   }
//   if (!it.status().ok()) ...   // the source failed to open or a read failed
//
// Copies of an iterator share one reading state, so `it++` and copies taken before `++` show the
// advanced line. An iterator whose source failed to open, or that reached the end of its data or
// a read error, equals the end iterator; `status()` tells a failure from the end of the data, and
// failures are also logged at ERROR. Not synchronised: use an iterator and its copies from one
// thread at a time.
#ifndef FILE_BASE_FILELINEITER_H_
#define FILE_BASE_FILELINEITER_H_

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "strings/bytestream.h"

class File;

namespace file_line_iterator_internal {

// The reading state that copies of an iterator share: the source, a block buffer and the
// current line.
class FileKernel {
 public:
  FileKernel(int options, int max_line_length);
  FileKernel(const FileKernel&) = delete;
  FileKernel& operator=(const FileKernel&) = delete;
  virtual ~FileKernel() = default;

  // True once the source is gone (closed, forgotten or deleted).
  virtual bool IsClosed() const = 0;
  // Releases the source as the options say (closing it unless told not to).
  virtual void Close() = 0;

  // Reads the next line (see the option bits of FileLineIterator). Returns whether data was found;
  // at the end of the data the line holds what was left after the last line feed, if anything.
  // A read error clears the line, records the failure in status() and returns false.
  bool ReadLine();

  const std::string& line() const { return line_; }
  bool line_truncated() const { return line_truncated_; }
  const absl::Status& status() const { return status_; }

 protected:
  // Replaces `*buffer` with at most `size` next bytes of the source. Returns the count, 0 at the
  // end of the data, or -1 after a read error (with `*status` set).
  virtual int ReadBlock(int size, std::string* buffer, absl::Status* status) = 0;

  int options() const { return options_; }

 private:
  // Bytes of one block read.
  static constexpr int kBlockSize = 262143;

  // Makes sure unconsumed bytes exist: their count, or -1 at the end of the data or on an error.
  int Fill();
  void PostProcess();

  const int options_;
  const int max_line_length_;
  bool line_truncated_ = false;
  std::string buffer_;
  size_t next_ = 0;  // the first unconsumed byte of buffer_
  std::string line_;
  absl::Status status_;
};

}  // namespace file_line_iterator_internal

class FileLineIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = std::string;
  using difference_type = std::ptrdiff_t;
  using pointer = const std::string*;
  using reference = const std::string&;

  // Option bits.
  // Keep the line feed at the end of each line.
  static constexpr int kKeepLineFeed = 1;
  // Skip lines that are empty (or only a line feed) after the other processing.
  static constexpr int kSkipEmptyLines = 2;
  // Remove everything from the first "#" up to the line feed.
  static constexpr int kStripComments = 4;
  // Remove every carriage return anywhere in the line.
  static constexpr int kRemoveCarriageReturns = 8;
  // Leave a given File or stdio stream open at the end (ignored for paths).
  static constexpr int kDoNotClose = 16;

  static constexpr int kDefaultOptions = kKeepLineFeed;
  static constexpr int kDefaultMaxLineLength = 2048;

  // The end iterator.
  FileLineIterator();

  // Opens `path`: through file::Open when it is not a local file or is a regular one, with stdio
  // when it is another kind of local file (a pipe, a device); a local directory is refused. A
  // failure is logged at ERROR and leaves an iterator equal to the end iterator.
  explicit FileLineIterator(absl::string_view path);
  FileLineIterator(absl::string_view path, int options);
  FileLineIterator(absl::string_view path, int options, int max_line_length);

  // Over an open file, which the iterator closes at the end unless kDoNotClose is set.
  explicit FileLineIterator(File* file);
  FileLineIterator(File* file, int options);
  FileLineIterator(File* file, int options, int max_line_length);

  // Over an open stream, which the iterator fcloses at the end unless kDoNotClose is set.
  explicit FileLineIterator(FILE* stream);
  FileLineIterator(FILE* stream, int options);
  FileLineIterator(FILE* stream, int options, int max_line_length);

  // Over a byte source, which the iterator deletes at the end.
  explicit FileLineIterator(std::unique_ptr<NUVIOx_strings::ByteSource> source);
  FileLineIterator(std::unique_ptr<NUVIOx_strings::ByteSource> source, int options);
  FileLineIterator(std::unique_ptr<NUVIOx_strings::ByteSource> source, int options,
                   int max_line_length);

  // Copies share the reading state.
  FileLineIterator(const FileLineIterator& other) = default;
  FileLineIterator& operator=(FileLineIterator other) {
    swap(other);
    return *this;
  }
  void swap(FileLineIterator& other) {
    kernel_.swap(other.kernel_);
    std::swap(open_status_, other.open_status_);
  }
  // The last copy closes the source.
  ~FileLineIterator() = default;

  // Moves to the next line. Fatal on an iterator that has no source.
  FileLineIterator& operator++();
  FileLineIterator operator++(int);

  // The current line. Fatal on an iterator that has no source.
  const std::string& operator*() const;
  const std::string* operator->() const { return &**this; }

  // True when there is no source or it has ended.
  bool eof() const;
  // Whether the current line was cut to the maximum length. Fatal without a source.
  bool line_truncated() const;
  // OK, or why the lines ended early: the failure to open the source or a read error.
  absl::Status status() const;

  friend bool operator==(const FileLineIterator& a, const FileLineIterator& b);
  friend bool operator!=(const FileLineIterator& a, const FileLineIterator& b) {
    return !(a == b);
  }

 private:
  void Init(absl::string_view path, int options, int max_line_length);
  void Start(std::shared_ptr<file_line_iterator_internal::FileKernel> kernel);

  std::shared_ptr<file_line_iterator_internal::FileKernel> kernel_;
  absl::Status open_status_;
};

#endif  // FILE_BASE_FILELINEITER_H_
