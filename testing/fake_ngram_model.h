// FakeNGramModel: an n-gram language model for tests, answering from a table of n-gram scores
// with backoff to shorter n-grams, and recording every n-gram it was asked for.
//
//   language_model_testing::FakeNGramModel lm(/*order=*/2, /*histories=*/false);
//   lm.SetScore({lm.SentenceStartID(), 7}, -1.5f);   // ids oldest first
//   lm.LookupNGram(ids, 2, nullptr, nullptr);        // -1.5; lm.lookups() holds {1, 7}
//
// Word ids: 0 is UnkID(), 1 SentenceStartID(), 2 SentenceEndID(); words added with AddWord get
// 3, 4, ... An n-gram missing from the table backs off to its newest words (the longest suffix
// in the table); a word found nowhere scores unknown_score(). With histories on, a history
// stands for the newest order - 1 words (NullHistory() 0: none; SentenceStartHistory(): the
// sentence start) and Lookup works; with them off, IsHistorySupported() is false. Not
// thread-safe.
#ifndef TESTING_FAKE_NGRAM_MODEL_H_
#define TESTING_FAKE_NGRAM_MODEL_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"

namespace language_model_testing {

class FakeNGramModel : public ::i18n_input::engine::hmm::LanguageModelReaderBase {
 public:
  static constexpr uint32_t kUnkId = 0;
  static constexpr uint32_t kSentenceStartId = 1;
  static constexpr uint32_t kSentenceEndId = 2;

  FakeNGramModel(int order, bool histories) : order_(order), histories_(histories) {
    words_ = {"<unk>", "<s>", "</s>"};
    histories_table_.push_back({});  // NullHistory
  }

  // Adds `word` and returns its id.
  uint32_t AddWord(const std::string& word) {
    words_.push_back(word);
    return static_cast<uint32_t>(words_.size() - 1);
  }
  // Sets the score of an n-gram, ids oldest first.
  void SetScore(const std::vector<uint32_t>& ngram, float score) { scores_[ngram] = score; }
  void set_unknown_score(float score) { unknown_score_ = score; }
  float unknown_score() const { return unknown_score_; }
  // Every n-gram passed to LookupNGram (also through Lookup), oldest id first.
  const std::vector<std::vector<uint32_t>>& lookups() const { return lookups_; }
  void clear_lookups() { lookups_.clear(); }

  std::string LMType() const override { return "FakeNGramModel"; }
  std::string WordID2String(uint32_t id) override {
    return id < words_.size() ? words_[id] : std::string();
  }
  uint32_t VocSize() const override { return static_cast<uint32_t>(words_.size()); }
  uint32_t MaxTermID() const override { return static_cast<uint32_t>(words_.size() - 1); }
  uint32_t SentenceStartID() const override { return kSentenceStartId; }
  uint32_t SentenceEndID() const override { return kSentenceEndId; }
  uint32_t UnkID() const override { return kUnkId; }
  uint32_t NoneID() const override { return kUnkId; }
  uint32_t UnkNotInTestvocID() const override { return kUnkId; }
  uint64_t NullHistory() const override { return 0; }
  uint64_t SentenceStartHistory() const override {
    return histories_ ? const_cast<FakeNGramModel*>(this)->HistoryOf({kSentenceStartId}) : 0;
  }
  float LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                    int* nwords_found) override {
    const std::vector<uint32_t> ngram(words, words + std::max(nwords, 0));
    lookups_.push_back(ngram);
    float score = unknown_score_;
    int found = 0;
    for (int n = static_cast<int>(ngram.size()); n > 0; --n) {
      const auto it = scores_.find(std::vector<uint32_t>(ngram.end() - n, ngram.end()));
      if (it != scores_.end()) {
        score = it->second;
        found = n;
        break;
      }
    }
    if (nwords_found != nullptr) *nwords_found = found;
    if (history != nullptr) {
      const int keep = std::min<int>(static_cast<int>(ngram.size()), order_ - 1);
      *history = histories_ ? HistoryOf(std::vector<uint32_t>(ngram.end() - keep, ngram.end())) : 0;
    }
    return score;
  }
  bool FindHistory(const uint64_t& history, uint32_t* words, int* nwords) const override {
    if (history >= histories_table_.size()) return false;
    const std::vector<uint32_t>& ids = histories_table_[history];
    std::copy(ids.begin(), ids.end(), words);
    *nwords = static_cast<int>(ids.size());
    return true;
  }
  uint64_t GetHistoryFromNGram(const uint32_t* words, int nwords) override {
    return HistoryOf(std::vector<uint32_t>(words, words + std::max(nwords, 0)));
  }
  int StoredMaxOrder() const override { return order_; }
  int UsedMaxOrder() const override { return order_; }
  void SetMaxOrder(int /*order*/) override {}
  bool IsHistorySupported() const override { return histories_; }
  uint32_t StringPiece2WordID(absl::string_view word) override {
    for (size_t i = 3; i < words_.size(); ++i) {
      if (words_[i] == word) return static_cast<uint32_t>(i);
    }
    return kUnkId;
  }

 private:
  uint64_t HistoryOf(const std::vector<uint32_t>& ids) {
    for (size_t i = 0; i < histories_table_.size(); ++i) {
      if (histories_table_[i] == ids) return i;
    }
    histories_table_.push_back(ids);
    return histories_table_.size() - 1;
  }

  int order_;
  bool histories_;
  float unknown_score_ = -20.0f;
  std::vector<std::string> words_;
  std::map<std::vector<uint32_t>, float> scores_;
  std::vector<std::vector<uint32_t>> histories_table_;
  std::vector<std::vector<uint32_t>> lookups_;
};

}  // namespace language_model_testing

#endif  // TESTING_FAKE_NGRAM_MODEL_H_
