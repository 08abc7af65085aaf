/*
 * Holds a Korean token dictionary made of three jamo combiners (lead, vowel, extended tail) and a
 * meta-data proto, and hands tokens to the decoder through a breadth-first iterator. The image is
 * the three combiner blocks in that order, each on an 8-byte boundary, followed by the meta data
 * as a length-prefixed string padded to 8 bytes; loading, persisting and size computation all
 * follow this layout. The iterator keeps target inputs grouped by end vertex and a list of
 * KoreanTokenData states, one added per normal input on top of an initial empty state. A status id
 * packs a vertex, an entry and a target flag, and the path queries decode it back to a target
 * input or a source state.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"

#include <algorithm>
#include <utility>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using token_utils::kAnyCategory;
using token_utils::kCategoryShift;
using token_utils::kCharacterTokenBit;
using token_utils::kTokenCodeMask;
using token_utils::kUnknownLanguage;
using token_utils::kUnknownTokenBit;

namespace {

// Every part of the image starts on an 8-byte boundary; the combiner blocks already end on one.
constexpr size_t kAlignment = 8;
// Bit 32 marks a target input; it sits above the two 16-bit fields packed by StatusId.
constexpr uint64_t kTargetStatusBit = uint64_t{1} << 32;
// Vertices and entries share a status id in 16 bits each.
constexpr int32_t kMaxStatusField = 0xFFFF;

uint64_t CategoryBits(int32_t category) {
  // Casting through uint32_t zero-extends a negative category instead of filling the upper 32 bits
  // with ones.
  return static_cast<uint64_t>(static_cast<uint32_t>(category)) << kCategoryShift;
}

// Example: vertex 3, entry 2, target gives 3 | 2 << 16 | 1 << 32 = 0x100020003. The fields are not
// masked, so a value above 0xFFFF would spill into the next field.
uint64_t StatusId(int32_t vertex, int32_t entry, bool target) {
  return static_cast<uint64_t>(vertex) | (static_cast<uint64_t>(entry) << 16) |
         (target ? kTargetStatusBit : 0);
}

}  // namespace

// This order fixes the order of the combiner blocks in the image, for both loading and persisting.
std::vector<KoreanJamoCombiner> KoreanSMTokenDictionary::EmptyCombiners() {
  std::vector<KoreanJamoCombiner> combiners;
  combiners.reserve(3);
  combiners.emplace_back(KoreanDataUtils::kLead);
  combiners.emplace_back(KoreanDataUtils::kVowel);
  combiners.emplace_back(KoreanDataUtils::kExtendedTail);
  return combiners;
}

// A default-built dictionary has empty combiners and only its type set; LoadFromMemoryChunk fills
// in the rest.
KoreanSMTokenDictionary::KoreanSMTokenDictionary() : combiners_(EmptyCombiners()) {
  meta_data_.set_dictionary_type(proto::TokenDictionaryMetaData::KOREAN_SM_TOKEN_DICTIONARY);
}

KoreanSMTokenDictionary::KoreanSMTokenDictionary(int32_t category, int32_t language,
                                                 InputMode input_mode,
                                                 const KoreanJamoCombiner::Rules& rules)
    : KoreanSMTokenDictionary() {
  meta_data_.set_category(category);
  meta_data_.set_language(language);
  meta_data_.mutable_korean_sm_meta_data()->set_input_mode(input_mode);
  // Each combiner keeps, from the shared rule map, only the rules whose first jamo is of its own
  // kind.
  for (KoreanJamoCombiner& combiner : combiners_) combiner.Init(rules);
}

absl::StatusOr<size_t> KoreanSMTokenDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                    const std::string& /*name*/) {
  // The combiners and the meta data are built locally and moved in only after both succeed, so a
  // failed load leaves the dictionary as it was.
  std::vector<KoreanJamoCombiner> combiners = EmptyCombiners();
  size_t offset = 0;
  for (KoreanJamoCombiner& combiner : combiners) {
    // A block that does not load adds nothing and the next part is read from the same place.
    const size_t consumed =
        combiner.Load(chunk.GetSubChunk(offset, chunk.GetSize() - offset));
    size_t next = offset;
    MemoryChunk unused;
    if (consumed != 0 &&
        buffer_utils::GetSubMemoryChunkAligned(chunk, consumed, kAlignment, &next, &unused)) {
      offset = next;
    }
  }
  // The padding after the meta data is part of the image, so that the size consumed never
  // passes the end of the chunk.
  std::string serialized;
  proto::TokenDictionaryMetaData meta_data;
  // On success offset points just past the string and its padding. Together with the offset check,
  // this makes the returned size count every byte from the chunk start that the image occupies.
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), kAlignment, &offset, &serialized) ||
      offset > chunk.GetSize() || !meta_data.ParseFromString(serialized)) {
    return absl::InternalError("[KoreanSMTokenDictionary] Failed to load the meta data.");
  }
  meta_data_ = std::move(meta_data);
  combiners_ = std::move(combiners);
  return offset;
}

