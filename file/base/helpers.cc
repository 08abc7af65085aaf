/*
 * Whole-file and copy helpers built on the File interface. Path-based functions open a file with
 * Open, close it through FileCloser or an explicit Close, and pass the work to the File*-based
 * readers and writers. Those readers treat an OUT_OF_RANGE read status as reaching the end. Proto
 * getters fetch the bytes with GetContents and then parse them; proto setters check and serialize
 * first, then hand the bytes to SetContents. CopyBytes and CopyBytesToEnd validate their arguments
 * and share one chunked loop that reads into a Cord, writes from it, flushes at intervals and
 * reports each step to a BandwidthLimit.
 */
#include "file/base/helpers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/strings/str_cat.h"
#include "file/bandwidthlimit/bandwidthlimit.h"
#include "file/bandwidthlimit/ratelimit.h"
#include "file/base/file.h"
#include "file/base/file_closer.h"
#include "file/base/filestat.h"
#include "file/base/filesystem.h"
#include "file/base/open.h"
#include "google/protobuf/io/tokenizer.h"
#include "util/task/status.h"

// CopyLoop reads this flag only when the options' copy_chunk_bytes is 0 or negative; a value below
// 1 then fails the copy with INVALID_ARGUMENT.
ABSL_FLAG(int32_t, mbs_to_copy_at_a_time, 1, "MiB read and written per step of a copy");
// CopyLoop reads this flag only when flush_interval_bytes is not positive; at the default of -1
// the interval becomes the largest int64_t, so no flush ever happens.
ABSL_FLAG(int32_t, mbs_to_flush_at_a_time, -1,
          "MiB written between flushes of a copy's destination; below 1 means never");

namespace file {
namespace {

// Piece size for reading files whose Size() is not positive, where the whole length cannot be
// requested in one read.
constexpr int64_t kChunk = 4096;
constexpr int64_t kMiB = int64_t{1} << 20;
// Appended to the FAILED_PRECONDITION message when text or binary serialization returns false.
constexpr char kMassiveProtoNote[] =
    " (this generally stems from massive protobufs that either exhaust memory or overflow a "
    "32-bit buffer somewhere).";

// Appends every chunk of the Cord to the string in order and keeps the string's earlier contents.
void AppendCord(const absl::Cord& cord, std::string* out) {
  for (absl::string_view chunk : cord.Chunks()) out->append(chunk.data(), chunk.size());
}

// Copies at most `n` bytes of `cord` to `buffer`; returns the count.
int64_t CopyCordToBuffer(const absl::Cord& cord, char* buffer, int64_t n) {
  int64_t copied = 0;
  for (absl::string_view chunk : cord.Chunks()) {
    // n - copied shrinks as chunks are copied; once it reaches 0, take is 0 and the loop stops, so
    // a Cord longer than n is cut at n bytes.
    const int64_t take = std::min(static_cast<int64_t>(chunk.size()), n - copied);
    if (take <= 0) break;
    memcpy(buffer + copied, chunk.data(), static_cast<size_t>(take));
    copied += take;
  }
  return copied;
}

// Keeps the first error that the parser reports.
class FirstErrorCollector : public google::protobuf::io::ErrorCollector {
 public:
  FirstErrorCollector(std::string type_name, absl::string_view path)
      : type_name_(std::move(type_name)), path_(path) {}

  void AddError(int line, google::protobuf::io::ColumnNumber column,
                const std::string& message) override {
    // Once status_ holds a failure, later errors are ignored, so the reported line and column are
    // those of the first error the parser sees.
    if (!status_.ok()) return;
    status_ = absl::FailedPreconditionError(absl::StrCat(
        "Failed to parse ", type_name_, " proto from text.  First failure is at line ", line,
        " column ", column, " in file '", path_, "'.  Proto parser error:\n", message));
  }
  // Warnings never affect the status.
  void AddWarning(int /*line*/, google::protobuf::io::ColumnNumber /*column*/,
                  const std::string& /*message*/) override {}

  const absl::Status& status() const { return status_; }

