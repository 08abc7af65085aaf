#include "file/base/filesystem.h"

#include <string>

#include "absl/strings/str_cat.h"
#include "file/base/file_closer.h"
#include "file/base/file_factory.h"
#include "file/base/open.h"
#include "file/base/path.h"
#include "util/task/error_space_payload.h"

namespace file {
namespace {

// The driver of `path`; null when none serves it (the lookup's own status is not kept).
FileFactory* DriverOf(absl::string_view path, const Options& options) {
  FileFactory* factory = nullptr;
  if (!FileFactory::Find(path, &factory, options).ok()) return nullptr;
  return factory;
}

absl::Status NoDriverError(absl::string_view path) {
  return absl::InvalidArgumentError(absl::StrCat("FileFactory not found for file: ", path));
}

// A copy of `options` asking only for the stat fields of `mask`.
Options WithStatMask(const Options& options, uint64_t mask) {
  Options copy = options;
  copy.mutable_stat()->set_stat_mask(mask);
  return copy;
}

constexpr uint64_t kStatNone = tech::file::STAT_NONE;
constexpr uint64_t kStatLengthAndType = tech::file::STAT_LENGTH | tech::file::STAT_FILE_TYPE;

}  // namespace

absl::Status Stat(absl::string_view path, tech::file::StatProto* stat, const Options& options) {
  const std::string cleaned = CleanPath(path);
  FileFactory* factory = DriverOf(cleaned, options);
  if (factory == nullptr) return NoDriverError(cleaned);
  return factory->Stat(path, stat, options);
}

absl::StatusOr<tech::file::StatProto> Stat(absl::string_view path, const Options& options) {
  tech::file::StatProto stat;
  absl::Status status = Stat(path, &stat, options);
  if (!status.ok()) return status;
  return stat;
}

absl::Status Stat(absl::string_view path, FileStat* stat, const Options& options) {
  const std::string cleaned = CleanPath(path);
  FileFactory* factory = DriverOf(cleaned, options);
  if (factory == nullptr) return NoDriverError(cleaned);
  return factory->Stat(path, stat, options);
}

absl::Status Exists(absl::string_view path, const Options& options) {
  FileStat stat;
  return Stat(path, &stat, WithStatMask(options, kStatNone));
}

absl::Status GetSize(absl::string_view path, int64_t* size, const Options& options) {
  *size = -1;
  FileStat stat;
  absl::Status status = Stat(path, &stat, WithStatMask(options, kStatLengthAndType));
  if (!status.ok()) return status;
  if (stat.IsDirectory()) {
    return absl::FailedPreconditionError(absl::StrCat(path, " is a directory."));
  }
  *size = stat.length;
  return absl::OkStatus();
}

absl::StatusOr<int64_t> GetSize(absl::string_view path, const Options& options) {
  int64_t size = -1;
  absl::Status status = GetSize(path, &size, options);
  if (!status.ok()) return status;
  return size;
}

absl::Status Readable(absl::string_view path, const Options& options) {
  File* file = nullptr;
  const absl::Status status = Open(path, "r", &file, options);
  FileCloser closer(file, Defaults());
  if (status.ok()) return status;
  // Not found is an answer, not a failure to read: its code is 5 in the status's own space.
  if (util::status_internal::ErrorSpacePayload::Retrieve(status).code() == 5) return status;
  return absl::FailedPreconditionError(absl::StrCat("File is not readable: ", status.message()));
}

absl::Status Delete(absl::string_view path, const Options& options) {
  FileFactory* factory = DriverOf(path, options);
  if (factory == nullptr) return NoDriverError(path);
  return factory->Delete(path, options);
}

absl::Status SetStat(absl::string_view path, tech::file::StatMask mask,
                     const tech::file::StatProto& stat, const Options& options) {
  FileFactory* factory = DriverOf(path, options);
  if (factory == nullptr) return NoDriverError(path);
  return factory->SetStat(path, mask, stat, options);
}

}  // namespace file
