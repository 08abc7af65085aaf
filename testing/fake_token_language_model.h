// A scripted n-gram language model for tests of the token-level searches: words get ids 1, 2, ...
// in the order given (0 is the unknown word), and LookupNGram answers the score set for the exact
// id sequence, else the unigram score of the last id, else -10. Every lookup is recorded.
//
//   FakeTokenLanguageModel lm({"ni", "hao"}, /*order=*/2);
//   lm.SetScore({"ni", "hao"}, -0.5f);
#ifndef TESTING_FAKE_TOKEN_LANGUAGE_MODEL_H_
#define TESTING_FAKE_TOKEN_LANGUAGE_MODEL_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"

namespace token_language_model_testing {

class FakeTokenLanguageModel : public ::i18n_input::engine::hmm::LanguageModelReaderBase {
 public:
  FakeTokenLanguageModel(std::vector<std::string> words, int order)
      : words_(std::move(words)), order_(order) {}

  // The score of `sequence` (oldest word first); one word sets its unigram score.
  void SetScore(const std::vector<std::string>& sequence, float score) {
    std::vector<uint32_t> ids;
    for (const std::string& word : sequence) ids.push_back(StringPiece2WordID(word));
    scores_[ids] = score;
  }

  std::string LMType() const override { return "FakeTokenLanguageModel"; }
  std::string WordID2String(uint32_t id) override {
    return id >= 1 && id <= words_.size() ? words_[id - 1] : "";
  }
  uint32_t VocSize() const override { return static_cast<uint32_t>(words_.size() + 1); }
  uint32_t MaxTermID() const override { return static_cast<uint32_t>(words_.size()); }
  uint32_t SentenceStartID() const override { return 0; }
  uint32_t SentenceEndID() const override { return 0; }
  uint32_t UnkID() const override { return 0; }
  uint32_t NoneID() const override { return 0; }
  uint32_t UnkNotInTestvocID() const override { return 0; }
  uint64_t NullHistory() const override { return 0; }
  uint64_t SentenceStartHistory() const override { return 0; }
  float LookupNGram(const uint32_t* ids, int count, uint64_t* /*history*/,
                    int* /*found*/) override {
    std::vector<uint32_t> sequence(ids, ids + count);
    lookups.push_back(sequence);
    auto found = scores_.find(sequence);
    if (found != scores_.end()) return found->second;
    if (count > 0) {
      found = scores_.find({ids[count - 1]});
      if (found != scores_.end()) return found->second;
    }
    return -10.0f;
  }
  bool FindHistory(const uint64_t& /*history*/, uint32_t* /*ids*/,
                   int* /*count*/) const override {
    return false;
  }
  uint64_t GetHistoryFromNGram(const uint32_t* /*ids*/, int /*count*/) override { return 0; }
  int StoredMaxOrder() const override { return order_; }
  int UsedMaxOrder() const override { return order_; }
  void SetMaxOrder(int order) override { order_ = order; }
  uint32_t StringPiece2WordID(absl::string_view word) override {
    for (size_t i = 0; i < words_.size(); ++i) {
      if (words_[i] == word) return static_cast<uint32_t>(i + 1);
    }
    return 0;
  }

  std::vector<std::vector<uint32_t>> lookups;

 private:
  std::vector<std::string> words_;
  int order_;
  std::map<std::vector<uint32_t>, float> scores_;
};

}  // namespace token_language_model_testing

#endif  // TESTING_FAKE_TOKEN_LANGUAGE_MODEL_H_
