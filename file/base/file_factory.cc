/*
 * Keeps the process-wide registries of file-system drivers and resolves each path to the driver
 * that serves it. Drivers register under a name or under a path prefix. FindFactory first asks an
 * optional lookup hook, then maps a known first path component through kKnownNames to a registered
 * name, then takes the longest registered prefix. Failing those, it reports the path as not found,
 * and Find answers that with the local driver. Every successful route ends with the allow-list
 * check of the caller's options. The remaining code gives driver defaults: unimplemented statuses,
 * logged failures, or loops over a single-path call.
 */
#include "file/base/file_factory.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "absl/base/attributes.h"
#include "absl/base/const_init.h"
#include "absl/container/flat_hash_map.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/substitute.h"
#include "absl/synchronization/mutex.h"
#include "base/init_vorpex.h"
#include "file/base/bulk.h"
#include "file/base/operation.h"
#include "file/base/path.h"
#include "util/vtl/compacttrie.h"

// These are the registry names of the drivers, and kKnownNames points at them. A driver is found
// by its first path component only if it registers under exactly one of these texts.
const char* const FileFactory::autocache_file = "autocache-file";
const char* const FileFactory::kelp_file = "kelp-file";
const char* const FileFactory::cached_file = "cached-file";
const char* const FileFactory::bwfs_file = "bwfs-file";
const char* const FileFactory::bwfs2_file = "bwfs2-file";
const char* const FileFactory::vessick_file = "vessick-file";
const char* const FileFactory::brimwell_proxy_file = "brimwell-proxy-file";
const char* const FileFactory::d_file = "d-file";
const char* const FileFactory::fastwrite_file = "fastwrite-file";
const char* const FileFactory::quob_file = "quob-file";
const char* const FileFactory::gzip_file = "gzip-file";
const char* const FileFactory::inline_file = "inline-file";
const char* const FileFactory::latchkeep_file = "latchkeep-file";
const char* const FileFactory::mem_file = "mem-file";
const char* const FileFactory::mutable_mem_file = "mutable-mem-file";
const char* const FileFactory::namespace_file = "namespace-file";
const char* const FileFactory::tessel_file = "tessel-file";
const char* const FileFactory::readahead_file = "readahead-file";
const char* const FileFactory::tollan_remote_file = "tollan-remote-file";
const char* const FileFactory::jotter_file = "jotter-file";
const char* const FileFactory::glint_file = "glint-file";
const char* const FileFactory::striped_file = "striped-file";
const char* const FileFactory::zip_file = "zip-file";
const char* const FileFactory::local_file = "local-file";

