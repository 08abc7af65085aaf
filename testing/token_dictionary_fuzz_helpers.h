// Helpers shared by the token dictionaries' fuzz targets: the input copied into a heap block of
// exactly its size, a dictionary persisted (writing exactly the size it announces), an image
// loaded again, and a breadth-first iterator walked over its prepared entries.
//
//   MemoryChunk chunk;
//   absl::StatusOr<size_t> consumed =
//       token_dictionary_fuzzing::CopyAndLoad(data, size, &chunk, &dictionary);
//   if (!consumed.ok()) return 0;
//   const std::string image = token_dictionary_fuzzing::Persisted(dictionary);
//
// Every check stops the run with abort(), which the fuzzer reports as a crash.
#ifndef TESTING_TOKEN_DICTIONARY_FUZZ_HELPERS_H_
#define TESTING_TOKEN_DICTIONARY_FUZZ_HELPERS_H_

#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace token_dictionary_fuzzing {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::TokenDictionaryBFSIterator;
using ::i18n_input::engine::hmm::TokenDictionaryIterator;
using ::i18n_input::engine::hmm::TokenValue;

using IteratorPtr = std::unique_ptr<TokenDictionaryIterator,
                                    ::i18n_input::engine::hmm::TokenDictionaryIteratorDeleter>;
using BFSIteratorPtr = std::unique_ptr<TokenDictionaryBFSIterator,
                                       ::i18n_input::engine::hmm::TokenDictionaryIteratorDeleter>;

// Stops the fuzz run when an invariant does not hold.
inline void Require(bool condition) {
  if (!condition) std::abort();
}

// The input's bytes after the `consumed` bytes of the image.
inline std::string Tail(const uint8_t* data, size_t size, size_t consumed) {
  return std::string(reinterpret_cast<const char*>(data) + consumed, size - consumed);
}

// The dictionary's stored image; requires that persisting succeeds and writes exactly
// GetSerializedSizeInBytes() bytes.
template <typename Dictionary>
std::string Persisted(const Dictionary& dictionary) {
  MemoryChunk written;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&written);
  Require(dictionary.Persist(&persister));
  Require(written.GetSize() == dictionary.GetSerializedSizeInBytes());
  return std::string(written.GetConstBasePointer(), written.GetSize());
}

// Copies `size` bytes at `data` into `*chunk`, a heap block of exactly that size so that a read
// past the end is caught, and loads them into `dictionary`. The dictionary may keep views of the
// chunk: keep `*chunk` while it lives. The bytes consumed, or the load's error (ResourceExhausted
// when the block cannot be had).
template <typename Dictionary>
absl::StatusOr<size_t> CopyAndLoad(const void* data, size_t size, MemoryChunk* chunk,
                                   Dictionary* dictionary) {
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, chunk)) {
    return absl::ResourceExhaustedError("no block for the input");
  }
  return dictionary->LoadFromMemoryChunk(*chunk, "");
}

// Prepares `entries` entries of `bfs` and walks them, reading each position's lattice path and
// token value into `*token`, and calling `visit(*token)` where one is read.
template <typename Visit>
void WalkBFS(TokenDictionaryBFSIterator& bfs, int entries, TokenValue* token, Visit visit) {
  for (bfs.PrepareEntries(entries); !bfs.Done(); bfs.Next()) {
    uint64_t id = 0;
    std::vector<::i18n_input::engine::lib::lattice::EdgeStub> path;
    if (bfs.GetStatusId(&id)) bfs.GetReversedLatticeEdgePath(id, &path);
    if (bfs.GetTokenValue(token)) visit(*token);
  }
}

// For walks that only read.
inline void IgnoreToken(const TokenValue&) {}

}  // namespace token_dictionary_fuzzing

#endif  // TESTING_TOKEN_DICTIONARY_FUZZ_HELPERS_H_
