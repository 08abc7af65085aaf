/*
 * Reads a bigram language model laid out as a word id table followed by three byte arrays. The
 * arrays hold V × V bigram levels indexed by previous word × V + word, then V unigram levels, then
 * V back-off levels, where V is the highest term id plus one. A level of 255 means absent; other
 * levels become scores through the quantizer, negated. LoadFromMemoryChunk must succeed before any
 * lookup, since it sets the ids and the array pointers into the chunk. LookupNGram uses only the
 * last two words and keeps no history.
 */
#include "i18n/input/engine/hmm/internal/storage/array_bigram_model_reader.h"

#include "absl/log/check.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Marks an absent bigram, unigram or back-off.
constexpr uint8_t kAbsent = 255;
// The score of a word that no table holds.
constexpr float kNoScore = -100.0f;

}  // namespace

ArrayBigramModelReader::ArrayBigramModelReader() : word_id_table_(/*with_class_ids=*/false) {}
ArrayBigramModelReader::~ArrayBigramModelReader() = default;

std::string ArrayBigramModelReader::LMType() const {
  return "i18n_input.engine.hmm.ArrayBigramModelReader";
}

std::string ArrayBigramModelReader::WordID2String(uint32_t id) {
  std::string word;
  // An id the table cannot resolve gives the empty string.
  if (!word_id_table_.GetWordString(id, &word)) word.clear();
  return word;
}

uint32_t ArrayBigramModelReader::VocSize() const { return max_term_id_ + 1; }
uint32_t ArrayBigramModelReader::MaxTermID() const { return max_term_id_; }
uint32_t ArrayBigramModelReader::SentenceStartID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::SENTENCE_START_ID);
}
uint32_t ArrayBigramModelReader::SentenceEndID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::SENTENCE_END_ID);
}
uint32_t ArrayBigramModelReader::UnkID() const { return unk_id_; }
uint32_t ArrayBigramModelReader::NoneID() const { return none_id_; }
uint32_t ArrayBigramModelReader::UnkNotInTestvocID() const {
  return word_id_table_.GetSpecialWordID(WordIDTable::UNK_NOT_IN_TESTVOC_ID);
}

// No histories are kept: both history ids are 0 and FindHistory finds none.
uint64_t ArrayBigramModelReader::NullHistory() const { return 0; }
uint64_t ArrayBigramModelReader::SentenceStartHistory() const { return 0; }
bool ArrayBigramModelReader::FindHistory(const uint64_t& /*history*/, uint32_t* /*words*/,
                                         int* /*nwords*/) const {
  return false;
}
uint64_t ArrayBigramModelReader::GetHistoryFromNGram(const uint32_t* /*words*/, int /*nwords*/) {
  return 0;
}
int ArrayBigramModelReader::StoredMaxOrder() const { return 2; }
// No order limit is applied: UsedMaxOrder answers -1 and SetMaxOrder ignores its argument.
int ArrayBigramModelReader::UsedMaxOrder() const { return -1; }
void ArrayBigramModelReader::SetMaxOrder(int /*order*/) {}

// Only the none id is rejected; ids above the highest term id still pass and are read as the
// unknown word in lookups.
bool ArrayBigramModelReader::IsValidWordId(uint32_t id) const { return id != none_id_; }

uint32_t ArrayBigramModelReader::StringPiece2WordID(absl::string_view word) {
  return word_id_table_.GetWordId(word);
}

float ArrayBigramModelReader::Score(uint8_t level) const { return -quantizer_->Decode(level); }

// Folds out-of-vocabulary ids onto the unknown word, whose row the load requires to exist.
uint32_t ArrayBigramModelReader::InVocabulary(uint32_t id) const {
  return id > max_term_id_ ? unk_id_ : id;
}