namespace {

using PrefixTrie = vtl::CompactTrie<FileFactory*>;

// A known first path component, the driver it names, and the library that provides that driver.
struct KnownName {
  const char* short_name;
  const char* const* factory_name;
  const char* library;
};

// Maps short first path components to named drivers. Several short names share one driver
// ("cached" and "cached-check", "quob" and "quob-shadow"), and the library text only feeds error
// messages and LibraryOf.
constexpr KnownName kKnownNames[] = {
    {"autocache", &FileFactory::autocache_file, "file/autocachefile"},
    {"kelp", &FileFactory::kelp_file, "file/kelpfile"},
    {"cached-check", &FileFactory::cached_file, "platforms/installer/veld/cachedfile"},
    {"cached", &FileFactory::cached_file, "platforms/installer/veld/cachedfile"},
    {"bwfs", &FileFactory::bwfs_file, "file/brimwell/public:bwfs"},
    {"bwfs2", &FileFactory::bwfs2_file, "file/brimwell/public:bwfs2"},
    {"vessick", &FileFactory::vessick_file, "file/brimwell/public:vessick"},
    {"bwpx", &FileFactory::brimwell_proxy_file, "file/brimwell/public:bwpx"},
    {"d", &FileFactory::d_file, "file/dfile"},
    {"fastwrite", &FileFactory::fastwrite_file, "file/fastwritefile"},
    {"quob", &FileFactory::quob_file, "file/quob"},
    {"quob-shadow", &FileFactory::quob_file, "file/quob"},
    {"gzip", &FileFactory::gzip_file, "file/gzipfile"},
    {"inline", &FileFactory::inline_file, "file/memfile:inlinefile"},
    {"lkp", &FileFactory::latchkeep_file, "file/latchkeepfile"},
    {"memfile", &FileFactory::mem_file, "file/memfile"},
    {"mmemfile", &FileFactory::mutable_mem_file, "file/memfile:mutable_memfile"},
    {"namespace", &FileFactory::namespace_file, "file/namespace"},
    {"tessel", &FileFactory::tessel_file, "file/tessel"},
    {"readahead", &FileFactory::readahead_file, "file/readaheadfile"},
    {"remote", &FileFactory::tollan_remote_file, "file/tollanremotefile"},
    {"jotter", &FileFactory::jotter_file, "logs/storage/jotter_file_factory"},
    {"glint", &FileFactory::glint_file, "file/glint"},
    {"striped", &FileFactory::striped_file, "file/stripedfile"},
    {"zip", &FileFactory::zip_file, "file/zipfile"},
};

// LibraryOf answers this for any registry name that is not in kKnownNames.
constexpr const char* kLocalFileLibrary = "file/localfile";

// Paths under these prefixes are routed without the allowed-prefix check.
constexpr absl::string_view kTestOnlyPrefixes[] = {"/ffs/", "/mockable/", "/testlocal/"};

// Prefixes of storage systems this library does not carry, with the library that would provide
// their drivers; they only choose the wording of a not-found status.
struct WellKnownPrefix {
  absl::string_view prefix;
  const char* library;
};
// Holds the same three prefixes as kTestOnlyPrefixes; FindFactory consults them only after the
// prefix registry has found nothing.
constexpr WellKnownPrefix kWellKnownPrefixes[] = {
    {"/ffs/", "file/ffs"},
    {"/mockable/", "file/mockable"},
    {"/testlocal/", "file/testlocal"},
};

using KnownNameMap = absl::flat_hash_map<absl::string_view, const KnownName*>;

// Built on first use, never freed.
const KnownNameMap& KnownNames() {
  // Built once by thread-safe static initialisation. The keys view the constant strings of
  // kKnownNames, so they stay valid.
  static const KnownNameMap* const map = [] {
    auto* names = new KnownNameMap;
    for (const KnownName& known : kKnownNames) (*names)[known.short_name] = &known;
    return names;
  }();
  return *map;
}

// The library that provides the driver registered as `factory_name`.
const char* LibraryOf(const char* factory_name) {
  // A linear scan that compares the text of each entry's registry name, so several entries for one
  // driver give the first entry's library.
  for (const KnownName& known : kKnownNames) {
    if (std::strcmp(*known.factory_name, factory_name) == 0) return known.library;
  }
  return kLocalFileLibrary;
}

bool IsLocalFile(const char* factory_name) {
  return std::strcmp(factory_name, FileFactory::local_file) == 0;
}

// Constant-initialised, so registrations that run during the static initialisation of other files
// can already lock it.
ABSL_CONST_INIT absl::Mutex s_factory_mutex(absl::kConstInit);
// Registry name -> driver. Created by the first registration, never freed.
absl::flat_hash_map<std::string, FileFactory*>* s_factories ABSL_GUARDED_BY(s_factory_mutex) =
    nullptr;

ABSL_CONST_INIT absl::Mutex s_prefix_factory_mutex(absl::kConstInit);
// Path prefix (ending in '/') -> driver. Created by the first prefix registration, never freed.
PrefixTrie* s_prefix_factories ABSL_GUARDED_BY(s_prefix_factory_mutex) = nullptr;

// Read without either mutex on every FindFactory call; null means no hook.
std::atomic<FileFactory::LookupHook> s_lookup_hook{nullptr};

absl::Status MissingFactoryError(absl::string_view factory_name, absl::string_view path,
                                 absl::string_view library) {
  // Returns FAILED_PRECONDITION rather than NOT_FOUND, so Find does not fall back to the local
  // driver for a path whose driver is known but not registered.
  return absl::FailedPreconditionError(absl::Substitute(
      "FileFactory '$0' not found while resolving path '$1'. The application has not been linked "
      "against the '$2' library or InitVorpex() has not been called yet.",
      factory_name, path, library));
}

bool MatchesAllowlistedTestOnlyFactory(absl::string_view path) {
  for (absl::string_view prefix : kTestOnlyPrefixes) {
    if (absl::StartsWith(path, prefix)) return true;
  }
  return false;
}

// Checks the routed `prefix` ("/memfile") against the allow-list of `options`.
absl::Status MatchAllowedPrefixes(absl::string_view prefix, const file::Options& options) {
  // An empty allow-list admits every prefix.
  const auto& allowed = options.security_options().allowed_prefixes();
  if (allowed.empty()) return absl::OkStatus();
  bool matched = false;
  // Every entry is validated even after a match, so one malformed entry fails every lookup.
  // Example: the entries {"/memfile"} admit the routed prefix "/memfile" of "/memfile/a/b", while
  // an entry "/a/b" gives INVALID_ARGUMENT.
  for (const std::string& entry : allowed) {
    if (entry.empty()) return absl::InvalidArgumentError("Prefix is empty");
    if (entry[0] != '/') {
      return absl::InvalidArgumentError(
          absl::Substitute("Prefix '$0' does not start with a slash", entry));
    }
    if (entry.find('/', 1) != std::string::npos) {
      return absl::InvalidArgumentError(
          absl::Substitute("Prefix '$0' contains a non-starting slash", entry));
    }
    if (entry == prefix) matched = true;
  }
  if (matched) return absl::OkStatus();
  return absl::PermissionDeniedError(
      absl::Substitute("Prefix '$0' is not in the allowlist", prefix));
}

// Appends '/' unless `prefix` is empty or already ends in one; warns about the missing slash.
std::string TerminatePrefix(absl::string_view prefix, absl::string_view caller) {
  if (prefix.empty() || prefix.back() == '/') return std::string(prefix);
  LOG(WARNING) << caller << "() invoked with unterminated path = '" << prefix << "'";
  return file::AddSlash(prefix);
}

// Prefix registration uses this and returns false; named registration stops the process instead.
void LogDuplicate(absl::string_view name) {
  LOG(ERROR) << "There already exists a FileFactory registered with " << "the name: " << name;
}

}  // namespace

