/*
 * Loads, persists and measures the forward token dictionary's image, and maps tokens to and from
 * their encoded strings. LoadFromMemoryChunk reads the trie, the meta, the five tables, an
 * optional custom encoding and the prefix scores into an ImageParts, and replaces the members only
 * after every part has been read. Persist writes the same parts in the same order, and
 * GetSerializedSizeInBytes adds up their padded sizes. After a load or construction,
 * InitializeEmptyTokenId searches for the meta's empty-token key and keeps the id found, which
 * UpdateEncodedString turns into an empty string. Token codes reach trie keys through a binary
 * search of the ascending code table and its parallel node-id table, and each encoding has a
 * matching decoder behind GetTokenStringsFromEncodedString.
 */
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/coding_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "util/coding/varint.h"
#include "util/utf8/internal/rune.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using token_utils::kTokenCodeMask;
using token_utils::kCharacterTokenBit;
using token_utils::kUnknownTokenBit;
using token_utils::kCategoryShift;
using token_utils::kAnyCategory;
using token_utils::kNoCategory;
using token_utils::kUnknownLanguage;

namespace {

using Meta = proto::ForwardTokenDictionaryMetaData;

// Every part of the image starts at a multiple of this; load, persist and size computation must
// all use the same value or offsets drift apart.
constexpr size_t kAlignment = 8;
// UTF-8 never holds this byte, so it can stand for an escaped one.
constexpr unsigned char kEscapedByte = 0xFF;

// The id bits of a category, formed in 32 bits as stored ids are.
uint64_t CategoryBits(int32_t category) {
  // The shift and both casts happen in 32 bits, so the upper 32 bits of the result are always
  // zero; OR-ing it into a 64-bit id never sets bits above 31, even for a negative category.
  return static_cast<uint32_t>(static_cast<uint32_t>(category) << kCategoryShift);
}

// The size of an n-byte part together with the padding that brings it to the alignment;
// GetSerializedSizeInBytes sums these part by part.
size_t RoundUp8(size_t n) { return n + buffer_utils::PaddingSize(n, kAlignment); }

template <typename Table>
size_t PaddedSize(const Table& table) {
  return RoundUp8(table.GetSerializedSizeInBytes());
}

// Every load failure becomes an internal error carrying this class prefix, so callers can tell
// which part of which model failed.
absl::Status LoadError(absl::string_view what) {
  return absl::InternalError(absl::StrCat("[ForwardTokenDictionary] ", what));
}

// The byte length of the UTF-8 character whose lead byte is `lead`.
int Utf8LengthOfLeadByte(unsigned char lead) {
  // Bytes below 0xC0 include ASCII and stray continuation bytes; both count as one byte, and
  // DecodeUtf8Tokens then rejects a lone continuation byte as invalid. For example 0xE4 gives 3,
  // and 0xF8 and above give 4.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

ForwardTokenDictionary::ForwardTokenDictionary() = default;

ForwardTokenDictionary::ForwardTokenDictionary(
    const proto::ForwardTokenDictionaryMetaData& meta, TrieInterface* trie,
    FlatVector<64>* token_ids, FlatVector<32>* token_scores, FlatVector<32>* token_meta,
    FlatVector<32>* token_codes, FlatVector<32>* token_node_ids, const MemoryChunk& prefix_scores,
    TokenEncodingInterface* custom_encoding)
    : meta_(meta),
      trie_(trie),
      token_ids_(token_ids),
      token_scores_(token_scores),
      token_meta_(token_meta),
      token_codes_(token_codes),
      token_node_ids_(token_node_ids),
      prefix_scores_(prefix_scores),
      custom_encoding_(custom_encoding) {
  // The unique_ptr members own the given pointers from here on. PartsAgree runs before
  // InitializeEmptyTokenId because the latter builds an iterator over these parts, which is
  // refused while loaded_ is false, leaving the empty-token id at 0.
  loaded_ = PartsAgree();
  InitializeEmptyTokenId();
}

ForwardTokenDictionary::~ForwardTokenDictionary() = default;

bool ForwardTokenDictionary::PartsAgree() const {
  // The same rules ReadTables enforces on a loaded image, so a dictionary built from parts meets
  // the same guarantees as a loaded one.
  if (trie_ == nullptr || token_ids_ == nullptr || token_scores_ == nullptr ||
      token_meta_ == nullptr || token_codes_ == nullptr || token_node_ids_ == nullptr) {
    return false;
  }
  // Persist and GetSerializedSizeInBytes dereference custom_encoding_ without a check whenever the
  // meta says CUSTOM.
  if (meta_.encoding() == Meta::CUSTOM && custom_encoding_ == nullptr) return false;
  // Without token scores the score table's count is not checked, since TokenScore then returns 0
  // and never reads it.
  if (meta_.has_token_scores() && token_scores_->size() != token_ids_->size()) return false;
  return token_meta_->size() == token_ids_->size() &&
         token_node_ids_->size() == token_codes_->size();
}

absl::StatusOr<size_t> ForwardTokenDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                   const std::string& /*name*/) {
  size_t offset = 0;
  // Parts are gathered here so that a failure at any step returns without touching the
  // dictionary's current contents.
  ImageParts parts;
  parts.trie = std::make_unique<MarisaTrie>();
  // A zero result from the loader is treated as failure; on success offset has moved past the
  // trie.
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, &offset,
                                                     parts.trie.get()) == 0) {
    return LoadError("Failed to load the underlying trie.");
  }
  std::string serialized_meta;
  // The meta is a length-prefixed serialized proto; a short buffer and a parse failure are both
  // rejected.
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), kAlignment, &offset, &serialized_meta) ||
      !parts.meta.ParseFromString(serialized_meta)) {
    return LoadError("Failed to load the meta data.");
  }
  absl::Status status = ReadTables(chunk, &offset, &parts);
  // The custom encoding sits between the tables and the prefix scores only for CUSTOM images; this
  // order must match Persist's.
  if (status.ok() && parts.meta.encoding() == Meta::CUSTOM) {
    status = ReadCustomEncoding(chunk, &offset, &parts);
  }
  if (!status.ok()) return status;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, kAlignment, &offset,
                                                              &parts.prefix_scores)) {
    return LoadError("Failed to read prefix scores table.");
  }
  // Members change only here, after every read succeeded; loaded_ and the empty-token search must
  // come after the swap, because the search queries the new trie.
  meta_ = std::move(parts.meta);
  trie_ = std::move(parts.trie);
  token_ids_ = std::move(parts.token_ids);
  token_scores_ = std::move(parts.token_scores);
  token_meta_ = std::move(parts.token_meta);
  token_codes_ = std::move(parts.token_codes);
  token_node_ids_ = std::move(parts.token_node_ids);
  prefix_scores_ = parts.prefix_scores;
  custom_encoding_ = std::move(parts.custom_encoding);
  loaded_ = true;
  InitializeEmptyTokenId();
  // The offset just past the prefix scores lets a caller read whatever follows this image in the
  // chunk.
  return offset;
}

