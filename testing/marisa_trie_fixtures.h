// Test fixtures for the succinct trie store: tries built from string lists, images written to
// strings, images placed at a chosen alignment, a check of the store's exceptions, and the stored
// form of the engine's succinct-trie kind.
#ifndef TESTING_MARISA_TRIE_FIXTURES_H_
#define TESTING_MARISA_TRIE_FIXTURES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/grimoire/io/writer.h"
#include "i18n/input/engine/marisa/keyset.h"
#include "i18n/input/engine/marisa/trie.h"

namespace marisa_testing {

// A key set of `keys`, each with weight 1.
inline void FillKeyset(const std::vector<std::string>& keys, marisa::Keyset* keyset) {
  for (const std::string& key : keys) {
    keyset->push_back(key.data(), key.size());
  }
}

// Builds `trie` from `keys` with `config_flags`.
inline void BuildTrie(const std::vector<std::string>& keys, int config_flags, marisa::Trie* trie) {
  marisa::Keyset keyset;
  FillKeyset(keys, &keyset);
  trie->build(keyset, config_flags);
}

// The image that `save` would write.
inline std::string TrieImage(const marisa::Trie& trie) {
  std::ostringstream stream;
  marisa::write(stream, trie);
  return stream.str();
}

// The serialized form of any structure of the store that has `write(io::Writer&)`.
template <typename T>
std::string Serialize(const T& obj) {
  std::ostringstream stream;
  marisa::grimoire::io::Writer writer;
  writer.open(stream);
  obj.write(writer);
  return stream.str();
}

// A copy of some bytes that starts `offset` bytes past an 8-byte boundary, as an image inside a
// container with weaker alignment would.
class PlacedBytes {
 public:
  PlacedBytes(const std::string& bytes, std::size_t offset)
      : storage_(new unsigned long long[(bytes.size() + offset) / 8 + 1]), size_(bytes.size()) {
    data_ = reinterpret_cast<char*>(storage_.get()) + offset;
    if (!bytes.empty()) {
      std::memcpy(data_, bytes.data(), bytes.size());
    }
  }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<unsigned long long[]> storage_;
  char* data_;
  std::size_t size_;
};

// Runs `f` and succeeds when it throws a marisa::Exception with `code` whose message ends in
// ": <condition>".
template <typename F>
::testing::AssertionResult FailsWith(F&& f, marisa::ErrorCode code, const std::string& condition) {
  try {
    f();
  } catch (const marisa::Exception& e) {
    if (e.error_code() != code) {
      return ::testing::AssertionFailure()
             << "error code " << e.error_code() << ", want " << code << ": " << e.what();
    }
    if (!absl::EndsWith(e.what(), absl::StrCat(": ", condition))) {
      return ::testing::AssertionFailure() << "message \"" << e.what() << "\" does not end in \": "
                                           << condition << "\"";
    }
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no exception; want code " << code;
}

// Runs `f` and succeeds when it throws a marisa::Exception with `code`, whatever the message.
template <typename F>
::testing::AssertionResult FailsWithCode(F&& f, marisa::ErrorCode code) {
  try {
    f();
  } catch (const marisa::Exception& e) {
    if (e.error_code() == code) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "error code " << e.error_code() << ", want " << code << ": " << e.what();
  }
  return ::testing::AssertionFailure() << "no exception; want code " << code;
}

// The stored form of the input engine's succinct-trie kind: u64 image length T, u64 value length
// L, the image padded to 8, then each key's value (cut or zero-filled to L bytes) at its key id,
// padded to 8. Equal keys keep the last value given.
inline std::string MarisaTrieLayout(
    const std::vector<std::pair<std::string, std::string>>& entries, std::size_t value_length,
    int config_flags = 0) {
  marisa::Keyset keyset;
  for (const auto& entry : entries) {
    keyset.push_back(entry.first.data(), entry.first.size());
  }
  marisa::Trie trie;
  trie.build(keyset, config_flags);
  std::string values(value_length * trie.size(), '\0');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string value = entries[i].second;
    value.resize(value_length, '\0');
    values.replace(keyset[i].id() * value_length, value_length, value);
  }
  const std::string image = TrieImage(trie);
  const std::uint64_t header[2] = {image.size(), value_length};
  std::string out(reinterpret_cast<const char*>(header), sizeof(header));
  out += image;
  out.append((8 - image.size() % 8) % 8, '\0');
  out += values;
  out.append((8 - values.size() % 8) % 8, '\0');
  return out;
}

}  // namespace marisa_testing

#endif  // TESTING_MARISA_TRIE_FIXTURES_H_
