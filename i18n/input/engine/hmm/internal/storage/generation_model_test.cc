/*
 * Tests GenerationModel by enrolling fake member dictionaries, each answering from a script, and
 * real user dictionaries into a DataManager. The members are described by a serialized
 * DictionaryDataSetting in a SettingManager, and each test then loads a fresh model with
 * RefreshData. A scripted dictionary finds its Script in a global map under the name its image
 * holds. Its breadth-first iterator records the options, Add ends, ResetFrom vertices and pruners
 * it receives in a second global map, so tests can check what the model forwarded. The tests push
 * tokens or words through the model's iterators and check the merged EntryData: the match that
 * represents an entry, the scores decoded from payloads, the source masks, and ids that pack a
 * member's entry or status id above the member index in the low byte. Since the dictionaries read
 * their script through a pointer into the map, a test may change a script after loading and the
 * change is seen.
 */
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "testing/scoped_log_collector.h"
#include "testing/user_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using EntryData = GenerationModelInterface::EntryData;
using DataSetting = proto::DictionaryDataSetting;

constexpr char kEngine[] = "engine";
constexpr char kUser[] = "user";
// Registered below for ScriptedDictionary. A DataInfo naming it makes the data manager load the
// image as a script name.
constexpr char kScriptedTypeName[] = "ScriptedWordDictionary";

// One scripted match of a fake member dictionary.
struct Match {
  std::string key;
  std::string value;
  uint64_t id = 0;
  std::string key_value_payload;  // empty: none delivered
  std::string value_payload;      // empty: none delivered
  // When false, GetValueFingerprint fails for this match, as the merge test with no fingerprints
  // relies on.
  bool has_fingerprint = true;
  uint16_t fingerprint = 0;
};

// One scripted breadth-first result: `matches[match]` found at `vertex` along a path.
struct BFSResult {
  // PrepareEntries(position) returns this result only when position equals this vertex.
  int32_t vertex = 0;
  // Index into the script's matches, which is not bounds-checked.
  size_t match = 0;
  // ByStatus returns the first result with a given status across all vertices, so statuses should
  // differ within one script.
  uint32_t status = 0;
  int32_t start = 0;  // the path's start vertex
  float weight = 0;
  // Reported by IsKeyExactMatch while this result is current.
  bool exact = true;
  // Reported by GetRankingScore; the cap tests use it to order entries.
  float ranking = 0;
};

struct Script {
  std::vector<Match> matches;
  std::vector<BFSResult> bfs;
  // Reported by ValuesAreFullWords. It decides whether equal values from two members merge or stay
  // apart.
  bool full_words = true;
  // Reported by GetSupportedTokenCategory; -1 is the default that the category tests override.
  int32_t category = -1;
};

// Scripts by name; the image of a scripted dictionary is its name.
std::map<std::string, Script>& Scripts() {
  // Allocated once and never freed, so it outlives other statics. std::map insertion keeps earlier
  // nodes in place, so a dictionary's script_ pointer stays valid as more scripts are added.
  static auto* scripts = new std::map<std::string, Script>();
  return *scripts;
}

// What the scripted dictionaries' breadth-first iterators were given, by script name.
struct Captured {
  // Overwritten by every GetBFSKeyIterator call for that script, so it holds the options of the
  // latest iterator.
  DictionaryInterface::BFSIteratorOptions options;
  // Records only input.end for each Add the member received, in call order.
  std::vector<int32_t> added_ends;
  std::vector<int32_t> reset_vertices;
  // Counts only the non-null pruners set on this script's iterators.
  int pruners_set = 0;
};
std::map<std::string, Captured>& Captures() {
  static auto* captures = new std::map<std::string, Captured>();
  return *captures;
}

MemoryChunk Chunk(const std::string& bytes) { return mutable_dictionary_testing::ChunkOf(bytes); }

// A member dictionary answering from its script: a pushed text matches a key (token mode) or a
// value (word mode) equal to the concatenated segments, or beginning with them for a prefix
// lookup.
class ScriptedDictionary : public DictionaryInterface {
 public:
  class ScriptedIterator : public Iterator {
   public:
    ScriptedIterator(const Script* script, bool by_value, LookupType lookup)
        : script_(script), by_value_(by_value), lookup_(lookup) {}
    // Queries build on each other. After pushing "a" and then "b", segments_ holds "a" and "ab". A
    // push that finds nothing returns false and leaves the earlier results and cursor untouched.
    bool Push(absl::string_view segment) override {
      std::string query = (segments_.empty() ? "" : segments_.back()) + std::string(segment);
      std::vector<const Match*> found = Find(query);
      if (found.empty()) return false;
      segments_.push_back(query);
      found_ = found;
      cursor_ = 0;
      return true;
    }
    // Popping recomputes the matches of the remaining prefix and rewinds the cursor. Popping the
    // last segment leaves no matches, so Done() becomes true.
    bool Pop() override {
      if (segments_.empty()) return false;
      segments_.pop_back();
      found_ = segments_.empty() ? std::vector<const Match*>() : Find(segments_.back());
      cursor_ = 0;
      return true;
    }
    int GetNumQuerySegments() const override { return static_cast<int>(segments_.size()); }
    bool GetKey(std::string* key) const override { return Fill(current().key, key); }
    bool GetValue(std::string* value) const override { return Fill(current().value, value); }
    bool GetKeyValuePayload(MemoryChunk* payload) const override {
      if (current().key_value_payload.empty()) return false;
      *payload = Chunk(current().key_value_payload);
      return true;
    }
    bool GetValuePayload(MemoryChunk* payload) const override {
      if (current().value_payload.empty()) return false;
      *payload = Chunk(current().value_payload);
      return true;
    }
    bool GetEntryId(uint64_t* entry_id) const override {
      *entry_id = current().id;
      return true;
    }
    bool GetValueFingerprint(uint16_t* fingerprint) const override {
      if (!current().has_fingerprint) return false;
      *fingerprint = current().fingerprint;
      return true;
    }
    bool Done() const override { return cursor_ >= found_.size(); }
    void Next() override { ++cursor_; }
    void Reset() override {
      segments_.clear();
      found_.clear();
      cursor_ = 0;
    }
    void Destroy() override { delete this; }

