/*
 * Converts between the legacy `FileStat` record and `tech::file::StatProto`, and gives
 * `FileStatIdentifier` its decimal text and int64 forms. Going to the message, `mode` keeps only
 * its permission bits, and the type bits become `file_type` plus a `fifo` flag. Coming back, the
 * type bits are rebuilt from those two fields and the message's `mode` is OR-ed in. Modification
 * time crosses as whole seconds one way and nanoseconds the other. The remaining property fields
 * go through one template that both directions share, and that step runs last in each conversion.
 */
#include "file/base/filestat.h"

#include <sstream>

#include "absl/status/status.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/time/time.h"

// The low 64 bits are read as signed and widened back; they equal the value only when it fits. For
// -5 the low bits read back as -5, so it succeeds; for 2^63 they read as -2^63, which differs, so
// the error is returned.
absl::StatusOr<int64_t> FileStatIdentifier::ToInt64() const {
  const int64_t low = static_cast<int64_t>(absl::Int128Low64(value_));
  if (absl::int128(low) == value_) return low;
  return absl::InvalidArgumentError(
      absl::StrCat("FileStatIdentifier '", ToString(), "' can not be converted to an int64_t."));
}

std::string FileStatIdentifier::ToString() const {
  std::ostringstream out;
  out << value_;
  return out.str();
}

absl::StatusOr<FileStatIdentifier> FileStatIdentifier::FromVersion(absl::string_view version) {
  absl::int128 value;
  // Only base 10 is tried; text such as "12a" fails and is named in the error.
  if (!absl::numbers_internal::safe_strto128_base(version, &value, 10)) {
    return absl::InvalidArgumentError(absl::StrCat("Unparseable file version '", version, "'"));
  }
  return FileStatIdentifier(value);
}

namespace file {

void ConvertFileStatToStatProto(const FileStat& stat, tech::file::StatProto* proto) {
  if (proto == nullptr) return;
  // Clearing first keeps nothing from the message's earlier contents, because the property step
  // further down merges rather than replaces.
  proto->Clear();
  proto->set_length(stat.length);
  // Seconds become nanoseconds: 1700000000 becomes 1700000000000000000.
  proto->set_mtime_nsecs(absl::ToUnixNanos(absl::FromTimeT(stat.mtime)));
  // Only the permission bits go out: mode 0x11A4 is sent as 0x1A4.
  proto->set_mode(stat.mode & FileStat::kPermissionMask);
  proto->set_owner(stat.owner);
  proto->set_group(stat.group);
  proto->set_encoding(stat.encoding);
  SetStatProtoAttributes(stat.attributes, proto);
  proto->set_write_quantum(stat.write_quantum);
  const uint16_t type = stat.mode & FileStat::kTypeMask;
  // Every type other than directory is sent as FILE; a FIFO is told apart only by the flag below.
  proto->set_file_type(type == FileStat::kDirectoryType ? tech::file::DIRECTORY
                                                        : tech::file::FILE);
  if (type == FileStat::kFifoType) proto->set_fifo(true);
  // The invalid identifier prints as "0".
  proto->set_version(stat.version.ToString());
  // A present `mtime_nsecs` in the properties overwrites the nanoseconds derived from `mtime`
  // above.
  ConvertFilePropertiesToStatProto(stat.properties, proto);
}

void ConvertStatProtoToFileStat(const tech::file::StatProto& proto, FileStat* stat) {
  if (stat == nullptr) return;
  // Because of this reset, an absent or unparsable version leaves the identifier invalid rather
  // than keeping an earlier value. It also stops the property merge from piling onto old entries.
  stat->Clear();
  stat->length = proto.length();
  // `ToTimeT` rounds toward the past: -1 ns becomes -1 s, not 0.
  stat->mtime = absl::ToTimeT(absl::FromUnixNanos(proto.mtime_nsecs()));
  stat->attributes = AttributesFromStatProto(proto);
  stat->write_quantum = proto.write_quantum();
  // Any other `file_type` leaves the type bits at 0 from `Clear`.
  switch (proto.file_type()) {
    case tech::file::FILE:
      stat->mode = proto.fifo() ? FileStat::kFifoType : FileStat::kRegularType;
      break;
    case tech::file::DIRECTORY:
      stat->mode = FileStat::kDirectoryType;
      break;
  }
  // This is OR-ed in without the permission mask. DIRECTORY with 0755 gives 0x4000 | 0x1ED =
  // 0x41ED.
  stat->mode |= static_cast<uint16_t>(proto.mode());
  stat->owner = proto.owner();
  stat->group = proto.group();
  stat->encoding = proto.encoding();
  if (proto.has_version()) {
    absl::StatusOr<FileStatIdentifier> version = FileStatIdentifier::FromVersion(proto.version());
    if (version.ok()) stat->version = *version;
  }
  ConvertStatProtoToFileProperties(proto, &stat->properties);
}

namespace {

// Copies the fields that `FileProperties` and `StatProto` share (all but the modification time)
// from `from` to `to` where present in `from`. Both messages name the fields alike.
template <typename From, typename To>
void CopySharedProperties(const From& from, To* to) {
  if (from.has_crc32c()) to->set_crc32c(from.crc32c());
  if (from.has_ttl_secs()) to->set_ttl_secs(from.ttl_secs());
  if (from.has_expiration_time()) to->set_expiration_time(from.expiration_time());
  if (from.has_gc_delay_secs()) to->set_gc_delay_secs(from.gc_delay_secs());
  if (from.has_target_encoding()) to->set_target_encoding(from.target_encoding());
  if (from.has_partition()) to->set_partition(from.partition());
  if (from.has_encryption_properties()) {
    to->mutable_encryption_properties()->MergeFrom(from.encryption_properties());
  }
  if (from.has_content_properties()) {
    to->mutable_content_properties()->MergeFrom(from.content_properties());
  }
  if (from.has_space_used()) to->mutable_space_used()->MergeFrom(from.space_used());
  // Only one of the pair is copied. Setting it in `to` clears the other one there.
  if (from.has_blob_v2_object()) {
    to->mutable_blob_v2_object()->MergeFrom(from.blob_v2_object());
  } else if (from.has_blob_v2_bucket()) {
    to->mutable_blob_v2_bucket()->MergeFrom(from.blob_v2_bucket());
  }
  if (from.has_locality()) to->set_locality(from.locality());
  if (from.has_fifo()) to->set_fifo(from.fifo());
  // Repeated fields are appended without a presence check, so converting twice into the same
  // message duplicates them.
  to->mutable_extended_attributes()->MergeFrom(from.extended_attributes());
  to->mutable_extended_results()->MergeFrom(from.extended_results());
  if (from.has_already_encrypted()) to->set_already_encrypted(from.already_encrypted());
  if (from.has_quota_accounting()) {
    to->mutable_quota_accounting()->MergeFrom(from.quota_accounting());
  }
}

}  // namespace

void ConvertFilePropertiesToStatProto(const FileProperties& properties,
                                      tech::file::StatProto* proto) {
  if (proto == nullptr) return;
  // When the properties lack `mtime_nsecs`, the message keeps its own value.
  if (properties.has_mtime_nsecs()) proto->set_mtime_nsecs(properties.mtime_nsecs());
  CopySharedProperties(properties, proto);
}

void ConvertStatProtoToFileProperties(const tech::file::StatProto& proto,
                                      FileProperties* properties) {
  if (properties == nullptr) return;
  // This is set even when the message lacks it, so an empty message yields a present 0.
  properties->set_mtime_nsecs(proto.mtime_nsecs());
  CopySharedProperties(proto, properties);
}

}  // namespace file
