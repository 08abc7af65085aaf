// The view of the tokenize stage: creates, splits, merges, inserts and deletes the tokens of one
// Segment message while keeping byte offsets (BEGIN_AND_END_BYTES) and the record of the user's
// text (the USER_INPUT segment annotation) consistent.
//
//   nlp::Segment segment;
//   nlp::TokenizableSegment view(&segment);
//   view.SetText("a  b");           // tokens "a" (0, 1) and "b" (3, 4), USER_INPUT "a  b"
//   view.InsertMetaToken(0, "<2de>");
//
// Once a valid USER_INPUT annotation exists, the user's text is frozen: SetText and AppendTokens
// log an ERROR and change nothing, SetUserInputAnnotation accepts only the same text, and Swap
// refuses a partner with another user input. Token edits stay allowed.
//
// Errors: status-returning operations report INVALID_ARGUMENT (INTERNAL for a malformed byte
// range) and leave the segment unchanged; the others log an ERROR and change nothing. Asking for
// an annotation the token or segment does not have stops the process, as does a null segment:
// components only ask for what the pipeline put there. Accessors do not check indices.
//
// The view does not own the segment, which must outlive it; copying copies the pointer.
// Thread-compatible: one thread edits a segment at a time.
#ifndef NLP_PREPROC_INTERNAL_TOKENIZABLE_SEGMENT_H_
#define NLP_PREPROC_INTERNAL_TOKENIZABLE_SEGMENT_H_

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "nlp/preproc/upp2/token.h"
#include "util/proto2.h"

namespace nlp {

class TokenizableSegment {
 public:
  using TokenType = TokenAnnotation::AnnotationTypes;
  using SegmentType = SegmentAnnotation::AnnotationTypes;

  explicit TokenizableSegment(Segment* segment);

  Segment* segment() const { return segment_; }
  int tokens_size() const { return segment_->token_size(); }
  const proto2::RepeatedPtrField<Token>& tokens() const { return segment_->token(); }
  const Token& tokens(int i) const { return segment_->token(i); }
  absl::string_view raw(int i) const { return segment_->token(i).raw(); }
  const std::string& surface(int i) const { return segment_->token(i).surface(); }

  // ---- Building the token sequence ----------------------------------------------------------

  // Cuts `text` at spaces (dropping empty pieces) and makes every tab a token of its own, then
  // SetText(pieces, text).
  void SetText(absl::string_view text);
  // One token per view, raw = surface = its text. With a non-empty `text` (into which the views
  // point), each token gets its byte range in `text` and the segment the USER_INPUT annotation
  // [0, number of tokens). A view outside `text` is logged ("token_text is not aligned with
  // text") and its token gets no range.
  void SetText(absl::Span<const absl::string_view> token_texts, absl::string_view text);
  // Removes all tokens and appends `tokens`; with `add_user_input`, adds USER_INPUT for `text`.
  void SetText(absl::Span<const universal_preprocessor::Token> tokens, absl::string_view text,
               bool add_user_input);
  // Appends one token per given token, its range shifted by the end offset of the current last
  // token (0 without tokens).
  void AppendTokens(absl::Span<const universal_preprocessor::Token> tokens);
  // Removes all tokens; segment annotations stay.
  void ClearTokens() { segment_->clear_token(); }
  // Appends a token with raw = surface = `text` and no annotations.
  void AddTokenText(absl::string_view text);
  // Sets token i's raw and surface; an index outside the tokens is logged.
  void SetTokenText(int i, absl::string_view text);

  // ---- Splitting, merging, inserting, deleting ------------------------------------------------

  // Replaces token i by one token per text, the later ones carrying copies of token i's
  // annotations (a copied meta or context token gets an empty raw text). Returns i + number of
  // texts, or i (logged) for no texts or an index outside the tokens.
  int SplitToken(int i, absl::Span<const std::string> texts);
  // Replaces every token by its list of pieces in one step, each piece with copies of its old
  // token's annotations; with `begin_and_end_bytes` (one list of pairs per token, one pair per
  // piece) the pieces get those ranges instead of the copied one.
  absl::Status SplitTokens(absl::Span<const std::vector<std::string>> tokens,
                           absl::Span<const std::vector<std::pair<int, int>>> begin_and_end_bytes);
  // Replaces `count` tokens from `start` by one token with raw = surface = `text`, covering
  // their byte ranges and keeping the first token's other annotations. Refuses to mix meta or
  // context tokens with ordinary ones.
  absl::Status MergeTokens(int start, int count, absl::string_view text);
  // Inserts at i (0 <= i <= tokens_size()) a token with an empty raw text, surface `text`, an
  // empty range at the end of token i-1 and an annotation of `type`. Logged and ignored for
  // another index.
  void InsertToken(int i, absl::string_view text, TokenType type);
  void InsertMetaToken(int i, absl::string_view text);
  void InsertContextToken(int i, absl::string_view text);
  void AppendMetaToken(absl::string_view text) { InsertMetaToken(tokens_size(), text); }
  void AppendContextToken(absl::string_view text) { InsertContextToken(tokens_size(), text); }
  // Removes `count` tokens from `start`; nothing when `count` < 1.
  void DeleteSubrange(int start, int count);
  // Removes the last token, if any.
  void RemoveLast();
  // Removes every token with an empty raw text (so meta and context tokens too).
  void RemoveEmptyTokens();

  // ---- Annotations --------------------------------------------------------------------------

  // Token i's annotation of `type`, added when missing.
  TokenAnnotation* AddTokenAnnotation(int i, const TokenType& type);
  // Token i's annotation of `type`; stops the process when missing.
  TokenAnnotation* GetTokenAnnotation(int i, const TokenType& type);
  bool HasAnnotation(int i, const std::set<TokenType>& types) const;
  static int GetTokenAnnotationIndex(const Token& token, TokenType type);

  SegmentAnnotation* AddSegmentAnnotation(const SegmentType& type);
  // Stops the process when missing.
  SegmentAnnotation* GetSegmentAnnotation(const SegmentType& type);
  int GetSegmentAnnotationIndex(const SegmentType& type) const;
  bool HasSegmentAnnotation(const SegmentType& type) const;

  // Whether a valid USER_INPUT annotation exists; its text goes to `*text` when given. An
  // invalid one is logged.
  bool HasUserInputAnnotation(std::string* text) const;
  // Records `text` as the user input, spanning all current tokens. INVALID_ARGUMENT when a valid
  // user input with another text exists.
  absl::Status SetUserInputAnnotation(absl::string_view text);

  // Exchanges the two underlying segments' contents, unless this one has a user input whose
  // text differs from the other's (logged).
  void Swap(TokenizableSegment* other);

 private:
  // The token's byte range; stops the process when it has none.
  std::pair<int, int> BeginAndEndBytesOrDie(int i);

  Segment* segment_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_TOKENIZABLE_SEGMENT_H_
