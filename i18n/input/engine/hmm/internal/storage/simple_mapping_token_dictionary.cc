/*
 * A token dictionary that maps each single code point to a token id through two parallel tables
 * loaded from a model image. Loading reads four 4-byte meta fields and two 8-byte-aligned
 * FlatVectors, then Initialize builds a code point to id map and an id code to text map from them.
 * Encoding turns each code point of a text into one varint in an encoded string, and a text of
 * several code points gets a fresh synthetic id whose text lives only in that string. Decoding
 * reverses this, either from a single id or varint by varint. The depth-first Iterator holds one
 * pushed segment. The breadth-first iterator groups added inputs by end vertex, walks one vertex
 * at a time, and packs (vertex, index) into status ids.
 */
#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"

#include <algorithm>
#include <utility>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "util/coding/varint.h"
#include "util/utf8/internal/rune.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using token_utils::kTokenCodeMask;
using token_utils::kSourceTokenBit;
using token_utils::kCharacterTokenBit;
using token_utils::kUnknownTokenBit;
using token_utils::kCategoryShift;
using token_utils::kAnyCategory;
using token_utils::kNoCategory;
using token_utils::kUnknownLanguage;

namespace {

// Both tables are read and written at this alignment, so Load and Persist must agree on it.
constexpr size_t kAlignment = 8;
// Synthetic ids start at this code; GetToken reads ids at or above it from the encoded string
// rather than from the code alone.
constexpr uint32_t kFirstSyntheticCode = 0xF0000;
constexpr uint32_t kSyntheticCodeCount = 0x110000;
// Caps each loaded table, since one entry per code point can never need more.
constexpr size_t kCodePointCount = 0x110000;

absl::Status LoadError(absl::string_view what) {
  return absl::InternalError(absl::StrCat("[SimpleMappingTokenDictionary] ", what));
}

uint64_t CategoryBits(int32_t category) {
  // Passing through uint32_t keeps a negative category from sign-extending into the bits above the
  // shifted field.
  return static_cast<uint64_t>(static_cast<uint32_t>(category)) << kCategoryShift;
}

// The code points of `text`, each undecodable byte as U+FFFD.
std::vector<uint32_t> CodePointsOf(absl::string_view text) {
  std::vector<uint32_t> codes;
  for (size_t pos = 0; pos < text.size();) {
    Rune rune = 0;
    // At most 4 bytes are offered, the longest UTF-8 sequence; when charntorune reports no
    // progress the whole window is consumed, so the loop always advances.
    const int remaining = static_cast<int>(std::min<size_t>(text.size() - pos, 4));
    int length = charntorune(&rune, text.data() + pos, remaining);
    if (length <= 0) length = remaining;
    codes.push_back(static_cast<uint32_t>(rune));
    pos += length;
  }
  return codes;
}

// The varint value that stands for token `id` in an encoded string.
uint32_t EncodedValueOf(uint64_t id) {
  // The token code is shifted up one bit and bit 24 of the id fills the low bit, which
  // DecodeSingleCharTokenString reads as the character flag; e.g. code 0x41 with bit 24 set gives
  // 0x83.
  return (static_cast<uint32_t>(id & kTokenCodeMask) << 1) |
         static_cast<uint32_t>((id >> 24) & 1);
}

}  // namespace

SimpleMappingTokenDictionary::SimpleMappingTokenDictionary() = default;

// initialized_ here only records that both tables were supplied; no lookup maps are built by this
// constructor.
SimpleMappingTokenDictionary::SimpleMappingTokenDictionary(const MetaData& meta,
                                                           FlatVector<32>* code_points,
                                                           FlatVector<64>* token_ids)
    : initialized_(code_points != nullptr && token_ids != nullptr),
      meta_(meta),
      code_points_(code_points),
      token_ids_(token_ids) {}

SimpleMappingTokenDictionary::~SimpleMappingTokenDictionary() = default;

