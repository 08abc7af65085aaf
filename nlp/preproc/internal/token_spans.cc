/*
 * Classifies tokens as normal, context or meta from their annotations and cuts a segment into
 * spans. It walks the tokens once and collects two index-keyed maps: runs of ordinary tokens and
 * the raw-text stretch before each special token, plus one span per special token. It then merges
 * both maps by token index into a list. Byte positions come from each special token's offsets and
 * the raw text's length.
 */
#include "nlp/preproc/internal/token_spans.h"

#include <map>
#include <string>

#include "nlp/preproc/internal/preproc_utilities.h"

namespace nlp {

// Prints the type as its integer value, then bytes and token indices.
std::ostream& operator<<(std::ostream& out, const Span& span) {
  return out << "{" << static_cast<int>(span.type) << ", " << span.begin << ", " << span.end
             << ", " << span.token_begin << ", " << span.token_end << "}";
}

TokenType GetTokenType(const Token& token) {
  // META is checked first, so a token carrying both annotations counts as META.
  if (PreprocUtilities::HasAnnotation(token, TokenAnnotation::META_TOKEN)) {
    return TOKEN_TYPE_META;
  }
  if (PreprocUtilities::HasAnnotation(token, TokenAnnotation::CONTEXT_TOKEN)) {
    return TOKEN_TYPE_CONTEXT;
  }
  return TOKEN_TYPE_NORMAL;
}

std::list<Span> GetSpans(const Segment& segment) {
  const int n = segment.token_size();
  // Text spans are keyed by the index of their first ordinary token, special spans by the index
  // of their token, so no index carries both.
  std::map<int, Span> text_spans;
  std::map<int, Span> special_spans;
  int pos = 0;
  int run_start = -1;
  for (int i = 0; i < n; ++i) {
    const Token& token = segment.token(i);
    const TokenType type = GetTokenType(token);
    if (type == TOKEN_TYPE_NORMAL) {
      if (run_start < 0) run_start = i;
      continue;
    }
    const std::pair<int, int> offsets = PreprocUtilities::GetByteOffsets(token);
    const int begin = offsets.first;
    // A text span ends where the special token begins. Nothing is stored when that point is not
    // past `pos`, as with consecutive special tokens at one offset. With no ordinary token since
    // the last special one, `run_start` is -1, and that key is never read by the output loop
    // below.
    if (pos < begin) text_spans[run_start] = Span(TOKEN_TYPE_NORMAL, pos, begin, run_start, i);
    special_spans[i] = Span(type, begin, offsets.second, i, i + 1);
    run_start = -1;
    // The next stretch starts at the special token's begin, not its end; these tokens are
    // zero-width when made by TokenizableSegment::InsertToken.
    pos = begin;
  }
  const int length = static_cast<int>(PreprocUtilities::GetRawText(segment).size());
  // The trailing stretch runs to the raw text's end. For a segment with raw text but no tokens it
  // is keyed -1 and dropped.
  if (pos < length) text_spans[run_start] = Span(TOKEN_TYPE_NORMAL, pos, length, run_start, n);

  std::list<Span> spans;
  // At index j, a special span and a text span cannot both exist. Emitting in index order
  // therefore puts every span in token order.
  for (int j = 0; j < n; ++j) {
    auto special = special_spans.find(j);
    if (special != special_spans.end()) spans.push_back(special->second);
    auto text = text_spans.find(j);
    if (text != text_spans.end()) spans.push_back(text->second);
  }
  return spans;
}

}  // namespace nlp
