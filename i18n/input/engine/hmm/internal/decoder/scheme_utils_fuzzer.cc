// Reads arbitrary bytes as a data scheme and as a setting scheme. The first byte chooses the
// format argument (bits 0-1), the file name (bits 2-4) and whether an engine id is given (bit 5);
// the rest are the scheme bytes. Nothing may stop the process; a scheme is accepted only in the
// binary format and only when its bytes parse, and an accepted setting scheme is enrolled under
// the given engine id or its own.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/engine/hmm/internal/decoder/scheme_utils.h"

namespace {

namespace hmm = ::i18n_input::engine::hmm;

void Require(bool condition) {
  if (!condition) std::abort();
}

constexpr const char* kSchemeNames[] = {"s.jpg", "s.bin", "s.txt",  "s.textpb",
                                        "s.png", "ab",    "s.jpgx", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const auto format = static_cast<hmm::SchemeFileFormat>((control & 3) == 3 ? 0 : control & 3);
  const absl::string_view name = kSchemeNames[(control >> 2) & 7];
  const bool with_engine_id = (control & 32) != 0;
  const absl::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  hmm::proto::DataScheme reference_data;
  const bool data_parses =
      reference_data.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  hmm::proto::DataScheme data_scheme;
  const bool data_accepted = hmm::GetDataScheme(name, bytes, format, &data_scheme);
  Require(!data_accepted || data_parses);
  if (data_accepted) {
    Require(data_scheme.data_info_size() == reference_data.data_info_size());
  }

  hmm::proto::SettingScheme reference_setting;
  const bool setting_parses =
      reference_setting.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  hmm::HmmEngineFactory factory;
  const bool setting_accepted = hmm::EnrollSettingSchemeFromBuffer(
      name, bytes, format, with_engine_id ? "e" : "", "u", &factory);
  Require(!setting_accepted || setting_parses);
  Require(!setting_accepted || with_engine_id || !reference_setting.engine_id().empty());
  if (setting_accepted && reference_setting.has_decoder_setting()) {
    const bool versioned = reference_setting.has_version_setting() &&
                           !reference_setting.version_setting().version().empty();
    if (!versioned) {
      const std::string engine_id = with_engine_id ? "e" : reference_setting.engine_id();
      Require(factory.GetSettingManager()->IsSettingEnrolled(engine_id, "u",
                                                             hmm::proto::DECODER_SETTING));
    }
  }
  if (!setting_accepted) Require(factory.GetSettingManager()->GetEnrolledEngineIds().empty());
  return 0;
}
