// Token dictionaries for the tests and benchmarks of the token dictionary manager, enrolled in a
// real data manager:
//   - DescribedTokenDictionary, a data model whose image is a short text describing it (category,
//     language, reversed strings, which iterators it offers, rows answered like
//     FakeTokenDictionary's), so that tests can enrol small dictionaries of any kind;
//   - EnrollTrieTokenDictionary, a trie TokenDictionary stored as a data file holds it.
//
//   token_dictionary_testing::TokenDictionaryDescription d;
//   d.rows = {{"ka", 1, -0.5f}};
//   d.category = 1;
//   d.language = 5;
//   token_dictionary_testing::EnrollDescribedTokenDictionary(&data_manager, "ka_dict", d);
//
// DescribedTokenDictionary is registered by the test program that uses it, in one of its files:
//   REGISTER_DATA_MODEL(token_dictionary_testing::kDescribedTokenDictionaryTypeName,
//                       token_dictionary_testing::DescribedTokenDictionary,
//                       token_dictionary_testing::kDescribedTokenDictionaryTypeName);
// Not thread-safe.
#ifndef TESTING_TOKEN_DICTIONARY_MANAGER_FIXTURES_H_
#define TESTING_TOKEN_DICTIONARY_MANAGER_FIXTURES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/public/token_dictionary_interface.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "testing/fake_token_dictionary.h"
#include "testing/token_dictionary_fixtures.h"

namespace token_dictionary_testing {

inline constexpr char kDescribedTokenDictionaryTypeName[] = "TestDescribedTokenDictionary";

// Which breadth-first iterators a described dictionary offers.
enum class BFSSupport {
  kNone,         // neither GetBFSIterator
  kWithOptions,  // GetBFSIterator(options), and so GetBFSIterator() too
  kDefaultOnly,  // only GetBFSIterator(); GetBFSIterator(options) gives none
};

struct TokenDictionaryDescription {
  std::vector<FakeTokenDictionary::Row> rows;
  int32_t category = 0;
  int32_t language = 26;
  bool reversed = true;
  bool depth_first = true;
  BFSSupport breadth_first = BFSSupport::kWithOptions;
  bool has_meta_data = false;
  // Appended to every text GetToken writes, so that a test sees which dictionary answered. No
  // spaces.
  std::string tag;
};

// The image of a description: one "name value" pair per line, then one line per row. Row texts
// must not contain spaces or line breaks.
inline std::string DescribeTokenDictionary(const TokenDictionaryDescription& d) {
  std::string text = absl::StrCat("category ", d.category, "\nlanguage ", d.language,
                                  "\nreversed ", d.reversed ? 1 : 0, "\ndfs ",
                                  d.depth_first ? 1 : 0, "\nbfs ",
                                  static_cast<int>(d.breadth_first), "\nmeta ",
                                  d.has_meta_data ? 1 : 0, "\n");
  if (!d.tag.empty()) absl::StrAppend(&text, "tag ", d.tag, "\n");
  for (const FakeTokenDictionary::Row& row : d.rows) {
    absl::StrAppend(&text, "row ", row.text, " ", row.id, " ", row.score, "\n");
  }
  return text;
}

class DescribedTokenDictionary : public ::i18n_input::engine::hmm::TokenDictionaryInterface {
 public:
  using DictionaryIteratorOptions = ::i18n_input::engine::hmm::DictionaryIteratorOptions;
  using TokenDictionaryBFSIterator = ::i18n_input::engine::hmm::TokenDictionaryBFSIterator;
  using TokenDictionaryIterator = ::i18n_input::engine::hmm::TokenDictionaryIterator;
  using TokenValue = ::i18n_input::engine::hmm::TokenValue;

  absl::StatusOr<size_t> LoadFromMemoryChunk(const ::i18n_input::engine::MemoryChunk& chunk,
                                             const std::string&) override {
    const std::string text(chunk.GetConstBasePointer(), chunk.GetSize());
    TokenDictionaryDescription d;
    for (absl::string_view line : absl::StrSplit(text, '\n', absl::SkipEmpty())) {
      std::vector<std::string> fields = absl::StrSplit(line, ' ');
      int value = 0;
      if (fields[0] == "row" && fields.size() == 4) {
        FakeTokenDictionary::Row row;
        row.text = fields[1];
        if (!absl::SimpleAtoi(fields[2], &row.id) || !absl::SimpleAtof(fields[3], &row.score)) {
          return absl::InvalidArgumentError("bad row");
        }
        d.rows.push_back(row);
      } else if (fields[0] == "tag" && fields.size() == 2) {
        d.tag = fields[1];
      } else if (fields.size() != 2 || !absl::SimpleAtoi(fields[1], &value)) {
        return absl::InvalidArgumentError("bad line");
      } else if (fields[0] == "category") {
        d.category = value;
      } else if (fields[0] == "language") {
        d.language = value;
      } else if (fields[0] == "reversed") {
        d.reversed = value != 0;
      } else if (fields[0] == "dfs") {
        d.depth_first = value != 0;
      } else if (fields[0] == "bfs") {
        d.breadth_first = static_cast<BFSSupport>(value);
      } else if (fields[0] == "meta") {
        d.has_meta_data = value != 0;
      }
    }
    description_ = d;
    fake_ = std::make_unique<FakeTokenDictionary>(d.rows, d.category, d.language);
    return chunk.GetSize();
  }

