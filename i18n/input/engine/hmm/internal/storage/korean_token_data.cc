/*
 * Builds one Korean syllable from typed input edges and converts it to and from 64-bit token ids
 * and separator-prefixed jamo strings. PushInput sends each edge's text through PushInputString,
 * which takes a whole precomposed syllable or else dispatches one jamo by kind to the
 * PushInput*Jamo helpers. These fill the lead, vowel and tail slots through PushJamo, combining a
 * second jamo of the same kind only when a combiner maps the pair, and otherwise mostly restarting
 * the token with Reset. A compatibility consonant typed after a complete syllable is also noted as
 * second_lead_index_ (token 1), and the next vowel moves it into a fresh token 0. The getters read
 * token 0 or 1 back as ids, strings and lattice paths, while the static codecs work on bare ids
 * with no composing state.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_token_data.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using U = KoreanDataUtils;

constexpr uint64_t kSyllableBit = 0x800000;   // lead and vowel present
constexpr uint64_t kPlainBit = 0x200000;      // any other Korean token
// The category takes the three bits from bit 29 up; GetTokenDataFromTokenID reads it back with the
// same mask, so only categories 0 to 7 survive a round trip.
constexpr uint64_t kCategoryBits = 7ULL << 29;
constexpr uint64_t kSingleIndexBits = 0x1FFFE;  // bits 1 to 16
// The lead and tail fields in place (bits 11 to 15 and 1 to 5), kept while the vowel field is
// rewritten.
constexpr uint64_t kLeadBits = KoreanTokenData::kLeadIndexMast << KoreanTokenData::kLeadIndexOffset;
constexpr uint64_t kTailBits = KoreanTokenData::kTailIndexMast << KoreanTokenData::kTailIndexOffset;

// Bounds-checked table lookup: an index past the table gives "" instead of reading beyond it, so a
// corrupt id decodes to an empty piece.
template <size_t N>
const char* Entry(const char* const (&table)[N], uint16_t index) {
  return index < N ? table[index] : "";
}

uint64_t CategoryBits(int32_t category) {
  // Casting through uint32_t first keeps a negative category from sign-extending, so it can only
  // set bits 29 to 60.
  return static_cast<uint64_t>(static_cast<uint32_t>(category)) << 29;
}

size_t CodePointCount(absl::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) {
    // Counts UTF-8 lead bytes, i.e. bytes not of the form 10xxxxxx; a three-byte jamo counts once,
    // so a two-jamo cluster gives 2.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

// Namespace-scope definition of the constexpr array, which pre-C++17 rules require once the member
// is odr-used, as when GetEncodedString copies it into a std::string.
constexpr char KoreanTokenData::kTokenSeparator[];

// No combiners are set, so pushes through this object never combine two jamo.
KoreanTokenData::KoreanTokenData(int32_t category) : category_(category) {}

KoreanTokenData::KoreanTokenData(const KoreanJamoCombiner* lead_combiner,
                                 const KoreanJamoCombiner* vowel_combiner,
                                 const KoreanJamoCombiner* tail_combiner, int32_t category,
                                 InputMode input_mode)
    : lead_combiner_(lead_combiner),
      vowel_combiner_(vowel_combiner),
      tail_combiner_(tail_combiner),
      category_(category),
      input_mode_(input_mode) {}

// Takes already decoded indices; GetTokenDataFromTokenID builds through it, again without
// combiners.
KoreanTokenData::KoreanTokenData(int32_t category, uint16_t lead, uint16_t vowel, uint16_t tail,
                                 uint16_t second_lead, uint16_t single)
    : lead_index_(lead),
      vowel_index_(vowel),
      tail_index_(tail),
      second_lead_index_(second_lead),
      single_index_(single),
      category_(category) {}

void KoreanTokenData::ResetState() {
  // Leaves last_jamo_type_, opened_second_lead_, the edge lists, the combiners, the category and
  // the input mode as they are.
  lead_index_ = vowel_index_ = tail_index_ = kEmptyJamoIndex;
  second_lead_index_ = single_index_ = kEmptyJamoIndex;
  single_from_combination_ = false;
}

void KoreanTokenData::Reset() {
  ResetState();
  inputs_.clear();
  second_inputs_.clear();
}

void KoreanTokenData::Reset2ndToken() {
  second_lead_index_ = kEmptyJamoIndex;
  second_inputs_.clear();
}

bool KoreanTokenData::PushInput(const Input& input) {
  // The text is pushed before the edge is recorded because a restart inside the push calls Reset
  // and empties inputs_; recording afterwards leaves the new edge as the only one, as when a
  // second uncombinable vowel restarts the token.
  const bool taken = PushInputString(input.text);
  inputs_.push_back(input);
  // The edge also counts for token 1 while a next lead is noted, including the consonant that has
  // just noted it.
  if (second_lead_index_ != kEmptyJamoIndex) second_inputs_.push_back(input);
  return taken;
}

bool KoreanTokenData::PushInputString(absl::string_view text) {
  // Whole syllables are tried first; anything else is handled by PushInputJamo according to the
  // kind GetHangulJamoType reports.
  if (PushInputHangul(text)) return true;
  return PushInputJamo(text);
}

bool KoreanTokenData::PushInputHangul(absl::string_view text) {
  int32_t lead, vowel, tail;
  if (!U::GetJamoIndexOfHangul(text, &lead, &vowel, &tail)) return false;
  // A precomposed syllable replaces the token and drops all earlier edges, e.g. U+AC01 gives lead
  // 1, vowel 1 and tail 1.
  Reset();
  lead_index_ = static_cast<uint16_t>(lead);
  vowel_index_ = static_cast<uint16_t>(vowel);
  tail_index_ = static_cast<uint16_t>(tail);
  return true;
}

bool KoreanTokenData::PushInputJamo(absl::string_view text) {
  // Cleared on each push; unless this push's compatibility consonant notes a lead, the check after
  // the switch drops token 1.
  opened_second_lead_ = false;
  bool taken = false;
  switch (U::GetHangulJamoType(text, /*extended=*/false)) {
    case U::kCompatVowel: {
      std::string vowel(text);
      // Compatibility vowels are converted to their conjoining form before taking the vowel path;
      // a failed conversion rejects the text with nothing changed.
      if (!U::ConvertCompatVowelJamoToVowelJamo(&vowel)) return false;
      taken = PushInputVowelJamo(vowel);
      break;
    }
    case U::kCompatConsonant:
      taken = PushInputCompatConsonantJamo(text);
      break;
    case U::kLead:
      taken = PushInputLeadJamo(text);
      break;
    case U::kTail:
      taken = PushInputTailJamo(text);
      break;
    case U::kVowel:
      taken = PushInputVowelJamo(text);
      break;
    case U::kSingle:
      taken = SetSingleJamo(text, /*keep=*/false);
      break;
    // Unknown kinds return without touching token 1 or the jamo slots.
    default:
      return false;
  }
  if (!opened_second_lead_) Reset2ndToken();
  if (tail_index_ > U::kMaxTailIndex) {
    // The tail combination produced an archaic tail: the token becomes that jamo alone.
    taken = SetSingleJamo(U::CodePointToString(0x11A7 + tail_index_), /*keep=*/true);
  }
  return taken;
}

