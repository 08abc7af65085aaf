// The kit's model downloader: fetches the file of one remote model, checks it and hands its path
// to a delegate, and remembers the checksum of the model the app has put in place.
//
//   auto downloader = NVOModelDownloader::downloaderForRemoteModel(model, context, retriever);
//   downloader->setDelegate(loader);
//   downloader->downloadRemoteModelWithConditions(NVOModelDownloadConditions());
//   // later, on the downloader's transfer thread:
//   //   loader->modelDownloader(*downloader, path, info, error, completion)
//
// A download asks the retriever for the model info, then fetches the primary address and, when
// that fails, the fallback address, sending the info's request headers, into a partial file in
// the temporary directory. A transfer that is cut short is an error and keeps the partial file;
// the next download of the same file (same checksum) resumes it with a Range request, or starts
// over when the server answers 200. The finished file's size (when the info gives one) and SHA-256
// are checked before the delegate sees the path; a file that does not match is deleted. An HTTP
// error status ends the attempt with a download error carrying the status in its user info under
// `NVOErrorUserInfoKeyHttpStatusCode`. The delegate owns the finished file.
//
// The saved checksum (`saveRemoteModelInfo`, `downloadedModelHash`) lives in user defaults under
// `modelDownloadKeyStringWithName("downloaded_hash")`; writes go through the serial operation
// queue, which callers wait on to see them done.
//
// Thread-safe. Downloads run one at a time on the downloader's own transfer queue.
#ifndef PLATFORM_MODEL_DOWNLOADER_H_
#define PLATFORM_MODEL_DOWNLOADER_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "platform/context.h"
#include "platform/dispatch_queue.h"
#include "platform/nvo_error.h"
#include "platform/remote_model.h"
#include "platform/user_defaults.h"

class NVOModelDownloader;

// Notifications the model manager posts when a model download ends, and the user-info keys they
// carry: the remote model and, on failure, the error.
extern const char NVOModelDownloadDidSucceedNotification[];
extern const char NVOModelDownloadDidFailNotification[];
extern const char NVOModelDownloadUserInfoKeyRemoteModel[];
extern const char NVOModelDownloadUserInfoKeyError[];

// Supplies the model info (addresses, checksum, size, headers) of a remote model.
class NVOModelInfoRetrieverInterop {
 public:
  virtual ~NVOModelInfoRetrieverInterop() = default;
  // Calls `completion` once, on `callbackQueue`, with the info or an error.
  virtual void retrieveModelInfoForRemoteModel(
      std::shared_ptr<NVORemoteModel> remoteModel, std::shared_ptr<NVODispatchQueue> callbackQueue,
      std::function<void(std::shared_ptr<NVORemoteModelInfo> info, NVOErrorPtr error)>
          completion) = 0;
};

// Receives the outcome of each download.
class NVOModelDownloading {
 public:
  virtual ~NVOModelDownloading() = default;
  // `modelPath` is the checked file (no value on error); `completion` is called by the delegate
  // with the final outcome once it has dealt with the file.
  virtual void modelDownloader(NVOModelDownloader& downloader,
                               const std::optional<std::string>& modelPath,
                               std::shared_ptr<NVORemoteModelInfo> modelInfo, NVOErrorPtr error,
                               std::function<void(NVOErrorPtr error)> completion) = 0;
};

class NVOModelDownloader : public std::enable_shared_from_this<NVOModelDownloader> {
 public:
  // A downloader that keeps its saved checksum in the standard user defaults.
  static std::shared_ptr<NVOModelDownloader> downloaderForRemoteModel(
      std::shared_ptr<NVORemoteModel> remoteModel, std::shared_ptr<NVOContext> context,
      std::shared_ptr<NVOModelInfoRetrieverInterop> modelInfoRetriever);
  // The same with the given user defaults, which must outlive the downloader.
  static std::shared_ptr<NVOModelDownloader> downloaderForRemoteModel(
      std::shared_ptr<NVORemoteModel> remoteModel, std::shared_ptr<NVOContext> context,
      std::shared_ptr<NVOModelInfoRetrieverInterop> modelInfoRetriever,
      VPUUserDefaults* userDefaults);

  virtual ~NVOModelDownloader() = default;

  // The delegate is held weakly.
  void setDelegate(std::weak_ptr<NVOModelDownloading> delegate);

  const std::shared_ptr<NVORemoteModel>& remoteModel() const { return remote_model_; }

  // Starts a download in the background; the delegate hears of its outcome. The conditions do not
  // restrict anything on this platform.
  void downloadRemoteModelWithConditions(const NVOModelDownloadConditions& conditions);

  // Whether a checksum is saved for the model.
  bool isRemoteModelDownloaded();
  // The saved checksum, "" when none is saved.
  std::string downloadedModelHash();
  // Queues the removal of the saved checksum on the operation queue. Virtual so that tests can
  // stand in a store that does not let go of it.
  virtual void removeDownloadedModelHash();
  // Queues saving `info`'s checksum on the operation queue.
  void saveRemoteModelInfo(std::shared_ptr<NVORemoteModelInfo> info);
  NVOSerialQueue& downloaderSerialOperationQueue() { return *operation_queue_; }

  // A user-defaults key of this model and context for `name`.
  std::string modelDownloadKeyStringWithName(absl::string_view name) const;

 protected:
  NVOModelDownloader(std::shared_ptr<NVORemoteModel> remoteModel,
                     std::shared_ptr<NVOContext> context,
                     std::shared_ptr<NVOModelInfoRetrieverInterop> modelInfoRetriever,
                     VPUUserDefaults* userDefaults);

 private:
  // Fetches and checks the file of `info`; returns its path or sets `*error`.
  std::optional<std::string> Download(const NVORemoteModelInfo& info, NVOErrorPtr* error);
  NVOErrorPtr FetchInto(const std::string& url, const NVORemoteModelInfo& info,
                        const std::string& partial_path);
  NVOErrorPtr Verify(const NVORemoteModelInfo& info, const std::string& path);
  void Report(const std::optional<std::string>& path, std::shared_ptr<NVORemoteModelInfo> info,
              NVOErrorPtr error);
  // File names in the temporary directory for this model and context.
  std::string FileStem() const;

  const std::shared_ptr<NVORemoteModel> remote_model_;
  const std::shared_ptr<NVOContext> context_;
  const std::shared_ptr<NVOModelInfoRetrieverInterop> retriever_;
  VPUUserDefaults* const user_defaults_;
  const std::shared_ptr<NVOSerialQueue> operation_queue_;
  const std::shared_ptr<NVOSerialQueue> transfer_queue_;
  absl::Mutex mutex_;
  std::weak_ptr<NVOModelDownloading> delegate_ ABSL_GUARDED_BY(mutex_);
};

#endif  // PLATFORM_MODEL_DOWNLOADER_H_
