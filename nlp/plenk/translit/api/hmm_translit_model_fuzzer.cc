// Scheme files reach the HMM engine from model packages as any bytes. The fuzzer replaces the
// fixture model's data scheme, setting scheme or both with the input, hands the files over as
// file handles (read through ContentProviderByFileHandle), builds the model through the
// transliterator factory and, when it loads, romanises one text. The first byte picks what is
// replaced: 0 the data scheme, 1 the setting scheme, 2 both (the rest split in the middle).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/plenk/translit/api/hmm_translit_model.h"
#include "testing/hmm_translit_model_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const hmm_translit_testing::ModelFiles* const kFixture =
      new hmm_translit_testing::ModelFiles(hmm_translit_testing::KoreanModelFiles());
  if (size == 0) return 0;
  const absl::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  hmm_translit_testing::ModelFiles files = *kFixture;
  switch (data[0] % 3) {
    case 0:
      files[hmm_translit_testing::kDataSchemeFile] = std::string(bytes);
      break;
    case 1:
      files[hmm_translit_testing::kSettingSchemeFile] = std::string(bytes);
      break;
    default:
      files[hmm_translit_testing::kDataSchemeFile] = std::string(bytes.substr(0, bytes.size() / 2));
      files[hmm_translit_testing::kSettingSchemeFile] = std::string(bytes.substr(bytes.size() / 2));
      break;
  }
  translit::api::TranslitModelConfig config;
  config.resource_to_file_handle = hmm_translit_testing::FileHandlesOf(files);
  translit::api::HMMTranslitModel model("ko", config, "", 1);
  const absl::Status status = model.Load();
  if (status.ok()) {
    model.GetTransliteration("한국어 가 서울");
  } else {
    CHECK_EQ(status.code(), absl::StatusCode::kInternal) << status;
  }
  return 0;
}