// ----- Driver defaults -----

bool FileFactory::SameAs(absl::string_view /*path*/, const FileFactory* other) const {
  return this == other;
}

absl::Status FileFactory::Rename(absl::string_view /*from*/, absl::string_view /*to*/,
                                 const file::Options& /*options*/) {
  return absl::UnimplementedError("New Rename API unimplemented");
}

absl::Status FileFactory::CreateDir(absl::string_view path, const file::Options& /*options*/) {
  return absl::UnimplementedError(absl::StrCat("New CreateDir API unimplemented for: ", path));
}

// Both output vectors must be non-null, even for STAT_NONE. With STAT_NONE only names are appended
// and `stats` is left alone. Otherwise names are matched into a local vector first, so a failing
// match, or a failing stat of any single name, appends nothing. On success, names and stats are
// appended in the same order.
bool FileFactory::MatchStatWithOp(const absl::string_view& pattern,
                                  std::vector<std::string>* results,
                                  std::vector<FileStat>* stats, file::MatchType type,
                                  tech::file::StatMask mask, file::Operation* op) {
  CHECK(results != nullptr) << "append_matches != nullptr";
  CHECK(stats != nullptr) << "stats != nullptr";
  const std::string pattern_text(pattern);
  if (mask == tech::file::STAT_NONE) return MatchWithOp(pattern_text.c_str(), results, type, op);
  std::vector<std::string> names;
  if (!MatchWithOp(pattern_text.c_str(), &names, type, op)) return false;
  std::vector<bool> oks;
  std::vector<FileStat> name_stats;
  if (!BulkStatWithOp(names, &oks, &name_stats, op)) return false;
  results->insert(results->end(), std::make_move_iterator(names.begin()),
                  std::make_move_iterator(names.end()));
  stats->insert(stats->end(), std::make_move_iterator(name_stats.begin()),
                std::make_move_iterator(name_stats.end()));
  return true;
}

absl::Status FileFactory::Match(absl::string_view pattern,
                                std::function<void(absl::string_view, FileStat*, bool*)> callback,
                                const file::Options& options) {
  const std::unique_ptr<file::Operation> op = file::NewOperationFromContextAndOptions(options);
  // Each match option adds its flag to a bit set that is then passed as file::MatchType.
  int type = file::MATCH_DEFAULT;
  if (options.match().match_dot_files()) type |= file::MATCH_DOT_FILES;
  if (options.match().match_recovery_files()) type |= file::MATCH_RECOVERY_FILES;
  if (options.match().strict()) type |= file::MATCH_STRICT;
  const auto mask = static_cast<tech::file::StatMask>(options.stat().stat_mask());
  std::vector<std::string> names;
  std::vector<FileStat> stats;
  if (!MatchStatWithOp(pattern, &names, &stats, static_cast<file::MatchType>(type), mask,
                       op.get())) {
    // A driver may fail without saying why; that must not read as success.
    if (op->status().ok()) return absl::UnknownError(absl::StrCat("Match failed for ", pattern));
    return op->status();
  }
  // With STAT_NONE `stats` stays empty, so every callback gets this default FileStat instead of an
  // out-of-range element.
  FileStat no_stat;
  bool stop = false;
  // The callback ends the walk by setting its bool, and the result stays OK.
  for (size_t i = 0; i < names.size() && !stop; ++i) {
    callback(names[i], mask == tech::file::STAT_NONE ? &no_stat : &stats[i], &stop);
  }
  return absl::OkStatus();
}

absl::Status FileFactory::Match(
    absl::string_view pattern,
    const std::function<void(absl::string_view, const absl::StatusOr<tech::file::StatProto>&,
                             bool*)>& /*callback*/,
    const file::Options& /*options*/) {
  return absl::UnimplementedError(absl::StrCat("StatProto Match() unimplemented for: ", pattern));
}