bool KoreanTokenData::PushJamo(uint16_t index, int32_t kind) {
  // Once a single jamo is set, no further lead, vowel or tail can be added; the callers then
  // restart with Reset.
  if (single_index_ != kEmptyJamoIndex) return false;
  uint16_t combined = 0;
  switch (kind) {
    case U::kCompatLead:
    case U::kLead:
      // Each slot follows one rule: an empty slot takes the index, and a filled one combines only
      // if the previous jamo was of the same kind and the combiner maps the pair, e.g. lead 1 then
      // lead 1 become 2 with the test fixture's table; anything else fails and leaves the slot
      // unchanged.
      if (lead_index_ == kEmptyJamoIndex) {
        lead_index_ = index;
      } else if (last_jamo_type_ == U::kLead && lead_combiner_ != nullptr &&
                 lead_combiner_->CombineTwoJamos(lead_index_, index, &combined)) {
        lead_index_ = combined;
      } else {
        return false;
      }
      last_jamo_type_ = U::kLead;
      return true;
    case U::kCompatTail:
    case U::kTail:
      if (tail_index_ == kEmptyJamoIndex) {
        tail_index_ = index;
      } else if ((last_jamo_type_ == U::kTail || last_jamo_type_ == U::kSingle) &&
                 tail_combiner_ != nullptr &&
                 tail_combiner_->CombineTwoJamos(tail_index_, index, &combined)) {
        tail_index_ = combined;
      } else {
        return false;
      }
      last_jamo_type_ = U::kTail;
      return true;
    case U::kVowel:
      if (vowel_index_ == kEmptyJamoIndex) {
        vowel_index_ = index;
      } else if (last_jamo_type_ == U::kVowel && vowel_combiner_ != nullptr &&
                 vowel_combiner_->CombineTwoJamos(vowel_index_, index, &combined)) {
        vowel_index_ = combined;
      } else {
        return false;
      }
      last_jamo_type_ = U::kVowel;
      return true;
    default:
      return false;
  }
}

