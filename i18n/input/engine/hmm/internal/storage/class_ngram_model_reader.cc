/*
 * Scores word sequences with a class-based bigram model whose bigrams, vocabulary and special ids
 * come from an internal ClassBigramModelReader, to which most methods forward. LoadFromMemoryChunk
 * reads a metadata string, then the word-to-class map through LoadWordToClassMap, then the
 * internal model, and only then sets max_term_id_ and unk_id_. LookupNGram and GetWordClassId use
 * max_term_id_ to tell mapped words from ids that encode their own class. LookupNGram tries the
 * word bigram, then the class bigram plus the in-class cost, then back-off.
 */
#include "i18n/input/engine/hmm/internal/storage/class_ngram_model_reader.h"

#include <cstring>
#include <utility>

#include "absl/log/log.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The in-class cost of the unknown word.
constexpr float kUnknownWordInClassScore = -20.0f;
// Encoded class members above the vocabulary.
constexpr uint32_t kEncodedClassBit = 1u << 23;

}  // namespace

// quantizer_ decodes the 8-bit in-class levels; internal_ starts non-null so the forwarding
// methods never dereference null before a load.
ClassNGramModelReader::ClassNGramModelReader()
    : quantizer_(1), internal_(std::make_unique<ClassBigramModelReader>()) {}

ClassNGramModelReader::~ClassNGramModelReader() = default;

std::string ClassNGramModelReader::LMType() const {
  return "i18n_input.engine.hmm.ClassNgramModelReader";
}

std::string ClassNGramModelReader::WordID2String(uint32_t id) {
  return internal_->WordID2String(id);
}
uint32_t ClassNGramModelReader::VocSize() const { return internal_->VocSize(); }
uint32_t ClassNGramModelReader::MaxTermID() const { return max_term_id_; }
uint32_t ClassNGramModelReader::SentenceStartID() const { return internal_->SentenceStartID(); }
uint32_t ClassNGramModelReader::SentenceEndID() const { return internal_->SentenceEndID(); }
uint32_t ClassNGramModelReader::UnkID() const { return internal_->UnkID(); }
uint32_t ClassNGramModelReader::NoneID() const { return internal_->NoneID(); }
uint32_t ClassNGramModelReader::UnkNotInTestvocID() const {
  return internal_->UnkNotInTestvocID();
}
uint64_t ClassNGramModelReader::NullHistory() const { return internal_->NullHistory(); }
uint64_t ClassNGramModelReader::SentenceStartHistory() const {
  return internal_->SentenceStartHistory();
}
bool ClassNGramModelReader::FindHistory(const uint64_t& history, uint32_t* words,
                                        int* nwords) const {
  return internal_->FindHistory(history, words, nwords);
}
uint64_t ClassNGramModelReader::GetHistoryFromNGram(const uint32_t* words, int nwords) {
  return internal_->GetHistoryFromNGram(words, nwords);
}
int ClassNGramModelReader::StoredMaxOrder() const { return internal_->StoredMaxOrder(); }
int ClassNGramModelReader::UsedMaxOrder() const { return internal_->UsedMaxOrder(); }
void ClassNGramModelReader::SetMaxOrder(int order) { internal_->SetMaxOrder(order); }
bool ClassNGramModelReader::has_lookup_nextwords() const {
  return internal_->has_lookup_nextwords();
}
uint32_t ClassNGramModelReader::StringPiece2WordID(absl::string_view word) {
  return internal_->StringPiece2WordID(word);
}
// Only NoneID() is rejected, so ids above MaxTermID(), which LookupNGram decodes as encoded
// classes, pass.
bool ClassNGramModelReader::IsValidWordId(uint32_t id) const { return id != NoneID(); }

uint32_t ClassNGramModelReader::GetWordClassId(uint32_t word) const {
  // Ids above the vocabulary carry their class: with first class 500, code 0x800312 gives class
  // 500 + 3 and level 0x12.
  if (word > max_term_id_) {
    uint32_t class_id = 0;
    float score = 0;
    DecodeClassID(word, &class_id, &score);
    return class_id;
  }
  int16_t delta;
  // The 16-bit delta is copied byte-wise because the map is taken with alignment 1; the class is
  // first_class_id_ minus the signed delta, so first 500 with delta 3 gives 497, and delta -2
  // gives 502 through unsigned wraparound.
  std::memcpy(&delta, class_deltas_ + 2 * static_cast<size_t>(word), 2);
  return first_class_id_ - static_cast<uint32_t>(static_cast<int32_t>(delta));
}