   private:
    static bool Fill(const std::string& text, std::string* out) {
      *out = text;
      return true;
    }
    // Valid only while !Done(); every getter that reads the current match relies on this.
    const Match& current() const { return *found_[cursor_]; }
    // A linear scan in script order. EXACT_MATCH needs equality, and any other lookup is a prefix
    // test, so an empty prefix query matches every entry.
    std::vector<const Match*> Find(const std::string& query) const {
      std::vector<const Match*> found;
      for (const Match& m : script_->matches) {
        const std::string& text = by_value_ ? m.value : m.key;
        if (lookup_ == EXACT_MATCH ? text == query : absl::StartsWith(text, query)) {
          found.push_back(&m);
        }
      }
      return found;
    }

    const Script* script_;
    bool by_value_;
    LookupType lookup_;
    std::vector<std::string> segments_;
    std::vector<const Match*> found_;
    size_t cursor_ = 0;
  };

  class ScriptedBFSIterator : public BFSIterator {
   public:
    ScriptedBFSIterator(const Script* script, Captured* captured)
        : script_(script), captured_(captured) {}
    void Add(const BFSIteratorInput& input) override { captured_->added_ends.push_back(input.end); }
    // Collects the results scripted at this vertex in script order and rewinds the cursor. Results
    // at other vertices stay reachable through ByStatus.
    bool PrepareEntries(int position) override {
      found_.clear();
      for (const BFSResult& r : script_->bfs) {
        if (r.vertex == position) found_.push_back(&r);
      }
      cursor_ = 0;
      return !found_.empty();
    }
    // Only records the vertex; the iterator's current results are kept.
    void ResetFrom(int position) override { captured_->reset_vertices.push_back(position); }
    bool GetStatusId(uint32_t* status_id) const override {
      *status_id = current().status;
      return true;
    }
    // Appends one stub holding the result's vertex, so the caller can tell that the path came from
    // this member's status.
    bool GetReversedLatticeEdgePath(uint32_t status_id,
                                    std::vector<lib::lattice::EdgeStub>* path) const override {
      const BFSResult* r = ByStatus(status_id);
      if (r == nullptr) return false;
      path->push_back(lib::lattice::EdgeStub{r->vertex, 0});
      return true;
    }
    // The path runs from the scripted start vertex to the result's vertex. The per-start merge
    // test uses this to tell the paths apart.
    bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override {
      const BFSResult* r = ByStatus(status_id);
      if (r == nullptr) return false;
      range->start = r->start;
      range->end = r->vertex;
      return true;
    }
    bool GetPathWeight(uint32_t status_id, float* weight) const override {
      const BFSResult* r = ByStatus(status_id);
      if (r == nullptr) return false;
      *weight = r->weight;
      return true;
    }
    bool GetKey(std::string* key) const override {
      *key = match().key;
      return true;
    }
    bool GetValue(std::string* value) const override {
      *value = match().value;
      return true;
    }
    bool GetKeyValuePayload(MemoryChunk* payload) const override {
      if (match().key_value_payload.empty()) return false;
      *payload = Chunk(match().key_value_payload);
      return true;
    }
    bool GetValuePayload(MemoryChunk* payload) const override {
      if (match().value_payload.empty()) return false;
      *payload = Chunk(match().value_payload);
      return true;
    }
    bool GetEntryId(uint64_t* entry_id) const override {
      *entry_id = match().id;
      return true;
    }
    bool GetValueFingerprint(uint16_t* fingerprint) const override {
      if (!match().has_fingerprint) return false;
      *fingerprint = match().fingerprint;
      return true;
    }
    float GetRankingScore() const override { return current().ranking; }
    bool IsKeyExactMatch() const override { return current().exact; }
    void Next() override { ++cursor_; }
    bool Done() const override { return cursor_ >= found_.size(); }
    void SetPruner(BFSPrunerInterface* pruner) override {
      if (pruner != nullptr) ++captured_->pruners_set;
    }
    void Destroy() override { delete this; }

   private:
    const BFSResult& current() const { return *found_[cursor_]; }
    // Maps the current breadth-first result to its scripted match, so one match can appear at
    // several vertices or statuses.
    const Match& match() const { return script_->matches[current().match]; }
    const BFSResult* ByStatus(uint32_t status) const {
      for (const BFSResult& r : script_->bfs) {
        if (r.status == status) return &r;
      }
      return nullptr;
    }

    const Script* script_;
    Captured* captured_;
    std::vector<const BFSResult*> found_;
    size_t cursor_ = 0;
  };

  // The image bytes are the script name. operator[] creates an empty script for an unknown name,
  // so loading never fails. The whole chunk counts as consumed.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string&) override {
    const std::string name(chunk.GetConstBasePointer(), chunk.GetSize());
    name_ = name;
    script_ = &Scripts()[name];
    return chunk.GetSize();
  }
  bool Persist(StoragePersisterInterface*) const override { return false; }
  size_t GetSerializedSizeInBytes() const override { return 0; }
  size_t Size() const override { return script_->matches.size(); }
  int32_t GetSupportedTokenCategory() const override { return script_->category; }
  bool ValuesAreFullWords() const override { return script_->full_words; }
  Iterator* GetKeyIterator(LookupType type) const override {
    return new ScriptedIterator(script_, false, type);
  }
  Iterator* GetValueIterator(LookupType type) const override {
    return new ScriptedIterator(script_, true, type);
  }
  // Records the options under the script name, so members sharing a script name share one
  // Captured. The value-iterator call below goes through here too, so word-mode options are
  // recorded as well.
  BFSIterator* GetBFSKeyIterator(const BFSIteratorOptions& options) const override {
    Captured* captured = &Captures()[name_];
    captured->options = options;
    return new ScriptedBFSIterator(script_, captured);
  }
  BFSIterator* GetBFSValueIterator(const BFSIteratorOptions& options) const override {
    return GetBFSKeyIterator(options);
  }
  bool GetKey(uint64_t entry_id, std::string* key) const override {
    const Match* m = ById(entry_id);
    if (m != nullptr) *key = m->key;
    return m != nullptr;
  }
  bool GetValue(uint64_t entry_id, std::string* value) const override {
    const Match* m = ById(entry_id);
    if (m != nullptr) *value = m->value;
    return m != nullptr;
  }
  bool GetKeyValuePayload(uint64_t, MemoryChunk*) const override { return false; }
  bool GetValuePayload(uint64_t, MemoryChunk*) const override { return false; }
  bool GetValueFingerprint(uint64_t, uint16_t*) const override { return false; }
  Editor* Edit() const override { return nullptr; }

 private:
  // Returns the first match with this id; the entry-id lookups behind GetKey and GetValue use it.
  const Match* ById(uint64_t id) const {
    for (const Match& m : script_->matches) {
      if (m.id == id) return &m;
    }
    return nullptr;
  }
  const Script* script_ = nullptr;
  std::string name_;
};

