/*
 * Loads a sparse word bigram model from a memory image and answers score look-ups on it. A load
 * first reads the word id table, then checks the data section's sizes, row order and trailing
 * magic, and only then points the reader's table views into that section. After loading, every
 * look-up reads those views. A stored bigram is found by binary search in its first word's row;
 * otherwise the first word's back-off level and the second word's unigram level are added, then
 * decoded. The default levels cover ids without a row, and the model registers under three type
 * names plus a class form.
 */
#include "i18n/input/engine/hmm/internal/storage/bigram_model_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/log/log.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// "margib" followed by two zero bytes, read as a little-endian 64-bit value.
constexpr uint64_t kMagic = 0x62696772616D;

// Logs the size found and the size needed as "size:required", for example "4:36", then returns
// `message` as an internal error.
absl::Status SizeError(size_t size, uint64_t required, const char* message) {
  LOG(ERROR) << "chunk doesn't have enough data: " << size << ":" << required;
  return absl::InternalError(message);
}

}  // namespace

// Delegates with false, so the word id table has no class-id slots.
BigramModelReader::BigramModelReader() : BigramModelReader(/*with_class_ids=*/false) {}

BigramModelReader::BigramModelReader(bool with_class_ids)
    : quantizer_(2), word_id_table_(with_class_ids) {}

BigramModelReader::~BigramModelReader() = default;

// The same reader, but its word id table is built with the class-id slots.
ClassBigramModelReader::ClassBigramModelReader() : BigramModelReader(/*with_class_ids=*/true) {}

std::string BigramModelReader::LMType() const {
  return "i18n_input.engine.hmm.BigramModelReader";
}

std::string BigramModelReader::WordID2String(uint32_t id) {
  std::string word;
  // An id the table cannot resolve gives an empty string rather than an error.
  if (!word_id_table_.GetWordString(id, &word)) word.clear();
  return word;
}

uint32_t BigramModelReader::VocSize() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::MAX_TERM_ID) + 1;
}
uint32_t BigramModelReader::MaxTermID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::MAX_TERM_ID);
}
uint32_t BigramModelReader::SentenceStartID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::SENTENCE_START_ID);
}
uint32_t BigramModelReader::SentenceEndID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::SENTENCE_END_ID);
}
uint32_t BigramModelReader::UnkID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::UNK_ID);
}
uint32_t BigramModelReader::NoneID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::NONE_ID);
}
uint32_t BigramModelReader::UnkNotInTestvocID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::UNK_NOT_IN_TESTVOC_ID);
}

uint64_t BigramModelReader::NullHistory() const { return kNullHistory; }
uint64_t BigramModelReader::SentenceStartHistory() const { return SentenceStartID(); }

bool BigramModelReader::FindHistory(const uint64_t& history, uint32_t* words, int* nwords) const {
  if (history == kNullHistory) {
    *nwords = 0;
    return true;
  }
  // Every real history is a single word id, so any value above the highest term id other than the
  // null history names no word.
  if (history > MaxTermID()) return false;
  words[0] = static_cast<uint32_t>(history);
  *nwords = 1;
  return true;
}

uint64_t BigramModelReader::GetHistoryFromNGram(const uint32_t* words, int nwords) {
  // Only the last id matters, because a bigram history holds one word.
  return nwords <= 0 ? kNullHistory : words[nwords - 1];
}

int BigramModelReader::StoredMaxOrder() const { return 2; }
int BigramModelReader::UsedMaxOrder() const { return -1; }
void BigramModelReader::SetMaxOrder(int /*order*/) {}
bool BigramModelReader::has_lookup_nextwords() const { return true; }
bool BigramModelReader::IsHistorySupported() const { return true; }
// Compares against the none id cached at load; before a load it holds WordIDTable::kInvalidWordID.
bool BigramModelReader::IsValidWordId(uint32_t id) const { return id != none_id_; }

uint32_t BigramModelReader::StringPiece2WordID(absl::string_view word) {
  return word_id_table_.GetWordId(word);
}

