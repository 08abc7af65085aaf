// Enrols arbitrary bytes as a setting scheme. Bytes that do not parse must change nothing; a
// scheme that parses stores exactly the setting types it carries, each readable.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"

namespace {

using ::i18n_input::engine::hmm::SettingManager;
using ::i18n_input::engine::hmm::TaggedRefcountedPtr;
namespace proto = ::i18n_input::engine::hmm::proto;

// Aborting turns a broken expectation into a crash, which the fuzzing engine reports with the
// input.
void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// Each run seeds one value, enrolls the raw bytes as a scheme and compares the manager's answer
// with an independent parse of the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  SettingManager manager;
  Require(manager.EnrollSetting("e", "u", proto::DECODER_SETTING, "before"));
  proto::SettingScheme scheme;
  const bool parses = scheme.ParseFromString(bytes);
  Require(manager.EnrollSettingScheme("e", "u", bytes) == parses);
  if (!parses) {
    // After a failed parse the seeded "e" must be the only engine id left.
    Require(manager.GetEnrolledEngineIds().size() == 1);
    return 0;
  }
  // Mirrors the manager's version rules: a non-empty version selects "e#version" unless it is the
  // default version, in which case the bare "e" is also enrolled and is checked here.
  const bool versioned =
      scheme.has_version_setting() && !scheme.version_setting().version().empty();
  const bool bare = !versioned || scheme.version_setting().is_default_version();
  const std::string engine_id =
      bare ? "e" : SettingManager::GetVersionedEngineID("e", scheme.version_setting().version());
  const auto* descriptor = scheme.GetDescriptor();
  // For every data setting type, being enrolled and being readable must both match whether the
  // scheme carries the matching field.
  for (int type = proto::TOKEN_DICTIONARY_DATA_SETTING;
       type <= proto::PREDICTION_NGRAM_MODEL_DATA_SETTING; ++type) {
    const bool present =
        scheme.GetReflection()->HasField(scheme, descriptor->FindFieldByNumber(type - 18));
    Require(manager.IsSettingEnrolled(engine_id, "u", type) == present);
    TaggedRefcountedPtr<std::string>* setting = manager.RefAndGetSetting(engine_id, "u", type);
    Require((setting != nullptr) == present);
    // Releases the reference so each run leaves the counts balanced.
    if (setting != nullptr) setting->DecRef();
  }
  return 0;
}
