// Opens any bytes as a lexicon for both directions of its pair and looks phrases up: creation
// and lookups fail with a status and never read outside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "translating/offline/dictionary/dictionary.h"

namespace {

class BytesHandle : public quillmere::device::mt::embedded::FileHandle {
 public:
  BytesHandle(const uint8_t* data, size_t size)
      : storage_(new uint64_t[size / 8 + 1]), size_(size) {
    if (size > 0) std::memcpy(storage_.get(), data, size);
  }
  const char* data() const override { return reinterpret_cast<const char*>(storage_.get()); }
  size_t length() const override { return size_; }

 private:
  std::unique_ptr<uint64_t[]> storage_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using translating::offline::dictionary::Dictionary;
  auto handle = std::make_shared<BytesHandle>(data, size);
  for (const auto& pair : {std::make_pair("en", "de"), std::make_pair("de", "en")}) {
    auto dictionary = Dictionary::Create(pair.first, pair.second, handle);
    if (!dictionary.ok()) continue;
    CHECK_EQ((*dictionary)->GetSourceLanguage(), pair.first);
    for (const char* phrase : {"house", "Haus", "go", "laufen", "", "a", "ab"}) {
      auto result = (*dictionary)->Lookup(phrase);
      if (!result.ok()) continue;
      for (const auto& group : *result) CHECK(!group.first.empty());
    }
  }
  return 0;
}