// Tables indexed by position (ids, source lengths and, when used, scores) share one count, and
// the node ids follow the codes, so that no position or code read later passes a table's end.
absl::Status ForwardTokenDictionary::ReadTables(const MemoryChunk& chunk, size_t* offset,
                                                ImageParts* parts) {
  parts->token_ids = std::make_unique<FlatVector<64>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, offset,
                                                     parts->token_ids.get()) == 0) {
    return LoadError("Failed to load the token IDs table.");
  }
  // The id table fixes the position count; scores must match it only when the meta says token
  // scores exist, while source-key lengths must always match.
  const size_t positions = parts->token_ids->size();
  parts->token_scores = std::make_unique<FlatVector<32>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, offset,
                                                     parts->token_scores.get()) == 0 ||
      (parts->meta.has_token_scores() && parts->token_scores->size() != positions)) {
    return LoadError("Failed to load the token scores table.");
  }
  parts->token_meta = std::make_unique<FlatVector<32>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, offset,
                                                     parts->token_meta.get()) == 0 ||
      parts->token_meta->size() != positions) {
    return LoadError("Failed to load the token meta table.");
  }
  parts->token_codes = std::make_unique<FlatVector<32>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, offset,
                                                     parts->token_codes.get()) == 0) {
    return LoadError("Failed to load the token codes table.");
  }
  parts->token_node_ids = std::make_unique<FlatVector<32>>();
  // Node ids are indexed by the position GetPosByTokenCode finds in the code table, so the two
  // counts must be equal.
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, offset,
                                                     parts->token_node_ids.get()) == 0 ||
      parts->token_node_ids->size() != parts->token_codes->size()) {
    return LoadError("Failed to load the token node ids table.");
  }
  return absl::OkStatus();
}