// Must run before any model loads a member with this type name.
REGISTER_DATA_MODEL(kScriptedTypeName, ScriptedDictionary, kScriptedTypeName);

// A value payload: score code, word id, flag byte, aux id.
std::string ValuePayload(uint8_t score, uint32_t word_id, uint8_t flags = 0, uint32_t aux = 0) {
  // Packs the score code in bits 0 to 7, the word id from bit 8, the flags from bit 32 and the aux
  // id from bit 40. The 8 bytes are copied in host byte order. For example, ValuePayload(51, 1234,
  // 0x2, 99) carries score code 51 in its first byte.
  const uint64_t v = score | (uint64_t{word_id} << 8) | (uint64_t{flags} << 32) |
                     (uint64_t{aux} << 40);
  return std::string(reinterpret_cast<const char*>(&v), 8);
}

// Maps codes 0 to 255 linearly onto 0 to -20. For example, 51 gives -51 * 20 / 255 = -4.0, and a
// lower code is the better score.
float Score(uint8_t code) { return -(code * 20.0f / 255.0f); }

struct Item {
  DataSetting::DictionaryType type;
  std::string data_id;
  proto::DataSourceType source;
};

// Shares one DataManager and SettingManager per test. Data and settings must be enrolled before
// Loaded().
class GenerationModelTest : public ::testing::Test {
 protected:
  // Enrols a scripted dictionary under `id`; its script is kept under `name` (default: the id).
  void EnrollScripted(const std::string& id, const Script& script, std::string name = "") {
    if (name.empty()) name = id;
    Scripts()[name] = script;
    DataInfo info(proto::SPECIFIED_TYPE_NAME, Chunk(name));
    info.type_name = kScriptedTypeName;
    ASSERT_TRUE(data_manager_.EnrollData(id, info));
  }
  // Builds a real user dictionary image. count is its dictionary count, from which the model
  // derives user shares and the quota, as the share test shows: 30 and 10 give 0.75 and 0.25.
  void EnrollUser(const std::string& id, const std::vector<user_dictionary_testing::Pair>& pairs,
                  int64_t count) {
    user_dictionary_testing::FileOptions options;
    options.dictionary_count = count;
    DataInfo info(proto::SPECIFIED_TYPE_NAME, Chunk(user_dictionary_testing::FileOf(pairs, options)));
    info.type_name = "DoubleTrieUserDictionary";
    ASSERT_TRUE(data_manager_.EnrollData(id, info));
  }
  void UseItems(const std::vector<Item>& items) {
    DataSetting setting;
    for (const Item& item : items) {
      DataSetting::Item* out = setting.add_item();
      out->set_dictionary_type(item.type);
      out->set_data_id(item.data_id);
      out->set_data_source(item.source);
    }
    UseSetting(proto::DECODING_DICTIONARY_DATA_SETTING, setting.SerializeAsString());
  }
  void UseSetting(proto::SettingType type, const std::string& text) {
    ASSERT_TRUE(setting_manager_.EnrollSetting(kEngine, kUser, type, text));
  }
  // Each call builds a new model and loads the current settings and data, so a test can change the
  // enrolled state and call it again.
  std::unique_ptr<GenerationModel> Loaded() {
    auto model = std::make_unique<GenerationModel>(&data_manager_, &setting_manager_, kEngine,
                                                   kUser, proto::DECODING_DICTIONARY_DATA_SETTING);
    model->RefreshData();
    return model;
  }
  // Gives the scripted match `match` of `script` the fingerprint member `member` has for its value,
  // so that the two fall into one fingerprint chain.
  static void ShareFingerprint(const GenerationModel& model, int member, const std::string& script,
                               int match) {
    Match& m = Scripts()[script].matches[match];
    std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> it(
        model.members()[member].dictionary->GetValueIterator(DictionaryInterface::EXACT_MATCH));
    ASSERT_TRUE(it->Push(m.value));
    ASSERT_TRUE(it->GetValueFingerprint(&m.fingerprint));
  }
  // All entries of `it` after a push.
  template <typename It>
  static std::vector<EntryData> Entries(It* it) {
    std::vector<EntryData> entries;
    for (; !it->Done(); it->Next()) {
      EntryData data;
      EXPECT_TRUE(it->GetEntryData(&data));
      entries.push_back(data);
    }
    return entries;
  }

  DataManager data_manager_;
  SettingManager setting_manager_;
};

using TokenIt = std::unique_ptr<GenerationModelInterface::TokenIterator, DestroyDeleter>;
using WordIt = std::unique_ptr<GenerationModelInterface::WordIterator, DestroyDeleter>;

// Runs once with no items and once with an item whose data id was never enrolled. Both must give
// an empty model whose pushes fail.
TEST_F(GenerationModelTest, NoMembersOrUnknownIdsLeaveAnEmptyModel) {
  for (const std::vector<Item>& items :
       {std::vector<Item>{}, std::vector<Item>{{DataSetting::SYSTEM_DICTIONARY, "nowhere",
                                                proto::SYSTEM_DICTIONARY}}}) {
    UseItems(items);
    std::unique_ptr<GenerationModel> model = Loaded();
    EXPECT_EQ(model->GetDictionaryNumber(), 0);
    EXPECT_EQ(model->GetDictionaryIndex("nowhere"), -1);
    ASSERT_EQ(model->interpolator_count(), 1);
    EXPECT_EQ(model->interpolator(0).quota(), 1u) << "an empty quota counts as one entry";
    EXPECT_EQ(model->interpolator(0).log_user_share(), 0.0f);
    TokenIt tokens(model->GetTokenIterator(DictionaryInterface::PREFIX_MATCH));
    EXPECT_FALSE(tokens->PushTokenString(-1, "a"));
    EXPECT_TRUE(tokens->Done());
    WordIt words(model->GetWordIterator(DictionaryInterface::EXACT_MATCH));
    EXPECT_FALSE(words->PushWord("a"));
    EXPECT_TRUE(words->Done());
    std::string word;
    EXPECT_FALSE(model->GetWord(0, &word));
  }
}

