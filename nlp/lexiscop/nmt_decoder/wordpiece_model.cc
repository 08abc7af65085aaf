/*
 * Loads a serialized word-piece model into hash tables and segments words with it. InitFromPb
 * checks merges and exceptions on local copies and installs them only when all checks pass, so a
 * refused model leaves the old tables in place. EncodeSingleBasic turns a word into basic-unit
 * ids, or into the exception marker. EncodeSingle then repeatedly picks the mergeable adjacent
 * pair with the lowest id and merges all its occurrences through ReplacePairsWhere, the in-place
 * compaction it shares with ReplaceSymbolPairs.
 */
#include "nlp/lexiscop/nmt_decoder/wordpiece_model.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_format.h"
#include "util/utf8/internal/rune.h"

namespace nlp {
namespace {

// The byte length of the character that begins with `lead`, read from the lead byte alone (a
// stray continuation byte counts as one).
int CharLengthFromLeadByte(unsigned char lead) {
  // Below 0xC0 covers ASCII and stray continuation bytes. 0xE2 gives 3, and any byte from 0xF0 up
  // gives 4.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

WordPieceModel::WordPieceModel() = default;
WordPieceModel::~WordPieceModel() = default;

bool WordPieceModel::LoadFromPbStr(absl::string_view model_pb_str) {
  WordPieceModelPB model;
  // ParseFromArray takes an int length, so larger inputs are refused before the cast rather than
  // truncated.
  if (model_pb_str.size() > static_cast<size_t>(INT_MAX) ||
      !model.ParseFromArray(model_pb_str.data(), static_cast<int>(model_pb_str.size()))) {
    LOG(ERROR) << "model.ParseFromString(model_pb_str) failed: the bytes are not a complete "
                  "word-piece model";
    return false;
  }
  return InitFromPb(model);
}

bool WordPieceModel::InitFromPb(const WordPieceModelPB& model) {
  // Tables are built aside and only installed once the whole model is accepted.
  absl::flat_hash_map<std::string, int32_t> string2symbol(model.string2symbol().begin(),
                                                           model.string2symbol().end());
  // Protobuf map keys are already unique, so these copies need no duplicate check.
  absl::flat_hash_map<int32_t, std::pair<std::string, int64_t>> symbolset;
  for (const auto& e : model.symbolset()) {
    symbolset.emplace(e.first, std::make_pair(e.second.str(), e.second.i64()));
  }
  absl::flat_hash_map<SymbolPair, int32_t> symbolpairset;
  for (const WordPieceModelPB::I32I32Pair2I32& e : model.symbolpairset()) {
    const SymbolPair pair(e.i32i32_pair().i32_1(), e.i32i32_pair().i32_2());
    // A second entry for the same (left, right) pair is refused even when its merged id is the
    // same.
    if (!symbolpairset.emplace(pair, e.i32()).second) {
      LOG(ERROR) << "symbolpairset_ insertion failed: the merge pair (" << pair.first << ", "
                 << pair.second << ") occurs twice in the model";
      return false;
    }
    if (symbolset.count(e.i32()) == 0) {
      LOG(ERROR) << "symbolset_.count(symbol) > 0 failed: the merge pair (" << pair.first << ", "
                 << pair.second << ") gives the id " << e.i32() << ", which has no symbol text";
      return false;
    }
  }
  std::set<std::string> exceptions;
  for (const std::string& e : model.exceptions()) {
    if (!exceptions.emplace(e).second) {
      LOG(ERROR) << "exceptions_.emplace(e).second failed: the exception '" << e
                 << "' occurs twice in the model";
      return false;
    }
  }

  // Nothing after this point can fail, so the model is installed whole or not at all.
  model_number_ = model.model_number();
  string2symbol_ = std::move(string2symbol);
  symbolset_ = std::move(symbolset);
  symbolpairset_ = std::move(symbolpairset);
  basic_delimiters_ = model.basic_delimiters();
  exceptions_ = std::move(exceptions);
  SetRegexExceptions({model.regex_exceptions().begin(), model.regex_exceptions().end()});
  return true;
}

void WordPieceModel::SetRegexExceptions(const std::vector<std::string>& patterns) {
  regex_exceptions_ = patterns;
  compiled_regex_exceptions_.clear();
  for (const std::string& pattern : regex_exceptions_) {
    RE2::Options options;
    // A pattern that fails to compile yields an RE2 whose ok() is false, and
    // IsMatchingAnyExceptions skips it. The error is not logged.
    options.set_log_errors(false);
    compiled_regex_exceptions_.push_back(std::make_unique<RE2>(pattern, options));
  }
}

bool WordPieceModel::GetSymbolVec(std::vector<std::pair<std::string, int64_t>>* symbolvec) const {
  CHECK(symbolvec != nullptr);
  symbolvec->clear();
  // The order follows the hash map's iteration, not ascending id.
  for (const auto& entry : symbolset_) symbolvec->push_back(entry.second);
  return !symbolvec->empty();
}

bool WordPieceModel::GetSymbolVec(std::vector<std::string>* symbolvec) const {
  CHECK(symbolvec != nullptr);
  symbolvec->clear();
  for (const auto& entry : symbolset_) symbolvec->push_back(entry.second.first);
  return !symbolvec->empty();
}

bool WordPieceModel::IsMatchingAnyExceptions(const std::string& word) const {
  // Exact words are tried before patterns. Patterns are tried in list order and must match the
  // whole word, so "[0-9]+" matches "123" but not "a123".
  if (exceptions_.count(word) > 0) {
    VLOG(1) << "word '" << word << "' matching exceptions set";
    return true;
  }
  for (size_t i = 0; i < compiled_regex_exceptions_.size(); ++i) {
    const RE2& pattern = *compiled_regex_exceptions_[i];
    if (pattern.ok() && RE2::FullMatch(word, pattern)) {
      VLOG(1) << "word '" << word << "' matching exceptions regex " << i;
      return true;
    }
  }
  return false;
}

void WordPieceModel::GetBasicStrings(const std::string& word, std::vector<std::string>* s) const {
  CHECK(s != nullptr);
  s->clear();
  if (!basic_delimiters_.empty()) {
    size_t start = 0;
    for (size_t i = 0; i <= word.size(); ++i) {
      // Each byte of basic_delimiters_ is a delimiter, and i == word.size() flushes the last
      // piece. With "," as the delimiter, the word ",a,,b" gives {"a", "b"}.
      if (i == word.size() || basic_delimiters_.find(word[i]) != std::string::npos) {
        if (i > start) s->push_back(word.substr(start, i - start));
        start = i + 1;
      }
    }
    return;
  }
  for (size_t i = 0; i < word.size();) {
    // The length is clamped to the remaining bytes, so a truncated final character becomes a
    // shorter unit. Continuation bytes are not checked, so "\xC3A" is one two-byte unit.
    const size_t length = std::min<size_t>(
        CharLengthFromLeadByte(static_cast<unsigned char>(word[i])), word.size() - i);
    s->push_back(word.substr(i, length));
    i += length;
  }
}

bool WordPieceModel::EncodeSingleBasic(const std::string& word,
                                       std::vector<int32_t>* output) const {
  CHECK(output != nullptr);
  output->clear();
  // Exceptions are tested on the whole word before cutting, so their characters need not be units
  // of the model.
  if (IsMatchingAnyExceptions(word)) {
    output->push_back(kExceptionId);
    return true;
  }
  std::vector<std::string> units;
  GetBasicStrings(word, &units);
  for (const std::string& unit : units) {
    const auto found = string2symbol_.find(unit);
    if (found == string2symbol_.end()) {
      Rune first = 0;
      // Only the unit's first character is decoded, to give the U+ code in the message.
      charntorune(&first, unit.data(), static_cast<int>(unit.size()));
      LOG(ERROR) << "letter (unit) '" << unit << "' " << absl::StrFormat("U+%04X", first)
                 << " from input '" << word << "' not in symbolset";
      return false;
    }
    output->push_back(found->second);
  }
  return true;
}

bool WordPieceModel::EncodeSingle(const std::string& word, std::vector<int32_t>* output,
                                  int32_t max_symbols) const {
  CHECK(max_symbols >= 0) << "max_symbols >= 0 necessary";
  CHECK(output != nullptr);
  output->clear();
  if (!EncodeSingleBasic(word, output)) {
    LOG(ERROR) << "cannot encode a basic input symbol from input '" << word
               << "', see previous errors";
    return false;
  }
  // An empty word that matches no exception ends here with no ids and a result of true.
  if (output->size() <= 1) return true;  // one unit, or an exception
  while (output->size() > 1) {
    // Each round keeps the lowest merged id that max_symbols allows, and each merge shortens the
    // list, so n units take at most n − 1 rounds.
    int32_t best = INT32_MAX;
    bool chosen = false;
    SymbolPair chosen_pair;
    for (size_t i = 0; i + 1 < output->size(); ++i) {
      const SymbolPair candidate((*output)[i], (*output)[i + 1]);
      const auto found = symbolpairset_.find(candidate);
      if (found == symbolpairset_.end()) continue;
      const int32_t merged = found->second;
      // Strictly lower: among equal merged ids the leftmost pair wins.
      if (merged < best && (max_symbols == 0 || merged < max_symbols)) {
        best = merged;
        chosen_pair = candidate;
        chosen = true;
      }
    }
    if (!chosen) break;
    // The chosen pair merges at all its occurrences in one call: [a, b, a, b] with (a, b) → 100000
    // becomes [100000, 100000].
    VLOG(1) << "replacing pair ('" << SymbolText(chosen_pair.first) << "', '"
            << SymbolText(chosen_pair.second) << "') with '" << SymbolText(best) << "'";
    // The pair occurs in the list, so at least one merge happens and the list shrinks.
    CHECK(ReplaceSymbolPair(output, chosen_pair));
  }
  return true;
}

bool WordPieceModel::EncodeSingle(const std::string& word, std::vector<std::string>* output,
                                  int32_t max_symbols) const {
  std::vector<int32_t> ids;
  // Encoding goes into a local vector, so `*output` stays unchanged when encoding fails. The null
  // check on output runs only after a successful encode.
  if (!EncodeSingle(word, &ids, max_symbols)) return false;
  CHECK(output != nullptr);
  if (ids.size() == 1 && ids[0] == kExceptionId) {
    output->clear();
    output->push_back(word);
    return true;
  }
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (int32_t id : ids) {
    const auto found = symbolset_.find(id);
    // Basic ids come from the model's unit table and need not all have symbol text.
    if (found == symbolset_.end()) {
      LOG(ERROR) << "symbolset_.count(symbol) > 0 failed: the id " << id << " of input '" << word
                 << "' has no symbol text";
      return false;
    }
    texts.push_back(found->second.first);
  }
  *output = std::move(texts);
  return true;
}

template <typename IsMergeable>
bool WordPieceModel::ReplacePairsWhere(std::vector<int32_t>* ids,
                                       const IsMergeable& is_mergeable) const {
  CHECK(ids != nullptr);
  if (ids->size() < 2) return false;
  std::vector<int32_t>& v = *ids;
  // w indexes the last kept id, which may already be a merged one, and r reads ahead. For the pair
  // (x, x) → y, [x, x, x, x] becomes [y, y]: the first y does not merge with the next x, that x is
  // kept, and it then merges with the last x.
  size_t w = 0;
  bool replaced = false;
  for (size_t r = 1; r < v.size(); ++r) {
    const SymbolPair pair(v[w], v[r]);
    // The table is consulted only for pairs the predicate accepts, and an accepted pair that is
    // absent from the table is kept as it is.
    const auto found = is_mergeable(pair) ? symbolpairset_.find(pair) : symbolpairset_.end();
    if (found != symbolpairset_.end()) {
      v[w] = found->second;
      replaced = true;
    } else {
      ++w;
      v[w] = v[r];
    }
  }
  // Without a merge, every write copied an id onto itself, so the list is unchanged.
  if (!replaced) return false;
  v.resize(w + 1);
  return true;
}

bool WordPieceModel::ReplaceSymbolPair(std::vector<int32_t>* ids, const SymbolPair& pair) const {
  return ReplacePairsWhere(ids, [&pair](const SymbolPair& p) { return p == pair; });
}

bool WordPieceModel::ReplaceSymbolPairs(std::vector<int32_t>* ids,
                                        const absl::flat_hash_set<SymbolPair>& pairs) const {
  return ReplacePairsWhere(ids, [&pairs](const SymbolPair& p) { return pairs.contains(p); });
}

absl::string_view WordPieceModel::SymbolText(int32_t id) const {
  const auto found = symbolset_.find(id);
  // The view points into symbolset_ and stays valid until the tables are replaced.
  return found == symbolset_.end() ? absl::string_view() : found->second.first;
}

}  // namespace nlp
