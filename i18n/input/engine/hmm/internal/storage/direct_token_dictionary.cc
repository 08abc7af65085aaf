/*
 * Implements a token dictionary in which each character is its own token, so nothing but four
 * meta-data integers and a sorted table of valid code-point ranges is loaded, persisted or
 * searched. An id is built directly from flag bits, the category and the character's code point,
 * and the character's text is rebuilt from the id. The depth-first iterator holds at most one
 * pushed segment and yields its single token. The breadth-first iterator files accepted input
 * edges by their end vertex and walks the entries of one prepared vertex, joining each empty-text
 * entry with every edge that ends where it starts. Its status ids pack vertex, prior edge and
 * entry into one integer that Resolve unpacks again.
 */
#include "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.h"

#include <algorithm>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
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

// Both tables are read and written at multiples of this many bytes, so InternalLoad and Persist
// must use the same value.
constexpr size_t kAlignment = 8;
// Strings of several characters get codes from here on, numbered by the dictionary's counter.
constexpr uint32_t kFirstPrivateCode = 0xF0000;
// The counter is taken modulo this count, so the 0x110001st such string (counter 0x110000) gets
// 0xF0000 again, the same code as the first.
constexpr uint32_t kPrivateCodeCount = 0x110000;
// The packing of breadth-first status ids: vertex above bit 18, prior edge in bits 9-17, entry in
// bits 0-8.
constexpr int kStatusVertexShift = 18;
constexpr int kStatusPriorShift = 9;
// Nine bits each for entry and prior index, so indices up to 511 can be packed.
constexpr uint32_t kStatusFieldMask = 0x1FF;
// 1 << 14 = 16384: a vertex of 16384 or more shifted by 18 no longer fits the 32 bits the status
// id is built from.
constexpr int kMaxStatusVertex = 1 << (32 - kStatusVertexShift);

absl::Status LoadError(absl::string_view what) {
  return absl::InternalError(absl::StrCat("[DirectTokenDictionary] ", what));
}

// The code point at byte `pos` of `text` (U+FFFD for bytes that are no UTF-8) and its byte
// length, at least 1 and never past the end.
int DecodeAt(absl::string_view text, size_t pos, uint32_t* code) {
  Rune rune = 0;
  // Requires pos < text.size(); every caller checks this first. The cap of 4 is the longest UTF-8
  // sequence and keeps the decoder inside the text.
  const int remaining = static_cast<int>(std::min<size_t>(text.size() - pos, 4));
  int length = charntorune(&rune, text.data() + pos, remaining);
  // A failed decode consumes all of the up to four remaining bytes, so loops that advance by the
  // returned length always make progress.
  if (length <= 0) length = remaining;
  *code = static_cast<uint32_t>(rune);
  return length;
}

uint64_t CategoryBits(int32_t category) {
  // Going through uint32_t keeps a negative category to its 32 bits before the shift instead of
  // sign-extending it across the upper id bits.
  return static_cast<uint64_t>(static_cast<uint32_t>(category)) << kCategoryShift;
}

bool CategoriesMatch(int32_t dictionary, int32_t wanted) {
  // A wildcard on either side matches any category.
  return dictionary == kAnyCategory || wanted == kAnyCategory || dictionary == wanted;
}

bool LanguagesMatch(int32_t dictionary, int32_t wanted) {
  return dictionary == kUnknownLanguage || wanted == kUnknownLanguage || dictionary == wanted;
}

}  // namespace

DirectTokenDictionary::DirectTokenDictionary() = default;

DirectTokenDictionary::DirectTokenDictionary(const MetaData& meta, FlatVector<32>* range_starts,
                                             FlatVector<32>* range_lengths)
    : meta_(meta), range_starts_(range_starts), range_lengths_(range_lengths) {
  // The dictionary counts as loaded only with both tables present and of equal size, because range
  // i is the pair of start i and length i.
  loaded_ = range_starts_ != nullptr && range_lengths_ != nullptr &&
            range_starts_->size() == range_lengths_->size();
}

DirectTokenDictionary::~DirectTokenDictionary() = default;