bool KoreanTokenData::PushJamoString(absl::string_view text, int32_t kind) {
  // Filler jamo are accepted but leave every slot as it was.
  if ((kind == U::kLead && text == U::kLeadJamoFiller) ||
      (kind == U::kVowel && text == U::kVowelJamoFiller)) {
    return true;
  }
  int32_t index;
  // Text that is not a jamo of this kind yields false before any slot changes.
  if (!U::GetJamoIndex(text, kind, &index)) return false;
  return PushJamo(static_cast<uint16_t>(index), kind);
}

bool KoreanTokenData::PushInputCompatConsonantJamo(absl::string_view letter) {
  // After a lead and a vowel, the consonant goes to the tail; U+3131, U+314F, U+3134 give tail 4
  // and also note lead 3 as token 1.
  if (lead_index_ != kEmptyJamoIndex && vowel_index_ != kEmptyJamoIndex) {
    const bool had_tail = tail_index_ != kEmptyJamoIndex;
    if (PushJamoString(letter, U::kCompatTail)) {
      // The consonant is noted as a possible next lead when it started the tail, or when combining
      // made the tail's spelled form longer than one code point. The old note is dropped first, so
      // token 1 holds only the newest letter and its edge.
      if (!had_tail || CodePointCount(Entry(U::kTailJamos, tail_index_)) > 1) {
        Reset2ndToken();
        int32_t lead;
        if (U::GetJamoIndex(letter, U::kCompatLead, &lead)) {
          second_lead_index_ = static_cast<uint16_t>(lead);
          opened_second_lead_ = true;
        }
      }
      return true;
    }
  } else if (vowel_index_ == kEmptyJamoIndex && tail_index_ == kEmptyJamoIndex) {
    if (PushJamoString(letter, U::kCompatLead)) return true;
  } else if (lead_index_ == kEmptyJamoIndex) {
    if (PushJamoString(letter, U::kCompatLead)) return true;
  }
  // A letter that could not extend the token restarts it alone, as a lead if possible and
  // otherwise as a tail.
  Reset();
  return PushJamoString(letter, U::kCompatLead) || PushJamoString(letter, U::kCompatTail);
}

bool KoreanTokenData::PushInputLeadJamo(absl::string_view text) {
  // A lead that neither fills nor combines restarts the token with just this lead.
  if (PushJamoString(text, U::kLead)) return true;
  Reset();
  return PushJamoString(text, U::kLead);
}

bool KoreanTokenData::PushInputTailJamo(absl::string_view text) {
  // After a single jamo, the tail first tries to merge with it; if that fails, the token is
  // restarted.
  if (single_index_ != kEmptyJamoIndex) {
    if (CombineTailJamoWithPreviousSingleJamo(text)) return true;
    Reset();
  }
  if (PushJamoString(text, U::kTail)) return true;
  Reset();
  return PushJamoString(text, U::kTail);
}

bool KoreanTokenData::CombineTailJamoWithPreviousSingleJamo(absl::string_view text) {
  int32_t tail;
  // The single's code point is 0x10FF plus its index, as in GetEncodedString; it must also exist
  // as an extended tail to become tail_index_.
  if (!U::GetJamoIndex(U::CodePointToString(0x10FF + single_index_), U::kExtendedTail, &tail)) {
    return false;
  }
  tail_index_ = static_cast<uint16_t>(tail);
  single_index_ = kEmptyJamoIndex;
  single_from_combination_ = false;
  // The typed tail then combines with it through the tail combiner; on failure the slots are
  // already changed, and PushInputTailJamo restarts the token.
  return PushJamoString(text, U::kTail);
}