float ArrayBigramModelReader::LookupNGram(const uint32_t* words, int nwords,
                                          uint64_t* /*history*/, int* nwords_found) {
  // Aborts for zero words, which would otherwise index words[-1].
  CHECK_GE(nwords, 1);
  const uint64_t v = VocSize();
  const uint32_t w = InVocabulary(words[nwords - 1]);
  const uint8_t unigram = unigrams_[w];
  // The unknown word's own unigram never counts as a match, even when stored.
  const int unigram_matched = (w != unk_id_ && unigram != kAbsent) ? 1 : 0;
  if (nwords == 1) {
    if (nwords_found != nullptr) *nwords_found = unigram_matched;
    return unigram == kAbsent ? kNoScore : Score(unigram);
  }
  const uint32_t p = InVocabulary(words[nwords - 2]);
  const uint8_t bigram = bigrams_[p * v + w];
  if (bigram != kAbsent) {
    // A stored bigram counts both words only when neither is unknown; it counts 0 if the word is
    // unknown and 1 if only the previous word is.
    if (nwords_found != nullptr) *nwords_found = w == unk_id_ ? 0 : (p == unk_id_ ? 1 : 2);
    return Score(bigram);
  }
  if (nwords_found != nullptr) *nwords_found = unigram_matched;
  // Back-off adds the previous word's back-off score (0 when absent) to the word's unigram score
  // (-100 when absent); for example, a back-off of -0.5 and a unigram of -3 give -3.5.
  const uint8_t backoff = backoffs_[p];
  return (backoff == kAbsent ? 0.0f : Score(backoff)) +
         (unigram == kAbsent ? kNoScore : Score(unigram));
}

void ArrayBigramModelReader::LookupNGramNextWordsContinuedBackoff(
    const uint32_t* /*words*/, int /*nwords*/, int /*max_words*/, int* /*count*/,
    std::vector<uint32_t>* /*next_words*/, std::vector<float>* /*scores*/,
    std::vector<int>* /*orders*/) {}

absl::StatusOr<size_t> ArrayBigramModelReader::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                   const std::string& /*options*/) {
  quantizer_ = std::make_unique<Quantizer>(2);
  const absl::StatusOr<size_t> table_size = word_id_table_.LoadFromMemoryChunk(chunk, "");
  if (!table_size.ok()) {
    return absl::InternalError("[ArrayBigramModelReader] Failed to load word id table.");
  }
  max_term_id_ = word_id_table_.GetSpecialWordID(WordIDTable::MAX_TERM_ID);
  none_id_ = word_id_table_.GetSpecialWordID(WordIDTable::NONE_ID);
  unk_id_ = word_id_table_.GetSpecialWordID(WordIDTable::UNK_ID);
  // Without a highest id V would wrap to 0, and out-of-vocabulary ids are read as the unknown
  // word, which must therefore have a row.
  if (max_term_id_ == WordIDTable::kInvalidWordID || unk_id_ > max_term_id_) {
    return absl::InternalError(
        "[ArrayBigramModelReader] Word id table lacks a valid highest or unknown word id.");
  }
  const uint64_t v = VocSize();
  // If the table claims more than the chunk holds, remaining is 0, which then fails the size
  // check.
  const uint64_t remaining = *table_size <= chunk.GetSize() ? chunk.GetSize() - *table_size : 0;
  // V * (V + 2) bytes, compared without overflow.
  if (v + 2 > remaining || v > remaining / (v + 2)) {
    return absl::InternalError(
        "[ArrayBigramModelReader] Insufficient chunk to load language model. ");
  }
  const uint8_t* base = reinterpret_cast<const uint8_t*>(chunk.GetConstBasePointer());
  // For V = 3 the arrays take 3 × 5 = 15 bytes: 9 bigram bytes, then 3 unigram bytes at offset 9,
  // then 3 back-off bytes at offset 12.
  bigrams_ = base + *table_size;
  unigrams_ = bigrams_ + v * v;
  backoffs_ = unigrams_ + v;
  // Keeps the chunk that the three array pointers point into.
  chunk_ = chunk;
  // The bytes consumed: the id table plus V(V + 2).
  return *table_size + v * (v + 2);
}

// Only images already in memory are accepted; this always answers Unimplemented.
absl::Status ArrayBigramModelReader::LoadFromFile(const std::string& /*path*/,
                                                  const std::string& /*options*/) {
  return absl::UnimplementedError("[ArrayBigramModelReader] LoadFromFile is not supported.");
}

// Makes the reader creatable by the name "ArrayBigramModelReader" through the data model factory.
REGISTER_DATA_MODEL("ArrayBigramModelReader", ArrayBigramModelReader, "ArrayBigramModel");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