// Brackets the new-style Stat, called with default options, in the record when one is given; a
// failure goes to the record through SetOpStatus.
bool FileFactory::StatWithOp(const char* path, FileStat* stat, file::Operation* op) {
  if (op != nullptr) op->InternalStart("Stat", path);
  const absl::Status status = Stat(path, stat, file::Defaults());
  if (!status.ok()) file::SetOpStatus(status, op);
  if (op != nullptr) op->InternalFinish();
  return status.ok();
}

absl::Status FileFactory::Stat(absl::string_view path, FileStat* stat,
                               const file::Options& options) {
  tech::file::StatProto proto;
  // A null `stat` passes a null proto through, and the conversion runs only on success.
  absl::Status status = Stat(path, stat != nullptr ? &proto : nullptr, options);
  if (status.ok()) file::ConvertStatProtoToFileStat(proto, stat);
  return status;
}

bool FileFactory::MatchAsync(const char* pattern, std::vector<std::string>* /*results*/,
                             file::MatchType /*type*/, AsyncIO* /*io*/) {
  LOG(FATAL) << "MatchAsync not supported on files like: " << pattern;
  return false;  // not reached
}

bool FileFactory::StatAsync(const char* path, FileStat* /*stat*/, AsyncIO* /*io*/) {
  LOG(FATAL) << "StatAsync not supported on files like: " << path;
  return false;  // not reached
}

bool FileFactory::DeleteDirWithOp(const std::string& path, file::Operation* op) {
  if (op != nullptr) op->InternalStart("DeleteDir", path);
  // Directories are removed through the same Delete as files.
  const absl::Status status = Delete(path, file::Defaults());
  if (!status.ok()) file::SetOpStatus(status, op);
  if (op != nullptr) op->InternalFinish();
  return status.ok();
}

bool FileFactory::SnapshotWithOp(const char* from, const char* /*to*/,
                                 unsigned short /*first_mode*/, unsigned short /*second_mode*/,
                                 file::Operation* /*op*/) {
  LOG(ERROR) << "SnapshotWithOp() not implemented for " << from;
  return false;
}

bool FileFactory::SnapshotWithOptions(const char* from, const char* /*to*/,
                                      const tech::file::SnapshotOptions& /*options*/,
                                      file::Operation* /*op*/) {
  LOG(ERROR) << "SnapshotWithOptions() not implemented for " << from;
  return false;
}

absl::Status FileFactory::Snapshot(absl::string_view from, absl::string_view /*to*/,
                                   const file::Options& /*options*/) {
  return absl::UnimplementedError(absl::StrCat("New-style Snapshot() not implemented for ", from));
}

absl::Status FileFactory::SetStat(absl::string_view /*path*/, tech::file::StatMask /*mask*/,
                                  const tech::file::StatProto& /*stat*/,
                                  const file::Options& /*options*/) {
  return absl::UnimplementedError("SetStat not supported by file type");
}

bool FileFactory::BulkStatWithOp(const std::vector<std::string>& paths,
                                 std::vector<bool>* results, std::vector<FileStat>* stats,
                                 file::Operation* op) {
  // Both outputs get one entry per path, and each result stays false until that path's stat
  // succeeds. The private record starts as a copy of the caller's and is cleared before each path,
  // so each stat starts without an earlier error. An empty path list returns true with empty
  // outputs.
  results->clear();
  stats->clear();
  results->resize(paths.size(), false);
  stats->resize(paths.size());
  file::Operation private_op;
  if (op != nullptr) private_op.CopyFrom(*op);
  bool all_ok = true;
  for (size_t i = 0; i < paths.size(); ++i) {
    private_op.ClearError();
    const bool ok = StatWithOp(paths[i].c_str(), &(*stats)[i], &private_op);
    (*results)[i] = ok;
    all_ok = all_ok && ok;
    // The caller's record keeps the first failure.
    if (op != nullptr && op->status().ok() && !private_op.status().ok()) op->CopyFrom(private_op);
  }
  return all_ok;
}

absl::Status FileFactory::BulkStat(const std::vector<absl::string_view>& paths,
                                   std::vector<absl::Status>* statuses,
                                   std::vector<FileStat>* stats, const file::Options& options) {
  // Statuses start OK and stats are sized to the paths before BulkRunN runs the per-path call for
  // each index. The Delete, Open, Rename and SetStat variants below follow the same shape.
  statuses->assign(paths.size(), absl::OkStatus());
  stats->clear();
  stats->resize(paths.size());
  return file::bulk::BulkRunN(statuses,
                              [&](int i) { return Stat(paths[i], &(*stats)[i], options); });
}