bool KoreanTokenData::PushInputVowelJamo(absl::string_view text) {
  // A noted next lead ends the previous syllable: that lead becomes token 0 and the vowel joins
  // it, so lead 3 plus vowel 1 form the new token.
  if (second_lead_index_ != kEmptyJamoIndex) {
    MoveToken2ToToken1();
    return PushJamoString(text, U::kVowel);
  }
  if (!PushJamoString(text, U::kVowel)) {
    // An uncombinable vowel restarts the token with this vowel alone, dropping the earlier edges.
    Reset();
    if (!PushJamoString(text, U::kVowel)) return false;
  }
  // In ROMAJA mode a vowel without a lead gets kSpecialLeadJamo, so it still forms a full
  // syllable; the move path above returns before this step.
  if (input_mode_ == proto::KoreanSMTokenDictionaryMetaData::ROMAJA &&
      lead_index_ == kEmptyJamoIndex && vowel_index_ != kEmptyJamoIndex) {
    lead_index_ = kSpecialLeadJamo;
  }
  return true;
}

void KoreanTokenData::MoveToken2ToToken1() {
  // Only the first edge recorded for token 1 survives: the consonant that noted the lead.
  // PushInput appends the vowel's own edge afterwards.
  const uint16_t lead = second_lead_index_;
  std::vector<Input> first;
  if (!second_inputs_.empty()) first.push_back(second_inputs_.front());
  ResetState();
  lead_index_ = lead;
  // Set so that a following lead can still combine with the moved one.
  last_jamo_type_ = U::kLead;
  inputs_ = std::move(first);
  second_inputs_.clear();
}

// keep=false replaces the whole token with the single and drops both edge lists; keep=true, used
// after a tail combination, keeps them.
bool KoreanTokenData::SetSingleJamo(absl::string_view text, bool keep) {
  int32_t index;
  if (!U::GetJamoIndex(text, U::kSingle, &index)) return false;
  if (!keep) {
    lead_index_ = vowel_index_ = tail_index_ = second_lead_index_ = kEmptyJamoIndex;
    inputs_.clear();
    second_inputs_.clear();
  }
  single_from_combination_ = keep;
  single_index_ = static_cast<uint16_t>(index);
  last_jamo_type_ = U::kSingle;
  return true;
}

std::string KoreanTokenData::GetEncodedString(uint16_t lead, uint16_t vowel, uint16_t tail) {
  // A lead and tail with no vowel put the vowel filler between the combined-form lead and tail.
  if (lead != kEmptyJamoIndex && vowel == kEmptyJamoIndex && tail != kEmptyJamoIndex) {
    return std::string(Entry(U::kCombinedLeadJamos, lead)) + U::kVowelJamoFiller +
           Entry(U::kCombinedTailJamos, tail);
  }
  // A vowel and tail with no lead start with the lead filler.
  if (lead == kEmptyJamoIndex && vowel != kEmptyJamoIndex && tail != kEmptyJamoIndex) {
    return std::string(U::kLeadJamoFiller) + Entry(U::kCombinedVowelJamos, vowel) +
           Entry(U::kCombinedTailJamos, tail);
  }
  // Otherwise each slot goes through kLeadJamos, kVowelJamos and kTailJamos. The tests show a
  // combined index spelled as separate jamo (lead 2, vowel 10, tail 3 give six jamo) and an empty
  // or out-of-range index adding nothing.
  return std::string(Entry(U::kLeadJamos, lead)) + Entry(U::kVowelJamos, vowel) +
         Entry(U::kTailJamos, tail);
}

std::string KoreanTokenData::GetEncodedString(int token) const {
  std::string text = kTokenSeparator;
  // A single jamo takes precedence over the token number; its code point, 0x10FF plus the index,
  // is written only up to kLastHangulJamo, e.g. index 0x14 gives U+1113.
  if (single_index_ != kEmptyJamoIndex) {
    if (0x10FF + single_index_ <= U::kLastHangulJamo) {
      text += U::CodePointToString(0x10FF + single_index_);
    }
  } else if (token == 1) {
    // Token 1 is written as a lone lead; any token other than 0 or 1 yields only the separator.
    text += GetEncodedString(second_lead_index_, 0, 0);
  } else if (token == 0) {
    text += GetEncodedString(lead_index_, vowel_index_, tail_index_);
  }
  return text;
}

