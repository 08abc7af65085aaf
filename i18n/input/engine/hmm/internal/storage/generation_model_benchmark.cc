// Breadth-first PrepareEntries of a generation model over three member dictionaries that each
// give 500 matches at the prepared vertex; half of the words repeat across members.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "testing/mutable_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The registration below binds this name to BenchmarkDictionary, so a DataInfo carrying it as
// type_name makes the data manager build one of these.
constexpr char kTypeName[] = "BenchmarkWordDictionary";
// Matches per member at the prepared vertex. It also sets the span of words a member spells and,
// through the image text, the offset between members.
constexpr int kMatches = 500;

// Member i spells words "w<n>" for n in [i * 250, i * 250 + 500), found at vertex 1.
class BenchmarkDictionary : public DictionaryInterface {
 public:
  // Answers PrepareEntries only at vertex 1. There it walks cursor_ from 0 to kMatches, and every
  // getter derives its result from first_ + cursor_.
  class BFS : public BFSIterator {
   public:
    explicit BFS(int first) : first_(first) {}
    void Add(const BFSIteratorInput&) override {}
    // Any vertex other than 1 parks cursor_ at kMatches, so Done() is true at once and the call
    // reports no matches.
    bool PrepareEntries(int position) override {
      cursor_ = position == 1 ? 0 : kMatches;
      return cursor_ == 0;
    }
    void ResetFrom(int) override {}
    bool GetStatusId(uint32_t* id) const override {
      *id = 1 + cursor_ % 4;
      return true;
    }
    bool GetReversedLatticeEdgePath(uint32_t, std::vector<lib::lattice::EdgeStub>*) const override {
      return false;
    }
    // Each status is 1 to 4 (1 + cursor_ % 4), so for these ids the range 0..1 is always reported
    // as valid.
    bool GetPathRange(uint32_t status, lib::lattice::Range* range) const override {
      range->start = 0;
      range->end = 1;
      return status != 0;
    }
    bool GetPathWeight(uint32_t status, float* weight) const override {
      *weight = -0.1f * status;
      return true;
    }
    bool GetKey(std::string* key) const override { return GetValue(key); }
    bool GetValue(std::string* value) const override {
      *value = "w" + std::to_string(first_ + cursor_);
      return true;
    }
    // Every match carries the same one-byte key-value payload, 0x10.
    bool GetKeyValuePayload(MemoryChunk* payload) const override {
      *payload = mutable_dictionary_testing::ChunkOf(std::string(1, '\x10'));
      return true;
    }
    // The value payload byte is cursor_ cut to a char, so each member's payload codes repeat
    // across its 500 matches.
    bool GetValuePayload(MemoryChunk* payload) const override {
      *payload = mutable_dictionary_testing::ChunkOf(std::string(1, static_cast<char>(cursor_)));
      return true;
    }
    // The id equals the word number, so the dictionary-level GetValue(id) below rebuilds the same
    // "w<id>" text.
    bool GetEntryId(uint64_t* id) const override {
      *id = static_cast<uint64_t>(first_ + cursor_);
      return true;
    }
    // The fingerprint depends only on the word number, so a word that two members share gets one
    // fingerprint in both.
    bool GetValueFingerprint(uint16_t* fingerprint) const override {
      *fingerprint = static_cast<uint16_t>((first_ + cursor_) * 40503u);
      return true;
    }
    bool IsKeyExactMatch() const override { return true; }
    void Next() override { ++cursor_; }
    bool Done() const override { return cursor_ >= kMatches; }
    void SetPruner(BFSPrunerInterface*) override {}
    void Destroy() override { delete this; }

   private:
    int first_;
    // Starts exhausted, so a fresh iterator is Done() until PrepareEntries(1) rewinds it.
    int cursor_ = kMatches;
  };

  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string&) override {
    // The image is the member's first word number as decimal text, for example "250". std::stoi
    // throws on text that is not a number.
    first_ = std::stoi(std::string(chunk.GetConstBasePointer(), chunk.GetSize()));
    return chunk.GetSize();
  }
  bool Persist(StoragePersisterInterface*) const override { return false; }
  size_t GetSerializedSizeInBytes() const override { return 0; }
  size_t Size() const override { return kMatches; }
  int32_t GetSupportedTokenCategory() const override { return -1; }
  Iterator* GetKeyIterator(LookupType) const override { return nullptr; }
  Iterator* GetValueIterator(LookupType) const override { return nullptr; }
  // Each call allocates a new iterator, which its owner releases through Destroy(), since
  // Destroy() is delete this.
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions&) const override {
    return new BFS(first_);
  }
  bool GetKey(uint64_t id, std::string* key) const override { return GetValue(id, key); }
  bool GetValue(uint64_t id, std::string* value) const override {
    *value = "w" + std::to_string(id);
    return true;
  }
  bool GetKeyValuePayload(uint64_t, MemoryChunk*) const override { return false; }
  bool GetValuePayload(uint64_t, MemoryChunk*) const override { return false; }
  bool GetValueFingerprint(uint64_t, uint16_t*) const override { return false; }
  Editor* Edit() const override { return nullptr; }

 private:
  int first_ = 0;
};

// Registers the type under kTypeName, which the members enrolled below name in their DataInfo.
REGISTER_DATA_MODEL(kTypeName, BenchmarkDictionary, kTypeName);

void BM_PrepareEntries(benchmark::State& state) {
  DataManager data_manager;
  SettingManager setting_manager;
  proto::DictionaryDataSetting setting;
  // Member i gets the image text i * 500 / 2, that is 0, 250 and 500. It then spells w0..w499,
  // w250..w749 and w500..w999, so neighbouring members share 250 words.
  for (int i = 0; i < 3; ++i) {
    const std::string id = "member" + std::to_string(i);
    DataInfo info(proto::SPECIFIED_TYPE_NAME,
                  mutable_dictionary_testing::ChunkOf(std::to_string(i * kMatches / 2)));
    info.type_name = kTypeName;
    data_manager.EnrollData(id, info);
    auto* item = setting.add_item();
    item->set_dictionary_type(proto::DictionaryDataSetting::SYSTEM_DICTIONARY);
    item->set_data_id(id);
    item->set_data_source(proto::SYSTEM_DICTIONARY);
  }
  // The members only reach the model through this serialized setting, under the same engine, user
  // and setting type that the model is built with.
  setting_manager.EnrollSetting("engine", "user", proto::DECODING_DICTIONARY_DATA_SETTING,
                                setting.SerializeAsString());
  GenerationModel model(&data_manager, &setting_manager, "engine", "user",
                        proto::DECODING_DICTIONARY_DATA_SETTING);
  // Loads the three members from the data manager before the iterator is created.
  model.RefreshData();
  GenerationModelInterface::BFSIteratorOptions options;
  // Arg 0 means no cap, and Arg 100 caps each PrepareEntries at 100 entries. In token mode the cap
  // also ranks the entries best first, per the interface.
  options.max_entry_count = static_cast<int32_t>(state.range(0));
  std::unique_ptr<GenerationModelInterface::BFSIterator, DestroyDeleter> it(
      model.GetBFSTokenIterator(options));
  size_t entries = 0;
  // Each iteration prepares vertex 1 again on the same iterator and drains it, so one iteration
  // measures a full merge of all three members.
  for (auto _ : state) {
    it->PrepareEntries(1);
    for (entries = 0; !it->Done(); it->Next()) ++entries;
    benchmark::DoNotOptimize(entries);
  }
  // Reports the entry count of the last iteration, which shows how many merged entries the cap and
  // the shared words left.
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_PrepareEntries)->Arg(0)->Arg(100);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
