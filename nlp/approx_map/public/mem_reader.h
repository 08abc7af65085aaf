// MemReader: an InputReader over a block of memory it does not own. Loaders may use its bytes in
// place, so the block must outlive every table read from it.
//
//   nlp::approx_map::MemReader reader(image.data(), image.size());
//   std::unique_ptr<nlp::ApproxTable> table(nlp::ApproxTable::LoadApproxTable(&reader, 8));
//
// A short read or skip logs a WARNING (reads only) and consumes nothing. Not thread-safe.
#ifndef NLP_APPROX_MAP_PUBLIC_MEM_READER_H_
#define NLP_APPROX_MAP_PUBLIC_MEM_READER_H_

#include <cstdint>
#include <string>

#include "nlp/approx_map/public/input_reader.h"

namespace nlp {
namespace approx_map {

class MemReader : public InputReader {
 public:
  // Reads the `size` bytes at `data`; a null `data` has nothing to read.
  MemReader(const void* data, uint64_t size)
      : current_(static_cast<const char*>(data)),
        num_available_bytes_(data == nullptr ? 0 : size) {}
  MemReader(const MemReader&) = delete;
  MemReader& operator=(const MemReader&) = delete;
  ~MemReader() override = default;

  bool Read(void* dst, uint64_t n) override;
  bool ReadToString(std::string* out, uint64_t n) override;
  uint64_t GetNumAvailableBytes() const override { return num_available_bytes_; }
  uint64_t GetNumLoadedBytes() const override { return num_loaded_bytes_; }
  bool Advance(uint64_t n) override;
  bool SupportUseDataInPlace() const override { return true; }
  const char* GetCurrent() const override { return current_; }

 private:
  void Consume(uint64_t n);

  const char* current_;
  uint64_t num_available_bytes_;
  uint64_t num_loaded_bytes_ = 0;
};

}  // namespace approx_map
}  // namespace nlp

#endif  // NLP_APPROX_MAP_PUBLIC_MEM_READER_H_
