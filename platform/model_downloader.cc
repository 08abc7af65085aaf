/*
 * Downloads one remote model's file into the temporary directory, checks it, and hands its path to
 * a weakly held delegate, while also keeping the model's saved checksum in user defaults.
 * downloadRemoteModelWithConditions asks the retriever for the info, whose callback runs on the
 * transfer queue: Download fetches the file through FetchInto (primary address, then fallback),
 * checks it with Verify and moves it into place, and Report passes the outcome on. The partial
 * file outlives a failed transfer so that a later call can resume it with a range request.
 * Checksum writes and removals go through the serial operation queue, while reads go to user
 * defaults directly.
 */
#include "platform/model_downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "platform/file_manager.h"
#include "platform/http_client.h"
#include "platform/nvo_log.h"
#include "platform/settings.h"
#include "security/util/sha.h"

const char NVOModelDownloadDidSucceedNotification[] = "com.vorpex.nuvio.ml.model-download-did-succeed";
const char NVOModelDownloadDidFailNotification[] = "com.vorpex.nuvio.ml.model-download-did-fail";
const char NVOModelDownloadUserInfoKeyRemoteModel[] = "remoteModel";
const char NVOModelDownloadUserInfoKeyError[] = "error";

namespace {

constexpr absl::string_view kDownloadedHashName = "downloaded_hash";

// Every downloader error is in NVODownloadErrorDomain; user_info stays empty unless the caller
// adds entries, as FetchInto does with the HTTP status.
NVOErrorPtr DownloadError(int code, std::string description, NVOErrorUserInfo user_info = {}) {
  return std::make_shared<NVOError>(NVODownloadErrorDomain, code, std::move(description),
                                    std::move(user_info));
}

// Keeps letters, digits, '.', '-' and '_' of `text`; anything else becomes '_', so a model or
// context name can never leave the temporary directory.
std::string SafeFileName(absl::string_view text) {
  std::string safe;
  // For example, "translate:de_en:_zip_ctx" becomes "translate_de_en__zip_ctx", because each ':'
  // is replaced.
  for (char c : text) {
    safe.push_back(absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                           c == '_'
                       ? c
                       : '_');
  }
  return safe;
}

// A missing or unreadable file counts as size 0, so callers treat it like an empty partial file
// and start from byte 0.
int64_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

// The lowercase hex SHA-256 of the file at `path`; no value when it cannot be read.
std::optional<std::string> FileSha256(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  security::SHA256 sha;
  char buffer[1 << 16];
  while (true) {
    // A failed read gives no digest, so Verify reports a mismatch instead of comparing the hash of
    // a partly read file.
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    // got is at most 65536 here, so the cast to int cannot overflow.
    sha.Update(buffer, static_cast<int>(got));
  }
  close(fd);
  return absl::BytesToHexString(sha.Digest());
}

}  // namespace

std::shared_ptr<NVOModelDownloader> NVOModelDownloader::downloaderForRemoteModel(
    std::shared_ptr<NVORemoteModel> remoteModel, std::shared_ptr<NVOContext> context,
    std::shared_ptr<NVOModelInfoRetrieverInterop> modelInfoRetriever) {
  // Binds the standard user defaults, which live for the whole process.
  return downloaderForRemoteModel(std::move(remoteModel), std::move(context),
                                  std::move(modelInfoRetriever),
                                  &VPUUserDefaults::standardUserDefaults());
}

std::shared_ptr<NVOModelDownloader> NVOModelDownloader::downloaderForRemoteModel(
    std::shared_ptr<NVORemoteModel> remoteModel, std::shared_ptr<NVOContext> context,
    std::shared_ptr<NVOModelInfoRetrieverInterop> modelInfoRetriever,
    VPUUserDefaults* userDefaults) {
  // Uses new because the constructor is protected; the object must be owned by a shared_ptr, since
  // the queued methods call shared_from_this.
  return std::shared_ptr<NVOModelDownloader>(new NVOModelDownloader(
      std::move(remoteModel), std::move(context), std::move(modelInfoRetriever), userDefaults));
}

