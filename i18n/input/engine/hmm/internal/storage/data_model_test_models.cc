/*
 * Defines three small data models with distinct load behaviour, registers them and two more names
 * during static initialisation, and supplies helpers that build memory images for the tests.
 * TestBlobModel copies a whole non-empty chunk and counts successful loads in a process-wide
 * atomic. TestFailingModel fails both load paths. TestFileModel succeeds whenever the file opens,
 * and NameHeader lays out the header that CreateModelWithNameHeader parses.
 */
#include "i18n/input/engine/hmm/internal/storage/data_model_test_models.h"

#include <fstream>

#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace data_model_testing {

std::atomic<int> TestBlobModel::loads_{0};

absl::StatusOr<size_t> TestBlobModel::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                          const std::string& options) {
  // Rejecting an empty chunk makes a header with nothing after it fail to load, which the header
  // tests rely on.
  if (chunk.GetSize() == 0) return absl::InvalidArgumentError("[TestBlobModel] empty image");
  bytes_.assign(chunk.GetConstBasePointer(), chunk.GetSize());
  options_ = options;
  loads_.fetch_add(1);
  // Returning the full size means the model claims every byte of the chunk, so consumed counts
  // equal the chunk size.
  return chunk.GetSize();
}

absl::StatusOr<size_t> TestFailingModel::LoadFromMemoryChunk(const MemoryChunk& /*chunk*/,
                                                             const std::string& /*options*/) {
  return absl::InternalError("[TestFailingModel] always fails");
}

absl::Status TestFailingModel::LoadFromFile(const std::string& /*path*/,
                                            const std::string& /*options*/) {
  return absl::InternalError("[TestFailingModel] broken file");
}

absl::Status TestFileModel::LoadFromFile(const std::string& path, const std::string& /*options*/) {
  // The file is only opened to test that it exists; its contents are never read.
  std::ifstream file(path);
  if (!file) return absl::NotFoundError("[TestFileModel] no such file");
  path_ = path;
  return absl::OkStatus();
}

std::string LongTypeName() { return std::string(128, 'L'); }

MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk);
  return chunk;
}

std::string NameHeader(const std::string& name, uint32_t length_field) {
  std::string header;
  for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>((length_field >> (8 * i)) & 0xff));
  header += name;
  // Pads with zeros to the next multiple of 8, and the outer modulo adds nothing when the length
  // is already aligned. Example: a 13-byte name gives 4 + 13 = 17 bytes, then (8 - 1) % 8 = 7
  // zeros, 24 in all.
  header.append((8 - header.size() % 8) % 8, '\0');
  return header;
}

REGISTER_DATA_MODEL("TestBlobModel", TestBlobModel, "TestBlobModelAlias");
REGISTER_DATA_MODEL("TestFailingModel", TestFailingModel, "TestFailingModel");
REGISTER_DATA_MODEL("TestFileModel", TestFileModel, "TestFileModel");

namespace {

// Registers an alias whose target is itself an alias, once, during static initialisation;
// returning 0 lets the lambda initialise a constant.
const auto kAliasOfAlias = [] {
  DataModelInterfaceAliasRegisterer::Insert("TestBlobModelAliasAlias", "TestBlobModelAlias",
                                            __FILE__);
  return 0;
}();

// Registers the blob model a second time, under the 128-byte name, with that same name as its
// alias.
const auto kLongName =
    internal::RegisterDataModel<TestBlobModel>(LongTypeName(), LongTypeName(), __FILE__);

}  // namespace
}  // namespace data_model_testing
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