// Fills only the out-parameters, never the members, so a failed load leaves the dictionary as it
// was; `*offset` ends just past the last table read.
absl::Status DirectTokenDictionary::InternalLoad(const MemoryChunk& chunk, MetaData* meta,
                                                 std::unique_ptr<FlatVector<32>>* range_starts,
                                                 std::unique_ptr<FlatVector<32>>* range_lengths,
                                                 size_t* offset) {
  const char* base = chunk.GetConstBasePointer();
  *offset = 0;
  // The four fields are read in the order Persist writes them; each read is bounded by the chunk
  // size.
  if (!buffer_utils::ReadFromPtr(base, chunk.GetSize(), 4, offset, &meta->category) ||
      !buffer_utils::ReadFromPtr(base, chunk.GetSize(), 4, offset, &meta->language) ||
      !buffer_utils::ReadFromPtr(base, chunk.GetSize(), 4, offset, &meta->case_sensitive) ||
      !buffer_utils::ReadFromPtr(base, chunk.GetSize(), 4, offset,
                                 &meta->token_string_reversed)) {
    return LoadError("Failed to load the meta data table.");
  }
  *range_starts = std::make_unique<FlatVector<32>>();
  *range_lengths = std::make_unique<FlatVector<32>>();
  // A zero return from the aligned loader is taken as failure. The unequal-count check repeats the
  // constructor's rule for loaded images.
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, offset,
                                                     range_starts->get()) == 0 ||
      storage_utils::LoadModelFromMemoryChunkAligned(chunk, kAlignment, offset,
                                                     range_lengths->get()) == 0 ||
      (*range_starts)->size() != (*range_lengths)->size()) {
    return LoadError("Failed to load the valid codepoint ranges table.");
  }
  return absl::OkStatus();
}

absl::StatusOr<size_t> DirectTokenDictionary::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                  const std::string& /*name*/) {
  MetaData meta;
  std::unique_ptr<FlatVector<32>> range_starts;
  std::unique_ptr<FlatVector<32>> range_lengths;
  size_t offset = 0;
  absl::Status status = InternalLoad(chunk, &meta, &range_starts, &range_lengths, &offset);
  if (!status.ok()) return status;
  // Members are replaced only after InternalLoad succeeded.
  meta_ = meta;
  range_starts_ = std::move(range_starts);
  range_lengths_ = std::move(range_lengths);
  loaded_ = true;
  // The bytes consumed, i.e. the end of the second table image.
  return offset;
}

bool DirectTokenDictionary::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  // 16 bytes of meta data already end on an 8-byte boundary: no padding follows them.
  return persister->Append(&meta_.category, 4) && persister->Append(&meta_.language, 4) &&
         persister->Append(&meta_.case_sensitive, 4) &&
         persister->Append(&meta_.token_string_reversed, 4) &&
         storage_utils::PersistModelAligned(*range_starts_, kAlignment, persister) &&
         storage_utils::PersistModelAligned(*range_lengths_, kAlignment, persister);
}

size_t DirectTokenDictionary::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  // The 16 meta bytes plus the two table images, matching what Persist writes.
  return 16 + range_starts_->GetSerializedSizeInBytes() +
         range_lengths_->GetSerializedSizeInBytes();
}

int32_t DirectTokenDictionary::GetCategory() const {
  return loaded_ ? meta_.category : kNoCategory;
}

int32_t DirectTokenDictionary::GetLanguage() const {
  return loaded_ ? meta_.language : kUnknownLanguage;
}

bool DirectTokenDictionary::IsTokenStringReversed() const {
  // Not gated on loaded_, so an unloaded dictionary reports the MetaData default.
  return meta_.token_string_reversed != 0;
}

TokenDictionaryIterator* DirectTokenDictionary::GetIterator() const {
  // The iterator keeps a pointer to this dictionary.
  return loaded_ ? new Iterator(this) : nullptr;
}

TokenDictionaryBFSIterator* DirectTokenDictionary::GetBFSIterator() const {
  return loaded_ ? new BFSIterator(this) : nullptr;
}