absl::StatusOr<size_t> SimpleMappingTokenDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*name*/) {
  const char* base = chunk.GetConstBasePointer();
  size_t offset = 0;
  MetaData meta;
  // Each field is read as exactly 4 bytes in this order; Persist writes them in the same order.
  if (!buffer_utils::ReadFromPtr(base, chunk.GetSize(), 4, &offset, &meta.category) ||
      !buffer_utils::ReadFromPtr(base, chunk.GetSize(), 4, &offset, &meta.language) ||
      !buffer_utils::ReadFromPtr(base, chunk.GetSize(), 4, &offset, &meta.case_sensitive) ||
      !buffer_utils::ReadFromPtr(base, chunk.GetSize(), 4, &offset,
                                 &meta.token_string_reversed)) {
    return LoadError("Failed to load the meta data table.");
  }
  auto code_points = std::make_unique<FlatVector<32>>();
  auto token_ids = std::make_unique<FlatVector<64>>();
  // A zero return from either table load means it did not fit in the chunk.
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                     code_points.get()) == 0 ||
      storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                     token_ids.get()) == 0 ||
      // Each entry maps one code point; a zero-width table can claim any count in no bytes,
      // which loading would then walk entry by entry.
      code_points->size() > kCodePointCount || token_ids->size() > kCodePointCount) {
    return LoadError("Failed to load token data table.");
  }
  // State is replaced only after both tables loaded, so a failed load leaves the previous
  // dictionary intact.
  meta_ = meta;
  code_points_ = std::move(code_points);
  token_ids_ = std::move(token_ids);
  // Cleared before Initialize so that, if Initialize declines (empty tables or differing lengths),
  // the dictionary reports itself uninitialized even though the offset is still returned.
  initialized_ = false;
  char_map_.clear();
  token_strings_.clear();
  Initialize();
  return offset;
}

void SimpleMappingTokenDictionary::Initialize() {
  // The two tables are parallel: entry i of code_points_ maps to entry i of token_ids_, so their
  // lengths must match.
  if (code_points_ == nullptr || token_ids_ == nullptr || code_points_->size() == 0 ||
      code_points_->size() != token_ids_->size()) {
    return;
  }
  for (size_t i = 0; i < code_points_->size(); ++i) {
    const uint32_t code_point = code_points_->at(i);
    const uint64_t id = token_ids_->at(i);
    // A repeated code point keeps the last id given for it, and a repeated id code keeps the last
    // text.
    char_map_[code_point] = id;
    token_strings_[static_cast<uint32_t>(id & kTokenCodeMask)] =
        string_utils::Char32ToUtf8String(static_cast<int>(code_point));
  }
  initialized_ = true;
}

bool SimpleMappingTokenDictionary::Persist(StoragePersisterInterface* persister) const {
  // Writes the same layout LoadFromMemoryChunk reads, and nothing when uninitialized.
  if (persister == nullptr || !initialized_) return false;
  return persister->Append(&meta_.category, 4) && persister->Append(&meta_.language, 4) &&
         persister->Append(&meta_.case_sensitive, 4) &&
         persister->Append(&meta_.token_string_reversed, 4) &&
         storage_utils::PersistModelAligned(*code_points_, kAlignment, persister) &&
         storage_utils::PersistModelAligned(*token_ids_, kAlignment, persister);
}

size_t SimpleMappingTokenDictionary::GetSerializedSizeInBytes() const {
  if (!initialized_) return 0;
  return MetaData::GetSerializedSizeInBytes() + code_points_->GetSerializedSizeInBytes() +
         token_ids_->GetSerializedSizeInBytes();
}

int32_t SimpleMappingTokenDictionary::GetCategory() const {
  return initialized_ ? meta_.category : kNoCategory;
}

int32_t SimpleMappingTokenDictionary::GetLanguage() const {
  return initialized_ ? meta_.language : kUnknownLanguage;
}

TokenDictionaryIterator* SimpleMappingTokenDictionary::GetIterator() const {
  return initialized_ ? new Iterator(this) : nullptr;
}

TokenDictionaryBFSIterator* SimpleMappingTokenDictionary::GetBFSIterator() const {
  return initialized_ ? new BFSIterator(this) : nullptr;
}

uint64_t SimpleMappingTokenDictionary::NewSyntheticId() const {
  // Relaxed ordering suffices because only uniqueness of the number matters, not ordering with
  // other memory.
  const uint32_t n = synthetic_counter_.fetch_add(1, std::memory_order_relaxed);
  // The counter wraps modulo kSyntheticCodeCount; e.g. the first call gives code
  // kFirstSyntheticCode with the source bit and the dictionary's category bits.
  return (n % kSyntheticCodeCount + kFirstSyntheticCode) | kSourceTokenBit |
         CategoryBits(meta_.category);
}

