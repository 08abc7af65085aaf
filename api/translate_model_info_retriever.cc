/*
 * Builds the download info of one language pair from the bundled model profile.
 * retrieveModelInfoForRemoteModel moves to a background queue, reads the profile through
 * modelProfileFromJSON and parses it with modelProfileFromJSONText. modelInfoFromProfileEntry
 * turns the pair's entry into info, and the result is posted to the caller's queue. Addresses come
 * from format strings whose base can be replaced process-wide under a mutex, with placeholders
 * filled in order by the model version, the revision and the pair name. Each failure logs one
 * analytics status and yields an internal error.
 */
#include "api/translate_model_info_retriever.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "absl/base/const_init.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/synchronization/mutex.h"
#include "api/translate_resource_bundle.h"
#include "platform/file_manager.h"
#include "platform/json.h"
#include "platform/nvo_log.h"

namespace {

using google::protobuf::Struct;
using google::protobuf::Value;

constexpr char kDefaultEdgeBaseURL[] = "https://dl.vorpex.com";
constexpr char kDefaultOriginBaseURL[] = "https://models.vorpex.com";
constexpr char kEdgePathFormat[] = "/edgedl/translate/offline/%s/high/r%s/%s.zip";
constexpr char kOriginPathFormat[] = "/translate/offline/%s/high/r%s/%s.zip";
constexpr char kModelVersion[] = "v5";
constexpr char kUserAgent[] = "TRANSLATE_OPM5_TEST_1";
// Doubles hold every integer up to here exactly; larger counts are not sizes or revisions.
constexpr double kLargestExactInteger = 9007199254740992.0;

// Guards both base pointers. It is constant-initialised, so it can be used before any dynamic
// initialisation runs.
absl::Mutex endpoints_mutex(absl::kConstInit);
// Null until setDownloadEndpoints first runs, then allocated once and kept for the rest of the
// process.
std::string* edge_base_url ABSL_GUARDED_BY(endpoints_mutex) = nullptr;
std::string* origin_base_url ABSL_GUARDED_BY(endpoints_mutex) = nullptr;

// Falls back to the default when no base was ever set or the base was set to "", so
// setDownloadEndpoints("", "") restores the defaults.
std::string BaseURL(std::string* configured, const char* fallback) {
  absl::MutexLock lock(&endpoints_mutex);
  return configured != nullptr && !configured->empty() ? *configured : fallback;
}

// 1e300 is finite and whole but above the limit, so it is rejected, as are 1.5 and NaN. Negative
// whole numbers pass here and are filtered by the size check.
bool IsWholeNumber(double number) {
  return std::isfinite(number) && std::floor(number) == number &&
         std::fabs(number) <= kLargestExactInteger;
}

// Whole numbers print without a fraction or exponent ("7", not "7.0" or "1e+07").
std::string DecimalText(double number) {
  // The integer branch keeps 12345678 as "12345678". StrCat of a double keeps six significant
  // digits and would print "1.23457e+07".
  if (IsWholeNumber(number)) return absl::StrCat(static_cast<int64_t>(number));
  return absl::StrCat(number);
}

// Replaces each "%s" of `format`, in order, with the next of `values`; extra "%s" stay as they are.
std::string FillPlaceholders(absl::string_view format, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  // For example, "x/%s/r%s/%s.zip" with {"v5", "7", "en_es"} gives "x/v5/r7/en_es.zip". A trailing
  // lone '%' is copied as is.
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' &&
        next < values.size()) {
      out += values[next++];
      // Skips the 's' of the placeholder just filled.
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

// The member `key` of `entry` when it has the JSON kind `kind`.
const Value* MemberOfKind(const Struct& entry, const char* key, Value::KindCase kind) {
  auto it = entry.fields().find(key);
  // A member of the wrong kind counts as missing, so "RV": "7" is treated like no revision at all.
  if (it == entry.fields().end() || it->second.kind_case() != kind) return nullptr;
  return &it->second;
}

}  // namespace

NVOTranslateModelInfoRetriever::NVOTranslateModelInfoRetriever(
    std::string translateModelName, std::string remoteModelName,
    std::shared_ptr<NVONLAnalyticsLogger> analyticsLogger)
    : translate_model_name_(std::move(translateModelName)),
      remote_model_name_(std::move(remoteModelName)),
      logger_(std::make_shared<NVOTranslatorLogger>(std::move(analyticsLogger))) {}

std::string NVOTranslateModelInfoRetriever::edgeDownloadURLFormat() {
  return absl::StrCat(BaseURL(edge_base_url, kDefaultEdgeBaseURL), kEdgePathFormat);
}

std::string NVOTranslateModelInfoRetriever::originDownloadURLFormat() {
  return absl::StrCat(BaseURL(origin_base_url, kDefaultOriginBaseURL), kOriginPathFormat);
}

void NVOTranslateModelInfoRetriever::setDownloadEndpoints(std::string edgeBaseURL,
                                                          std::string originBaseURL) {
  absl::MutexLock lock(&endpoints_mutex);
  if (edge_base_url == nullptr) edge_base_url = new std::string;
  if (origin_base_url == nullptr) origin_base_url = new std::string;
  *edge_base_url = std::move(edgeBaseURL);
  *origin_base_url = std::move(originBaseURL);
}

std::string NVOTranslateModelInfoRetriever::downloadURLWithFormat(absl::string_view format,
                                                                  double revision) const {
  return FillPlaceholders(format, {kModelVersion, DecimalText(revision), translate_model_name_});
}

std::optional<Struct> NVOTranslateModelInfoRetriever::modelProfileFromJSONText(
    absl::string_view json, absl::string_view translateModelName, int32_t* failureStatus) {
  absl::StatusOr<Value> profile = NVOJSONObjectWithData(json);
  // Text that does not parse, such as a truncated object, gives status 3.
  if (!profile.ok()) {
    *failureStatus = NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ProfileNotJson;
    return std::nullopt;
  }
  const Value* packages = NVOJSONMember(*profile, "PKG_HIGH");
  const Value* entry = packages != nullptr ? NVOJSONMember(*packages, translateModelName) : nullptr;
  // As the tests confirm, an absent PKG_HIGH, a non-object PKG_HIGH, an absent pair and a
  // non-object entry all give status 2.
  if (entry == nullptr || entry->kind_case() != Value::kStructValue) {
    *failureStatus = NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ModelNotInProfile;
    return std::nullopt;
  }
  // Returns a copy of the entry, independent of the parsed document, which goes out of scope here.
  return entry->struct_value();
}

std::optional<Struct> NVOTranslateModelInfoRetriever::modelProfileFromJSON(
    absl::string_view translateModelName) const {
  std::optional<std::string> contents =
      NVOFileManager::contentsAtPath(NVOTranslateResourcePath("profiles_r29", "json"), nullptr);
  if (!contents) {
    logger_->logThrottledDownloadEventWithStatus(
        NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ProfileMissing);
    return std::nullopt;
  }
  // Set only on failure. The initial 0 is never logged, because logging happens only when no entry
  // comes back.
  int32_t failure_status = 0;
  std::optional<Struct> entry =
      modelProfileFromJSONText(*contents, translateModelName, &failure_status);
  if (!entry) logger_->logThrottledDownloadEventWithStatus(failure_status);
  return entry;
}

std::shared_ptr<NVORemoteModelInfo> NVOTranslateModelInfoRetriever::modelInfoFromProfileEntry(
    const Struct& entry, NVOErrorPtr* error) const {
  const std::string& name = translate_model_name_;
  // All three members are looked up first, but only the revision and the hash are required. A
  // missing size leaves the info without one.
  const Value* revision = MemberOfKind(entry, "RV", Value::kNumberValue);
  const Value* hash = MemberOfKind(entry, "HASH", Value::kStringValue);
  const Value* size = MemberOfKind(entry, "SZ", Value::kNumberValue);
  // The revision is checked first, so an entry lacking both the revision and the hash reports
  // status 2, not 4.
  if (revision == nullptr) {
    logger_->logThrottledDownloadEventWithStatus(
        NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ModelNotInProfile);
    *error = NVOError::nvo_internalMLErrorWithDescription(
        absl::StrFormat("Model revision was not found from JSON for model %s.", name));
    return nullptr;
  }
  if (hash == nullptr) {
    logger_->logThrottledDownloadEventWithStatus(
        NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ProfileNoChecksum);
    *error = NVOError::nvo_internalMLErrorWithDescription(
        absl::StrFormat("Model hash was not found from JSON for model %s.", name));
    return nullptr;
  }
  // The same revision fills both addresses; only the base and the path prefix differ.
  auto info = std::make_shared<NVORemoteModelInfo>(
      remote_model_name_, downloadURLWithFormat(edgeDownloadURLFormat(), revision->number_value()),
      hash->string_value());
  info->setFallbackDownloadURL(
      downloadURLWithFormat(originDownloadURLFormat(), revision->number_value()));
  if (size != nullptr) {
    const double bytes = size->number_value();
    // -1, 1.5 and 1e300 all fail here and are logged and dropped, while the info is still
    // returned.
    if (IsWholeNumber(bytes) && bytes >= 0) {
      info->setSize(static_cast<int64_t>(bytes));
    } else {
      // Not a byte count: the download goes on, checked by its checksum alone.
      NVOLog(NVOLogLevelWarning, 0, "Ignoring the size %s of model %s in the profile",
             DecimalText(bytes), name);
    }
  }
  info->setRequestHeaders({{"User-Agent", kUserAgent}});
  return info;
}

void NVOTranslateModelInfoRetriever::retrieveModelInfoForRemoteModel(
    std::shared_ptr<NVORemoteModel>, std::shared_ptr<NVODispatchQueue> callbackQueue,
    std::function<void(std::shared_ptr<NVORemoteModelInfo> info, NVOErrorPtr error)> completion) {
  // With no completion there is no one to receive the result, so no work is scheduled.
  if (!completion) return;
  // The work holds a copy of this (immutable) retriever, so the caller may let it go meanwhile.
  auto self = std::make_shared<NVOTranslateModelInfoRetriever>(*this);
  NVOGlobalUserInitiatedQueue().async([self, callbackQueue, completion] {
    std::shared_ptr<NVORemoteModelInfo> info;
    NVOErrorPtr error;
    // The profile is read and parsed on the background queue, not on the caller's queue.
    if (std::optional<Struct> entry = self->modelProfileFromJSON(self->translate_model_name_)) {
      info = self->modelInfoFromProfileEntry(*entry, &error);
    } else {
      // Statuses 1 to 3 share this one message; the specific cause appears only in the logged
      // status.
      error = NVOError::nvo_internalMLErrorWithDescription(absl::StrFormat(
          "Model profile was not found from JSON or JSON could not be parsed for model %s.",
          self->translate_model_name_));
    }
    // The result is moved into this hop, so the completion runs on callbackQueue on success and
    // failure alike.
    callbackQueue->async([completion, info = std::move(info), error = std::move(error)] {
      completion(info, error);
    });
  });
}
