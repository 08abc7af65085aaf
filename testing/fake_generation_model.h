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
// word iterator does the same with whole words pushed start to end and concatenated (with
// PREFIX_MATCH: every word that begins with the text). Entry data is the row's, with `entry_id`
// set from the row.
//
// Breadth-first iterators are scripted rather than searched: the test gives the dictionary paths
// (reversed edge stubs and weight per path id) and, per vertex, the entries PrepareEntries(vertex)
// makes available, in order. The iterators record what the decoder hands them (options, inputs,
// resets, the pruner factory) in bfs_log(), and follow the path arbiter of their options: an
// input extends the tag of the last path recorded as ending at its start vertex (tag 0 when
// there is none) when ShouldAppendInput agrees, and the new tag is recorded per input.
// SetOffersBFSIterators(false) makes the model answer null. Every iterator borrows the model.
// Not thread-safe.
#ifndef TESTING_FAKE_GENERATION_MODEL_H_
#define TESTING_FAKE_GENERATION_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_iterator_input.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_path_arbiter_interface.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_pruner_factory_interface.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_interface.h"
#include "i18n/input/engine/lib/lattice/edge_stub.h"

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

  using BFSIteratorInput = ::i18n_input::engine::hmm::BFSIteratorInput;
  using BFSPrunerFactoryInterface = ::i18n_input::engine::hmm::BFSPrunerFactoryInterface;
  using EdgeStub = ::i18n_input::engine::lib::lattice::EdgeStub;

  // A scripted dictionary path of the breadth-first iterators.
  struct BFSPath {
    std::vector<EdgeStub> reversed_stubs;  // last edge first
    float weight = 0.0f;
  };
  // A scripted entry; `data.status_id` names its path. With `data_fails`, GetEntryData fails.
  struct BFSEntry {
    EntryData data;
    std::string word;
    bool data_fails = false;
  };
  // One Add: the category, the input (its text copied into `text`) and the tag the arbiter gave
  // (0 without an arbiter; `refused` when ShouldAppendInput said no).
  struct RecordedInput {
    int32_t category = 0;
    BFSIteratorInput input;
    std::string text;
    uint32_t tag = 0;
    bool refused = false;
  };
  // What the breadth-first iterators of this model were handed.
  struct BFSLog {
    int token_iterators_made = 0;
    int word_iterators_made = 0;
    int destroyed = 0;
    BFSIteratorOptions options;  // of the last iterator made
    std::vector<RecordedInput> inputs;
    std::vector<int32_t> reset_from;
    std::vector<int32_t> prepared;
    BFSPrunerFactoryInterface* pruner_factory = nullptr;
    int pruner_factory_calls = 0;
  };

  explicit FakeGenerationModel(std::vector<Row> rows = {}) : rows_(std::move(rows)) {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (!rows_[i].tokens.empty()) rows_by_last_token_[rows_[i].tokens.back()].push_back(i);
    }
  }

  TokenIterator* GetTokenIterator(DictionaryInterface::LookupType /*lookup*/) const override {
    ++token_iterators_made_;
    return new FakeTokenIterator(this);
  }
  WordIterator* GetWordIterator(DictionaryInterface::LookupType lookup) const override {
    ++word_iterators_made_;
    return new FakeWordIterator(this, lookup == DictionaryInterface::PREFIX_MATCH);
  }
  BFSIterator* GetBFSTokenIterator(const BFSIteratorOptions& options) const override {
    if (!offers_bfs_iterators_) return nullptr;
    ++bfs_log_.token_iterators_made;
    bfs_log_.options = options;
    return new FakeBFSIterator(this, options);
  }
  BFSIterator* GetBFSWordIterator(const BFSIteratorOptions& options) const override {
    if (!offers_bfs_iterators_) return nullptr;
    ++bfs_log_.word_iterators_made;
    bfs_log_.options = options;
    return new FakeBFSIterator(this, options);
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
  int word_iterators_made() const { return word_iterators_made_; }

  // Breadth-first scripting and recording.
  void SetBFSPath(uint64_t path_id, std::vector<EdgeStub> reversed_stubs, float weight) {
    bfs_paths_[path_id] = BFSPath{std::move(reversed_stubs), weight};
  }
  void AddBFSEntry(int32_t vertex, BFSEntry entry) {
    bfs_entries_[vertex].push_back(std::move(entry));
  }
  void ClearBFSEntries() { bfs_entries_.clear(); }
  void SetOffersBFSIterators(bool offers) { offers_bfs_iterators_ = offers; }
  const BFSLog& bfs_log() const { return bfs_log_; }
  void ClearBFSLog() { bfs_log_ = BFSLog(); }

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
    FakeWordIterator(const FakeGenerationModel* model, bool prefix)
        : model_(model), prefix_(prefix) {}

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
        const std::string& word = model_->rows_[i].word;
        const bool match = prefix_ ? absl::string_view(word).substr(0, texts_.back().size()) ==
                                         texts_.back()
                                   : word == texts_.back();
        if (match) matches_.push_back(i);
      }
    }

    const FakeGenerationModel* model_;
    bool prefix_;
    std::vector<std::string> texts_;  // the concatenation after each push
    std::vector<size_t> matches_;
    size_t position_ = 0;
  };

  class FakeBFSIterator : public BFSIterator {
   public:
    FakeBFSIterator(const FakeGenerationModel* model, const BFSIteratorOptions& options)
        : model_(model), arbiter_(options.path_arbiter) {}

    void Add(int32_t category, const BFSIteratorInput& input) override {
      RecordedInput record;
      record.category = category;
      record.input = input;
      record.text = std::string(input.text);
      if (arbiter_ != nullptr) {
        const auto from = tags_.find(input.start);
        const uint32_t tag = from == tags_.end() ? 0 : from->second;
        if (!arbiter_->ShouldAppendInput(tag, input)) {
          record.refused = true;
        } else {
          record.tag = arbiter_->GetNewTag(tag, input);
          tags_[input.end] = record.tag;
        }
      }
      record.input.text = absl::string_view();
      model_->bfs_log_.inputs.push_back(std::move(record));
    }
    void PrepareEntries(int32_t vertex) override {
      model_->bfs_log_.prepared.push_back(vertex);
      const auto it = model_->bfs_entries_.find(vertex);
      entries_ = it == model_->bfs_entries_.end() ? nullptr : &it->second;
      position_ = 0;
    }
    void ResetFrom(int32_t vertex) override {
      model_->bfs_log_.reset_from.push_back(vertex);
      tags_.erase(tags_.lower_bound(vertex), tags_.end());
      entries_ = nullptr;
    }
    bool GetReversedLatticeEdgePath(uint64_t status_id,
                                    std::vector<EdgeStub>* edges) const override {
      const auto it = model_->bfs_paths_.find(status_id);
      if (it == model_->bfs_paths_.end()) return false;
      *edges = it->second.reversed_stubs;
      return true;
    }
    bool GetPathWeight(uint64_t status_id, float* weight) const override {
      const auto it = model_->bfs_paths_.find(status_id);
      if (it == model_->bfs_paths_.end()) return false;
      *weight = it->second.weight;
      return true;
    }
    bool GetWord(std::string* word) const override {
      if (Done()) return false;
      *word = (*entries_)[position_].word;
      return true;
    }
    bool GetEntryData(EntryData* data) const override {
      if (Done() || (*entries_)[position_].data_fails) return false;
      *data = (*entries_)[position_].data;
      return true;
    }
    bool Done() const override { return entries_ == nullptr || position_ >= entries_->size(); }
    void Next() override {
      if (!Done()) ++position_;
    }
    void SetPrunerFactory(BFSPrunerFactoryInterface* factory) override {
      model_->bfs_log_.pruner_factory = factory;
      ++model_->bfs_log_.pruner_factory_calls;
    }
    void Destroy() override {
      ++model_->bfs_log_.destroyed;
      delete this;
    }

   private:
    const FakeGenerationModel* model_;
    const ::i18n_input::engine::hmm::BFSPathArbiterInterface* arbiter_;
    std::map<int32_t, uint32_t> tags_;  // tag of the last path recorded per end vertex
    const std::vector<BFSEntry>* entries_ = nullptr;
    size_t position_ = 0;
  };

  std::vector<Row> rows_;
  std::map<std::string, std::vector<size_t>> rows_by_last_token_;
  mutable int token_iterators_made_ = 0;
  mutable int word_iterators_made_ = 0;
  std::map<uint64_t, BFSPath> bfs_paths_;
  std::map<int32_t, std::vector<BFSEntry>> bfs_entries_;
  bool offers_bfs_iterators_ = true;
  mutable BFSLog bfs_log_;
};

}  // namespace generation_model_testing

#endif  // TESTING_FAKE_GENERATION_MODEL_H_