absl::Status FileFactory::BulkDelete(const std::vector<absl::string_view>& paths,
                                     std::vector<absl::Status>* statuses,
                                     const file::Options& options) {
  statuses->assign(paths.size(), absl::OkStatus());
  return file::bulk::BulkRunN(statuses, [&](int i) { return Delete(paths[i], options); });
}

absl::Status FileFactory::BulkOpen(const std::vector<absl::string_view>& paths,
                                   absl::string_view mode, std::vector<absl::Status>* statuses,
                                   std::vector<File*>* files, const file::Options& options) {
  statuses->assign(paths.size(), absl::OkStatus());
  files->assign(paths.size(), nullptr);
  return file::bulk::BulkRunN(
      statuses, [&](int i) { return Open(paths[i], mode, &(*files)[i], options); });
}

absl::Status FileFactory::BulkRename(const std::vector<absl::string_view>& from,
                                     const std::vector<absl::string_view>& to,
                                     std::vector<absl::Status>* statuses,
                                     const file::Options& options) {
  if (from.size() != to.size()) {
    const absl::Status mismatch = absl::InvalidArgumentError(absl::StrCat(
        "Rename: Number of sources and destinations not equal (srcs: ", from.size(),
        "; dests: ", to.size(), ")"));
    // Every status gets the same mismatch error, one per source.
    statuses->assign(from.size(), mismatch);
    return mismatch;
  }
  statuses->assign(from.size(), absl::OkStatus());
  return file::bulk::BulkRunN(statuses, [&](int i) { return Rename(from[i], to[i], options); });
}

absl::Status FileFactory::BulkSetStat(const std::vector<absl::string_view>& paths,
                                      tech::file::StatMask mask,
                                      const tech::file::StatProto& stat,
                                      std::vector<absl::Status>* statuses,
                                      const file::Options& options) {
  statuses->assign(paths.size(), absl::OkStatus());
  return file::bulk::BulkRunN(
      statuses, [&](int i) { return SetStat(paths[i], mask, stat, options); });
}

File* FileFactory::CreateFullySpecified(const char* path, const char* mode, Attr_t attributes,
                                        unsigned short permissions, const char* group) {
  // Only this exact combination goes to the plain Create: attributes INT_MAX, permissions 0xFFFF,
  // and a null or empty group. Any other value is logged and returns null.
  if (attributes == INT_MAX && permissions == 0xFFFF && (group == nullptr || *group == '\0')) {
    return Create(path, mode);
  }
  LOG(ERROR) << "Cannot set group or attributes/permissions for file \"" << path << "\""
             << "; this is probably due to a restriction of the " << "file system";
  return nullptr;
}

File* FileFactory::CreateWithOptions(const char* path, const char* mode,
                                     const FileOpenOptions& options) {
  // An empty group string reaches CreateFullySpecified as "", which counts as no group.
  return CreateFullySpecified(path, mode, options.attributes, options.permissions,
                              options.group.c_str());
}

// Each tag-taking forwarder calls the matching virtual Create call, so a driver's override still
// runs.
File* FileFactory::CreateForSubclasses(ForwardLegacyCall, const char* path, const char* mode) {
  return Create(path, mode);
}

File* FileFactory::CreateFullySpecifiedForSubclasses(ForwardLegacyCall, const char* path,
                                                     const char* mode, Attr_t attributes,
                                                     unsigned short permissions,
                                                     const char* group) {
  return CreateFullySpecified(path, mode, attributes, permissions, group);
}

File* FileFactory::CreateWithOptionsForSubclasses(ForwardLegacyCall, const char* path,
                                                  const char* mode,
                                                  const FileOpenOptions& options) {
  return CreateWithOptions(path, mode, options);
}

// ----- Name filters -----

bool FileFactory::MatchDotFiles(const char* pattern, file::MatchType type) {
  if ((type & file::MATCH_DOT_FILES) != 0) return true;
  const absl::string_view last = file::Basename(pattern != nullptr ? pattern : "");
  return last.empty() || (last[0] != '*' && last[0] != '?');
}

bool FileFactory::MatchRecoveryFiles(const char* pattern, file::MatchType type) {
  // Names ending in '~' are kept when asked for, or when the pattern does not end in a wildcard.
  // "/d/a*" hides "/d/a~", while the pattern "/d/a~" keeps it.
  if ((type & file::MATCH_RECOVERY_FILES) != 0) return true;
  const absl::string_view text = pattern != nullptr ? pattern : "";
  return text.empty() || (text.back() != '*' && text.back() != '?');
}

