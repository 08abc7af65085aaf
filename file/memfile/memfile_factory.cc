/*
 * Implements the "/memfile" driver: a name-ordered map from cleaned names to reference-counted
 * contents objects, guarded by one mutex. The registration's reference is counted together with
 * one per open file, which OpenLocked adds; when a registration is replaced or removed while files
 * are open, buffered contents copy the caller's bytes first so those files keep reading valid
 * memory. Open and Create look up the cleaned path, allocate a file from the contents and seek it
 * to 0, closing it outside the lock on failure. Stat and SetStat keep a separate map of status
 * overrides keyed by the path as given, started from DefaultStatProto on the first SetStat and
 * dropped on unregister.
 */
#include "file/memfile/memfile_factory.h"

#include <fnmatch.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "file/base/attributes.h"
#include "file/base/path.h"
#include "file/memfile/memfile_kinds.h"

namespace {

// A view that shares ownership of the bytes it shows.
class SharedViewMemBlock : public NUVIOx_strings::MemBlock {
 public:
  // Holds keeper so the copied string lives as long as any view over it, even after the contents
  // object is gone.
  SharedViewMemBlock(std::shared_ptr<const std::string> keeper, const char* data, size_t length)
      : keeper_(std::move(keeper)) {
    SetRegion(const_cast<char*>(data), length);
  }

