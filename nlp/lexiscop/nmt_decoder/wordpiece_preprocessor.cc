/*
 * Turns words into word pieces through a WordPieceModel and turns pieces back into words. A
 * successful load fills symbol_chars_ with every character that occurs in a model symbol, except
 * UNKCHAR, and requires exactly one bare UNKCHAR and one bare BOWCHAR symbol. Encode depends on
 * that set: it puts BOWCHAR in front of the word, swaps each character outside the set for
 * UNKCHAR, lets the model segment the result, and then restores the swapped characters in order.
 * ContainsUnkChar and JoinUnkChars use the same set to find and merge unknown pieces. The static
 * UndoSegmentation forms rebuild words only from the word-start prefix of each piece and never
 * touch the model.
 */
#include "nlp/lexiscop/nmt_decoder/wordpiece_preprocessor.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "util/utf8/internal/unicode_text.h"

namespace nlp {
namespace {

// Byte form that IsBareBow, JoinUnkChars and UndoSegmentation compare pieces with;
// UndoSegmentation strips exactly kBowBytes.size() bytes from a piece that starts with it.
constexpr absl::string_view kBowBytes = "\xE2\x96\x81";
// Encode compares whole parts with this; only a part equal to it is swapped back to a replaced
// character, so a longer part that merely contains these bytes passes through unchanged.
constexpr absl::string_view kUnkBytes = "\xE2\x96\x85";

// True only for the marker on its own; kBowBytes followed by "a" is not bare.
bool IsBareBow(absl::string_view piece) { return piece == kBowBytes; }

}  // namespace

// Builds a one-character UnicodeText and copies out its UTF-8 bytes, so 'a' gives "a"; a surrogate
// such as 0xD800 comes back as a single space.
std::string UnicodeCharToUTF8(char32_t code_point) {
  UnicodeText text;
  text.push_back(code_point);
  return std::string(text.utf8_data(), text.utf8_length());
}

// When the model itself fails to load, VerifySymbols does not run and symbol_chars_ keeps what an
// earlier load left. When the model loads but its symbols are refused, model_ holds the new model
// while symbol_chars_ is either emptied or partly filled.
bool WordPiecePreprocessor::LoadFromPbStr(absl::string_view model_pb_str) {
  if (!model_.LoadFromPbStr(model_pb_str)) {
    LOG(ERROR) << "Failed loading from pb str.";
    return false;
  }
  LOG(INFO) << "Model loaded from pb string. Verifying symbols.";
  return VerifySymbols();
}

bool WordPiecePreprocessor::VerifySymbols() {
  std::vector<std::string> symbols;
  // Cleared first, so a reload never keeps characters that only the previous model had.
  symbol_chars_.clear();
  if (!model_.GetSymbolVec(&symbols)) {
    LOG(ERROR) << "Empty model.";
    return false;
  }
  // Counts only bare marker symbols, meaning symbols exactly one character long.
  int unk_count = 0;
  int bow_count = 0;
  for (const std::string& symbol : symbols) {
    UnicodeText uw;
    uw.PointToUTF8(symbol.data(), static_cast<int>(symbol.size()));
    // Counted in code points, not bytes: a bare marker is three UTF-8 bytes but has length 1.
    const int length = uw.size();
    for (char32_t c : uw) {
      // BOWCHAR counts as a known character wherever it appears, but it counts as a marker only
      // when it stands alone.
      if (c == BOWCHAR) {
        if (length == 1) ++bow_count;
        symbol_chars_.insert(c);
      } else if (c == UNKCHAR) {
        if (length != 1) {
          LOG(ERROR) << "1 == uw.size() failed: Symbols may not contain UNKCHAR: w=" << symbol;
          // With the set empty, no character counts as known until a later load succeeds.
          symbol_chars_.clear();
          return false;
        }
        ++unk_count;
      } else {
        symbol_chars_.insert(c);
      }
    }
  }
  // The UNKCHAR count is checked before the BOWCHAR count, so a model lacking both markers reports
  // only the UNKCHAR error.
  if (unk_count != 1) {
    LOG(ERROR) << "Model contains " << unk_count << " UNKCHAR, expected 1.";
    return false;
  }
  if (bow_count != 1) {
    LOG(ERROR) << "Model contains " << bow_count << " BOWCHAR; expected 1.";
    return false;
  }
  // For the test's small model this logs 8 symbols and 4 characters: BOWCHAR, a, b and c. UNKCHAR
  // is not counted.
  LOG(INFO) << "Symbols=" << symbols.size() << " chars=" << symbol_chars_.size();
  return true;
}

bool WordPiecePreprocessor::Encode(const std::string& word,
                                   std::vector<std::string>* pieces) const {
  CHECK(pieces != nullptr);
  // The exception test runs on the raw word before any marking, so an exception word never gets
  // BOWCHAR and is never split.
  if (model_.IsMatchingAnyExceptions(word)) {
    pieces->push_back(word);
    return true;
  }
  // Words longer than INT_MAX / 2 bytes are refused before their size is cast to the int that
  // PointToUTF8 takes.
  if (word.size() > static_cast<size_t>(INT_MAX / 2)) {
    LOG(ERROR) << "EncodeSingle failed w=<" << word.size() << " bytes>: the word is too long";
    return false;
  }
  UnicodeText text;
  text.PointToUTF8(word.data(), static_cast<int>(word.size()));
  UnicodeText marked;
  // BOWCHAR goes first so that the model's first piece carries the word-start mark; for example,
  // "abc" becomes kBow+"a" and "bc" through the merge of BOWCHAR with a.
  marked.push_back(BOWCHAR);
  std::vector<char32_t> replaced;
  for (char32_t c : text) {
    // Unknown characters are collected in input order. With the known set {BOWCHAR, a, b, c},
    // "aézb" is marked as BOWCHAR a UNKCHAR UNKCHAR b, and replaced becomes [é, z].
    if (symbol_chars_.contains(c)) {
      marked.push_back(c);
    } else {
      marked.push_back(UNKCHAR);
      replaced.push_back(c);
    }
  }
  const std::string marked_word(marked.utf8_data(), marked.utf8_length());
  std::vector<std::string> parts;
  // A max_symbols of 0 puts no bound on which merged ids may apply, as the model tests show.
  if (!model_.EncodeSingle(marked_word, &parts, /*max_symbols=*/0)) {
    LOG(ERROR) << "EncodeSingle failed w=" << word << " w1=" << marked_word;
    return false;
  }
  // The marked word holds at least the word-start mark, so a sound model gives a piece for it.
  if (parts.empty()) {
    LOG(ERROR) << "EncodeSingle gave no pieces for a word of " << word.size() << " bytes";
    return false;
  }
  // Each part equal to kUnkBytes takes the next replaced character, in order. The parts kBow+"a",
  // UNK, UNK, "b" come out as kBow+"a", "é", "z", "b".
  size_t next_replaced = 0;
  for (const std::string& part : parts) {
    if (part != kUnkBytes) {
      pieces->push_back(part);
      continue;
    }
    // A model may map a known character to UNKCHAR's symbol, giving more UNKCHAR parts than
    // replaced characters; the pieces already pushed for this word stay in *pieces.
    if (next_replaced == replaced.size()) {
      LOG(ERROR) << "UNKCHAR substitution failed w=" << word << " w1=" << marked_word
                 << " parts=" << absl::StrJoin(parts, " ");
      return false;
    }
    pieces->push_back(UnicodeCharToUTF8(replaced[next_replaced++]));
  }
  return true;
}

bool WordPiecePreprocessor::Encode(absl::Span<const std::string> words,
                                   std::vector<std::string>* pieces) const {
  for (const std::string& word : words) {
    if (!Encode(word, pieces)) return false;
  }
  return true;
}

bool WordPiecePreprocessor::ContainsUnkChar(absl::string_view piece) const {
  // A bare marker is answered false before any decoding.
  if (IsBareBow(piece)) return false;
  UnicodeText text;
  text.PointToUTF8(piece.data(), static_cast<int>(piece.size()));
  for (char32_t c : text) {
    // After a load, UNKCHAR is never in the set, so either test alone catches it; "aX" is true
    // because X occurs in no symbol.
    if (c == UNKCHAR || !symbol_chars_.contains(c)) return true;
  }
  return false;
}

bool WordPiecePreprocessor::JoinUnkChars(std::vector<std::string>* pieces) const {
  CHECK(pieces != nullptr);
  // `in` aliases *pieces, so the result is built in `out` and moved in only at the end.
  const std::vector<std::string>& in = *pieces;
  std::vector<std::string> out;
  out.reserve(in.size());
  bool merged_any = false;
  size_t i = 0;
  while (i < in.size()) {
    if (!ContainsUnkChar(in[i])) {
      out.push_back(in[i++]);
      continue;
    }
    // A run goes on over unknown-character pieces and bare word-begin markers.
    const size_t first = i;
    // `last` is the last unknown piece of the run, and `end` is one past the run, including any
    // bare markers that trail it. For {kBow, X, kBow, Y, kBow+"c"}, the run starts at 1 and gives
    // last 3 and end 4.
    size_t last = i;
    size_t end = i + 1;
    for (; end < in.size(); ++end) {
      if (IsBareBow(in[end])) continue;
      if (!ContainsUnkChar(in[end])) break;
      last = end;
    }
    // A lone unknown piece is copied together with its trailing bare markers: {"X", kBow, "b"}
    // stays as it is.
    if (first == last) {
      for (size_t k = first; k < end; ++k) out.push_back(in[k]);
    } else {
      std::string joined;
      // Bare markers inside the run are dropped, so the example above gives {kBow, "XY",
      // kBow+"c"}.
      for (size_t k = first; k <= last; ++k) {
        if (!IsBareBow(in[k])) joined += in[k];
      }
      out.push_back(std::move(joined));
      // Bare markers after the last unknown piece are kept: {X, Y, kBow} becomes {"XY", kBow}.
      for (size_t k = last + 1; k < end; ++k) out.push_back(in[k]);
      merged_any = true;
    }
    i = end;
  }
  // On false, *pieces is left as it was; this includes empty input.
  if (!merged_any) return false;
  *pieces = std::move(out);
  return true;
}

void WordPiecePreprocessor::UndoSegmentation(absl::Span<const std::string> pieces,
                                             std::vector<std::string>* tokens_after,
                                             std::vector<int32_t>* word_starts) {
  CHECK(tokens_after != nullptr) << "tokens_after";
  // Earlier contents of both outputs are dropped, not appended to.
  tokens_after->clear();
  if (word_starts != nullptr) word_starts->clear();
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    // A bare marker starts an empty word that later pieces extend, so {kBow, "X"} gives {"X"}.
    if (absl::StartsWith(piece, kBowBytes)) {
      tokens_after->push_back(piece.substr(kBowBytes.size()));
    } else if (i == 0) {
      tokens_after->push_back(piece);
    } else {
      tokens_after->back() += piece;
      continue;
    }
    // Records the piece index, not the word index: {kBow+"he", "llo", kBow+"world"} gives starts
    // {0, 2}.
    if (word_starts != nullptr) word_starts->push_back(static_cast<int32_t>(i));
  }
}

std::string WordPiecePreprocessor::UndoSegmentation(absl::Span<const std::string> pieces) {
  std::vector<std::string> words;
  UndoSegmentation(pieces, &words, nullptr);
  return absl::StrJoin(words, " ");
}

std::string WordPiecePreprocessor::UndoSegmentation(absl::string_view text) {
  // Double spaces leave empty parts, and these add nothing to a word: kBow+"a  b" gives "ab".
  const std::vector<std::string> pieces = absl::StrSplit(text, ' ');
  return UndoSegmentation(pieces);
}

}  // namespace nlp
