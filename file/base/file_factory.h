// `FileFactory`: the interface of a file-system driver, and the process-wide registry that routes
// every path of the file API to the driver that serves it.
//
// A path reaches its driver in one of three ways, tried in this order by `FindFactory`:
//   - a lookup hook, when one is installed (`RegisterLookupShortCircuit`);
//   - a known name: the first component of "/name/rest" names a registered driver through a fixed
//     table ("/memfile/..." is served by the driver registered as "mem-file");
//   - a path prefix registered for a driver (`RegisterFactoryPrefix`), longest prefix first.
// A path that none of them serves, and every relative path, falls back to the default driver
// "local-file" (`Find`). When a driver is missing, the status says which library would provide
// it. The options' security options may restrict the prefixes a path may be routed through.
//
// Drivers register from module initialisers and live for the process; the registry does not own
// them. Lookups are safe from any thread: the name registry and the prefix trie each have a
// reader/writer lock, never held together.
#ifndef FILE_BASE_FILE_FACTORY_H_
#define FILE_BASE_FILE_FACTORY_H_

#include <atomic>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "file/base/attributes.h"
#include "file/base/file.h"
#include "file/base/filestat.h"
#include "file/base/operation.h"
#include "file/base/options.h"
#include "file/base/set_stat_options.pb.h"
#include "file/base/stat.pb.h"

class FileFactory {
 public:
  // Registry names of the drivers that paths of the form "/name/..." may name, and of the default
  // driver. Compared by content.
  static const char* const autocache_file;
  static const char* const kelp_file;
  static const char* const cached_file;
  static const char* const bwfs_file;
  static const char* const bwfs2_file;
  static const char* const vessick_file;
  static const char* const brimwell_proxy_file;
  static const char* const d_file;
  static const char* const fastwrite_file;
  static const char* const quob_file;
  static const char* const gzip_file;
  static const char* const inline_file;
  static const char* const latchkeep_file;
  static const char* const mem_file;
  static const char* const mutable_mem_file;
  static const char* const namespace_file;
  static const char* const tessel_file;
  static const char* const readahead_file;
  static const char* const tollan_remote_file;
  static const char* const jotter_file;
  static const char* const glint_file;
  static const char* const striped_file;
  static const char* const zip_file;
  static const char* const local_file;

  // Selects the overloads that forward a legacy create call unchanged.
  struct ForwardLegacyCall {};

  // One entry of FactoryUsage().
  struct FactoryUsed {
    std::string name;
    bool used;
  };

  FileFactory() = default;
  FileFactory(const FileFactory&) = delete;
  FileFactory& operator=(const FileFactory&) = delete;
  virtual ~FileFactory() = default;

  // ----- The driver interface. Paths are as the caller gave them. -----

