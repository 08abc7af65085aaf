// The vocabulary of a neural translation model: the word piece of each id, the id of each word
// piece, the three special words and the ids that stand for out-of-vocabulary words.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<varok_nmt::Vocab> vocab,
//                    varok_nmt::Vocab::Create(handle->data(), handle->length()));
//   std::vector<int32_t> ids = vocab->WordsToIds({"\u2581new", "york"});
//
// The text format: one entry per line feed-separated line; empty lines are dropped, every other
// line takes the next id (from 0), even a line of spaces (its word is empty). A line loses its
// leading and trailing ASCII whitespace and is cut at its first tab into the word and a decimal
// score (0 without a tab). "<unk>", "<s>" and "</s>" must each occur exactly once.
//
// An unk-class word, "x_<unk>_y" (one byte, "_<unk>_", one or more bytes), stands for the
// out-of-vocabulary words that begin with byte x and end with byte y; ConvertToUnk makes it.
//
// Errors: vocabularies come from model packages. A text that breaks the format gives
// INVALID_ARGUMENT whose message is the violated condition ("-1 != eos_id_", ...).
//
// Thread-safety: immutable after creation; every operation may run concurrently.
#ifndef NLP_LEXISCOP_NMT_DECODER_VOCAB_H_
#define NLP_LEXISCOP_NMT_DECODER_VOCAB_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"

namespace varok_nmt {

class Vocab {
 public:
  // Reads the vocabulary text of `size` bytes at `data` (copied; the bytes may go afterwards).
  static absl::StatusOr<std::unique_ptr<Vocab>> Create(const char* data, uint64_t size);

  Vocab(const Vocab&) = delete;
  Vocab& operator=(const Vocab&) = delete;

  // The id of each word: its own id, else the id of its unk-class word, else unk_id(). An empty
  // word missing from the vocabulary has no unk-class word and maps to unk_id().
  std::vector<int32_t> WordsToIds(absl::Span<const std::string> words) const;

  // The word of `id`; "" for an id outside the vocabulary.
  std::string IdToWord(int id) const;

  // The unk-class word of `word`: its first byte, "_<unk>_" and its last byte. `word` must not
  // be empty.
  static std::string ConvertToUnk(absl::string_view word);

  int32_t unk_id() const { return unk_id_; }
  int32_t bos_id() const { return bos_id_; }
  int32_t eos_id() const { return eos_id_; }
  // Whether `id` stands for out-of-vocabulary words ("<unk>" and the unk-class words).
  bool IsUnkId(int32_t id) const { return unk_ids_.contains(id); }
  // The number of entries, and the score of an id (0 outside the vocabulary).
  int size() const { return static_cast<int>(words_.size()); }
  float Prior(int id) const;

 private:
  Vocab() = default;

  // Reads one line (trimmed in place) as the next entry.
  absl::Status ProcessLine(absl::string_view* line);
  // The id of `word`, or unk_id_.
  int32_t Lookup(absl::string_view word) const;

  std::vector<std::string> words_;
  std::vector<float> priors_;
  absl::flat_hash_map<std::string, int32_t> word_to_id_;
  absl::flat_hash_set<int32_t> unk_ids_;
  int32_t unk_id_ = -1;
  int32_t bos_id_ = -1;
  int32_t eos_id_ = -1;
};

}  // namespace varok_nmt

#endif  // NLP_LEXISCOP_NMT_DECODER_VOCAB_H_