// The type name comes from the file: it is looked up before anything is created by it.
absl::Status ForwardTokenDictionary::ReadCustomEncoding(const MemoryChunk& chunk, size_t* offset,
                                                        ImageParts* parts) {
  std::string type_name;
  if (!buffer_utils::ReadTypeNameFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), kAlignment, offset, &type_name) ||
      !TokenEncodingRegisterer::Contains(type_name)) {
    return LoadError("Failed to load the custom token encoding.");
  }
  parts->custom_encoding.reset(TokenEncodingRegisterer::CreateByNameOrDie(type_name));
  // The encoding's own image follows its name directly; a null result from the factory is refused
  // as well.
  if (parts->custom_encoding == nullptr ||
      storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, offset,
                                                     parts->custom_encoding.get()) == 0) {
    return LoadError("Failed to load the custom token encoding.");
  }
  return absl::OkStatus();
}

bool ForwardTokenDictionary::Persist(StoragePersisterInterface* persister) const {
  // Writes the parts in exactly the order LoadFromMemoryChunk reads them; the score table is
  // written even when the meta has no token scores, so the layout never changes.
  if (persister == nullptr || !loaded_) return false;
  if (!storage_utils::PersistModelAligned(*trie_, kAlignment, persister) ||
      !buffer_utils::PersistStringAligned(meta_.SerializeAsString(), kAlignment, persister) ||
      !storage_utils::PersistModelAligned(*token_ids_, kAlignment, persister) ||
      !storage_utils::PersistModelAligned(*token_scores_, kAlignment, persister) ||
      !storage_utils::PersistModelAligned(*token_meta_, kAlignment, persister) ||
      !storage_utils::PersistModelAligned(*token_codes_, kAlignment, persister) ||
      !storage_utils::PersistModelAligned(*token_node_ids_, kAlignment, persister)) {
    return false;
  }
  // The custom encoding goes after the node ids and before the prefix scores, with its type name
  // as header, as ReadCustomEncoding expects.
  if (meta_.encoding() == Meta::CUSTOM &&
      !storage_utils::PersistModelWithNameHeader8BytesAligned(*custom_encoding_, persister)) {
    return false;
  }
  return buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(prefix_scores_, kAlignment,
                                                                       persister);
}

size_t ForwardTokenDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  // Mirrors Persist: each table is padded, the meta costs a 4-byte length plus its bytes, and the
  // prefix scores an 8-byte length plus padded bytes. For example a 10-byte meta takes
  // RoundUp8(14) = 16 bytes.
  size_t size = PaddedSize(*trie_) + RoundUp8(4 + meta_.ByteSizeLong()) + PaddedSize(*token_ids_) +
                PaddedSize(*token_scores_) + PaddedSize(*token_meta_) + PaddedSize(*token_codes_) +
                PaddedSize(*token_node_ids_) + 8 + RoundUp8(prefix_scores_.GetSize());
  if (meta_.encoding() == Meta::CUSTOM) {
    // The type name is stored as a 4-byte length plus the name; a 20-character name takes
    // RoundUp8(24) = 24 bytes.
    size += RoundUp8(4 + custom_encoding_->GetClassName().size()) + PaddedSize(*custom_encoding_);
  }
  return size;
}

int32_t ForwardTokenDictionary::GetCategory() const {
  return loaded_ ? meta_.category() : kNoCategory;
}

int32_t ForwardTokenDictionary::GetLanguage() const {
  return loaded_ ? meta_.language() : kUnknownLanguage;
}

bool ForwardTokenDictionary::IsCompatible(int category, int language) const {
  const int32_t own_category = GetCategory();
  const int32_t own_language = GetLanguage();
  // kAnyCategory on either side matches any category; otherwise the two must be equal. A
  // dictionary of category 3 refuses a query of category 5 but accepts kAnyCategory. An unloaded
  // one reports kNoCategory, so it only accepts kAnyCategory or kNoCategory.
  if (own_category != kAnyCategory && category != kAnyCategory && own_category != category) {
    return false;
  }
  // Languages follow the same rule, with kUnknownLanguage as the wildcard on either side.
  return own_language == kUnknownLanguage || language == kUnknownLanguage ||
         own_language == language;
}

