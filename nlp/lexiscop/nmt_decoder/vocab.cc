/*
 * Reads a line-based vocabulary into an id-ordered word list, a score list and a word-to-id map,
 * and tracks the special ids and the ids that stand for unknown words. Create hands each non-empty
 * line to ProcessLine, which gives it the next id. Create requires all three special words only
 * after the last line. WordsToIds falls back from a missing word to its unk-class word, then to
 * the "<unk>" id.
 */
#include "nlp/lexiscop/nmt_decoder/vocab.h"

#include <limits>
#include <utility>

#include "absl/log/check.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "platform/string_helpers.h"
#include "util/task/status_macros.h"

namespace varok_nmt {
namespace {

constexpr absl::string_view kUnkInfix = "_<unk>_";

// Whether `word` is "x_<unk>_y" with one leading byte and at least one trailing byte.
bool IsUnkClassWord(absl::string_view word) {
  // This needs at least 9 bytes: "h_<unk>_o" passes, while "h_<unk>_" does not.
  return word.size() > kUnkInfix.size() + 1 && word.substr(1, kUnkInfix.size()) == kUnkInfix;
}

// Sets `*id` to `line_id` for a special word seen for the first time.
absl::Status SetSpecialId(int32_t line_id, const char* check_text, int32_t* id) {
  // A second occurrence fails with `check_text` as the message, for example "-1 == unk_id_".
  if (*id != -1) return absl::InvalidArgumentError(check_text);
  *id = line_id;
  return absl::OkStatus();
}

}  // namespace

absl::StatusOr<std::unique_ptr<Vocab>> Vocab::Create(const char* data, uint64_t size) {
  std::unique_ptr<Vocab> vocab(new Vocab);
  absl::string_view rest(data, size);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    absl::string_view line = rest.substr(0, end);
    // When no further line feed follows, the rest of the text is one last line.
    rest.remove_prefix(end == absl::string_view::npos ? rest.size() : end + 1);
    if (line.empty()) continue;
    RETURN_IF_ERROR(vocab->ProcessLine(&line));
  }
  // The checks run in the order unk, bos, eos, so an empty text reports "-1 != unk_id_".
  if (vocab->unk_id_ == -1) return absl::InvalidArgumentError("-1 != unk_id_");
  if (vocab->bos_id_ == -1) return absl::InvalidArgumentError("-1 != bos_id_");
  if (vocab->eos_id_ == -1) return absl::InvalidArgumentError("-1 != eos_id_");
  return vocab;
}

absl::Status Vocab::ProcessLine(absl::string_view* line) {
  if (words_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return absl::InvalidArgumentError("Too many vocabulary entries");
  }
  NUVIOx_strings::RemoveWhitespaceContext(line);
  const size_t tab = line->find('\t');
  const absl::string_view word = line->substr(0, tab);
  const absl::string_view score =
      tab == absl::string_view::npos ? absl::string_view() : line->substr(tab + 1);
  float prior = 0.0f;
  if (!score.empty() && !absl::SimpleAtof(score, &prior)) {
    return absl::InvalidArgumentError(absl::StrCat(
        "strings::safe_strtof(item.second, &prior) (score '", score, "' of word '", word, "')"));
  }
  const int32_t id = static_cast<int32_t>(words_.size());
  if (word == "<unk>") {
    RETURN_IF_ERROR(SetSpecialId(id, "-1 == unk_id_", &unk_id_));
    unk_ids_.insert(id);
  } else if (word == "<s>") {
    RETURN_IF_ERROR(SetSpecialId(id, "-1 == bos_id_", &bos_id_));
  } else if (word == "</s>") {
    RETURN_IF_ERROR(SetSpecialId(id, "-1 == eos_id_", &eos_id_));
  } else if (IsUnkClassWord(word)) {
    unk_ids_.insert(id);
  }
  words_.emplace_back(word);
  priors_.push_back(prior);
  // emplace keeps an existing entry, so a repeated word keeps its first id while the later line
  // still occupies an id of its own.
  word_to_id_.emplace(word, id);
  return absl::OkStatus();
}

int32_t Vocab::Lookup(absl::string_view word) const {
  const auto it = word_to_id_.find(word);
  return it == word_to_id_.end() ? unk_id_ : it->second;
}

std::vector<int32_t> Vocab::WordsToIds(absl::Span<const std::string> words) const {
  std::vector<int32_t> ids;
  ids.reserve(words.size());
  for (const std::string& word : words) {
    int32_t id = Lookup(word);
    // A word that is "<unk>" itself also reaches this branch; when "<_<unk>_>" is listed, the word
    // maps to that id. An empty word skips the conversion, whose CHECK would fail.
    if (id == unk_id_ && !word.empty()) id = Lookup(ConvertToUnk(word));
    ids.push_back(id);
  }
  return ids;
}

std::string Vocab::IdToWord(int id) const {
  if (id < 0 || id >= size()) return std::string();
  return words_[id];
}

float Vocab::Prior(int id) const {
  if (id < 0 || id >= size()) return 0.0f;
  return priors_[id];
}

std::string Vocab::ConvertToUnk(absl::string_view word) {
  CHECK(!word.empty()) << "ConvertToUnk of an empty word";
  // A one-byte word gives "a_<unk>_a", and a multi-byte character contributes only its first or
  // its last byte.
  return absl::StrCat(word.substr(0, 1), kUnkInfix, word.substr(word.size() - 1));
}

}  // namespace varok_nmt
