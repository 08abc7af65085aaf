/*
 * The default load methods of DataModelInterface: both ignore their arguments and answer
 * Unimplemented with a fixed message.
 */
#include "i18n/input/engine/hmm/public/data_model_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

absl::StatusOr<size_t> DataModelInterface::LoadFromMemoryChunk(const MemoryChunk& /*chunk*/,
                                                               const std::string& /*options*/) {
  // No byte count is ever returned; the message text is compared exactly by the interface test.
  return absl::UnimplementedError("LoadFromMemoryChunk is not implemented for this data model.");
}

absl::Status DataModelInterface::LoadFromFile(const std::string& /*path*/,
                                              const std::string& /*options*/) {
  return absl::UnimplementedError("LoadFromFile is not implemented for this data model.");
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
