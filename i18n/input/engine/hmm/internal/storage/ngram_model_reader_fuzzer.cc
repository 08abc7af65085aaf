// Loads arbitrary bytes with every registered n-gram language-model reader and, when a load
// succeeds, looks words up: n-grams of one to four ids, chains of history look-ups (for readers
// whose histories work, each from the history the reader handed out) and next-word lists. Nothing
// may crash, hang or read outside the input (the bytes sit in a heap block of exactly their size).
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"

namespace {

using ::i18n_input::engine::MemoryChunk;
using ::i18n_input::engine::hmm::DataModelFactory;
using ::i18n_input::engine::hmm::DataModelInterface;
using ::i18n_input::engine::hmm::LanguageModelReaderBase;

constexpr const char* kReaders[] = {
    "ArrayBigramModelReader",        "BigramModelReader",
    "ClassBigramModelReader",        "ClassNGramModelReader",
    "ComposedNGramModelReader",      "Louds8NgramModelReader",
    "Louds16NgramModelReader",       "CompactLoudsNgramModelReader",
    "LoudsReverse8NgramModelReader", "LoudsReverse16NgramModelReader",
    "CompactLoudsReverseNgramModelReader"};

void Require(bool condition) {
  if (!condition) std::abort();
}

// Ids worth looking up: small ones, the special ones, the edges of the vocabulary and of the
// label widths, and a few taken from the input's last bytes.
std::vector<uint32_t> IdsToTry(LanguageModelReaderBase* lm, const uint8_t* data, size_t size) {
  std::vector<uint32_t> ids = {0,
                               1,
                               2,
                               3,
                               4,
                               lm->MaxTermID(),
                               lm->MaxTermID() + 1,
                               lm->UnkID(),
                               lm->SentenceStartID(),
                               lm->SentenceEndID(),
                               255,
                               256,
                               300,
                               65536,
                               (1u << 23) | (5u << 8) | 40,
                               0xFFFFFFFF};
  for (size_t i = 0; i + 4 <= size && i < 16; i += 4) {
    uint32_t id;
    std::memcpy(&id, data + size - 4 - i, 4);
    ids.push_back(id);
    ids.push_back(id & 0xFF);
  }
  return ids;
}

void LookUp(LanguageModelReaderBase* lm, const std::vector<uint32_t>& ids) {
  for (size_t i = 0; i < ids.size(); ++i) {
    for (int n = 1; n <= 4 && i + n <= ids.size(); ++n) {
      uint64_t history = 0;
      int found = 0;
      lm->LookupNGram(ids.data() + i, n, &history, &found);
    }
  }
  if (lm->IsHistorySupported()) {
    for (uint64_t start : {lm->NullHistory(), lm->SentenceStartHistory()}) {
      uint64_t history = start;
      for (uint32_t id : ids) lm->Lookup(history, id, &history, nullptr);
    }
  }
  if (lm->has_lookup_nextwords()) {
    std::vector<uint32_t> words;
    std::vector<float> scores;
    std::vector<int> orders;
    int count = 0;
    for (int max_words : {0, 1, 3, 100}) {
      for (size_t i = 0; i + 3 <= ids.size(); i += 3) {
        lm->LookupNGramNextWordsContinuedBackoff(ids.data() + i, 3, max_words, &count, &words,
                                                 &scores, &orders);
        Require(count >= 0 && static_cast<size_t>(count) <= words.size());
        Require(words.size() == scores.size());
        words.clear();
        scores.clear();
        orders.clear();
      }
    }
  }
  for (uint32_t id : ids) lm->WordID2String(id);
  lm->StringPiece2WordID("a");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryChunk chunk;
  if (!::i18n_input::engine::memory_chunk_utils::ResizeAndCopy(data, size, 0, &chunk)) return 0;
  for (const char* name : kReaders) {
    std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(name));
    auto* lm = dynamic_cast<LanguageModelReaderBase*>(model.get());
    Require(lm != nullptr);
    const absl::StatusOr<size_t> used = lm->LoadFromMemoryChunk(chunk, "");
    if (!used.ok()) continue;
    Require(*used <= size + 7);
    LookUp(lm, IdsToTry(lm, data, size));
  }
  return 0;
}