 private:
  const std::shared_ptr<const std::string> keeper_;
};

// The bits that SetStat refuses: length, file type, file-system properties and every bit from
// STAT_ALREADY_ENCRYPTED up.
constexpr uint32_t kUnsupportedSetStatBits = 0xFF100006u;

// The part of a glob pattern before its first special character.
absl::string_view LiteralPrefix(absl::string_view pattern) {
  return pattern.substr(0, std::min(pattern.size(), pattern.find_first_of("*?[\\")));
}

int FnmatchFlags(bool match_dot_files) {
  // FNM_PATHNAME keeps wildcards from crossing "/"; FNM_PERIOD also keeps them from matching a
  // leading dot, so dot files match only when asked for.
  return match_dot_files ? FNM_PATHNAME : FNM_PATHNAME | FNM_PERIOD;
}

bool IsReadOnlyMode(absl::string_view mode) {
  // Only these three read modes open; the store has no writable files.
  return mode == "r" || mode == "rb" || mode == "rt";
}

// Copies the fields selected by `mask` from `from` into `to`, making each present.
void CopyMaskedFields(uint32_t mask, const tech::file::StatProto& from,
                      tech::file::StatProto* to) {
  using tech::file::StatMask;
  // Each field is copied only if its bit is set in mask, so unmasked fields of the override keep
  // their earlier values.
  auto has = [mask](StatMask bit) { return (mask & static_cast<uint32_t>(bit)) != 0; };
  if (has(tech::file::STAT_VERSION)) to->set_version(from.version());
  if (has(tech::file::STAT_IMMUTABLE)) to->set_immutable(from.immutable());
  if (has(tech::file::STAT_PROTECTED)) to->set_protected_(from.protected_());
  if (has(tech::file::STAT_STICKY)) to->set_sticky(from.sticky());
  if (has(tech::file::STAT_OWNER)) to->set_owner(from.owner());
  if (has(tech::file::STAT_GROUP)) to->set_group(from.group());
  if (has(tech::file::STAT_MODE)) to->set_mode(from.mode());
  if (has(tech::file::STAT_CRC32C)) to->set_crc32c(from.crc32c());
  if (has(tech::file::STAT_PARTITION)) to->set_partition(from.partition());
  if (has(tech::file::STAT_ENCODING)) to->set_encoding(from.encoding());
  if (has(tech::file::STAT_TARGET_ENCODING)) to->set_target_encoding(from.target_encoding());
  if (has(tech::file::STAT_WRITE_QUANTUM)) to->set_write_quantum(from.write_quantum());
  if (has(tech::file::STAT_MTIME_NSECS)) to->set_mtime_nsecs(from.mtime_nsecs());
  if (has(tech::file::STAT_FUZZY_ATIME_NSECS)) {
    to->set_fuzzy_atime_nsecs(from.fuzzy_atime_nsecs());
  }
  if (has(tech::file::STAT_TTL_SECS)) to->set_ttl_secs(from.ttl_secs());
  if (has(tech::file::STAT_GC_DELAY_SECS)) to->set_gc_delay_secs(from.gc_delay_secs());
  if (has(tech::file::STAT_ENCRYPTION_PROPERTIES)) {
    *to->mutable_encryption_properties() = from.encryption_properties();
  }
  if (has(tech::file::STAT_CONTENT_PROPERTIES)) {
    *to->mutable_content_properties() = from.content_properties();
  }
  if (has(tech::file::STAT_SPACE_USAGE)) *to->mutable_space_used() = from.space_used();
  if (has(tech::file::STAT_LOCALITY)) to->set_locality(from.locality());
  if (has(tech::file::STAT_FIFO)) to->set_fifo(from.fifo());
}

// The stat message and mask that carry the present fields of `options`.
uint32_t SetStatOptionsToStatProto(const file::SetStatOptions& options,
                                   tech::file::StatProto* stat) {
  // Builds the mask alongside the message so SetStat copies only the options the caller gave.
  uint32_t mask = 0;
  if (options.has_owner()) {
    stat->set_owner(options.owner());
    mask |= tech::file::STAT_OWNER;
  }
  if (options.has_group()) {
    stat->set_group(options.group());
    mask |= tech::file::STAT_GROUP;
  }
  if (options.has_mode()) {
    // A mode of 0xFFFF is stored as 0666, the default mode; any other value is kept as given.
    stat->set_mode(options.mode() == 0xFFFF ? 0666 : options.mode());
    mask |= tech::file::STAT_MODE;
  }
  if (options.has_attributes()) {
    file::SetStatProtoAttributes(options.attributes(), stat);
    // One attributes option sets three stat bits at once.
    mask |= tech::file::STAT_IMMUTABLE | tech::file::STAT_PROTECTED | tech::file::STAT_STICKY;
  }
  // Nanoseconds win when both are present; seconds are scaled, e.g. 5 s becomes 5000000000 ns.
  if (options.has_mtime_nsecs() || options.has_mtime_secs()) {
    stat->set_mtime_nsecs(options.has_mtime_nsecs() ? options.mtime_nsecs()
                                                    : options.mtime_secs() * 1000000000);
    mask |= tech::file::STAT_MTIME_NSECS;
  }
  if (options.has_encoding()) {
    stat->set_encoding(options.encoding());
    mask |= tech::file::STAT_ENCODING;
  }
  if (options.has_partition()) {
    stat->set_partition(options.partition());
    mask |= tech::file::STAT_PARTITION;
  }
  if (options.has_locality()) {
    stat->set_locality(options.locality());
    mask |= tech::file::STAT_LOCALITY;
  }
  if (options.has_ttl_secs()) {
    stat->set_ttl_secs(options.ttl_secs());
    mask |= tech::file::STAT_TTL_SECS;
  }
  if (options.has_gc_delay_secs()) {
    stat->set_gc_delay_secs(options.gc_delay_secs());
    mask |= tech::file::STAT_GC_DELAY_SECS;
  }
  if (options.has_encryption_properties()) {
    *stat->mutable_encryption_properties() = options.encryption_properties();
    mask |= tech::file::STAT_ENCRYPTION_PROPERTIES;
  }
  if (options.has_content_properties()) {
    *stat->mutable_content_properties() = options.content_properties();
    mask |= tech::file::STAT_CONTENT_PROPERTIES;
  }
  return mask;
}

}  // namespace

namespace memfile_internal {

std::string CleanMemFileName(absl::string_view name) {
  // "/memfile" is eight characters, so substr(8) leaves the rest to clean; e.g. "/memfile//a/./b"
  // leaves "//a/./b", which cleans and rejoins to the same name as "/memfile/a/b".
  if (absl::StartsWith(name, "/memfile")) {
    return file::JoinPath("/memfile", file::CleanPath(name.substr(8)));
  }
  // Other names are logged and returned unchanged, so RegisterFile's prefix CHECK then stops the
  // process and UnregisterFile finds nothing, since every registered name has the prefix.
  LOG(ERROR) << "Registering/unregistering memfile without /memfile/ prefix. " << name;
  return std::string(name);
}

}  // namespace memfile_internal

// Keeps only a pointer and a length; the bytes stay the caller's until Detach copies them.
MemFileFactory::BufferedFileContents::BufferedFileContents(absl::string_view name,
                                                           absl::string_view bytes,
                                                           AllowMMap allow_mmap)
    : FileContents(name),
      data_(bytes.data()),
      length_(static_cast<int64_t>(bytes.size())),
      allow_mmap_(allow_mmap) {}

File* MemFileFactory::BufferedFileContents::AllocateFile() {
  // The file refers to this contents object; OpenLocked adds the matching reference.
  return new MemFileFactoryFile(name(), this);
}

