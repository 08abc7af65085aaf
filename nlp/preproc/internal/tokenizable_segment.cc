/*
 * Edits the tokens of a Segment reached through a pointer. It replaces them from text or tokenizer
 * output, appends and inserts tokens, splits, merges and removes them, and reads or adds token and
 * segment annotations. Byte offsets live in each token's BEGIN_AND_END_BYTES annotation as two
 * labels, begin and end. AppendTokens and InsertToken place new tokens after the previous token's
 * end, so earlier tokens need that annotation. Once the user-input annotation exists, SetText and
 * AppendTokens log and do nothing, and SetUserInputAnnotation and Swap accept only the same text.
 */
#include "nlp/preproc/internal/tokenizable_segment.h"

#include <cstdint>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "nlp/preproc/internal/segment_annotations.h"

namespace nlp {
namespace {

namespace annotations = segment_annotations;

constexpr char kSetTextFrozen[] =
    "Calling SetText() is not allowed after the original-user input "
    "has been added as an annotation.";
constexpr char kAppendTokensFrozen[] =
    "Calling AppendTokens() is not allowed after the original-user input "
    "has been added as an annotation.";

// True when the token has either annotation.
bool IsMetaOrContext(const Token& token) {
  return annotations::HasAnyTokenAnnotation(
      token, {TokenAnnotation::META_TOKEN, TokenAnnotation::CONTEXT_TOKEN});
}

// The pieces of `text` cut at spaces, with every tab a piece of its own.
std::vector<absl::string_view> SplitOnSpacesAndTabs(absl::string_view text) {
  // Example: "a\tb  c" gives "a", "\t", "b", "c". Runs of spaces give no empty pieces, and a tab
  // is kept as a piece.
  std::vector<absl::string_view> pieces;
  size_t start = 0;
  // Running to text.size() inclusive lets the last piece be flushed at the end.
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool at_end = i == text.size();
    if (!at_end && text[i] != ' ' && text[i] != '\t') continue;
    if (i > start) pieces.push_back(text.substr(start, i - start));
    if (!at_end && text[i] == '\t') pieces.push_back(text.substr(i, 1));
    start = i + 1;
  }
  return pieces;
}

}  // namespace

TokenizableSegment::TokenizableSegment(Segment* segment) : segment_(segment) {
  CHECK(segment_ != nullptr);
}

void TokenizableSegment::SetText(absl::string_view text) {
  // The pieces are views into `text`, which lets the overload below compute byte offsets from
  // their data pointers.
  const std::vector<absl::string_view> pieces = SplitOnSpacesAndTabs(text);
  SetText(absl::MakeConstSpan(pieces), text);
}

void TokenizableSegment::SetText(absl::Span<const absl::string_view> token_texts,
                                 absl::string_view text) {
  // nullptr asks only whether the annotation exists.
  if (HasUserInputAnnotation(nullptr)) {
    LOG(ERROR) << kSetTextFrozen;
    return;
  }
  // Old tokens are dropped before the new ones are added.
  segment_->clear_token();
  const uintptr_t text_start = reinterpret_cast<uintptr_t>(text.data());
  for (const absl::string_view token_text : token_texts) {
    Token* token = segment_->add_token();
    token->set_raw(std::string(token_text));
    token->set_surface(std::string(token_text));
    // With empty text, tokens get no byte offsets and no user-input annotation is set.
    if (text.empty()) continue;
    // Unsigned arithmetic: a view outside `text` gives a huge or "negative" begin, not UB.
    const int32_t begin =
        static_cast<int32_t>(reinterpret_cast<uintptr_t>(token_text.data()) - text_start);
    if (begin < 0 || static_cast<size_t>(begin) >= text.size()) {
      LOG(ERROR) << "token_text is not aligned with text";
      continue;
    }
    // Example: "ab cd" gives "ab" at 0-2 and "cd" at 3-5.
    annotations::SetBeginAndEndBytes(token, begin,
                                     begin + static_cast<int32_t>(token_text.size()));
  }
  // The user input is recorded with the token count, after all tokens exist.
  if (!text.empty()) annotations::SetUserInput(segment_, std::string(text), tokens_size());
}

void TokenizableSegment::SetText(absl::Span<const universal_preprocessor::Token> tokens,
                                 absl::string_view text, bool add_user_input) {
  if (HasUserInputAnnotation(nullptr)) {
    LOG(ERROR) << kSetTextFrozen;
    return;
  }
  segment_->clear_token();
  // After the clear, AppendTokens starts at base 0, so the source offsets are used as they are.
  AppendTokens(tokens);
  // Without add_user_input the segment stays open to further SetText and AppendTokens calls.
  if (add_user_input) annotations::SetUserInput(segment_, std::string(text), tokens_size());
}

