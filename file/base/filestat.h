// The legacy file status record `FileStat`, its version identifier `FileStatIdentifier`, the
// conversions between `FileStat` and the stat message `tech::file::StatProto`, and
// `FileOpenOptions`, the option record of the legacy create calls.
//
// Current calls exchange `tech::file::StatProto`; older callers read a `FileStat`. The
// conversions keep length, modification time (whole seconds here, nanoseconds in the message),
// mode, attributes, owner, group, encoding, write quantum, version and the further properties.
#ifndef FILE_BASE_FILESTAT_H_
#define FILE_BASE_FILESTAT_H_

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "absl/numeric/int128.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_format.h"
#include "absl/strings/string_view.h"
#include "file/base/attributes.h"
#include "file/base/call_options.pb.h"
#include "file/base/file_properties.pb.h"
#include "file/base/stat.pb.h"
#include "google/protobuf/any.pb.h"

namespace file {
class EncryptionOptions;
class Operation;
}  // namespace file
namespace tech {
namespace file {
class EncryptionKey;
}  // namespace file
}  // namespace tech

// The version of a file: a signed 128-bit number; 0 is the invalid identifier.
class FileStatIdentifier {
 public:
  constexpr FileStatIdentifier() = default;
  constexpr explicit FileStatIdentifier(absl::int128 value) : value_(value) {}

  FileStatIdentifier& operator=(int value) { return *this = FileStatIdentifier(value); }
  FileStatIdentifier& operator=(int64_t value) { return *this = FileStatIdentifier(value); }
  FileStatIdentifier& operator=(absl::int128 value) { return *this = FileStatIdentifier(value); }
  FileStatIdentifier(const FileStatIdentifier&) = default;
  FileStatIdentifier& operator=(const FileStatIdentifier&) = default;

  friend bool operator==(const FileStatIdentifier& a, const FileStatIdentifier& b) {
    return a.value_ == b.value_;
  }
  friend bool operator!=(const FileStatIdentifier& a, const FileStatIdentifier& b) {
    return !(a == b);
  }

  absl::int128 value() const { return value_; }
  // The value when it fits in int64_t; InvalidArgument otherwise.
  absl::StatusOr<int64_t> ToInt64() const;
  // Signed decimal text.
  std::string ToString() const;

  // Parses base-10 signed 128-bit text; InvalidArgument "Unparseable file version '...'" when it
  // does not parse.
  static absl::StatusOr<FileStatIdentifier> FromVersion(absl::string_view version);

  friend std::ostream& operator<<(std::ostream& out, const FileStatIdentifier& id) {
    return out << id.ToString();
  }
  friend absl::FormatConvertResult<absl::FormatConversionCharSet::kString> AbslFormatConvert(
      const FileStatIdentifier& id, const absl::FormatConversionSpec&, absl::FormatSink* sink) {
    sink->Append(id.ToString());
    return {true};
  }

 private:
  absl::int128 value_ = 0;
};

namespace file {
inline constexpr FileStatIdentifier kInvalidFileStatIdentifier;
}  // namespace file

// The legacy status of one file; a plain value.
struct FileStat {
  // Every member back to its default, the properties message cleared.
  void Clear() { *this = FileStat(); }
  // The type bits of `mode` say directory.
  bool IsDirectory() const { return (mode & kTypeMask) == kDirectoryType; }

  static constexpr uint16_t kTypeMask = 0xF000;
  static constexpr uint16_t kDirectoryType = 0x4000;
  static constexpr uint16_t kRegularType = 0x8000;
  static constexpr uint16_t kFifoType = 0x1000;
  static constexpr uint16_t kPermissionMask = 0x1FF;

  int64_t length = -1;  // -1: unknown
  time_t mtime = 0;     // seconds since the Unix epoch
  Attr_t attributes = 0;
  uint16_t mode = 0;  // type bits (kTypeMask) and permission bits
  std::string owner;
  std::string group;
  std::string encoding;
  int32_t write_quantum = 1;
  FileStatIdentifier version;
  file::FileProperties properties;
};

// The option record of the legacy create calls. Each setter stores its argument and returns the
// record. Pointers are not owned and must outlive the call that reads the record.
struct FileOpenOptions {
  FileOpenOptions& set_group(absl::string_view value) {
    group = std::string(value);
    return *this;
  }
  FileOpenOptions& set_encryption_options(const file::EncryptionOptions* value) {
    encryption_options = value;
    return *this;
  }
  FileOpenOptions& set_operation(file::Operation* value) {
    operation = value;
    return *this;
  }
  FileOpenOptions& set_properties(const file::FileProperties* value) {
    properties = value;
    return *this;
  }
  FileOpenOptions& set_permissions(unsigned short value) {
    permissions = value;
    return *this;
  }
  FileOpenOptions& set_attributes(Attr_t value) {
    attributes = value;
    return *this;
  }
  FileOpenOptions& set_access_pattern(tech::file::AccessPattern value) {
    access_pattern = value;
    return *this;
  }
  FileOpenOptions& set_cache_policy(tech::file::CachePolicy value) {
    cache_policy = value;
    return *this;
  }

  std::string group;
  const file::EncryptionOptions* encryption_options = nullptr;
  FileStatIdentifier identifier;
  std::string encoding;
  file::Operation* operation = nullptr;
  const file::FileProperties* properties = nullptr;
  const tech::file::EncryptionKey* encryption_key = nullptr;
  const std::vector<google::protobuf::Any>* extensions = nullptr;
  std::vector<google::protobuf::Any> owned_extensions;
  unsigned short permissions = 0xFFFF;  // 0xFFFF: no change
  Attr_t attributes = file::kUnsetAttributes;
  tech::file::AccessPattern access_pattern = tech::file::ACCESS_NONE;
  tech::file::CachePolicy cache_policy = tech::file::CACHED;
  bool opaque_4 = false;
  bool opaque_7 = false;
  bool no_overwrite = false;
  bool opaque_3 = false;
  bool already_encrypted = false;
};

namespace file {

// FileStat to stat message and back. A null output does nothing. An unparsable version text
// leaves the version invalid.
void ConvertFileStatToStatProto(const FileStat& stat, tech::file::StatProto* proto);
void ConvertStatProtoToFileStat(const tech::file::StatProto& proto, FileStat* stat);

// Copies the present properties into the stat fields of the same meaning (sub-messages merged,
// repeated fields appended), and back; the way back always sets `mtime_nsecs`.
void ConvertFilePropertiesToStatProto(const FileProperties& properties,
                                      tech::file::StatProto* proto);
void ConvertStatProtoToFileProperties(const tech::file::StatProto& proto,
                                      FileProperties* properties);

}  // namespace file

#endif  // FILE_BASE_FILESTAT_H_
