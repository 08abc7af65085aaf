// The legacy whole-file helpers: like those of file/base/helpers.h, but they always use
// file::Defaults(), answer with a bool and report problems only in the log (at INFO). Their OrDie
// forms stop the process on failure. Also here: path depth and the grouping of paths by depth.
#ifndef FILE_BASE_FILEUTILS_H_
#define FILE_BASE_FILEUTILS_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "google/protobuf/message.h"

class File;
class IOBuffer;

namespace file {

// Everything from the current position of `file` into `*out` (replaced).
bool ReadFileToString(File* file, std::string* out);

// The whole of `file` (or of the file at `file_name`) into `*output` (replaced). False for a file
// of 2 GiB or more and for a file whose size cannot be told.
bool ReadFileToIOBuffer(File* file, IOBuffer* output);
bool ReadFileToIOBuffer(absl::string_view file_name, IOBuffer* output);
void ReadFileToIOBufferOrDie(absl::string_view file_name, IOBuffer* output);

// Writes the unread bytes of `data` to `file` (or to the file at `file_name`, replaced or
// appended to), consuming them.
bool WriteIOBufferToFile(IOBuffer* data, File* file);
bool WriteIOBufferToFile(IOBuffer* data, absl::string_view file_name);
bool AppendIOBufferToFile(IOBuffer* data, absl::string_view file_name);
void WriteIOBufferToFileOrDie(IOBuffer* data, absl::string_view file_name);
void AppendIOBufferToFileOrDie(IOBuffer* data, absl::string_view file_name);

// Parses the file at `file_name` as a text-format message, else as a binary one.
bool ReadFileToProto(absl::string_view file_name, google::protobuf::Message* proto);
void ReadFileToProtoOrDie(absl::string_view file_name, google::protobuf::Message* proto);

// The depth of `path`: each component counts one, "." nothing and ".." minus one (never below
// 0). "../../a" has depth 1, "/" depth 0.
int CountPathDepth(absl::string_view path);

// Groups `paths` by depth, shallowest first, each group in input order, as indices into `paths`
// or as the paths themselves. {"a/b", "c", "./d", "e/../f/g"} gives {{1, 2}, {0, 3}}.
void BreadthFirstSplitIndex(absl::Span<const std::string> paths,
                            std::vector<std::vector<int>>* groups);
void BreadthFirstSplit(const std::vector<std::string>& paths,
                       std::vector<std::vector<std::string>>* groups);

}  // namespace file

#endif  // FILE_BASE_FILEUTILS_H_
