// The defaults of File's secondary operations, built on the primary ones, and File's static path
// calls, which forward to the driver of a path.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "file/base/file.h"
#include "file/base/file_factory.h"
#include "file/base/filesystem.h"
#include "file/base/helpers.h"
#include "strings/memblock.h"
#include "util/task/status.h"

// When true, CanonicalizeFileName leaves "/remote/<this host>/..." paths as they are instead of
// turning them into local paths.
ABSL_FLAG(bool, localmachine_use_pelrow, false, "");

namespace {

// Copies `cord` into `buffer`, which holds at least `limit` bytes; returns the count copied.
int64_t CopyToBuffer(const absl::Cord& cord, void* buffer, int64_t limit) {
  // Copies chunk by chunk and stops at `limit`, so a cord shorter than the buffer returns its own
  // size. A cord "abc" with limit 2 copies 2 bytes and breaks after the first chunk.
  char* out = static_cast<char*>(buffer);
  int64_t copied = 0;
  for (absl::string_view chunk : cord.Chunks()) {
    // `take` never exceeds the space left, so the copy cannot write past `limit` bytes of
    // `buffer`.
    const int64_t take = std::min<int64_t>(static_cast<int64_t>(chunk.size()), limit - copied);
    std::memcpy(out + copied, chunk.data(), take);
    copied += take;
    // Breaking here keeps later chunks from being looked at once the buffer is full; with limit 0
    // the first chunk copies nothing and the loop ends.
    if (copied == limit) break;
  }
  return copied;
}

// The result of a raw-buffer read: the bytes read, also at the end of the file, or -1.
int64_t FinishRawRead(const char* what, const std::string& name, const absl::Status& status,
                      const absl::Cord& cord, void* buffer, int64_t length) {
  // OutOfRange counts as the end of the file, not a failure: the bytes the cord did get are still
  // copied, so a read at the end returns 0 rather than -1.
  if (!status.ok() && !absl::IsOutOfRange(status)) {
    VLOG(1) << what << "(" << name << ") returned non-OK: " << util::StatusToString(status);
    return -1;
  }
  return CopyToBuffer(cord, buffer, length);
}

// Runs `call` inside the record `op` (which must not be null), started as `name`; a negative
// count stores UNKNOWN.
template <typename Call>
int64_t CountWithOp(const char* name, const std::string& file_name, file::Operation* op,
                    Call call) {
  // The record is started before the call and finished after it, so a negative count is stored
  // while the record is still open.
  op->InternalStart(name, file_name);
  const int64_t count = call();
  // The stored error carries an empty message, because the raw count says nothing about the cause.
  if (count < 0) op->set_status(absl::UnknownError(""));
  op->InternalFinish();
  return count;
}

// Memory blocks this large are worth mapping.
constexpr int64_t kMinMappedBlock = 32768;

// The name is looked up once, on the first call, and is then shared by every canonicalisation; the
// heap string is never freed, so it outlives static destruction.
const std::string& LocalHostName() {
  static const std::string* const name = [] {
    char buffer[256];
    if (gethostname(buffer, sizeof(buffer)) != 0) {
      LOG(ERROR) << "Could not get local host name";
      // If the name cannot be read, "localhost" stands in, so only the "localhost:" prefix and
      // that name are recognised.
      return new std::string("localhost");
    }
    // gethostname need not terminate a truncated name, so the last byte is forced to a terminator.
    buffer[sizeof(buffer) - 1] = '\0';
    return new std::string(buffer);
  }();
  return *name;
}

// The driver of `path`, with its canonical form in `*canonical`; null after the lookup's failure
// has been stored in `op` (or logged).
FileFactory* Route(absl::string_view path, std::string* canonical, file::Operation* op) {
  *canonical = File::CanonicalizeFileName(path);
  FileFactory* factory = nullptr;
  // The lookup uses the canonical form, so "/gd//f" routes like "/gd/f".
  const absl::Status status = FileFactory::Find(*canonical, &factory, file::Defaults());
  if (!status.ok()) {
    // The failure goes into `op`; callers then return false without calling any driver.
    file::SetOpStatus(status, op);
    return nullptr;
  }
  return factory;
}

// Runs `single(path, record)` for each path with a private copy of `op`, cleared before each
// path; `results` gets one entry per path and `op` the first failure. True when all succeeded.
template <typename Single>
bool SerialFallback(const std::vector<std::string>& paths, std::vector<bool>* results,
                    file::Operation* op, Single single) {
  // Earlier entries are dropped, so `results` lines up one-to-one with `paths`.
  results->clear();
  file::Operation private_op;
  // The private record starts as a copy of the caller's, so its settings carry into each single
  // call.
  if (op != nullptr) private_op.CopyFrom(*op);
  bool all_ok = true;
  for (const std::string& path : paths) {
    // Clearing before each path keeps one path's failure from being reported for the next.
    private_op.ClearError();
    // `single` runs before `all_ok` is combined, so every path is tried even after a failure.
    const bool ok = single(path, &private_op);
    results->push_back(ok);
    all_ok = all_ok && ok;
    // `op` is overwritten only while it is still OK, so it keeps the first failure. For paths
    // "/gd/1", "/ge/missing", "/ge/1", the results are true, false, true and `op` holds
    // "/ge/missing not found". A record that already failed on entry is left as it is.
    if (op != nullptr && op->status().ok() && !private_op.status().ok()) op->CopyFrom(private_op);
  }
  return all_ok;
}

// The one driver of every path (canonicalised into `*canonical`), or null when the paths have
// different drivers or one has none.
FileFactory* CommonDriver(const std::vector<std::string>& paths,
                          std::vector<std::string>* canonical) {
  // Callers pass an empty `canonical`; it is appended to, one entry per path, in order.
  FileFactory* common = nullptr;
  bool shared = true;
  for (size_t i = 0; i < paths.size(); ++i) {
    canonical->push_back(File::CanonicalizeFileName(paths[i]));
    FileFactory* factory = FindFactoryOrNull(canonical->back());
    // The first path's driver, possibly null, is the one the others must match.
    if (i == 0) common = factory;
    // Sharing is lost on any unknown or different driver, but the loop goes on so every path is
    // still canonicalised.
    if (factory == nullptr || factory != common) shared = false;
  }
  // With no paths, `common` stays null and null is returned; both bulk callers return early on
  // empty input.
  return shared ? common : nullptr;
}

}  // namespace

