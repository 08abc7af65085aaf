/*
 * Serves a Korean token dictionary stored as a trie plus two parallel tables: sorted token ids,
 * and the trie node id at the same position; category, language and flags follow.
 * LoadFromMemoryChunk and Persist read and write these parts in one fixed order, and
 * InitializeEmptyTokenId then looks up the empty token through the dictionary's own iterator. A
 * token id is resolved by binary search in the id table, the node id at the same position and a
 * trie key lookup. Both iterators spell precomposed Hangul as compatibility jamo before querying
 * the trie, reversing it when keys are stored reversed, while a one-character target input skips
 * the trie and yields a character token built from its code point. The breadth-first iterator
 * keeps targets per end vertex and serves them ahead of trie results, telling the two apart by bit
 * 32 of the status id.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_token_dictionary.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector_search.h"
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "util/utf8/internal/rune.h"

namespace i18n_input {
namespace engine {
namespace hmm {

using token_utils::kAnyCategory;
using token_utils::kCategoryShift;
using token_utils::kCharacterTokenBit;
using token_utils::kNoCategory;
using token_utils::kTokenCodeMask;
using token_utils::kUnknownLanguage;
using token_utils::kUnknownTokenBit;

// Indexed by the syllable's initial index plus one, so GetJamoFromHangul never reads slot 0.
const char* const KoreanTokenDictionary::kInitialConsonants[20] = {
    "",       "\u3131", "\u3132", "\u3134", "\u3137", "\u3138", "\u3139",
    "\u3141", "\u3142", "\u3143", "\u3145", "\u3146", "\u3147", "\u3148",
    "\u3149", "\u314A", "\u314B", "\u314C", "\u314D", "\u314E"};

const char* const KoreanTokenDictionary::kVowels[22] = {
    "",       "\u314F",       "\u3150",       "\u3151",       "\u3152",       "\u3153",
    "\u3154", "\u3155",       "\u3156",       "\u3157",       "\u3157\u314F", "\u3157\u3150",
    "\u3157\u3163", "\u315B", "\u315C",       "\u315C\u3153", "\u315C\u3154", "\u315C\u3163",
    "\u3160", "\u3161",       "\u3161\u3163", "\u3163"};

// Indexed directly by the final index, with slot 0 empty for a syllable without a final; clusters
// are spelled as two letters.
const char* const KoreanTokenDictionary::kFinalConsonants[28] = {
    "",             "\u3131",       "\u3132",       "\u3131\u3145", "\u3134",
    "\u3134\u3148", "\u3134\u314E", "\u3137",       "\u3139",       "\u3139\u3131",
    "\u3139\u3141", "\u3139\u3142", "\u3139\u3145", "\u3139\u314C", "\u3139\u314D",
    "\u3139\u314E", "\u3141",       "\u3142",       "\u3142\u3145", "\u3145",
    "\u3146",       "\u3147",       "\u3148",       "\u314A",       "\u314B",
    "\u314C",       "\u314D",       "\u314E"};

namespace {

constexpr size_t kAlignment = 8;
// The precomposed Hangul syllable block; a syllable's offset from its start is initial x 588 +
// vowel x 28 + final.
constexpr uint32_t kFirstSyllable = 0xAC00;
constexpr uint32_t kLastSyllable = 0xD7A3;
constexpr uint32_t kSyllablesPerInitial = 588;  // 21 vowels x 28 finals
constexpr uint32_t kSyllablesPerVowel = 28;
// Bit 32 of a breadth-first status id marks an entry of the target inputs.
constexpr uint64_t kTargetStatusBit = uint64_t{1} << 32;
// Status ids keep a target's vertex and entry in 16 bits each; lattice vertices are int16.
constexpr int32_t kMaxVertex = 0x7FFF;
// The entry index has to fit in 16 bits of the status id, so at most 65536 targets per vertex are
// kept.
constexpr size_t kMaxTargetsPerVertex = 0x10000;

absl::Status LoadError(absl::string_view what) {
  return absl::InternalError(absl::StrCat("[KoreanTokenDictionary] ", what));
}

// The id bits of a category, taken as an unsigned 32-bit value.
uint64_t CategoryBits(int32_t category) {
  return static_cast<uint64_t>(static_cast<uint32_t>(category)) << kCategoryShift;
}

bool CategoriesMatch(int32_t dictionary, int32_t wanted) {
  // kAnyCategory on either side matches anything; the language test below works the same way with
  // kUnknownLanguage.
  return dictionary == kAnyCategory || wanted == kAnyCategory || dictionary == wanted;
}

bool LanguagesMatch(int32_t dictionary, int32_t wanted) {
  return dictionary == kUnknownLanguage || wanted == kUnknownLanguage || dictionary == wanted;
}

// The code point of `text` when it is exactly one valid UTF-8 character.
bool SingleCodePoint(absl::string_view text, uint32_t* code_point) {
  Rune rune = 0;
  int length = 0;
  if (text.empty() ||
      !isvalidcharntorune(text.data(), static_cast<int>(text.size()), &rune, &length) ||
      static_cast<size_t>(length) != text.size()) {
    return false;
  }
  *code_point = static_cast<uint32_t>(rune);
  return true;
}

// The 8-byte token id at the front of a trie value; false for a short value or id 0.
bool TokenIdOfValue(const MemoryChunk& stored, uint64_t* id) {
  // A value shorter than 8 bytes, or one holding id 0, is not a token.
  if (stored.GetSize() < sizeof(*id)) return false;
  std::memcpy(id, stored.GetConstBasePointer(), sizeof(*id));
  return *id != 0;
}

}  // namespace

KoreanTokenDictionary::KoreanTokenDictionary() = default;

KoreanTokenDictionary::KoreanTokenDictionary(int32_t category, int32_t language, bool reversed,
                                             TrieInterface* trie, FlatVector<64>* token_ids,
                                             FlatVector<32>* node_ids)
    : category_(category),
      language_(language),
      flags_(reversed ? kReversedKeysFlag : 0),
      trie_(trie),
      token_ids_(token_ids),
      node_ids_(node_ids) {
  // Counts as loaded only when all three parts exist and their sizes agree; otherwise the getters
  // report no category or language and the iterator factories return null.
  loaded_ = HasConsistentSizes();
  // Runs after loaded_ is set, because GetIterator returns null for an unloaded dictionary.
  InitializeEmptyTokenId();
}

KoreanTokenDictionary::~KoreanTokenDictionary() = default;

bool KoreanTokenDictionary::HasConsistentSizes() const {
  return trie_ != nullptr && token_ids_ != nullptr && node_ids_ != nullptr &&
         token_ids_->size() == node_ids_->size() && trie_->Size() == token_ids_->size();
}

absl::Status KoreanTokenDictionary::InternalLoad(const MemoryChunk& chunk, Contents* contents,
                                                 size_t* offset) {
  *offset = 0;
  auto trie = std::make_unique<MarisaTrie>();
  // Parts are read in the order Persist writes them, each aligned to 8 bytes, and *offset advances
  // so the caller learns how many bytes the model takes; a return of 0 is taken as failure.
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, offset, trie.get()) == 0) {
    return LoadError("Failed to load the underlying trie.");
  }
  contents->trie = std::move(trie);
  contents->token_ids = std::make_unique<FlatVector<64>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, offset,
                                                     contents->token_ids.get()) == 0) {
    return LoadError("Failed to load the token IDs table.");
  }
  contents->node_ids = std::make_unique<FlatVector<32>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, offset,
                                                     contents->node_ids.get()) == 0) {
    return LoadError("Failed to load the token node IDs table.");
  }
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  // Three 4-byte integers follow the aligned tables.
  if (!buffer_utils::ReadFromPtr(base, size, 4, offset, &contents->category)) {
    return LoadError("Failed to read in the category.");
  }
  if (!buffer_utils::ReadFromPtr(base, size, 4, offset, &contents->language)) {
    return LoadError("Failed to read in the language id.");
  }
  if (!buffer_utils::ReadFromPtr(base, size, 4, offset, &contents->flags)) {
    return LoadError("Failed to read in the flags.");
  }
  // Positions are shared between trie, id table and node table, so their sizes must agree.
  if (contents->token_ids->size() != contents->node_ids->size() ||
      contents->trie->Size() != contents->token_ids->size()) {
    return LoadError("Unmatched trie and tables.");
  }
  return absl::OkStatus();
}

absl::StatusOr<size_t> KoreanTokenDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                  const std::string& /*name*/) {
  Contents contents;
  size_t offset = 0;
  // Loads into a local Contents first, so a failure leaves the current dictionary as it was.
  absl::Status status = InternalLoad(chunk, &contents, &offset);
  if (!status.ok()) return status;
  category_ = contents.category;
  language_ = contents.language;
  flags_ = contents.flags;
  trie_ = std::move(contents.trie);
  token_ids_ = std::move(contents.token_ids);
  node_ids_ = std::move(contents.node_ids);
  loaded_ = true;
  // Run only after every part is in place and loaded_ is true.
  InitializeEmptyTokenId();
  return offset;
}

