/*
 * Path-level file calls that find the `FileFactory` serving a path and forward the request to it.
 * Stat-based checks (existence, size, directory) narrow the stat mask so the driver is asked only
 * for the fields they read. Directory creation treats an existing directory as success, and the
 * recursive form creates missing parents one level at a time when the driver does not do it
 * itself. Copy derives separate source and destination options from the caller's `copy_options`,
 * then opens both, optionally resumes an append, moves the bytes, and applies immutability only
 * when closing the destination. `FileName` splits a path into factory, mount, cell, dirname and
 * basename, and `strip_basename` joins them back without the basename.
 */
#include "file/base/filesystem.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/str_cat.h"
#include "file/base/deprecated.h"
#include "file/base/file.h"
#include "file/base/file_closer.h"
#include "file/base/file_factory.h"
#include "file/base/file_properties.pb.h"
#include "file/base/helpers.h"
#include "file/base/open.h"
#include "file/base/operation.h"
#include "file/base/path.h"
#include "util/task/error_space_payload.h"
#include "util/task/message_set_payload.h"
#include "util/task/status.h"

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
  // Works on a copy so the caller's options stay untouched. Any mask the caller set is replaced.
  Options copy = options;
  copy.mutable_stat()->set_stat_mask(mask);
  return copy;
}

constexpr uint64_t kStatNone = tech::file::STAT_NONE;
constexpr uint64_t kStatFileType = tech::file::STAT_FILE_TYPE;
constexpr uint64_t kStatLengthAndType = tech::file::STAT_LENGTH | tech::file::STAT_FILE_TYPE;

// The code of `status` in its own error space.
int SpaceCode(const absl::Status& status) {
  // The code is read from the status's own error-space payload, not from its canonical absl code.
  return util::status_internal::ErrorSpacePayload::Retrieve(status).code();
}
constexpr int kNotFoundCode = 5;
constexpr int kAlreadyExistsCode = 6;

// The type URL under which the copyable extended attributes of a file are asked for.
constexpr char kCopyableExtendedAttributesType[] =
    "type.googleapis.com/tech.file.CopyableExtendedAttributes";

}  // namespace

absl::Status Stat(absl::string_view path, tech::file::StatProto* stat, const Options& options) {
  // The driver is looked up by the cleaned path, but the driver receives the path as given.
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
  // Asks for no stat fields, so this is only a lookup. The driver's status, not-found included, is
  // the answer.
  return Stat(path, &stat, WithStatMask(options, kStatNone));
}

absl::Status GetSize(absl::string_view path, int64_t* size, const Options& options) {
  *size = -1;
  FileStat stat;
  // The type is asked for along with the length because directories are refused below.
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
  // The file is handed to the closer before any return below, including when the open failed.
  FileCloser closer(file, Defaults());
  if (status.ok()) return status;
  // Not found is an answer, not a failure to read.
  if (SpaceCode(status) == kNotFoundCode) return status;
  return absl::FailedPreconditionError(absl::StrCat("File is not readable: ", status.message()));
}

absl::Status IsDirectory(absl::string_view path, const Options& options) {
  // Root directories answer yes without asking any driver.
  if (FileName(path).is_root_directory()) return absl::OkStatus();
  FileStat stat;
  absl::Status status = Stat(path, &stat, WithStatMask(options, kStatFileType));
  if (!status.ok()) return status;
  if (!stat.IsDirectory()) {
    return absl::FailedPreconditionError(absl::StrCat(path, " exists, but is not a directory"));
  }
  return absl::OkStatus();
}

absl::Status Delete(absl::string_view path, const Options& options) {
  // Unlike `Stat`, the path is not cleaned before the lookup.
  FileFactory* factory = DriverOf(path, options);
  if (factory == nullptr) return NoDriverError(path);
  return factory->Delete(path, options);
}