void FileFactory::FilterMatches(const char* pattern, std::vector<std::string>* names,
                                file::MatchType type, int first) {
  const bool dot_files = MatchDotFiles(pattern, type);
  const bool recovery_files = MatchRecoveryFiles(pattern, type);
  auto dropped = [&](const std::string& name) {
    const absl::string_view last = file::Basename(name);
    // "." and ".." are dropped whatever the flags.
    if (last == "." || last == "..") return true;
    if (!dot_files && !last.empty() && last[0] == '.') return true;
    return !recovery_files && absl::EndsWith(name, "~");
  };
  // Only entries from `first` on are filtered. A negative `first` counts as 0, and one past the
  // end filters nothing; remove_if keeps the order of the names that stay.
  const size_t start = std::min(static_cast<size_t>(std::max(first, 0)), names->size());
  names->erase(std::remove_if(names->begin() + start, names->end(), dropped), names->end());
}

// ----- Registry -----

void FileFactory::RegisterFactory(FileFactory* factory, const std::string& name) {
  absl::MutexLock lock(&s_factory_mutex);
  // The first registration creates the map under the lock, and a repeated name stops the process.
  if (s_factories == nullptr) s_factories = new absl::flat_hash_map<std::string, FileFactory*>;
  if (!s_factories->emplace(name, factory).second) {
    LOG(FATAL) << "There already exists a FileFactory registered with " << "the name: " << name;
  }
}

bool FileFactory::RegisterFactoryPrefixWithoutDeleteOnFail(FileFactory* factory,
                                                           absl::string_view prefix) {
  VLOG(1) << "RegisterFactoryPrefix('" << prefix << "')";
  // A non-empty key always ends in '/', so "/foo" and "/foo/" register the same prefix.
  const std::string key = TerminatePrefix(prefix, "RegisterFactoryPrefix");
  absl::MutexLock lock(&s_prefix_factory_mutex);
  // The trie's default value is null, and lookups treat a null value as no driver.
  if (s_prefix_factories == nullptr) s_prefix_factories = new PrefixTrie(nullptr);
  // Two cases are logged and rejected without touching the trie. A prefix whose first component is
  // a known short name ("/memfile/x/" resolves to mem_file) would never be reached, because
  // FindFactory takes the named route first. A key that is already registered is a duplicate.
  if (!IsLocalFile(FindFileFactoryName(key, true, nullptr)) ||
      s_prefix_factories->GetValue(key) != nullptr) {
    LogDuplicate(key);
    return false;
  }
  s_prefix_factories->AddKeyValue(key, std::move(factory));
  return true;
}

bool FileFactory::RegisterFactoryPrefix(FileFactory* factory, absl::string_view prefix) {
  // On failure this variant takes ownership and deletes `factory`; the one above leaves it to the
  // caller.
  if (RegisterFactoryPrefixWithoutDeleteOnFail(factory, prefix)) return true;
  delete factory;
  return false;
}

FileFactory* FileFactory::UnRegisterFactoryPrefix(absl::string_view prefix) {
  const std::string key = TerminatePrefix(prefix, "UnRegisterFactoryPrefix");
  absl::MutexLock lock(&s_prefix_factory_mutex);
  // Returns null when nothing was ever registered or the key is absent.
  if (s_prefix_factories == nullptr) return nullptr;
  FileFactory* const* found = s_prefix_factories->GetValue(key);
  if (found == nullptr) return nullptr;
  FileFactory* factory = *found;
  // The driver is handed back to the caller, not deleted.
  s_prefix_factories->Remove(key);
  return factory;
}

// Storing null removes the hook.
void FileFactory::RegisterLookupShortCircuit(LookupHook hook) { s_lookup_hook.store(hook); }

FileFactory* FileFactory::GetDefaultFactory() {
  absl::MutexLock lock(&s_factory_mutex);
  if (s_factories == nullptr) return nullptr;
  const auto it = s_factories->find(local_file);
  if (it == s_factories->end() || it->second == nullptr) return nullptr;
  // Marks the local driver as used, which UnusedFactories and FactoryUsage read.
  it->second->MarkUsed();
  return it->second;
}

absl::Status FileFactory::GetDefaultFactory(FileFactory** factory) {
  FileFactory* found = GetDefaultFactory();
  // `*factory` is written even when it is null.
  if (factory != nullptr) *factory = found;
  if (found != nullptr) return absl::OkStatus();
  return absl::FailedPreconditionError(
      "FileFactory 'local_file' not found. The application has not been linked against the "
      "'//file/localfile' library or InitVorpex() has not been called yet.");
}

absl::Status FileFactory::Find(absl::string_view path, FileFactory** factory,
                               const file::Options& options) {
  // Only absolute paths are routed, and any status but NOT_FOUND is final: OK, a denied prefix, or
  // a known but unregistered driver. Relative paths and unrouted absolute ones fall back to the
  // local driver, which a non-empty allow-list admits only through an entry "/local".
  if (!path.empty() && path[0] == '/') {
    absl::Status status = FindFactory(path, factory, nullptr, options);
    if (!absl::IsNotFound(status)) return status;
  }
  const auto& allowed = options.security_options().allowed_prefixes();
  if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), "/local") == allowed.end()) {
    return absl::PermissionDeniedError("Prefix '/local' is not in the allowlist");
  }
  return GetDefaultFactory(factory);
}

