// FakeGenerationModel: a generation model for tests, answering from a table of entries (the token
// strings that spell the entry, its word, fingerprint, primary source index and merged entry
// data), so that state decoders can be tested without building word dictionaries.
//
//   generation_model_testing::FakeGenerationModel model({
//       {{"k", "a"}, "ka", /*entry_id=*/1},
//       {{"k", "a", "r"}, "kar", /*entry_id=*/2},
//   });
//   auto* it = model.GetTokenIterator(DictionaryInterface::EXACT_MATCH);
//   it->PushTokenString(-1, "a");   // tokens are pushed from the word's end to its start
//   it->PushTokenString(-1, "k");   // now !it->Done(): entry 1
//   it->Destroy();
//
// The token iterator matches exactly: after each push the entries whose tokens equal the pushed
// tokens (in word order) are offered, in table order; a push that no entry's tokens end with is
// refused. A row's category (-1: any) must equal the pushed category unless either is -1. The
// word iterator does the same with whole words pushed start to end and concatenated. Entry
// data is the row's, with `entry_id` set from the row. Breadth-first iterators are not offered
// (null). Every iterator borrows the model. Not thread-safe.
#ifndef TESTING_FAKE_GENERATION_MODEL_H_
#define TESTING_FAKE_GENERATION_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"

namespace generation_model_testing {

class FakeGenerationModel : public ::i18n_input::engine::hmm::GenerationModelInterface {
 public:
  using EntryData = ::i18n_input::engine::hmm::GenerationModelInterface::EntryData;
  using DictionaryInterface = ::i18n_input::engine::hmm::DictionaryInterface;

  struct Row {
    Row(std::vector<std::string> tokens, std::string word, uint64_t entry_id,
        EntryData data = EntryData(), uint16_t fingerprint = 0, int source_index = 0,
        int32_t category = -1)
        : tokens(std::move(tokens)),
          word(std::move(word)),
          data(data),
          fingerprint(fingerprint),
          source_index(source_index),
          category(category) {
      this->data.entry_id = entry_id;
    }

    std::vector<std::string> tokens;  // in word order
    std::string word;
    EntryData data;
    uint16_t fingerprint;
    int source_index;
    int32_t category;
  };

  explicit FakeGenerationModel(std::vector<Row> rows) : rows_(std::move(rows)) {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (!rows_[i].tokens.empty()) rows_by_last_token_[rows_[i].tokens.back()].push_back(i);
    }
  }

  TokenIterator* GetTokenIterator(DictionaryInterface::LookupType /*lookup*/) const override {
    ++token_iterators_made_;
    return new FakeTokenIterator(this);
  }
  WordIterator* GetWordIterator(DictionaryInterface::LookupType /*lookup*/) const override {
    return new FakeWordIterator(this);
  }
  BFSIterator* GetBFSTokenIterator(const BFSIteratorOptions& /*options*/) const override {
    return nullptr;
  }
  BFSIterator* GetBFSWordIterator(const BFSIteratorOptions& /*options*/) const override {
    return nullptr;
  }
  bool GetWord(uint64_t entry_id, std::string* word) const override {
    const Row* row = Find(entry_id);
    if (row == nullptr) return false;
    *word = row->word;
    return true;
  }
  bool GetWordFingerprint(uint64_t entry_id, uint16_t* fingerprint) const override {
    const Row* row = Find(entry_id);
    if (row == nullptr) return false;
    *fingerprint = row->fingerprint;
    return true;
  }
  int GetDictionaryNumber() const override { return 1; }
  bool GetDictionaryDataId(int index, std::string* data_id) const override {
    if (index != 0) return false;
    *data_id = "fake";
    return true;
  }
  int32_t GetDictionaryIndex(const std::string& data_id) const override {
    return data_id == "fake" ? 0 : -1;
  }
  int GetPrimarySourceIndex(uint64_t entry_id) const override {
    const Row* row = Find(entry_id);
    return row == nullptr ? -1 : row->source_index;
  }

  const std::vector<Row>& rows() const { return rows_; }
  // The number of token iterators handed out so far.
  int token_iterators_made() const { return token_iterators_made_; }

 private:
  const Row* Find(uint64_t entry_id) const {
    for (const Row& row : rows_) {
      if (row.data.entry_id == entry_id) return &row;
    }
    return nullptr;
  }

  static bool CategoryMatches(int32_t row, int32_t query) {
    return row == -1 || query == -1 || row == query;
  }

