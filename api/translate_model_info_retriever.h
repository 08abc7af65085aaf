// Tells the kit's downloader where the model zip of one language pair is, how large it is and which
// SHA-256 checksum it must have, from the model profile shipped with the library.
//
//   auto retriever = std::make_shared<NVOTranslateModelInfoRetriever>("de_en",
//       "translate:de_en:_zip", analytics_logger);
//   retriever->retrieveModelInfoForRemoteModel(model, queue, [](auto info, NVOErrorPtr error) {...});
//
// The profile is the resource "profiles_r29.json" (translate_resource_bundle.h): a JSON object
// whose member "PKG_HIGH" maps pair names to objects with "RV" (the package revision, a number),
// "HASH" (the checksum, a text) and "SZ" (the zip's size, a number, optional). Members of another
// JSON type count as missing. The info's primary address is the edge endpoint, its fallback the
// origin endpoint, both ".../v5/high/r<RV>/<pair>.zip", and its request carries the header
// "User-Agent: TRANSLATE_OPM5_TEST_1".
//
// Errors: every failure reaches the completion as an internal error naming the pair, and sends a
// download status to analytics: 1 no profile file, 2 the pair or its revision missing, 3 the
// profile is not JSON, 4 no checksum. The profile is outside data; nothing in it stops the process.
//
// Thread-safe: the retriever holds no mutable state and reads the profile anew on every call.
#ifndef API_TRANSLATE_MODEL_INFO_RETRIEVER_H_
#define API_TRANSLATE_MODEL_INFO_RETRIEVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "absl/strings/string_view.h"
#include "api/translator_logger.h"
#include "google/protobuf/struct.pb.h"
#include "platform/analytics_logger.h"
#include "platform/dispatch_queue.h"
#include "platform/model_downloader.h"
#include "platform/nvo_error.h"
#include "platform/remote_model.h"

class NVOTranslateModelInfoRetriever : public NVOModelInfoRetrieverInterop {
 public:
  // `translateModelName` is the pair name ("de_en"); `remoteModelName` names the info.
  NVOTranslateModelInfoRetriever(std::string translateModelName, std::string remoteModelName,
                                 std::shared_ptr<NVONLAnalyticsLogger> analyticsLogger);

  const std::string& translateModelName() const { return translate_model_name_; }
  const std::string& remoteModelName() const { return remote_model_name_; }
  const std::shared_ptr<NVOTranslatorLogger>& logger() const { return logger_; }

  // Reads the profile on the global user-initiated queue and calls `completion` on
  // `callbackQueue`. `remoteModel` is not used: the retriever works from its own names. Does
  // nothing when `completion` is empty.
  void retrieveModelInfoForRemoteModel(
      std::shared_ptr<NVORemoteModel> remoteModel, std::shared_ptr<NVODispatchQueue> callbackQueue,
      std::function<void(std::shared_ptr<NVORemoteModelInfo> info, NVOErrorPtr error)>
          completion) override;

  // The profile entry of `translateModelName`: an object, or no value after sending status 1, 2
  // or 3 (see above).
  std::optional<google::protobuf::Struct> modelProfileFromJSON(
      absl::string_view translateModelName) const;

  // The entry of `translateModelName` in the profile text `json`; on failure no value, with the
  // download status to send in `*failureStatus` (2 or 3). Pure; for the file's reader and tests.
  static std::optional<google::protobuf::Struct> modelProfileFromJSONText(
      absl::string_view json, absl::string_view translateModelName, int32_t* failureStatus);

  // The model info of a profile entry; no value, after sending status 2 or 4, with the internal
  // error in `*error` when the entry lacks its revision or checksum.
  std::shared_ptr<NVORemoteModelInfo> modelInfoFromProfileEntry(
      const google::protobuf::Struct& entry, NVOErrorPtr* error) const;

  // `format` with its three "%s" filled with "v5", `revision` in decimal and the pair name.
  std::string downloadURLWithFormat(absl::string_view format, double revision) const;

  // The address formats of the edge-cache and origin endpoints, three "%s" each.
  static std::string edgeDownloadURLFormat();
  static std::string originDownloadURLFormat();

  // Replaces the scheme and host (and an optional path prefix) of both endpoints, for a
  // deployment's own model host; "" restores a default. Affects retrievals started afterwards.
  static void setDownloadEndpoints(std::string edgeBaseURL, std::string originBaseURL);

 private:
  const std::string translate_model_name_;
  const std::string remote_model_name_;
  const std::shared_ptr<NVOTranslatorLogger> logger_;
};

#endif  // API_TRANSLATE_MODEL_INFO_RETRIEVER_H_