absl::Status FileFactory::FindFactory(absl::string_view path, FileFactory** factory,
                                      size_t* prefix_length, const file::Options& options) {
  CheckInitVorpexIsDone(absl::StrCat("Path: ", path).c_str());
  // The outputs are always written: the found driver and the routed length, or null and 0 on
  // failure.
  auto found = [&](FileFactory* f, size_t length) {
    if (factory != nullptr) *factory = f;
    if (prefix_length != nullptr) *prefix_length = length;
  };
  auto not_found = [&](absl::Status status) {
    found(nullptr, 0);
    return status;
  };
  if (path.empty()) {
    return not_found(
        absl::InvalidArgumentError("Illegal empty path in call to FileFactory::FindFactory()"));
  }
  // Paths under the test-only prefixes skip the allow-list on every route.
  const bool skip_allow_list = MatchesAllowlistedTestOnlyFactory(path);
  auto check_allowed = [&](size_t length) {
    if (skip_allow_list) return absl::OkStatus();
    // The routed prefix is the first `length` bytes of the path, clamped to the path's size in
    // case a hook returns a longer length.
    return MatchAllowedPrefixes(path.substr(0, std::min(length, path.size())), options);
  };

  if (LookupHook hook = s_lookup_hook.load(); hook != nullptr) {
    FileFactory* f = nullptr;
    size_t length = 0;
    // A hook that returns true decides the lookup, and a null driver from it yields NOT_FOUND,
    // which Find answers with the local driver. A hook that returns false lets the normal lookup
    // run.
    if (hook(path, &f, &length)) {
      if (f == nullptr) {
        return not_found(absl::NotFoundError("FileFactory global lookup overridden"));
      }
      // The outputs are set before the allow-list check, so a denied path still leaves them
      // filled.
      found(f, length);
      return check_allowed(length);
    }
  }

  size_t name_end = 0;
  // whole_rest is true, so a bare "/memfile" routes like "/memfile/a": both give mem_file with
  // name_end 8.
  const char* name = FindFileFactoryName(path, true, &name_end);
  if (!IsLocalFile(name)) {
    absl::ReaderMutexLock lock(&s_factory_mutex);
    FileFactory* f = nullptr;
    if (s_factories != nullptr) {
      const auto it = s_factories->find(name);
      if (it != s_factories->end()) f = it->second;
    }
    // A known name whose driver was never registered fails with an error that names the library
    // that would provide it.
    if (f == nullptr) return not_found(MissingFactoryError(name, path, LibraryOf(name)));
    found(f, name_end);
    f->MarkUsed();
    return check_allowed(name_end);
  }

  size_t length = 0;
  // The longest registered prefix wins, and its length excludes the trailing '/'.
  if (FileFactory* f = FindPrefixFactory(path, &length); f != nullptr) {
    found(f, length);
    return check_allowed(length);
  }
  for (const WellKnownPrefix& known : kWellKnownPrefixes) {
    if (absl::StartsWith(path, known.prefix)) {
      // The library text serves as both the missing driver name and the library in the message.
      return not_found(MissingFactoryError(known.library, path, known.library));
    }
  }
  // NOT_FOUND is what lets Find fall back to the local driver.
  return not_found(
      absl::NotFoundError(absl::Substitute("No file factory found for path '$0'", path)));
}

std::vector<std::string> FileFactory::AllRegisteredPrefixes() {
  std::vector<std::string> prefixes;
  {
    absl::ReaderMutexLock lock(&s_factory_mutex);
    if (s_factories != nullptr) {
      // A known name is listed as "/short/" whenever its driver is registered, so two short names
      // of one driver give two entries.
      for (const auto& [short_name, known] : KnownNames()) {
        if (s_factories->contains(*known->factory_name)) {
          prefixes.push_back(absl::StrCat("/", short_name, "/"));
        }
      }
    }
  }
  // The two locks are taken one after the other, never together.
  absl::ReaderMutexLock lock(&s_prefix_factory_mutex);
  if (s_prefix_factories != nullptr) {
    for (PrefixTrie::TraverseIterator it(s_prefix_factories); !it.Done(); it.Next()) {
      // The trie's root key is skipped; every other key already ends in '/'.
      if (!it.Key().empty()) prefixes.push_back(it.Key());
    }
  }
  return prefixes;
}