bool SimpleMappingTokenDictionary::EncodeSource(absl::string_view text, bool synthetic_for_empty,
                                                uint64_t* id, std::string* encoded) const {
  std::string copy(text);
  // Only ASCII letters are folded, and only for case-insensitive dictionaries.
  if (meta_.case_sensitive == 0) absl::AsciiStrToLower(&copy);
  encoded->clear();
  const std::vector<uint32_t> codes = CodePointsOf(copy);
  uint64_t last = 0;
  for (uint32_t code : codes) {
    auto it = char_map_.find(code);
    // Any unmapped code point fails the whole text; `encoded` may then hold the varints written so
    // far.
    if (it == char_map_.end()) return false;
    last = it->second;
    Varint::Append32(encoded, EncodedValueOf(last));
  }
  // One code point keeps its mapped id; several get a synthetic id; an empty text gets a synthetic
  // id only when asked, otherwise id 0. E.g. "ab" with both mapped yields two varints and a
  // synthetic id.
  if (codes.size() > 1 || (codes.empty() && synthetic_for_empty)) last = NewSyntheticId();
  *id = last;
  return true;
}

bool SimpleMappingTokenDictionary::IsMapped(absl::string_view text) const {
  // An empty text has no code points and so counts as mapped.
  for (uint32_t code : CodePointsOf(text)) {
    if (!char_map_.contains(code)) return false;
  }
  return true;
}

bool SimpleMappingTokenDictionary::UpdateEncodedString(TokenValue* value) const {
  if (!initialized_) return false;
  // Character tokens carry their code point directly; other tokens are accepted only if their code
  // is known to the dictionary.
  if ((value->id & kCharacterTokenBit) == 0 &&
      !token_strings_.contains(static_cast<uint32_t>(value->id & kTokenCodeMask))) {
    return false;
  }
  value->encoded_string.clear();
  Varint::Append32(&value->encoded_string, EncodedValueOf(value->id));
  return true;
}

bool SimpleMappingTokenDictionary::DecodeSingleCharTokenString(uint64_t value, bool from_encoded,
                                                               std::string* out) const {
  // From an encoded varint the code is the value shifted down and the flag is the low bit; from an
  // id the code is masked out and the flag is kCharacterTokenBit.
  const uint64_t code = from_encoded ? value >> 1 : value & kTokenCodeMask;
  const bool is_character = from_encoded ? (value & 1) != 0 : (value & kCharacterTokenBit) != 0;
  if (is_character) {
    *out = string_utils::Char32ToUtf8String(static_cast<int>(code & 0x7FFFFFFF));
    return true;
  }
  if (code > UINT32_MAX) return false;
  auto it = token_strings_.find(static_cast<uint32_t>(code));
  if (it == token_strings_.end()) return false;
  *out = it->second;
  return true;
}

// All or nothing: any bad varint or unknown code clears `out` and returns false.
bool SimpleMappingTokenDictionary::GetTokenStringFromEncodedString(const std::string& encoded,
                                                                   std::string* out) const {
  out->clear();
  const char* p = encoded.data();
  const char* limit = p + encoded.size();
  while (p < limit) {
    uint32_t value = 0;
    p = Varint::Parse32WithLimit(p, limit, &value);
    std::string character;
    if (p == nullptr || !DecodeSingleCharTokenString(value, true, &character)) {
      out->clear();
      return false;
    }
    out->append(character);
  }
  return true;
}

bool SimpleMappingTokenDictionary::GetToken(const TokenValue& value, std::string* text) const {
  if (!initialized_) return false;
  const uint32_t code = static_cast<uint32_t>(value.id & kTokenCodeMask);
  // Tokens with the unknown bit hold their code point directly and need no table.
  if ((value.id & kUnknownTokenBit) != 0) {
    *text = string_utils::Char32ToUtf8String(static_cast<int>(code));
    return true;
  }
  // Below the synthetic range the id alone names one mapped character; synthetic ids carry their
  // text only in the encoded string.
  if (code < kFirstSyntheticCode) return DecodeSingleCharTokenString(value.id, false, text);
  return GetTokenStringFromEncodedString(value.encoded_string, text);
}