  // Tokens pushed from the word's end. candidates_[d] holds the rows whose tokens end with the
  // first d + 1 pushed tokens (in pushing order), so each push filters only the rows left.
  class FakeTokenIterator : public TokenIterator {
   public:
    explicit FakeTokenIterator(const FakeGenerationModel* model) : model_(model) {}

    bool PushTokenString(int32_t category, absl::string_view token) override {
      const size_t depth = candidates_.size();
      std::vector<size_t> kept;
      const auto consider = [&](size_t i) {
        const Row& row = model_->rows_[i];
        if (row.tokens.size() <= depth) return;
        if (row.tokens[row.tokens.size() - 1 - depth] != token) return;
        if (!CategoryMatches(row.category, category)) return;
        kept.push_back(i);
      };
      if (depth == 0) {
        const auto it = model_->rows_by_last_token_.find(std::string(token));
        if (it != model_->rows_by_last_token_.end()) {
          for (size_t i : it->second) consider(i);
        }
      } else {
        for (size_t i : candidates_.back()) consider(i);
      }
      if (kept.empty()) return false;
      candidates_.push_back(std::move(kept));
      Collect();
      return true;
    }
    bool Pop() override {
      if (candidates_.empty()) return false;
      candidates_.pop_back();
      Collect();
      return true;
    }
    bool GetTokenIds(std::vector<uint64_t>* ids) const override {
      ids->clear();
      return !Done();
    }
    bool GetWord(std::string* word) const override {
      if (Done()) return false;
      *word = model_->rows_[matches_[position_]].word;
      return true;
    }
    bool GetEntryData(EntryData* data) const override {
      if (Done()) return false;
      *data = model_->rows_[matches_[position_]].data;
      return true;
    }
    bool Done() const override { return position_ >= matches_.size(); }
    void Next() override {
      if (!Done()) ++position_;
    }
    void Reset() override {
      candidates_.clear();
      Collect();
    }
    void Destroy() override { delete this; }

   private:
    void Collect() {
      matches_.clear();
      position_ = 0;
      if (candidates_.empty()) return;
      for (size_t i : candidates_.back()) {
        if (model_->rows_[i].tokens.size() == candidates_.size()) matches_.push_back(i);
      }
    }

    const FakeGenerationModel* model_;
    std::vector<std::vector<size_t>> candidates_;
    std::vector<size_t> matches_;
    size_t position_ = 0;
  };

  class FakeWordIterator : public WordIterator {
   public:
    explicit FakeWordIterator(const FakeGenerationModel* model) : model_(model) {}

    bool PushWord(absl::string_view word) override {
      const std::string text = texts_.empty() ? std::string(word) : texts_.back() + std::string(word);
      bool any_prefix = false;
      for (const Row& row : model_->rows_) {
        if (absl::string_view(row.word).substr(0, text.size()) == text) any_prefix = true;
      }
      if (!any_prefix) return false;
      texts_.push_back(text);
      Collect();
      return true;
    }
    bool Pop() override {
      if (texts_.empty()) return false;
      texts_.pop_back();
      Collect();
      return true;
    }
    bool GetTokenIds(std::vector<uint64_t>* ids) const override {
      ids->clear();
      return !Done();
    }
    bool GetWord(std::string* word) const override {
      if (Done()) return false;
      *word = model_->rows_[matches_[position_]].word;
      return true;
    }
    bool GetEntryData(EntryData* data) const override {
      if (Done()) return false;
      *data = model_->rows_[matches_[position_]].data;
      return true;
    }
    bool Done() const override { return position_ >= matches_.size(); }
    void Next() override {
      if (!Done()) ++position_;
    }
    void Reset() override {
      texts_.clear();
      Collect();
    }
    void Destroy() override { delete this; }

   private:
    void Collect() {
      matches_.clear();
      position_ = 0;
      if (texts_.empty()) return;
      for (size_t i = 0; i < model_->rows_.size(); ++i) {
        if (model_->rows_[i].word == texts_.back()) matches_.push_back(i);
      }
    }

    const FakeGenerationModel* model_;
    std::vector<std::string> texts_;  // the concatenation after each push
    std::vector<size_t> matches_;
    size_t position_ = 0;
  };

  std::vector<Row> rows_;
  std::map<std::string, std::vector<size_t>> rows_by_last_token_;
  mutable int token_iterators_made_ = 0;
};

}  // namespace generation_model_testing

#endif  // TESTING_FAKE_GENERATION_MODEL_H_