absl::Status Rename(absl::string_view from, absl::string_view to, const Options& options) {
  // Only the driver of `from` is looked up; `to` is handed to that same driver.
  FileFactory* factory = DriverOf(from, options);
  if (factory == nullptr) return NoDriverError(from);
  return factory->Rename(from, to, options);
}

// ----- Matching -----

absl::Status ForEachMatch(absl::string_view pattern, const Options& options,
                          std::function<void(absl::string_view, FileStat*, bool*)> callback) {
  FileFactory* factory = DriverOf(pattern, options);
  if (factory == nullptr) {
    return absl::InvalidArgumentError(absl::StrCat("FileFactory not found for pattern: ", pattern));
  }
  return factory->Match(pattern, std::move(callback), options);
}

absl::Status ForEachMatch(
    absl::string_view pattern, const Options& options,
    std::function<void(absl::string_view, absl::StatusOr<tech::file::StatProto>, bool*)>
        callback) {
  FileFactory* factory = DriverOf(pattern, options);
  if (factory == nullptr) {
    return absl::InvalidArgumentError(absl::StrCat("FileFactory not found for pattern: ", pattern));
  }
  // Adapts the caller's by-value callback to the const-reference signature passed to the driver.
  // It captures `callback` by reference, so it must not outlive this call.
  const std::function<void(absl::string_view, const absl::StatusOr<tech::file::StatProto>&,
                           bool*)>
      forward = [&callback](absl::string_view name,
                            const absl::StatusOr<tech::file::StatProto>& stat,
                            bool* stop) { callback(name, stat, stop); };
  return factory->Match(pattern, forward, options);
}

absl::Status Match(absl::string_view pattern, std::vector<std::string>* out,
                   const Options& options) {
  // Entries already in `out` before the call keep their place; only those appended here are
  // sorted. With `out` holding "z" and matches "b" then "a", the result is "z", "a", "b".
  const size_t before = out->size();
  const std::function<void(absl::string_view, FileStat*, bool*)> append =
      [out](absl::string_view name, FileStat*, bool*) { out->emplace_back(name); };
  absl::Status status = ForEachMatch(pattern, WithStatMask(options, kStatNone), append);
  // This sort runs even on failure, so any names gathered before the error are left sorted.
  std::sort(out->begin() + before, out->end());
  return status;
}

absl::StatusOr<std::vector<std::string>> Match(absl::string_view pattern,
                                               const Options& options) {
  std::vector<std::string> paths;
  absl::Status status = Match(pattern, &paths, options);
  if (!status.ok()) return status;
  return paths;
}