bool KoreanTokenDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  // Must match the order InternalLoad reads back.
  return storage_utils::PersistModelAligned(*trie_, kAlignment, persister) &&
         storage_utils::PersistModelAligned(*token_ids_, kAlignment, persister) &&
         storage_utils::PersistModelAligned(*node_ids_, kAlignment, persister) &&
         persister->Append(&category_, 4) && persister->Append(&language_, 4) &&
         persister->Append(&flags_, 4);
}

size_t KoreanTokenDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  const size_t trie_size = trie_->GetSerializedSizeInBytes();
  // The tables' sizes include their 8-byte headers and padding; 12 bytes of integers follow.
  return trie_size + buffer_utils::PaddingSize(trie_size, kAlignment) +
         token_ids_->GetSerializedSizeInBytes() + node_ids_->GetSerializedSizeInBytes() + 12;
}

// An unloaded dictionary reports kNoCategory, which the iterators' category checks then compare
// against.
int32_t KoreanTokenDictionary::GetCategory() const { return loaded_ ? category_ : kNoCategory; }

int32_t KoreanTokenDictionary::GetLanguage() const {
  return loaded_ ? language_ : kUnknownLanguage;
}

TokenDictionaryIterator* KoreanTokenDictionary::GetIterator() const {
  if (!loaded_) return nullptr;
  TrieInterface::Iterator* trie_iterator = trie_->GetKeyIterator(TrieInterface::EXACT_MATCH);
  if (trie_iterator == nullptr) return nullptr;
  return new Iterator(this, trie_iterator);
}