// Both user counts add up to the quota of 40 for every interpolator. Each user interpolator takes
// its own share: log(30 / 40) and log(10 / 40). The system interpolator keeps 0.
TEST_F(GenerationModelTest, UserCountsGiveLogSharesAndTheTotalQuota) {
  EnrollScripted("system", Script{});
  EnrollUser("user_a", {{"ni", "you", 5}}, 30);
  EnrollUser("user_b", {{"wo", "me", 5}}, 10);
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "system", proto::SYSTEM_DICTIONARY},
            {DataSetting::USER_DICTIONARY, "user_a", proto::USER_DICTIONARY},
            {DataSetting::USER_DICTIONARY, "user_b", proto::USER_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  ASSERT_EQ(model->GetDictionaryNumber(), 3);
  ASSERT_EQ(model->interpolator_count(), 3);
  EXPECT_FLOAT_EQ(model->interpolator(1).log_user_share(), std::log(0.75f));
  EXPECT_FLOAT_EQ(model->interpolator(2).log_user_share(), std::log(0.25f));
  EXPECT_EQ(model->interpolator(0).log_user_share(), 0.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(model->interpolator(i).quota(), 40u);
  EXPECT_EQ(model->GetDictionaryIndex("user_b"), 2);
  std::string id;
  EXPECT_TRUE(model->GetDictionaryDataId(1, &id));
  EXPECT_EQ(id, "user_a");
  // Indexes past the last member, or below zero, fail.
  EXPECT_FALSE(model->GetDictionaryDataId(3, &id));
  EXPECT_FALSE(model->GetDictionaryDataId(-1, &id));
}

// The item claims a user dictionary but loads a scripted one. The model logs it and leaves it out.
TEST_F(GenerationModelTest, AUserMemberThatIsNoUserDictionaryIsLeftOut) {
  EnrollScripted("fake_user", Script{});
  UseItems({{DataSetting::USER_DICTIONARY, "fake_user", proto::USER_DICTIONARY}});
  testing_util::ScopedLogCollector log;
  std::unique_ptr<GenerationModel> model = Loaded();
  EXPECT_EQ(model->GetDictionaryNumber(), 0);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Not a user dictionary: fake_user"));
}

// The shared fingerprint lets the system and user matches of "you" fall into one chain. The entry
// id is the system member's (entry 7 << 8 | member 0), and its ids and flags come from the system
// payload.
TEST_F(GenerationModelTest, AWordFromASystemAndAUserDictionaryIsOneEntry) {
  Script system;
  system.matches = {{"ni", "you", 7, "", ValuePayload(51, 1234, 0x2, 99), true, 17}};
  EnrollScripted("system", system);
  EnrollUser("user", {{"ni", "you", 5}}, 10);
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "system", proto::SYSTEM_DICTIONARY},
            {DataSetting::USER_DICTIONARY, "user", proto::USER_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  ShareFingerprint(*model, 1, "system", 0);
  WordIt it(model->GetWordIterator(DictionaryInterface::PREFIX_MATCH));
  ASSERT_TRUE(it->PushWord("you"));
  std::vector<EntryData> entries = Entries(it.get());
  ASSERT_EQ(entries.size(), 1u);
  const EntryData& e = entries[0];
  EXPECT_FALSE(e.single_source);
  EXPECT_FLOAT_EQ(e.system_score, Score(51));
  EXPECT_NE(e.user_score, EntryData::kInvalidScore);
  EXPECT_EQ(e.user_dictionary_index, 1);
  EXPECT_EQ(e.entry_id, (uint64_t{7} << 8) | 0);
  EXPECT_EQ(e.word_id, 1234u);
  EXPECT_EQ(e.aux_id, 99u);
  EXPECT_EQ(e.flags, 0x2u);
  EXPECT_EQ(e.data_source_mask, 2u) << "the first match's source";
  EXPECT_EQ(model->GetPrimarySourceIndex(e.entry_id), 0);
}

// All three members share fingerprint 5 and value score code 30. Their token codes are 0x10, 0x20
// and 0x10: the first and third tie on the better code, and the later one, word 33, wins.
TEST_F(GenerationModelTest, OfTwoSystemMatchesWithEqualValueScoresTheBetterTokenScoreWins) {
  // Depth-first token iteration: equal value scores, the greater or equal token score wins.
  Script first;
  first.matches = {{"ka", "word", 1, std::string(1, '\x10'), ValuePayload(30, 11), true, 5}};
  Script second;
  second.matches = {{"ka", "word", 2, std::string(1, '\x20'), ValuePayload(30, 22), true, 5}};
  Script third;
  third.matches = {{"ka", "word", 3, std::string(1, '\x10'), ValuePayload(30, 33), true, 5}};
  EnrollScripted("first", first);
  EnrollScripted("second", second);
  EnrollScripted("third", third);
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "first", proto::SYSTEM_DICTIONARY},
            {DataSetting::SYSTEM_DICTIONARY, "second", proto::SYSTEM_DICTIONARY},
            {DataSetting::SYSTEM_DICTIONARY, "third", proto::SYSTEM_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  TokenIt tokens(model->GetTokenIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(tokens->PushTokenString(-1, "ka"));
  std::vector<EntryData> entries = Entries(tokens.get());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].word_id, 33u) << "code 0x10 beats 0x20; the later of two equal wins";
  EXPECT_FLOAT_EQ(entries[0].token_score, Score(0x10));
  EXPECT_FALSE(entries[0].single_source);

  // Exact-match word lookup: the later dictionary wins on equal value scores.
  WordIt words(model->GetWordIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(words->PushWord("word"));
  entries = Entries(words.get());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].word_id, 33u);
  EXPECT_EQ(entries[0].token_score, 0.0f);
  std::string word;
  EXPECT_FALSE(words->GetWord(&word)) << "done";
}

// The values are equal, but one member gives partial words, so the two are kept as separate
// entries rather than merged.
TEST_F(GenerationModelTest, DifferentFullWordValuesGiveTwoEntries) {
  Script partial;
  partial.full_words = false;
  partial.matches = {{"ka", "word", 1, "", ValuePayload(10, 1), true, 5}};
  Script full;
  full.matches = {{"ka", "word", 2, "", ValuePayload(20, 2), true, 5}};
  EnrollScripted("partial", partial);
  EnrollScripted("full", full);
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "partial", proto::SYSTEM_DICTIONARY},
            {DataSetting::SYSTEM_DICTIONARY, "full", proto::SYSTEM_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  // A prefix push keeps dictionary order, so the partial member's entry comes first.
  WordIt prefix(model->GetWordIterator(DictionaryInterface::PREFIX_MATCH));
  ASSERT_TRUE(prefix->PushWord("wo"));
  std::vector<EntryData> entries = Entries(prefix.get());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0].full_word);
  EXPECT_FALSE(entries[0].exact_match);
  EXPECT_TRUE(entries[1].full_word);
  EXPECT_TRUE(entries[0].single_source);

  // An exact push puts the full-word entry first.
  WordIt exact(model->GetWordIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(exact->PushWord("word"));
  entries = Entries(exact.get());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].full_word) << "the full-word entry first";
  EXPECT_EQ(entries[0].word_id, 2u);
  EXPECT_FALSE(entries[1].full_word);
  EXPECT_EQ(entries[1].word_id, 1u);
}

