// FakeTokenDictionary: a token dictionary for tests, answering from a table of rows (token text,
// token id, score) with both iterator protocols, so that token and state decoders can be tested
// without building a trie.
//
//   token_dictionary_testing::FakeTokenDictionary dictionary(
//       {{"ka", 1, -0.5f}, {"k", 2 | (1 << 21), -2.0f}}, /*category=*/0, /*language=*/16);
//   dictionary.GetIterator();      // PushSource("k"), PushSource("a") reaches "ka"
//   dictionary.GetBFSIterator();   // matches row texts along paths of added input edges
//
// Tokens carry the row's id and the dictionary's language; encoded strings use the varint token
// encoding (code << 1 | bit 24), so GetTokenStringsFromEncodedString finds rows by code. A
// target input gives the character token of its one code point (bit 24, the dictionary's
// category). Category -1 and language 26 in a query match any dictionary. Not thread-safe.
#ifndef TESTING_FAKE_TOKEN_DICTIONARY_H_
#define TESTING_FAKE_TOKEN_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace token_dictionary_testing {

// Both iterators keep raw pointers to the dictionary and its rows, so the dictionary must outlive
// every iterator it hands out. Each iterator is created with new and freed by its own Destroy.
class FakeTokenDictionary : public ::i18n_input::engine::hmm::TokenDictionaryInterface {
 public:
  using TokenValue = ::i18n_input::engine::hmm::TokenValue;
  using TokenDictionaryIterator = ::i18n_input::engine::hmm::TokenDictionaryIterator;
  using TokenDictionaryBFSIterator = ::i18n_input::engine::hmm::TokenDictionaryBFSIterator;

  // The low 21 bits of id are the token's code, used both for encoding and for row lookup. For
  // example, id 2 | (1 << 21) has code 2, because bit 21 lies outside the 0x1FFFFF mask. An id
  // with bit 24 or 28 set is read by GetToken as a character token, not looked up among the rows.
  struct Row {
    std::string text;
    uint64_t id = 0;
    float score = 0.0f;
  };

  // The defaults -1 and 26 make Compatible accept every query category and language.
  explicit FakeTokenDictionary(std::vector<Row> rows, int32_t category = -1,
                               int32_t language = 26)
      : rows_(std::move(rows)), category_(category), language_(language) {}

