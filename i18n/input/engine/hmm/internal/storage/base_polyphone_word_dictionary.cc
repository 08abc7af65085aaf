/*
 * Loads a polyphone word dictionary image: an aligned metadata string followed by three
 * length-prefixed tables. The load checks the tables against the metadata before it keeps
 * anything, so a failed load leaves the previous tables in place. GetGenerationScore finds a
 * word's character record by a linear scan, takes its word records from its first index up to the
 * next character's, and matches each record on three context ids and then on the token. Persist
 * writes the same layout back, and GetSerializedSizeInBytes computes the size of what it writes.
 */
#include "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.h"

#include <cmath>
#include <cstring>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Every section of the image starts and ends on this boundary, both when reading and when writing.
constexpr size_t kAlignment = 8;
// Probabilities are stored as integers scaled by this value: 2500 means 0.25.
constexpr uint32_t kProbabilityScale = 10000;

// Copies the bytes instead of casting the pointer, so a field at any offset can be read; the value
// is taken in host byte order.
template <typename Int>
Int ReadAt(const char* at) {
  Int value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

// n plus buffer_utils' padding for kAlignment, which is how each section's size is counted in
// GetSerializedSizeInBytes.
size_t Padded(size_t n) { return n + buffer_utils::PaddingSize(n, kAlignment); }

// Whether the tables can hold N character and M word records, and the first indices rise
// within [0, M]: the lookups rely on both.
bool TablesMatchMetadata(const proto::PolyphoneWordDictionaryMetaData& metadata,
                         const MemoryChunk& characters, const MemoryChunk& words) {
  const int64_t n = metadata.character_count();
  const int64_t m = metadata.word_count();
  // The counts are compared by dividing the table sizes, which avoids multiplying a large count.
  // Example: a 35-byte character table holds 35 / 12 = 2 records, so a metadata count of 3 is
  // refused.
  if (n < 0 || m < 0 ||
      static_cast<uint64_t>(n) >
          characters.GetSize() / BasePolyphoneWordDictionary::kCharacterRecordSize ||
      static_cast<uint64_t>(m) > words.GetSize() / BasePolyphoneWordDictionary::kWordRecordSize) {
    return false;
  }
  // Starting at 0 refuses negative first indices. Requiring each index to be at least the one
  // before and at most m keeps every range [first, next first) inside the word table. Firsts 2
  // then 1 fail, and so does a first of 3 when m is 2.
  int32_t previous = 0;
  for (int64_t i = 0; i < n; ++i) {
    // Field 1 (byte 4) of each 12-byte record is the first word record index.
    const int32_t first =
        ReadAt<int32_t>(characters.GetConstBasePointer() +
                        i * BasePolyphoneWordDictionary::kCharacterRecordSize + 4);
    if (first < previous || first > m) return false;
    previous = first;
  }
  return true;
}

}  // namespace

BasePolyphoneWordDictionary::BasePolyphoneWordDictionary() = default;

BasePolyphoneWordDictionary::BasePolyphoneWordDictionary(
    const proto::PolyphoneWordDictionaryMetaData& metadata, const MemoryChunk& characters,
    const MemoryChunk& words, const MemoryChunk& tokens)
    : metadata_(metadata),
      characters_chunk_(characters),
      characters_(characters_chunk_.GetConstBasePointer()),
      words_chunk_(words),
      words_(words_chunk_.GetConstBasePointer()),
      src_tokens_chunk_(tokens) {}

BasePolyphoneWordDictionary::~BasePolyphoneWordDictionary() = default;

std::string BasePolyphoneWordDictionary::GetClassName() const {
  return "BasePolyphoneWordDictionary";
}