int32_t BigramModelReader::RowEnd(uint32_t w) const {
  int32_t end;
  // memcpy reads the four bytes without needing them to be aligned; entry w is at byte 4 * w of
  // the row-end table.
  std::memcpy(&end, row_ends_ + 4 * static_cast<size_t>(w), 4);
  return end;
}

uint16_t BigramModelReader::SuccessorId(uint32_t i) const {
  uint16_t id;
  std::memcpy(&id, successor_ids_ + 2 * static_cast<size_t>(i), 2);
  return id;
}

// Ids at or above the row count have no unigram of their own, and the sentence end borrows the
// sentence start's level when that word has a row.
uint8_t BigramModelReader::UnigramLevel(uint32_t w) const {
  if (w < row_count_) return unigrams_[w];
  if (w == SentenceEndID() && SentenceStartID() < row_count_) {
    return unigrams_[SentenceStartID()];
  }
  return default_unigram_;
}

bool BigramModelReader::GetScaledBigramScore(uint32_t w1, uint32_t w2, uint8_t* level) const {
  // The unknown word never has stored bigrams, and a first word without a row has no successor
  // list.
  if (w1 == unk_id_ || w2 == unk_id_ || w1 >= row_count_) return false;
  // Row w starts where row w - 1 ends, so with row ends {2, 2, 5} row 1 is empty and row 2 covers
  // successors 2 to 4.
  const uint32_t start = w1 == 0 ? 0 : static_cast<uint32_t>(RowEnd(w1 - 1));
  const uint32_t end = static_cast<uint32_t>(RowEnd(w1));
  // Successor ids are sorted within a row, so a w2 outside the row's first and last id is rejected
  // without searching.
  if (end <= start || w2 < SuccessorId(start) || w2 > SuccessorId(end - 1)) return false;
  uint32_t low = start;
  uint32_t high = end;
  // Lower-bound search: low ends at the first successor not less than w2, or at end.
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (SuccessorId(middle) < w2) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == end || SuccessorId(low) != w2) return false;
  *level = successor_levels_[low];
  return true;
}

float BigramModelReader::GetScaledConnectScore(const uint32_t* words, int nwords,
                                               int* nwords_found) {
  uint8_t level = 0;
  // Only a second word that has a row of its own is searched for; any other pair falls through to
  // back-off.
  if (words[0] < row_count_ && words[1] < row_count_ &&
      GetScaledBigramScore(words[0], words[1], &level)) {
    if (nwords_found != nullptr) *nwords_found = 2;
    return Score(level);
  }
  return GetScaledBackoffScore(words, nwords, kNullHistory, nwords_found);
}

float BigramModelReader::GetScaledConnectScoreNoBackoff(const uint32_t* words, int /*nwords*/,
                                                        uint64_t /*history*/,
                                                        int* nwords_found) {
  uint8_t level = 0;
  if (words[0] < row_count_ && words[1] < row_count_ &&
      GetScaledBigramScore(words[0], words[1], &level)) {
    if (nwords_found != nullptr) *nwords_found = 2;
    return Score(level);
  }
  if (nwords_found != nullptr) *nwords_found = 0;
  return 0.0f;
}

float BigramModelReader::GetScaledBackoffScore(const uint32_t* words, int /*nwords*/,
                                               uint64_t /*history*/, int* nwords_found) {
  const uint32_t p = words[0];
  // Back-off found 1 means the previous word had its own back-off level; ids without a row use the
  // default level and report 0.
  if (nwords_found != nullptr) *nwords_found = p < row_count_ ? 1 : 0;
  const unsigned backoff = p < row_count_ ? backoffs_[p] : default_backoff_;
  // The sum is taken in unsigned before decoding, so two byte levels such as 100 + 200 give level
  // 300 and do not wrap.
  return Score(backoff + UnigramLevel(words[1]));
}

float BigramModelReader::GetScaledUnigramScore(uint32_t word, int* nwords_found) {
  // `nwords_found` is left untouched for a word without a row; LookupNGram zeroes it first.
  if (word < row_count_ && nwords_found != nullptr) *nwords_found = 1;
  return Score(word < row_count_ ? unigrams_[word] : default_unigram_);
}