TokenDictionaryBFSIterator* DirectTokenDictionary::GetBFSIterator(
    const DictionaryIteratorOptions& /*options*/) const {
  return GetBFSIterator();
}

// Finds the first range start not below c, as std::lower_bound would. With starts {0x40, 0x140}
// and lengths {0x80, 0x80}, c = 0x61 gives low = 1; start 1 is not 0x61, so range 0 is checked:
// 0x61 - 0x40 = 0x21 < 0x80, valid. For c = 0xC0 the difference 0x80 is not below 0x80, invalid.
// The starts must be ascending for this to hold.
bool DirectTokenDictionary::IsValidCodepoint(uint32_t c) const {
  const size_t n = range_starts_->size();
  if (n == 0 || c < range_starts_->at(0)) return false;
  // The first range start not below c.
  size_t low = 0;
  size_t high = n;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (range_starts_->at(mid) < c) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // A code equal to a range start is valid whatever that range's length.
  if (low < n && range_starts_->at(low) == c) return true;
  if (low == 0) return false;
  // No underflow: the start at low - 1 is below c by the search.
  return c - range_starts_->at(low - 1) < range_lengths_->at(low - 1);
}

bool DirectTokenDictionary::IsValidString(absl::string_view text) const {
  for (size_t pos = 0; pos < text.size();) {
    uint32_t code = 0;
    // Steps by DecodeAt's length, so undecodable bytes are checked as one replacement code and
    // never skipped.
    pos += DecodeAt(text, pos, &code);
    if (!IsValidCodepoint(code)) return false;
  }
  return true;
}

bool DirectTokenDictionary::GetTokenIdByString(absl::string_view text, bool is_target,
                                               uint64_t* id) const {
  std::string copy(text);
  // Only source strings of a case-insensitive dictionary are lower-cased, and only ASCII letters;
  // target strings are neither lower-cased nor validated.
  if (!is_target && meta_.case_sensitive == 0) absl::AsciiStrToLower(&copy);
  if (!is_target && !IsValidString(copy)) return false;
  // For source "a" with category 1 this is kSourceTokenBit | (1 << kCategoryShift), and the branch
  // below adds 0x61.
  uint64_t result = (is_target ? kCharacterTokenBit : kSourceTokenBit) | CategoryBits(meta_.category);
  uint32_t first = 0;
  // Decoded only for non-empty text because DecodeAt needs pos < size.
  const size_t first_length = copy.empty() ? 0 : DecodeAt(copy, 0, &first);
  if (copy.empty()) {
    // Flag and category only.
  } else if (first_length == copy.size()) {
    result |= first;
  } else {
    // Relaxed order is enough: each call only needs its own counter value, and no other data is
    // published through it.
    const uint32_t n = next_private_code_.fetch_add(1, std::memory_order_relaxed);
    // Each call draws a new code, so the same multi-character string gets a different id every
    // time.
    result |= kFirstPrivateCode + n % kPrivateCodeCount;
  }
  *id = result;
  return true;
}

bool DirectTokenDictionary::UpdateEncodedString(TokenValue* value) const {
  if (!loaded_) return false;
  // Code 0 is the id of the empty string.
  const uint32_t code = static_cast<uint32_t>(value->id & kTokenCodeMask);
  if (code == 0) {
    value->encoded_string.clear();
    return true;
  }
  // Target ids skip the range check; source ids must name a valid code point.
  if ((value->id & kCharacterTokenBit) == 0 && !IsValidCodepoint(code)) return false;
  value->encoded_string = string_utils::Char32ToUtf8String(static_cast<int>(code));
  return true;
}

bool DirectTokenDictionary::GetToken(const TokenValue& value, std::string* text) const {
  // Unknown tokens are rebuilt straight from the id's code, with no validation and no reversal.
  if ((value.id & kUnknownTokenBit) != 0) {
    *text = string_utils::Char32ToUtf8String(static_cast<int>(value.id & kTokenCodeMask));
    return true;
  }
  std::string encoded = value.encoded_string;
  if (encoded.empty()) {
    // Works on a copy so the caller's const value keeps its empty encoded string.
    TokenValue copy = value;
    if (!UpdateEncodedString(&copy)) return false;
    encoded = std::move(copy.encoded_string);
  }
  *text = IsTokenStringReversed() ? string_utils::ReverseUTF8String(encoded) : encoded;
  return true;
}