TokenDictionaryBFSIterator* KoreanTokenDictionary::GetBFSIterator() const {
  if (!loaded_) return nullptr;
  TrieInterface::BFSIteratorOptions options;
  // Epsilon paths are allowed, duplicate results suppressed, and a prefix match needs at least one
  // unit.
  options.allow_epsilon = true;
  options.allow_duplicate = false;
  options.prefix_match_min_units = 1;
  options.lookup_type = TrieInterface::EXACT_MATCH;
  options.restrict_root_restart = false;
  options.wildcard_char = -1;
  options.wildcard_low_byte = 0;
  options.wildcard_high_byte = 255;
  options.path_arbiter = nullptr;
  TrieInterface::BFSIterator* trie_iterator = trie_->GetBFSIterator(options);
  if (trie_iterator == nullptr) return nullptr;
  return new BFSIterator(this, trie_iterator);
}

bool KoreanTokenDictionary::GetJamoFromHangul(absl::string_view text, std::string* out) {
  out->clear();
  for (size_t pos = 0; pos < text.size();) {
    Rune rune = 0;
    // Capped at 4 bytes, the longest UTF-8 sequence.
    const int remaining = static_cast<int>(std::min<size_t>(text.size() - pos, 4));
    const int length = charntorune(&rune, text.data() + pos, remaining);
    const uint32_t c = static_cast<uint32_t>(rune);
    // A character outside the syllable block fails the whole text, and the callers then pass it on
    // unchanged; empty text succeeds with empty output.
    if (length <= 0 || c < kFirstSyllable || c > kLastSyllable) return false;
    const uint32_t n = c - kFirstSyllable;
    out->append(kInitialConsonants[n / kSyllablesPerInitial + 1]);
    out->append(kVowels[(n % kSyllablesPerInitial) / kSyllablesPerVowel + 1]);
    out->append(kFinalConsonants[n % kSyllablesPerVowel]);
    pos += length;
  }
  return true;
}