std::vector<std::string> FileFactory::UnusedFactories() {
  std::vector<std::string> unused;
  absl::ReaderMutexLock lock(&s_factory_mutex);
  if (s_factories == nullptr) return unused;
  for (const auto& [name, factory] : *s_factories) {
    // MarkUsed sets used() during lookups, so these lists show drivers that no lookup has returned
    // yet.
    if (factory != nullptr && !factory->used()) unused.push_back(name);
  }
  return unused;
}

std::vector<std::string> FileFactory::UnusedPrefixFactories() {
  std::vector<std::string> unused;
  absl::ReaderMutexLock lock(&s_prefix_factory_mutex);
  if (s_prefix_factories == nullptr) return unused;
  for (PrefixTrie::TraverseIterator it(s_prefix_factories); !it.Done(); it.Next()) {
    if (!it.Key().empty() && it.Value() != nullptr && !it.Value()->used()) {
      unused.push_back(it.Key());
    }
  }
  return unused;
}

std::vector<FileFactory::FactoryUsed> FileFactory::FactoryUsage() {
  std::vector<FactoryUsed> usage;
  {
    absl::ReaderMutexLock lock(&s_factory_mutex);
    if (s_factories != nullptr) {
      for (const auto& [name, factory] : *s_factories) {
        usage.push_back({name, factory != nullptr && factory->used()});
      }
    }
  }
  absl::ReaderMutexLock lock(&s_prefix_factory_mutex);
  if (s_prefix_factories != nullptr) {
    for (PrefixTrie::TraverseIterator it(s_prefix_factories); !it.Done(); it.Next()) {
      if (it.Key().empty()) continue;
      usage.push_back({it.Key(), it.Value() != nullptr && it.Value()->used()});
    }
  }
  return usage;
}

// Only the first path component is examined, and local-file is the answer for every unrouted path.
// "a/b" and "/" give local-file and 0, and "/memfile/x" gives mem_file and 8. "/memfile" gives
// mem_file and 8 only with whole_rest, local-file otherwise; an unknown first component gives
// local-file.
const char* FindFileFactoryName(absl::string_view path, bool whole_rest, size_t* name_end) {
  auto answer = [&](const char* name, size_t end) {
    if (name_end != nullptr) *name_end = end;
    return name;
  };
  if (path.empty() || path[0] != '/') return answer(FileFactory::local_file, 0);
  const absl::string_view rest = path.substr(1);
  const size_t slash = rest.find('/');
  if (slash == absl::string_view::npos && !whole_rest) return answer(FileFactory::local_file, 0);
  const absl::string_view candidate = rest.substr(0, slash);
  const KnownNameMap& names = KnownNames();
  const auto it = names.find(candidate);
  if (it == names.end()) return answer(FileFactory::local_file, 0);
  return answer(*it->second->factory_name, 1 + candidate.size());
}

FileFactory* FindFactoryOrNull(absl::string_view path) {
  FileFactory* factory = nullptr;
  // Goes through Find, so unrouted paths get the local driver, and any failure gives null.
  if (!FileFactory::Find(path, &factory, file::Defaults()).ok()) return nullptr;
  return factory;
}

FileFactory* FindPrefixFactory(absl::string_view path, size_t* prefix_length) {
  absl::ReaderMutexLock lock(&s_prefix_factory_mutex);
  if (s_prefix_factories == nullptr || path.empty()) return nullptr;
  // The trie holds prefixes ending in '/': look the path up as a directory. Short paths need no
  // allocation.
  char short_key[256];
  std::string long_key;
  const bool add_slash = path.back() != '/';
  const size_t key_size = path.size() + (add_slash ? 1 : 0);
  char* key_data = short_key;
  if (key_size > sizeof(short_key)) {
    long_key.resize(key_size);
    key_data = long_key.data();
  }
  std::memcpy(key_data, path.data(), path.size());
  if (add_slash) key_data[path.size()] = '/';
  const absl::string_view key(key_data, key_size);

  size_t matched = 0;
  FileFactory* const* value = s_prefix_factories->LongestMatch(key, &matched);
  // A null value counts as no driver.
  if (value == nullptr || *value == nullptr) return nullptr;
  (*value)->MarkUsed();
  // The length excludes the trailing slash so that it agrees with name_end of the named route. A
  // registered "/foo/" and the path "/foo/bar" match 5 bytes and give 4, the routed prefix "/foo".
  if (prefix_length != nullptr) {
    *prefix_length = (matched > 0 && key[matched - 1] == '/') ? matched - 1 : matched;
  }
  return *value;
}

absl::Status UnknownFileFactoryError(absl::string_view path) {
  // Returns UNKNOWN, unlike the statuses of FindFactory.
  return absl::UnknownError(absl::StrCat(path, " does not map to a valid FileFactory"));
}