bool DirectTokenDictionary::GetTokenStringsFromEncodedString(int /*category*/,
                                                             const std::string& encoded,
                                                             int* position,
                                                             std::vector<std::string>* texts,
                                                             std::vector<int>* languages) const {
  if (!loaded_) return false;
  // A negative position counts as 0 and one past the end as the end.
  size_t pos = std::min(static_cast<size_t>(std::max(*position, 0)), encoded.size());
  while (pos < encoded.size()) {
    uint32_t code = 0;
    const int length = DecodeAt(encoded, pos, &code);
    const absl::string_view character(encoded.data() + pos, length);
    // Stops at the first invalid character, leaving `*position` at its first byte so the caller
    // can resume or report there.
    if (!IsValidString(character)) break;
    texts->emplace_back(character);
    languages->push_back(GetLanguage());
    pos += length;
    *position = static_cast<int>(pos);
  }
  // With nothing left to read, `*position` is unchanged and the result says whether it already
  // equals the size.
  return static_cast<size_t>(*position) == encoded.size();
}

// Depth-first iterator.

bool DirectTokenDictionary::Iterator::PushSource(int category, int language,
                                                 const absl::string_view& text) {
  return Push(category, language, text, false);
}

bool DirectTokenDictionary::Iterator::PushTarget(int category, int language,
                                                 const absl::string_view& text) {
  return Push(category, language, text, true);
}

bool DirectTokenDictionary::Iterator::Push(int category, int language, absl::string_view text,
                                           bool is_target) {
  // Only one segment can be pushed; a second push, empty text or a mismatched category or language
  // is refused.
  if (!CategoriesMatch(dictionary_->GetCategory(), category) ||
      !LanguagesMatch(dictionary_->GetLanguage(), language) || segment_count_ != 0 ||
      text.empty()) {
    return false;
  }
  uint64_t id = 0;
  // Fails only for a source string with an invalid character; the iterator is then unchanged.
  if (!dictionary_->GetTokenIdByString(text, is_target, &id)) return false;
  token_id_ = id;
  token_string_ = std::string(text);
  // GetTokenIdByString lower-cased only its own copy, so the stored text is lower-cased here the
  // same way to match the id.
  if (!is_target && !dictionary_->case_sensitive()) absl::AsciiStrToLower(&token_string_);
  // Remembered only for target pushes; GetTokenValue uses it for ids with the character bit.
  if (is_target) target_language_ = language;
  segment_count_ = 1;
  // Makes the single token visible until Next, Pop or Reset.
  done_ = false;
  return true;
}

bool DirectTokenDictionary::Iterator::Pop() {
  const bool had_segment = segment_count_ != 0;
  segment_count_ = 0;
  done_ = true;
  // True only when a segment was actually removed.
  return had_segment;
}

void DirectTokenDictionary::Iterator::Reset() {
  segment_count_ = 0;
  done_ = true;
}

bool DirectTokenDictionary::Iterator::GetTokenValue(TokenValue* value) const {
  if (Done()) return false;
  value->id = token_id_;
  value->encoded_string = token_string_;
  value->language = static_cast<int16_t>(
      (token_id_ & kCharacterTokenBit) != 0 ? target_language_ : dictionary_->GetLanguage());
  value->prefix_matched = false;
  return true;
}

// Breadth-first iterator.

bool DirectTokenDictionary::BFSIterator::IsTarget(const Entry& entry) const {
  return entry.type == TARGET_TOKEN_INPUT;
}

