/*
 * Implements the three path arbiters over one 32-bit tag per path. NormalDecodingPathArbiter
 * counts edges and confident edges in the two low bytes. LazyDecodingPathArbiter narrows the same
 * prefix test to one vertex. PinyinInitialPathArbiter lets its wrapped arbiter update the tag
 * first and then rewrites only byte 2. Paths from the trie root start at tag 0, so each count and
 * the Pinyin state begin at zero.
 */
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_arbiters.h"

#include <cstdint>

#include "absl/strings/string_view.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Adding kOneConfidentEdge raises byte 0 and byte 1 by one each, while kOneEdge raises only byte
// 0.
constexpr uint32_t kEdgeCountMask = 0xFF;
constexpr int kConfidentCountShift = 8;
constexpr uint32_t kOneEdge = 0x1;
constexpr uint32_t kOneConfidentEdge = 0x101;

// Byte 2 of the tag.
constexpr int kPinyinStateShift = 16;
constexpr uint32_t kPinyinStateMask = 0xFF;
enum PinyinInitialState : uint32_t {
  kPinyinStart = 0,
  kPinyinInitialsOnly = 1,
  kPinyinSyllablesOnly = 2,
  kPinyinInitialsThenSyllables = 3,
  kPinyinSyllablesThenInitials = 4,
};

// Empty text, as on an epsilon edge, is never an initial, so the Pinyin rule treats it as a full
// syllable.
bool IsPinyinInitialToken(absl::string_view token) {
  return !token.empty() && static_cast<unsigned char>(token.back()) == 0xFF;
}

uint32_t PinyinStateOf(uint32_t tag) { return (tag >> kPinyinStateShift) & kPinyinStateMask; }

// Clears byte 2 and writes the new state there, leaving the edge counts in the lower bytes as they
// were.
uint32_t WithPinyinState(uint32_t tag, uint32_t state) {
  return (tag & ~(kPinyinStateMask << kPinyinStateShift)) | (state << kPinyinStateShift);
}

}  // namespace

bool NormalDecodingPathArbiter::ShouldAppendInput(uint32_t /*tag*/,
                                                  const BFSIteratorInput& /*input*/) const {
  return true;
}

bool NormalDecodingPathArbiter::ShouldTriggerPrefixMatch(int /*vertex*/, uint32_t tag) const {
  // With a ratio of 0.5, three edges with two confident give 1.5 < 2, and the test fires. Four
  // edges with two confident give 2 < 2, and it does not. An empty path gives 0 < 0, so it never
  // fires.
  const auto edges = static_cast<float>(tag & kEdgeCountMask);
  const auto confident = static_cast<float>((tag >> kConfidentCountShift) & kEdgeCountMask);
  return confident_ratio_ * edges < confident;
}

uint32_t NormalDecodingPathArbiter::GetNewTag(uint32_t tag, const BFSIteratorInput& input) const {
  // A negative edge_index names no token edge, so the edge counts as unconfident without a lattice
  // lookup.
  if (input.edge_index < 0) return tag + kOneEdge;
  const TokenEdge* edge = token_lattice_.in_edge_at(static_cast<int16_t>(input.end),
                                                    static_cast<uint32_t>(input.edge_index));
  return tag + (edge != nullptr && edge->confident ? kOneConfidentEdge : kOneEdge);
}

bool LazyDecodingPathArbiter::ShouldTriggerPrefixMatch(int vertex, uint32_t tag) const {
  const int64_t count = token_lattice().vertex_count();
  // On an empty lattice the last vertex is taken as 0 rather than -1, so vertex 0 can still fire
  // when the offset is 0.
  const int64_t last = count == 0 ? 0 : count - 1;
  return vertex == last - last_vertex_offset_ &&
         NormalDecodingPathArbiter::ShouldTriggerPrefixMatch(vertex, tag);
}

bool PinyinInitialPathArbiter::ShouldAppendInput(uint32_t tag,
                                                 const BFSIteratorInput& input) const {
  const bool initial = IsPinyinInitialToken(input.text);
  const uint32_t state = PinyinStateOf(tag);
  // In states 3 and 4 the path has already switched kinds once. Another token of the earlier kind
  // would be a second switch, so it is refused.
  if (state == kPinyinSyllablesThenInitials && !initial) return false;
  if (state == kPinyinInitialsThenSyllables && initial) return false;
  return wrapped_ == nullptr || wrapped_->ShouldAppendInput(tag, input);
}

bool PinyinInitialPathArbiter::ShouldTriggerPrefixMatch(int vertex, uint32_t tag) const {
  return wrapped_ == nullptr || wrapped_->ShouldTriggerPrefixMatch(vertex, tag);
}

uint32_t PinyinInitialPathArbiter::GetNewTag(uint32_t tag, const BFSIteratorInput& input) const {
  // The wrapped arbiter runs first, so byte 2 is read from its result. The first token moves the
  // state from 0 to 1 or 2. Then 1 moves to 3 on a syllable, 2 moves to 4 on an initial, and 3 and
  // 4 stay. For syllable, initial, syllable, the state goes 0 to 2 to 4, and ShouldAppendInput
  // then refuses the third token.
  const uint32_t new_tag = wrapped_ == nullptr ? tag : wrapped_->GetNewTag(tag, input);
  const bool initial = IsPinyinInitialToken(input.text);
  uint32_t state = PinyinStateOf(new_tag);
  switch (state) {
    case kPinyinStart:
      state = initial ? kPinyinInitialsOnly : kPinyinSyllablesOnly;
      break;
    case kPinyinInitialsOnly:
      if (!initial) state = kPinyinInitialsThenSyllables;
      break;
    case kPinyinSyllablesOnly:
      if (initial) state = kPinyinSyllablesThenInitials;
      break;
    default:
      break;
  }
  return WithPinyinState(new_tag, state);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