void MemFileFactory::BufferedFileContents::Detach() {
  // Exclusive lock, so no reader in WithBytes or NewView sees data_ between the copy and the
  // switch.
  std::unique_lock<std::shared_mutex> lock(bytes_mu_);
  // A second Detach does nothing, so replacing and then unregistering never copies twice.
  if (copy_ != nullptr) return;
  copy_ = std::make_shared<const std::string>(data_, static_cast<size_t>(length_));
  data_ = copy_->data();
}

void MemFileFactory::BufferedFileContents::WithBytes(
    absl::FunctionRef<void(const char* data)> fn) const {
  std::shared_lock<std::shared_mutex> lock(bytes_mu_);
  // fn runs under the shared lock, so Detach cannot swap data_ while fn reads it.
  fn(data_);
}

NUVIOx_strings::MemBlock* MemFileFactory::BufferedFileContents::NewView(int64_t position,
                                                                        int64_t size) const {
  std::shared_lock<std::shared_mutex> lock(bytes_mu_);
  const char* start = data_ + position;
  // After Detach the view shares the copy and stays valid even if the contents object is deleted;
  // before it, the view points straight into the caller's bytes.
  if (copy_ != nullptr) return new SharedViewMemBlock(copy_, start, static_cast<size_t>(size));
  return new NUVIOx_strings::NoCleanupMemBlock(const_cast<char*>(start),
                                               static_cast<size_t>(size));
}

MemFileFactory::CordFileContents::CordFileContents(absl::string_view name,
                                                   const absl::Cord& contents)
    : FileContents(name), contents_(contents) {}

File* MemFileFactory::CordFileContents::AllocateFile() {
  return new CordMemFileFactoryFile(name(), this);
}

MemFileFactory::MemFileFactory() = default;

MemFileFactory::~MemFileFactory() {
  absl::MutexLock lock(&mu_);
  // Drops each entry's registration reference; contents still referenced by open files survive
  // this.
  for (auto& entry : files_) UnrefLocked(entry.second);
}

void MemFileFactory::AddRef(FileContents* contents) {
  mu_.AssertHeld();
  // Contents reaching AddRef must already hold a reference; a count of zero would mean it was
  // already deleted.
  CHECK(contents->refcount_ >= 1);
  ++contents->refcount_;
}

void MemFileFactory::UnrefLocked(FileContents* contents) {
  mu_.AssertHeld();
  CHECK(contents->refcount_ > 0);
  // The decrement and the delete both happen under mu_, so no two threads can race on the last
  // reference.
  if (--contents->refcount_ == 0) delete contents;
}

void MemFileFactory::Unref(FileContents* contents) {
  absl::MutexLock lock(&mu_);
  UnrefLocked(contents);
}

void MemFileFactory::ReleaseRegistrationLocked(FileContents* contents) {
  // A count above one means open files besides the registration; Detach copies the bytes before
  // the caller may free them.
  if (contents->refcount_ > 1) contents->Detach();
  UnrefLocked(contents);
}

void MemFileFactory::RegisterFile(FileContents* file_contents) {
  CHECK(file_contents != nullptr);
  const std::string& filename = file_contents->name();
  // Stops on a name that the cleaner left without the prefix.
  CHECK(absl::StartsWith(filename, "/memfile")) << filename;
  file_contents->factory_ = this;
  absl::MutexLock lock(&mu_);
  auto [it, inserted] = files_.try_emplace(filename, file_contents);
  // A new name needs no further work.
  if (inserted) return;
  FileContents* old = it->second;
  it->second = file_contents;
  // The old contents loses its registration only after the map points at the new one; files open
  // on it keep the old bytes.
  ReleaseRegistrationLocked(old);
}

bool MemFileFactory::UnregisterFile(absl::string_view raw_name) {
  const std::string name = memfile_internal::CleanMemFileName(raw_name);
  absl::MutexLock lock(&mu_);
  auto it = files_.find(name);
  if (it == files_.end()) return false;
  // A count other than one means files are still open; they stay readable because
  // ReleaseRegistrationLocked detaches the bytes.
  if (it->second->refcount_ != 1) {
    LOG_FIRST_N(ERROR, 3) << "MemFile still in use: " << name
                          << ". You should close your memfile before unregistering it.";
  }
  ReleaseRegistrationLocked(it->second);
  files_.erase(it);
  // Status overrides on the name go with it, so a later registration starts from the defaults.
  stat_overrides_.erase(name);
  return true;
}