void DirectTokenDictionary::BFSIterator::Add(const TokenDictBFSIteratorInput& input) {
  // Edges with negative positions or a mismatched category or language are dropped silently.
  if (input.end < 0 || input.start < 0 ||
      !CategoriesMatch(dictionary_->GetCategory(), input.category) ||
      !LanguagesMatch(dictionary_->GetLanguage(), input.language)) {
    return;
  }
  Entry entry;
  entry.start = input.start;
  entry.end = input.end;
  entry.weight = input.weight;
  entry.text = std::string(input.text);
  entry.edge_index = input.edge_index;
  entry.type = input.type;
  entry.language = input.language;
  if (IsTarget(entry)) {
    uint32_t code = 0;
    // A target edge must be exactly one character; an empty target is dropped, so empty-text
    // entries are always source edges.
    if (entry.text.empty() ||
        static_cast<size_t>(DecodeAt(entry.text, 0, &code)) != entry.text.size()) {
      return;
    }
  } else {
    // Source text is lower-cased before validation so case-insensitive dictionaries accept
    // upper-case input.
    if (!dictionary_->case_sensitive()) absl::AsciiStrToLower(&entry.text);
    if (!dictionary_->IsValidString(entry.text)) return;
  }
  const int end = entry.end;
  // Buckets are indexed by end vertex and grow to hold it; entries are kept by index, so growth
  // moves nothing the cursor depends on.
  if (entries_.size() < static_cast<size_t>(end) + 1) entries_.resize(end + 1);
  entries_[end].push_back(std::move(entry));
  // An edge ending at or before the cursor's vertex changes either the current bucket or a bucket
  // of prior edges, so the cursor is cleared and PrepareEntries must be called again.
  if (vertex_ >= end) ClearPosition();
}

void DirectTokenDictionary::BFSIterator::ClearPosition() {
  vertex_ = -1;
  entry_ = -1;
  prior_ = 0;
}

void DirectTokenDictionary::BFSIterator::PrepareEntries(int vertex) {
  vertex_ = vertex;
  entry_ = 0;
  prior_ = 0;
  // Moves past leading entries that yield nothing.
  Skip();
}

const DirectTokenDictionary::BFSIterator::Entry* DirectTokenDictionary::BFSIterator::PriorOf(
    const Entry& entry, int prior) const {
  // Priors are the edges ending at the entry's start; an entry starting at vertex 0 never has any.
  if (entry.start <= 0 || static_cast<size_t>(entry.start) >= entries_.size() || prior < 0) {
    return nullptr;
  }
  const std::vector<Entry>& priors = entries_[entry.start];
  return static_cast<size_t>(prior) < priors.size() ? &priors[prior] : nullptr;
}

bool DirectTokenDictionary::BFSIterator::Done() const {
  return vertex_ < 0 || static_cast<size_t>(vertex_) >= entries_.size() || entry_ < 0 ||
         static_cast<size_t>(entry_) >= entries_[vertex_].size();
}

void DirectTokenDictionary::BFSIterator::Skip() {
  while (!Done()) {
    const Entry& entry = entries_[vertex_][entry_];
    // An entry yields when it has text, or when it is empty and has a prior at prior_; an empty
    // entry with no priors is passed over.
    if (!entry.text.empty() || PriorOf(entry, prior_) != nullptr) return;
    ++entry_;
    prior_ = 0;
  }
}

void DirectTokenDictionary::BFSIterator::Next() {
  if (Done()) return;
  const Entry& entry = entries_[vertex_][entry_];
  // An empty entry yields once per prior: with start 1 and two edges ending at 1, it yields priors
  // 0 and 1, then Skip moves to the next entry.
  if (entry.text.empty() && PriorOf(entry, prior_) != nullptr) {
    ++prior_;
  } else {
    ++entry_;
    prior_ = 0;
  }
  Skip();
}

bool DirectTokenDictionary::BFSIterator::GetStatusId(uint64_t* id) const {
  // Positions the packing cannot hold would share ids with others: they get none.
  if (Done() || vertex_ >= kMaxStatusVertex || static_cast<uint32_t>(entry_) > kStatusFieldMask ||
      static_cast<uint32_t>(prior_) > kStatusFieldMask) {
    return false;
  }
  *id = (static_cast<uint32_t>(vertex_) << kStatusVertexShift) |
        (static_cast<uint32_t>(prior_) << kStatusPriorShift) | static_cast<uint32_t>(entry_);
  return true;
}