uint64_t KoreanTokenData::GetTokenID(int token) const {
  uint64_t id;
  if (single_index_ != kEmptyJamoIndex) {
    // Single ids set bit 0 and the plain bit, with the index in bits 1 to 16; e.g. index 0x14 in
    // category 2 gives 0x40200029.
    id = (static_cast<uint64_t>(single_index_) << 1) | 1 | kPlainBit;
  } else if (token == 1) {
    id = (static_cast<uint64_t>(second_lead_index_) << kLeadIndexOffset) | kPlainBit;
  } else if (token == 0) {
    // E.g. lead 1, vowel 1 and tail 1 in category 2 give 0x800 | 0x40 | 0x2 | 0x800000 |
    // 0x40000000 = 0x40800842.
    id = (static_cast<uint64_t>(lead_index_) << kLeadIndexOffset) |
         (static_cast<uint64_t>(vowel_index_) << kVowelIndexOffset) |
         (static_cast<uint64_t>(tail_index_) << kTailIndexOffset);
    id |= lead_index_ != kEmptyJamoIndex && vowel_index_ != kEmptyJamoIndex ? kSyllableBit
                                                                            : kPlainBit;
  } else {
    // Tokens other than 0 and 1 give id 0, with no category bits.
    return 0;
  }
  return id | CategoryBits(category_);
}

bool KoreanTokenData::GetHangulString(int token, std::string* text) const {
  // Only token 0 with both lead and vowel and no single jamo has a precomposed form; an empty
  // result from the lookup also counts as failure.
  if (token != 0 || single_index_ != kEmptyJamoIndex || lead_index_ == kEmptyJamoIndex ||
      vowel_index_ == kEmptyJamoIndex) {
    return false;
  }
  std::string syllable = U::GetHangulString(lead_index_, vowel_index_, tail_index_);
  if (syllable.empty()) return false;
  *text = std::move(syllable);
  return true;
}

bool KoreanTokenData::CountedInputs(int token, const Input** begin, const Input** end) const {
  const std::vector<Input>* list;
  if (token == 0) {
    list = &inputs_;
  } else if (token == 1) {
    list = &second_inputs_;
  } else {
    return false;
  }
  *begin = list->data();
  *end = list->data() + list->size();
  // A single made by a tail combination covers only the last two recorded edges when there are
  // more; the earlier ones stay in inputs_.
  if (token == 0 && single_index_ != kEmptyJamoIndex && single_from_combination_ &&
      list->size() > 2) {
    *begin = *end - 2;
  }
  return true;
}

bool KoreanTokenData::GetReversedLatticeEdgePath(
    int token, std::vector<lib::lattice::EdgeStub>* edges) const {
  const Input* begin;
  const Input* end;
  if (!CountedInputs(token, &begin, &end)) return false;
  edges->clear();
  // Walks the edges backwards, so the first stub belongs to the token's last edge.
  for (const Input* it = end; it != begin;) {
    --it;
    lib::lattice::EdgeStub stub;
    stub.vertex = it->end;
    stub.index = it->edge_index;
    edges->push_back(stub);
  }
  return true;
}

bool KoreanTokenData::GetPathRange(int token, lib::lattice::Range* range) const {
  const Input* begin;
  const Input* end;
  // The range runs from the first covered edge's start to the last one's end.
  if (!CountedInputs(token, &begin, &end) || begin == end) return false;
  range->start = begin->start;
  range->end = (end - 1)->end;
  return true;
}

bool KoreanTokenData::GetPathWeight(int token, float* weight) const {
  const Input* begin;
  const Input* end;
  if (!CountedInputs(token, &begin, &end)) return false;
  // Adds to the caller's value without clearing it, e.g. 0.5 plus two edges of -1 gives -1.5.
  for (const Input* it = begin; it != end; ++it) *weight += it->weight;
  return true;
}

KoreanTokenData KoreanTokenData::GetTokenDataFromTokenID(uint64_t id) {
  const int32_t category = static_cast<int32_t>((id >> 29) & 7);
  // With bit 0 set, the index is id >> 1 cut to 16 bits, which drops the plain and category bits;
  // e.g. 0x40200029 gives 0x14.
  if (id & 1) return KoreanTokenData(category, 0, 0, 0, 0, static_cast<uint16_t>(id >> 1));
  return KoreanTokenData(category, static_cast<uint16_t>((id >> kLeadIndexOffset) & kLeadIndexMast),
                         static_cast<uint16_t>((id >> kVowelIndexOffset) & kVowelIndexMast),
                         static_cast<uint16_t>((id >> kTailIndexOffset) & kTailIndexMast), 0, 0);
}

std::string KoreanTokenData::GetEncodedStringFromTokenID(uint64_t id) {
  // The id is decoded and written as token 0, so singles, syllables and partial tokens all take
  // the same path.
  return GetTokenDataFromTokenID(id).GetEncodedString(0);
}