  std::string GetClassName() const override { return kDescribedTokenDictionaryTypeName; }
  bool Persist(::i18n_input::engine::StoragePersisterInterface*) const override { return false; }
  size_t GetSerializedSizeInBytes() const override { return 0; }
  int32_t GetCategory() const override { return fake_->GetCategory(); }
  int32_t GetLanguage() const override { return fake_->GetLanguage(); }
  TokenDictionaryIterator* GetIterator() const override {
    return description_.depth_first ? fake_->GetIterator() : nullptr;
  }
  TokenDictionaryBFSIterator* GetBFSIterator() const override {
    if (description_.breadth_first == BFSSupport::kDefaultOnly) {
      return fake_->GetBFSIterator(DictionaryIteratorOptions::Defaults());
    }
    return TokenDictionaryInterface::GetBFSIterator();
  }
  TokenDictionaryBFSIterator* GetBFSIterator(
      const DictionaryIteratorOptions& options) const override {
    if (description_.breadth_first != BFSSupport::kWithOptions) return nullptr;
    last_bfs_options_ = options;
    return fake_->GetBFSIterator(options);
  }
  bool UpdateEncodedString(TokenValue* value) const override {
    return fake_->UpdateEncodedString(value);
  }
  bool GetToken(const TokenValue& value, std::string* text) const override {
    if (!fake_->GetToken(value, text)) return false;
    text->append(description_.tag);
    return true;
  }
  bool GetTokenStringsFromEncodedString(int category, const std::string& encoded, int* position,
                                        std::vector<std::string>* texts,
                                        std::vector<int>* languages) const override {
    return fake_->GetTokenStringsFromEncodedString(category, encoded, position, texts, languages);
  }
  bool IsTokenStringReversed() const override { return description_.reversed; }
  const ::i18n_input::engine::hmm::proto::TokenDictionaryMetaData* GetTokenDictionaryMetaData()
      const override {
    return description_.has_meta_data ? &meta_data_ : nullptr;
  }

  // The options of the last GetBFSIterator(options) call that made an iterator.
  const std::optional<DictionaryIteratorOptions>& last_bfs_options() const {
    return last_bfs_options_;
  }

 private:
  TokenDictionaryDescription description_;
  std::unique_ptr<FakeTokenDictionary> fake_ =
      std::make_unique<FakeTokenDictionary>(std::vector<FakeTokenDictionary::Row>{});
  ::i18n_input::engine::hmm::proto::TokenDictionaryMetaData meta_data_;
  mutable std::optional<DictionaryIteratorOptions> last_bfs_options_;
};

// Enrols a described dictionary under `data_id`; false when the data manager refuses it.
inline bool EnrollDescribedTokenDictionary(
    ::i18n_input::engine::hmm::DataManagerInterface* data_manager, const std::string& data_id,
    const TokenDictionaryDescription& description) {
  ::i18n_input::engine::hmm::DataInfo info(::i18n_input::engine::hmm::proto::SPECIFIED_TYPE_NAME,
                                           ChunkOf(DescribeTokenDictionary(description)));
  info.type_name = kDescribedTokenDictionaryTypeName;
  return data_manager->EnrollData(data_id, info);
}

// Enrols a trie TokenDictionary of `tokens` under `data_id`, as a data file holds it (a type-name
// header, then the image); false when it cannot be built or enrolled.
inline bool EnrollTrieTokenDictionary(::i18n_input::engine::hmm::DataManagerInterface* data_manager,
                                      const std::string& data_id,
                                      const std::vector<TokenEntry>& tokens, int category,
                                      int language) {
  std::unique_ptr<TokenDictionary> dictionary =
      BuildTokenDictionary(tokens, category, language, /*case_sensitive=*/true);
  if (dictionary == nullptr) return false;
  MemoryChunk image;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&image);
  if (!::i18n_input::engine::storage_utils::PersistModelWithNameHeader8BytesAligned(*dictionary,
                                                                                    &persister)) {
    return false;
  }
  return data_manager->EnrollData(
      data_id,
      ::i18n_input::engine::hmm::DataInfo(::i18n_input::engine::hmm::proto::TOKEN_DICTIONARY_DATA,
                                          image));
}

}  // namespace token_dictionary_testing

#endif  // TESTING_TOKEN_DICTIONARY_MANAGER_FIXTURES_H_