bool KoreanSMTokenDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr) return false;
  std::string serialized;
  // The meta data is serialized before any combiner is written, so a serialization failure appends
  // nothing.
  if (!meta_data_.SerializeToString(&serialized)) return false;
  for (const KoreanJamoCombiner& combiner : combiners_) {
    if (!combiner.Persist(persister)) return false;
  }
  return buffer_utils::PersistStringAligned(serialized, kAlignment, persister);
}

size_t KoreanSMTokenDictionary::GetSerializedSizeInBytes() const {
  size_t size = 0;
  for (const KoreanJamoCombiner& combiner : combiners_) size += combiner.GetSerializedSizeInBytes();
  // Adds 4 to the proto size and rounds up to 8. For example, a 13-byte proto gives 17, padded to
  // 24.
  const size_t string_piece = 4 + meta_data_.ByteSizeLong();
  return size + (string_piece + kAlignment - 1) / kAlignment * kAlignment;
}

TokenDictionaryBFSIterator* KoreanSMTokenDictionary::GetBFSIterator() const {
  // The caller owns the returned iterator. It keeps a pointer to this dictionary, so the
  // dictionary must outlive it.
  return new BFSIterator(this, meta_data_.korean_sm_meta_data().input_mode());
}

bool KoreanSMTokenDictionary::UpdateEncodedString(TokenValue* value) const {
  // Character tokens carry their code point in the bits under kTokenCodeMask, so the encoded
  // string is that one character. Other ids are decoded by KoreanTokenData.
  if ((value->id & kCharacterTokenBit) != 0) {
    value->encoded_string =
        string_utils::Char32ToUtf8String(static_cast<int>(value->id & kTokenCodeMask));
  } else {
    value->encoded_string = KoreanTokenData::GetEncodedStringFromTokenID(value->id);
  }
  return true;
}

bool KoreanSMTokenDictionary::GetToken(const TokenValue& value, std::string* text) const {
  if (text == nullptr) return false;
  // Unknown tokens are also spelled from their code point here, whereas in UpdateEncodedString
  // only the character bit selects that path.
  if ((value.id & (kCharacterTokenBit | kUnknownTokenBit)) != 0) {
    *text = string_utils::Char32ToUtf8String(static_cast<int>(value.id & kTokenCodeMask));
  } else {
    *text = KoreanTokenData::GetTokenStringFromTokenID(value.id);
  }
  return true;
}

bool KoreanSMTokenDictionary::GetTokenStringsFromEncodedString(
    int /*category*/, const std::string& encoded, int* position, std::vector<std::string>* texts,
    std::vector<int>* languages) const {
  // Appends each UTF-8 character from *position onward as one text, with this dictionary's
  // language. A position past the end adds nothing and stays put, so the result is false; for
  // example, position 10 on a 6-byte string gives start 6 and 10 != 6.
  if (position == nullptr || texts == nullptr || *position < 0) return false;
  const size_t start = std::min(encoded.size(), static_cast<size_t>(*position));
  std::vector<absl::string_view> characters;
  string_utils::SplitToUTF8Chars(absl::string_view(encoded).substr(start), &characters);
  for (absl::string_view character : characters) {
    texts->emplace_back(character);
    if (languages != nullptr) languages->push_back(GetLanguage());
    *position += static_cast<int>(character.size());
  }
  return static_cast<size_t>(*position) == encoded.size();
}

// Breadth-first iterator.

KoreanSMTokenDictionary::BFSIterator::BFSIterator(const KoreanSMTokenDictionary* dictionary,
                                                  InputMode input_mode)
    : dictionary_(dictionary), input_mode_(input_mode) {
  // Vertex 0 is the empty composition state that the first normal input extends.
  token_data_.emplace_back(&dictionary->lead_combiner(), &dictionary->vowel_combiner(),
                           &dictionary->tail_combiner(), dictionary->GetCategory(), input_mode);
}

