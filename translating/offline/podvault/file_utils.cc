/*
 * Implements the file facade on a single storage object that holds a POSIX backend and a
 * descriptor backend. Each call first turns its text into a URI: "fd:" and "file:/" texts are
 * parsed, and anything else is built from a POSIX path. It then asks the storage to map, stat or
 * open that URI, and Read copies a mapping. Unzip converts the archive name to a POSIX path, reads
 * the limit flags afresh and hands the work to ZipExtractor.
 */
#include "translating/offline/podvault/file_utils.h"

#include <utility>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/strings/match.h"
#include "absl/strings/str_format.h"
#include "podvault/file/backends/adapters/file_uri_adapter.h"
#include "podvault/file/backends/file_descriptor_backend.h"
#include "podvault/file/backends/file_uri_builder.h"
#include "podvault/file/backends/posix_backend.h"
#include "translating/offline/podvault/zip_extractor.h"
#include "util/task/status_macros.h"

// 2 << 30 is 2147483648 bytes, the figure the refusal message quotes.
ABSL_FLAG(uint64_t, unzip_max_total_bytes, uint64_t{2} << 30,
          "Largest sum of declared uncompressed entry sizes an unzipped archive may have: a few "
          "times the largest model package.");
ABSL_FLAG(uint64_t, unzip_max_entries, 10000,
          "Most entries, directories included, an unzipped archive may hold.");

namespace translating {
namespace offline {
namespace podvault {
namespace {

using ::podvault::FileStorage;
using ::podvault::ReadOnlyMemoryRegion;
using ::podvault::backends::FileDescriptorBackend;
using ::podvault::backends::FileUriAdapter;
using ::podvault::backends::FileUriBuilder;
using ::podvault::backends::PosixBackend;
using search_common::vorpex_uri::Uri;

// "fd:" and "file:/" texts are URIs; anything else is a POSIX path, which must be absolute.
absl::StatusOr<Uri> CreateUriFromString(absl::string_view text) {
  // The prefix checks are case-sensitive and need the slash, so "FILE:/x" and "file:x" fall
  // through to the POSIX builder and are refused as relative.
  if (absl::StartsWith(text, "fd:") || absl::StartsWith(text, "file:/")) return Uri::Parse(text);
  return FileUriBuilder().FromPosixPath(text).Build();
}

}  // namespace

FileUtils* FileUtils::GetInstance() {
  // A function-local static is built once, even under concurrent first calls; it is never deleted,
  // so it stays usable during static destruction.
  static FileUtils* const instance = new FileUtils();
  return instance;
}

FileUtils::FileUtils() {
  std::unique_ptr<FileStorage> file_storage = FileStorage::Create();
  auto posix_backend = std::make_unique<PosixBackend>();
  // CHECK_OK aborts the process if a backend cannot be registered, so no facade exists with a
  // partial storage.
  CHECK_OK(file_storage->RegisterBackend(PosixBackend::kDefaultName, std::move(posix_backend)));
  auto file_descriptor_backend = std::make_unique<FileDescriptorBackend>();
  CHECK_OK(file_storage->RegisterBackend(FileDescriptorBackend::kDefaultName,
                                         std::move(file_descriptor_backend)));
  file_storage_ = std::move(file_storage);
}

absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> FileUtils::ReadMemoryMap(
    absl::string_view path_or_uri) const {
  ASSIGN_OR_RETURN(const Uri uri, CreateUriFromString(path_or_uri));
  return file_storage_->OpenForReadOnlyMemoryMap(uri);
}

absl::StatusOr<std::vector<uint8_t>> FileUtils::Read(absl::string_view path_or_uri) const {
  ASSIGN_OR_RETURN(std::unique_ptr<ReadOnlyMemoryRegion> region, ReadMemoryMap(path_or_uri));
  // The region owns the mapping, and the copy is taken before the region is destroyed at return;
  // an empty file has already failed in ReadMemoryMap.
  const uint8_t* bytes = static_cast<const uint8_t*>(region->data());
  return std::vector<uint8_t>(bytes, bytes + region->length());
}

absl::Status FileUtils::Exists(absl::string_view path_or_uri, bool* is_directory) const {
  // Checked before parsing because the builder turns the empty text into the root directory, which
  // would otherwise be reported as existing.
  if (path_or_uri.empty()) return absl::NotFoundError("Empty path or uri");
  ASSIGN_OR_RETURN(const Uri uri, CreateUriFromString(path_or_uri));
  ASSIGN_OR_RETURN(const ::podvault::FileStatistics statistics, file_storage_->Stat(uri));
  if (is_directory != nullptr) *is_directory = statistics.is_directory;
  return absl::OkStatus();
}

absl::StatusOr<std::vector<std::string>> FileUtils::Unzip(absl::string_view zip_file,
                                                          absl::string_view destination) const {
  std::string zip_path;
  // Only absolute paths and "file:/" URIs give a path; "fd:" URIs, relative and empty names leave
  // zip_path empty and are refused below.
  if (absl::StartsWith(zip_file, "file:/")) {
    ASSIGN_OR_RETURN(zip_path, FileUriAdapter::ToPosixPath(zip_file));
  } else if (!zip_file.empty() && zip_file[0] == '/') {
    zip_path = std::string(zip_file);
  }
  // A NUL byte would cut the path short and name another archive.
  if (zip_path.empty() || zip_path.find('\0') != std::string::npos) {
    return absl::InternalError(absl::StrFormat("Could not convert %s to posix path", zip_file));
  }
  ASSIGN_OR_RETURN(Uri destination_uri, CreateUriFromString(destination));
  ZipLimits limits;
  // The limits are read on every call, so a changed flag takes effect on the next Unzip.
  limits.max_total_bytes = absl::GetFlag(FLAGS_unzip_max_total_bytes);
  limits.max_entries = absl::GetFlag(FLAGS_unzip_max_entries);
  // The original text goes to the extractor for its messages, while the converted path is what it
  // opens.
  ZipExtractor extractor(file_storage_.get(), zip_file, std::move(destination_uri), limits);
  return extractor.Extract(zip_path);
}

}  // namespace podvault
}  // namespace offline
}  // namespace translating
