/*
 * Whole-file reads and writes built on File and IOBuffer, plus loading a protocol buffer from a
 * file and grouping paths by their depth. Each path-taking form opens the file with Defaults(),
 * hands it to the matching File* form, and then closes it. Each OrDie form wraps its bool form in
 * a CHECK. IOBuffer data moves in contiguous pieces of at most max_block_size bytes in both
 * directions. BreadthFirstSplit builds on BreadthFirstSplitIndex, which in turn builds on
 * CountPathDepth.
 */
#include "file/base/fileutils.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_split.h"
#include "file/base/file.h"
#include "file/base/helpers.h"
#include "file/base/open.h"
#include "file/base/options.h"
#include "google/protobuf/io/tokenizer.h"
#include "google/protobuf/text_format.h"
#include "iobuffer/iobuffer.h"
#include "util/task/status.h"

namespace file {
namespace {

// Size of the stack buffer used by the piece loop of ReadFileToString when the file size is not
// positive.
constexpr int64_t kPiece = 4096;

// Swallows every error and warning, so a failed text parse, such as of binary contents, writes
// nothing to the log before the binary parse is tried.
class SilentErrorCollector : public google::protobuf::io::ErrorCollector {
 public:
  void AddError(int, google::protobuf::io::ColumnNumber, const std::string&) override {}
  void AddWarning(int, google::protobuf::io::ColumnNumber, const std::string&) override {}
};

// Logs and returns false when Open reports an error; the callers never touch the file then.
bool OpenForWrite(absl::string_view file_name, const char* mode, File** file) {
  if (!Open(file_name, mode, file, Defaults()).ok()) {
    LOG(INFO) << "Failed to open file " << file_name;
    return false;
  }
  return true;
}

// Once the file is open, it is closed whether or not the write succeeded. A failed close gives
// false even after a full write; otherwise the result is that of WriteIOBufferToFile.
bool WriteIOBufferToPath(IOBuffer* data, absl::string_view file_name, const char* mode) {
  File* file = nullptr;
  if (!OpenForWrite(file_name, mode, &file)) return false;
  const bool written = WriteIOBufferToFile(data, file);
  if (!file->Close(Defaults()).ok()) {
    LOG(INFO) << "Failed to close file " << file_name;
    return false;
  }
  return written;
}

}  // namespace

// A positive size takes the helpers' three-argument overload, into a string reserved for the whole
// file. A size of 0 or below, as for a file whose size cannot be told, reads pieces of kPiece
// bytes until Read returns 0. Any negative count is a failure.
bool ReadFileToString(File* file, std::string* out) {
  const int64_t size = file->Size();
  if (size > 0) {
    out->reserve(static_cast<size_t>(size));
    if (!ReadFileToString(file, out, Defaults()).ok()) {
      LOG(INFO) << "Failed to read file " << file->filename() << " to a string";
      return false;
    }
    return true;
  }
  // Cleared first because the piece loop only appends.
  out->clear();
  char piece[kPiece];
  while (true) {
    const int64_t count = file->Read(piece, kPiece);
    if (count < 0) {
      LOG(INFO) << "Failed to read chunk from " << file->filename();
      return false;
    }
    if (count == 0) return true;
    out->append(piece, static_cast<size_t>(count));
  }
}

bool ReadFileToIOBuffer(File* file, IOBuffer* output) {
  int64_t size = file->Size();
  // Sizes of 2^31 bytes (2 GiB) or more are refused before anything is read; a negative size means
  // the size could not be told.
  if (size >= (int64_t{1} << 31)) {
    LOG(INFO) << "File " << file->filename() << " is too large to read it into IOBuffer";
    return false;
  }
  if (size < 0) {
    LOG(INFO) << "Failed to get the size of " << file->filename();
    return false;
  }
  output->Clear();
  // Each round appends room for at most max_block_size bytes and fills all of it. With a
  // max_block_size of 1024, a 3000-byte file takes rounds of 1024, 1024 and 952. A count below 1
  // fails, so a file that ends before its reported size is an error.
  while (size > 0) {
    const int64_t piece = std::min<int64_t>(size, output->max_block_size());
    char* room = output->AppendN(piece);
    for (int64_t filled = 0; filled < piece;) {
      const int64_t count = file->Read(room + filled, static_cast<uint64_t>(piece - filled));
      if (count < 1) {
        LOG(INFO) << "Error occurred during reading" << " portion of data from file "
                  << file->filename();
        return false;
      }
      filled += count;
    }
    size -= piece;
  }
  return true;
}

bool ReadFileToIOBuffer(absl::string_view file_name, IOBuffer* output) {
  File* file = nullptr;
  if (!Open(file_name, "r", &file, Defaults()).ok()) {
    LOG(INFO) << "Failed to open file " << file_name;
    return false;
  }
  const bool read = ReadFileToIOBuffer(file, output);
  // A failed close is ignored here, unlike in WriteIOBufferToPath, so the result is that of the
  // read alone.
  file->Close(Defaults()).IgnoreError();
  return read;
}

void ReadFileToIOBufferOrDie(absl::string_view file_name, IOBuffer* output) {
  CHECK(ReadFileToIOBuffer(file_name, output)) << "file_name: " << file_name;
}

bool WriteIOBufferToFile(IOBuffer* data, File* file) {
  // A piece is skipped only after all its bytes are written, so on failure that piece is still
  // unread while earlier pieces are consumed. The inner loop carries on after short writes; a
  // count of 0 or below fails.
  while (data->UnreadLength() > 0) {
    const int64_t piece = std::min<int64_t>(data->UnreadLength(), data->max_block_size());
    const char* bytes = data->PeekContiguous(piece);
    if (bytes == nullptr) {
      LOG(INFO) << "Read of " << piece << "bytes from IOBuffer failed";
      return false;
    }
    for (int64_t done = 0; done < piece;) {
      const int64_t count = file->Write(bytes + done, static_cast<uint64_t>(piece - done));
      if (count <= 0) {
        LOG(INFO) << "Write of " << piece << " bytes in file " << file->filename() << " failed"
                  << " (" << file->GetCurrentErrorMessage() << ")";
        return false;
      }
      done += count;
    }
    data->Skip(piece);
  }
  return true;
}

bool WriteIOBufferToFile(IOBuffer* data, absl::string_view file_name) {
  return WriteIOBufferToPath(data, file_name, "w");
}

bool AppendIOBufferToFile(IOBuffer* data, absl::string_view file_name) {
  return WriteIOBufferToPath(data, file_name, "a");
}

void WriteIOBufferToFileOrDie(IOBuffer* data, absl::string_view file_name) {
  CHECK(WriteIOBufferToFile(data, file_name)) << "file_name: " << file_name;
}

void AppendIOBufferToFileOrDie(IOBuffer* data, absl::string_view file_name) {
  CHECK(AppendIOBufferToFile(data, file_name)) << "file_name: " << file_name;
}

// GetContents reads the whole file. The text format is tried first with its errors silenced, then
// the binary format. Both parsers replace the message rather than merge into it, so a failed text
// parse leaves nothing behind for the binary one. An empty file parses as text into an empty
// message and gives true.
bool ReadFileToProto(absl::string_view file_name, google::protobuf::Message* proto) {
  std::string contents;
  const absl::Status status = GetContents(file_name, &contents, Defaults());
  if (!status.ok()) {
    LOG(INFO) << util::StatusToString(status);
    return false;
  }
  SilentErrorCollector silent;
  google::protobuf::TextFormat::Parser parser;
  parser.RecordErrorsTo(&silent);
  if (parser.ParseFromString(contents, proto)) return true;
  if (proto->ParseFromString(contents)) return true;
  google::protobuf::TextFormat::ParseFromString(contents, proto);
  LOG(INFO) << "Could not parse contents of " << file_name;
  return false;
}

void ReadFileToProtoOrDie(absl::string_view file_name, google::protobuf::Message* proto) {
  CHECK(ReadFileToProto(file_name, proto)) << "file_name: " << file_name;
}

// Splitting without empty parts means leading, trailing and doubled slashes add nothing. For
// "./a/./b/.." the count runs a=1, b=2, then ".." brings it back to 1.
int CountPathDepth(absl::string_view path) {
  int depth = 0;
  for (absl::string_view part : absl::StrSplit(path, '/', absl::SkipEmpty())) {
    if (part == ".") continue;
    if (part == "..") {
      depth = std::max(depth - 1, 0);
    } else {
      ++depth;
    }
  }
  return depth;
}

void BreadthFirstSplitIndex(absl::Span<const std::string> paths,
                            std::vector<std::vector<int>>* groups) {
  // Replaces any earlier contents; an empty paths gives no groups.
  groups->clear();
  std::vector<std::pair<int, int>> depth_and_index;
  depth_and_index.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    depth_and_index.emplace_back(CountPathDepth(paths[i]), static_cast<int>(i));
  }
  // Sorting the (depth, index) pairs orders them by depth and then by index, which keeps input
  // order within each depth. A new group starts at each change of depth, so only depths that occur
  // get a group: depths 0 and 3 alone give two groups, not four.
  std::sort(depth_and_index.begin(), depth_and_index.end());
  for (size_t i = 0; i < depth_and_index.size(); ++i) {
    if (i == 0 || depth_and_index[i].first != depth_and_index[i - 1].first) {
      groups->emplace_back();
    }
    groups->back().push_back(depth_and_index[i].second);
  }
}

void BreadthFirstSplit(const std::vector<std::string>& paths,
                       std::vector<std::vector<std::string>>* groups) {
  std::vector<std::vector<int>> indices;
  // The vector converts to the Span; each index is then mapped back to its path, copying the
  // string.
  BreadthFirstSplitIndex(paths, &indices);
  groups->clear();
  for (const std::vector<int>& group : indices) {
    groups->emplace_back();
    for (int index : group) groups->back().push_back(paths[static_cast<size_t>(index)]);
  }
}

}  // namespace file
