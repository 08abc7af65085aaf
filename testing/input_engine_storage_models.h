// Small models in the input engine's aligned chunk format, for tests and fuzz targets of the
// storage helpers (i18n/input/engine/lib/internal/storage_utils.h).
//
// BlobModel stores a u32 length and that many bytes and reads them in place through a window of
// the chunk it is loaded from. BuildContainer writes a container of every piece kind, ending
// with a named model so that every truncation of it is invalid; ReadContainer reads one back.
#ifndef TESTING_INPUT_ENGINE_STORAGE_MODELS_H_
#define TESTING_INPUT_ENGINE_STORAGE_MODELS_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/data_version_header.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace input_engine_testing {

using ::i18n_input::engine::DataVersionHeader;
using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::MemoryChunkStoragePersister;
using ::i18n_input::engine::StoragePersisterInterface;

class ModelInterface {
 public:
  virtual ~ModelInterface() = default;
  virtual size_t Load(const MemoryChunk& chunk) = 0;
  virtual bool Persist(StoragePersisterInterface* persister) const = 0;
  virtual size_t GetSerializedSizeInBytes() const = 0;
  virtual std::string GetClassName() const = 0;
  // The loaded or given text, and where its bytes lie.
  virtual absl::string_view text() const = 0;
  const char* data() const { return text().data(); }
};

class BlobModel : public ModelInterface {
 public:
  BlobModel() = default;
  explicit BlobModel(std::string text) : own_(std::move(text)) {}

  size_t Load(const MemoryChunk& chunk) override {
    uint32_t length = 0;
    if (chunk.GetSize() < sizeof(length)) return 0;
    std::memcpy(&length, chunk.GetConstBasePointer(), sizeof(length));
    if (length > chunk.GetSize() - sizeof(length)) return 0;
    window_ = chunk.GetSubChunk(sizeof(length), length);
    loaded_length_ = length;
    loaded_ = true;
    return sizeof(length) + length;
  }
  bool Persist(StoragePersisterInterface* persister) const override {
    const uint32_t length = static_cast<uint32_t>(own_.size());
    return persister->Append(&length, sizeof(length)) &&
           persister->Append(own_.data(), own_.size());
  }
  size_t GetSerializedSizeInBytes() const override { return sizeof(uint32_t) + own_.size(); }
  std::string GetClassName() const override { return "BlobModel"; }
  absl::string_view text() const override {
    if (!loaded_) return own_;
    return absl::string_view(window_.GetConstBasePointer(), loaded_length_);
  }

 private:
  std::string own_;
  MemoryChunk window_;
  size_t loaded_length_ = 0;
  bool loaded_ = false;
};

class BlobFactory {
 public:
  static ModelInterface* CreateByTypeName(const std::string& name) {
    return name == "BlobModel" ? new BlobModel() : nullptr;
  }
};

// Consumes 4 * major bytes of the data's version; can be told to report another size.
class VersionedModel {
 public:
  size_t Load(const MemoryChunk& chunk, const DataVersionHeader& version) {
    const size_t wanted = 4 * size_t{version.major};
    return chunk.GetSize() >= wanted ? wanted : 0;
  }
  size_t GetSerializedSizeInBytes(const DataVersionHeader& version) const {
    return reported_size_ > 0 ? reported_size_ : 4 * size_t{version.major};
  }
  void set_reported_size(size_t size) { reported_size_ = size; }

 private:
  size_t reported_size_ = 0;
};

// A named blob, a string, a length-prefixed chunk, a raw piece and a last named blob.
inline std::string BuildContainer() {
  namespace buffer_utils = ::i18n_input::engine::buffer_utils;
  namespace storage_utils = ::i18n_input::engine::storage_utils;
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  MemoryChunk body;
  body.Resize(3);
  std::memcpy(body.GetBasePointer(), "xyz", 3);
  const bool ok =
      storage_utils::PersistModelWithNameHeader8BytesAligned(BlobModel("first"), &persister) &&
      buffer_utils::PersistStringAligned("header text", 8, &persister) &&
      buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(body, 8, &persister) &&
      buffer_utils::PersistAligned("raw!!", 5, 8, &persister) &&
      storage_utils::PersistModelWithNameHeader8BytesAligned(BlobModel(""), &persister);
  if (!ok) return "";
  return std::string(image.GetConstBasePointer(), image.GetSize());
}

// Reads a container written by BuildContainer (or any bytes) with the piece readers; true when
// every piece is there with the content BuildContainer wrote.
inline bool ReadContainer(const MemoryChunk& chunk) {
  namespace buffer_utils = ::i18n_input::engine::buffer_utils;
  namespace storage_utils = ::i18n_input::engine::storage_utils;
  size_t offset = 0;
  std::unique_ptr<ModelInterface> first(
      storage_utils::CreateModelWithNameHeaderAligned<ModelInterface, BlobFactory>(chunk, 8,
                                                                                   &offset));
  if (first == nullptr || first->text() != "first") return false;
  std::string header;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &offset, &header) ||
      header != "header text") {
    return false;
  }
  MemoryChunk body;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &offset, &body) ||
      absl::string_view(body.GetConstBasePointer(), body.GetSize()) != "xyz") {
    return false;
  }
  char raw[5];
  if (!buffer_utils::ReadFromPtrAligned(chunk.GetConstBasePointer(), chunk.GetSize(), 5, 8,
                                        &offset, raw) ||
      absl::string_view(raw, 5) != "raw!!") {
    return false;
  }
  std::unique_ptr<ModelInterface> last(
      storage_utils::CreateModelWithNameHeaderAligned<ModelInterface, BlobFactory>(chunk, 8,
                                                                                   &offset));
  return last != nullptr && last->text().empty() && offset == chunk.GetSize();
}

}  // namespace input_engine_testing

#endif  // TESTING_INPUT_ENGINE_STORAGE_MODELS_H_
