// Cuts a segment that already holds ordinary, context and meta tokens into spans: stretches of
// the user's raw text between special tokens, and one span per special token, in token order.
// The UPP2 component re-tokenises the text spans and carries the special tokens over.
//
//   for (const nlp::Span& span : nlp::GetSpans(segment)) { ... }
//
// A text span covers the raw text from the previous special token (or the text start) to the
// next one (or the text end), not just the bytes of its tokens. A stretch with no ordinary token,
// or ordinary tokens over an empty stretch (a segment without raw text), gives no span.
#ifndef NLP_PREPROC_INTERNAL_TOKEN_SPANS_H_
#define NLP_PREPROC_INTERNAL_TOKEN_SPANS_H_

#include <cstdint>
#include <list>
#include <ostream>

#include "nlp/preproc/internal/segment.pb.h"

namespace nlp {

enum TokenType : int32_t {
  TOKEN_TYPE_NORMAL = 0,
  TOKEN_TYPE_CONTEXT = 1,
  TOKEN_TYPE_META = 2,
};

struct Span {
  Span() = default;
  Span(TokenType type, int begin, int token_begin)
      : type(type), begin(begin), token_begin(token_begin) {}
  Span(TokenType type, int begin, int end, int token_begin, int token_end)
      : type(type), begin(begin), end(end), token_begin(token_begin), token_end(token_end) {}

  bool operator==(const Span& other) const {
    return type == other.type && begin == other.begin && end == other.end &&
           token_begin == other.token_begin && token_end == other.token_end;
  }

  TokenType type = TOKEN_TYPE_NORMAL;
  // Byte offsets into the segment's raw text, end exclusive.
  int32_t begin = 0;
  int32_t end = 0;
  // Token indices into the segment, end exclusive.
  int32_t token_begin = -1;
  int32_t token_end = -1;
};

std::ostream& operator<<(std::ostream& out, const Span& span);

// META for a token with a META_TOKEN annotation, else CONTEXT for one with a CONTEXT_TOKEN
// annotation, else NORMAL.
TokenType GetTokenType(const Token& token);

// The spans of `segment` in token order; empty for a segment without tokens.
std::list<Span> GetSpans(const Segment& segment);

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_TOKEN_SPANS_H_