// ----- Status and size -----

absl::Status File::Stat(tech::file::StatProto* stat, const file::Options& options) {
  // The status is taken by name through file::Stat, so it comes from the driver of filename(), not
  // from this object's own data.
  return file::Stat(filename(), stat, options);
}

absl::Status File::Stat(FileStat* stat, const file::Options& options) {
  return file::Stat(filename(), stat, options);
}

// Forwards to the static path version, which clears `stat` first.
bool File::StatWithOp(FileStat* stat, file::Operation* op) {
  return File::StatWithOp(filename(), stat, op);
}

int64_t File::Size() {
  // Starting at -1 makes -1 the result whenever GetSize stores no size; its status is dropped.
  int64_t size = -1;
  file::GetSize(this, &size, file::Defaults()).IgnoreError();
  return size;
}

// With no cheaper estimate, the hint is the full Size().
int64_t File::SizeHint() { return Size(); }

// ----- Asynchronous operations -----

bool File::PReadAsync(int64_t /*offset*/, int64_t /*length*/, IOBuffer* /*out*/,
                      int64_t* /*read*/, AsyncIO* /*io*/) {
  // The default aborts the process; drivers that support asynchronous reads override it.
  LOG(FATAL) << "PReadAsync not supported on " << filename();
  return false;  // not reached
}

bool File::PReadAsyncWithOp(int64_t offset, int64_t length, IOBuffer* out, int64_t* read,
                            AsyncIO* io, file::Operation* op) {
  // `op` is dereferenced unconditionally, so it must not be null.
  op->InternalStart("ReadAsync", filename());
  const bool started = PReadAsync(offset, length, out, read, io);
  // A read that did not start is stored as UNKNOWN with an empty message.
  if (!started) op->set_status(absl::UnknownError(""));
  op->InternalFinish();
  return started;
}

