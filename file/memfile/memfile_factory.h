// `MemFileFactory`: the driver of the "/memfile" store (file/memfile/memfile.h has the functions
// that callers use). There is one per process, created by the module initialiser "mem" and
// registered as "mem-file"; it lives until the process ends.
//
// The driver keeps a map from cleaned file name to a reference-counted contents record, and a map
// of status overrides set with SetStat. The registration holds one reference on its record and
// every open file one more; the record is deleted with its last reference, so files opened before
// a name was unregistered or replaced keep reading the contents they were opened on.
//
// Thread-safe: one mutex guards both maps and every reference count. Open holds it while the new
// file is made and positioned, so a file's Seek never takes it; the callback form of Match
// releases it around each callback.
#ifndef FILE_MEMFILE_MEMFILE_FACTORY_H_
#define FILE_MEMFILE_MEMFILE_FACTORY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/functional/function_ref.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "file/base/file.h"
#include "file/base/options.h"
#include "file/base/readonlyfilefactory.h"
#include "file/base/set_stat_options.pb.h"
#include "file/base/stat.pb.h"
#include "file/memfile/memfile.h"
#include "strings/memblock.h"

namespace memfile_internal {

// The store's name cleaning: a name beginning with "/memfile" becomes "/memfile/" followed by the
// cleaned rest ("/memfile//a/./b" gives "/memfile/a/b", "/memfilex/y" gives "/memfile/x/y"). Any
// other name is logged at ERROR and returned unchanged.
std::string CleanMemFileName(absl::string_view name);

}  // namespace memfile_internal

class MemFileFactory : public ReadOnlyFileFactory {
 public:
  // One registered file. Starts with one reference, the registration's own.
  class FileContents {
   public:
    explicit FileContents(absl::string_view name) : name_(name) {}
    FileContents(const FileContents&) = delete;
    FileContents& operator=(const FileContents&) = delete;
    virtual ~FileContents() = default;

    // A new file over the contents, owned by the caller; it holds no reference yet.
    virtual File* AllocateFile() = 0;
    virtual int64_t size() const = 0;
    // Called under the store's mutex when the registration lets go of the contents while files
    // are still open on them: after it returns, those files must not depend on anything the
    // registering caller owns.
    virtual void Detach() {}

    const std::string& name() const { return name_; }
    // The store the contents are registered in; set by RegisterFile.
    MemFileFactory* factory() const { return factory_; }

   private:
    friend class MemFileFactory;
    const std::string name_;
    MemFileFactory* factory_ = nullptr;
    int refcount_ = 1;  // Guarded by the store's mutex.
  };

  // Bytes registered with MemFileRegister. They belong to the caller until the registration
  // ends; if files are still open then, Detach copies the bytes and the files read the copy.
  class BufferedFileContents : public FileContents {
   public:
    BufferedFileContents(absl::string_view name, absl::string_view bytes, AllowMMap allow_mmap);

    File* AllocateFile() override;
    int64_t size() const override { return length_; }
    void Detach() override;

    AllowMMap allow_mmap() const { return allow_mmap_; }
    // Calls `fn` with the current bytes, valid only during the call.
    void WithBytes(absl::FunctionRef<void(const char* data)> fn) const;
    // A view of `size` bytes at `position` (checked by the caller). After Detach the view shares
    // ownership of the copy; before, it is valid while the registration lasts.
    NUVIOx_strings::MemBlock* NewView(int64_t position, int64_t size) const;

   private:
    // Readers share it while they copy bytes; Detach takes it alone, so that no reader is still
    // copying from the caller's bytes when Detach returns. (A standard mutex, which thread
    // sanitizers can follow.)
    mutable std::shared_mutex bytes_mu_;
    const char* data_;                          // guarded by bytes_mu_
    const int64_t length_;
    std::shared_ptr<const std::string> copy_;  // guarded by bytes_mu_
    const AllowMMap allow_mmap_;
  };

  // A Cord registered with CordMemFileRegister; the Cord shares its storage with the caller's.
  class CordFileContents : public FileContents {
   public:
    CordFileContents(absl::string_view name, const absl::Cord& contents);

    File* AllocateFile() override;
    int64_t size() const override { return static_cast<int64_t>(contents_.size()); }

    const absl::Cord& contents() const { return contents_; }

   private:
    const absl::Cord contents_;
  };

  MemFileFactory();
  ~MemFileFactory() override;

  // Modes "r", "rb" and "rt" only. The new file is positioned at 0.
  absl::Status Open(absl::string_view path, absl::string_view mode, File** file,
                    const file::Options& options) override;
  // Legacy open, for mode "r" only; null otherwise and for unknown paths.
  File* Create(const char* path, const char* mode) override;
  // Appends the registered names that match the glob `pattern` (path-name matching; dot files
  // only with MATCH_DOT_FILES). False for a null pattern or vector.
  bool Match(const char* pattern, std::vector<std::string>* results,
             file::MatchType type) override;
  // Calls `callback` for each matching name, with its status when the options' stat mask is not
  // zero, until the callback sets its stop flag. The store's mutex is not held during callbacks,
  // which may register and unregister files.
  absl::Status Match(
      absl::string_view pattern,
      const std::function<void(absl::string_view, const absl::StatusOr<tech::file::StatProto>&,
                               bool*)>& callback,
      const file::Options& options) override;
  using ReadOnlyFileFactory::Match;
  // The path as given (not cleaned): its override set with SetStat, else its default status;
  // NOT_FOUND when not registered. `stat` may be null.
  absl::Status Stat(absl::string_view path, tech::file::StatProto* stat,
                    const file::Options& options) override;
  using ReadOnlyFileFactory::Stat;
  // Capacity and use are the sum of all registered lengths; nothing is available.
  absl::Status FSStat(absl::string_view path, tech::file::FSStat* fsstat,
                      const file::Options& options) override;
  // As FSStat, in KiB rounded up.
  bool Statfs(const char* path, int64_t* capacity, int64_t* used, int64_t* available) override;
  // Records the masked fields of `stat` for the registered `path` (as given) until it is
  // unregistered. Length, file type, file-system properties and the newer fields are refused
  // (UNIMPLEMENTED).
  absl::Status SetStat(absl::string_view path, tech::file::StatMask mask,
                       const tech::file::StatProto& stat, const file::Options& options) override;
  bool SetStatWithOp(const std::string& path, const file::SetStatOptions& options,
                     file::Operation* op) override;

  // Registers `contents` (not null, named under "/memfile"), replacing a registration of the same
  // name. Takes over the record's first reference.
  void RegisterFile(FileContents* contents);
  // Ends the registration of the cleaned `name`; false when there is none.
  bool UnregisterFile(absl::string_view name);
  std::vector<std::string> ListFiles();
  // Drops one reference of a file's record (from the file's destructor).
  void Unref(FileContents* contents);

 private:
  using ContentsMap = std::map<std::string, FileContents*, std::less<>>;

  void AddRef(FileContents* contents) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void UnrefLocked(FileContents* contents) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // Drops the registration's reference of `contents`, detaching it first when files are open.
  void ReleaseRegistrationLocked(FileContents* contents) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  File* OpenLocked(absl::string_view path, const file::Options& options, absl::Status* status)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  tech::file::StatProto StatOfLocked(const std::string& name, const FileContents& contents)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  uint64_t TotalLength();

  absl::Mutex mu_;
  ContentsMap files_ ABSL_GUARDED_BY(mu_);
  std::map<std::string, tech::file::StatProto, std::less<>> stat_overrides_ ABSL_GUARDED_BY(mu_);
};

#endif  // FILE_MEMFILE_MEMFILE_FACTORY_H_