absl::Status MatchAndStat(absl::string_view pattern,
                          std::vector<std::pair<std::string, FileStat>>* out,
                          const Options& options) {
  const size_t before = out->size();
  const std::function<void(absl::string_view, FileStat*, bool*)> append =
      [out](absl::string_view name, FileStat* stat, bool*) {
        out->emplace_back(std::string(name), *stat);
      };
  // Uses the caller's options unchanged, so the copied stats hold whatever fields the caller asked
  // for.
  absl::Status status = ForEachMatch(pattern, options, append);
  // The sort is stable, so equal names keep the order in which the driver reported them.
  std::stable_sort(out->begin() + before, out->end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return status;
}

absl::Status FSStat(absl::string_view path, tech::file::FSStat* fsstat, const Options& options) {
  FileFactory* factory = DriverOf(path, options);
  if (factory == nullptr) return NoDriverError(path);
  return factory->FSStat(path, fsstat, options);
}

absl::StatusOr<tech::file::FSStat> FSStat(absl::string_view path, const Options& options) {
  tech::file::FSStat fsstat;
  absl::Status status = FSStat(path, &fsstat, options);
  if (!status.ok()) return status;
  return fsstat;
}

absl::Status SetStat(absl::string_view path, tech::file::StatMask mask,
                     const tech::file::StatProto& stat, const Options& options) {
  FileFactory* factory = DriverOf(path, options);
  if (factory == nullptr) return NoDriverError(path);
  return factory->SetStat(path, mask, stat, options);
}

// ----- Snapshots and directories -----

absl::Status Snapshot(absl::string_view src, absl::string_view dst, const Options& options) {
  FileFactory* factory = nullptr;
  // Unlike the other calls, the lookup's own status is returned when no driver is found.
  absl::Status status = FileFactory::Find(CleanPath(src), &factory, options);
  if (!status.ok()) return status;
  return factory->Snapshot(src, dst, options);
}

absl::Status SnapshotFile(absl::string_view src, absl::string_view dst, const Options& options) {
  // Only a confirmed directory is refused. Any error from the check, not-found included, lets
  // `Snapshot` run and report.
  if (IsDirectory(src, options).ok()) {
    return absl::FailedPreconditionError(absl::StrCat(src, " is a directory"));
  }
  return Snapshot(src, dst, options);
}

absl::Status CreateDir(absl::string_view path, const Options& options) {
  // An empty path is taken as the current directory and reported as already existing.
  if (path.empty()) return absl::AlreadyExistsError("Current directory . already exists");
  const std::string cleaned = CleanPath(path);
  const std::string slashed = AddSlash(cleaned);
  // The lookup uses the slashed path so that a bare root resolves as a directory.
  FileFactory* factory = DriverOf(slashed, options);
  if (factory == nullptr) return NoDriverError(path);
  if (cleaned == "." || FileName(slashed).is_root_directory()) {
    return absl::AlreadyExistsError(
        absl::StrCat("Path ", path, " is a file factory root directory"));
  }
  return factory->CreateDir(path, options);
}

namespace {

// CreateDir, where an existing directory counts as created.
absl::Status MayCreateDirInternal(FileFactory* factory, absl::string_view path,
                                  const Options& options) {
  absl::Status status = factory->CreateDir(path, options);
  // An already-existing entry counts as success only if it is a directory; a regular file there
  // yields FailedPrecondition from `IsDirectory`.
  if (SpaceCode(status) == kAlreadyExistsCode) return IsDirectory(path, options);
  return status;
}

// `status` without the marker by which a driver says it created the parents itself; its space,
// code, message and every other payload are kept.
absl::Status WithoutCreateDirRecursed(absl::Status status) {
  // The status payloads are rebuilt as one message set with the marker extension removed.
  proto2::bridge::MessageSet details = util::MakePayloadsSet(status);
  details.ClearExtension(CreateDirRecursed::message_set_extension);
  std::string serialized;
  details.SerializeToString(&serialized);
  // When nothing else remains in the set, the payload is dropped entirely rather than left empty.
  if (serialized.empty()) {
    status.ErasePayload(util::status_internal::kMessageSetUrl);
  } else {
    status.SetPayload(util::status_internal::kMessageSetUrl, absl::Cord(serialized));
  }
  return status;
}

absl::Status RecursivelyCreateDirInternal(FileFactory* factory, absl::string_view path,
                                          const Options& options) {
  absl::Status status = MayCreateDirInternal(factory, path, options);
  if (status.ok()) return status;
  // The driver has already walked the parents itself, so the failure is final and is returned
  // without its marker.
  if (util::HasPayloadWithType<CreateDirRecursed>(status,
                                                  CreateDirRecursed::message_set_extension)) {
    return WithoutCreateDirRecursed(std::move(status));
  }
  // A parent may be missing: create it, then try once more. At the top ("/" is its own parent)
  // there is nothing left to create.
  const absl::string_view parent = Dirname(path);
  // Only not-found starts parent creation. For "/a/b/c" with "/a" missing: "c" fails, "b" fails,
  // "a" is made, then "b" and "c" are retried once each.
  if (!absl::IsNotFound(status) || path.empty() || parent == path) return status;
  absl::Status parent_status = RecursivelyCreateDirInternal(factory, parent, options);
  if (!parent_status.ok()) return parent_status;
  return MayCreateDirInternal(factory, path, options);
}

}  // namespace

absl::Status RecursivelyCreateDir(absl::string_view path, const Options& options) {
  // An empty path succeeds here, while `CreateDir` reports it as already existing.
  if (path.empty()) return absl::OkStatus();
  const std::string cleaned = CleanPath(path);
  const std::string slashed = AddSlash(cleaned);
  FileFactory* factory = DriverOf(slashed, options);
  if (factory == nullptr) return NoDriverError(cleaned);
  if (cleaned == "." || FileName(slashed).is_root_directory()) return absl::OkStatus();
  Options recursive = options;
  // Lets a driver that can create parents in one call do so. The loop in
  // `RecursivelyCreateDirInternal` covers drivers that cannot.
  recursive.mutable_create_dir()->set_recursive(true);
  return RecursivelyCreateDirInternal(factory, cleaned, recursive);
}

// ----- Copy -----

namespace {

// The options of the source side of a copy.
Options SourceOptions(const Options& options) {
  Options source = options;
  const CopyOptions& copy = options.copy_options();
  // The destination's creation settings must not reach the read side, so `open_file` is replaced
  // by the copy's source settings or dropped.
  if (copy.has_source_open_file()) {
    *source.mutable_open_file() = copy.source_open_file();
  } else {
    source.clear_open_file();
  }
  source.clear_copy_options();
  return source;
}

// The options of the destination side of a copy; `*exclusive` says whether the destination must
// not exist yet.
Options DestinationOptions(const Options& options, bool* exclusive) {
  Options destination = options;
  const CopyOptions& copy = options.copy_options();
  *exclusive = options.open_file().no_overwrite() || (!copy.overwrite() && !copy.append());
  if (*exclusive) destination.mutable_open_file()->set_no_overwrite(true);
  // Immutability is applied when the destination is closed, after the bytes are in.
  if (destination.has_open_file() && destination.open_file().has_stat()) {
    // Without this, an immutable destination could refuse the bytes written after it is created.
    // `Copy` requests immutability again at close.
    destination.mutable_open_file()->mutable_stat()->clear_immutable();
  }
  destination.clear_copy_options();
  // The copy's own destination setting replaces the caller's, or the field is dropped.
  if (copy.has_destination_palemoss()) {
    *destination.mutable_palemoss() = copy.destination_palemoss();
  } else {
    destination.clear_palemoss();
  }
  if (copy.drop_rpc_authority()) destination.clear_rpc_authority();
  return destination;
}

// Carries the copyable extended attributes of `source` over to the destination's creation
// options. A source that cannot say is copied without them.
void CopyExtendedAttributes(File* source, const Options& source_options, Options* destination) {
  Options ask = source_options;
  ask.mutable_stat()->add_extended_attribute_types(kCopyableExtendedAttributesType);
  tech::file::StatProto stat;
  // A failed stat leaves the destination options as they were.
  if (!source->Stat(&stat, ask).ok()) return;
  for (const auto& attribute : stat.extended_attributes()) {
    *destination->mutable_open_file()->mutable_stat()->add_extended_attributes() = attribute;
  }
}

// Moves the source to where an appending destination ends. Sets `*nothing_to_copy` when the
// destination already holds the whole source.
absl::Status ResumeAppend(File* source, File* destination, bool* nothing_to_copy) {
  int64_t resume_at = 0;
  absl::Status status = destination->Tell(&resume_at, Defaults());
  // On a failed `Tell`, or an empty destination, the source stays at its start and the status (ok
  // for an empty destination) is returned.
  if (!status.ok() || resume_at <= 0) return status;
  status = source->Seek(resume_at, Defaults());
  // Out of range here is read as nothing left to copy and turned into success; other seek errors
  // are returned.
  if (absl::IsOutOfRange(status)) {
    *nothing_to_copy = true;
    return absl::OkStatus();
  }
  return status;
}

}  // namespace

absl::Status Copy(absl::string_view src, absl::string_view dst, BandwidthLimit* limit,
                  const Options& options) {
  // Held for the whole copy and released on every return.
  const std::unique_ptr<ScopedDma52ProcessingType> processing_type =
      MakeScopedDma52ProcessingTypeCopy();
  const CopyOptions& copy = options.copy_options();

  const Options source_options = SourceOptions(options);
  File* source = nullptr;
  absl::Status status = Open(src, "r", &source, source_options);
  if (!status.ok()) return status;

  bool exclusive = false;
  Options destination_options = DestinationOptions(options, &exclusive);
  CopyExtendedAttributes(source, source_options, &destination_options);

  if (exclusive) {
    // Checked with the destination's options. Not-found lets the copy go on; success becomes
    // AlreadyExists; any other error is returned as is. The source is closed on both failure
    // paths.
    absl::Status exists = Exists(dst, destination_options);
    if (!absl::IsNotFound(exists)) {
      source->Close(source_options).IgnoreError();
      if (exists.ok()) {
        return absl::AlreadyExistsError(absl::StrCat("destination file ", dst, " already exists"));
      }
      return exists;
    }
  }

  // Overwrite wins over append, matching the exclusivity rule above.
  const bool append = copy.append() && !copy.overwrite();
  File* destination = nullptr;
  status = Open(dst, append ? "a" : "w", &destination, destination_options);
  if (!status.ok()) {
    source->Close(source_options).IgnoreError();
    return status;
  }

  bool nothing_to_copy = false;
  if (append) status = ResumeAppend(source, destination, &nothing_to_copy);
  if (status.ok() && !nothing_to_copy) {
    // The bytes are moved under the caller's original options, not either derived set.
    status = CopyBytesToEnd(source, destination, limit, options);
  }

  // A failure to close the source is ignored.
  source->Close(source_options).IgnoreError();
  if (options.open_file().stat().immutable()) {
    // Immutability removed from the open options is requested here, once every byte is written.
    destination_options.mutable_close()->set_mutability(tech::file::CloseOptions::IMMUTABLE);
  }
  const absl::Status close_status = destination->Close(destination_options);
  // A copy error wins, with a destination close error added to it. A clean copy reports the close
  // error instead.
  if (close_status.ok()) return status;
  if (status.ok()) return close_status;
  return util::Annotate(status, absl::StrCat("failed to close destination: ",
                                             util::StatusToString(close_status)));
}

// ----- FileName -----

namespace {

// Mounts whose next component names a cell.
bool HasCell(absl::string_view mount) {
  // Exact comparison, so each mount needs both its slashes.
  return mount == "/quob/" || mount == "/lkp/" || mount == "/namespace/" || mount == "/bwfs/" ||
         mount == "/vessick/" || mount == "/bwfs2/" || mount == "/bwpx/";
}

// Compares the string's contents with the C string, not pointers.
bool IsFactory(const std::string& name, const char* factory) { return name == factory; }

}  // namespace

void FileName::Parse(absl::string_view path) {
  *this = FileName();
  // The path is canonicalized before any part is taken from it.
  const std::string canonical = File::CanonicalizeFileName(path);
  absl::string_view rest = canonical;
  factory_name = FindFileFactoryName(rest, false, nullptr);

  // "/zip" is cut and the factory is looked up again on the rest.
  if (IsFactory(factory_name, FileFactory::zip_file)) {
    is_zip = true;
    rest.remove_prefix(4);  // "/zip"
    factory_name = FindFileFactoryName(rest, false, nullptr);
  }
  if (IsFactory(factory_name, FileFactory::tollan_remote_file)) {
    // The host goes into `remote_host`, and the factory is looked up again on what follows it.
    rest = ParseTollanRemoteName(rest, 0, &remote_host, nullptr);
    is_remote = true;
    factory_name = FindFileFactoryName(rest, false, nullptr);
  }

  if (!IsFactory(factory_name, FileFactory::local_file) &&
      !IsFactory(factory_name, FileFactory::zip_file)) {
    // The mount is the first component with both slashes. "/bwfs/c/dir/f" gives mount "/bwfs/" and
    // rest "c/dir/f".
    const size_t second_slash = rest.size() > 1 ? rest.find('/', 1) : absl::string_view::npos;
    if (second_slash != absl::string_view::npos) {
      mount = std::string(rest.substr(0, second_slash + 1));
      rest.remove_prefix(second_slash + 1);
    }
    is_bwfs = mount == "/bwfs/";
    is_bwfs2 = mount == "/bwfs2/";
    is_vessick = mount == "/vessick/";
  }
  if (HasCell(mount)) {
    const size_t slash = rest.find('/');
    // For a cell mount the next component is the cell. With the example above, cell is "c" and
    // rest is "/dir/f".
    cell = std::string(rest.substr(0, slash));
    // A cell with nothing after it leaves both dirname and basename empty.
    rest = slash == absl::string_view::npos ? absl::string_view() : rest.substr(slash);
    const size_t at = cell.find('@');
    if (mount == "/bwfs/") {
      // Only a suffix of exactly "@vessick" counts. "x@vessick" gives cell "x" and switches the
      // flags to vessick.
      if (at != std::string::npos && cell.compare(at, std::string::npos, "@vessick") == 0) {
        is_bwfs = false;
        is_vessick = true;
        cell.resize(at);
      }
    } else if (mount == "/bwfs2/") {
      if (at != std::string::npos) cell.resize(at);
    } else if (mount == "/bwpx/") {
      if (at != std::string::npos) {
        // An "@bwfs" suffix marks bwfs; any other suffix, or none, marks vessick.
        if (cell.compare(at, std::string::npos, "@bwfs") == 0) {
          is_bwfs = true;
        } else {
          is_vessick = true;
        }
      } else {
        is_vessick = true;
      }
      const size_t colon = cell.find(':');
      // A colon cuts the cell before an '@' cut is considered.
      if (colon != std::string::npos) {
        cell.resize(colon);
      } else if (at != std::string::npos) {
        cell.resize(at);
      }
    }
  }
  is_local = IsFactory(factory_name, FileFactory::local_file) && !is_remote;

  const size_t last_slash = rest.rfind('/');
  if (last_slash == absl::string_view::npos) {
    basename = std::string(rest);
  } else {
    // A slash in first place gives "/" as dirname; "/dir/f" gives dirname "/dir" and basename "f".
    dirname = last_slash == 0 ? "/" : std::string(rest.substr(0, last_slash));
    basename = std::string(rest.substr(last_slash + 1));
  }

  size_t prefix_length = 0;
  // A local path served by a prefix factory stops counting as local. Its mount becomes the first
  // `prefix_length` characters plus a slash, and dirname loses as many characters as the mount
  // holds, or becomes empty when it is shorter.
  if (is_local && FindPrefixFactory(canonical, &prefix_length) != nullptr) {
    mount = canonical.substr(0, std::min(prefix_length, canonical.size())) + "/";
    is_prefix_factory = true;
    is_local = false;
    dirname = dirname.size() < mount.size() ? "" : dirname.substr(mount.size());
  }
}

bool FileName::is_root_directory() const {
  if (!basename.empty()) return false;
  if (is_bwfs2) {
    const size_t at = dirname.find('@');
    // A bwfs2 dirname whose first '@' is its last character counts as a root.
    if (at != std::string::npos && at + 1 == dirname.size()) return true;
  }
  // An empty dirname is a root only for non-local paths; a local bare name such as "f" has
  // basename "f" and is no root.
  return dirname == "/" || (dirname.empty() && !is_local);
}

std::string FileName::strip_basename() const {
  std::string path;
  if (is_zip) path += "/zip";
  if (is_remote) absl::StrAppend(&path, "/remote/", remote_host);
  path += mount;
  // The cell is put back except for "/bwpx/", whose cell was cut at ':' or '@'. "/bwfs/c/dir/f"
  // becomes "/bwfs/c/dir".
  if (HasCell(mount) && mount != "/bwpx/") path += cell;
  path += dirname;
  return path;
}

}  // namespace file