bool KoreanTokenDictionary::UpdateEncodedStringFromToken(absl::string_view token,
                                                         TokenValue* value) {
  value->encoded_string.clear();
  // Character tokens carry no separator; all others get it before the key.
  if ((value->id & kCharacterTokenBit) == 0) value->encoded_string.append(kTokenSeparator);
  value->encoded_string.append(token.data(), token.size());
  return true;
}

int32_t KoreanTokenDictionary::GetPosByTokenId(uint64_t token_id) const {
  if (!loaded_ || token_ids_->size() == 0) return -1;
  // The id is masked with kTokenCodeMask before the search, so bits outside that mask do not
  // affect the match.
  return FindInSortedFlatVector(*token_ids_, token_id & kTokenCodeMask);
}

bool KoreanTokenDictionary::GetNodeIdByTokenId(uint64_t token_id, uint32_t* node_id) const {
  const int32_t pos = GetPosByTokenId(token_id);
  if (pos < 0) return false;
  *node_id = node_ids_->at(static_cast<size_t>(pos));
  return true;
}

bool KoreanTokenDictionary::GetTokenByTokenId(uint64_t token_id, std::string* key) const {
  uint32_t node_id = 0;
  return GetNodeIdByTokenId(token_id, &node_id) && trie_->GetKey(node_id, key);
}

bool KoreanTokenDictionary::UpdateEncodedString(TokenValue* value) const {
  if ((value->id & kCharacterTokenBit) != 0) {
    // A character token is its own text: its code bits as one UTF-8 character.
    value->encoded_string =
        string_utils::Char32ToUtf8String(static_cast<int>(value->id & kTokenCodeMask));
    return true;
  }
  if (empty_token_id_ != 0 && value->id == empty_token_id_) value->encoded_string.clear();
  std::string key;
  if (!GetTokenByTokenId(value->id, &key)) return false;
  return UpdateEncodedStringFromToken(key, value);
}

bool KoreanTokenDictionary::GetToken(const TokenValue& value, std::string* text) const {
  if (!loaded_) return false;
  // Character and unknown tokens are not in the trie; their code bits give the text.
  if ((value.id & (kCharacterTokenBit | kUnknownTokenBit)) == 0) {
    return GetTokenByTokenId(value.id, text);
  }
  *text = string_utils::Char32ToUtf8String(static_cast<int>(value.id & kTokenCodeMask));
  return true;
}

bool KoreanTokenDictionary::GetTokenStringsFromEncodedString(int /*category*/,
                                                             const std::string& encoded,
                                                             int* position,
                                                             std::vector<std::string>* texts,
                                                             std::vector<int>* languages) const {
  *texts = absl::StrSplit(encoded, kTokenSeparator, absl::SkipEmpty());
  languages->assign(texts->size(), GetLanguage());
  *position = static_cast<int>(encoded.size());
  return true;
}