// Bits 8 to 18 are added to first_class_id_ and bits 0 to 7 are the level; bits 19 to 22 and above
// 23 are ignored.
void ClassNGramModelReader::DecodeClassID(uint32_t code, uint32_t* class_id, float* score) const {
  // Without bit 23 the code names the first class at level 0.
  if ((code & kEncodedClassBit) == 0) {
    *class_id = first_class_id_;
    *score = -quantizer_.Decode(0);
    return;
  }
  *class_id = first_class_id_ + ((code >> 8) & 0x7FF);
  *score = -quantizer_.Decode(code & 0xFF);
}

float ClassNGramModelReader::LookupNGram(const uint32_t* words, int nwords,
                                         uint64_t* /*history*/, int* nwords_found) {
  // nwords_found is reset so it reads 0 when nothing is found or nwords is below 1.
  if (nwords_found != nullptr) *nwords_found = 0;
  if (nwords < 1) return 0.0f;
  // A single id is scored by the internal unigram alone, with no class fallback.
  if (nwords == 1) return internal_->GetScaledUnigramScore(words[0], nwords_found);
  // The stored order is 2: only the last two ids count.
  const uint32_t* bigram = words + nwords - 2;
  // Only the last id can be replaced by its class; the previous id stays as the first word of the
  // class bigram.
  const uint32_t w = bigram[1];
  uint32_t class_bigram[2] = {bigram[0], 0};
  float in_class_score = 0;
  // Mapped words try their own bigram first; a score of 0 from the internal model is taken as no
  // bigram.
  if (w <= max_term_id_) {
    const float score =
        internal_->GetScaledConnectScoreNoBackoff(bigram, 2, NullHistory(), nwords_found);
    if (score != 0.0f) return score;
    class_bigram[1] = GetWordClassId(w);
    // The unknown word gets a fixed in-class cost instead of its stored level.
    in_class_score =
        w == unk_id_ ? kUnknownWordInClassScore : -quantizer_.Decode(InClassLevel(w));
  } else {
    // An id above the vocabulary skips the word bigram and goes straight to its encoded class and
    // level.
    DecodeClassID(w, &class_bigram[1], &in_class_score);
  }
  const float class_score =
      internal_->GetScaledConnectScoreNoBackoff(class_bigram, 2, NullHistory(), nwords_found);
  // A class-bigram hit is summed with the in-class score; a miss falls back to back-off on the
  // original word bigram, not on the class bigram.
  if (class_score != 0.0f) return class_score + in_class_score;
  return internal_->GetScaledBackoffScore(bigram, 2, NullHistory(), nwords_found);
}

void ClassNGramModelReader::LookupNGramNextWordsContinuedBackoff(
    const uint32_t* words, int nwords, int max_words, int* count,
    std::vector<uint32_t>* next_words, std::vector<float>* scores, std::vector<int>* orders) {
  std::vector<uint32_t> candidates;
  std::vector<float> candidate_scores;
  std::vector<int> candidate_orders;
  int candidate_count = 0;
  // Orders are requested from the internal model only when the caller wants them.
  internal_->LookupNGramNextWordsContinuedBackoff(words, nwords, max_words, &candidate_count,
                                                  &candidates, &candidate_scores,
                                                  orders != nullptr ? &candidate_orders : nullptr);
  int appended = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    // Class ids share the internal vocabulary and are dropped; IsClassId's unsigned subtraction
    // wraps ids below first_class_id_ so they fail the range test.
    if (IsClassId(candidates[i])) continue;
    next_words->push_back(candidates[i]);
    scores->push_back(candidate_scores[i]);
    // The size check keeps a short orders list from being read past its end.
    if (orders != nullptr && i < candidate_orders.size()) orders->push_back(candidate_orders[i]);
    ++appended;
  }
  // count is the number appended, not candidate_count, because class ids were removed.
  if (count != nullptr) *count = appended;
}