void TokenizableSegment::AppendTokens(absl::Span<const universal_preprocessor::Token> tokens) {
  if (HasUserInputAnnotation(nullptr)) {
    LOG(ERROR) << kAppendTokensFrozen;
    return;
  }
  // Source offsets are relative to the appended batch and are shifted past the last existing
  // token's end. Example: the last token ends at 5, so a source token at 0-3 lands at 5-8.
  const int base = tokens_size() == 0 ? 0 : BeginAndEndBytesOrDie(tokens_size() - 1).second;
  for (const universal_preprocessor::Token& source : tokens) {
    Token* token = segment_->add_token();
    token->set_raw(source.text());
    token->set_surface(source.text());
    annotations::SetBeginAndEndBytes(token, base + source.GetBegin(), base + source.GetEnd());
  }
}

void TokenizableSegment::AddTokenText(absl::string_view text) {
  // Adds no byte offsets. A later InsertToken right after it, or AppendTokens, would have to read
  // offsets from this token.
  Token* token = segment_->add_token();
  token->set_raw(std::string(text));
  token->set_surface(std::string(text));
}

void TokenizableSegment::SetTokenText(int i, absl::string_view text) {
  if (i < 0 || i >= tokens_size()) {
    LOG(ERROR) << "Invalid position: " << i << " in token sequence of length: " << tokens_size();
    return;
  }
  Token* token = segment_->mutable_token(i);
  token->set_raw(std::string(text));
  token->set_surface(std::string(text));
}

int TokenizableSegment::SplitToken(int i, absl::Span<const std::string> texts) {
  // An empty `texts` or a bad index returns `i` unchanged.
  if (texts.empty()) {
    LOG(ERROR) << "text must not be empty";
    return i;
  }
  if (i < 0 || i >= tokens_size()) {
    LOG(ERROR) << "";
    return i;
  }
  const int n = static_cast<int>(texts.size());
  proto2::RepeatedPtrField<Token>* field = segment_->mutable_token();
  // New copies of token i go to the end, then move into place one by one (order kept).
  for (int j = 1; j < n; ++j) {
    *field->Add() = field->Get(i);
    // Example: tokens A B C, splitting B (i 1) into three. The copies go to the end and are
    // swapped back: A B B' C, then A B B' B'' C.
    for (int k = field->size() - 1; k > i + j; --k) field->SwapElements(k, k - 1);
  }
  for (int j = 0; j < n; ++j) {
    // Each piece is a copy of token i and keeps its annotations, byte offsets included.
    Token* token = field->Mutable(i + j);
    token->set_raw(texts[j]);
    token->set_surface(texts[j]);
    // Only the first piece of a meta or context token keeps raw text.
    if (j >= 1 && IsMetaOrContext(*token)) token->set_raw("");
  }
  // The index just past the last piece.
  return i + n;
}

absl::Status TokenizableSegment::SplitTokens(
    absl::Span<const std::vector<std::string>> tokens,
    absl::Span<const std::vector<std::pair<int, int>>> begin_and_end_bytes) {
  if (static_cast<int>(tokens.size()) != tokens_size()) {
    return absl::InvalidArgumentError("Input tokens size does not match segment's token size");
  }
  const bool with_bytes = !begin_and_end_bytes.empty();
  if (with_bytes && begin_and_end_bytes.size() != tokens.size()) {
    return absl::InvalidArgumentError(
        "Input begin_and_end_bytes size does not match tokens size");
  }
  // New tokens are built in a scratch segment, so every early error return leaves the segment's
  // tokens unchanged.
  Segment scratch;
  for (size_t k = 0; k < tokens.size(); ++k) {
    const std::vector<std::string>& pieces = tokens[k];
    if (pieces.empty()) return absl::InvalidArgumentError("Found empty item in `tokens`");
    if (with_bytes && begin_and_end_bytes[k].size() != pieces.size()) {
      return absl::InvalidArgumentError(
          "All begin_and_end_bytes must match corresponding tokens size");
    }
    const Token& old_token = segment_->token(static_cast<int>(k));
    for (size_t p = 0; p < pieces.size(); ++p) {
      if (pieces[p].empty()) return absl::InvalidArgumentError("Found empty token text");
      Token* token = scratch.add_token();
      token->set_raw(pieces[p]);
      token->set_surface(pieces[p]);
      if (with_bytes) {
        // New offsets are set before copying, and the loop below skips the old token's offsets so
        // the new ones stay alone.
        annotations::SetBeginAndEndBytes(token, begin_and_end_bytes[k][p].first,
                                         begin_and_end_bytes[k][p].second);
      }
      // Without offsets, each piece inherits all of the old token's annotations, including its
      // byte range.
      for (const TokenAnnotation& annotation : old_token.annotation()) {
        if (with_bytes && annotation.type() == TokenAnnotation::BEGIN_AND_END_BYTES) continue;
        *token->add_annotation() = annotation;
      }
    }
  }
  segment_->mutable_token()->Swap(scratch.mutable_token());
  return absl::OkStatus();
}