NVOModelDownloader::NVOModelDownloader(
    std::shared_ptr<NVORemoteModel> remoteModel, std::shared_ptr<NVOContext> context,
    std::shared_ptr<NVOModelInfoRetrieverInterop> modelInfoRetriever,
    VPUUserDefaults* userDefaults)
    : remote_model_(std::move(remoteModel)),
      context_(std::move(context)),
      retriever_(std::move(modelInfoRetriever)),
      user_defaults_(userDefaults),
      operation_queue_(NVOSerialQueue::Create("com.vorpex.nuvio.modeldownloader.operations")),
      transfer_queue_(NVOSerialQueue::Create("com.vorpex.nuvio.modeldownloader.transfer")) {}

void NVOModelDownloader::setDelegate(std::weak_ptr<NVOModelDownloading> delegate) {
  absl::MutexLock lock(&mutex_);
  delegate_ = std::move(delegate);
}

std::string NVOModelDownloader::modelDownloadKeyStringWithName(absl::string_view name) const {
  // With context "ctx", model "translate:de_en:_zip" and name "downloaded_hash", the key ends in
  // ".ctx.translate:de_en:_zip.downloaded_hash", so each model and context pair has its own key.
  return absl::StrCat("com.vorpex.nuvio.ml.model-download.", context_->name(), ".",
                      remote_model_->name(), ".", name);
}

std::string NVOModelDownloader::downloadedModelHash() {
  // Reads user defaults directly and not through the operation queue, so a save or removal still
  // queued is not visible yet; callers wait on downloaderSerialOperationQueue first.
  return user_defaults_->objectForKey(modelDownloadKeyStringWithName(kDownloadedHashName))
      .value_or("");
}

bool NVOModelDownloader::isRemoteModelDownloaded() { return !downloadedModelHash().empty(); }

void NVOModelDownloader::removeDownloadedModelHash() {
  // The captured self keeps the downloader alive until the queued block has run.
  std::shared_ptr<NVOModelDownloader> self = shared_from_this();
  operation_queue_->async([self] {
    self->user_defaults_->removeObjectForKey(
        self->modelDownloadKeyStringWithName(kDownloadedHashName));
  });
}

void NVOModelDownloader::saveRemoteModelInfo(std::shared_ptr<NVORemoteModelInfo> info) {
  std::shared_ptr<NVOModelDownloader> self = shared_from_this();
  operation_queue_->async([self, info = std::move(info)] {
    // The hash is stored exactly as the info gives it, without lowercasing.
    self->user_defaults_->setObject(info->sha256Hash(),
                                    self->modelDownloadKeyStringWithName(kDownloadedHashName));
  });
}

std::string NVOModelDownloader::FileStem() const {
  return SafeFileName(absl::StrCat(remote_model_->name(), "_", context_->name()));
}

// The conditions argument is not used.
void NVOModelDownloader::downloadRemoteModelWithConditions(const NVOModelDownloadConditions&) {
  std::shared_ptr<NVOModelDownloader> self = shared_from_this();
  // The retriever calls back on transfer_queue_, so Download and Report run there, one download at
  // a time.
  retriever_->retrieveModelInfoForRemoteModel(
      remote_model_, transfer_queue_,
      [self](std::shared_ptr<NVORemoteModelInfo> info, NVOErrorPtr error) {
        // A retriever that reports neither info nor error is turned into a failure, so Download is
        // never handed a null info.
        if (error == nullptr && info == nullptr) {
          error = DownloadError(NVODownloadErrorCodeFailed, "No model info was retrieved.");
        }
        if (error != nullptr) {
          self->Report(std::nullopt, std::move(info), std::move(error));
          return;
        }
        // Download sets error only on failure; on success the path has a value and error stays
        // null.
        std::optional<std::string> path = self->Download(*info, &error);
        self->Report(path, std::move(info), std::move(error));
      });
}