bool File::OpenAsync(AsyncIO* /*io*/) {
  LOG(FATAL) << "OpenAsync not supported on " << filename();
  return false;  // not reached
}

// ----- Raw-buffer reads and writes -----

int64_t File::Read(void* buffer, uint64_t length) {
  // A null buffer fails with -1 before any Cord read is made.
  if (buffer == nullptr) return -1;
  absl::Cord cord;
  // The Cord overload does the read; its bytes are copied out by FinishRawRead.
  const absl::Status status = Read(&cord, static_cast<int64_t>(length), file::Defaults());
  return FinishRawRead("Read", filename(), status, cord, buffer, static_cast<int64_t>(length));
}

int64_t File::PRead(int64_t offset, void* buffer, int64_t length) {
  absl::Cord cord;
  // Same path as Read, but at `offset`; a failing status other than OutOfRange gives -1.
  const absl::Status status = PRead(offset, &cord, length, file::Defaults());
  return FinishRawRead("PRead", filename(), status, cord, buffer, length);
}

int64_t File::Write(const void* buffer, uint64_t length) {
  // -1 is returned unless the Cord Write stores a count; its status is dropped.
  int64_t written = -1;
  Write(absl::Cord(absl::string_view(static_cast<const char*>(buffer), length)), &written,
        file::Defaults())
      .IgnoreError();
  return written;
}

int64_t File::PWrite(int64_t offset, const void* buffer, int64_t length) {
  int64_t written = -1;
  // For an offset past the end, the Cord PWrite fails and the -1 stays, as the test writing at 9
  // into four bytes shows.
  PWrite(offset, absl::Cord(absl::string_view(static_cast<const char*>(buffer), length)), &written,
         file::Defaults())
      .IgnoreError();
  return written;
}

int64_t File::ReadWithOp(void* buffer, uint64_t length, file::Operation* op) {
  // The lambda captures by reference and runs inside the record, so a -1 from Read is stored as
  // UNKNOWN in `op`.
  return CountWithOp("Read", filename(), op, [&] { return Read(buffer, length); });
}

int64_t File::PReadWithOp(int64_t offset, void* buffer, int64_t length, file::Operation* op) {
  return CountWithOp("PRead", filename(), op, [&] { return PRead(offset, buffer, length); });
}

int64_t File::WriteWithOp(const void* buffer, uint64_t length, file::Operation* op) {
  return CountWithOp("Write", filename(), op, [&] { return Write(buffer, length); });
}

int64_t File::PWriteWithOp(int64_t offset, const void* buffer, int64_t length,
                           file::Operation* op) {
  return CountWithOp("PWrite", filename(), op, [&] { return PWrite(offset, buffer, length); });
}

// ----- Memory blocks -----

NUVIOx_strings::MemBlock* File::GetMemBlock(int64_t position, int64_t size,
                                            int64_t mlock_bytes) {
  VLOG(3) << "Getting MemBlock - position=" << position << " size=" << size
          << " mlock_bytes=" << mlock_bytes;
  NUVIOx_strings::MemBlock* block = nullptr;
  // Only blocks of at least 32768 bytes try mapping: 32767 goes straight to disk, while 32768
  // makes one TryMMap call.
  if (size >= kMinMappedBlock) block = TryMMap(position, size);
  // A failed or skipped mapping falls back to reading from disk, which may still return null, for
  // example past the end of the file.
  if (block == nullptr) block = StdGetMemBlockFromDisk(position, size);
  // Locking is tried only on a non-null block when `mlock_bytes` is nonzero. A lock failure is
  // logged and the block is still returned.
  if (mlock_bytes != 0 && block != nullptr && !block->MLockGeneral(false, 0, mlock_bytes)) {
    LOG(ERROR) << "GetMemBlock(): MLockGeneral failed and ignored";
  }
  return block;
}

NUVIOx_strings::MemBlock* File::TryMMap(int64_t /*position*/, int64_t /*size*/) {
  // The default never maps, so GetMemBlock reads from disk unless a driver overrides this.
  return nullptr;
}