absl::Status TokenizableSegment::MergeTokens(int start, int count, absl::string_view text) {
  // Written as start > size - count so that start + count is never formed. Example: with size 5,
  // start 3 and count 2 pass, but count 3 fails.
  if (start < 0 || count < 1 || start > tokens_size() - count) {
    return absl::InvalidArgumentError(
        absl::StrCat("Invalid starting position ", start, " or number of tokens ", count,
                     " for token sequence of size : ", tokens_size()));
  }
  int context_tokens = 0;
  int meta_tokens = 0;
  int begin = 0;
  int end = 0;
  for (int i = start; i < start + count; ++i) {
    const Token& token = segment_->token(i);
    if (annotations::TokenAnnotationIndex(token, TokenAnnotation::CONTEXT_TOKEN) >= 0) {
      ++context_tokens;
    }
    if (annotations::TokenAnnotationIndex(token, TokenAnnotation::META_TOKEN) >= 0) {
      ++meta_tokens;
    }
    // A token without the annotation goes to GetTokenAnnotationOrDie, and one with other than two
    // labels returns an error.
    const TokenAnnotation& bytes = *annotations::GetTokenAnnotationOrDie(
        segment_->mutable_token(i), TokenAnnotation::BEGIN_AND_END_BYTES);
    if (bytes.label_size() != 2) {
      return absl::InternalError(
          absl::StrCat("Malformed BEGIN_AND_END_BYTES annotation: ", bytes.ShortDebugString()));
    }
    const int token_begin = bytes.label(0).int_value();
    const int token_end = bytes.label(1).int_value();
    // The merged range spans the smallest begin and the largest end. Example: 0-2 and 3-5 give
    // 0-5.
    if (i == start || token_begin < begin) begin = token_begin;
    if (i == start || token_end > end) end = token_end;
  }
  // A range of only context tokens, or only meta tokens, may be merged; a mix with ordinary tokens
  // is refused. This runs after the loop, so a malformed annotation is reported first.
  if (context_tokens > 0 && context_tokens < count) {
    return absl::InvalidArgumentError("Tried to merge ordinary tokens with context tokens");
  }
  if (meta_tokens > 0 && meta_tokens < count) {
    return absl::InvalidArgumentError("Tried to merge ordinary tokens with meta tokens");
  }
  // The first token keeps all its other annotations, and the rest of the range is deleted.
  Token* first = segment_->mutable_token(start);
  first->set_raw(std::string(text));
  first->set_surface(std::string(text));
  annotations::SetBeginAndEndBytes(first, begin, end);
  segment_->mutable_token()->DeleteSubrange(start + 1, count - 1);
  return absl::OkStatus();
}

void TokenizableSegment::InsertToken(int i, absl::string_view text, TokenType type) {
  if (i < 0 || i > tokens_size()) {
    LOG(ERROR) << "Invalid token index: " << i << " for segment size " << tokens_size();
    return;
  }
  // The new token is zero-width at the previous token's end, or at 0 when first. Example:
  // inserting at 2 after a token ending at 5 gives 5-5.
  const int offset = i == 0 ? 0 : BeginAndEndBytesOrDie(i - 1).second;
  proto2::RepeatedPtrField<Token>* field = segment_->mutable_token();
  Token* token = field->Add();
  // Empty raw means RemoveEmptyTokens would drop this token.
  token->set_raw("");
  token->set_surface(std::string(text));
  annotations::SetBeginAndEndBytes(token, offset, offset);
  token->add_annotation()->set_type(type);
  // The token is added at the end and then swapped down to index i, keeping the order of the
  // others. With i equal to the size, it stays last.
  for (int k = field->size() - 1; k > i; --k) field->SwapElements(k, k - 1);
}

void TokenizableSegment::InsertMetaToken(int i, absl::string_view text) {
  InsertToken(i, text, TokenAnnotation::META_TOKEN);
}

