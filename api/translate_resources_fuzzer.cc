// Fuzz target: the translator's shipped resources as the retriever and the rapid-response fetcher
// read them. Any model profile text either names no entry or gives an entry from which a model
// info is built or refused with an error; any defaults text gives no value or text members only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "api/translate_model_info_retriever.h"
#include "api/translate_rapid_response.h"
#include "platform/analytics_logger.h"
#include "platform/context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto* const retriever = [] {
    auto context = NVOContext::defaultContext();
    return new NVOTranslateModelInfoRetriever(
        "de_en", "translate:de_en:_zip",
        NVONLAnalyticsLogger::statsLoggerForContext(
            context, "6.0.0", NVOLumbrakeTransport::lumbrakeTransportForContext(context), 2));
  }();

  int32_t status = 0;
  std::optional<google::protobuf::Struct> entry =
      NVOTranslateModelInfoRetriever::modelProfileFromJSONText(input, "de_en", &status);
  if (!entry) {
    CHECK(status == 2 || status == 3) << status;
  } else {
    NVOErrorPtr error;
    std::shared_ptr<NVORemoteModelInfo> info = retriever->modelInfoFromProfileEntry(*entry, &error);
    CHECK((info == nullptr) != (error == nullptr));
    if (info != nullptr) CHECK(!info->downloadURL().empty());
    if (info != nullptr && info->size()) CHECK_GE(*info->size(), 0);
  }

  NVOTranslateRapidResponse::rapidResponseDefaultsFromJSON(input);
  return 0;
}