void KoreanSMTokenDictionary::BFSIterator::Add(const TokenDictBFSIteratorInput& input) {
  const int32_t category = dictionary_->GetCategory();
  const int32_t language = dictionary_->GetLanguage();
  // kAnyCategory on either side matches any category; kUnknownLanguage does the same for languages
  // below.
  if (category != kAnyCategory && input.category != kAnyCategory && category != input.category) {
    return;
  }
  if (language != kUnknownLanguage && input.language != kUnknownLanguage &&
      language != input.language) {
    return;
  }
  switch (input.type) {
    case TARGET_TOKEN_INPUT:
      // The end vertex becomes the 16-bit vertex field of a status id, so ends outside 0..0xFFFF
      // are dropped.
      if (input.end < 0 || input.end > kMaxStatusField) return;
      // target_inputs_ is indexed by end vertex and grows on demand, leaving empty slots for
      // vertices without targets.
      if (target_inputs_.size() <= static_cast<size_t>(input.end)) {
        target_inputs_.resize(input.end + 1);
      }
      target_inputs_[input.end].push_back(input);
      break;
    case NORMAL_INPUT: {
      // Each normal input extends a copy of the newest state, so earlier states are left intact
      // for ResetFrom to fall back to.
      KoreanTokenData next = token_data_.back();
      next.PushInput(input);
      token_data_.push_back(std::move(next));
      break;
    }
    default:
      LOG(ERROR) << input.type << " is not supported in BFS iterator by now.";
      break;
  }
}

// Points both cursors at entry 0 of the vertex. Next then walks the targets ending there first,
// then that vertex's single source state.
void KoreanSMTokenDictionary::BFSIterator::PrepareEntries(int vertex) {
  target_cursor_.vertex = vertex;
  target_cursor_.entry = 0;
  source_cursor_.vertex = vertex;
  source_cursor_.entry = 0;
}

void KoreanSMTokenDictionary::BFSIterator::ResetFrom(int vertex) {
  // Example: ResetFrom(3) clears any cursor at vertex 3 or later, keeps target slots 0 to 2 and
  // keeps states 0 to 2.
  if (target_cursor_.vertex >= vertex) target_cursor_.Clear();
  if (source_cursor_.vertex >= vertex) source_cursor_.Clear();
  // A negative vertex is treated as 0.
  const size_t kept = static_cast<size_t>(std::max(vertex, 0));
  if (target_inputs_.size() > kept) target_inputs_.resize(kept);
  // The empty state that starts every composition always stays.
  const size_t kept_states = std::max<size_t>(kept, 1);
  if (token_data_.size() > kept_states) {
    token_data_.erase(token_data_.begin() + kept_states, token_data_.end());
  }
}

bool KoreanSMTokenDictionary::BFSIterator::TargetDone() const {
  const Cursor& c = target_cursor_;
  // True when the vertex has no stored targets or the entry has run past the targets stored for
  // it.
  return c.vertex < 0 || static_cast<size_t>(c.vertex) >= target_inputs_.size() || c.entry < 0 ||
         static_cast<size_t>(c.entry) >= target_inputs_[c.vertex].size();
}

bool KoreanSMTokenDictionary::BFSIterator::SourceDone() const {
  const Cursor& c = source_cursor_;
  // Each vertex has exactly one source entry, its KoreanTokenData state, so any entry other than 0
  // means done.
  return c.vertex < 0 || static_cast<size_t>(c.vertex) >= token_data_.size() || c.entry < 0 ||
         c.entry > 0;
}

void KoreanSMTokenDictionary::BFSIterator::Next() {
  // Targets at the vertex are visited before its source state, the same order GetTokenValue and
  // GetStatusId read the cursors in.
  if (!TargetDone()) {
    ++target_cursor_.entry;
  } else if (!SourceDone()) {
    ++source_cursor_.entry;
  }
}