std::vector<std::string> MemFileFactory::ListFiles() {
  absl::MutexLock lock(&mu_);
  std::vector<std::string> names;
  names.reserve(files_.size());
  for (const auto& entry : files_) names.push_back(entry.first);
  return names;
}

File* MemFileFactory::OpenLocked(absl::string_view path, const file::Options& options,
                                 absl::Status* status) {
  // The path is cleaned here, so "/memfile//a/./b" opens the file "/memfile/a/b".
  auto it = files_.find(memfile_internal::CleanMemFileName(path));
  if (it == files_.end()) {
    *status = absl::NotFoundError(absl::StrCat("File not found: ", path));
    return nullptr;
  }
  File* file = it->second->AllocateFile();
  // The reference is added under the same lock as the lookup, so the contents cannot be deleted in
  // between; the seek status is handed back with the file for the caller to act on.
  AddRef(it->second);
  *status = file->Seek(0, options);
  return file;
}

absl::Status MemFileFactory::Open(absl::string_view path, absl::string_view mode, File** file,
                                  const file::Options& options) {
  if (!IsReadOnlyMode(mode)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Invalid mode string: ", mode, ", only read-only modes are supported."));
  }
  absl::Status status;
  File* opened;
  {
    absl::MutexLock lock(&mu_);
    // The lock is scoped so the failure close below runs without mu_, since absl::Mutex is not
    // reentrant.
    opened = OpenLocked(path, options, &status);
  }
  if (opened == nullptr) return status;
  if (!status.ok()) {
    // Closing drops the file's reference, which takes the mutex.
    opened->Close(file::Defaults()).IgnoreError();
    return status;
  }
  *file = opened;
  return absl::OkStatus();
}

File* MemFileFactory::Create(const char* path, const char* mode) {
  // Only "r" is accepted here, narrower than Open's three modes; null arguments give null.
  if (path == nullptr || mode == nullptr || absl::string_view(mode) != "r") return nullptr;
  absl::Status status;
  File* opened;
  {
    absl::MutexLock lock(&mu_);
    opened = OpenLocked(path, file::Defaults(), &status);
  }
  // OpenLocked returns null on a missing name, so only a failed seek needs a close.
  if (opened != nullptr && !status.ok()) {
    opened->Close(file::Defaults()).IgnoreError();
    return nullptr;
  }
  return opened;
}

bool MemFileFactory::Match(const char* pattern, std::vector<std::string>* results,
                           file::MatchType type) {
  if (pattern == nullptr || results == nullptr) return false;
  // The map is ordered, so all names starting with the literal prefix are contiguous; the scan
  // starts at lower_bound and stops at the first name without it instead of testing every file.
  const absl::string_view prefix = LiteralPrefix(pattern);
  const int flags = FnmatchFlags((type & file::MATCH_DOT_FILES) != 0);
  absl::MutexLock lock(&mu_);
  for (auto it = files_.lower_bound(prefix);
       it != files_.end() && absl::StartsWith(it->first, prefix); ++it) {
    if (fnmatch(pattern, it->first.c_str(), flags) == 0) results->push_back(it->first);
  }
  return true;
}

absl::Status MemFileFactory::Match(
    absl::string_view pattern,
    const std::function<void(absl::string_view, const absl::StatusOr<tech::file::StatProto>&,
                             bool*)>& callback,
    const file::Options& options) {
  const std::string pattern_text(pattern);
  const absl::string_view prefix = LiteralPrefix(pattern_text);
  const int flags = FnmatchFlags(options.match().match_dot_files());
  const bool want_stat = options.stat().stat_mask() != 0;
  std::string last_name;
  bool started = false;
  // Each round relocks, finds the next match after last_name and calls the callback unlocked, so
  // the callback can use the store, and changes made meanwhile are seen without keeping stale
  // iterators.
  while (true) {
    std::string name;
    tech::file::StatProto stat;
    {
      absl::MutexLock lock(&mu_);
      // upper_bound resumes strictly after the last reported name, even if the callback
      // unregistered that name.
      auto it = started ? files_.upper_bound(last_name) : files_.lower_bound(prefix);
      while (it != files_.end() && absl::StartsWith(it->first, prefix) &&
             fnmatch(pattern_text.c_str(), it->first.c_str(), flags) != 0) {
        ++it;
      }
      if (it == files_.end() || !absl::StartsWith(it->first, prefix)) break;
      name = it->first;
      // Without a stat mask the callback gets a default-constructed, empty message.
      if (want_stat) stat = StatOfLocked(name, *it->second);
    }
    bool stop = false;
    callback(name, absl::StatusOr<tech::file::StatProto>(std::move(stat)), &stop);
    if (stop) break;
    last_name = std::move(name);
    started = true;
  }
  return absl::OkStatus();
}