TEST_F(GenerationModelTest, TokenModeRecomputesTheUserScoreAgainstTheSystemTokenScore) {
  EnrollUser("user", {{"ni", "you", 5}}, 10);
  Script system;
  system.matches = {{"ni", "you", 4, std::string(1, '\x33'), ValuePayload(10, 8), true, 3}};
  EnrollScripted("system", system);
  // The user dictionary comes first, so its match is merged before the system one.
  UseItems({{DataSetting::USER_DICTIONARY, "user", proto::USER_DICTIONARY},
            {DataSetting::SYSTEM_DICTIONARY, "system", proto::SYSTEM_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  ShareFingerprint(*model, 0, "system", 0);

  // Reads the user member's raw key-value payload to get the token score that the user dictionary
  // itself stores for "ni".
  const auto* user =
      dynamic_cast<const DictionaryInterface*>(model->members()[0].dictionary);
  std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter> raw(
      user->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(raw->Push("ni"));
  MemoryChunk payload;
  ASSERT_TRUE(raw->GetKeyValuePayload(&payload));
  ASSERT_GT(payload.GetSize(), 0u);
  const float user_token = model->DecodeScore(static_cast<uint8_t>(payload.GetConstBasePointer()[0]));

  TokenIt tokens(model->GetTokenIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(tokens->PushTokenString(-1, "ni"));
  std::vector<EntryData> entries = Entries(tokens.get());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FLOAT_EQ(entries[0].user_token_score, user_token);
  // In token mode the user score is the user token score relative to the system token score:
  // user_token - Score(0x33).
  EXPECT_FLOAT_EQ(entries[0].user_score, user_token - Score(0x33));
  EXPECT_EQ(entries[0].entry_id, (uint64_t{4} << 8) | 1) << "the system match's";
  EXPECT_EQ(entries[0].word_id, 8u) << "the system match's";
  EXPECT_EQ(entries[0].data_source_mask, 8u) << "the user match came first";
}

// The first payload has only a score byte and one word-id byte, and the second is empty. The bytes
// that are missing read as 0, so the second entry's score is Score(0) = 0.
TEST_F(GenerationModelTest, ShortPayloadsReadTheirMissingBytesAsZero) {
  Script system;
  system.matches = {
      {"a", "short", 1, "", std::string("\x33\x05", 2), true, 1},
      {"b", "empty", 2, "", "", true, 2},
  };
  EnrollScripted("system", system);
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "system", proto::SYSTEM_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  TokenIt tokens(model->GetTokenIterator(DictionaryInterface::PREFIX_MATCH));
  // An empty prefix push reaches every scripted key, so both matches come back.
  ASSERT_TRUE(tokens->PushTokenString(-1, ""));
  std::vector<EntryData> entries = Entries(tokens.get());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FLOAT_EQ(entries[0].system_score, Score(0x33));
  EXPECT_EQ(entries[0].word_id, 5u);
  EXPECT_EQ(entries[0].aux_id, 0u);
  EXPECT_EQ(entries[1].system_score, 0.0f);
  EXPECT_EQ(entries[1].word_id, 0u);
  EXPECT_EQ(entries[1].aux_id, 0u);
}

// Popping at depth zero fails and changes nothing. A push that finds no match keeps the entries
// already found.
TEST_F(GenerationModelTest, PopAtDepthZeroIsFalseAndPopLeavesTheIteratorDone) {
  Script system;
  system.matches = {{"ab", "x", 1, "", ValuePayload(1, 1), true, 1}};
  EnrollScripted("system", system);
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "system", proto::SYSTEM_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  TokenIt tokens(model->GetTokenIterator(DictionaryInterface::PREFIX_MATCH));
  EXPECT_FALSE(tokens->Pop());
  EXPECT_TRUE(tokens->Done());
  ASSERT_TRUE(tokens->PushTokenString(-1, "a"));
  ASSERT_FALSE(tokens->Done());
  EXPECT_FALSE(tokens->PushTokenString(-1, "z")) << "no entry continues";
  EXPECT_FALSE(tokens->Done()) << "a failed push keeps the entries";
  // Builds on "a" to query "ab". Popping it returns the iterator to depth one, but with its
  // entries spent.
  ASSERT_TRUE(tokens->PushTokenString(-1, "b"));
  EXPECT_TRUE(tokens->Pop());
  EXPECT_TRUE(tokens->Done());
  std::string word;
  EXPECT_FALSE(tokens->GetWord(&word));
  // Reset clears the depth, so "ab" is pushed as a fresh first segment.
  tokens->Reset();
  ASSERT_TRUE(tokens->PushTokenString(-1, "ab"));
  EXPECT_TRUE(tokens->GetWord(&word));
  EXPECT_EQ(word, "x");
}

// Two members answer "a", but only the member whose supported category matches the pushed category
// 2 is queried.
TEST_F(GenerationModelTest, CategoriesSelectTheMembersAPushReaches) {
  Script one;
  one.category = 1;
  one.matches = {{"a", "one", 1, "", ValuePayload(1, 1), true, 1}};
  Script two;
  two.category = 2;
  two.matches = {{"a", "two", 1, "", ValuePayload(1, 2), true, 2}};
  EnrollScripted("one", one);
  EnrollScripted("two", two);
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "one", proto::SYSTEM_DICTIONARY},
            {DataSetting::SYSTEM_DICTIONARY, "two", proto::SYSTEM_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  TokenIt tokens(model->GetTokenIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(tokens->PushTokenString(2, "a"));
  std::vector<EntryData> entries = Entries(tokens.get());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].word_id, 2u);
}

// No match gives a fingerprint. The two "same" values still merge into one entry with the system
// and optional scores, while "other" stays alone with the contact mask 4 and the id (3 << 8) | 1.
TEST_F(GenerationModelTest, MatchesWithoutFingerprintsAreMergedByTheirCrc) {
  Script a;
  a.matches = {{"k", "same", 1, "", ValuePayload(5, 1), false, 0}};
  Script b;
  b.matches = {{"k", "same", 2, "", ValuePayload(9, 2), false, 0},
               {"k", "other", 3, "", ValuePayload(9, 3), false, 0}};
  EnrollScripted("a", a);
  EnrollScripted("b", b);
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "a", proto::SYSTEM_DICTIONARY},
            {DataSetting::OPTIONAL_DICTIONARY, "b", proto::CONTACT_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  WordIt it(model->GetWordIterator(DictionaryInterface::PREFIX_MATCH));
  ASSERT_TRUE(it->PushWord(""));
  std::vector<EntryData> entries = Entries(it.get());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FLOAT_EQ(entries[0].system_score, Score(5));
  EXPECT_FLOAT_EQ(entries[0].optional_score, Score(9));
  EXPECT_EQ(entries[0].entry_id, uint64_t{1} << 8);
  EXPECT_EQ(entries[1].system_score, EntryData::kInvalidScore);
  EXPECT_EQ(entries[1].entry_id, (uint64_t{3} << 8) | 1);
  EXPECT_EQ(entries[1].data_source_mask, 4u);
}

// The second dictionary setting has no data id, and the third repeats "user". Both are logged in
// that order, and only the first setting for "user" takes effect, giving base count 7.
TEST_F(GenerationModelTest, GenerationSettingProblemsAreLogged) {
  EnrollUser("user", {{"ni", "you", 5}}, 10);
  UseItems({{DataSetting::USER_DICTIONARY, "user", proto::USER_DICTIONARY}});
  proto::GenerationModelSetting setting;
  auto* first = setting.add_dictionary_setting();
  first->set_data_id("user");
  first->set_base_count(7);
  first->set_expected_prob_to_beat(0.5f);
  setting.add_dictionary_setting()->set_base_count(3);
  auto* second = setting.add_dictionary_setting();
  second->set_data_id("user");
  second->set_base_count(9);
  setting.set_default_payload(77);
  UseSetting(proto::GENERATION_MODEL_SETTING, setting.SerializeAsString());
  testing_util::ScopedLogCollector log;
  std::unique_ptr<GenerationModel> model = Loaded();
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Missing data id in dictionary setting.",
                          "Duplicated dictionary setting for data id: user"));
  const auto* user = dynamic_cast<const UserDictionary*>(model->members()[0].dictionary);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->base_count(), 7) << "the first setting applies";
  EXPECT_FLOAT_EQ(model->interpolator(1).expected_prob_to_beat(), 0.5f);
  // The setting's default payload becomes the model's user word id.
  EXPECT_EQ(model->user_word_id(), 77u);
}

TEST_F(GenerationModelTest, AnUnparsableGenerationSettingIsLogged) {
  UseItems({});
  UseSetting(proto::GENERATION_MODEL_SETTING, "\xff\xff\xff");
  testing_util::ScopedLogCollector log;
  std::unique_ptr<GenerationModel> model = Loaded();
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unable to parse generation model setting string."));
  EXPECT_EQ(model->FindDictionarySetting("user"), nullptr);
}

TEST_F(GenerationModelTest, AnUnparsableDictionarySettingLeavesNoMembers) {
  EnrollScripted("system", Script{});
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "system", proto::SYSTEM_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  ASSERT_EQ(model->GetDictionaryNumber(), 1);
  testing_util::ScopedLogCollector log;
  // Changing the setting to text that does not parse drops every member, not just the changed
  // ones.
  model->OnSettingChanged(proto::DECODING_DICTIONARY_DATA_SETTING, "\xff\xff\xff");
  EXPECT_EQ(model->GetDictionaryNumber(), 0);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unable to parse dictionary setting string."));
}

// 257 items name one id. Only 256 fit, since the member index takes the low byte of an entry id,
// and the 257th is logged and left out.
TEST_F(GenerationModelTest, MembersPastTheEntryIdRangeAreLeftOut) {
  EnrollScripted("system", Script{});
  UseItems(std::vector<Item>(257, {DataSetting::SYSTEM_DICTIONARY, "system",
                                   proto::SYSTEM_DICTIONARY}));
  testing_util::ScopedLogCollector log;
  std::unique_ptr<GenerationModel> model = Loaded();
  EXPECT_EQ(model->GetDictionaryNumber(), 256);
  EXPECT_EQ(model->GetDictionaryIndex("system"), 255) << "the last member kept";
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Too many dictionaries; left out: system"));
}

TEST_F(GenerationModelTest, AnObsoleteMemberReloadsFromTheCurrentSetting) {
  Script old_script;
  old_script.matches = {{"a", "old", 1, "", ValuePayload(1, 1), true, 1}};
  EnrollScripted("system", old_script, "old");
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "system", proto::SYSTEM_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  Script new_script;
  new_script.matches = {{"a", "new", 1, "", ValuePayload(1, 1), true, 1}};
  // The id is enrolled again with a new image name, which makes the held member obsolete.
  // RefreshData then reloads it, so entry 1 of member 0 now spells "new".
  EnrollScripted("system", new_script, "new");  // enrolled anew: the held one is obsolete
  model->RefreshData();
  std::string word;
  ASSERT_TRUE(model->GetWord(uint64_t{1} << 8, &word));
  EXPECT_EQ(word, "new");
}

using BFSIt = std::unique_ptr<GenerationModelInterface::BFSIterator, DestroyDeleter>;

// A scripted match spelling `value` with a value score code and word id.
Match Word(const std::string& value, uint64_t id, uint8_t score, uint32_t word_id,
           uint8_t token_code = 0, uint8_t flags = 0) {
  Match m;
  m.key = value;
  m.value = value;
  m.id = id;
  if (token_code != 0) m.key_value_payload = std::string(1, static_cast<char>(token_code));
  m.value_payload = ValuePayload(score, word_id, flags);
  m.fingerprint = static_cast<uint16_t>(value.size() * 31 + value[0]);
  return m;
}

BFSResult At(int32_t vertex, size_t match, uint32_t status, int32_t start, float weight,
             bool exact = true, float ranking = 0) {
  return BFSResult{vertex, match, status, start, weight, exact, ranking};
}

template <typename It>
std::vector<uint32_t> WordIds(It* it) {
  std::vector<uint32_t> ids;
  for (; !it->Done(); it->Next()) {
    EntryData data;
    EXPECT_TRUE(it->GetEntryData(&data));
    ids.push_back(data.word_id);
  }
  return ids;
}

// At vertex 3 the system member has paths from starts 0 and 1, and the contact member only from
// start 0. Matches merge only within one path start, so start 0 merges both members and start 1
// stays a system-only entry.
TEST_F(GenerationModelTest, BreadthFirstEntriesAreMergedPerPathStart) {
  Script system;
  system.matches = {Word("w", 1, 10, 100)};
  system.bfs = {At(3, 0, 1, 0, -1.0f), At(3, 0, 2, 1, -2.0f)};
  Script user_like;
  user_like.matches = {Word("w", 5, 20, 500)};
  user_like.bfs = {At(3, 0, 7, 0, -0.5f)};
  EnrollScripted("system", system);
  EnrollScripted("contact", user_like);
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "system", proto::SYSTEM_DICTIONARY},
            {DataSetting::OPTIONAL_DICTIONARY, "contact", proto::USER_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  BFSIt it(model->GetBFSTokenIterator({}));
  it->PrepareEntries(3);
  std::vector<EntryData> entries = Entries(it.get());
  ASSERT_EQ(entries.size(), 2u) << "two start vertices";
  EXPECT_EQ(entries[0].data_source_mask, 2u | 8u) << "system and user bits";
  EXPECT_FALSE(entries[0].single_source);
  EXPECT_EQ(entries[0].status_id, (uint64_t{1} << 8) | 0) << "the system match's path";
  EXPECT_FLOAT_EQ(entries[0].path_weight, -1.0f);
  EXPECT_TRUE(entries[0].dictionary_mark) << "no per-dictionary setting";
  EXPECT_EQ(entries[1].data_source_mask, 2u);
  EXPECT_EQ(entries[1].status_id, uint64_t{2} << 8);

  float weight = 0;
  // A status id packs the member's status above the member index, so (7 << 8) | 1 reaches member
  // 1's status 7.
  EXPECT_TRUE(it->GetPathWeight((uint64_t{7} << 8) | 1, &weight));
  EXPECT_FLOAT_EQ(weight, -0.5f);
  std::vector<lib::lattice::EdgeStub> edges;
  EXPECT_TRUE(it->GetReversedLatticeEdgePath(uint64_t{2} << 8, &edges));
  // A bare 2 means member 2, status 0, and no such member exists.
  EXPECT_FALSE(it->GetPathWeight(2, &weight)) << "no item 2";
  EXPECT_FALSE(it->GetReversedLatticeEdgePath(2, &edges));
}

// The partial member comes first, with rankings -1 and -2. The full member follows with rankings
// -1, -3 and -5.
class BFSCapTest : public GenerationModelTest {
 protected:
  void SetUp() override {
    Script full;
    full.matches = {Word("a", 1, 1, 11), Word("b", 2, 1, 13), Word("c", 3, 1, 15)};
    full.bfs = {At(2, 0, 1, 0, 0, true, -1), At(2, 1, 2, 0, 0, true, -3),
                At(2, 2, 3, 0, 0, true, -5)};
    Script partial;
    partial.full_words = false;
    partial.matches = {Word("d", 1, 1, 21), Word("e", 2, 1, 22)};
    partial.bfs = {At(2, 0, 1, 0, 0, true, -1), At(2, 1, 2, 0, 0, true, -2)};
    EnrollScripted("partial", partial);
    EnrollScripted("full", full);
    UseItems({{DataSetting::SYSTEM_DICTIONARY, "partial", proto::SYSTEM_DICTIONARY},
              {DataSetting::SYSTEM_DICTIONARY, "full", proto::SYSTEM_DICTIONARY}});
    model_ = Loaded();
  }
  std::vector<uint32_t> Collect(bool token_mode, int32_t cap) {
    GenerationModelInterface::BFSIteratorOptions options;
    options.max_entry_count = cap;
    BFSIt it(token_mode ? model_->GetBFSTokenIterator(options)
                        : model_->GetBFSWordIterator(options));
    it->PrepareEntries(2);
    return WordIds(it.get());
  }
  std::unique_ptr<GenerationModel> model_;
};

TEST_F(BFSCapTest, TokenModeKeepsTheBestRankedEntriesTiesToFullWords) {
  // With a cap of 3, token mode ranks by ranking score. Words 11 and 21 tie at -1, and the full
  // word comes first; word 22 at -2 beats 13 at -3.
  EXPECT_THAT(Collect(true, 3), ElementsAre(11, 21, 22));
  EXPECT_TRUE(Captures()["full"].options.score_function) << "system members rank by payload";
}

TEST_F(BFSCapTest, NoCapKeepsAllDictionaryByDictionary) {
  // Without a cap nothing is ranked, and entries come member by member in setting order.
  EXPECT_THAT(Collect(true, 0), ElementsAre(21, 22, 11, 13, 15));
  EXPECT_FALSE(Captures()["full"].options.score_function);
}

TEST_F(BFSCapTest, WordModeCapsInDictionaryOrder) {
  // Word mode does not rank, so the cap cuts the dictionary order after three.
  EXPECT_THAT(Collect(false, 3), ElementsAre(21, 22, 11));
  EXPECT_FALSE(Captures()["full"].options.score_function);
}

// Both system members match "w" at vertex 4. The entry takes the better value score, Score(10)
// from the loose member, but keeps the exact member's token score, path and weight.
TEST_F(GenerationModelTest, ANonExactSystemMatchKeepsTheExactPath) {
  Script exact;
  exact.matches = {Word("w", 1, 50, 1, /*token_code=*/40)};
  exact.bfs = {At(4, 0, 1, 0, -3.0f, true)};
  Script loose;
  loose.matches = {Word("w", 2, 10, 2, /*token_code=*/5)};
  loose.bfs = {At(4, 0, 9, 0, -0.1f, false)};
  EnrollScripted("exact", exact);
  EnrollScripted("loose", loose);
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "exact", proto::SYSTEM_DICTIONARY},
            {DataSetting::SYSTEM_DICTIONARY, "loose", proto::SYSTEM_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();
  BFSIt it(model->GetBFSTokenIterator({}));
  it->PrepareEntries(4);
  std::vector<EntryData> entries = Entries(it.get());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FLOAT_EQ(entries[0].system_score, Score(10)) << "the higher value score";
  EXPECT_EQ(entries[0].word_id, 2u);
  EXPECT_FLOAT_EQ(entries[0].token_score, Score(40)) << "the exact match's";
  EXPECT_EQ(entries[0].status_id, uint64_t{1} << 8);
  EXPECT_FLOAT_EQ(entries[0].path_weight, -3.0f);
  EXPECT_TRUE(entries[0].exact_match);
}

// Every member spells "w" at vertex 5. The first, optional member offers paths weighing -2, -1 and
// -4, the system member one of -5, and the last member one of 0.
TEST_F(GenerationModelTest, ALoneOptionalMatchTakesHeavierPathsUntilASystemMatch) {
  Script first;
  first.matches = {Word("w", 1, 1, 1)};
  first.bfs = {At(5, 0, 1, 0, -2.0f), At(5, 0, 2, 0, -1.0f), At(5, 0, 3, 0, -4.0f)};
  Script system;
  system.matches = {Word("w", 2, 1, 2)};
  system.bfs = {At(5, 0, 4, 0, -5.0f)};
  Script last;
  last.matches = {Word("w", 3, 1, 3)};
  last.bfs = {At(5, 0, 5, 0, 0.0f)};
  EnrollScripted("first", first);
  EnrollScripted("system", system);
  EnrollScripted("last", last);
  UseItems({{DataSetting::OPTIONAL_DICTIONARY, "first", proto::CONTACT_DICTIONARY},
            {DataSetting::SYSTEM_DICTIONARY, "system", proto::SYSTEM_DICTIONARY},
            {DataSetting::OPTIONAL_DICTIONARY, "last", proto::CONTACT_DICTIONARY}});
  std::unique_ptr<GenerationModel> model = Loaded();

  // Without the system member: the first path, then the heavier one, not the lighter third.
  {
    // Edits the loaded members' scripts in place, which they see because they hold pointers into
    // the map.
    Scripts()["system"].bfs.clear();
    Scripts()["last"].bfs.clear();
    BFSIt it(model->GetBFSTokenIterator({}));
    it->PrepareEntries(5);
    std::vector<EntryData> entries = Entries(it.get());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].status_id, uint64_t{2} << 8);
    EXPECT_FLOAT_EQ(entries[0].path_weight, -1.0f);
  }
  // With the system member back, its -5 path is kept even though the later optional member offers
  // a weight of 0.
  Scripts()["system"].bfs = {At(5, 0, 4, 0, -5.0f)};
  Scripts()["last"].bfs = {At(5, 0, 5, 0, 0.0f)};
  BFSIt it(model->GetBFSTokenIterator({}));
  it->PrepareEntries(5);
  std::vector<EntryData> entries = Entries(it.get());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].status_id, (uint64_t{4} << 8) | 1) << "the system match's path stays";
  EXPECT_FLOAT_EQ(entries[0].path_weight, -5.0f);
}