std::string KoreanTokenData::GetTokenStringFromTokenID(uint64_t id) {
  const uint16_t single = static_cast<uint16_t>(id >> 1);
  // Bit 0 with single index 0 falls through to the slot fields.
  if ((id & 1) && single != kEmptyJamoIndex) return U::GetCompatJamoString(single, U::kSingle);
  const uint16_t lead = (id >> kLeadIndexOffset) & kLeadIndexMast;
  const uint16_t vowel = (id >> kVowelIndexOffset) & kVowelIndexMast;
  const uint16_t tail = (id >> kTailIndexOffset) & kTailIndexMast;
  if (lead != kEmptyJamoIndex && vowel != kEmptyJamoIndex) {
    return U::GetHangulString(lead, vowel, tail);
  }
  // A tail with only one of lead or vowel uses the filler form of GetEncodedString, without the
  // separator.
  if (tail != kEmptyJamoIndex && (lead != kEmptyJamoIndex || vowel != kEmptyJamoIndex)) {
    return GetEncodedString(lead, vowel, tail);
  }
  // The remaining cases, such as a lone lead, use the compatibility tables.
  return std::string(Entry(U::kCompatLeadJamos, lead)) +
         Entry(U::kCompatCombinedVowelJamos, vowel) + Entry(U::kCompatCombinedTailJamos, tail);
}

bool KoreanTokenData::AddSpecialVowel(TokenValue* value) {
  const uint64_t id = value->id;
  uint64_t new_id;
  if (id & 1) {
    // A single id keeps its index and gets the plain bit; one with index 0 becomes a vowel-only
    // token.
    const uint64_t single = id & kSingleIndexBits;
    new_id = (single != 0 ? (single | 1) : (uint64_t{kSpecialVowelIndex} << kVowelIndexOffset)) |
             kPlainBit;
  } else {
    // Lead and tail are kept, the vowel becomes kSpecialVowelIndex, and the syllable bit is set
    // only when a lead exists; e.g. lead 1 in category 3 goes from 0x60200800 to 0x60800CC0.
    new_id = (id & (kLeadBits | kTailBits)) |
             (uint64_t{kSpecialVowelIndex} << kVowelIndexOffset) |
             ((id & kLeadBits) != 0 ? kSyllableBit : kPlainBit);
  }
  new_id |= id & kCategoryBits;
  value->id = new_id;
  // The encoded string is rebuilt from the new id, so the vowel comes last only when there is no
  // tail.
  value->encoded_string = GetEncodedStringFromTokenID(new_id);
  return true;
}

bool KoreanTokenData::HasSpecialVowel(const TokenEdge& edge) {
  // True only when the value's encoding is the original's with the special vowel appended, as
  // AddSpecialVowel produces for a token without a tail.
  return edge.value.encoded_string ==
         edge.original_value.encoded_string + U::kCombinedVowelJamos[kSpecialVowelIndex];
}

bool KoreanTokenData::DeleteSpecialVowel(TokenEdge* edge) {
  // A second call after a restore answers false here, since the encoding no longer carries the
  // vowel.
  if (!HasSpecialVowel(*edge)) return false;
  const uint64_t id = edge->value.id;
  uint64_t new_id;
  if (id & 1) {
    const uint64_t single = id & kSingleIndexBits;
    new_id = single != 0 ? (single | 1) : 0;
  } else {
    // The vowel field is dropped and lead and tail are kept; unlike AddSpecialVowel, the plain bit
    // is always set.
    new_id = id & (kLeadBits | kTailBits);
  }
  new_id |= (id & kCategoryBits) | kPlainBit;
  std::string encoded = GetEncodedStringFromTokenID(new_id);
  const bool changed = new_id != id || encoded != edge->value.encoded_string;
  edge->value.id = new_id;
  edge->value.encoded_string = std::move(encoded);
  return changed;
}

bool KoreanTokenData::IsLeadJamo(uint64_t id) {
  if (id & 1) return false;
  return ((id >> kLeadIndexOffset) & kLeadIndexMast) != kEmptyJamoIndex &&
         ((id >> kVowelIndexOffset) & kVowelIndexMast) == kEmptyJamoIndex &&
         ((id >> kTailIndexOffset) & kTailIndexMast) == kEmptyJamoIndex;
}

bool KoreanTokenData::IsHangul(uint64_t id) {
  if (id & 1) return false;
  return ((id >> kLeadIndexOffset) & kLeadIndexMast) != kEmptyJamoIndex &&
         ((id >> kVowelIndexOffset) & kVowelIndexMast) != kEmptyJamoIndex;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