// ----- Legacy error reporting and opening -----

std::string File::GetCurrentErrorMessage() {
  // Logs on every call and returns a fixed message.
  LOG(WARNING) << "GetCurrentErrorMessage is not implemented for " << filename();
  return "error messages not implemented";
}

file::ErrorCode File::GetCurrentErrorCode() {
  // Logs on every call; the code is always kUnknownError.
  LOG(WARNING) << "GetCurrentErrorCode is not implemented for " << filename();
  return file::ErrorCode::kUnknownError;
}

// Aborts; there is no default error state to clear.
void File::ClearError() { LOG(FATAL) << "ClearError is not implemented for " << filename(); }

void File::Resize(int64_t /*size*/, file::Operation* /*op*/) {
  LOG(FATAL) << "Resize not supported on " << filename();
}

bool File::Open() {
  // Always fails, with a warning on every call.
  LOG(WARNING) << "File::Open is deprecated (and unimplemented)";
  return false;
}

bool File::OpenWithOp(file::Operation* op) {
  // Without a record, Open runs directly and nothing is stored.
  if (op == nullptr) return Open();
  op->InternalStart("Open", filename());
  const bool opened = Open();
  // A failed Open is stored as UNKNOWN with an empty message.
  if (!opened) op->set_status(absl::UnknownError(""));
  op->InternalFinish();
  return opened;
}

// ----- Legacy path calls -----

bool File::StatWithOp(absl::string_view path, FileStat* stat, file::Operation* op) {
  // `stat` is cleared before routing, so stale fields are gone even when the call fails.
  if (stat != nullptr) stat->Clear();
  std::string canonical;
  FileFactory* factory = StatPrepare(path, &canonical);
  if (factory == nullptr) {
    file::SetOpStatus(
        UnknownFileFactoryError(path.data() == nullptr ? absl::string_view() : path), op);
    return false;
  }
  // With a record, the driver's record-keeping stat is used. Without one, the status-based Stat
  // runs with default options and only its success is kept.
  if (op != nullptr) return factory->StatWithOp(canonical.c_str(), stat, op);
  return factory->Stat(canonical, stat, file::Defaults()).ok();
}

bool File::ExistsWithOp(absl::string_view path, file::Operation* op) {
  std::string canonical;
  FileFactory* factory = Route(path, &canonical, op);
  // The driver checks the canonical name as given; no pattern matching is done.
  return factory != nullptr && factory->ExistsWithOp(canonical.c_str(), op);
}

bool File::Statfs(absl::string_view path, int64_t* capacity, int64_t* used, int64_t* available) {
  // No record is kept here. With no driver, false is returned and the outputs are left untouched.
  const std::string canonical = CanonicalizeFileName(path);
  FileFactory* factory = FindFactoryOrNull(canonical);
  return factory != nullptr && factory->Statfs(canonical.c_str(), capacity, used, available);
}

bool File::Match(absl::string_view pattern, std::vector<std::string>* results) {
  // All three match calls end in ExtendedMatchWithOp; this one uses MATCH_DEFAULT and no record.
  return ExtendedMatchWithOp(pattern, results, file::MATCH_DEFAULT, nullptr);
}

bool File::ExtendedMatch(absl::string_view pattern, std::vector<std::string>* results,
                         file::MatchType type) {
  return ExtendedMatchWithOp(pattern, results, type, nullptr);
}

bool File::MatchWithOp(absl::string_view pattern, std::vector<std::string>* results,
                       file::Operation* op) {
  return ExtendedMatchWithOp(pattern, results, file::MATCH_DEFAULT, op);
}

namespace {

// The factory that serves `pattern`, with the pattern in its canonical form; null, logged and
// recorded in `op`, when no factory does.
FileFactory* MatchFactoryOrFail(absl::string_view pattern, std::string* canonical,
                                file::Operation* op) {
  // The prepare step fills `*canonical` whether or not it finds a factory, so the failure names
  // the canonical pattern.
  FileFactory* factory = ExtendedMatchPrepare(pattern, canonical);
  if (factory == nullptr) {
    file::LogUnsupportedFile(*canonical);
    // The unknown-factory error goes into `op` after the log line.
    file::SetOpStatus(UnknownFileFactoryError(*canonical), op);
  }
  return factory;
}

}  // namespace