float BigramModelReader::LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                                     int* nwords_found) {
  // Zeroed first so that every path leaves a defined count, including the unigram path that sets
  // it only for words with a row.
  if (nwords_found != nullptr) *nwords_found = 0;
  if (nwords == 1) {
    if (history != nullptr) *history = words[0];
    return GetScaledUnigramScore(words[0], nwords_found);
  }
  if (nwords == 2) {
    if (history != nullptr) *history = words[1];
    return GetScaledConnectScore(words, 2, nwords_found);
  }
  return 0.0f;
}

float BigramModelReader::Lookup(const uint64_t& history, uint32_t word, uint64_t* new_history,
                                int* nwords_found) {
  // The null history means no previous word, so the word is scored as a unigram.
  if (history == kNullHistory) return LookupNGram(&word, 1, new_history, nwords_found);
  if (nwords_found != nullptr) *nwords_found = 0;
  if (new_history != nullptr) *new_history = word;
  // Any history other than the null one is a word id, so truncating to 32 bits keeps it whole.
  const uint32_t words[2] = {static_cast<uint32_t>(history), word};
  return GetScaledConnectScore(words, 2, nwords_found);
}

void BigramModelReader::LookupNGramNextWordsContinuedBackoff(
    const uint32_t* words, int nwords, int max_words, int* count,
    std::vector<uint32_t>* next_words, std::vector<float>* scores, std::vector<int>* orders) {
  if (count != nullptr) *count = 0;
  if (nwords < 1) return;
  const uint32_t w = words[nwords - 1];
  // The unknown word and ids without a row have no successors, so the outputs are left as they
  // were.
  if (w == unk_id_ || w >= row_count_) return;
  const uint32_t start = w == 0 ? 0 : static_cast<uint32_t>(RowEnd(w - 1));
  const uint32_t end = static_cast<uint32_t>(RowEnd(w));
  if (end <= start) return;
  std::vector<std::pair<uint8_t, uint32_t>> row;
  row.reserve(end - start);
  for (uint32_t i = start; i < end; ++i) row.emplace_back(successor_levels_[i], SuccessorId(i));
  // A max_words of zero or below asks for the whole row.
  const size_t k = max_words <= 0 ? row.size() : std::min<size_t>(max_words, row.size());
  // Pairs sort by level first, so the lowest cost comes first and equal levels are ordered by the
  // lower id.
  std::partial_sort(row.begin(), row.begin() + k, row.end());
  // The outputs are cleared only here, after every early return, so an empty row leaves the
  // caller's vectors intact.
  next_words->clear();
  scores->clear();
  for (size_t i = 0; i < k; ++i) {
    next_words->push_back(row[i].second);
    scores->push_back(Score(row[i].first));
  }
  if (count != nullptr) *count = static_cast<int>(k);
  if (orders != nullptr) orders->assign(k, 2);
}