absl::StatusOr<size_t> BasePolyphoneWordDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*options*/) {
  // Advances past each section as it is read; its final value is the byte count returned.
  size_t offset = 0;
  std::string serialized;
  proto::PolyphoneWordDictionaryMetaData metadata;
  // The metadata is a length-prefixed string aligned to kAlignment; an image that is too short or
  // does not parse both give this error.
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), kAlignment, &offset, &serialized) ||
      !metadata.ParseFromString(serialized)) {
    return absl::InternalError("[BasePolyphoneWordDictionary] Failed to load the meta data.");
  }
  MemoryChunk characters;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, kAlignment, &offset,
                                                              &characters)) {
    return absl::InternalError(
        "[BasePolyphoneWordDictionary] Failed to load the characters chunk.");
  }
  MemoryChunk words;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, kAlignment, &offset, &words)) {
    return absl::InternalError("[BasePolyphoneWordDictionary] Failed to load the Words chunk.");
  }
  MemoryChunk tokens;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, kAlignment, &offset,
                                                              &tokens)) {
    return absl::InternalError("[BasePolyphoneWordDictionary] Failed to load the token chunk.");
  }
  // The checks run on local copies, so nothing has been changed yet if they fail.
  if (!TablesMatchMetadata(metadata, characters, words)) {
    return absl::InternalError(
        "[BasePolyphoneWordDictionary] The tables do not match the meta data.");
  }
  // Members are assigned only after every check has passed. The raw pointers are taken again from
  // the newly held chunks so that they point into these chunks.
  metadata_ = metadata;
  characters_chunk_ = characters;
  characters_ = characters_chunk_.GetConstBasePointer();
  words_chunk_ = words;
  words_ = words_chunk_.GetConstBasePointer();
  src_tokens_chunk_ = tokens;
  // Includes the padding after the last table.
  return offset;
}

int32_t BasePolyphoneWordDictionary::CharacterField(int32_t record, int field) const {
  // The record is widened to size_t before it is multiplied by 12.
  return ReadAt<int32_t>(characters_ + static_cast<size_t>(record) * kCharacterRecordSize +
                         4 * field);
}

uint32_t BasePolyphoneWordDictionary::WordField(int32_t record, int field) const {
  return ReadAt<uint32_t>(words_ + static_cast<size_t>(record) * kWordRecordSize + 4 * field);
}

bool BasePolyphoneWordDictionary::TokenAt(int32_t offset, uint32_t token_index,
                                          absl::string_view* token) const {
  // Computed in 64 bits so that offset + 8 x index cannot wrap. Example: offset 8 and index 1 give
  // start 16, which a 16-byte table refuses because 16 + 8 > 16.
  const int64_t start = int64_t{offset} + int64_t{kTokenSize} * token_index;
  if (start < 0 || static_cast<uint64_t>(start) + kTokenSize > src_tokens_chunk_.GetSize()) {
    return false;
  }
  const char* bytes = src_tokens_chunk_.GetConstBasePointer() + start;
  // The token runs to the first zero byte, or fills all 8 bytes when there is none. This lets an
  // 8-byte token such as "abcdefgh" match in full, while a 9-character string can never match.
  const void* zero = std::memchr(bytes, '\0', kTokenSize);
  *token = absl::string_view(bytes,
                             zero == nullptr ? kTokenSize : static_cast<const char*>(zero) - bytes);
  return true;
}

bool BasePolyphoneWordDictionary::IsPolyphoneCharacter(int32_t word_id) const {
  return GetPolyphoneCharacterIndex(word_id) != -1;
}

int32_t BasePolyphoneWordDictionary::GetPolyphoneCharacterIndex(int32_t word_id) const {
  const int32_t n = metadata_.character_count();
  // Returns the first record with this word id; with N = 0, as in an unloaded dictionary, the
  // result is always -1.
  for (int32_t i = 0; i < n; ++i) {
    if (CharacterField(i, 0) == word_id) return i;
  }
  return -1;
}