  // Whether this driver and `other` are the same for `path`; identity by default.
  virtual bool SameAs(absl::string_view path, const FileFactory* other) const;
  // Opens `path`. On OK `*file` holds the new file (owned by the caller until its Close);
  // otherwise it is null.
  virtual absl::Status Open(absl::string_view path, absl::string_view mode, File** file,
                            const file::Options& options) = 0;
  // Every driver implements Rename; this body, UNIMPLEMENTED, is there for drivers to call.
  virtual absl::Status Rename(absl::string_view from, absl::string_view to,
                              const file::Options& options) = 0;
  // UNIMPLEMENTED by default.
  virtual absl::Status CreateDir(absl::string_view path, const file::Options& options);
  // The legacy match: appends the paths matching `pattern` to `results`.
  virtual bool Match(const char* pattern, std::vector<std::string>* results,
                     file::MatchType type) = 0;
  // The legacy match; a failure stores UNKNOWN in the record (or logs it).
  virtual bool MatchWithOp(const char* pattern, std::vector<std::string>* results,
                           file::MatchType type, file::Operation* op);
  // Appends the matching names to `results` and, for a non-zero `mask`, their stats (legacy bulk
  // stat) to `stats`; with a non-zero mask nothing is appended unless every stat succeeds. Both
  // vectors must not be null. False on failure, which is stored in the record.
  virtual bool MatchStatWithOp(const absl::string_view& pattern,
                               std::vector<std::string>* results, std::vector<FileStat>* stats,
                               file::MatchType type, tech::file::StatMask mask,
                               file::Operation* op);
  // Calls `callback` with each name matching `pattern` and its stat, in order, until it sets its
  // stop flag. The match flags and stat mask come from the options' match and stat options; with
  // a zero mask every call gets the same empty stat. A failed match is returned before any call.
  // (Pass a `std::function` of this type, not `{}`: the overload below takes another callback.)
  virtual absl::Status Match(absl::string_view pattern,
                             std::function<void(absl::string_view, FileStat*, bool*)> callback,
                             const file::Options& options);
  // UNIMPLEMENTED by default.
  virtual absl::Status Match(
      absl::string_view pattern,
      const std::function<void(absl::string_view, const absl::StatusOr<tech::file::StatProto>&,
                               bool*)>& callback,
      const file::Options& options);
  // The status of `path`; `stat` may be null when only existence matters.
  virtual absl::Status Stat(absl::string_view path, tech::file::StatProto* stat,
                            const file::Options& options) = 0;
  // Stat with default options inside the record `op` (started as "Stat"); true when OK.
  virtual bool StatWithOp(const char* path, FileStat* stat, file::Operation* op);
  // Stat converted into a FileStat (which may be null).
  virtual absl::Status Stat(absl::string_view path, FileStat* stat, const file::Options& options);
  // Fatal unless the driver offers them.
  virtual bool MatchAsync(const char* pattern, std::vector<std::string>* results,
                          file::MatchType type, AsyncIO* io);
  virtual bool StatAsync(const char* path, FileStat* stat, AsyncIO* io);
  // The space of the file system that holds `path`.
  virtual absl::Status FSStat(absl::string_view path, tech::file::FSStat* fsstat,
                              const file::Options& options) = 0;
  // Delete with default options inside the record `op` (started as "DeleteDir"); true when OK.
  virtual bool DeleteDirWithOp(const std::string& path, file::Operation* op);
  virtual absl::Status Delete(absl::string_view path, const file::Options& options) = 0;
  // Not implemented by default: logged, false.
  virtual bool SnapshotWithOp(const char* from, const char* to, unsigned short first_mode,
                              unsigned short second_mode, file::Operation* op);
  virtual bool SnapshotWithOptions(const char* from, const char* to,
                                   const tech::file::SnapshotOptions& options,
                                   file::Operation* op);
  // UNIMPLEMENTED by default.
  virtual absl::Status Snapshot(absl::string_view from, absl::string_view to,
                                const file::Options& options);
  // Changes the fields of `path` that `mask` selects to those of `stat`. UNIMPLEMENTED by default.
  virtual absl::Status SetStat(absl::string_view path, tech::file::StatMask mask,
                               const tech::file::StatProto& stat, const file::Options& options);
  // Legacy bulk stat: one StatWithOp per path; `results` and `stats` get one entry per path and
  // the record keeps the first failure. True when every path succeeded.
  virtual bool BulkStatWithOp(const std::vector<std::string>& paths, std::vector<bool>* results,
                              std::vector<FileStat>* stats, file::Operation* op);
  // More legacy bulk calls, path by path with the single-path calls: `results` gets one entry
  // per path, the record the first failure; true when every path succeeded.
  virtual bool BulkDeleteWithOp(const std::vector<std::string>& paths, std::vector<bool>* results,
                                file::Operation* op);
  // BulkDeleteDirWithOp with a private record; true when that succeeded and recorded no failure.
  virtual bool BulkDeleteDir(const std::vector<std::string>& paths, std::vector<bool>* results);
  virtual bool BulkDeleteDirWithOp(const std::vector<std::string>& paths,
                                   std::vector<bool>* results, file::Operation* op);
  virtual bool BulkSetAttributes(const std::vector<std::string>& paths, Attr_t attributes,
                                 std::vector<bool>* results);
  virtual bool BulkSetAttributesWithOp(const std::vector<std::string>& paths, Attr_t attributes,
                                       std::vector<bool>* results, file::Operation* op);
  virtual bool BulkSetOwner(const std::vector<std::string>& paths, const char* owner,
                            std::vector<bool>* results);
  virtual bool BulkSetGroup(const std::vector<std::string>& paths, const char* group,
                            std::vector<bool>* results);
  virtual bool BulkSetStatWithOp(const std::vector<std::string>& paths,
                                 const file::SetStatOptions& options, std::vector<bool>* results,
                                 file::Operation* op);

  // Deletes the tree under `path`: files first, then directories deepest first. The counters
  // (either may be null) receive how many directories and files were not deleted; the record
  // (may be null) the status of the failures. A missing path counts as one file not deleted.
  // "/bwfs/" and "/vessick/" paths are walked level by level with bulk calls.
  virtual void DeleteRecursivelyWithOp(const std::string& path, int* dirs_not_deleted,
                                       int* files_not_deleted, file::Operation* op);