// Only member "one" has a dictionary setting. Its limit, flag and value replace the caller's
// prefix_match_min_units, restrict_root_restart and max_capped_results, while member "two" keeps
// the caller's options.
TEST_F(GenerationModelTest, BreadthFirstCallsReachTheMembers) {
  Script one;
  one.category = 1;
  one.matches = {Word("w", 1, 1, 1)};
  one.bfs = {At(2, 0, 1, 0, 0)};
  Script two;
  two.category = 2;
  EnrollScripted("one", one);
  EnrollScripted("two", two);
  UseItems({{DataSetting::SYSTEM_DICTIONARY, "one", proto::SYSTEM_DICTIONARY},
            {DataSetting::SYSTEM_DICTIONARY, "two", proto::SYSTEM_DICTIONARY}});
  proto::GenerationModelSetting setting;
  auto* tuned = setting.add_dictionary_setting();
  tuned->set_data_id("one");
  tuned->set_bfs_iterator_limit(4);
  tuned->set_bfs_iterator_flag(true);
  tuned->set_bfs_iterator_value(9);
  tuned->set_option_6(false);
  UseSetting(proto::GENERATION_MODEL_SETTING, setting.SerializeAsString());
  std::unique_ptr<GenerationModel> model = Loaded();

  GenerationModelInterface::BFSIteratorOptions options;
  options.prefix_match_min_units = 2;
  options.restrict_root_restart = false;
  options.max_capped_results = 3;
  BFSIt it(model->GetBFSWordIterator(options));
  EXPECT_EQ(Captures()["one"].options.prefix_match_min_units, 4);
  EXPECT_TRUE(Captures()["one"].options.restrict_root_restart);
  EXPECT_EQ(Captures()["one"].options.max_capped_results, 9);
  EXPECT_EQ(Captures()["two"].options.prefix_match_min_units, 2) << "no setting: unchanged";
  EXPECT_EQ(Captures()["two"].options.max_capped_results, 3);

  BFSIteratorInput input;
  input.start = 0;
  input.end = 2;
  // Category 2 reaches only member "two", which supports that category.
  it->Add(2, input);
  EXPECT_THAT(Captures()["one"].added_ends, ElementsAre());
  EXPECT_THAT(Captures()["two"].added_ends, ElementsAre(2));
  it->PrepareEntries(2);
  std::vector<EntryData> entries = Entries(it.get());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].dictionary_mark) << "setting field 6 is false";

  // An input ending at the prepared vertex leaves the merger without entries until the next
  // preparation; the iterator's own entries stay.
  it->PrepareEntries(2);
  ASSERT_FALSE(it->Done());
  input.end = 2;
  it->Add(-1, input);
  EXPECT_FALSE(it->Done());

  // Creates one pruner per call and keeps them, so the test can check how many it handed out and
  // which resets reached them.
  struct Factory : BFSPrunerFactoryInterface {
    struct Pruner : BFSPrunerInterface {
      bool CanPrune(int, int, float) const override { return false; }
      void ResetFrom(int position) override { resets.push_back(position); }
      std::vector<int> resets;
    };
    BFSPrunerInterface* CreatePruner() override {
      pruners.push_back(new Pruner);
      return pruners.back();
    }
    std::vector<Pruner*> pruners;
  } factory;
  // Each member gets a non-null pruner of its own, so the factory has handed out two.
  it->SetPrunerFactory(&factory);
  EXPECT_EQ(Captures()["one"].pruners_set, 1);
  EXPECT_EQ(Captures()["two"].pruners_set, 1);
  // ResetFrom reaches both the members and the pruners the factory created.
  it->ResetFrom(1);
  EXPECT_THAT(Captures()["one"].reset_vertices, ElementsAre(1));
  ASSERT_EQ(factory.pruners.size(), 2u);
  EXPECT_THAT(factory.pruners[0]->resets, ElementsAre(1));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
