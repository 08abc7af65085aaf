// Fuzz target: a trie image from outside, mapped in place and read through a stream. Either the
// load fails with a marisa::Exception, or the trie answers every search, searches fail only with
// MARISA_FORMAT_ERROR, enumerating every key gives exactly size() keys, and the resumable and
// node-id searches stay inside the image from any restored position.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "absl/log/check.h"
#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/trie.h"

namespace {

void Exercise(const marisa::Trie& trie, const std::string& query) {
  marisa::Agent agent;
  try {
    agent.set_query(query.data(), query.size());
    trie.lookup(agent);
    agent.set_query(query.data(), query.size());
    while (trie.common_prefix_search(agent)) {
    }
    agent.set_query(query.data(), query.size() / 2);
    while (trie.predictive_search(agent)) {
    }
    const std::size_t size = trie.size();
    for (std::size_t id = 0; id < size && id < 32; ++id) {
      agent.set_query(id);
      trie.reverse_lookup(agent);
    }
    agent.set_query("");
    std::size_t count = 0;
    while (trie.predictive_search(agent)) {
      ++count;
      CHECK_LE(count, size) << "enumeration gives more keys than the trie holds";
    }
    CHECK_EQ(count, size) << "enumeration misses keys";

    // Resumable searches from positions made of query bytes (saved states are untrusted too).
    for (std::size_t i = 0; i + 1 < query.size(); ++i) {
      const unsigned char a = static_cast<unsigned char>(query[i]);
      const unsigned char b = static_cast<unsigned char>(query[i + 1]);
      marisa::Agent::StateData state;
      state.node_id = a;
      state.query_pos = b % 4;
      state.resume_node = (b & 1) ? std::size_t{a} + b : std::size_t{0xFFFFFFFF};
      state.wildcard_byte = '?';
      agent.set_query(query.data(), query.size());
      agent.restore_state(state);
      trie.incremental_lookup(agent);
      agent.set_query(query.data(), i + 1);
      agent.restore_state(state);
      for (int n = 0; n < 300 && trie.incremental_lookup_with_wildcard(agent) != 2; ++n) {
      }
      agent.set_query(std::size_t{a});
      for (int n = 0; n < 300 && trie.traverse_by_node_id(agent); ++n) {
      }
      agent.set_query(std::size_t{b});
      agent.set_reverse_lookup_type((a & 1) ? marisa::MARISA_REVERSE_LOOKUP_KEY
                                            : marisa::MARISA_REVERSE_LOOKUP_EDGE);
      trie.reverse_lookup_by_node_id(agent);
      trie.lookup_key_id_by_node_id(agent);
    }
  } catch (const marisa::Exception& e) {
    CHECK_EQ(e.error_code(), marisa::MARISA_FORMAT_ERROR) << e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The searches look for the last 8 bytes of the input (key text, in most valid images).
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string query = bytes.substr(bytes.size() > 8 ? bytes.size() - 8 : 0);

  // The image in a 4-byte aligned block of its own size, as a mapped file would give it.
  std::unique_ptr<uint32_t[]> aligned(new uint32_t[size / 4 + 1]);
  std::copy(data, data + size, reinterpret_cast<uint8_t*>(aligned.get()));
  marisa::Trie mapped;
  bool loaded = false;
  try {
    mapped.map(aligned.get(), size);
    loaded = true;
  } catch (const marisa::Exception&) {
  }
  if (loaded) Exercise(mapped, query);

  std::istringstream stream(bytes);
  marisa::Trie read;
  try {
    stream >> read;
  } catch (const marisa::Exception&) {
    return 0;
  }
  Exercise(read, query);
  return 0;
}