bool SimpleMappingTokenDictionary::GetTokenStringsFromEncodedString(
    int /*category*/, const std::string& encoded, int* position, std::vector<std::string>* texts,
    std::vector<int>* languages) const {
  if (!initialized_) return false;
  // A position equal to the size is valid and returns true without appending anything.
  if (*position < 0 || static_cast<size_t>(*position) > encoded.size()) return false;
  const char* base = encoded.data();
  const char* limit = base + encoded.size();
  // Decodes varint by varint, appending to `texts` and `languages` without clearing them, and
  // moves `*position` past each one decoded; on the first failure it stops there, so the caller
  // learns where decoding ended.
  while (static_cast<size_t>(*position) < encoded.size()) {
    uint32_t value = 0;
    const char* next = Varint::Parse32WithLimit(base + *position, limit, &value);
    if (next == nullptr) break;
    std::string character;
    if (!DecodeSingleCharTokenString(value, true, &character)) break;
    texts->push_back(std::move(character));
    languages->push_back(GetLanguage());
    *position = static_cast<int>(next - base);
  }
  // True only when the whole encoded string was consumed.
  return static_cast<size_t>(*position) == encoded.size();
}

// Depth-first iterator.

bool SimpleMappingTokenDictionary::Iterator::PushSource(int /*category*/, int /*language*/,
                                                        const absl::string_view& text) {
  // Only one segment may be pushed at a time; Pop must come before the next push.
  if (segment_pushed_ != 0 || text.empty()) return false;
  uint64_t id = 0;
  std::string encoded;
  // The whole text becomes one token, so a text of several characters is given a synthetic id.
  if (!dictionary_->EncodeSource(text, false, &id, &encoded)) return false;
  token_id_ = id;
  encoded_ = std::move(encoded);
  segment_pushed_ = 1;
  is_target_ = 0;
  done_ = false;
  return true;
}

bool SimpleMappingTokenDictionary::Iterator::PushTarget(int /*category*/, int language,
                                                        const absl::string_view& text) {
  if (segment_pushed_ != 0 || text.empty()) return false;
  encoded_.clear();
  const std::vector<uint32_t> codes = CodePointsOf(text);
  // A target must be exactly one code point.
  if (codes.size() != 1) return false;
  const uint32_t c = codes[0];
  token_id_ = c | kCharacterTokenBit | CategoryBits(dictionary_->GetCategory());
  // Writes the same value EncodedValueOf would give a character token: the code shifted up with
  // the low bit set.
  Varint::Append32(&encoded_, ((c & kTokenCodeMask) << 1) + 1);
  target_language_ = language;
  segment_pushed_ = 1;
  is_target_ = 1;
  done_ = false;
  return true;
}

bool SimpleMappingTokenDictionary::Iterator::Pop() {
  if (segment_pushed_ == 0) return false;
  segment_pushed_ = 0;
  // The iterator yields its single token until popped, after which it is done.
  done_ = true;
  return true;
}

void SimpleMappingTokenDictionary::Iterator::Reset() {
  segment_pushed_ = 0;
  done_ = true;
}

bool SimpleMappingTokenDictionary::Iterator::GetTokenValue(TokenValue* value) const {
  if (Done()) return false;
  value->id = token_id_;
  // A target token reports the language it was pushed with; a source token reports the
  // dictionary's language.
  value->language =
      static_cast<int16_t>(is_target_ != 0 ? target_language_ : dictionary_->GetLanguage());
  value->encoded_string = encoded_;
  value->prefix_matched = false;
  return true;
}

// Breadth-first iterator.

void SimpleMappingTokenDictionary::BFSIterator::Add(const TokenDictBFSIteratorInput& input) {
  // Target inputs are refused here; only source text is encoded.
  if (input.type == TARGET_TOKEN_INPUT) {
    LOG(ERROR) << "TargetToken is not supported in BFS iterator by now.";
    return;
  }
  const int32_t category = dictionary_->GetCategory();
  const int32_t language = dictionary_->GetLanguage();
  // kAnyCategory and kUnknownLanguage on either side act as wildcards; otherwise category and
  // language must match the dictionary's.
  if ((category != kAnyCategory && input.category != kAnyCategory &&
       category != input.category) ||
      (language != kUnknownLanguage && input.language != kUnknownLanguage &&
       language != input.language)) {
    return;
  }
  if (input.start < 0 || input.end < 0 || !dictionary_->IsMapped(input.text)) return;
  // Inputs are grouped by end vertex, and the outer vector grows to cover the largest end seen.
  if (inputs_.size() <= static_cast<size_t>(input.end)) inputs_.resize(input.end + 1);
  Entry entry;
  entry.start = input.start;
  entry.end = input.end;
  entry.weight = input.weight;
  entry.text = std::string(input.text);
  entry.edge_index = input.edge_index;
  inputs_[input.end].push_back(std::move(entry));
  // Adding to the list at or before the current vertex changes what a walk would see there, so the
  // position is invalidated until PrepareEntries is called again.
  if (vertex_ >= input.end) {
    vertex_ = -1;
    index_ = -1;
  }
}