 private:
  const std::string type_name_;
  const std::string path_;
  absl::Status status_;
};

// Null checks shared by both copy entry points; the message names the argument that is null.
absl::Status CheckCopyArguments(File* from, File* to) {
  if (from == nullptr) return absl::InvalidArgumentError("from");
  if (to == nullptr) return absl::InvalidArgumentError("to");
  return absl::OkStatus();
}

// The copy loop of CopyBytes (`nbytes` >= 0) and CopyBytesToEnd (`nbytes` == -1).
absl::Status CopyLoop(File* from, File* to, int64_t nbytes, BandwidthLimit* limit,
                      const Options& options) {
  int64_t position = 0;
  // If the source cannot report its position, the START event carries 0.
  if (!from->Tell(&position, options).ok()) position = 0;
  limit->AddEvent(BandwidthLimitEvent::COPY, BandwidthLimitEvent::START, position);
  // Throttle(0) runs before any byte moves, then Throttle(n) after each write, so copying 5 bytes
  // in 4-byte chunks throttles 0, 4, 1.
  limit->Throttle(0);

  const CopyOptions& copy_options = options.copy_options();
  int64_t chunk = copy_options.copy_chunk_bytes();
  if (chunk <= 0) {
    const int32_t mbs = absl::GetFlag(FLAGS_mbs_to_copy_at_a_time);
    if (mbs < 1) {
      return absl::InvalidArgumentError(
          absl::StrCat("--mbs_to_copy_at_a_time must be at least 1, not ", mbs));
    }
    // kMiB promotes mbs to int64_t, so the default of 1 gives a chunk of 1048576 bytes.
    chunk = mbs * kMiB;
  }
  int64_t flush_every = copy_options.flush_interval_bytes();
  if (flush_every <= 0) {
    const int32_t mbs = absl::GetFlag(FLAGS_mbs_to_flush_at_a_time);
    flush_every = mbs >= 1 ? mbs * kMiB : std::numeric_limits<int64_t>::max();
  }
  // Writes use a copy of the options whose palemoss is the copy options' destination_palemoss, or
  // cleared when that is unset; reads and Tell keep the caller's options.
  Options write_options = options;
  if (copy_options.has_destination_palemoss()) {
    *write_options.mutable_palemoss() = copy_options.destination_palemoss();
  } else {
    write_options.clear_palemoss();
  }

  absl::Cord buffer;
  // read counts bytes taken from the source, written counts bytes the destination accepted, and
  // flushed_at holds the value of written at the last flush.
  int64_t read = 0, written = 0, flushed_at = 0;
  bool eof = false;
  while (true) {
    // nbytes == 0 returns here on the first pass, after only the START event and Throttle(0).
    if (nbytes >= 0 && written >= nbytes) return absl::OkStatus();
    // In to-end mode the copy finishes only after the source has hit its end and every buffered
    // byte has been written.
    if (nbytes == -1 && eof && buffer.empty()) return absl::OkStatus();
    if (!eof) {
      // A partial write leaves bytes in buffer, so the read only tops it up to chunk. With nbytes
      // >= 0 the read is also capped at what is still owed: chunk 4 and nbytes 5 give reads of 4
      // and then 1.
      int64_t want = chunk - static_cast<int64_t>(buffer.size());
      if (nbytes >= 0) want = std::min(want, nbytes - read);
      // want < 1 means the buffer is already full or all nbytes were read; the pass then only
      // writes what is buffered.
      if (want >= 1) {
        const size_t before = buffer.size();
        const absl::Status status = from->Read(&buffer, want, options);
        if (status.ok()) {
          const int64_t got = static_cast<int64_t>(buffer.size() - before);
          limit->AddEvent(BandwidthLimitEvent::COPY, BandwidthLimitEvent::READ, got);
          read += got;
        } else if (absl::IsOutOfRange(status) && nbytes == -1) {
          eof = true;
          continue;
        } else {
          limit->AddEvent(BandwidthLimitEvent::COPY, BandwidthLimitEvent::READ_ERROR, want);
          return status;
        }
      }
    }
    if (buffer.empty()) {
      // Only a source that reports success without handing out bytes gets here.
      return absl::DataLossError(
          absl::StrCat("Reading ", from->filename(), " returned no bytes before its end"));
    }
    int64_t n = 0;
    const absl::Status status = to->Write(buffer, &n, write_options);
    if (!status.ok()) {
      limit->AddEvent(BandwidthLimitEvent::COPY, BandwidthLimitEvent::WRITE_ERROR,
                      static_cast<int64_t>(buffer.size()));
      return status;
    }
    // A write that succeeds but accepts nothing would otherwise loop forever on the same buffer.
    if (n <= 0) {
      return absl::DataLossError(
          absl::StrCat("Writing to ", to->filename(), " accepted no bytes"));
    }
    // Drops only the accepted prefix; the min keeps RemovePrefix within the buffer if the driver
    // reports more bytes than it was given.
    buffer.RemovePrefix(static_cast<size_t>(std::min<int64_t>(n, buffer.size())));
    limit->AddEvent(BandwidthLimitEvent::COPY, BandwidthLimitEvent::WRITE, n);
    written += n;
    // The interval must be exceeded strictly. With chunk and interval both 1 MiB, written is 1 MiB
    // after the first write, which is not more than the interval. It is 2 MiB after the second,
    // which triggers the first flush.
    if (written - flushed_at > flush_every) {
      flushed_at = written;
      // The flush uses FromMachine() options, not write_options.
      const absl::Status flushed = to->Flush(FromMachine());
      if (!flushed.ok()) {
        limit->AddEvent(BandwidthLimitEvent::COPY, BandwidthLimitEvent::WRITE_ERROR,
                        nbytes - written);
        return flushed;
      }
    }
    limit->Throttle(n);
  }
}

// When the caller gives no limit, a local RateLimit takes its place, so CopyLoop can call AddEvent
// and Throttle without null checks.
absl::Status CopyWithLimit(File* from, File* to, int64_t nbytes, BandwidthLimit* limit,
                           const Options& options) {
  if (limit != nullptr) return CopyLoop(from, to, nbytes, limit, options);
  bandwidthlimit::RateLimit no_limit(0, bandwidthlimit::RateLimit::SINCE_LAST, false);
  return CopyLoop(from, to, nbytes, &no_limit, options);
}

}  // namespace

// After a successful Open, FileCloser closes the file on every return; an OUT_OF_RANGE from the
// read means the end was reached and becomes success.
absl::Status GetContents(absl::string_view path, std::string* out, const Options& options) {
  File* file = nullptr;
  absl::Status status = Open(path, "r", &file, options);
  if (!status.ok()) return status;
  FileCloser closer(file, options);
  status = ReadFileToString(file, out, options);
  return absl::IsOutOfRange(status) ? absl::OkStatus() : status;
}

absl::StatusOr<std::string> GetContents(absl::string_view path, const Options& options) {
  std::string out;
  absl::Status status = GetContents(path, &out, options);
  if (!status.ok()) return status;
  return out;
}

absl::Status GetContents(absl::string_view path, absl::Cord* out, const Options& options) {
  File* file = nullptr;
  absl::Status status = Open(path, "r", &file, options);
  if (!status.ok()) return status;
  FileCloser closer(file, options);
  status = ReadFileToCord(file, out, options);
  return absl::IsOutOfRange(status) ? absl::OkStatus() : status;
}

// Does one read of Size() bytes when the size is positive. Otherwise it reads 4096-byte pieces
// until OUT_OF_RANGE, a failure, or a read that yields nothing.
absl::Status ReadFileToString(File* file, std::string* out, const Options& options) {
  const int64_t size = file->Size();
  out->clear();
  if (size > 0) {
    // Reserving the full size up front lets ReadString append without regrowing the string.
    if (out->capacity() < static_cast<size_t>(size)) out->reserve(static_cast<size_t>(size));
    return ReadString(file, out, size, options);
  }
  while (true) {
    absl::Cord chunk;
    const absl::Status status = file->Read(&chunk, kChunk, options);
    // The bytes are appended before the status is checked, so a final short read that reports
    // OUT_OF_RANGE still contributes its bytes.
    AppendCord(chunk, out);
    if (absl::IsOutOfRange(status)) return absl::OkStatus();
    if (!status.ok()) {
      return util::Annotate(status, absl::StrCat("Failed to read chunk from ", file->filename()));
    }
    // A read that succeeds without bytes would otherwise repeat forever.
    if (chunk.empty()) return absl::OkStatus();
  }
}

absl::StatusOr<std::string> ReadFileToString(File* file, const Options& options) {
  std::string out;
  absl::Status status = ReadFileToString(file, &out, options);
  if (!status.ok()) return status;
  return out;
}

// Splits the same way as ReadFileToString. A positive size means one read whose status is returned
// as is, OUT_OF_RANGE included. Otherwise partial reads of 4096 bytes run until eof() or until a
// read adds nothing.
absl::Status ReadFileToCord(File* file, absl::Cord* out, const Options& options) {
  const int64_t size = file->Size();
  out->Clear();
  if (size > 0) return file->Read(out, size, options);
  Options partial = options;
  partial.mutable_read()->set_partial_read(true);
  while (!file->eof()) {
    const size_t before = out->size();
    absl::Status status = file->Read(out, kChunk, partial);
    if (!status.ok()) return status;
    if (out->size() == before) break;
  }
  return absl::OkStatus();
}

absl::StatusOr<absl::Cord> ReadFileToCord(File* file, const Options& options) {
  absl::Cord out;
  absl::Status status = ReadFileToCord(file, &out, options);
  if (!status.ok()) return status;
  return out;
}

// Reads into a Cord, then appends its bytes whatever the status, so a short read leaves the bytes
// it got in *out.
absl::Status ReadString(File* file, std::string* out, int64_t n, const Options& options) {
  absl::Cord cord;
  absl::Status status = file->Read(&cord, n, options);
  AppendCord(cord, out);
  return status;
}

absl::StatusOr<std::string> ReadString(File* file, int64_t n, const Options& options) {
  std::string out;
  absl::Status status = ReadString(file, &out, n, options);
  // At position 10 of a 13-byte file, asking for 10 bytes returns "abc"; asking again at the end
  // returns OUT_OF_RANGE because nothing was read.
  if (status.ok() || (absl::IsOutOfRange(status) && !out.empty())) return out;
  return status;
}

namespace {

// Bytes are copied only when the read succeeded or hit the end. *bytes_read gets that count,
// capped at n, or -1 for any other failure.
absl::Status FinishBufferRead(const absl::Status& status, const absl::Cord& cord, char* buffer,
                              int64_t n, int64_t* bytes_read) {
  int64_t count = -1;
  if (status.ok() || absl::IsOutOfRange(status)) count = CopyCordToBuffer(cord, buffer, n);
  if (bytes_read != nullptr) *bytes_read = count;
  return status;
}

// A partial read may return fewer than n bytes, and without bytes_read the caller could not tell
// how many arrived.
absl::Status CheckBytesRead(const int64_t* bytes_read, const Options& options) {
  if (bytes_read == nullptr && options.read().partial_read()) {
    return absl::InvalidArgumentError("bytes_read must be non-null if partial reads are requested");
  }
  return absl::OkStatus();
}

}  // namespace

absl::Status ReadToBuffer(File* file, char* buffer, int64_t n, int64_t* bytes_read,
                          const Options& options) {
  absl::Status status = CheckBytesRead(bytes_read, options);
  if (!status.ok()) return status;
  absl::Cord cord;
  status = file->Read(&cord, n, options);
  return FinishBufferRead(status, cord, buffer, n, bytes_read);
}

absl::Status PReadToBuffer(File* file, int64_t offset, char* buffer, int64_t n,
                           int64_t* bytes_read, const Options& options) {
  absl::Status status = CheckBytesRead(bytes_read, options);
  if (!status.ok()) return status;
  absl::Cord cord;
  // Offset 11 of a 13-byte file with n of 8 copies 2 bytes and returns OUT_OF_RANGE.
  status = file->PRead(offset, &cord, n, options);
  return FinishBufferRead(status, cord, buffer, n, bytes_read);
}

absl::Status GetSize(File* file, int64_t* size, const Options& options) {
  // Stat is asked for the length only.
  Options length_only = options;
  length_only.mutable_stat()->set_stat_mask(tech::file::STAT_LENGTH);
  FileStat stat;
  absl::Status status = file->Stat(&stat, length_only);
  *size = status.ok() ? stat.length : -1;
  return status;
}

absl::StatusOr<int64_t> GetSize(File* file, const Options& options) {
  int64_t size = -1;
  absl::Status status = GetSize(file, &size, options);
  if (!status.ok()) return status;
  return size;
}

absl::Status GetBinaryProto(absl::string_view path, google::protobuf::MessageLite* message,
                            const Options& options) {
  std::string bytes;
  absl::Status status = GetContents(path, &bytes, options);
  if (!status.ok()) return status;
  // ParsePartialFromString accepts messages that lack required fields. The separate IsInitialized
  // check gives that case its own message naming the missing fields, such as an empty file read as
  // a message whose user_id is required.
  if (!message->ParsePartialFromString(bytes)) {
    return absl::FailedPreconditionError(
        absl::StrCat("Could not parse file contents of ", path,
                     " as wire-format protobuf of type ", message->GetTypeName()));
  }
  if (!message->IsInitialized()) {
    return absl::FailedPreconditionError(
        absl::StrCat("Could not parse file contents of ", path,
                     ", result uninitialized: ", message->InitializationErrorString()));
  }
  return absl::OkStatus();
}

absl::Status GetTextProto(absl::string_view path, google::protobuf::Message* message,
                          const Options& options) {
  // Uses a default-constructed parser.
  return GetTextProto(path, message, google::protobuf::TextFormat::Parser(), options);
}

absl::Status GetTextProto(absl::string_view path, google::protobuf::Message* message,
                          const google::protobuf::TextFormat::Parser& parser,
                          const Options& options) {
  std::string text;
  absl::Status status = GetContents(path, &text, options);
  if (!status.ok()) return status;
  FirstErrorCollector collector(message->GetDescriptor()->name(), path);
  // The caller's parser is const, so a copy carries the error collector.
  google::protobuf::TextFormat::Parser recording = parser;
  recording.RecordErrorsTo(&collector);
  const bool parsed = recording.ParseFromString(text, message);
  // The collector's first error takes priority over the parser's bool, so its line and column are
  // what gets reported.
  if (!collector.status().ok()) return collector.status();
  if (!parsed) {
    // The parser failed without saying why; never report that as success.
    return absl::FailedPreconditionError(absl::StrCat("Failed to parse ",
                                                      message->GetDescriptor()->name(),
                                                      " proto from text in file '", path, "'."));
  }
  return absl::OkStatus();
}

absl::Status WriteString(File* file, absl::string_view data, const Options& options) {
  return file->Write(absl::Cord(data), nullptr, options);
}

absl::Status SetContents(absl::string_view path, absl::string_view data, const Options& options) {
  return SetContents(path, absl::Cord(data), options);
}

absl::Status SetContents(absl::string_view path, const absl::Cord& data, const Options& options) {
  // Writes go through a copy of the options with partial_write set explicitly to false.
  Options write_options = options;
  write_options.mutable_write()->set_partial_write(false);
  bool make_immutable = false;
  // An immutable request is removed from the open options so the file opens mutable and can take
  // the data; immutability is requested again at close.
  if (write_options.open_file().stat().immutable()) {
    write_options.mutable_open_file()->mutable_stat()->clear_immutable();
    make_immutable = true;
  }
  File* file = nullptr;
  absl::Status status = Open(path, "w", &file, write_options);
  if (!status.ok()) return status;
  absl::Status written;
  // Empty data skips the write, but the open with mode "w" still leaves an empty file.
  if (!data.empty()) written = file->Write(data, nullptr, write_options);
  // Immutability is requested only when the write succeeded.
  if (written.ok() && make_immutable) {
    write_options.mutable_close()->set_mutability(tech::file::CloseOptions::IMMUTABLE);
  }
  // Close runs whether or not the write failed; a write failure is returned ahead of the close
  // status.
  const absl::Status closed = file->Close(write_options);
  return written.ok() ? closed : written;
}

absl::Status SetTextProto(absl::string_view path, const google::protobuf::Message& message,
                          const Options& options) {
  // Because the check comes before serializing, no file is opened or written when required fields
  // are missing.
  if (!message.IsInitialized()) {
    return absl::FailedPreconditionError(absl::StrCat(
        "Cannot serialize proto, missing required field ", message.InitializationErrorString()));
  }
  std::string text;
  if (!google::protobuf::TextFormat::PrintToString(message, &text)) {
    return absl::FailedPreconditionError(
        absl::StrCat("Failed to convert proto to text for saving to ", path, kMassiveProtoNote));
  }
  return SetContents(path, text, options);
}

absl::Status SetBinaryProto(absl::string_view path, const google::protobuf::MessageLite& message,
                            const Options& options) {
  if (!message.IsInitialized()) {
    return absl::FailedPreconditionError(absl::StrCat(
        "Cannot serialize proto, missing required field ", message.InitializationErrorString()));
  }
  std::string bytes;
  if (!message.AppendToString(&bytes)) {
    return absl::FailedPreconditionError(absl::StrCat(
        "Failed to serialize proto to binary string for saving to ", path, kMassiveProtoNote));
  }
  return SetContents(path, bytes, options);
}

absl::Status AppendStringToFile(absl::string_view path, absl::string_view data,
                                const Options& options) {
  File* file = nullptr;
  absl::Status status;
  // A readable file is opened with "r+" and positioned at its size, so data lands after the
  // existing bytes; an unreadable path is opened with "w" instead.
  if (Readable(path, options).ok()) {
    status = Open(path, "r+", &file, options);
    if (!status.ok()) return status;
    // The seek uses Defaults(), not the caller's options.
    status = file->Seek(file->Size(), Defaults());
  } else {
    status = Open(path, "w", &file, options);
    if (!status.ok()) return status;
  }
  // A failed seek skips the write, but the file is still closed and the seek error is returned.
  if (status.ok()) status = WriteString(file, data, options);
  const absl::Status closed = file->Close(options);
  return status.ok() ? closed : status;
}

absl::Status CopyBytes(File* from, File* to, int64_t nbytes, BandwidthLimit* limit,
                       const Options& options) {
  absl::Status status = CheckCopyArguments(from, to);
  if (!status.ok()) return status;
  // Negative counts are refused here because CopyLoop reads -1 as "copy to the end".
  if (nbytes < 0) return absl::InvalidArgumentError("nbytes");
  return CopyWithLimit(from, to, nbytes, limit, options);
}

absl::Status CopyBytesToEnd(File* from, File* to, BandwidthLimit* limit, const Options& options) {
  absl::Status status = CheckCopyArguments(from, to);
  if (!status.ok()) return status;
  // -1 selects CopyLoop's to-end mode.
  return CopyWithLimit(from, to, -1, limit, options);
}

// options_ starts from Defaults() and takes only palemoss from the given options.
FileByteSink::FileByteSink(File* file, absl::Status* status, const Options& options)
    : file_(file), status_(status), options_(Defaults()) {
  if (options.has_palemoss()) *options_.mutable_palemoss() = options.palemoss();
}

void FileByteSink::Append(const char* data, size_t n) {
  // Each Append becomes one Write of all n bytes, without asking for the count written.
  Record(file_->Write(absl::Cord(absl::string_view(data, n)), nullptr, options_),
         "writing to file");
}

void FileByteSink::Flush() { Record(file_->Flush(options_), "flushing file"); }

void FileByteSink::Record(const absl::Status& status, absl::string_view what) {
  // A success, a missing status pointer, or a status that already holds a failure leaves *status_
  // unchanged, so only the first failure is kept, annotated with what failed.
  if (status.ok() || status_ == nullptr || !status_->ok()) return;
  *status_ = util::Annotate(status, what);
}

NUVIOx_strings::ByteSink* NewFileByteSink(File* file) {
  // With no status pointer, this sink drops every failure.
  return new FileByteSink(file, nullptr, Defaults());
}

NUVIOx_strings::ByteSink* NewFileByteSink(File* file, absl::Status* status,
                                          const Options& options) {
  return new FileByteSink(file, status, options);
}

FileByteSource* NewFileByteSource(File* file, int buffer_size, absl::Status* status,
                                  const Options& options) {
  return new FileByteSource(file, buffer_size, status, options);
}

FileByteSource* NewFileByteSource(File* file, int buffer_size) {
  return new FileByteSource(file, buffer_size, nullptr, Defaults());
}

// 0x80000 bytes is 512 KiB per read.
FileByteSource* NewFileByteSource(File* file) { return NewFileByteSource(file, 0x80000); }

}  // namespace file
