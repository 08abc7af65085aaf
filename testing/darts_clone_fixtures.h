// Test-only writers of stored double arrays (darts-clone unit layout), minimal perfect hashes and
// whole read-only double-array trie images. The library only reads these; tests make them here.
//
// Units are placed greedily: each node's children go to the first 256-unit block and XOR mask
// whose slots are free, and every node gets a base of its own, so no walk meets a foreign child.
// The perfect hash tries seeds until the two-choice graph of the keys is a forest, then orients
// every tree from its root so that each key owns one slot.
#ifndef TESTING_DARTS_CLONE_FIXTURES_H_
#define TESTING_DARTS_CLONE_FIXTURES_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/minimal_perfect_hash.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "util/hash/murmur.h"

namespace darts_testing {

// The unit array (as bytes) of a double array holding `keys`, each key's leaf carrying its value
// from `leaf_values` (0 when absent). Keys must not contain NUL bytes.
inline std::string DartsUnits(const std::vector<std::string>& keys,
                              const std::map<std::string, uint32_t>& leaf_values = {}) {
  struct Node {
    std::map<uint8_t, int> children;
    bool is_key = false;
    uint32_t leaf_value = 0;
  };
  std::vector<Node> nodes(1);
  for (const std::string& key : keys) {
    int n = 0;
    for (const char c : key) {
      const uint8_t b = static_cast<uint8_t>(c);
      auto it = nodes[n].children.find(b);
      if (it == nodes[n].children.end()) {
        nodes.emplace_back();
        it = nodes[n].children.emplace(b, static_cast<int>(nodes.size()) - 1).first;
      }
      n = it->second;
    }
    nodes[n].is_key = true;
    auto v = leaf_values.find(key);
    nodes[n].leaf_value = v == leaf_values.end() ? 0 : v->second;
  }

  std::vector<uint32_t> units(256, 0);
  std::vector<bool> used(256, false);
  std::set<uint32_t> bases;
  used[0] = true;
  size_t first_block = 1;
  auto ensure = [&](size_t size) {
    if (units.size() < size) {
      units.resize(size, 0);
      used.resize(size, false);
    }
  };
  std::queue<std::pair<int, uint32_t>> pending;  // node, unit index
  pending.push({0, 0});
  while (!pending.empty()) {
    const auto [n, p] = pending.front();
    pending.pop();
    std::vector<uint8_t> labels;
    if (nodes[n].is_key) labels.push_back(0);
    for (const auto& child : nodes[n].children) labels.push_back(child.first);
    if (labels.empty()) continue;
    uint32_t base = 0;
    for (size_t block = first_block;; ++block) {
      ensure((block + 1) * 256);
      bool block_full = true;
      for (size_t i = 0; i < 256 && block_full; ++i) block_full = used[block * 256 + i];
      if (block_full && block == first_block) ++first_block;
      if (block_full) continue;
      bool found = false;
      for (uint32_t mask = 0; mask < 256 && !found; ++mask) {
        const uint32_t candidate = static_cast<uint32_t>(block * 256) | mask;
        if (bases.count(candidate) != 0) continue;
        found = true;
        for (const uint8_t c : labels) found = found && !used[candidate ^ c];
        if (found) base = candidate;
      }
      if (found) break;
    }
    bases.insert(base);
    const uint32_t offset = p ^ base;
    if (offset >= (1u << 21)) std::abort();  // the writer stores offsets unscaled only
    units[p] |= (offset << 10) | (nodes[n].is_key ? 0x100u : 0u);
    for (const uint8_t c : labels) used[base ^ c] = true;
    if (nodes[n].is_key) units[base] = 0x80000000u | (nodes[n].leaf_value & 0x7FFFFFFFu);
    for (const auto& child : nodes[n].children) {
      units[base ^ child.first] = child.first;
      pending.push({child.second, base ^ child.first});
    }
  }
  while (units.size() > 1 && !used[units.size() - 1]) units.pop_back();
  std::string bytes(units.size() * 4, '\0');
  std::memcpy(&bytes[0], units.data(), bytes.size());
  return bytes;
}

// The two candidate slots of `key` under `seed` with n = `half_size`.
inline std::pair<uint32_t, uint32_t> HashSlots(const std::string& key, uint64_t seed,
                                               uint32_t half_size) {
  const uint64_t h = NUVIOx_util_hash::MurmurHash64WithSeed(key.data(), key.size(), seed);
  return {static_cast<uint32_t>(h) % half_size,
          half_size + static_cast<uint32_t>(h >> 32) % half_size};
}

// A loaded perfect hash over the distinct `keys` (at least one).
inline std::unique_ptr<i18n_input::engine::hmm::MinimalPerfectHash> BuildPerfectHash(
    const std::vector<std::string>& keys) {
  using i18n_input::engine::BitVector;
  // Equal keys would make equal edges, which no seed separates.
  if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size()) std::abort();
  const uint32_t n = static_cast<uint32_t>(keys.size() + keys.size() / 4 + 1);
  for (uint64_t seed = 1;; ++seed) {
    std::vector<uint32_t> parent(2 * n);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](uint32_t x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    std::vector<std::vector<std::pair<uint32_t, size_t>>> adjacent(2 * n);
    bool forest = true;
    for (size_t k = 0; k < keys.size() && forest; ++k) {
      const auto [a, b] = HashSlots(keys[k], seed, n);
      const uint32_t ra = find(a), rb = find(b);
      if (ra == rb) forest = false;
      parent[ra] = rb;
      adjacent[a].push_back({b, k});
      adjacent[b].push_back({a, k});
    }
    if (!forest) continue;
    std::vector<int> bit(2 * n, -1);
    std::vector<bool> slot_used(2 * n, false);
    for (uint32_t root = 0; root < 2 * n; ++root) {
      if (bit[root] != -1) continue;
      bit[root] = 0;
      std::vector<uint32_t> stack{root};
      while (!stack.empty()) {
        const uint32_t u = stack.back();
        stack.pop_back();
        for (const auto& [v, k] : adjacent[u]) {
          if (bit[v] != -1) continue;
          // The key of edge (u, v) owns the child slot v: b is chosen when v is the upper slot.
          const int choose_upper = v >= n ? 1 : 0;
          bit[v] = bit[u] ^ choose_upper;
          slot_used[v] = true;
          stack.push_back(v);
        }
      }
    }
    auto choice = std::make_unique<BitVector>();
    auto used = std::make_unique<BitVector>();
    for (uint32_t i = 0; i < 2 * n; ++i) {
      choice->push_back(bit[i] == 1);
      used->push_back(slot_used[i]);
    }
    choice->build(false, false);
    used->build(false, false);
    return std::make_unique<i18n_input::engine::hmm::MinimalPerfectHash>(seed, n, std::move(choice),
                                                                          std::move(used));
  }
}