void ForwardTokenDictionary::InitializeEmptyTokenId() {
  // Reset first so that a reload never keeps the previous image's id; 0 means no empty token,
  // which UpdateEncodedString checks before comparing ids.
  empty_token_id_ = 0;
  if (meta_.empty_token_key().empty()) return;
  // Null when the dictionary is not loaded, which leaves the id at 0.
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> it(
      GetBFSIterator(DictionaryIteratorOptions::Defaults()));
  if (it == nullptr) return;
  // One source input spanning [0, 1) with the key text and the dictionary's own category and
  // language, so IsCompatible cannot filter it out.
  TokenDictionaryBFSIterator::TokenDictBFSIteratorInput input;
  input.start = 0;
  input.end = 1;
  input.weight = 0;
  input.text = meta_.empty_token_key();
  input.unit_count = 0;
  input.edge_index = 0;
  input.can_start = true;
  input.type = SOURCE_TOKEN_INPUT;
  input.category = GetCategory();
  input.language = GetLanguage();
  it->Add(input);
  // Only the first ranked entry is asked for; if the key matches nothing, the iterator is done and
  // the id stays 0.
  it->PrepareEntries(1);
  if (it->Done()) return;
  TokenValue token;
  it->GetTokenValue(&token);
  empty_token_id_ = token.id;
}

// ---------------------------------------------------------------------------------------------
// Positions and scores.

int32_t ForwardTokenDictionary::GetPosByTokenCode(uint32_t code) const {
  if (!loaded_ || token_codes_->size() == 0) return -1;
  // Lower-bound binary search over the ascending codes. With codes {3, 7, 9}, code 7 ends at low =
  // 1 and is found; code 8 ends at low = 2, where 9 differs, so -1. The midpoint form cannot
  // overflow.
  size_t low = 0;
  size_t high = token_codes_->size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (token_codes_->at(middle) < code) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == token_codes_->size() || token_codes_->at(low) != code) return -1;
  return static_cast<int32_t>(low);
}

bool ForwardTokenDictionary::GetNodeIdByTokenCode(uint32_t code, uint32_t* node_id) const {
  const int32_t pos = GetPosByTokenCode(code);
  if (pos < 0 || node_id == nullptr) return false;
  *node_id = token_node_ids_->at(static_cast<size_t>(pos));
  return true;
}

bool ForwardTokenDictionary::GetSourceTokenFromTokenCode(uint32_t code, std::string* text) const {
  uint32_t node_id = 0;
  // False for an unknown code or for a node the trie has no key for.
  return GetNodeIdByTokenCode(code, &node_id) && trie_->GetKey(node_id, text);
}

bool ForwardTokenDictionary::GetPosRange(uint32_t node_id, const MemoryChunk& value,
                                         uint32_t* first, uint32_t* end) const {
  // An empty value means a single token whose position equals the key's node id.
  if (value.GetSize() == 0) {
    *first = node_id;
    *end = node_id + 1;
  } else if (value.GetSize() >= sizeof(uint32_t)) {
    uint32_t range = 0;
    // memcpy reads the packed range without any alignment demand on the value's bytes. A range of
    // 0x00050002 gives first 2 and end 5, so positions 2, 3 and 4.
    std::memcpy(&range, value.GetConstBasePointer(), sizeof(range));
    *first = range & 0xFFFF;
    *end = range >> 16;
  } else {
    // Values of one to three bytes hold no valid range.
    return false;
  }
  // The range must be non-empty, lie within the id table, and have its last position fit
  // SortEntry's 16-bit position. Node id 70000 with an empty value fails the last test; node id
  // 0xFFFFFFFF makes end wrap to 0 and fails the first.
  return *first < *end && *end <= token_ids_->size() && *end - 1 <= 0xFFFF;
}

float ForwardTokenDictionary::TokenScore(uint32_t position) const {
  // Without token scores every position scores 0, so ranking then falls back to match scores and
  // positions.
  if (!meta_.has_token_scores()) return 0.0f;
  // The decoded level is negated, so a larger decoded value means a lower score.
  return -quantizer_.Decode(token_scores_->at(position));
}

float ForwardTokenDictionary::MatchScore(int key_length, uint32_t position) const {
  if (!meta_.score_prefix_matches()) return kDefaultGenerationLogProb;
  // token_meta_ holds each position's full source-key length; a 2-character key on a token whose
  // source key is 3 characters long gets the prefix-match score.
  return static_cast<uint32_t>(key_length) == token_meta_->at(position)
             ? kFullMatchGenerationLogProb
             : kPrefixMatchGenerationLogProb;
}