bool File::ExtendedMatchWithOp(absl::string_view pattern, std::vector<std::string>* results,
                               file::MatchType type, file::Operation* op) {
  std::string canonical;
  FileFactory* factory = MatchFactoryOrFail(pattern, &canonical, op);
  // The driver matches the canonical pattern, with `type` and `op` passed through.
  return factory != nullptr && factory->MatchWithOp(canonical.c_str(), results, type, op);
}

bool File::MatchStatWithOp(absl::string_view pattern, std::vector<std::string>* results,
                           std::vector<FileStat>* stats, file::MatchType type,
                           tech::file::StatMask mask, file::Operation* op) {
  std::string canonical;
  FileFactory* factory = MatchFactoryOrFail(pattern, &canonical, op);
  // Routed like ExtendedMatchWithOp, but the driver also fills `stats` for the fields in `mask`.
  return factory != nullptr &&
         factory->MatchStatWithOp(canonical, results, stats, type, mask, op);
}

bool File::StatAsync(absl::string_view path, FileStat* stat, AsyncIO* io) {
  // As in StatWithOp, `stat` is cleared before routing, but no record of a routing failure is
  // kept.
  if (stat != nullptr) stat->Clear();
  std::string canonical;
  FileFactory* factory = StatPrepare(path, &canonical);
  return factory != nullptr && factory->StatAsync(canonical.c_str(), stat, io);
}

// Stats this file by its own name.
bool File::StatAsync(FileStat* stat, AsyncIO* io) { return StatAsync(filename(), stat, io); }

bool File::MatchAsync(const char* pattern, std::vector<std::string>* results, AsyncIO* io) {
  std::string canonical;
  // A null pattern is passed as an empty view, so the prepare step never reads a null C string.
  FileFactory* factory =
      ExtendedMatchPrepare(pattern != nullptr ? absl::string_view(pattern) : absl::string_view(),
                           &canonical);
  if (factory == nullptr) {
    // Failure is only logged, since there is no record to store it in.
    file::LogUnsupportedFile(canonical);
    return false;
  }
  return factory->MatchAsync(canonical.c_str(), results, file::MATCH_DEFAULT, io);
}

bool File::DeleteDirWithOp(const char* path, file::Operation* op) {
  std::string canonical;
  // A null path becomes "", which goes through Route like any other unknown path.
  FileFactory* factory = Route(path != nullptr ? path : "", &canonical, op);
  return factory != nullptr && factory->DeleteDirWithOp(canonical, op);
}

bool File::SetAttributesWithOp(absl::string_view path, Attr_t attributes, file::Operation* op) {
  std::string canonical;
  FileFactory* factory = Route(path, &canonical, op);
  // Routing failures are stored in `op` by Route; the driver stores its own.
  return factory != nullptr && factory->SetAttributesWithOp(canonical.c_str(), attributes, op);
}

bool File::SetAttributes(absl::string_view path, Attr_t attributes) {
  // A local record lets the path call run with one; only the boolean result reaches the caller.
  file::Operation op;
  return SetAttributesWithOp(path, attributes, &op);
}

bool File::SetStatWithOp(absl::string_view path, const file::SetStatOptions& options,
                         file::Operation* op) {
  std::string canonical;
  FileFactory* factory = Route(path, &canonical, op);
  // The driver receives the canonical path and all of `options` at once.
  return factory != nullptr && factory->SetStatWithOp(canonical, options, op);
}

bool File::BulkSetAttributesWithOp(const std::vector<std::string>& paths, Attr_t attributes,
                                   std::vector<bool>* results, file::Operation* op) {
  // No paths means success, and `results` is left as it was.
  if (paths.empty()) return true;
  std::vector<std::string> canonical;
  // When one driver serves every path, it gets a single bulk call with the canonical paths.
  if (FileFactory* factory = CommonDriver(paths, &canonical); factory != nullptr) {
    return factory->BulkSetAttributesWithOp(canonical, attributes, results, op);
  }
  LOG(WARNING) << "File::BulkSetAttributesWithOp "
               << "falls back to slow serial operations for files from different factories.";
  // Otherwise each path goes through SetAttributesWithOp, which routes and canonicalises it on its
  // own.
  return SerialFallback(paths, results, op, [attributes](const std::string& path,
                                                         file::Operation* record) {
    return SetAttributesWithOp(path, attributes, record);
  });
}