void TokenizableSegment::InsertContextToken(int i, absl::string_view text) {
  InsertToken(i, text, TokenAnnotation::CONTEXT_TOKEN);
}

void TokenizableSegment::DeleteSubrange(int start, int count) {
  // Zero or negative counts do nothing.
  if (count < 1) return;
  segment_->mutable_token()->DeleteSubrange(start, count);
}

void TokenizableSegment::RemoveLast() {
  if (tokens_size() > 0) segment_->mutable_token()->RemoveLast();
}

void TokenizableSegment::RemoveEmptyTokens() {
  // A stable compaction. Example: raws "a", "", "b" give "a", "b" in that order, and the tail is
  // deleted. This also drops tokens added by InsertToken and non-first split pieces of special
  // tokens, which have empty raw.
  proto2::RepeatedPtrField<Token>* field = segment_->mutable_token();
  int kept = 0;
  for (int i = 0; i < field->size(); ++i) {
    if (field->Get(i).raw().empty()) continue;
    if (i != kept) field->SwapElements(i, kept);
    ++kept;
  }
  field->DeleteSubrange(kept, field->size() - kept);
}

TokenAnnotation* TokenizableSegment::AddTokenAnnotation(int i, const TokenType& type) {
  return annotations::FindOrAddTokenAnnotation(segment_->mutable_token(i), type);
}

TokenAnnotation* TokenizableSegment::GetTokenAnnotation(int i, const TokenType& type) {
  return annotations::GetTokenAnnotationOrDie(segment_->mutable_token(i), type);
}

bool TokenizableSegment::HasAnnotation(int i, const std::set<TokenType>& types) const {
  return annotations::HasAnyTokenAnnotation(segment_->token(i), types);
}

int TokenizableSegment::GetTokenAnnotationIndex(const Token& token, TokenType type) {
  return annotations::TokenAnnotationIndex(token, type);
}

SegmentAnnotation* TokenizableSegment::AddSegmentAnnotation(const SegmentType& type) {
  return annotations::FindOrAddSegmentAnnotation(segment_, type);
}

SegmentAnnotation* TokenizableSegment::GetSegmentAnnotation(const SegmentType& type) {
  return annotations::GetSegmentAnnotationOrDie(segment_, type);
}

int TokenizableSegment::GetSegmentAnnotationIndex(const SegmentType& type) const {
  return annotations::SegmentAnnotationIndex(*segment_, type);
}

bool TokenizableSegment::HasSegmentAnnotation(const SegmentType& type) const {
  return GetSegmentAnnotationIndex(type) >= 0;
}

bool TokenizableSegment::HasUserInputAnnotation(std::string* text) const {
  return annotations::GetUserInput(*segment_, text);
}

absl::Status TokenizableSegment::SetUserInputAnnotation(absl::string_view text) {
  std::string existing;
  // Setting the same text again is allowed and rewrites the annotation with the current token
  // count.
  if (HasUserInputAnnotation(&existing) && existing != text) {
    return absl::InvalidArgumentError(
        "Calling SetUserInputAnnotation() with a different text is not allowed after the "
        "original-user input has been added as an annotation.");
  }
  annotations::SetUserInput(segment_, std::string(text), tokens_size());
  return absl::OkStatus();
}

void TokenizableSegment::Swap(TokenizableSegment* other) {
  std::string mine;
  // Only a segment holding user input restricts the swap; one without it swaps freely.
  if (HasUserInputAnnotation(&mine)) {
    std::string theirs;
    other->HasUserInputAnnotation(&theirs);
    if (mine != theirs) {
      LOG(ERROR) << "Calling Swap() is not allowed after the original-user input "
                 << "has been added as an annotation and the swappable segment has a "
                 << "different annotation.";
      return;
    }
  }
  // Swaps the contents of the two segments; each wrapper keeps its own pointer.
  segment_->Swap(other->segment_);
}

std::pair<int, int> TokenizableSegment::BeginAndEndBytesOrDie(int i) {
  const TokenAnnotation* bytes = annotations::GetTokenAnnotationOrDie(
      segment_->mutable_token(i), TokenAnnotation::BEGIN_AND_END_BYTES);
  // Every user of the offsets relies on exactly two labels, begin then end.
  CHECK_EQ(bytes->label_size(), 2) << "Malformed BEGIN_AND_END_BYTES annotation: "
                                   << bytes->ShortDebugString();
  return {bytes->label(0).int_value(), bytes->label(1).int_value()};
}

}  // namespace nlp