bool KoreanSMTokenDictionary::BFSIterator::GetTokenValue(TokenValue* value) const {
  if (value == nullptr || Done()) return false;
  if (!TargetDone()) {
    const TokenDictBFSIteratorInput& input =
        target_inputs_[target_cursor_.vertex][target_cursor_.entry];
    int32_t code_point = 0;
    if (!KoreanDataUtils::GetUnicodeValue(input.text, &code_point)) {
      LOG(ERROR) << "Only support target token of 1 character";
      return false;
    }
    // A target token is its single character: the code point, the character bit and the
    // dictionary's category.
    value->id = static_cast<uint64_t>(static_cast<uint32_t>(code_point)) | kCharacterTokenBit |
                CategoryBits(dictionary_->GetCategory());
    value->encoded_string = std::string(input.text);
  } else {
    const KoreanTokenData& data = token_data_[source_cursor_.vertex];
    // A source entry always reads token 0 of the state at the cursor's vertex.
    value->id = data.GetTokenID(0);
    value->encoded_string = data.GetEncodedString(0);
  }
  value->language = static_cast<int16_t>(dictionary_->GetLanguage());
  return true;
}

bool KoreanSMTokenDictionary::BFSIterator::GetStatusId(uint64_t* id) const {
  if (id == nullptr) return false;
  if (!TargetDone()) {
    // The entry goes into a 16-bit field, so an entry above 0xFFFF gets no status id.
    if (target_cursor_.entry > kMaxStatusField) return false;
    *id = StatusId(target_cursor_.vertex, target_cursor_.entry, true);
    return true;
  }
  if (SourceDone() || source_cursor_.vertex > kMaxStatusField) return false;
  *id = StatusId(source_cursor_.vertex, 0, false);
  return true;
}

const KoreanTokenData* KoreanSMTokenDictionary::BFSIterator::FindSource(uint64_t id,
                                                                       int* token) const {
  // Decodes the fields packed by StatusId. Only entries 0 and 1 are accepted, and the entry
  // selects the token within the state.
  const size_t vertex = id & 0xFFFF;
  const int entry = static_cast<int>((id >> 16) & 0xFFFF);
  if (vertex >= token_data_.size() || entry > 1) return nullptr;
  *token = entry;
  return &token_data_[vertex];
}

const KoreanSMTokenDictionary::BFSIterator::TokenDictBFSIteratorInput*
KoreanSMTokenDictionary::BFSIterator::FindTarget(uint64_t id) const {
  // Finds the target by its end vertex and its position among that vertex's targets, the two
  // fields GetStatusId packed.
  const size_t vertex = id & 0xFFFF;
  const size_t entry = (id >> 16) & 0xFFFF;
  if (vertex >= target_inputs_.size() || entry >= target_inputs_[vertex].size()) return nullptr;
  return &target_inputs_[vertex][entry];
}

bool KoreanSMTokenDictionary::BFSIterator::GetReversedLatticeEdgePath(
    uint64_t id, std::vector<lib::lattice::EdgeStub>* path) const {
  if (path == nullptr) return false;
  if ((id & kTargetStatusBit) != 0) {
    const TokenDictBFSIteratorInput* input = FindTarget(id);
    if (input == nullptr) return false;
    path->clear();
    // A target input is one lattice edge, so its reversed path is just that edge, given by its end
    // vertex and edge index.
    path->push_back({input->end, input->edge_index});
    return true;
  }
  int token = 0;
  const KoreanTokenData* data = FindSource(id, &token);
  // Source states defer to KoreanTokenData with the decoded token; the range and weight queries
  // below follow the same split.
  return data != nullptr && data->GetReversedLatticeEdgePath(token, path);
}

bool KoreanSMTokenDictionary::BFSIterator::GetPathRange(uint64_t id,
                                                       lib::lattice::Range* range) const {
  if (range == nullptr) return false;
  if ((id & kTargetStatusBit) != 0) {
    const TokenDictBFSIteratorInput* input = FindTarget(id);
    if (input == nullptr) return false;
    range->start = input->start;
    range->end = input->end;
    return true;
  }
  int token = 0;
  const KoreanTokenData* data = FindSource(id, &token);
  return data != nullptr && data->GetPathRange(token, range);
}

bool KoreanSMTokenDictionary::BFSIterator::GetPathWeight(uint64_t id, float* weight) const {
  if (weight == nullptr) return false;
  if ((id & kTargetStatusBit) != 0) {
    const TokenDictBFSIteratorInput* input = FindTarget(id);
    if (input == nullptr) return false;
    *weight = input->weight;
    return true;
  }
  int token = 0;
  const KoreanTokenData* data = FindSource(id, &token);
  return data != nullptr && data->GetPathWeight(token, weight);
}

// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kKoreanSMTokenDictionaryRegistration = internal::RegisterDataModel<KoreanSMTokenDictionary>(
        "KoreanSMTokenDictionary", "KoreanSMTokenDictionary",
        "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.cc");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