bool DirectTokenDictionary::BFSIterator::Resolve(uint64_t id, const Entry** entry,
                                                 const Entry** prior) const {
  // The inverse of GetStatusId. The ids are indices into entries_, so after Add or ResetFrom they
  // name whatever now sits there, or nothing.
  const uint64_t vertex = id >> kStatusVertexShift;
  const size_t index = id & kStatusFieldMask;
  const int prior_index = static_cast<int>((id >> kStatusPriorShift) & kStatusFieldMask);
  if (vertex >= entries_.size() || index >= entries_[vertex].size()) return false;
  *entry = &entries_[vertex][index];
  *prior = nullptr;
  // Prior bits count only for empty-text entries; an empty entry whose prior is gone does not
  // resolve.
  if ((*entry)->text.empty()) {
    *prior = PriorOf(**entry, prior_index);
    if (*prior == nullptr) return false;
  }
  return true;
}

bool DirectTokenDictionary::BFSIterator::GetReversedLatticeEdgePath(
    uint64_t id, std::vector<lib::lattice::EdgeStub>* path) const {
  path->clear();
  const Entry* entry = nullptr;
  const Entry* prior = nullptr;
  if (!Resolve(id, &entry, &prior)) return false;
  // Reversed order: the id's own edge first, then the prior edge it is joined with.
  path->push_back({entry->end, entry->edge_index});
  if (prior != nullptr) path->push_back({prior->end, prior->edge_index});
  return true;
}

bool DirectTokenDictionary::BFSIterator::GetPathRange(uint64_t id,
                                                      lib::lattice::Range* range) const {
  const Entry* entry = nullptr;
  const Entry* prior = nullptr;
  if (!Resolve(id, &entry, &prior)) return false;
  // A joined pair spans from the prior edge's start to the entry's end.
  range->start = prior != nullptr ? prior->start : entry->start;
  range->end = entry->end;
  return true;
}

bool DirectTokenDictionary::BFSIterator::GetPathWeight(uint64_t id, float* weight) const {
  const Entry* entry = nullptr;
  const Entry* prior = nullptr;
  if (!Resolve(id, &entry, &prior)) return false;
  *weight = entry->weight + (prior != nullptr ? prior->weight : 0.0f);
  return true;
}

bool DirectTokenDictionary::BFSIterator::GetTokenValue(TokenValue* value) const {
  if (Done()) return false;
  const Entry& entry = entries_[vertex_][entry_];
  const bool is_target = IsTarget(entry);
  // An empty entry takes its text from the prior edge it is joined with at this position.
  const Entry* prior = entry.text.empty() ? PriorOf(entry, prior_) : nullptr;
  std::string text = prior != nullptr ? prior->text : entry.text;
  if (!is_target && !dictionary_->case_sensitive()) absl::AsciiStrToLower(&text);
  uint64_t id = 0;
  if (!dictionary_->GetTokenIdByString(text, is_target, &id)) return false;
  value->id = id;
  value->encoded_string = std::move(text);
  value->language =
      static_cast<int16_t>(is_target ? entry.language : dictionary_->GetLanguage());
  value->prefix_matched = false;
  return true;
}

void DirectTokenDictionary::BFSIterator::ResetFrom(int vertex) {
  // A negative vertex clears every bucket.
  if (vertex < 0) vertex = 0;
  // Drops the buckets of edges ending at the vertex and after; earlier buckets stay.
  if (entries_.size() > static_cast<size_t>(vertex)) entries_.resize(vertex);
  // A cursor inside the dropped buckets would point at nothing, so it is cleared.
  if (vertex_ >= vertex) ClearPosition();
}

// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kDirectTokenDictionaryRegistration = internal::RegisterDataModel<DirectTokenDictionary>(
        "DirectTokenDictionary", "DirectTokenDictionary",
        "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.cc");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
