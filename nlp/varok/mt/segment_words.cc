/*
 * Turns a segment's tokens into per-word sequences. PlaceTokens puts each token into the slot its
 * reordering position names, or its own index when reorder is false. GetSurfaceTokens and
 * GetTokenAnnotations then walk those slots in order and skip empty ones, so both see the same
 * order and make the same range check. GetRawTokens bypasses the slots and keeps segment order.
 */
#include "nlp/varok/mt/segment_words.h"

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"

namespace varok_mt {
namespace {

// The token that fills each slot (null for a slot no token takes).
absl::StatusOr<std::vector<const nlp::Token*>> PlaceTokens(const nlp::Segment& segment,
                                                           bool reorder) {
  const int count = segment.token_size();
  // One slot per token. A slot stays null when no token's position names it, and both callers skip
  // such slots.
  std::vector<const nlp::Token*> slots(count, nullptr);
  for (int i = 0; i < count; ++i) {
    const nlp::Token& token = segment.token(i);
    const int slot = reorder ? GetPosition(i, token) : i;
    if (slot < 0 || slot >= count) {
      return absl::OutOfRangeError(absl::StrCat("Reordering position ", slot, " of token ", i,
                                                " is outside the ", count, " tokens"));
    }
    // A later token with the same position overwrites the earlier one, which then contributes no
    // words.
    slots[slot] = &token;
  }
  return slots;
}

size_t CountWords(absl::string_view text, char separator) {
  size_t count = 0;
  for (absl::string_view piece : absl::StrSplit(text, separator, absl::SkipEmpty())) {
    static_cast<void>(piece);
    ++count;
  }
  return count;
}

}  // namespace

int GetPosition(int index, const nlp::Token& token) {
  for (const nlp::TokenAnnotation& annotation : token.annotation()) {
    if (annotation.type() != nlp::TokenAnnotation::REORDERING) continue;
    if (annotation.label_size() > 0 && annotation.label(0).has_int_value()) {
      return annotation.label(0).int_value();
    }
    // Only the first REORDERING annotation decides. If it has no label, or its label has no int
    // value, the result is the index; later REORDERING annotations are never consulted.
    return index;
  }
  return index;
}

absl::StatusOr<std::vector<std::string>> GetSurfaceTokens(const nlp::Segment& segment,
                                                          bool reorder) {
  absl::StatusOr<std::vector<const nlp::Token*>> slots = PlaceTokens(segment, reorder);
  if (!slots.ok()) return slots.status();
  std::vector<std::string> words;
  for (const nlp::Token* token : *slots) {
    if (token == nullptr) continue;
    for (absl::string_view word : absl::StrSplit(token->surface(), ' ', absl::SkipEmpty())) {
      words.emplace_back(word);
    }
  }
  words.shrink_to_fit();
  return words;
}

absl::StatusOr<std::vector<const nlp::TokenAnnotation*>> GetTokenAnnotations(
    const nlp::Segment& segment, nlp::TokenAnnotation::AnnotationTypes type, bool reorder,
    bool split_on_space) {
  absl::StatusOr<std::vector<const nlp::Token*>> slots = PlaceTokens(segment, reorder);
  if (!slots.ok()) return slots.status();
  std::vector<const nlp::TokenAnnotation*> result;
  size_t total = 0;
  for (const nlp::Token* token : *slots) {
    if (token == nullptr) continue;
    total += CountWords(token->surface(), split_on_space ? ' ' : '\t');
    for (const nlp::TokenAnnotation& annotation : token->annotation()) {
      // Filling up to total gives this annotation to every word not yet assigned, including the
      // words of earlier unannotated tokens. A second matching annotation on the same token finds
      // the size already equal to total and is ignored. Example: "a" (none), then "b" (annotated)
      // moves total from 1 to 2 and fills both entries with b's annotation.
      if (annotation.type() == type && result.size() < total) result.resize(total, &annotation);
    }
  }
  // Words after the last annotated token are padded with null, so there is one entry per counted
  // word.
  result.resize(total, nullptr);
  return result;
}

std::vector<std::string> GetRawTokens(const nlp::Segment& segment) {
  std::vector<std::string> raw;
  raw.reserve(segment.token_size());
  // Uses the raw text, not the surface, and ignores reordering positions.
  for (const nlp::Token& token : segment.token()) raw.push_back(token.raw());
  return raw;
}

}  // namespace varok_mt