void KoreanTokenDictionary::InitializeEmptyTokenId() {
  // Stays 0 when the dictionary is not loaded or has no empty token, which turns off the
  // empty-token check in UpdateEncodedString.
  empty_token_id_ = 0;
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(GetIterator());
  if (it == nullptr || !it->PushSource(category_, language_, kEmptyToken) || it->Done()) return;
  TokenValue value;
  value.language = kUnknownLanguage;
  if (it->GetTokenValue(&value)) empty_token_id_ = value.id;
}

// Depth-first iterator.

KoreanTokenDictionary::Iterator::Iterator(const KoreanTokenDictionary* dictionary,
                                          TrieInterface::Iterator* trie_iterator)
    : trie_iterator_(trie_iterator), dictionary_(dictionary) {}

bool KoreanTokenDictionary::Iterator::Accepts(int category, int language) const {
  return CategoriesMatch(dictionary_->GetCategory(), category) &&
         LanguagesMatch(dictionary_->GetLanguage(), language);
}

bool KoreanTokenDictionary::Iterator::PushSource(int category, int language,
                                                 const absl::string_view& text) {
  // A source after a target is refused, since the target replaces trie iteration.
  if (!Accepts(category, language) || has_target_) return false;
  std::string jamo;
  // Text that is not all Hangul syllables goes to the trie as it is.
  if (!GetJamoFromHangul(text, &jamo)) return trie_iterator_->Push(text);
  if (dictionary_->keys_reversed()) jamo = string_utils::ReverseUTF8String(jamo);
  return trie_iterator_->Push(jamo);
}

bool KoreanTokenDictionary::Iterator::PushTarget(int category, int language,
                                                 const absl::string_view& text) {
  // A target is accepted only before any source segment has been pushed.
  if (!Accepts(category, language) || has_target_ || trie_iterator_->GetNumQuerySegments() > 0) {
    return false;
  }
  uint32_t code_point = 0;
  if (!SingleCodePoint(text, &code_point)) return false;
  has_target_ = true;
  target_code_point_ = code_point;
  target_language_ = language;
  return true;
}

bool KoreanTokenDictionary::Iterator::Pop() {
  // With a target, Pop removes only the target and leaves the trie query untouched.
  if (!has_target_) return trie_iterator_->Pop();
  has_target_ = false;
  target_code_point_ = 0;
  return true;
}

int KoreanTokenDictionary::Iterator::GetNumQuerySegments() const {
  return has_target_ ? 1 : trie_iterator_->GetNumQuerySegments();
}

bool KoreanTokenDictionary::Iterator::Done() const {
  // A target is done once Next clears its code point, so it yields exactly one value.
  return has_target_ ? target_code_point_ == 0 : trie_iterator_->Done();
}

void KoreanTokenDictionary::Iterator::Next() {
  if (has_target_) {
    target_code_point_ = 0;
  } else {
    trie_iterator_->Next();
  }
}

void KoreanTokenDictionary::Iterator::Reset() {
  trie_iterator_->Reset();
  has_target_ = false;
  target_code_point_ = 0;
}

bool KoreanTokenDictionary::Iterator::GetTokenValue(TokenValue* value) const {
  if (value == nullptr || Done()) return false;
  if (has_target_) {
    // Character token: the code point in the low bits, with the category bits and
    // kCharacterTokenBit.
    value->id = target_code_point_ | CategoryBits(dictionary_->GetCategory()) | kCharacterTokenBit;
    value->language = static_cast<int16_t>(target_language_);
    return dictionary_->UpdateEncodedString(value);
  }
  MemoryChunk stored;
  uint64_t id = 0;
  if (!trie_iterator_->GetValue(&stored) || !TokenIdOfValue(stored, &id)) return false;
  std::string key;
  if (!trie_iterator_->GetKey(&key)) return false;
  // Reversed keys are turned back before they form the encoded string.
  if (dictionary_->keys_reversed()) key = string_utils::ReverseUTF8String(key);
  value->id = id;
  value->language = static_cast<int16_t>(dictionary_->GetLanguage());
  return UpdateEncodedStringFromToken(key, value);
}

