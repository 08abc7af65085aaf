/*
 * Holds a token expander as a map from whole 64-bit source ids to inclusive position ranges into
 * one target table, with a score vector at the same positions. The map is filled either by the
 * entry constructor or by LoadFromMemoryChunk. The Iterator looks a token up once in Reset and
 * then walks its range with Get and Next. Persist and GetSerializedSizeInBytes both rebuild their
 * tables from the map through CollectStoredTables, so the two agree byte for byte.
 */
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"

#include <algorithm>
#include <cstdint>

#include "absl/log/log.h"
#include "absl/status/status.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {

struct InMemoryTokenExpander::StoredTables {
  FlatVector<64> sources;
  FlatVector<32> counts;
  FlatVector<64> targets;
  std::vector<float> scores;
};

// Walks one token's run of targets. current_ and last_ are inclusive positions into the expander's
// target table and scores, so the run is empty whenever last_ < current_. It reads the expander's
// members directly, so the expander must outlive it.
class InMemoryTokenExpander::Iterator : public TokenExpanderInterface::Iterator {
 public:
  explicit Iterator(const InMemoryTokenExpander* expander) : expander_(expander) {}

  // Returns false only when the metadata says the expander does not apply to the token; an
  // applying token returns true even when it yields nothing. For a stored range (3, 5) the
  // iterator yields positions 3, 4 and 5. The first three assignments clear the previous token's
  // state, so an inapplicable or unknown token is already Done.
  bool Reset(const TokenValue& token) override {
    pass_through_ = false;
    current_ = 0;
    last_ = -1;
    if (!token_expander_utils::AppliesTo(expander_->meta_data_, token)) return false;
    auto it = expander_->ranges_.find(token.id);
    if (it != expander_->ranges_.end()) {
      current_ = it->second.first;
      last_ = it->second.second;
    } else if (expander_->meta_data_.keep_unmatched_token()) {
      // With current_ still 0, last_ 0 gives exactly one result: the token itself, with score 0.
      last_ = 0;
      pass_through_ = true;
      saved_language_ = token.language;
      saved_id_ = token.id;
    }
    return true;
  }

  // Either pointer may be null. Get writes id and language and clears encoded_string, and leaves
  // every other field of value as the caller had it. It returns false only once the run is done.
  bool Get(TokenValue* value, float* score) const override {
    if (Done()) return false;
    if (value != nullptr) {
      value->encoded_string.clear();
      if (pass_through_) {
        value->id = saved_id_;
        value->language = saved_language_;
      } else {
        // Positions index target_table_ and scores_ alike, so the n-th target of a run takes the
        // n-th score.
        value->id = expander_->target_table_->at(static_cast<size_t>(current_));
        value->language = static_cast<int16_t>(expander_->meta_data_.expansion_language());
      }
    }
    if (score != nullptr) {
      *score = pass_through_ ? 0.0f : expander_->scores_[static_cast<size_t>(current_)];
    }
    return true;
  }

  void Next() override {
    if (!Done()) ++current_;
  }

  bool Done() const override { return last_ < current_; }

  void Destroy() override { delete this; }

 private:
  const InMemoryTokenExpander* expander_;
  int32_t current_ = 0;
  int32_t last_ = -1;
  bool pass_through_ = false;
  int16_t saved_language_ = 26;
  uint64_t saved_id_ = 0;
};

InMemoryTokenExpander::InMemoryTokenExpander() : target_table_(std::make_unique<FlatVector<64>>()) {}