  // Bulk operations with one status per path, in the order of `paths`; the result is the first
  // failure, else OK. A driver able to batch overrides them; the defaults run the single-path
  // operation for every path concurrently on fibers (file::bulk::BulkRunN), so a driver that
  // keeps the defaults must allow concurrent single-path calls.
  virtual absl::Status BulkStat(const std::vector<absl::string_view>& paths,
                                std::vector<absl::Status>* statuses, std::vector<FileStat>* stats,
                                const file::Options& options);
  virtual absl::Status BulkDelete(const std::vector<absl::string_view>& paths,
                                  std::vector<absl::Status>* statuses,
                                  const file::Options& options);
  // The caller owns every file opened; `files` has null where an open failed.
  virtual absl::Status BulkOpen(const std::vector<absl::string_view>& paths,
                                absl::string_view mode, std::vector<absl::Status>* statuses,
                                std::vector<File*>* files, const file::Options& options);
  // Sources and destinations must be equally many: otherwise every status is INVALID_ARGUMENT.
  virtual absl::Status BulkRename(const std::vector<absl::string_view>& from,
                                  const std::vector<absl::string_view>& to,
                                  std::vector<absl::Status>* statuses,
                                  const file::Options& options);
  virtual absl::Status BulkSetStat(const std::vector<absl::string_view>& paths,
                                   tech::file::StatMask mask, const tech::file::StatProto& stat,
                                   std::vector<absl::Status>* statuses,
                                   const file::Options& options);

  // The legacy open: a new file, or null.
  virtual File* Create(const char* path, const char* mode) = 0;
  // Create, when no attributes (INT_MAX), permissions (0xFFFF) or group are given; otherwise the
  // driver cannot honour them: logged, null.
  virtual File* CreateFullySpecified(const char* path, const char* mode, Attr_t attributes,
                                     unsigned short permissions, const char* group);
  // CreateFullySpecified with the attributes, permissions and group of `options`.
  virtual File* CreateWithOptions(const char* path, const char* mode,
                                  const FileOpenOptions& options);
  // Forward to Create, CreateFullySpecified and CreateWithOptions.
  virtual File* CreateForSubclasses(ForwardLegacyCall, const char* path, const char* mode);
  virtual File* CreateFullySpecifiedForSubclasses(ForwardLegacyCall, const char* path,
                                                  const char* mode, Attr_t attributes,
                                                  unsigned short permissions, const char* group);
  virtual File* CreateWithOptionsForSubclasses(ForwardLegacyCall, const char* path,
                                               const char* mode, const FileOpenOptions& options);

  // Legacy path operations, built on the ones above.
  // Whether exactly `path` exists (a match of the escaped path).
  virtual bool ExistsWithOp(const char* path, file::Operation* op);
  // The capacity, used and available KiB of the file system of `path`, from FSStat.
  virtual bool Statfs(const char* path, int64_t* capacity, int64_t* used, int64_t* available);
  // SetStat of the attribute bits; unset attributes succeed without a change, unsupported bits
  // are INVALID_ARGUMENT.
  virtual bool SetAttributes(const char* path, Attr_t attributes);
  virtual bool SetAttributesWithOp(const char* path, Attr_t attributes, file::Operation* op);
  // SetStat of the modification time; a failure is logged.
  virtual bool SetMtime(const char* path, time_t seconds);
  // SetStat of the group; a null or empty group succeeds without a change.
  virtual bool SetGroupWithOp(const char* path, const char* group, file::Operation* op);
  // SetStat of the fields `options` carry.
  virtual bool SetStatWithOp(const std::string& path, const file::SetStatOptions& options,
                             file::Operation* op);

  // Legacy opens by path: canonicalise, find the driver, CreateWithOptions. Failures go to the
  // options' record (or the log) and give null.
  static File* LegacyCreateFullySpecified(const char* path, const char* mode, Attr_t attributes,
                                          unsigned short permissions, const char* group);
  static File* LegacyCreateWithOptions(const char* path, const char* mode,
                                       const FileOpenOptions& options);
  // A file whose asynchronous open was started, or null (the file is then closed).
  static File* LegacyOpenAsync(const char* path, const char* mode, AsyncIO* io);

  // ----- Name filters of matches. -----

  // Whether wildcards of `pattern` may match names starting with '.': with MATCH_DOT_FILES, or
  // when the last component of the pattern is empty or does not start with '*' or '?'.
  static bool MatchDotFiles(const char* pattern, file::MatchType type);
  // Whether names ending in '~' stay: with MATCH_RECOVERY_FILES, or when the pattern is empty or
  // does not end in '*' or '?'.
  static bool MatchRecoveryFiles(const char* pattern, file::MatchType type);
  // Drops from `names`, from index `first` on, the names a match of `pattern` must not return:
  // dot files unless MatchDotFiles, recovery files unless MatchRecoveryFiles, and every name
  // whose last component is "." or "..". The kept names keep their order.
  static void FilterMatches(const char* pattern, std::vector<std::string>* names,
                            file::MatchType type, int first);

  // ----- The registry. -----