// Breadth-first iterator.

KoreanTokenDictionary::BFSIterator::BFSIterator(const KoreanTokenDictionary* dictionary,
                                                TrieInterface::BFSIterator* trie_iterator)
    : trie_iterator_(trie_iterator), dictionary_(dictionary) {}

void KoreanTokenDictionary::BFSIterator::Add(const TokenDictBFSIteratorInput& input) {
  if (!CategoriesMatch(dictionary_->GetCategory(), input.category) ||
      !LanguagesMatch(dictionary_->GetLanguage(), input.language)) {
    return;
  }
  // Non-target inputs go to the trie, spelled as jamo when they are Hangul syllables.
  if (input.type != TARGET_TOKEN_INPUT) {
    std::string jamo;
    if (!GetJamoFromHangul(input.text, &jamo)) {
      trie_iterator_->Add(input);
      return;
    }
    BFSIteratorInput spelled = input;
    spelled.text = jamo;
    trie_iterator_->Add(spelled);
    return;
  }
  // Status ids hold the vertex and the entry in 16 bits each.
  if (input.start < 0 || input.end <= input.start || input.end > kMaxVertex) return;
  // Targets are grouped by end vertex, so the list grows to cover index input.end.
  if (entries_.size() <= static_cast<size_t>(input.end)) entries_.resize(input.end + 1);
  std::vector<TargetInput>& targets = entries_[input.end];
  if (targets.size() >= kMaxTargetsPerVertex) return;
  // The text is copied into an owned string and the stored view cleared, so no kept input refers
  // to the caller's buffer.
  targets.push_back({input, std::string(input.text)});
  targets.back().input.text = absl::string_view();
}

void KoreanTokenDictionary::BFSIterator::PrepareEntries(int vertex) {
  trie_iterator_->PrepareEntries(vertex);
  // Targets ending at this vertex come first: entry_ starts at 0, and Next steps through them
  // before advancing the trie.
  vertex_ = vertex;
  entry_ = 0;
}

void KoreanTokenDictionary::BFSIterator::ResetFrom(int vertex) {
  trie_iterator_->ResetFrom(vertex);
  // A prepared vertex at or after the reset point is forgotten.
  if (vertex_ >= vertex) {
    vertex_ = -1;
    entry_ = -1;
  }
  const size_t keep = static_cast<size_t>(std::max(vertex, 0));
  // E.g. ResetFrom(3) keeps the targets ending at vertices 0 to 2; a negative vertex drops all of
  // them.
  if (entries_.size() > keep) entries_.resize(keep);
}

bool KoreanTokenDictionary::BFSIterator::TargetsDone() const {
  // Targets are finished when no vertex is prepared, the vertex has no list, or entry_ has passed
  // the list's end.
  return vertex_ < 0 || static_cast<size_t>(vertex_) >= entries_.size() || entry_ < 0 ||
         static_cast<size_t>(entry_) >= entries_[vertex_].size();
}

void KoreanTokenDictionary::BFSIterator::Next() {
  if (TargetsDone()) {
    trie_iterator_->Next();
  } else {
    ++entry_;
  }
}

bool KoreanTokenDictionary::BFSIterator::Done() const {
  // Done only when both the targets and the trie are exhausted.
  return TargetsDone() && trie_iterator_->Done();
}

void KoreanTokenDictionary::BFSIterator::SetPruner(BFSPrunerInterface* pruner) {
  trie_iterator_->SetPruner(pruner);
}

bool KoreanTokenDictionary::BFSIterator::GetStatusId(uint64_t* id) const {
  if (Done()) return false;
  if (TargetsDone()) {
    uint32_t trie_id = 0;
    if (!trie_iterator_->GetStatusId(&trie_id)) return false;
    *id = trie_id;
    return true;
  }
  *id = (static_cast<uint64_t>(vertex_) & 0xFFFF) | (static_cast<uint64_t>(entry_) << 16) |
        kTargetStatusBit;
  return true;
}

