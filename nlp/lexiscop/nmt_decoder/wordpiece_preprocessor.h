// Cuts words into word pieces and joins pieces back into words.
//
// Every encoded word starts with the word-begin marker BOWCHAR (U+2581): the first piece of a word
// begins with it, later pieces do not. Characters that occur in no symbol of the model are
// encoded as UNKCHAR (U+2585) and put back afterwards, so an unknown character comes back as
// itself, one piece each; JoinUnkChars merges runs of such pieces.
//
//   nlp::WordPiecePreprocessor wpm;
//   if (!wpm.LoadFromPbStr(model_bytes)) return false;
//   std::vector<std::string> pieces;
//   wpm.Encode("hello", &pieces);                         // {"\u2581he", "llo"}
//   nlp::WordPiecePreprocessor::UndoSegmentation(pieces);  // "hello"
//
// Errors: a model is refused (LoadFromPbStr returns false, with the reason logged) when it does
// not load, has no symbols, has a symbol holding UNKCHAR among other characters, or has not
// exactly one bare UNKCHAR and one bare BOWCHAR symbol. Encoding failures are logged and
// returned as false.
//
// Thread-safety: loading must finish before any other use; afterwards the const operations may
// run concurrently. The UndoSegmentation forms touch no object.
#ifndef NLP_LEXISCOP_NMT_DECODER_WORDPIECE_PREPROCESSOR_H_
#define NLP_LEXISCOP_NMT_DECODER_WORDPIECE_PREPROCESSOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/lexiscop/nmt_decoder/wordpiece_model.h"

namespace nlp {

// The UTF-8 text of one code point; a code point that is not interchange valid gives a space.
std::string UnicodeCharToUTF8(char32_t code_point);

class WordPiecePreprocessor {
 public:
  static constexpr char32_t BOWCHAR = 0x2581;
  static constexpr char32_t UNKCHAR = 0x2585;

  WordPiecePreprocessor() = default;
  WordPiecePreprocessor(const WordPiecePreprocessor&) = delete;
  WordPiecePreprocessor& operator=(const WordPiecePreprocessor&) = delete;

  // Loads the model and checks its symbols (VerifySymbols). False, logged, when either fails.
  bool LoadFromPbStr(absl::string_view model_pb_str);
  // Checks the markers of the loaded model and rebuilds the set of known characters.
  bool VerifySymbols();

  // Appends the pieces of `word` to `*pieces` (never cleared). An exception word is appended
  // unchanged, without BOWCHAR. On false nothing of this word is appended, except when the model
  // yields more UNKCHAR pieces than replaced characters, where the pieces before stay.
  bool Encode(const std::string& word, std::vector<std::string>* pieces) const;
  // Encodes each word in order into the same list; stops at the first failure, keeping the
  // pieces of earlier words. True for no words.
  bool Encode(absl::Span<const std::string> words, std::vector<std::string>* pieces) const;

  // Whether `piece` holds UNKCHAR or a character outside the model's symbols.
  bool ContainsUnkChar(absl::string_view piece) const;
  // Merges each run of unknown-character pieces (bare BOWCHAR pieces inside a run are dropped)
  // into one piece, in place. True when any run was merged.
  bool JoinUnkChars(std::vector<std::string>* pieces) const;

  // Replaces `*tokens_after` by the words the pieces make (a piece starting with BOWCHAR starts a
  // word; others continue the last one) and, when given, `*word_starts` by the index of each
  // word's first piece.
  static void UndoSegmentation(absl::Span<const std::string> pieces,
                               std::vector<std::string>* tokens_after,
                               std::vector<int32_t>* word_starts);
  // The words joined by single spaces.
  static std::string UndoSegmentation(absl::Span<const std::string> pieces);
  // The pieces of `text` are its parts between single spaces (empty parts kept).
  static std::string UndoSegmentation(absl::string_view text);

  const WordPieceModel& model() const { return model_; }

 private:
  absl::flat_hash_set<char32_t> symbol_chars_;
  WordPieceModel model_;
};

}  // namespace nlp

#endif  // NLP_LEXISCOP_NMT_DECODER_WORDPIECE_PREPROCESSOR_H_
