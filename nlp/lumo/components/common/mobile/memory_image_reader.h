// Readers of memory images: one contiguous block of bytes holding a fixed signature, a header
// message, a trimmed message that says what the image holds, and then the data blobs, each aligned
// so that it can be used in place.
//
// Layout: the 25 signature bytes; a uint32 header length and the serialized MemoryImageHeader; a
// uint32 length and the serialized trimmed message; then for each header `blob_info` entry, the
// padding that aligns its start to `alignment` (counted from the image start) and its `num_bytes`
// bytes. Lengths are in the host's byte order; trailing bytes are ignored.
//
//   MemoryImageReader<MyMessage> reader(bytes.data(), bytes.size());
//   if (reader.success()) UseBlob(reader.data_blob_view(0));
//
// Images come from model packages: every problem is logged and turns the reader unsuccessful or a
// view empty; nothing is read outside the block. Blobs are never copied, so the block must outlive
// the reader and every view taken from it. A built reader is read-only and may be shared.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_MEMORY_IMAGE_READER_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_MEMORY_IMAGE_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/log.h"
#include "nlp/lumo/components/common/mobile/memory_image.pb.h"

namespace nlp_lumo {
namespace mobile {

struct MemoryImageConstants {
  static const char kSignature[];  // "Memory image $5%1#o3-1x32", 25 bytes in the image
  static constexpr int kSignatureSize = 25;
  static constexpr int kCurrentVersion = 1;
  static constexpr int kDefaultAlignment = 16;
};

// A range of bytes inside an image; not owning. Empty is (nullptr, 0).
struct DataBlobView {
  DataBlobView() = default;
  DataBlobView(const char* data, uint64_t size) : data(data), size(size) {}

  const char* data = nullptr;
  uint64_t size = 0;
};

// Sequential reads over a memory range.
class LowLevelMemReader {
 public:
  LowLevelMemReader(const void* start, uint64_t num_bytes)
      : pos_(static_cast<const char*>(start)), remaining_(start == nullptr ? 0 : num_bytes) {}

  // Copies `n` bytes to `dst`; false with a WARNING, moving nothing, when fewer remain.
  bool Read(void* dst, uint64_t n);
  // Reads a uint32 length, then points `view` at that many following bytes and moves past them.
  bool ReadString(DataBlobView* view);
  // The same, copying the bytes.
  bool ReadString(std::string* out);
  // Moves past `n` bytes; false when fewer remain.
  bool Advance(uint64_t n);

  const char* pos() const { return pos_; }
  uint64_t remaining() const { return remaining_; }
  uint64_t consumed() const { return consumed_; }

 private:
  const char* pos_;
  uint64_t remaining_;
  uint64_t consumed_ = 0;
};

// Checks and indexes an image without parsing its trimmed message.
class GeneralMemoryImageReader {
 public:
  // Reads the image at once; `start` may be null (an empty image). The bytes are not owned.
  GeneralMemoryImageReader(const void* start, uint64_t num_bytes);
  GeneralMemoryImageReader(const GeneralMemoryImageReader&) = delete;
  GeneralMemoryImageReader& operator=(const GeneralMemoryImageReader&) = delete;
  virtual ~GeneralMemoryImageReader() = default;

  bool success() const { return success_; }
  const MemoryImageHeader& header() const { return header_; }
  int num_data_blobs() const { return static_cast<int>(blobs_.size()); }

  // Blob `i`, or an empty view with an ERROR for an index outside [0, num_data_blobs()).
  DataBlobView data_blob_view(int i) const;

 protected:
  DataBlobView trimmed_proto_view() const { return trimmed_view_; }
  bool success_ = false;

 private:
  bool ReadMemoryImage();

  const char* start_;
  uint64_t num_bytes_;
  MemoryImageHeader header_;
  std::vector<DataBlobView> blobs_;
  DataBlobView trimmed_view_;
};

// A reader whose trimmed message is a `T`.
template <typename T>
class MemoryImageReader : public GeneralMemoryImageReader {
 public:
  MemoryImageReader(const void* start, uint64_t num_bytes)
      : GeneralMemoryImageReader(start, num_bytes) {
    const DataBlobView view = trimmed_proto_view();
    const std::string bytes = view.data == nullptr ? std::string()
                                                   : std::string(view.data, view.size);
    if (!trimmed_proto_.ParseFromString(bytes)) {
      LOG(INFO) << "Unable to parse the trimmed proto";
      success_ = false;
    }
  }

  const T& trimmed_proto() const { return trimmed_proto_; }

 private:
  T trimmed_proto_;
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_MEMORY_IMAGE_READER_H_