  // Registers `factory` under `name`. A name registered twice stops the process.
  static void RegisterFactory(FileFactory* factory, const std::string& name);
  // Registers `factory` for paths under `prefix` (a '/' is appended when missing). Refused
  // (logged, false) when the prefix is already registered or its first component is a known
  // driver name.
  static bool RegisterFactoryPrefixWithoutDeleteOnFail(FileFactory* factory,
                                                       absl::string_view prefix);
  // The same; a refused, non-null `factory` is deleted.
  static bool RegisterFactoryPrefix(FileFactory* factory, absl::string_view prefix);
  // Removes a prefix; returns its driver (not deleted), or null when it was not registered.
  static FileFactory* UnRegisterFactoryPrefix(absl::string_view prefix);
  // Installs a hook asked first by every lookup: it returns true when it decides the driver of a
  // path (null meaning "none") and its prefix length. Null removes the hook.
  using LookupHook = bool (*)(absl::string_view path, FileFactory** factory,
                              size_t* prefix_length);
  static void RegisterLookupShortCircuit(LookupHook hook);

  // The driver registered as "local-file", or null.
  static FileFactory* GetDefaultFactory();
  // The same into `*factory` (when not null); FAILED_PRECONDITION when there is none.
  static absl::Status GetDefaultFactory(FileFactory** factory);

  // Routes `path` to its driver (see the top of this file). Relative paths and paths nothing
  // claims go to the default driver. The statuses name what is missing.
  static absl::Status Find(absl::string_view path, FileFactory** factory,
                           const file::Options& options);
  // Find for the canonical form of `path` with default options; a failure is logged and gives
  // null. The pointer does not own the driver.
  static std::shared_ptr<FileFactory> Find(absl::string_view path);
  // The lookup of an absolute path without the default-driver fallback: NOT_FOUND when nothing
  // claims it. `*prefix_length` receives the length of the routed prefix ("/memfile" for
  // "/memfile/a"). Either output may be null.
  static absl::Status FindFactory(absl::string_view path, FileFactory** factory,
                                  size_t* prefix_length, const file::Options& options);

  // "/name/" for every known name whose driver is registered, then every registered prefix.
  static std::vector<std::string> AllRegisteredPrefixes();
  // Registered names, and registered prefixes, whose drivers no lookup has returned yet.
  static std::vector<std::string> UnusedFactories();
  static std::vector<std::string> UnusedPrefixFactories();
  // Every registered name, then every registered prefix, with whether a lookup returned it.
  static std::vector<FactoryUsed> FactoryUsage();

 private:
  bool used() const { return used_.load(std::memory_order_relaxed); }
  void MarkUsed() { used_.store(true, std::memory_order_relaxed); }
  friend FileFactory* FindPrefixFactory(absl::string_view path, size_t* prefix_length);

  // Set by every lookup that returns this driver, possibly under a shared lock.
  std::atomic<bool> used_{false};
};

// The registry name that the first component of `path` names, with the length of "/name" in
// `*name_end` (when not null); FileFactory::local_file and 0 when it names none. Without
// `whole_rest`, a path with no second '/' names none.
const char* FindFileFactoryName(absl::string_view path, bool whole_rest, size_t* name_end);
// The driver of `path` with default options, or null.
FileFactory* FindFactoryOrNull(absl::string_view path);
// The driver of the longest registered prefix of `path`, with the prefix length (without its
// trailing '/') in `*prefix_length` (when not null); null when none.
FileFactory* FindPrefixFactory(absl::string_view path, size_t* prefix_length);
namespace file {

// Deletes the tree under `path` through `factory`: first the driver's own Delete with
// `recursive` set in the delete options; a failure carrying a `file::DeleteRecursed` payload is
// the driver's report (its counters are taken from it, the payload removed); any other failure
// falls back to RecursivelyDeleteSlow. Either counter may be null.
absl::Status RecursivelyDeleteWithFactory(FileFactory* factory, absl::string_view path,
                                          int* dirs_not_deleted, int* files_not_deleted,
                                          const Options& options);
// The generic walk: lists the tree level by level and deletes files, then directories deepest
// first, with the driver's bulk calls. NOT_FOUND with the path as message when nothing matches
// `path`; otherwise the first failure met.
absl::Status RecursivelyDeleteSlow(FileFactory* factory, absl::string_view path,
                                   int* dirs_not_deleted, int* files_not_deleted,
                                   const Options& options);

}  // namespace file

// UNKNOWN: path + " does not map to a valid FileFactory".
absl::Status UnknownFileFactoryError(absl::string_view path);
// The driver of the canonical form of `path` (stored in `*canonical`, which must not be null), or
// null: logged as a null or unsupported path.
FileFactory* StatPrepare(absl::string_view path, std::string* canonical);
// The same for a match pattern; only a null pattern is logged.
FileFactory* ExtendedMatchPrepare(absl::string_view pattern, std::string* canonical);

#endif  // FILE_BASE_FILE_FACTORY_H_