const KoreanTokenDictionary::BFSIterator::TargetInput*
KoreanTokenDictionary::BFSIterator::FindTarget(uint64_t id) const {
  // Decodes the layout GetStatusId builds; indices past the lists give null.
  const size_t vertex = static_cast<size_t>(id & 0xFFFF);
  const size_t entry = static_cast<size_t>((id >> 16) & 0xFFFF);
  if (vertex >= entries_.size() || entry >= entries_[vertex].size()) return nullptr;
  return &entries_[vertex][entry];
}

bool KoreanTokenDictionary::BFSIterator::GetReversedLatticeEdgePath(
    uint64_t id, std::vector<lib::lattice::EdgeStub>* path) const {
  if ((id & kTargetStatusBit) == 0) {
    return trie_iterator_->GetReversedLatticeEdgePath(static_cast<uint32_t>(id), path);
  }
  const TargetInput* target = FindTarget(id);
  if (target == nullptr) return false;
  path->clear();
  // A target is a single edge, so its path is one stub at the edge's end.
  path->push_back({target->input.end, target->input.edge_index});
  return true;
}

bool KoreanTokenDictionary::BFSIterator::GetPathRange(uint64_t id,
                                                      lib::lattice::Range* range) const {
  if ((id & kTargetStatusBit) == 0) {
    return trie_iterator_->GetPathRange(static_cast<uint32_t>(id), range);
  }
  const TargetInput* target = FindTarget(id);
  if (target == nullptr) return false;
  range->start = target->input.start;
  range->end = target->input.end;
  return true;
}

bool KoreanTokenDictionary::BFSIterator::GetPathWeight(uint64_t id, float* weight) const {
  if ((id & kTargetStatusBit) == 0) {
    return trie_iterator_->GetPathWeight(static_cast<uint32_t>(id), weight);
  }
  const TargetInput* target = FindTarget(id);
  if (target == nullptr) return false;
  *weight = target->input.weight;
  return true;
}

bool KoreanTokenDictionary::BFSIterator::GetTokenValue(TokenValue* value) const {
  if (value == nullptr || Done()) return false;
  // Trie results are read as in the depth-first iterator.
  if (TargetsDone()) {
    MemoryChunk stored;
    uint64_t id = 0;
    if (!trie_iterator_->GetValue(&stored) || !TokenIdOfValue(stored, &id)) return false;
    std::string key;
    if (!trie_iterator_->GetKey(&key)) return false;
    if (dictionary_->keys_reversed()) key = string_utils::ReverseUTF8String(key);
    value->id = id;
    value->language = static_cast<int16_t>(dictionary_->GetLanguage());
    return UpdateEncodedStringFromToken(key, value);
  }
  const TargetInput& target = entries_[vertex_][entry_];
  uint32_t code_point = 0;
  // Only one-character targets can become character tokens; longer ones are logged and rejected.
  if (!SingleCodePoint(target.text, &code_point)) {
    LOG(ERROR) << "Only support target token of 1 character";
    return false;
  }
  value->language = static_cast<int16_t>(dictionary_->GetLanguage());
  value->prefix_matched = false;
  // The code point forms a character token in the dictionary's category, and its text comes from
  // UpdateEncodedString.
  value->id = code_point | kCharacterTokenBit | CategoryBits(dictionary_->GetCategory());
  return dictionary_->UpdateEncodedString(value);
}

// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kKoreanTokenDictionaryRegistration = internal::RegisterDataModel<KoreanTokenDictionary>(
        "KoreanTokenDictionary", "KoreanTokenDictionary",
        "i18n/input/engine/hmm/internal/storage/korean_token_dictionary.cc");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
