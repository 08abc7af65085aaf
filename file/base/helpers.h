// Whole-file helpers: one call reads a whole file into a string, a Cord or a protocol-buffer
// message, writes or appends a whole file, extends a file with fill bytes, or copies bytes from one
// open file to another under a bandwidth limit. Paths are opened with file::Open, so they reach
// whichever driver serves them (in this library the "/memfile" store, or the local disk).
//
//   std::string text;
//   RETURN_IF_ERROR(file::GetContents("/memfile/config/rules.txt", &text, file::Defaults()));
//   MyConfig config;
//   RETURN_IF_ERROR(file::GetBinaryProto("/memfile/config/config.binarypb", &config,
//                                        file::Defaults()));
//
// Every function returns a status (canonical codes, or the "file" error space of the driver);
// reading to the end of a file counts as success. A file that a helper opens is closed before it
// returns, on failure paths too. The functions that take a `File*` neither open nor close it.
// Thread-safe as far as the drivers are.
#ifndef FILE_BASE_HELPERS_H_
#define FILE_BASE_HELPERS_H_

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "file/base/file.h"
#include "file/base/file_byte_source.h"
#include "file/base/options.h"
#include "google/protobuf/message.h"
#include "google/protobuf/message_lite.h"
#include "google/protobuf/text_format.h"
#include "strings/bytestream.h"

class BandwidthLimit;

namespace file {

// Reading.

// The whole file at `path` (opened with mode "r").
absl::Status GetContents(absl::string_view path, std::string* out, const Options& options);
absl::StatusOr<std::string> GetContents(absl::string_view path, const Options& options);
absl::Status GetContents(absl::string_view path, absl::Cord* out, const Options& options);

// Everything from the current position of `file` to its end: one read when the file knows its
// size, else 4096-byte pieces. `*out` is replaced.
absl::Status ReadFileToString(File* file, std::string* out, const Options& options);
absl::StatusOr<std::string> ReadFileToString(File* file, const Options& options);
absl::Status ReadFileToCord(File* file, absl::Cord* out, const Options& options);
absl::StatusOr<absl::Cord> ReadFileToCord(File* file, const Options& options);

// Appends up to `n` bytes read from the current position to `*out` (also on failure) and returns
// the read status: OUT_OF_RANGE when fewer than `n` bytes were left.
absl::Status ReadString(File* file, std::string* out, int64_t n, const Options& options);
// The bytes read, also when fewer than `n` were left; OUT_OF_RANGE when none were.
absl::StatusOr<std::string> ReadString(File* file, int64_t n, const Options& options);

// Reads up to `n` bytes into `buffer` (which holds `n` bytes) and returns the read status,
// OUT_OF_RANGE included. `*bytes_read` (when given) receives the count copied, or -1 on other
// failures. Partial reads require `bytes_read`.
absl::Status ReadToBuffer(File* file, char* buffer, int64_t n, int64_t* bytes_read,
                          const Options& options);
absl::Status PReadToBuffer(File* file, int64_t offset, char* buffer, int64_t n,
                           int64_t* bytes_read, const Options& options);

// The file's length by stat; `*size` is -1 on failure.
absl::Status GetSize(File* file, int64_t* size, const Options& options);
absl::StatusOr<int64_t> GetSize(File* file, const Options& options);

// Parses the file at `path` as a binary message; FAILED_PRECONDITION when the bytes do not parse
// or leave required fields unset.
absl::Status GetBinaryProto(absl::string_view path, google::protobuf::MessageLite* message,
                            const Options& options);
// Parses the file at `path` as a text-format message; FAILED_PRECONDITION naming the first error's
// line and column (counted from 0).
absl::Status GetTextProto(absl::string_view path, google::protobuf::Message* message,
                          const Options& options);
absl::Status GetTextProto(absl::string_view path, google::protobuf::Message* message,
                          const google::protobuf::TextFormat::Parser& parser,
                          const Options& options);

// Writing.

// Writes `data` at the current position of `file`.
absl::Status WriteString(File* file, absl::string_view data, const Options& options);

// Replaces the file at `path` (mode "w") with `data`. When the options' open status asks for an
// immutable file, the file is written mutable and made immutable as it is closed.
absl::Status SetContents(absl::string_view path, absl::string_view data, const Options& options);
absl::Status SetContents(absl::string_view path, const absl::Cord& data, const Options& options);
// Writes `message` as text or binary with SetContents; FAILED_PRECONDITION when required fields
// are missing or serialization fails.
absl::Status SetTextProto(absl::string_view path, const google::protobuf::Message& message,
                          const Options& options);
absl::Status SetBinaryProto(absl::string_view path, const google::protobuf::MessageLite& message,
                            const Options& options);

// Appends `data` to the file at `path`, creating it when it cannot be read.
absl::Status AppendStringToFile(absl::string_view path, absl::string_view data,
                                const Options& options);

// Makes the file at least `size` bytes long by appending copies of `fill` (one zero byte when
// `fill` is empty), the last copy cut short to end exactly at `size`. A file already that long is
// left alone. The File* form leaves the file positioned at its new end; INVALID_ARGUMENT "file is
// null" for a null file, UNKNOWN when the size cannot be found or a write or flush fails. The
// path form opens the file for appending and closes it again.
absl::Status ExtendToSize(File* file, absl::string_view fill, int64_t size,
                          const Options& options);
absl::Status ExtendToSize(absl::string_view path, absl::string_view fill, int64_t size,
                          const Options& options);

// Copies `nbytes` bytes (CopyBytes) or everything up to the end (CopyBytesToEnd) from the current
// position of `from` to `to`, in chunks of the options' `copy_options.copy_chunk_bytes` or
// --mbs_to_copy_at_a_time MiB, flushing `to` every `copy_options.flush_interval_bytes` or
// --mbs_to_flush_at_a_time MiB when set, and pacing through `limit` (no limit when null).
absl::Status CopyBytes(File* from, File* to, int64_t nbytes, BandwidthLimit* limit,
                       const Options& options);
absl::Status CopyBytesToEnd(File* from, File* to, BandwidthLimit* limit, const Options& options);

// Byte-stream adapters.

// A sink that writes to a File (not owned). The first failure of a write ("writing to file") or
// flush ("flushing file") goes to the status given, when one is; later ones are dropped.
class FileByteSink : public NUVIOx_strings::ByteSink {
 public:
  FileByteSink(File* file, absl::Status* status, const Options& options);

  void Append(const char* data, size_t n) override;
  void Flush() override;

 private:
  void Record(const absl::Status& status, absl::string_view what);

  File* const file_;
  absl::Status* const status_;
  Options options_;
};

// New sinks and sources owned by the caller; the file must outlive them.
NUVIOx_strings::ByteSink* NewFileByteSink(File* file);
NUVIOx_strings::ByteSink* NewFileByteSink(File* file, absl::Status* status,
                                          const Options& options);
FileByteSource* NewFileByteSource(File* file, int buffer_size, absl::Status* status,
                                  const Options& options);
FileByteSource* NewFileByteSource(File* file, int buffer_size);
// Reads in pieces of 512 KiB.
FileByteSource* NewFileByteSource(File* file);

}  // namespace file

#endif  // FILE_BASE_HELPERS_H_
