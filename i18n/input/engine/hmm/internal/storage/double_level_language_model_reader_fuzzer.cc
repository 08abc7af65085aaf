// Loads arbitrary bytes as a double-level language model (whose inner models are any registered
// readers the bytes name) and, when it loads, looks ids up: chains of history lookups from the
// null and sentence-start histories (each from the history the reader handed out), n-grams and
// next-word lists, and the vocabulary. Nothing may crash, hang or read outside the input (the
// bytes sit in a heap block of exactly their size).
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/double_level_language_model_reader.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::DoubleLevelLanguageModelReader;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Small ids of both levels, the special ones, and a few taken from the input's last bytes.
std::vector<uint32_t> IdsToTry(DoubleLevelLanguageModelReader* lm, const uint8_t* data,
                               size_t size) {
  std::vector<uint32_t> ids = {lm->UnkID(), lm->SentenceStartID(), lm->SentenceEndID(),
                               0xFFFFFFFE, 0xFFFFFFFF};
  for (uint32_t id = 0; id < 10; ++id) ids.push_back(id);
  for (size_t i = 0; i + 4 <= size && i < 16; i += 4) {
    uint32_t id;
    std::memcpy(&id, data + size - 4 - i, 4);
    ids.push_back(id);
    ids.push_back(id & 0xFF);
  }
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  DoubleLevelLanguageModelReader lm;
  const auto used = lm.LoadFromMemoryChunk(chunk, "");
  if (!used.ok()) return 0;
  Require(*used <= size + 7);

  const std::vector<uint32_t> ids = IdsToTry(&lm, data, size);
  for (uint64_t start : {lm.NullHistory(), lm.SentenceStartHistory()}) {
    uint64_t history = start;
    for (uint32_t id : ids) lm.Lookup(history, id, &history, nullptr);
    history = start;
    for (uint32_t id : ids) {
      lm.Lookup(history, id, nullptr, nullptr);
      lm.Lookup(history, id, &history, nullptr);
    }
  }
  std::vector<uint32_t> next_words;
  std::vector<float> scores;
  std::vector<int> orders;
  for (size_t i = 0; i < ids.size(); ++i) {
    for (int n = 1; n <= 3 && i + n <= ids.size(); ++n) {
      uint64_t history = 0;
      int found = 0;
      lm.LookupNGram(ids.data() + i, n, &history, &found);
      if (lm.has_lookup_nextwords()) {
        int count = 0;
        next_words.clear();
        scores.clear();
        orders.clear();
        lm.LookupNGramNextWordsContinuedBackoff(ids.data() + i, n, 5, &count, &next_words, &scores,
                                                &orders);
        Require(count >= 0);
      }
    }
  }
  for (uint32_t id : ids) lm.StringPiece2WordID(lm.WordID2String(id));
  lm.StringPiece2WordID("a");
  lm.StoredMaxOrder();
  return 0;
}