void NVOModelDownloader::Report(const std::optional<std::string>& path,
                                std::shared_ptr<NVORemoteModelInfo> info, NVOErrorPtr error) {
  std::shared_ptr<NVOModelDownloading> delegate;
  {
    absl::MutexLock lock(&mutex_);
    // The weak delegate is promoted under the mutex and then called outside it, so the delegate
    // may call setDelegate without deadlocking.
    delegate = delegate_.lock();
  }
  if (delegate == nullptr) {
    NVOLog(NVOLogLevelWarning, 0, "Model download of %s finished with no delegate",
           remote_model_->name());
    // With nobody to take the checked file, it is deleted rather than left in the temporary
    // directory; on an error there is no path and nothing is removed.
    if (path) NVOFileManager::removeItemIfExistsAtURL(*path, nullptr);
    return;
  }
  const std::string name = remote_model_->name();
  // The completion only logs a failure that the delegate reports, and it captures the name by
  // value because it may run after Report returns.
  delegate->modelDownloader(*this, path, std::move(info), std::move(error),
                            [name](NVOErrorPtr outcome) {
                              if (outcome != nullptr) {
                                NVOLog(NVOLogLevelInfo, 0, "Model %s was not put in place: %s",
                                       name, outcome->description());
                              }
                            });
}

std::optional<std::string> NVOModelDownloader::Download(const NVORemoteModelInfo& info,
                                                        NVOErrorPtr* error) {
  const std::string directory = NVOTemporaryDirectory();
  if (directory.empty()) {
    *error = DownloadError(NVODownloadErrorCodeFileSystem, "No temporary directory.");
    return std::nullopt;
  }
  const std::string stem = absl::StrCat(directory, "/", FileStem());
  // The partial file is keyed by the checksum, so a new revision never resumes an old one.
  const std::string partial =
      absl::StrCat(stem, ".", SafeFileName(absl::AsciiStrToLower(info.sha256Hash()).substr(0, 16)),
                   ".partial");
  const std::string finished = absl::StrCat(stem, ".download");

  // A partial file already as long as the expected size skips the network and goes straight to
  // Verify; when the size is missing or 0, the file is always fetched.
  const bool already_complete = info.size().has_value() && *info.size() > 0 &&
                                FileSize(partial) == *info.size();
  if (!already_complete) {
    NVOErrorPtr fetch_error = FetchInto(info.downloadURL(), info, partial);
    // The fallback writes into the same partial file, so it resumes from whatever bytes the
    // primary left behind.
    if (fetch_error != nullptr && !info.fallbackDownloadURL().empty()) {
      NVOLog(NVOLogLevelWarning, 0, "Primary download of %s failed (%s); trying the fallback",
             info.name(), fetch_error->localizedDescription());
      fetch_error = FetchInto(info.fallbackDownloadURL(), info, partial);
    }
    if (fetch_error != nullptr) {
      *error = std::move(fetch_error);
      return std::nullopt;
    }
  }
  // A file that fails the size or SHA-256 check is deleted, so the next attempt starts from byte 0
  // instead of resuming bad bytes.
  if (NVOErrorPtr mismatch = Verify(info, partial)) {
    NVOFileManager::removeItemIfExistsAtURL(partial, nullptr);
    *error = std::move(mismatch);
    return std::nullopt;
  }
  NVOErrorPtr move_error;
  // An older finished file is removed first, and then the partial file is renamed to the fixed
  // .download name.
  if (!NVOFileManager::removeItemIfExistsAtURL(finished, &move_error) ||
      !NVOFileManager::moveItemFromURL(partial, finished, &move_error)) {
    *error = DownloadError(NVODownloadErrorCodeFileSystem, move_error->localizedDescription());
    return std::nullopt;
  }
  return finished;
}