// ---------------------------------------------------------------------------------------------
// Token values and their strings.

bool ForwardTokenDictionary::GetEntryTokenValue(const SortEntry& entry, TokenValue* value) const {
  value->id = token_ids_->at(entry.position);
  value->language = static_cast<int16_t>(meta_.language());
  // The language is always the dictionary's own, whatever the query asked for.
  value->prefix_matched =
      token_meta_->at(entry.position) != static_cast<uint32_t>(entry.key_length);
  return UpdateEncodedString(value);
}

bool ForwardTokenDictionary::GetTargetTokenValue(absl::string_view text, int category,
                                                 int language, TokenValue* value) const {
  Rune rune = 0;
  int length = 0;
  // Exactly one valid UTF-8 character: "ab" decodes one character of 1 byte against a size of 2
  // and is refused.
  if (!isvalidcharntorune(text.data(), static_cast<int>(text.size()), &rune, &length) ||
      static_cast<size_t>(length) != text.size()) {
    LOG(ERROR) << "Only support target token of 1 character";
    return false;
  }
  value->language = static_cast<int16_t>(language);
  value->prefix_matched = false;
  // The code bits hold the code point, marked as a character token and tagged with the query's
  // category.
  value->id = static_cast<uint32_t>(rune) | kCharacterTokenBit | CategoryBits(category);
  // The encoding result is ignored; any valid one-character text yields true.
  UpdateEncodedString(value);
  return true;
}

bool ForwardTokenDictionary::GetToken(const TokenValue& token, std::string* text) const {
  if (!loaded_ || text == nullptr) return false;
  // Character and unknown tokens carry their code point in the code bits and are converted
  // directly; all other tokens go through the code table and the trie.
  if ((token.id & (kCharacterTokenBit | kUnknownTokenBit)) != 0) {
    *text = string_utils::Char32ToUtf8String(static_cast<int>(token.id & kTokenCodeMask));
    return true;
  }
  return GetSourceTokenFromTokenCode(static_cast<uint32_t>(token.id & kTokenCodeMask), text);
}

bool ForwardTokenDictionary::UpdateEncodedString(TokenValue* token) const {
  if (token == nullptr) return false;
  // Cleared first so that every return, including a failed one, leaves no stale string behind.
  token->encoded_string.clear();
  // The empty token encodes as an empty string; with id 0 meaning none, a token whose id is 0 is
  // encoded normally.
  if (empty_token_id_ != 0 && token->id == empty_token_id_) return true;
  switch (meta_.encoding()) {
    case Meta::VARINT: {
      const uint32_t code =
          static_cast<uint32_t>(((token->id & kTokenCodeMask) << 1) | ((token->id >> 24) & 1));
      Varint::Append32Slow(&token->encoded_string, code);
      return true;
    }
    case Meta::UTF8: {
      token->encoded_string =
          string_utils::Char32ToUtf8String(static_cast<int>(token->id & kTokenCodeMask));
      const int32_t escape = meta_.escaped_utf8_byte();
      // Only tokens without the character bit are escaped, so character tokens keep their plain
      // UTF-8 bytes.
      if (escape != -1 && (token->id & kCharacterTokenBit) == 0) {
        for (char& byte : token->encoded_string) {
          if (static_cast<unsigned char>(byte) == static_cast<unsigned char>(escape)) {
            byte = static_cast<char>(kEscapedByte);
          }
        }
      }
      return true;
    }
    case Meta::CUSTOM: {
      std::string text;
      // The custom encoding works on the token's text, so it fails when the encoding is absent or
      // the token does not resolve.
      if (custom_encoding_ == nullptr || !GetToken(*token, &text)) return false;
      return custom_encoding_->Encode(text, &token->encoded_string);
    }
  }
  // Reached only for an encoding value the switch does not list.
  LOG(ERROR) << "Unknown Encode type : " << static_cast<int>(meta_.encoding());
  return false;
}