InMemoryTokenExpander::InMemoryTokenExpander(
    proto::TokenExpansionType type, int32_t language, int32_t category, bool keep_unmatched_token,
    const std::vector<TokenExpanderBuilderInterface::Entry>& entries) {
  // The stable sort keeps the given order among entries that share a source id, so the first of
  // them is the one the duplicate check below keeps. Runs are laid out in ascending source order,
  // the same order the map and hence Persist use.
  std::vector<TokenExpanderBuilderInterface::Entry> sorted = entries;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TokenExpanderBuilderInterface::Entry& a,
                      const TokenExpanderBuilderInterface::Entry& b) {
                     return a.source_id < b.source_id;
                   });
  meta_data_.set_expansion_type(type);
  meta_data_.set_expansion_language(language);
  meta_data_.set_expansion_category(category);
  meta_data_.set_keep_unmatched_token(keep_unmatched_token);
  std::vector<uint64_t> targets;
  for (const TokenExpanderBuilderInterface::Entry& entry : sorted) {
    if (entry.target_ids.size() != entry.scores.size()) {
      LOG(WARNING) << "The numbers of TO IDs and conditional scores are not " << "same.";
      continue;
    }
    // A second run for one source id could not be told apart in the stored form.
    if (ranges_.count(entry.source_id) != 0) {
      LOG(WARNING) << "Token expander entry skipped: source token id " << entry.source_id
                   << " already has targets.";
      continue;
    }
    // Example with the test entries after sorting: source 2 with three targets gets (0, 2). Source
    // 5 with none gets (3, 2), an empty run since last < first. Source 9 gets (3, 3).
    const int32_t first = static_cast<int32_t>(targets.size());
    ranges_[entry.source_id] =
        TargetRange(first, first + static_cast<int32_t>(entry.target_ids.size()) - 1);
    targets.insert(targets.end(), entry.target_ids.begin(), entry.target_ids.end());
    scores_.insert(scores_.end(), entry.scores.begin(), entry.scores.end());
  }
  target_table_ = std::make_unique<FlatVector<64>>(targets);
}

InMemoryTokenExpander::~InMemoryTokenExpander() = default;

proto::TokenExpansionType InMemoryTokenExpander::GetExpansionType() const {
  return meta_data_.expansion_type();
}

TokenExpanderInterface::Iterator* InMemoryTokenExpander::GetIterator() const {
  return new Iterator(this);
}

// Reads everything into locals and assigns the members only after every check has passed, so a
// failed load leaves the expander as it was. Fields are read in the order Persist writes them.
absl::StatusOr<size_t> InMemoryTokenExpander::LoadFromMemoryChunk(const MemoryChunk& chunk,
                                                                  const std::string& /*options*/) {
  size_t offset = 0;
  proto::TokenExpanderMetaData meta_data;
  if (!token_expander_utils::ReadMetaData(chunk, &offset, &meta_data)) {
    return absl::InternalError("[InMemoryTokenExpander] Failed to read in the meta_data.");
  }
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  uint32_t source_count = 0;  // the source table says it again; not used
  // Reading the count still moves offset past it, ahead of the tables.
  if (!buffer_utils::ReadFromPtrAligned(base, size, 4, 8, &offset, &source_count)) {
    return absl::InternalError(
        "[InMemoryTokenExpander] Failed to read in the number of expansions.");
  }
  FlatVector<64> sources;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, &sources) == 0) {
    return absl::InternalError("[InMemoryTokenExpander] Failed to read in the source ids.");
  }
  FlatVector<32> counts;
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, &counts) == 0) {
    return absl::InternalError("[InMemoryTokenExpander] Failed to read in the target counts.");
  }
  auto targets = std::make_unique<FlatVector<64>>();
  if (storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset, targets.get()) == 0) {
    return absl::InternalError("[InMemoryTokenExpander] Failed to read in the target ids.");
  }
  // The score check tests offset > size first so that size - offset cannot wrap. It divides rather
  // than multiplies so target_count * 4 cannot overflow. Three targets, for instance, need 12
  // bytes left after offset.
  const size_t target_count = targets->size();
  // Target positions are 32-bit signed.
  if (target_count > static_cast<size_t>(INT32_MAX) || offset > size || (size - offset) / sizeof(float) < target_count) {
    return absl::InternalError("[InMemoryTokenExpander] Failed to read in the scores.");
  }
  std::vector<float> scores(target_count);
  buffer_utils::ReadFromPtr(base, size, target_count * sizeof(float), &offset, scores.data());
  // A table with more ids than its width can tell apart repeats ids; its entries cost no bytes
  // (width 0 holds billions of zeros), so it is refused rather than walked.
  if (sources.width() < 32 && sources.size() > (uint64_t{1} << sources.width())) {
    return absl::InternalError("[InMemoryTokenExpander] The source ids table repeats ids.");
  }
  // Counts are read at the same index as source ids, so the two tables must be the same length.
  if (sources.size() != counts.size()) {
    return absl::InternalError(
        "[InMemoryTokenExpander] The source ids and target counts differ in number.");
  }
  // first is the running start of each run and never exceeds target_count, so the subtraction in
  // the check cannot wrap. Example: counts {2, 2} with three targets pass at i = 0 (2 <= 3) and
  // fail at i = 1 (2 > 1). A count of 0 gives the empty run (first, first - 1). emplace keeps the
  // first range when a source id repeats.
  std::map<uint64_t, TargetRange> ranges;
  uint64_t first = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    const uint64_t count = counts.at(i);
    if (count > target_count - first) {
      return absl::InternalError(
          "[InMemoryTokenExpander] The target counts exceed the target ids.");
    }
    ranges.emplace(sources.at(i),
                   TargetRange(static_cast<int32_t>(first), static_cast<int32_t>(first + count) - 1));
    first += count;
  }
  meta_data_ = std::move(meta_data);
  ranges_ = std::move(ranges);
  target_table_ = std::move(targets);
  scores_ = std::move(scores);
  return offset;
}