void SimpleMappingTokenDictionary::BFSIterator::PrepareEntries(int vertex) {
  vertex_ = vertex;
  index_ = 0;
}

void SimpleMappingTokenDictionary::BFSIterator::ResetFrom(int vertex) {
  if (vertex < 0) vertex = 0;
  // Drops every input ending at `vertex` or later; a negative vertex clears them all.
  if (inputs_.size() > static_cast<size_t>(vertex)) inputs_.resize(vertex);
  if (vertex_ >= vertex) {
    vertex_ = -1;
    index_ = -1;
  }
}

bool SimpleMappingTokenDictionary::BFSIterator::Done() const {
  // Also done when never prepared (negative position) or when the prepared vertex has no inputs.
  return vertex_ < 0 || index_ < 0 || static_cast<size_t>(vertex_) >= inputs_.size() ||
         static_cast<size_t>(index_) >= inputs_[vertex_].size();
}

void SimpleMappingTokenDictionary::BFSIterator::Next() {
  if (!Done()) ++index_;
}

float SimpleMappingTokenDictionary::BFSIterator::GetScore() const {
  return Done() ? 0.0f : inputs_[vertex_][index_].weight;
}

bool SimpleMappingTokenDictionary::BFSIterator::GetStatusId(uint64_t* id) const {
  // Positions the 16-bit fields cannot hold would share ids with others: they get none.
  if (Done() || vertex_ > 0xFFFF || index_ > 0xFFFF) return false;
  *id = static_cast<uint64_t>(vertex_) | (static_cast<uint64_t>(index_) << 16);
  return true;
}

const SimpleMappingTokenDictionary::BFSIterator::Entry*
SimpleMappingTokenDictionary::BFSIterator::Find(uint64_t id) const {
  const size_t vertex = id & 0xFFFF;
  const size_t index = (id >> 16) & 0xFFFF;
  // An id naming an input removed by ResetFrom finds nothing rather than a different entry.
  if (vertex >= inputs_.size() || index >= inputs_[vertex].size()) return nullptr;
  return &inputs_[vertex][index];
}

bool SimpleMappingTokenDictionary::BFSIterator::GetReversedLatticeEdgePath(
    uint64_t id, std::vector<lib::lattice::EdgeStub>* path) const {
  const Entry* entry = Find(id);
  if (entry == nullptr) return false;
  path->clear();
  // The path is a single edge: the entry's end vertex and the edge index it was added with.
  path->push_back({entry->end, entry->edge_index});
  return true;
}

bool SimpleMappingTokenDictionary::BFSIterator::GetPathRange(uint64_t id,
                                                             lib::lattice::Range* range) const {
  const Entry* entry = Find(id);
  if (entry == nullptr) return false;
  range->start = entry->start;
  range->end = entry->end;
  return true;
}

bool SimpleMappingTokenDictionary::BFSIterator::GetPathWeight(uint64_t id, float* weight) const {
  const Entry* entry = Find(id);
  if (entry == nullptr) return false;
  *weight = entry->weight;
  return true;
}

bool SimpleMappingTokenDictionary::BFSIterator::GetTokenValue(TokenValue* value) const {
  if (Done()) return false;
  uint64_t id = 0;
  std::string encoded;
  // Empty text is given a synthetic id here, unlike in the depth-first iterator, which refuses
  // empty pushes.
  if (!dictionary_->EncodeSource(inputs_[vertex_][index_].text, true, &id, &encoded)) {
    return false;
  }
  value->id = id;
  value->language = static_cast<int16_t>(dictionary_->GetLanguage());
  value->encoded_string = std::move(encoded);
  value->prefix_matched = false;
  return true;
}

// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kSimpleMappingTokenDictionaryRegistration =
        internal::RegisterDataModel<SimpleMappingTokenDictionary>(
            "SimpleMappingTokenDictionary", "SimpleMappingTokenDictionary",
            "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.cc");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
