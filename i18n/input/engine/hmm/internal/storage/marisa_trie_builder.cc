/*
 * Builds a MarisaTrie from entries that each carry exactly one value of a shared byte length. Keys
 * go into a marisa keyset, and the built trie is serialized and copied into a MemoryChunk. Each
 * value is copied into a block at the key id marisa assigned, and that id is written back to the
 * entry's node_id. Any failed check or marisa exception logs and returns null.
 */
#include "i18n/input/engine/hmm/internal/storage/marisa_trie_builder.h"

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/marisa/base.h"
#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/keyset.h"
#include "i18n/input/engine/marisa/trie.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int kLabelOrder = marisa::MARISA_ORDER_BY_LABEL;
constexpr int kWeightOrder = marisa::MARISA_ORDER_BY_WEIGHT;

// Maps key_order to marisa build flags: 0 gives label order and 1 gives weight order. Any other
// value passes 0, which leaves the order to marisa's default configuration.
int ConfigFlags(int32_t key_order) {
  if (key_order == 0) return kLabelOrder;
  if (key_order == 1) return kWeightOrder;
  return 0;
}

}  // namespace

TrieInterface* MarisaTrieBuilder::Build(const Options& options, std::vector<Entry>* entries) {
  if (entries == nullptr || entries->empty()) return nullptr;
  // The first entry is checked before the loop because its value length, read next, is the length
  // every other value must match.
  if ((*entries)[0].values.size() != 1) {
    LOG(ERROR) << "Each key should contains only 1 value.";
    return nullptr;
  }
  const size_t value_length = (*entries)[0].values[0].GetSize();
  marisa::Keyset keyset;
  std::unique_ptr<marisa::Trie> trie(new marisa::Trie);
  std::string image;
  try {
    for (const Entry& entry : *entries) {
      if (entry.values.size() != 1) {
        LOG(ERROR) << "Each key should contains only 1 value.";
        return nullptr;
      }
      if (entry.values[0].GetSize() != value_length) {
        LOG(ERROR) << "Length of each value should be same.";
        return nullptr;
      }
      // Weights only matter under weight order. Otherwise every key weighs 1.0, so nothing but the
      // labels decides the order.
      keyset.push_back(entry.key.data(), entry.key.size(),
                       options.key_order == 1 ? entry.weight : 1.0f);
    }
    trie->build(keyset, ConfigFlags(options.key_order));
    // Equal keys collapse into one key id, so fewer trie keys than entries is only a warning.
    if (trie->size() != entries->size()) {
      LOG(WARNING) << "The key set may contain duplicated entries: "
                   << "input " << entries->size() << " vs. "
                   << "output " << trie->size();
    }
    std::ostringstream stream;
    marisa::write(stream, *trie);
    image = stream.str();
  } catch (const marisa::Exception& e) {
    LOG(ERROR) << "Failed to build the louds trie: " << e.what();
    return nullptr;
  }
  const size_t image_size = trie->io_size();
  if (static_cast<uint32_t>(image.size()) != static_cast<uint32_t>(image_size) ||
      image.size() != image_size) {
    LOG(ERROR) << "Invalid louds trie size: " << image.size() << " vs. expected " << image_size;
    return nullptr;
  }
  MemoryChunk image_chunk;
  if (!image_chunk.Resize(image_size) || image_chunk.GetBasePointer() == nullptr) {
    LOG(ERROR) << "Failed to allocate size for the generated trie.";
    return nullptr;
  }
  std::memcpy(image_chunk.GetBasePointer(), image.data(), image_size);
  const size_t num_keys = trie->size();
  MemoryChunk values;
  if (value_length != 0) {
    if (!values.Resize(value_length * num_keys) || values.GetBasePointer() == nullptr) {
      LOG(ERROR) << "Failed to allocate size for the value chunk.";
      return nullptr;
    }
    values.SetZeroMemory();
  }
  for (size_t j = 0; j < entries->size(); ++j) {
    Entry& entry = (*entries)[j];
    // The ids are read from the keyset after build, one per pushed key in push order. For entries
    // "b", "a", "b", both "b" entries get one id, and the value slot at id × value_length ends up
    // holding the second "b" value.
    const size_t id = keyset[j].id();
    entry.node_id = static_cast<uint32_t>(id);
    if (value_length != 0) {
      std::memcpy(values.GetBasePointer() + id * value_length,
                  entry.values[0].GetConstBasePointer(), value_length);
    }
  }
  return new MarisaTrie(image_chunk, std::move(trie), values, value_length);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