// Rebuilds the tables from the map rather than copying target_table_, so loaded targets that no
// source id reaches are not written, and the runs are packed in key order. Reloading the result
// therefore writes the same bytes again.
InMemoryTokenExpander::StoredTables InMemoryTokenExpander::CollectStoredTables() const {
  std::vector<uint64_t> sources;
  std::vector<uint32_t> counts;
  std::vector<uint64_t> targets;
  StoredTables tables;
  for (const auto& [source, range] : ranges_) {
    sources.push_back(source);
    counts.push_back(static_cast<uint32_t>(std::max(0, range.second - range.first + 1)));
    for (int32_t position = range.first; position <= range.second; ++position) {
      targets.push_back(target_table_->at(static_cast<size_t>(position)));
      tables.scores.push_back(scores_[static_cast<size_t>(position)]);
    }
  }
  tables.sources.Build(sources);
  tables.counts.Build(counts);
  tables.targets.Build(targets);
  return tables;
}

// The write order matches what LoadFromMemoryChunk reads. The count word is the map size, which
// equals the number of written source ids. The scores end the image, and none are appended when
// there are no targets.
bool InMemoryTokenExpander::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr) return false;
  const StoredTables tables = CollectStoredTables();
  const uint32_t source_count = static_cast<uint32_t>(ranges_.size());
  return token_expander_utils::PersistMetaData(meta_data_, persister) &&
         persister->Append(&source_count, 4) && persister->Append(kEmptyBuf, 4) &&
         storage_utils::PersistModelAligned(tables.sources, 8, persister) &&
         storage_utils::PersistModelAligned(tables.counts, 8, persister) &&
         storage_utils::PersistModelAligned(tables.targets, 8, persister) &&
         (tables.scores.empty() ||
          persister->Append(tables.scores.data(), tables.scores.size() * sizeof(float)));
}

// Must equal the bytes Persist writes: the 8 covers the count word and the four zero bytes after
// it, and each score adds 4 bytes.
size_t InMemoryTokenExpander::GetSerializedSizeInBytes() const {
  const StoredTables tables = CollectStoredTables();
  return token_expander_utils::MetaDataSerializedSize(meta_data_) + 8 +
         tables.sources.GetSerializedSizeInBytes() + tables.counts.GetSerializedSizeInBytes() +
         tables.targets.GetSerializedSizeInBytes() + tables.scores.size() * sizeof(float);
}

// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kInMemoryTokenExpanderRegistration =
        ::i18n_input::engine::hmm::internal::RegisterDataModel<InMemoryTokenExpander>(
            "InMemoryTokenExpander", "InMemoryTokenExpander",
            "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.cc");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