// The stored form of `hash`.
inline std::string PerfectHashImage(const i18n_input::engine::hmm::MinimalPerfectHash& hash) {
  i18n_input::engine::MemoryChunk chunk;
  i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  if (!hash.Persist(&persister)) std::abort();
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

inline void AppendPadded(const std::string& bytes, std::string* out) {
  out->append(bytes);
  out->append((8 - bytes.size() % 8) % 8, '\0');
}

inline void AppendU64(uint64_t v, std::string* out) {
  out->append(reinterpret_cast<const char*>(&v), 8);
}

// A read-only double-array trie image of `units` and `hash_image`, with N = `num_keys` records of
// `value_size` bytes taken from `values` (cut or zero-filled).
inline std::string DartsCloneImageFromParts(const std::string& units, const std::string& hash_image,
                                            uint64_t num_keys, uint64_t value_size,
                                            std::string values) {
  values.resize(num_keys * value_size, '\0');
  std::string image;
  AppendU64(num_keys, &image);
  AppendU64(value_size, &image);
  AppendU64(units.size(), &image);
  AppendPadded(units, &image);
  AppendU64(hash_image.size(), &image);
  AppendPadded(hash_image, &image);
  AppendPadded(values, &image);
  return image;
}

// A whole image over the distinct `keys`; each key's record is its entry of `values` (cut or
// zero-filled to `value_size`), stored at the key's perfect hash. Leaf values as in DartsUnits.
inline std::string DartsCloneImage(const std::vector<std::string>& keys, uint64_t value_size,
                                   const std::vector<std::string>& values = {},
                                   const std::map<std::string, uint32_t>& leaf_values = {}) {
  const std::unique_ptr<i18n_input::engine::hmm::MinimalPerfectHash> hash = BuildPerfectHash(keys);
  std::string records(keys.size() * value_size, '\0');
  for (size_t k = 0; k < keys.size() && k < values.size(); ++k) {
    const uint64_t id = hash->GetMinimalPerfectHash(keys[k].data(), keys[k].size());
    std::string v = values[k];
    v.resize(value_size, '\0');
    records.replace(id * value_size, value_size, v);
  }
  return DartsCloneImageFromParts(DartsUnits(keys, leaf_values), PerfectHashImage(*hash),
                                  keys.size(), value_size, records);
}

// A chunk holding a copy of `bytes`.
inline i18n_input::engine::MemoryChunk ChunkOf(const std::string& bytes) {
  i18n_input::engine::MemoryChunk chunk;
  chunk.Resize(bytes.size());
  if (!bytes.empty()) std::memcpy(chunk.GetBasePointer(), bytes.data(), bytes.size());
  return chunk;
}

}  // namespace darts_testing

#endif  // TESTING_DARTS_CLONE_FIXTURES_H_