absl::StatusOr<size_t> BigramModelReader::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                              const std::string& /*options*/) {
  // The word id table starts the image; its size is where the data section begins.
  const absl::StatusOr<size_t> table_size = word_id_table_.LoadFromMemoryChunk(chunk, "");
  if (!table_size.ok()) return absl::InternalError("[BigramModelReader] Empty chunk.");
  unk_id_ = UnkID();
  none_id_ = NoneID();
  max_term_id_ = MaxTermID();
  size_t offset = *table_size;
  // Clamped to zero when the table claims more bytes than the chunk holds, so the sub-chunk
  // request cannot underflow.
  const size_t rest = offset <= chunk.GetSize() ? chunk.GetSize() - offset : 0;
  MemoryChunk data;
  // The data section starts on an 8-byte boundary; the call moves `offset`, and its final value is
  // what the load returns.
  if (!buffer_utils::GetSubMemoryChunkAligned(chunk, rest, 8, &offset, &data)) {
    return absl::InternalError("[BigramModelReader] Failed to load the data sub chunk.");
  }
  const size_t size = data.GetSize();
  const char* base = data.GetConstBasePointer();
  if (size < 4) {
    return SizeError(size, 4, "[BigramModelReader] Insufficient data to load bigram num limit.");
  }
  uint32_t n = 0;
  std::memcpy(&n, base, 4);
  // 4 bytes of N, 4N bytes of row ends, 2 bytes of defaults, N bytes of unigrams and N of
  // back-offs: with N = 5 that is 36.
  const uint64_t tables_end = 6 * uint64_t{n} + 6;
  if (size < tables_end) {
    return SizeError(size, tables_end,
                     "[BigramModelReader] Insufficient data to load offset, unigram and backoff "
                     "tables.");
  }
  // Row ends must ascend from 0: a falling end would make a row negative or let a later row
  // pass E.
  int32_t previous_end = 0;
  // Ascending ends starting from zero also rule out negative ends, so the last end is the
  // successor count E that sizes the remaining tables.
  for (uint32_t w = 0; w < n; ++w) {
    int32_t end;
    std::memcpy(&end, base + 4 + 4 * static_cast<size_t>(w), 4);
    if (end < previous_end) {
      return absl::InternalError("[BigramModelReader] Row ends of the bigram table fall.");
    }
    previous_end = end;
  }
  const uint64_t e = static_cast<uint64_t>(previous_end);
  // E successors of 2 id bytes and 1 level byte each; with N = 5 and E = 6, that is 36 + 18 = 54.
  const uint64_t levels_end = tables_end + 3 * e;
  if (size < levels_end) {
    return SizeError(size, levels_end,
                     "[BigramModelReader] Insufficient data to load w2 index and conditional prob "
                     "table.");
  }
  // The magic sits after zero padding to the next multiple of 8, measured from the data section's
  // start: 54 pads to 56.
  const uint64_t magic_at = levels_end + buffer_utils::PaddingSize(levels_end, 8);
  if (magic_at + 8 > size) {
    return absl::InternalError("[BigramModelReader] Insufficient data to load magic number.");
  }
  uint64_t magic = 0;
  std::memcpy(&magic, base + magic_at, 8);
  if (magic != kMagic) {
    return absl::InternalError("[BigramModelReader] Unexpected bigram model magic string.");
  }
  // The views are set only once every check has passed; data_ keeps the section's chunk alongside
  // the pointers into it.
  data_ = data;
  row_count_ = n;
  row_ends_ = base + 4;
  // The two default bytes follow the N row ends.
  default_unigram_ = static_cast<uint8_t>(base[4 + 4 * static_cast<size_t>(n)]);
  default_backoff_ = static_cast<uint8_t>(base[5 + 4 * static_cast<size_t>(n)]);
  unigrams_ = reinterpret_cast<const uint8_t*>(base) + 6 + 4 * static_cast<size_t>(n);
  backoffs_ = unigrams_ + n;
  successor_ids_ = base + tables_end;
  // The levels follow the 2E bytes of successor ids.
  successor_levels_ = reinterpret_cast<const uint8_t*>(base) + tables_end + 2 * e;
  return offset;
}

absl::Status BigramModelReader::LoadFromFile(const std::string& path,
                                             const std::string& options) {
  MemoryChunk chunk;
  // The file is mapped read-only rather than copied.
  if (!::i18n_input::engine::storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &chunk)) {
    return absl::InternalError("[BigramModelReader] Create memory chunk from file failed.");
  }
  // The byte count is dropped; only success or failure is returned.
  return LoadFromMemoryChunk(chunk, options).status();
}

// Registered as "BigramModelReader", with "BigramModel" as its type name.
REGISTER_DATA_MODEL("BigramModelReader", BigramModelReader, "BigramModel");
// The reader's second alias, the name the data-type table uses.
static const auto kSimpleBigramModelAlias = [] {
  DataModelInterfaceAliasRegisterer::Insert("SimpleBigramModel", "BigramModelReader", __FILE__);
  return 0;
}();
REGISTER_DATA_MODEL("ClassBigramModelReader", ClassBigramModelReader, "ClassBigramModel");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
