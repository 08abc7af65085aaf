// The word-piece model: a vocabulary of basic units, the texts of all symbols, a table of pair
// merges and the words that are never segmented, loaded from a serialized `WordPieceModelPB`.
//
// A word is cut into basic units (characters, or the pieces between delimiter bytes), each unit
// becomes its symbol id, and adjacent pairs are merged until no pair of the table is left. The
// merged id is also the merge's priority: the pair with the lowest merged id merges first, and
// among equal ids the leftmost one.
//
//   nlp::WordPieceModel model;
//   if (!model.LoadFromPbStr(bytes)) return false;
//   std::vector<std::string> pieces;
//   model.EncodeSingle("\u2581hello", &pieces, /*max_symbols=*/0);
//
// Errors: models come from packages. A model that does not parse, lacks a required field,
// repeats a merge pair or an exception word, or merges to an id that has no symbol text is
// logged and refused (LoadFromPbStr returns false); the process never stops on model bytes.
// Encoding failures are logged at ERROR and returned as false.
//
// Thread-safety: loading must finish before any other use; afterwards every const operation may
// run on any number of threads at once.
#ifndef NLP_LEXISCOP_NMT_DECODER_WORDPIECE_MODEL_H_
#define NLP_LEXISCOP_NMT_DECODER_WORDPIECE_MODEL_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#include "nlp/lexiscop/nmt_decoder/wordpiece_model.pb.h"
#include "re2/re2.h"

namespace nlp {

class WordPieceModel {
 public:
  // A (left id, right id) pair of the merge table.
  using SymbolPair = std::pair<int32_t, int32_t>;

  // The single id of an output that matched an exception.
  static constexpr int32_t kExceptionId = -1;

  // An empty model: no symbols, no merges, no exceptions.
  WordPieceModel();
  ~WordPieceModel();
  WordPieceModel(const WordPieceModel&) = delete;
  WordPieceModel& operator=(const WordPieceModel&) = delete;

  // Parses `model_pb_str` as a complete WordPieceModelPB and loads it with InitFromPb. Returns
  // false, logging why and keeping the previous tables, when the bytes do not parse or the model
  // is refused.
  bool LoadFromPbStr(absl::string_view model_pb_str);
  // Replaces every table by those of `model`. Returns false, keeping the previous tables, for a
  // repeated merge pair, a repeated exception word or a merged id without symbol text.
  bool InitFromPb(const WordPieceModelPB& model);
  // Replaces the exception patterns and compiles them; a pattern that does not compile stays in
  // the list and matches nothing.
  void SetRegexExceptions(const std::vector<std::string>& patterns);

  // Clears `*symbolvec` and fills it with every symbol (text and its number) in table order.
  // False when the model has no symbols.
  bool GetSymbolVec(std::vector<std::pair<std::string, int64_t>>* symbolvec) const;
  bool GetSymbolVec(std::vector<std::string>* symbolvec) const;

  // Whether `word` is never segmented: it is an exception word or fully matches a pattern.
  bool IsMatchingAnyExceptions(const std::string& word) const;

  // Replaces `*s` by the basic units of `word`: the non-empty pieces between bytes of the model's
  // delimiters, or, without delimiters, one string per character.
  void GetBasicStrings(const std::string& word, std::vector<std::string>* s) const;

  // Replaces `*output` by the ids of the basic units, or by {kExceptionId} for an exception.
  // False (logged) at the first unit without id; the ids before it stay.
  bool EncodeSingleBasic(const std::string& word, std::vector<int32_t>* output) const;

  // Replaces `*output` by the merged symbol ids of `word`. Only merges to ids below
  // `max_symbols` are applied; 0 means no limit, a negative value is a fatal programming error.
  bool EncodeSingle(const std::string& word, std::vector<int32_t>* output,
                    int32_t max_symbols) const;
  // The same as symbol texts; an exception comes back as the word itself. On false `*output` is
  // unchanged.
  bool EncodeSingle(const std::string& word, std::vector<std::string>* output,
                    int32_t max_symbols) const;

  // Merges, left to right, every occurrence of `pair`; a merged id stays in place and pairs with
  // the id read next. True when anything merged (the list is then shorter).
  bool ReplaceSymbolPair(std::vector<int32_t>* ids, const SymbolPair& pair) const;
  // The same for any pair of `pairs`; a pair that is not in the merge table never merges.
  bool ReplaceSymbolPairs(std::vector<int32_t>* ids,
                          const absl::flat_hash_set<SymbolPair>& pairs) const;

 private:
  template <typename IsMergeable>
  bool ReplacePairsWhere(std::vector<int32_t>* ids, const IsMergeable& is_mergeable) const;
  // The text of a symbol id; empty when the id has none.
  absl::string_view SymbolText(int32_t id) const;

  int64_t model_number_ = 0;
  absl::flat_hash_map<std::string, int32_t> string2symbol_;
  absl::flat_hash_map<int32_t, std::pair<std::string, int64_t>> symbolset_;
  absl::flat_hash_map<SymbolPair, int32_t> symbolpairset_;
  std::string basic_delimiters_;
  std::set<std::string> exceptions_;
  std::vector<std::string> regex_exceptions_;
  std::vector<std::unique_ptr<RE2>> compiled_regex_exceptions_;
};

}  // namespace nlp

#endif  // NLP_LEXISCOP_NMT_DECODER_WORDPIECE_MODEL_H_