bool ForwardTokenDictionary::GetTokenStringsFromEncodedString(int /*category*/,
                                                              const std::string& encoded,
                                                              int* pos,
                                                              std::vector<std::string>* texts,
                                                              std::vector<int>* languages) const {
  // *pos may equal the size, meaning nothing is left; results are appended to texts and languages.
  if (pos == nullptr || texts == nullptr || languages == nullptr || *pos < 0 ||
      static_cast<size_t>(*pos) > encoded.size()) {
    return false;
  }
  switch (meta_.encoding()) {
    case Meta::VARINT:
      return DecodeVarintTokens(encoded, pos, texts, languages);
    case Meta::UTF8:
      return DecodeUtf8Tokens(encoded, pos, texts, languages);
    case Meta::CUSTOM:
      return DecodeCustomTokens(encoded, pos, texts, languages);
  }
  LOG(ERROR) << "Unknown Encode type : " << static_cast<int>(meta_.encoding());
  return false;
}

bool ForwardTokenDictionary::DecodeVarintTokens(const std::string& encoded, int* pos,
                                                std::vector<std::string>* texts,
                                                std::vector<int>* languages) const {
  // last tracks the offset after the last good token; on a bad varint or an unresolvable token
  // *pos returns there, so it always ends just after the tokens appended.
  int last = *pos;
  while (true) {
    uint32_t code = 0;
    if (!coding_utils::DecodeUint32FromString(encoded, pos, &code)) {
      *pos = last;
      break;
    }
    TokenValue token;
    token.id =
        static_cast<uint32_t>(CategoryBits(GetCategory()) | (code >> 1) | ((code & 1u) << 24));
    std::string text;
    if (!GetToken(token, &text)) {
      *pos = last;
      break;
    }
    last = *pos;
    texts->push_back(std::move(text));
    languages->push_back(GetLanguage());
  }
  // True only when the whole string was consumed; on false the tokens decoded so far stay
  // appended.
  return static_cast<size_t>(*pos) == encoded.size();
}

bool ForwardTokenDictionary::DecodeUtf8Tokens(const std::string& encoded, int* pos,
                                              std::vector<std::string>* texts,
                                              std::vector<int>* languages) const {
  const int32_t escape = meta_.escaped_utf8_byte();
  while (static_cast<size_t>(*pos) < encoded.size()) {
    unsigned char lead = static_cast<unsigned char>(encoded[*pos]);
    // An 0xFF lead byte stands for the escape byte, so the length is taken from the escape byte.
    if (escape != -1 && lead == kEscapedByte) lead = static_cast<unsigned char>(escape);
    // Clipped to the bytes left so substr never runs past the end; a truncated character then
    // fails the validity check below.
    const size_t length = std::min(static_cast<size_t>(Utf8LengthOfLeadByte(lead)),
                                   encoded.size() - static_cast<size_t>(*pos));
    std::string character = encoded.substr(*pos, length);
    // Every 0xFF in the character is restored, not just the lead byte, undoing
    // UpdateEncodedString's replacement.
    if (escape != -1) {
      for (char& byte : character) {
        if (static_cast<unsigned char>(byte) == kEscapedByte) byte = static_cast<char>(escape);
      }
    }
    Rune rune = 0;
    int consumed = 0;
    if (!isvalidcharntorune(character.data(), static_cast<int>(character.size()), &rune,
                            &consumed) ||
        rune == 0 || static_cast<size_t>(consumed) != character.size()) {
      return false;
    }
    std::string text;
    // The rune is a token code, resolved through the code table and the trie.
    if (!GetSourceTokenFromTokenCode(static_cast<uint32_t>(rune), &text)) return false;
    texts->push_back(std::move(text));
    languages->push_back(GetLanguage());
    *pos += static_cast<int>(length);
  }
  return true;
}

bool ForwardTokenDictionary::DecodeCustomTokens(const std::string& encoded, int* pos,
                                                std::vector<std::string>* texts,
                                                std::vector<int>* languages) const {
  if (custom_encoding_ == nullptr) return false;
  const size_t old_size = texts->size();
  // The encoding sees only the bytes from *pos onward; on failure texts is cut back to its size on
  // entry.
  if (!custom_encoding_->DecodeToTokens(absl::string_view(encoded).substr(*pos), texts)) {
    texts->resize(old_size);
    return false;
  }
  // languages grows to match texts, filled with the dictionary's language; when both vectors had
  // the same length on entry, each new text gets exactly one language.
  languages->resize(texts->size(), GetLanguage());
  *pos = static_cast<int>(encoded.size());
  return true;
}

// The match-score constants are compile-time values, so they hold before this registration runs.
// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kForwardTokenDictionaryRegistration = internal::RegisterDataModel<ForwardTokenDictionary>(
        "ForwardTokenDictionary", "ForwardTokenDictionary",
        "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.cc");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