absl::optional<float> BasePolyphoneWordDictionary::GetGenerationScore(
    int32_t word_id, const std::string& token, int32_t index, float score,
    const std::vector<int32_t>& context) const {
  CHECK(index != -1);
  CHECK_GE(context.size(), 3u) << "A polyphone context holds three word ids";
  const int32_t character = GetPolyphoneCharacterIndex(word_id);
  CHECK_NE(character, -1) << "Word " << word_id << " is not a polyphone word";
  // The word's records are [first, last). Example: word 100 with firsts 0 and 3 owns records 0 to
  // 2, and the last character's records run to M.
  const int32_t first = CharacterField(character, 1);
  const int32_t last = character + 1 < metadata_.character_count()
                           ? CharacterField(character + 1, 1)
                           : metadata_.word_count();
  const int32_t token_offset = CharacterField(character, 2);
  bool context_seen = false;
  for (int32_t record = first; record < last; ++record) {
    // Only context[0..2] are compared; any further ids are ignored.
    if (static_cast<int32_t>(WordField(record, 1)) != context[0] ||
        static_cast<int32_t>(WordField(record, 2)) != context[1] ||
        static_cast<int32_t>(WordField(record, 3)) != context[2]) {
      continue;
    }
    absl::string_view stored;
    // A token outside its table ends the lookup with no score, even if a later record would have
    // matched.
    if (!TokenAt(token_offset, WordField(record, 0), &stored)) return absl::nullopt;
    // If the token differs, the scan goes on: a later record with the same context and this token
    // still returns its own probability.
    if (stored == token) {
      const uint32_t probability = WordField(record, 4);
      // Example: 2500 gives ln(0.25), about -1.386; 10000 returns 0.0 directly.
      if (probability == kProbabilityScale) return 0.0f;
      return std::log(static_cast<float>(probability) / static_cast<float>(kProbabilityScale));
    }
    context_seen = true;
  }
  // Without any record for this context there is no score. Otherwise, with factor 0.3 and score
  // -2.5, the result is about -1.204 - 2.5 = -3.704.
  if (!context_seen) return absl::nullopt;
  return std::log(fallback_factor_) + score;
}

// Read only by the fallback branch of GetGenerationScore.
void BasePolyphoneWordDictionary::SetFallbackFactor(float factor) { fallback_factor_ = factor; }

bool BasePolyphoneWordDictionary::Persist(StoragePersisterInterface* persister) const {
  LOG(INFO) << "In persist, the metadata: " << metadata_.character_count() << " "
            << metadata_.word_count();
  LOG(INFO) << "In Persist, characters_chunk_: " << characters_chunk_.GetSize()
            << " words_chunk_: " << words_chunk_.GetSize()
            << " src_tokens_chunk_: " << src_tokens_chunk_.GetSize();
  // Writes the sections in the order LoadFromMemoryChunk reads them, each aligned to kAlignment;
  // && stops at the first failed write.
  return buffer_utils::PersistStringAligned(metadata_.SerializeAsString(), kAlignment, persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(characters_chunk_,
                                                                       kAlignment, persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(words_chunk_, kAlignment,
                                                                       persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(src_tokens_chunk_,
                                                                       kAlignment, persister);
}

size_t BasePolyphoneWordDictionary::GetSerializedSizeInBytes() const {
  // The 4 counts the metadata string's length prefix, and the 24 counts three 8-byte chunk length
  // headers.
  return Padded(4 + metadata_.ByteSizeLong()) + Padded(characters_chunk_.GetSize()) +
         Padded(words_chunk_.GetSize()) + Padded(src_tokens_chunk_.GetSize()) + 24;
}

int32_t BasePolyphoneWordDictionary::GetNgramOrder() const { return 3; }

int32_t BasePolyphoneWordDictionary::BeginOfSentence() const { return 1; }

// Returns the same value as BeginOfSentence.
int32_t BasePolyphoneWordDictionary::GetSentenceBegineID() const { return 1; }

// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kBasePolyphoneWordDictionaryRegistration =
        ::i18n_input::engine::hmm::internal::RegisterDataModel<BasePolyphoneWordDictionary>(
            "BasePolyphoneWordDictionary", "BasePolyphoneWordDictionary",
            "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.cc");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