bool File::BulkSetAttributes(const std::vector<std::string>& paths, Attr_t attributes,
                             std::vector<bool>* results) {
  file::Operation op;
  // The local record only lets the bulk call keep one; its status is not returned.
  return BulkSetAttributesWithOp(paths, attributes, results, &op);
}

bool File::BulkSetStatWithOp(const std::vector<std::string>& paths,
                             const file::SetStatOptions& options, std::vector<bool>* results,
                             file::Operation* op) {
  // Same shape as BulkSetAttributesWithOp: empty input succeeds, one common driver gets one bulk
  // call, and anything else runs path by path.
  if (paths.empty()) return true;
  std::vector<std::string> canonical;
  if (FileFactory* factory = CommonDriver(paths, &canonical); factory != nullptr) {
    return factory->BulkSetStatWithOp(canonical, options, results, op);
  }
  LOG(WARNING) << "File::BulkSetStat "
               << "falls back to slow serial operations for files from different factories.";
  return SerialFallback(paths, results, op,
                        [&options](const std::string& path, file::Operation* record) {
                          return SetStatWithOp(path, options, record);
                        });
}

// ----- Path canonicalisation -----

std::string File::CanonicalizeFileName(absl::string_view path) {
  // A view with null data canonicalises to the empty string.
  if (path.data() == nullptr) return "";
  // A host prefix naming this machine.
  constexpr absl::string_view kLocalhost = "localhost:";
  const std::string& host = LocalHostName();
  // "localhost:" is stripped first; "<this host>:" is stripped only when ':' follows the name at
  // once, so "<host>x" stays unchanged.
  if (path.size() >= kLocalhost.size() && absl::StartsWith(path, kLocalhost)) {
    path.remove_prefix(kLocalhost.size());
  } else if (path.size() > host.size() && absl::StartsWith(path, host) &&
             path[host.size()] == ':') {
    path.remove_prefix(host.size() + 1);
  }
  // A remote path naming this machine is local.
  if (!absl::GetFlag(FLAGS_localmachine_use_pelrow) && path.size() >= 2) {
    // Leading runs of slashes are narrowed to one, so "///remote//<host>" can still match
    // "/remote/".
    absl::string_view rest = path;
    while (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') rest.remove_prefix(1);
    constexpr absl::string_view kRemote = "/remote/";
    if (absl::StartsWith(rest, kRemote)) {
      // Slashes after "/remote/" are skipped before the name is compared.
      rest.remove_prefix(kRemote.size());
      while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
      // The name must end the path or be followed by '/', so "/remote/<host>-not-this-one/data" is
      // left alone.
      if (absl::StartsWith(rest, host) &&
          (rest.size() == host.size() || rest[host.size()] == '/')) {
        // The rest after the name becomes the path: "/remote/<host>/data" gives "/data", and
        // "///remote//<host>" gives "".
        path = rest.substr(host.size());
      }
    }
  }
  // Collapse "/" followed by further "/" and "./" pieces into one "/".
  std::string canonical;
  // The result is never longer than the input.
  canonical.reserve(path.size());
  // Each character is copied once; after a copied '/', any further '/' and "./" pairs are skipped.
  // For "a/.//./b", 'a' and '/' are copied, then "./", "/" and "./" are skipped, giving "a/b".
  for (size_t i = 0; i < path.size();) {
    canonical.push_back(path[i]);
    if (path[i++] != '/') continue;
    while (i < path.size()) {
      if (path[i] == '/') {
        ++i;
      } else if (path[i] == '.' && i + 1 < path.size() && path[i + 1] == '/') {
        i += 2;
      } else {
        break;
      }
    }
  }
  return canonical;
}