NVOErrorPtr NVOModelDownloader::FetchInto(const std::string& url, const NVORemoteModelInfo& info,
                                          const std::string& partial_path) {
  // The bytes already on disk become the range start: a 4000-byte partial file gives
  // "bytes=4000-", and a missing file gives 0.
  const int64_t existing = FileSize(partial_path);
  NVOHttpRequest request;
  request.url = url;
  request.headers = info.requestHeaders();
  request.rangeStart = existing;

  int fd = -1;
  bool write_failed = false;
  // The file is opened only when the first chunk arrives, because the open mode depends on the
  // response status.
  auto sink = [&](long status, absl::string_view chunk) {
    if (fd < 0) {
      // 206 continues the partial file; any other success starts it over.
      const int mode = status == 206 && existing > 0 ? O_APPEND : O_TRUNC;
      // Mode 0600 lets only the owner read or write the file.
      fd = open(partial_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0600);
      if (fd < 0) {
        write_failed = true;
        return false;
      }
    }
    while (!chunk.empty()) {
      // write may take fewer bytes than asked, so the loop writes the rest; a zero or negative
      // result makes the sink return false to its caller.
      ssize_t written = write(fd, chunk.data(), chunk.size());
      if (written <= 0) {
        write_failed = true;
        return false;
      }
      chunk.remove_prefix(static_cast<size_t>(written));
    }
    return true;
  };
  absl::StatusOr<NVOHttpResponse> response = NVOHttpGet(request, sink);
  // A failing close also counts as a write failure, and a write failure is reported ahead of any
  // HTTP error below.
  if (fd >= 0 && close(fd) != 0) write_failed = true;

  if (write_failed) {
    return DownloadError(NVODownloadErrorCodeFileSystem,
                         absl::StrCat("Cannot write the download to ", partial_path));
  }
  if (!response.ok()) {
    // Only an invalid-argument status maps to UnsupportedURL; every other client failure,
    // including a cut transfer, maps to Failed.
    const int code = absl::IsInvalidArgument(response.status()) ? NVODownloadErrorCodeUnsupportedURL
                                                                : NVODownloadErrorCodeFailed;
    return DownloadError(code, std::string(response.status().message()));
  }
  // On 416 the partial file is deleted and the fetch runs once more; that call sees existing 0, so
  // it cannot take this branch again.
  if (response->statusCode == 416 && existing > 0) {
    // The partial file is not a prefix the server knows (it may already be whole): start over.
    NVOFileManager::removeItemIfExistsAtURL(partial_path, nullptr);
    return FetchInto(url, info, partial_path);
  }
  if (response->statusCode < 200 || response->statusCode > 299) {
    return DownloadError(NVODownloadErrorCodeHttpStatus,
                         absl::StrCat("The model server answered HTTP ", response->statusCode),
                         {{NVOErrorUserInfoKeyHttpStatusCode, int64_t{response->statusCode}}});
  }
  return nullptr;
}

NVOErrorPtr NVOModelDownloader::Verify(const NVORemoteModelInfo& info, const std::string& path) {
  // The size is compared before hashing the whole file; when no size is given, only the checksum
  // decides.
  if (info.size().has_value() && FileSize(path) != *info.size()) {
    return DownloadError(NVODownloadErrorCodeChecksumMismatch,
                         absl::StrCat("The downloaded model has ", FileSize(path),
                                      " bytes instead of ", *info.size()));
  }
  std::optional<std::string> digest = FileSha256(path);
  // The expected hash is lowercased, so an info that gives the hash in uppercase hex still
  // matches.
  if (!digest || *digest != absl::AsciiStrToLower(info.sha256Hash())) {
    return DownloadError(NVODownloadErrorCodeChecksumMismatch,
                         "The downloaded model does not match its SHA-256 checksum.");
  }
  return nullptr;
}