tech::file::StatProto MemFileFactory::StatOfLocked(const std::string& name,
                                                   const FileContents& contents) {
  auto it = stat_overrides_.find(name);
  // An override replaces the whole default, including the length.
  if (it != stat_overrides_.end()) return it->second;
  return file::memfile::DefaultStatProto(contents.size());
}

absl::Status MemFileFactory::Stat(absl::string_view path, tech::file::StatProto* stat,
                                  const file::Options& /*options*/) {
  absl::MutexLock lock(&mu_);
  // Looked up by the path as given, uncleaned; an override alone is enough to report the file.
  auto override_it = stat_overrides_.find(path);
  if (override_it != stat_overrides_.end()) {
    if (stat != nullptr) *stat = override_it->second;
    return absl::OkStatus();
  }
  auto it = files_.find(path);
  if (it == files_.end()) return absl::NotFoundError(absl::StrCat(path, " not found"));
  if (stat != nullptr) *stat = file::memfile::DefaultStatProto(it->second->size());
  return absl::OkStatus();
}

uint64_t MemFileFactory::TotalLength() {
  absl::MutexLock lock(&mu_);
  uint64_t total = 0;
  // Sums registered files only; copies held by files open on removed registrations are not
  // counted.
  for (const auto& entry : files_) total += static_cast<uint64_t>(entry.second->size());
  return total;
}

absl::Status MemFileFactory::FSStat(absl::string_view /*path*/, tech::file::FSStat* fsstat,
                                    const file::Options& /*options*/) {
  const uint64_t total = TotalLength();
  if (fsstat == nullptr) return absl::OkStatus();
  // Each value fills the low 64 bits with the high part cleared; capacity equals used and
  // available is zero, as the store has no free space.
  auto set = [](uint64_t value, tech::file::Unsigned128* out) {
    out->set_low(value);
    out->clear_high();
  };
  set(total, fsstat->mutable_capacity());
  set(total, fsstat->mutable_used());
  set(0, fsstat->mutable_available());
  return absl::OkStatus();
}

bool MemFileFactory::Statfs(const char* /*path*/, int64_t* capacity, int64_t* used,
                            int64_t* available) {
  // Rounds up to KiB: e.g. 1025 bytes gives (1025 + 1023) / 1024 = 2.
  const int64_t kib = static_cast<int64_t>((TotalLength() + 1023) / 1024);
  if (capacity != nullptr) *capacity = kib;
  if (used != nullptr) *used = kib;
  if (available != nullptr) *available = 0;
  return true;
}

absl::Status MemFileFactory::SetStat(absl::string_view path, tech::file::StatMask mask,
                                     const tech::file::StatProto& stat,
                                     const file::Options& /*options*/) {
  const uint32_t bits = static_cast<uint32_t>(mask);
  // Any refused bit fails the whole call before anything changes.
  if ((bits & kUnsupportedSetStatBits) != 0) {
    return absl::UnimplementedError(absl::StrCat(
        "Unsupported property requested in SetStat mask: ", static_cast<int32_t>(mask)));
  }
  absl::MutexLock lock(&mu_);
  auto override_it = stat_overrides_.find(path);
  if (override_it == stat_overrides_.end()) {
    auto it = files_.find(path);
    if (it == files_.end()) return absl::NotFoundError("Path not found");
    // The first SetStat on a file starts its override from the defaults for its current size.
    override_it =
        stat_overrides_
            .emplace(std::string(path), file::memfile::DefaultStatProto(it->second->size()))
            .first;
  }
  // Only masked fields are overwritten; the length is among the refused bits, so an override never
  // changes it.
  CopyMaskedFields(bits, stat, &override_it->second);
  return absl::OkStatus();
}

bool MemFileFactory::SetStatWithOp(const std::string& path, const file::SetStatOptions& options,
                                   file::Operation* op) {
  tech::file::StatProto stat;
  const uint32_t mask = SetStatOptionsToStatProto(options, &stat);
  const absl::Status status =
      SetStat(path, static_cast<tech::file::StatMask>(mask), stat, file::Defaults());
  // The status goes to op when one is given, and its success is also the result.
  if (op != nullptr) op->set_status(status);
  return status.ok();
}