absl::Status ClassNGramModelReader::LoadWordToClassMap(const MemoryChunk& chunk, size_t* offset) {
  const absl::Status failed =
      absl::InternalError("[ClassNGramModelReader] Load word to class map failed.");
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  const size_t start = *offset;
  uint32_t header[3];
  // The header is three u32: highest mapped word id T, first class id and class count.
  if (!buffer_utils::ReadFromPtr(base, size, sizeof(header), offset, header)) return failed;
  // Three bytes per word; T + 1 is counted in 64 bits.
  const uint64_t map_size = 3 * (uint64_t{header[0]} + 1);
  MemoryChunk map;
  // The map's length is compared with the bytes left before the sub-chunk is taken; T = 4 needs 15
  // bytes.
  if (map_size > size - *offset ||
      !buffer_utils::GetSubMemoryChunkAligned(chunk, map_size, 1, offset, &map)) {
    return failed;
  }
  *offset += buffer_utils::PaddingSize(*offset - start, 8);
  // The padding above is counted from where the header began: T = 4 takes 12 + 15 = 27 bytes,
  // padded by 5 to 32. Fields are set only once every read has succeeded.
  map_max_word_id_ = header[0];
  first_class_id_ = header[1];
  class_count_ = header[2];
  word_to_class_map_ = map;
  class_deltas_ = map.GetConstBasePointer();
  // Levels follow the T + 1 two-byte deltas, so T = 4 puts them 10 bytes into the map.
  in_class_levels_ =
      reinterpret_cast<const uint8_t*>(class_deltas_) + 2 * (uint64_t{map_max_word_id_} + 1);
  VLOG(1) << "max_term_id = " << map_max_word_id_ << ", first_class_id_ = " << first_class_id_
          << ", class_num_ = " << class_count_;
  VLOG(1) << "bytes read = " << *offset - start;
  VLOG(2) << "word to class map takes" << *offset - start;
  return absl::OkStatus();
}

absl::StatusOr<size_t> ClassNGramModelReader::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                  const std::string& /*options*/) {
  size_t offset = 0;
  std::string serialized_metadata;
  // The metadata is a length-prefixed string, aligned to 8.
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &offset, &serialized_metadata)) {
    return absl::InternalError("[ClassNGramModelReader] Can't read meta data string.");
  }
  if (!metadata_.ParseFromString(serialized_metadata)) {
    return absl::InternalError("[ClassNGramModelReader] Can't parse meta data.");
  }
  // Keeps the map load from starting at an offset past the chunk.
  if (offset > chunk.GetSize()) {
    return absl::InternalError("[ClassNGramModelReader] Load word to class map failed.");
  }
  const absl::Status map_status = LoadWordToClassMap(chunk, &offset);
  if (!map_status.ok()) return map_status;
  // Only a ClassBigramModel internal model is accepted.
  if (metadata_.internal_model_type() != "ClassBigramModel") {
    return absl::InternalError("[ClassNGramModelReader] Incorrect internal model type.");
  }
  auto internal = std::make_unique<ClassBigramModelReader>();
  // The start is clamped to the chunk size so the sub-chunk length cannot underflow.
  const size_t internal_start = offset <= chunk.GetSize() ? offset : chunk.GetSize();
  const absl::StatusOr<size_t> used = internal->LoadFromMemoryChunk(
      chunk.GetSubChunk(internal_start, chunk.GetSize() - internal_start), "");
  if (!used.ok()) return used.status();
  VLOG(2) << "internal lm takes " << *used << " bytes.";
  // Every word of the internal vocabulary needs a class; a highest id of 0xFFFFFFFF never fits.
  if (internal->MaxTermID() > map_max_word_id_) {
    return absl::InternalError(
        "[ClassNGramModelReader] Word to class map does not cover the vocabulary.");
  }
  // The internal model replaces the old one only after it loaded and passed the coverage check.
  internal_ = std::move(internal);
  max_term_id_ = internal_->MaxTermID();
  unk_id_ = internal_->UnkID();
  // The result covers the metadata, the map, the internal image and padding to 8: offset 32 plus
  // 100 bytes gives 132, padded to 136.
  const size_t end = offset + *used;
  return end + buffer_utils::PaddingSize(end, 8);
}

absl::Status ClassNGramModelReader::LoadFromFile(const std::string& /*path*/,
                                                 const std::string& /*options*/) {
  return absl::UnimplementedError("[ClassNGramModelReader] LoadFromFile not implemented.");
}

REGISTER_DATA_MODEL("ClassNGramModelReader", ClassNGramModelReader, "ClassNGramModel");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