  // This always fails; Persist likewise reports failure, and the serialized size is 0.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const ::i18n_input::engine::MemoryChunk&,
                                             const std::string&) override {
    return absl::UnimplementedError("[FakeTokenDictionary] Built from rows only.");
  }
  std::string GetClassName() const override { return "FakeTokenDictionary"; }
  bool Persist(::i18n_input::engine::StoragePersisterInterface*) const override { return false; }
  size_t GetSerializedSizeInBytes() const override { return 0; }
  int32_t GetCategory() const override { return category_; }
  int32_t GetLanguage() const override { return language_; }
  TokenDictionaryIterator* GetIterator() const override { return new Iterator(this); }
  using TokenDictionaryInterface::GetBFSIterator;
  // The options are ignored, so every BFS iterator matches the same way.
  TokenDictionaryBFSIterator* GetBFSIterator(
      const ::i18n_input::engine::hmm::DictionaryIteratorOptions&) const override {
    return new BFSIterator(this);
  }

  // The code is the 21-bit id shifted left once, with bit 24 in the lowest bit. It is written as a
  // varint of 7 bits per byte, low bits first, with the high bit set when more bytes follow. A row
  // code 2 gives code 4, which is the single byte 0x04. Code point 200 with bit 24 gives code 401,
  // which is the bytes 0x91 0x03. Bit 21 and the category bits from 29 up are not carried.
  bool UpdateEncodedString(TokenValue* value) const override {
    value->encoded_string.clear();
    uint32_t code = static_cast<uint32_t>(((value->id & 0x1FFFFF) << 1) | ((value->id >> 24) & 1));
    do {
      uint8_t byte = code & 0x7F;
      code >>= 7;
      if (code != 0) byte |= 0x80;
      value->encoded_string.push_back(static_cast<char>(byte));
    } while (code != 0);
    return true;
  }

  // When bit 24 or 28 is set, the low 21 bits are a code point, written out as UTF-8. Otherwise
  // the first row with that code supplies the text. An unknown code returns false and leaves text
  // untouched.
  bool GetToken(const TokenValue& value, std::string* text) const override {
    if ((value.id >> 24) & 1 || (value.id >> 28) & 1) {
      *text = ::i18n_input::engine::string_utils::Char32ToUtf8String(
          static_cast<int>(value.id & 0x1FFFFF));
      return true;
    }
    const Row* row = FindByCode(value.id & 0x1FFFFF);
    if (row == nullptr) return false;
    *text = row->text;
    return true;
  }

  // Decodes varints from *position to the end, undoing UpdateEncodedString, and advances *position
  // after each whole token. A truncated varint or an unknown code returns false with *position at
  // the start of the failing token. Texts and languages already appended stay.
  bool GetTokenStringsFromEncodedString(int /*category*/, const std::string& encoded,
                                        int* position, std::vector<std::string>* texts,
                                        std::vector<int>* languages) const override {
    while (static_cast<size_t>(*position) < encoded.size()) {
      size_t at = static_cast<size_t>(*position);
      uint32_t code = 0;
      int shift = 0;
      bool complete = false;
      // A token takes at most five bytes; if the fifth byte still has its high bit set, complete
      // stays false.
      while (at < encoded.size() && shift < 35) {
        const uint8_t byte = static_cast<uint8_t>(encoded[at++]);
        code |= static_cast<uint32_t>(byte & 0x7F) << shift;
        shift += 7;
        if ((byte & 0x80) == 0) {
          complete = true;
          break;
        }
      }
      if (!complete) return false;
      TokenValue value;
      // The low bit restores bit 24. Code 401 gives id 200 | (1 << 24), a character token, while
      // code 4 gives id 2, which is looked up among the rows.
      value.id = (code >> 1) | (static_cast<uint64_t>(code & 1) << 24);
      std::string text;
      if (!GetToken(value, &text)) return false;
      texts->push_back(text);
      // Every token gets the dictionary's language, whatever its id.
      languages->push_back(language_);
      *position = static_cast<int>(at);
    }
    return true;
  }

  const std::vector<Row>& rows() const { return rows_; }

 private:
  // The push compatibility rule of every token dictionary.
  bool Compatible(int category, int language) const {
    // Categories clash only when neither side is -1 and the two differ, and language 26 on either
    // side matches. With category 0 and language 16, a query (3, 16) fails, while (-1, 26) and (0,
    // 16) pass.
    if (category_ != -1 && category != -1 && category != category_) return false;
    return language_ == 26 || language == 26 || language == language_;
  }

  // A linear scan; when rows share a code, the first one wins.
  const Row* FindByCode(uint64_t code) const {
    for (const Row& row : rows_) {
      if ((row.id & 0x1FFFFF) == code) return &row;
    }
    return nullptr;
  }

  // An empty prefix matches whenever any row exists. Iterator uses this to refuse a push that no
  // row can grow into.
  bool AnyRowStartsWith(absl::string_view prefix) const {
    for (const Row& row : rows_) {
      if (absl::StartsWith(row.text, prefix)) return true;
    }
    return false;
  }

  // BFSIterator uses this to stop growing a path whose text is no row's ending.
  bool AnyRowEndsWith(absl::string_view suffix) const {
    for (const Row& row : rows_) {
      if (absl::EndsWith(row.text, suffix)) return true;
    }
    return false;
  }

  // The character token of `code_point`.
  TokenValue CharacterToken(uint32_t code_point, int language) const {
    // A negative dictionary category becomes 0 in bits 29 and up. The language comes from the
    // query, not from the dictionary.
    TokenValue value;
    value.id = code_point | (static_cast<uint64_t>(category_ < 0 ? 0 : category_) << 29) |
               (uint64_t{1} << 24);
    value.language = static_cast<int16_t>(language);
    UpdateEncodedString(&value);
    return value;
  }

  // Keeps the row's whole id and gives it the dictionary's language.
  TokenValue RowToken(const Row& row) const {
    TokenValue value;
    value.id = row.id;
    value.language = static_cast<int16_t>(language_);
    UpdateEncodedString(&value);
    return value;
  }

  // The one code point of `text`, or 0 when it holds more or fewer.
  static uint32_t SingleCodePoint(absl::string_view text) {
    std::vector<std::string> characters;
    ::i18n_input::engine::string_utils::SplitToUTF8Chars(text, &characters);
    // Empty text and text of two or more characters both give 0, which callers read as having no
    // code point.
    if (characters.size() != 1) return 0;
    return static_cast<uint32_t>(::i18n_input::engine::string_utils::Utf8StringToChar32(text));
  }

  // Depth-first: the pushed source segments spell a row text.
  class Iterator : public TokenDictionaryIterator {
   public:
    explicit Iterator(const FakeTokenDictionary* dictionary) : dictionary_(dictionary) {}

    // The push is refused, leaving the state unchanged, when the query is incompatible, a target
    // is held, or the joined query is no prefix of any row. With rows "ka" and "k", pushing "k" is
    // accepted and matches row "k". Pushing "a" next gives "ka" and matches that row. Pushing "x"
    // after that is refused.
    bool PushSource(int category, int language, const absl::string_view& text) override {
      if (!dictionary_->Compatible(category, language) || target_ != 0) return false;
      const std::string query = Query() + std::string(text);
      if (!dictionary_->AnyRowStartsWith(query)) return false;
      segments_.emplace_back(text);
      Rematch();
      return true;
    }
    // Only an empty iterator takes a target, and only a text of exactly one code point, so a
    // target and sources never mix.
    bool PushTarget(int category, int language, const absl::string_view& text) override {
      if (!dictionary_->Compatible(category, language) || target_ != 0 || !segments_.empty()) {
        return false;
      }
      target_ = SingleCodePoint(text);
      target_language_ = language;
      return target_ != 0;
    }
    bool PushSeparator() override { return false; }
    // A target is popped before any segment. After a segment is removed, the matches are rebuilt
    // for the shorter query. Returns false when nothing was pushed.
    bool Pop() override {
      if (target_ != 0) {
        target_ = 0;
        return true;
      }
      if (segments_.empty()) return false;
      segments_.pop_back();
      Rematch();
      return true;
    }
    // A target counts as one segment.
    int GetNumQuerySegments() const override {
      return target_ != 0 ? 1 : static_cast<int>(segments_.size());
    }
    // A target yields its character token with the pushed language; sources yield the current
    // matched row.
    bool GetTokenValue(TokenValue* value) const override {
      if (Done() || value == nullptr) return false;
      *value = target_ != 0 ? dictionary_->CharacterToken(target_, target_language_)
                            : dictionary_->RowToken(*matches_[next_]);
      return true;
    }
    // Character tokens and an exhausted iterator both score 0.
    float GetScore() const override {
      return target_ != 0 || Done() ? 0.0f : matches_[next_]->score;
    }
    // A target gives exactly one result, until Next is called. Sources are done when the exact
    // matches run out, which is true at once when nothing has been pushed.
    bool Done() const override {
      return target_ != 0 ? target_consumed_ : next_ >= matches_.size();
    }
    void Next() override {
      if (target_ != 0) {
        target_consumed_ = true;
      } else if (next_ < matches_.size()) {
        ++next_;
      }
    }
    // Rematch also clears the consumed flag and the match position.
    void Reset() override {
      segments_.clear();
      target_ = 0;
      Rematch();
    }
    // Frees the iterator; the pointer must not be used afterwards.
    void Destroy() override { delete this; }

   private:
    std::string Query() const {
      std::string query;
      for (const std::string& segment : segments_) query += segment;
      return query;
    }
    // Only rows whose text equals the whole query match, taken in row order, so duplicate texts
    // each give a match. Iteration restarts at the first match.
    void Rematch() {
      matches_.clear();
      next_ = 0;
      target_consumed_ = false;
      if (segments_.empty()) return;
      const std::string query = Query();
      for (const Row& row : dictionary_->rows_) {
        if (row.text == query) matches_.push_back(&row);
      }
    }

    const FakeTokenDictionary* dictionary_;
    std::vector<std::string> segments_;
    // Pointers into dictionary_->rows_, which no member changes after construction.
    std::vector<const Row*> matches_;
    size_t next_ = 0;
    // 0 means no target, because SingleCodePoint returns 0 on failure.
    uint32_t target_ = 0;
    int target_language_ = 26;
    bool target_consumed_ = false;
  };

  // Breadth-first: the texts of the added inputs along a path, first input first, spell a row
  // text; a target input alone gives its character token.
  class BFSIterator : public TokenDictionaryBFSIterator {
   public:
    using Input = TokenDictionaryBFSIterator::TokenDictBFSIteratorInput;
    using EdgeStub = ::i18n_input::engine::lib::lattice::EdgeStub;

    explicit BFSIterator(const FakeTokenDictionary* dictionary) : dictionary_(dictionary) {}

    // inputs_ and texts_ stay aligned by index, and a Match path refers to inputs by that index.
    void Add(const Input& input) override {
      inputs_.push_back(input);
      texts_.emplace_back(input.text);  // the caller's text need not outlive the call
    }
    // Rebuilds the matches from the inputs ending at vertex, in input order. Type 2 inputs give
    // only a character token; other inputs start a path that grows backwards. Take input "k" over
    // [0,1], input "a" over [1,2] and row "ka". At vertex 2, "a" alone matches no row, so "k" is
    // prepended, and the path {1, 0} matches "ka".
    void PrepareEntries(int vertex) override {
      matches_.clear();
      next_ = 0;
      for (size_t i = 0; i < inputs_.size(); ++i) {
        if (inputs_[i].end != vertex) continue;
        if (inputs_[i].type == 2) {
          const uint32_t code_point = SingleCodePoint(texts_[i]);
          if (code_point != 0 && Accepts(inputs_[i])) {
            matches_.push_back({{i}, nullptr, code_point, inputs_[i].language});
          }
          continue;
        }
        ExtendBackwards({i}, texts_[i], inputs_[i].weight);
      }
    }
    // Drops every input ending at or after vertex. It walks from the back so that erasing does not
    // shift positions still to be visited. Matches are cleared because their paths hold positions
    // that may have moved.
    void ResetFrom(int vertex) override {
      for (size_t i = inputs_.size(); i-- > 0;) {
        if (inputs_[i].end >= vertex) {
          inputs_.erase(inputs_.begin() + static_cast<std::ptrdiff_t>(i));
          texts_.erase(texts_.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      matches_.clear();
      next_ = 0;
    }
    // The status id is the index of the current match, which is what the path getters accept.
    bool GetStatusId(uint64_t* id) const override {
      if (Done()) return false;
      *id = next_;
      return true;
    }
    // Each edge is given as its input's end vertex and edge index, last input first.
    bool GetReversedLatticeEdgePath(uint64_t id, std::vector<EdgeStub>* path) const override {
      if (id >= matches_.size()) return false;
      path->clear();
      for (size_t input : matches_[id].path) {
        path->push_back({inputs_[input].end, inputs_[input].edge_index});
      }
      return true;
    }
    // path.back() is the earliest input and path.front() the last, so the path {1, 0} above spans
    // [0, 2].
    bool GetPathRange(uint64_t id, ::i18n_input::engine::lib::lattice::Range* range) const
        override {
      if (id >= matches_.size()) return false;
      range->start = inputs_[matches_[id].path.back()].start;
      range->end = inputs_[matches_[id].path.front()].end;
      return true;
    }
    // Sums the weights of the path's inputs, the same sum that ExtendBackwards passes to the
    // pruner.
    bool GetPathWeight(uint64_t id, float* weight) const override {
      if (id >= matches_.size()) return false;
      *weight = 0.0f;
      for (size_t input : matches_[id].path) *weight += inputs_[input].weight;
      return true;
    }
    // Row matches carry the dictionary's language; character matches carry the language of their
    // input.
    bool GetTokenValue(TokenValue* value) const override {
      if (Done()) return false;
      const Match& match = matches_[next_];
      *value = match.row != nullptr ? dictionary_->RowToken(*match.row)
                                    : dictionary_->CharacterToken(match.code_point, match.language);
      return true;
    }
    float GetScore() const override {
      return Done() || matches_[next_].row == nullptr ? 0.0f : matches_[next_].row->score;
    }
    void Next() override {
      if (next_ < matches_.size()) ++next_;
    }
    bool Done() const override { return next_ >= matches_.size(); }
    // The pruner is not owned and affects only later PrepareEntries calls.
    void SetPruner(::i18n_input::engine::hmm::BFSPrunerInterface* pruner) override {
      pruner_ = pruner;
    }
    void Destroy() override { delete this; }

   private:
    // code_point and language are read only when row is null.
    struct Match {
      std::vector<size_t> path;  // input positions, last input first
      const Row* row;            // null for a character token
      uint32_t code_point;
      int language;
    };

    bool Accepts(const Input& input) const {
      return dictionary_->Compatible(input.category, input.language);
    }

    // `path` (last input first) spells `suffix`; records the rows it spells whole and extends it
    // by the inputs that end where it starts.
    void ExtendBackwards(const std::vector<size_t>& path, const std::string& suffix, float weight) {
      // first is the earliest input; its start is where a longer path must join.
      const Input& first = inputs_[path.back()];
      // Compatibility is checked only on the path's last input. Each step adds at least one byte,
      // and the text must stay the ending of some row. So the recursion depth is bounded by the
      // longest row text.
      if (!Accepts(inputs_[path.front()]) || !dictionary_->AnyRowEndsWith(suffix)) return;
      // A pruned path yields neither matches nor longer paths.
      if (pruner_ != nullptr && pruner_->CanPrune(first.start, inputs_[path.front()].end, weight)) {
        return;
      }
      for (const Row& row : dictionary_->rows_) {
        if (row.text == suffix) matches_.push_back({path, &row, 0, 26});
      }
      for (size_t i = 0; i < inputs_.size(); ++i) {
        // Type 2 inputs and inputs with empty text never join a path.
        if (inputs_[i].end != first.start || inputs_[i].type == 2 || texts_[i].empty()) continue;
        std::vector<size_t> longer = path;
        longer.push_back(i);
        ExtendBackwards(longer, texts_[i] + suffix, weight + inputs_[i].weight);
      }
    }

    const FakeTokenDictionary* dictionary_;
    std::vector<Input> inputs_;
    std::vector<std::string> texts_;
    // Rebuilt by PrepareEntries and cleared by ResetFrom; next_ indexes into it.
    std::vector<Match> matches_;
    size_t next_ = 0;
    ::i18n_input::engine::hmm::BFSPrunerInterface* pruner_ = nullptr;
  };

  std::vector<Row> rows_;
  // -1 accepts any query category, and it becomes 0 in character token ids.
  int32_t category_;
  // 26 accepts any query language.
  int32_t language_;
};

}  // namespace token_dictionary_testing

#endif  // TESTING_FAKE_TOKEN_DICTIONARY_H_
