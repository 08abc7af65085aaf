/*
 * Tests HmmEngine by enrolling settings and data for engine "engine" and user "user" in a
 * DataManager and a SettingManager, then building an engine over both managers and calling
 * Initialize. Anything enrolled after the engine is built reaches it only through RefreshData or
 * ResetUserId. The token decoder and the counting language model are registered by name and write
 * into process-wide counters, which SetUp clears, so a test can check how often a decoder was
 * created, where it decoded from, and how often models loaded. The plain tests check input
 * editing, separators, settings and data loading by reading the input lattice and
 * pending_decode_start. The decoding fixture adds a small token dictionary and a language model so
 * that decoding reaches the Viterbi search, which lets its tests cover segments, candidates, token
 * candidates and selections.
 */
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate.h"
#include "i18n/input/engine/hmm/internal/decoder/candidate_list.h"
#include "i18n/input/engine/hmm/internal/decoder/input_unit.h"
#include "i18n/input/engine/hmm/internal/decoder/segment.h"
#include "i18n/input/engine/hmm/internal/decoder/state_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/token.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "testing/fake_ngram_model.h"
#include "testing/scoped_log_collector.h"
#include "testing/token_dictionary_manager_fixtures.h"
#include "testing/user_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using keyboard::decoder::Key;
using keyboard::decoder::TouchPoint;
using lib::lattice::Range;
using ::testing::AnyOfArray;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Every engine and every enrolled setting uses this engine id; settings enrolled under another
// user reach an engine only after ResetUserId switches to that user.
constexpr char kEngine[] = "engine";
constexpr char kUser[] = "user";
// BaseSetting names this decoder, so every engine built from it creates RecordingTokenDecoder and
// its creations and DecodeFrom calls show up in Calls().
constexpr char kRecordingDecoderName[] = "HmmEngineTestRecordingTokenDecoder";
constexpr char kLanguageModelType[] = "HmmEngineTestLanguageModel";
constexpr char kOtherModelType[] = "HmmEngineTestOtherModel";
constexpr char kNormalizerName[] = "HmmEngineTestNormalizer";
// The exact ERROR text logged by Initialize and RefreshData when no usable decoder setting has
// arrived; tests compare whole log lines against it.
constexpr char kNotInitialized[] =
    "Engine not initialized. Check whether decoder settings are specified completely.";
// Short alias used in range arguments; any position argument equal to it is read by the engine as
// the current last vertex.
constexpr int kLast = HmmEngineInterface::kLastVertex;

// What the engine did with its token decoder, across every engine of a test.
struct TokenDecoderCalls {
  // Incremented once per RecordingTokenDecoder constructor call; it shows whether a later decoder
  // setting built a new token decoder or reused the existing one.
  int creations = 0;
  // Start vertex of each DecodeFrom call, in call order; an empty vector means no token decoding
  // ran.
  std::vector<int> decoded_from;
};

// Allocated once and never freed, so the same record lives through every test in the binary; SetUp
// overwrites its contents with a fresh TokenDecoderCalls before each test.
TokenDecoderCalls& Calls() {
  static TokenDecoderCalls* const calls = new TokenDecoderCalls;
  return *calls;
}

// The real token decoder, recording its creations and every DecodeFrom.
class RecordingTokenDecoder : public TokenDecoder {
 public:
  // Passes every argument to TokenDecoder unchanged, so decoding behaves exactly as the real
  // decoder and only the counters differ.
  RecordingTokenDecoder(const InputLattice& input_lattice,
                        const SeparatorManager& separator_manager,
                        LatticeBestPathToEndRecorder* best_path_recorder,
                        LatticeBestPathToEndRecorder* token_score_recorder,
                        const proto::TokenDecoderSetting& setting)
      : TokenDecoder(input_lattice, separator_manager, best_path_recorder, token_score_recorder,
                     setting) {
    ++Calls().creations;
  }
  // Records the start vertex before delegating, so a DecodeFrom that fails is still recorded.
  int DecodeFrom(int vertex) override {
    Calls().decoded_from.push_back(vertex);
    return TokenDecoder::DecodeFrom(vertex);
  }
};

// Static registration under kRecordingDecoderName with the same constructor signature as the real
// token decoder, so the engine's factory lookup by name finds this subclass.
const auto kRecordingDecoderRegistration =
    util_registration::internal::RegisterStatically<TokenDecoderBaseRegisterer>(
        kRecordingDecoderName, "i18n/input/engine/hmm/internal/decoder/hmm_engine_test",
        util_registration::ClassRegisterer<
            TokenDecoderBase, const InputLattice&, const SeparatorManager&,
            LatticeBestPathToEndRecorder*, LatticeBestPathToEndRecorder*,
            const proto::TokenDecoderSetting&>::Create<RecordingTokenDecoder>);

// A language model that counts how often a data manager loaded one.
class CountingLanguageModel : public language_model_testing::FakeNGramModel {
 public:
  // The fake model's order and history flags are fixed here; tests only count loads of it and
  // never inspect its scores.
  CountingLanguageModel() : FakeNGramModel(/*order=*/2, /*histories=*/true) {}
  // Reports the whole chunk as read and bumps the shared load counter; the test enrolls arbitrary
  // bytes, so nothing is parsed.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string&) override {
    ++loads();
    return chunk.GetSize();
  }
  // Function-local static, so the count survives across engines and data managers; SetUp resets it
  // to 0.
  static int& loads() {
    static int count = 0;
    return count;
  }
};
// Registers the counting model under kLanguageModelType, the type name that EnrollModel writes
// into DataInfo when enrolling "lm".
REGISTER_DATA_MODEL(kLanguageModelType, CountingLanguageModel, kLanguageModelType);

// A data model of no kind the engine uses.
class OtherModel : public DataModelInterface {
 public:
  // Accepts any chunk, so an id enrolled with this type loads without error and the engine has to
  // reject it because of its kind.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string&) override {
    return chunk.GetSize();
  }
};
REGISTER_DATA_MODEL(kOtherModelType, OtherModel, kOtherModelType);
// Makes the fixture's described token dictionary loadable by type name for
// NormalizedStringsOfReversedDictionariesReadForward.
REGISTER_DATA_MODEL(token_dictionary_testing::kDescribedTokenDictionaryTypeName,
                    token_dictionary_testing::DescribedTokenDictionary,
                    token_dictionary_testing::kDescribedTokenDictionaryTypeName);

// Answers "" for pieces starting with 'q' and the piece reversed otherwise.
class ReversingNormalizer : public InputNormalizerInterface {
 public:
  // Example: "ab" becomes "ba", "qz" becomes "" because it starts with 'q', and "" comes back as
  // "".
  std::string NormalizeInput(const std::string& input) const override {
    if (!input.empty() && input[0] == 'q') return "";
    return std::string(input.rbegin(), input.rend());
  }
};
// Registered under kNormalizerName; a decoder setting that names it gets a ReversingNormalizer
// from the engine.
const auto kNormalizerRegistration =
    util_registration::internal::RegisterStatically<InputNormalizerRegisterer>(
        kNormalizerName, "i18n/input/engine/hmm/internal/decoder/hmm_engine_test",
        util_registration::ClassRegisterer<InputNormalizerInterface>::Create<ReversingNormalizer>);

// Serializes `ids` in order as a DataIdList, the payload the tests use for the language model,
// blacklist and token language model data settings.
std::string DataIds(const std::vector<std::string>& ids) {
  proto::DataIdList list;
  for (const std::string& id : ids) list.add_data_id(id);
  return list.SerializeAsString();
}

// A decoder setting accepting `max_input` vertices, with the recording token decoder.
proto::DecoderSetting BaseSetting(int max_input = 64) {
  // max_input goes into max_input_length; AppendStringIsAllOrNothing shows that with 3 the last
  // vertex can be at most 3.
  proto::DecoderSetting setting;
  setting.set_max_input_length(max_input);
  // Caps the in-edges per input lattice vertex at 8; the tests add at most three edges into a
  // vertex.
  setting.set_max_input_lattice_in_edges(8);
  setting.mutable_token_decoder_setting()->set_token_decoder_name(kRecordingDecoderName);
  return setting;
}

class HmmEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Calls() = TokenDecoderCalls();
    CountingLanguageModel::loads() = 0;
  }

  // ASSERT_TRUE here ends only this helper, so a refused enrollment fails the test but the caller
  // keeps running.
  void UseSetting(proto::SettingType type, const std::string& value,
                  const std::string& user = kUser) {
    ASSERT_TRUE(setting_manager_.EnrollSetting(kEngine, user, type, value));
  }
  void UseDecoderSetting(const proto::DecoderSetting& setting, const std::string& user = kUser) {
    UseSetting(proto::DECODER_SETTING, setting.SerializeAsString(), user);
  }
  // Each id gets distinct bytes "model <id>". Enrolling the same id again replaces its data, which
  // the engine sees as new data on its next refresh.
  void EnrollModel(const std::string& id, const std::string& type_name) {
    MemoryChunk chunk;
    const std::string bytes = "model " + id;
    ASSERT_TRUE(memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk));
    DataInfo info(proto::SPECIFIED_TYPE_NAME, chunk);
    info.type_name = type_name;
    ASSERT_TRUE(data_manager_.EnrollData(id, info));
  }
  // Initialize runs right after construction; with no decoder setting enrolled it logs
  // kNotInitialized once and leaves initialized() false.
  std::unique_ptr<HmmEngine> NewEngine() {
    auto engine = std::make_unique<HmmEngine>(kEngine, kUser, &data_manager_, &setting_manager_);
    engine->Initialize();
    return engine;
  }
  // An initialised engine over `setting`.
  std::unique_ptr<HmmEngine> EngineWith(const proto::DecoderSetting& setting) {
    // Enrolls first, so the engine sees the setting at Initialize. EXPECT rather than ASSERT lets
    // a test go on with an uninitialized engine.
    UseDecoderSetting(setting);
    std::unique_ptr<HmmEngine> engine = NewEngine();
    EXPECT_TRUE(engine->initialized());
    return engine;
  }

  DataManager data_manager_;
  SettingManager setting_manager_;
};

// The text of the first edge into every vertex after 0.
std::vector<std::string> Units(const HmmEngine& engine) {
  std::vector<std::string> units;
  const auto& lattice = engine.input_lattice();
  for (int64_t v = 1; v < lattice.vertex_count(); ++v) {
    const InputEdge* edge = lattice.in_edge_at(static_cast<int16_t>(v), 0);
    units.push_back(edge == nullptr ? "<none>" : edge->input);
  }
  return units;
}

// Turns a Range into a pair so that EXPECT_EQ can print both ends when it fails.
std::pair<int, int> Ends(const Range& range) { return {range.start, range.end}; }

// One alternative with score -0.5; returns the engine's answer, the new last vertex or -1.
int Append(HmmEngine* engine, const std::string& text, InputType type = NORMAL_INPUT) {
  return engine->Append({ScoredInput(text, -0.5f)}, type);
}

// The missing decoder setting logs twice, once in Initialize and once in this RefreshData; after
// that every edit answers its failure value, and Reset still leaves an empty lattice whose vertex
// 0 reads as a word separator.
TEST_F(HmmEngineTest, WithoutDecoderSettingEveryRefreshLogsAndEditsAreRefused) {
  testing_util::ScopedLogCollector log;
  std::unique_ptr<HmmEngine> engine = NewEngine();
  engine->RefreshData();
  EXPECT_EQ(log.texts(absl::LogSeverity::kError),
            std::vector<std::string>({kNotInitialized, kNotInitialized}));
  EXPECT_FALSE(engine->initialized());
  EXPECT_EQ(engine->token_decoder(), nullptr);

  EXPECT_EQ(Append(engine.get(), "a"), -1);
  EXPECT_EQ(Append(engine.get(), "ab cd", STRING_INPUT), -1);
  EXPECT_EQ(engine->AppendTouchPoint(TouchPoint()), -1);
  EXPECT_EQ(engine->AddInputEdge(0, 1, ScoredInput("a", 0.0f), NORMAL_INPUT), -1);
  // Range {0, 0} on an empty lattice; the uninitialized engine refuses it with (-1, -1) no matter
  // what the range is.
  const Range bulk = engine->BulkInput({ScoredTokenSequence{{{"ab", 26}}, 0.0f, 0.0f}}, {0, 0});
  EXPECT_EQ(bulk.start, -1);
  EXPECT_EQ(bulk.end, -1);
  EXPECT_FALSE(engine->SetSeparator(0, SeparatorManager::TOKEN_SEPARATOR));
  EXPECT_FALSE(engine->SetTokenSeparator(0));
  EXPECT_FALSE(engine->RemoveTokenSeparator(0));
  EXPECT_FALSE(engine->Delete({0, kLast}));
  engine->BeginBatchEditing();
  engine->EndBatchEditing();
  engine->Reset();
  EXPECT_EQ(engine->input_lattice().vertex_count(), 0);
  EXPECT_EQ(engine->GetSeparator(0), SeparatorManager::WORD_SEPARATOR);
}

// Each case names one unregistered factory; the error log must name it, the engine must stay
// uninitialized, and no token decoder may be built, not even a registered one.
TEST_F(HmmEngineTest, UnregisteredTokenDecoderOrNormalizerRefusesTheSetting) {
  struct Case {
    std::string decoder_name;
    std::string normalizer_name;
    std::string named;
  };
  for (const Case& c : std::vector<Case>{{"NoSuchTokenDecoder", "", "NoSuchTokenDecoder"},
                                         {kRecordingDecoderName, "NoSuchNormalizer",
                                          "NoSuchNormalizer"}}) {
    // SetUp is called again so that Calls() and the load counter start at zero for each case; the
    // enrolled settings are simply replaced by the next UseDecoderSetting.
    SetUp();
    proto::DecoderSetting setting = BaseSetting();
    setting.mutable_token_decoder_setting()->set_token_decoder_name(c.decoder_name);
    setting.set_input_normalizer_name(c.normalizer_name);
    UseDecoderSetting(setting);
    testing_util::ScopedLogCollector log;
    std::unique_ptr<HmmEngine> engine = NewEngine();
    const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
    EXPECT_THAT(errors, Contains(HasSubstr(c.named))) << c.named;
    EXPECT_THAT(errors, Contains(kNotInitialized)) << c.named;
    EXPECT_FALSE(engine->initialized()) << c.named;
    EXPECT_EQ(Calls().creations, 0) << c.named;
    EXPECT_EQ(Append(engine.get(), "a"), -1) << c.named;
  }
}

// The first setting builds the token decoder once. Later settings are reapplied to the same
// decoder object, so creations stays 1 and the pointer is unchanged.
TEST_F(HmmEngineTest, FirstDecoderSettingBuildsTheGraphLaterOnesAreReapplied) {
  std::unique_ptr<HmmEngine> engine = EngineWith(BaseSetting(5));
  EXPECT_EQ(Calls().creations, 1);
  const TokenDecoderBase* decoder = engine->token_decoder();

  UseDecoderSetting(BaseSetting(7));
  engine->RefreshData();
  EXPECT_EQ(Calls().creations, 1);
  EXPECT_EQ(engine->token_decoder(), decoder);
  EXPECT_EQ(engine->decoder_setting().max_input_length(), 7);

  // Bytes that do not parse as a DecoderSetting: the refresh logs the parse error and keeps the
  // last good setting, with max_input_length still 7 and initialized() still true.
  UseSetting(proto::DECODER_SETTING, "\xff\xff not a decoder setting");
  testing_util::ScopedLogCollector log;
  engine->RefreshData();
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains("Parse decoder setting failed."));
  EXPECT_TRUE(engine->initialized());
  EXPECT_EQ(engine->decoder_setting().max_input_length(), 7);
}

TEST_F(HmmEngineTest, NormalizerIsCreatedByName) {
  proto::DecoderSetting setting = BaseSetting();
  setting.set_input_normalizer_name(kNormalizerName);
  std::unique_ptr<HmmEngine> engine = EngineWith(setting);
  ASSERT_NE(engine->input_normalizer(), nullptr);
  // A piece the normaliser turns into "" stays as typed.
  EXPECT_EQ(Append(engine.get(), "ab qz", STRING_INPUT), 4);
  EXPECT_THAT(Units(*engine), ElementsAre("b", "a", "q", "z"));
}

// With viterbi_nbest_size left at 0 the language model stays unloaded even though its data setting
// is present; with 1 it loads once at Initialize.
TEST_F(HmmEngineTest, LanguageModelLoadsOnlyWithViterbiSearch) {
  EnrollModel("lm", kLanguageModelType);
  UseSetting(proto::LANGUAGE_MODEL_DATA_SETTING, DataIds({"lm"}));
  {
    std::unique_ptr<HmmEngine> engine = EngineWith(BaseSetting());  // field 38 = 0
    engine->RefreshData();
    EXPECT_EQ(engine->language_model(), nullptr);
    EXPECT_EQ(CountingLanguageModel::loads(), 0);
  }
  proto::DecoderSetting setting = BaseSetting();
  setting.set_viterbi_nbest_size(1);
  std::unique_ptr<HmmEngine> engine = EngineWith(setting);
  const DataModelInterface* first = engine->language_model();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CountingLanguageModel::loads(), 1);

  // Neither the data nor the setting changed, so the refresh keeps the held model and the load
  // count stays 1.
  engine->RefreshData();
  EXPECT_EQ(engine->language_model(), first);
  EXPECT_EQ(CountingLanguageModel::loads(), 1);

  EnrollModel("lm", kLanguageModelType);  // replaces the data: the held model turns obsolete
  engine->RefreshData();
  EXPECT_EQ(CountingLanguageModel::loads(), 2);
  const DataModelInterface* second = engine->language_model();
  ASSERT_NE(second, nullptr);

  // A new id through a changed data setting also triggers a load, making 3 in all.
  EnrollModel("lm2", kLanguageModelType);
  UseSetting(proto::LANGUAGE_MODEL_DATA_SETTING, DataIds({"lm2"}));
  engine->RefreshData();
  EXPECT_EQ(CountingLanguageModel::loads(), 3);
  EXPECT_NE(engine->language_model(), nullptr);
}

// Every data setting gets the same unparsable bytes. Each one must log its own line; the emoji and
// annotation lines end with those bytes in octal-escaped form.
TEST_F(HmmEngineTest, BadDataSettingsLogTheirLine) {
  const std::string bad = "\xff\x01";
  struct Case {
    proto::SettingType type;
    std::string line;
  };
  const std::vector<Case> cases = {
      {proto::LANGUAGE_MODEL_DATA_SETTING, "Parsing language model setting failed."},
      {proto::TWIDDLER_DATA_SETTING, "Parsing twiddler setting failed."},
      {proto::PREDICTION_LANGUAGE_MODEL_DATA_SETTING,
       "Parsing prediction language model setting failed."},
      {proto::EMOJI_DICTIONARY_DATA_SETTING, "Parsing emoji dictionary setting failed: \\377\\001"},
      {proto::BLACKLIST_DATA_SETTING, "Parsing blacklist setting failed."},
      {proto::TOKEN_LANGUAGE_MODEL_DATA_SETTING, "Parsing token language model setting failed."},
      {proto::ANNOTATION_DICTIONARY_DATA_SETTING,
       "Parsing annotation dictionary setting failed: \\377\\001"},
      {proto::PREDICTION_NGRAM_MODEL_DATA_SETTING,
       "Parsing prediction ngram model data setting failed."},
  };
  // The settings are enrolled before NewEngine, so all the parse errors are logged during
  // Initialize, inside the collector's scope.
  for (const Case& c : cases) UseSetting(c.type, bad);
  UseSetting(proto::PHONETIC_MAPPINGS_SETTING, bad);
  proto::DecoderSetting setting = BaseSetting();
  // nbest 1 is needed so that the language model setting is actually read and can log its parse
  // error.
  setting.set_viterbi_nbest_size(1);
  UseDecoderSetting(setting);

  testing_util::ScopedLogCollector log;
  std::unique_ptr<HmmEngine> engine = NewEngine();
  const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
  std::vector<std::string> lines;
  for (const Case& c : cases) {
    EXPECT_THAT(errors, Contains(c.line)) << c.type;
    lines.push_back(c.line);
  }
  // Nothing else: the phonetic mappings setting (27) is ignored.
  EXPECT_THAT(errors, Each(AnyOfArray(lines)));
  EXPECT_TRUE(engine->initialized());
  EXPECT_EQ(engine->language_model(), nullptr);
  EXPECT_EQ(engine->emoji_dictionary(), nullptr);
}

// A language model id of another model kind, a polyphone dictionary of another kind and a
// blacklist id that was never enrolled each log an error and leave that model null, while the
// engine stays initialized and accepts input.
TEST_F(HmmEngineTest, ModelsMissingOrOfAnotherKindCountAsNone) {
  EnrollModel("other", kOtherModelType);
  UseSetting(proto::LANGUAGE_MODEL_DATA_SETTING, DataIds({"other"}));
  UseSetting(proto::BLACKLIST_DATA_SETTING, DataIds({"missing"}));
  proto::DecoderSetting setting = BaseSetting();
  setting.set_viterbi_nbest_size(1);
  setting.set_polyphone_dictionary_data_id("other");
  UseDecoderSetting(setting);

  testing_util::ScopedLogCollector log;
  std::unique_ptr<HmmEngine> engine = NewEngine();
  const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
  EXPECT_THAT(errors, Contains(HasSubstr("not a language model")));
  EXPECT_THAT(errors, Contains(HasSubstr("not a polyphone dictionary")));
  EXPECT_THAT(errors, Contains(HasSubstr("\"missing\"")));
  EXPECT_TRUE(engine->initialized());
  EXPECT_EQ(engine->language_model(), nullptr);
  EXPECT_EQ(engine->polyphone_dictionary(), nullptr);
  EXPECT_EQ(engine->blacklist(), nullptr);
  EXPECT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
}

// A user dictionary enrolled under "user_dictionary" becomes decoding dictionary index 0; a
// candidate limit for an id outside the decoding dictionaries is dropped instead of taking a slot.
TEST_F(HmmEngineTest, CandidateLimitsOfUnknownDataSourcesAreIgnored) {
  user_dictionary_testing::FileOptions options;
  options.dictionary_count = 10;
  MemoryChunk chunk;
  // One entry "ni" -> "you" with value 5; dictionary_count 10 is a fixture file option and does
  // not affect the limits checked here.
  const std::string bytes = user_dictionary_testing::FileOf({{"ni", "you", 5}}, options);
  ASSERT_TRUE(memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk));
  DataInfo info(proto::SPECIFIED_TYPE_NAME, chunk);
  info.type_name = "DoubleTrieUserDictionary";
  ASSERT_TRUE(data_manager_.EnrollData("user_dictionary", info));
  proto::DictionaryDataSetting dictionaries;
  proto::DictionaryDataSetting::Item* item = dictionaries.add_item();
  item->set_dictionary_type(proto::DictionaryDataSetting::USER_DICTIONARY);
  item->set_data_id("user_dictionary");
  item->set_data_source(proto::USER_DICTIONARY);
  UseSetting(proto::DECODING_DICTIONARY_DATA_SETTING, dictionaries.SerializeAsString());

  proto::DecoderSetting setting = BaseSetting();
  for (const auto& [id, limit] : std::vector<std::pair<std::string, int>>{
           {"unknown", 3}, {"user_dictionary", 2}}) {
    proto::CandidateLimitByDataSource* entry = setting.add_candidate_limit_by_data_source();
    entry->set_data_id(id);
    entry->set_max_candidates(limit);
  }
  std::unique_ptr<HmmEngine> engine = EngineWith(setting);
  ASSERT_NE(engine->candidate_list(), nullptr);
  // Only the known source (index 0) has a limit.
  EXPECT_THAT(engine->candidate_list()->count_limits(), ElementsAre(2));
}

// The "user" settings give max length 5 and no token language model; after ResetUserId("other")
// the engine reads that user's setting (9) and loads its token language model, still with the
// token decoder built once.
TEST_F(HmmEngineTest, ResetUserIdAppliesTheOtherUsersSettings) {
  UseDecoderSetting(BaseSetting(5));
  UseDecoderSetting(BaseSetting(9), "other");
  EnrollModel("lm", kLanguageModelType);
  UseSetting(proto::TOKEN_LANGUAGE_MODEL_DATA_SETTING, DataIds({"lm"}), "other");
  std::unique_ptr<HmmEngine> engine = NewEngine();
  EXPECT_EQ(engine->decoder_setting().max_input_length(), 5);
  EXPECT_EQ(engine->token_language_model(), nullptr);

  engine->ResetUserId("other");
  EXPECT_EQ(engine->decoder_setting().max_input_length(), 9);
  EXPECT_NE(engine->token_language_model(), nullptr);
  EXPECT_EQ(Calls().creations, 1);
}

// Each case splits "ab cd" at the space. Without word tokens the space becomes a word separator at
// vertex 2. With word tokens only vertex 0 stays a word separator. With word boundary tokens as
// well, every word is wrapped in "{" and "}", which makes 8 vertices.
TEST_F(HmmEngineTest, AppendStringSplitsAtSpaces) {
  struct Case {
    bool word_tokens;     // field 60
    bool word_boundaries; // field 69
    std::vector<std::string> units;
    std::vector<int> word_separators;
  };
  for (const Case& c : std::vector<Case>{
           {false, false, {"a", "b", "c", "d"}, {0, 2}},
           {false, true, {"a", "b", "c", "d"}, {0, 2}},
           {true, false, {"a", "b", "c", "d"}, {0}},
           {true, true, {"{", "a", "b", "}", "{", "c", "d", "}"}, {0}},
       }) {
    proto::DecoderSetting setting = BaseSetting();
    setting.set_word_based_input(c.word_tokens);
    setting.set_insert_word_boundary_tokens(c.word_boundaries);
    std::unique_ptr<HmmEngine> engine = EngineWith(setting);
    EXPECT_EQ(Append(engine.get(), "ab cd", STRING_INPUT), static_cast<int>(c.units.size()));
    EXPECT_EQ(Units(*engine), c.units);
    std::vector<int> separators;
    for (int v = 0; v <= static_cast<int>(c.units.size()); ++v) {
      if (engine->GetSeparator(v) == SeparatorManager::WORD_SEPARATOR) separators.push_back(v);
    }
    EXPECT_EQ(separators, c.word_separators) << c.word_tokens << c.word_boundaries;
    // pending_decode_start equal to vertex_count means decoding has caught up with every appended
    // vertex.
    EXPECT_EQ(engine->pending_decode_start(), engine->input_lattice().vertex_count());
  }
}

// Spaces only: the split leaves no character, so the answer is 0, no vertex is added and no
// decoding runs.
TEST_F(HmmEngineTest, AppendStringOfSpacesChangesNothing) {
  std::unique_ptr<HmmEngine> engine = EngineWith(BaseSetting());
  EXPECT_EQ(Append(engine.get(), "   ", STRING_INPUT), 0);
  EXPECT_EQ(engine->input_lattice().vertex_count(), 0);
  EXPECT_THAT(Calls().decoded_from, IsEmpty());
}

// With max length 3, "abcd" would end at vertex 4 and is refused whole; after "x" (vertex 1),
// "abc" would reach 4 and is refused, while "ab" reaches exactly 3.
TEST_F(HmmEngineTest, AppendStringIsAllOrNothing) {
  std::unique_ptr<HmmEngine> engine = EngineWith(BaseSetting(3));
  EXPECT_EQ(Append(engine.get(), "abcd", STRING_INPUT), -1);
  EXPECT_THAT(Units(*engine), IsEmpty());

  EXPECT_EQ(Append(engine.get(), "x"), 1);
  EXPECT_EQ(Append(engine.get(), "abc", STRING_INPUT), -1);
  EXPECT_THAT(Units(*engine), ElementsAre("x"));
  EXPECT_EQ(Append(engine.get(), "ab", STRING_INPUT), 3);
  EXPECT_THAT(Units(*engine), ElementsAre("x", "a", "b"));
  EXPECT_EQ(Append(engine.get(), "c"), -1);  // the last vertex reached field 13
}

// An empty alternatives vector and STRING_INPUT with two strings are both refused. Two
// NORMAL_INPUT alternatives share one vertex as two in-edges into vertex 1.
TEST_F(HmmEngineTest, AppendRefusesEmptyInputsAndSeveralStrings) {
  std::unique_ptr<HmmEngine> engine = EngineWith(BaseSetting());
  EXPECT_EQ(engine->Append({}, NORMAL_INPUT), -1);
  EXPECT_EQ(engine->Append({ScoredInput("a", 0.0f), ScoredInput("b", 0.0f)}, STRING_INPUT), -1);
  EXPECT_EQ(engine->Append({ScoredInput("a", 0.0f), ScoredInput("e", -2.0f)}, NORMAL_INPUT), 1);
  EXPECT_EQ(engine->input_lattice().in_edges(1)->size(), 2u);
}

// The configured length is far above the vertex range, so the engine caps it. Vertices 0 to 32766
// exist after 32766 appends, giving vertex_count 32767.
TEST_F(HmmEngineTest, InputLengthAboveTheVertexRangeIsCapped) {
  std::unique_ptr<HmmEngine> engine = EngineWith(BaseSetting(1 << 30));
  engine->BeginBatchEditing();  // appends only: no decoding of 32766 vertices
  for (int i = 1; i <= 32766; ++i) ASSERT_EQ(Append(engine.get(), "a"), i);
  // One more would make the last vertex 0x7fff, which stands for "the last vertex".
  EXPECT_EQ(Append(engine.get(), "a"), -1);
  EXPECT_EQ(engine->input_lattice().vertex_count(), 32767);
}

// Vertex 0 starts as a word separator. After the append only vertex 1 exists as a gap, so vertex 2
// lies past the last vertex and reads NO_SEPARATOR.
TEST_F(HmmEngineTest, Separators) {
  std::unique_ptr<HmmEngine> engine = EngineWith(BaseSetting());
  EXPECT_EQ(engine->GetSeparator(0), SeparatorManager::WORD_SEPARATOR);
  ASSERT_EQ(Append(engine.get(), "a"), 1);
  // Clearing the record isolates the decoding caused by the separator change from the decoding
  // caused by the append.
  Calls().decoded_from.clear();

  EXPECT_TRUE(engine->SetTokenSeparator(1));
  EXPECT_TRUE(engine->HasTokenSeparator(1));
  EXPECT_TRUE(engine->HasTokenSeparator(kLast));
  // Setting a token separator at vertex 1 re-decodes, and the recorded DecodeFrom starts at 2.
  EXPECT_THAT(Calls().decoded_from, ElementsAre(2));

  EXPECT_TRUE(engine->SetTokenSeparator(1));  // the stored level again: no decoding
  EXPECT_THAT(Calls().decoded_from, ElementsAre(2));

  EXPECT_FALSE(engine->SetTokenSeparator(2));  // past the last vertex
  EXPECT_FALSE(engine->HasTokenSeparator(2));
  EXPECT_FALSE(engine->SetSeparator(-1, SeparatorManager::WORD_SEPARATOR));
  EXPECT_EQ(engine->GetSeparator(2), SeparatorManager::NO_SEPARATOR);

  EXPECT_TRUE(engine->RemoveTokenSeparator(1));
  EXPECT_FALSE(engine->HasTokenSeparator(1));
  EXPECT_FALSE(engine->HasTokenSeparator(0));  // a word separator is not a token separator

  // A reset keeps vertex 0 a word start.
  engine->Reset();
  EXPECT_EQ(engine->GetSeparator(0), SeparatorManager::WORD_SEPARATOR);
}

// Delete removes only a suffix and needs the range end to be the last vertex: {1, 3} ends before
// vertex 5, start -1 is invalid, and start 6 lies past the last vertex.
TEST_F(HmmEngineTest, DeleteRemovesASuffixOnly) {
  std::unique_ptr<HmmEngine> engine = EngineWith(BaseSetting());
  ASSERT_EQ(Append(engine.get(), "abcde", STRING_INPUT), 5);

  EXPECT_FALSE(engine->Delete({1, 3}));
  EXPECT_FALSE(engine->Delete({-1, kLast}));
  EXPECT_FALSE(engine->Delete({6, kLast}));
  EXPECT_THAT(Units(*engine), ElementsAre("a", "b", "c", "d", "e"));

  EXPECT_TRUE(engine->Delete({2, kLast}));
  EXPECT_THAT(Units(*engine), ElementsAre("a", "b"));
  EXPECT_EQ(engine->input_lattice().vertex_count(), 3);

  // Here 2 is the literal last vertex, so it is accepted just as kLast would be, and the lattice
  // empties.
  EXPECT_TRUE(engine->Delete({0, 2}));
  EXPECT_THAT(Units(*engine), IsEmpty());
  EXPECT_EQ(Append(engine.get(), "x"), 1);
  // The next append after emptying is vertex 1 and is decoded at once, so nothing stays pending
  // and pending_decode_start is 2.
  EXPECT_EQ(engine->pending_decode_start(), 2);
}

// The three appends inside the batch record no DecodeFrom; EndBatchEditing decodes once from the
// first new vertex, 1. Later appends decode one by one again, starting at 4.
TEST_F(HmmEngineTest, BatchEditingDecodesOnceAtTheEnd) {
  std::unique_ptr<HmmEngine> engine = EngineWith(BaseSetting());
  engine->BeginBatchEditing();
  EXPECT_TRUE(engine->batch_editing());
  EXPECT_EQ(Append(engine.get(), "a"), 1);
  EXPECT_EQ(Append(engine.get(), "b"), 2);
  EXPECT_EQ(Append(engine.get(), "c"), 3);
  EXPECT_THAT(Calls().decoded_from, IsEmpty());

  engine->EndBatchEditing();
  EXPECT_FALSE(engine->batch_editing());
  EXPECT_THAT(Calls().decoded_from, ElementsAre(1));
  EXPECT_EQ(engine->pending_decode_start(), 4);

  EXPECT_EQ(Append(engine.get(), "d"), 4);
  EXPECT_THAT(Calls().decoded_from, ElementsAre(1, 4));
  EXPECT_EQ(engine->pending_decode_start(), 5);
}

// With lazy decoding the token decoder still runs for each append (1, then 2), but
// pending_decode_start stays at 1 because the later stages are deferred.
TEST_F(HmmEngineTest, LazyDecodingStopsAfterTheTokenLattice) {
  proto::DecoderSetting setting = BaseSetting();
  setting.set_lazy_decoding(true);  // field 12
  std::unique_ptr<HmmEngine> engine = EngineWith(setting);
  EXPECT_EQ(Append(engine.get(), "a"), 1);
  EXPECT_EQ(Append(engine.get(), "b"), 2);
  EXPECT_THAT(Calls().decoded_from, ElementsAre(1, 2));
  // The later stages still wait for the first appended vertex.
  EXPECT_EQ(engine->pending_decode_start(), 1);
}

// An edge may end at the last vertex or one past it: 1->2 creates vertex 2, 0->2 adds a second
// in-edge to 2, and 0->5 is refused because 5 is more than one past 2.
TEST_F(HmmEngineTest, AddInputEdgeExtendsTheLattice) {
  std::unique_ptr<HmmEngine> engine = EngineWith(BaseSetting());
  ASSERT_EQ(Append(engine.get(), "a"), 1);
  EXPECT_EQ(engine->AddInputEdge(1, 2, ScoredInput("b", -1.0f), NORMAL_INPUT), 2);
  EXPECT_EQ(engine->AddInputEdge(0, 2, ScoredInput("ab", -1.0f), NORMAL_INPUT), 2);
  EXPECT_EQ(engine->AddInputEdge(0, 5, ScoredInput("x", -1.0f), NORMAL_INPUT), -1);
  EXPECT_EQ(engine->input_lattice().in_edges(2)->size(), 2u);
  EXPECT_EQ(engine->pending_decode_start(), 3);
}

// {kLast, kLast} on an empty lattice opens the bulk input at vertex 0; the bulk vertices are
// decoded at once, so nothing is left pending.
TEST_F(HmmEngineTest, BulkInputOpensAndAnAppendClosesIt) {
  std::unique_ptr<HmmEngine> engine = EngineWith(BaseSetting());
  const std::vector<ScoredTokenSequence> sequences = {
      ScoredTokenSequence{{{"ab", 26}, {"c", 26}}, -1.0f, -1.0f}};
  const Range range = engine->BulkInput(sequences, {kLast, kLast});
  EXPECT_EQ(range.start, 0);
  EXPECT_GT(range.end, 0);
  EXPECT_EQ(engine->bulk_input_start(), 0);
  EXPECT_EQ(engine->pending_decode_start(), engine->input_lattice().vertex_count());

  const int last = static_cast<int>(engine->input_lattice().vertex_count()) - 1;
  // A plain append after the bulk vertices closes the open bulk input, so bulk_input_start turns
  // to -1.
  EXPECT_EQ(Append(engine.get(), "d"), last + 1);
  EXPECT_EQ(engine->bulk_input_start(), -1);

  // Empty sequences are refused with (-1, -1).
  const Range refused = engine->BulkInputTargetTokens({}, {kLast, kLast});
  EXPECT_EQ(refused.start, -1);
  EXPECT_EQ(refused.end, -1);
}

// Adds token data, a language model and Viterbi settings to the base setting so that appends
// produce token, state and word lattices and candidates.
class HmmEngineDecodingTest : public HmmEngineTest {
 protected:
  // Tokens no word dictionary explains.
  static constexpr uint64_t kUnknownTokenBit = uint64_t{1} << 28;

  // Tokens "a", "b", "ab" and the word tokens, a language model, and a decoder setting whose
  // unknown-word decoder makes a state of every token path, searched by the Viterbi decoder;
  // the candidate list keeps up to five path candidates.
  proto::DecoderSetting DecodingSetting() {
    // "c" (id 7, no unknown bit) is the one token with a plain id and is used later for
    // normalized-string lookups; "a", "ab", "b" and the braces carry kUnknownTokenBit. Every row
    // has category 0 and language 26.
    EXPECT_TRUE(token_dictionary_testing::EnrollTrieTokenDictionary(
        &data_manager_, "tokens",
        {{"c", 7},
         {"a", kUnknownTokenBit | 1},
         {"ab", kUnknownTokenBit | 2},
         {"b", kUnknownTokenBit | 3},
         {"{", kUnknownTokenBit | 4},
         {"}", kUnknownTokenBit | 5}},
        /*category=*/0,
        /*language=*/26));
    proto::TokenDictionaryDataSetting tokens;
    tokens.add_data_id("tokens");
    UseSetting(proto::TOKEN_DICTIONARY_DATA_SETTING, tokens.SerializeAsString());
    EnrollModel("lm", kLanguageModelType);
    UseSetting(proto::LANGUAGE_MODEL_DATA_SETTING, DataIds({"lm"}));
    proto::DecoderSetting setting = BaseSetting();
    // The in-edge and top-edge caps are set above what two- to four-character input creates;
    // max_state_top_in_edges and viterbi_nbest_size are changed per case in
    // ViterbiStageFollowsNBestAndStatesPerVertex.
    setting.set_max_token_lattice_in_edges(8);
    setting.set_max_state_lattice_in_edges(8);
    setting.set_viterbi_nbest_size(2);
    setting.set_max_state_top_in_edges(4);
    setting.set_max_multi_token_candidates(5);
    setting.add_sub_state_decoder_setting()->set_type(
        proto::SubStateDecoderSetting::UNKNOWN_STATE_DECODER);
    return setting;
  }
};

// "ab" runs through each stage: the token and state lattices grow past 2 vertices, and the Viterbi
// search reaches a best path ending at 2 with frontier 3.
TEST_F(HmmEngineDecodingTest, CascadeReachesTheViterbiSearch) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  ASSERT_NE(engine->language_model(), nullptr);
  EXPECT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
  EXPECT_GT(engine->token_decoder()->lattice().vertex_count(), 2);
  EXPECT_GT(engine->state_decoder()->state_lattice().vertex_count(), 2);
  EXPECT_TRUE(engine->viterbi_decoder().HasBestPathEndAt(2));
  EXPECT_EQ(engine->viterbi_frontier(), 3);
  EXPECT_EQ(engine->pending_decode_start(), 3);

  // Deleting from vertex 1 removes the best path at 2 and pulls the frontier back to 2 or less;
  // appending "b" again rebuilds it.
  EXPECT_TRUE(engine->Delete({1, kLast}));
  EXPECT_FALSE(engine->viterbi_decoder().HasBestPathEndAt(2));
  EXPECT_LE(engine->viterbi_frontier(), 2);
  EXPECT_EQ(Append(engine.get(), "b"), 2);
  EXPECT_TRUE(engine->viterbi_decoder().HasBestPathEndAt(2));
}

TEST_F(HmmEngineDecodingTest, ViterbiStageFollowsNBestAndStatesPerVertex) {
  struct Case {
    int nbest;            // field 38
    int states_per_vertex;  // field 41
    bool best_path;
    int frontier;
  };
  // nbest 2 with 4 states per vertex finds a best path; 0 states per vertex still moves the
  // frontier to 3 but finds no path; nbest 0 leaves the frontier at 0. In every case
  // pending_decode_start reaches 3.
  for (const Case& c : std::vector<Case>{{2, 4, true, 3}, {2, 0, false, 3}, {0, 4, false, 0}}) {
    proto::DecoderSetting setting = DecodingSetting();
    setting.set_viterbi_nbest_size(c.nbest);
    setting.set_max_state_top_in_edges(c.states_per_vertex);
    std::unique_ptr<HmmEngine> engine = EngineWith(setting);
    EXPECT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
    EXPECT_EQ(engine->viterbi_decoder().HasBestPathEndAt(2), c.best_path) << c.nbest;
    EXPECT_EQ(engine->viterbi_frontier(), c.frontier) << c.nbest << " " << c.states_per_vertex;
    EXPECT_EQ(engine->pending_decode_start(), 3);
  }
}

// A layout with the space bar at x = 10 and "n" at `n_x` (side by side at 30), keys 20 pixels
// wide.
std::string SpaceAndNLayout(float n_x = 30.0f) {
  proto::KeyboardLayoutSetting setting;
  auto* layout = setting.mutable_keyboard_layout();
  layout->set_default_key_width(20.0f);
  layout->set_default_key_height(20.0f);
  layout->set_x_dpi(254.0f);
  layout->set_y_dpi(254.0f);
  for (const auto& [code, x] : std::vector<std::pair<int, float>>{{' ', 10.0f}, {'n', n_x}}) {
    Key* key = layout->add_keys();
    key->set_code_point(code);
    key->set_x(x);
    key->set_y(10.0f);
  }
  return setting.SerializeAsString();
}

// x 22 is 12 from the space bar's centre and 8 from "n". With word-based input the touch adds "}"
// (1->2) and "{" (2->3) for a word break, plus "n" over 1->3 as the alternative, and answers 3.
TEST_F(HmmEngineTest, TouchNearTheSpaceBarAddsWordBoundaries) {
  UseSetting(proto::KEYBOARD_LAYOUT_SETTING, SpaceAndNLayout());
  proto::DecoderSetting setting = BaseSetting();
  setting.set_word_based_input(true);
  std::unique_ptr<HmmEngine> engine = EngineWith(setting);
  ASSERT_EQ(Append(engine.get(), "a"), 1);

  TouchPoint point;
  point.set_x(22.0f);
  point.set_y(10.0f);
  point.set_code_point('n');
  EXPECT_EQ(engine->AppendTouchPoint(point), 3);

  const auto& lattice = engine->input_lattice();
  std::vector<std::tuple<std::string, int, int>> edges;
  for (int16_t v = 2; v <= 3; ++v) {
    for (uint32_t i = 0; lattice.in_edge_at(v, i) != nullptr; ++i) {
      const InputEdge* edge = lattice.in_edge_at(v, i);
      edges.emplace_back(edge->input, edge->start_vertex, edge->end_vertex);
    }
  }
  EXPECT_THAT(edges, ::testing::UnorderedElementsAre(std::make_tuple("}", 1, 2),
                                                     std::make_tuple("{", 2, 3),
                                                     std::make_tuple("n", 1, 3)));
  EXPECT_EQ(engine->pending_decode_start(), 4);
}

// x 38 is 28 from the space bar's centre, so only "n" is appended, as vertex 1.
TEST_F(HmmEngineTest, TouchAwayFromTheSpaceBarAppendsItsKeys) {
  UseSetting(proto::KEYBOARD_LAYOUT_SETTING, SpaceAndNLayout());
  std::unique_ptr<HmmEngine> engine = EngineWith(BaseSetting());
  TouchPoint point;
  point.set_x(38.0f);
  point.set_y(10.0f);
  point.set_code_point('n');
  EXPECT_EQ(engine->AppendTouchPoint(point), 1);
  EXPECT_THAT(Units(*engine), ElementsAre("n"));
}

// x 8 hits the space bar and "n" is 82 away. With word tokens the touch appends "}" and "{" as
// vertices 2 and 3; without them nothing is left to append and it answers -1.
TEST_F(HmmEngineTest, TouchOfTheSpaceBarAloneAddsOnlyWordBoundaries) {
  UseSetting(proto::KEYBOARD_LAYOUT_SETTING, SpaceAndNLayout(/*n_x=*/90.0f));
  TouchPoint point;
  point.set_x(8.0f);
  point.set_y(10.0f);
  point.set_code_point(' ');
  for (bool word_tokens : {false, true}) {
    proto::DecoderSetting setting = BaseSetting();
    setting.set_word_based_input(word_tokens);
    std::unique_ptr<HmmEngine> engine = EngineWith(setting);
    ASSERT_EQ(Append(engine.get(), "a"), 1);
    if (word_tokens) {
      EXPECT_EQ(engine->AppendTouchPoint(point), 3);
      EXPECT_THAT(Units(*engine), ElementsAre("a", "}", "{"));
    } else {
      // Nothing to add: no vertex 2 is answered.
      EXPECT_EQ(engine->AppendTouchPoint(point), -1);
      EXPECT_THAT(Units(*engine), ElementsAre("a"));
    }
  }
}

// Before any decoder setting each selection, fill and withdrawal is refused, and each getter
// answers its bad-index default, including 0 for the highlighted candidate and (0, 0) for the
// converted range.
TEST_F(HmmEngineTest, WithoutDecoderSettingFillsFailAndGettersAnswerDefaults) {
  std::unique_ptr<HmmEngine> engine = NewEngine();
  ASSERT_FALSE(engine->initialized());
  EXPECT_FALSE(engine->FillCandidateList({0, kLast}));
  EXPECT_FALSE(engine->SelectRange({0, kLast}));
  EXPECT_FALSE(engine->SelectRangeText({0, kLast}, "a"));
  EXPECT_FALSE(engine->FillTokenCandidateList({0, kLast}));
  EXPECT_FALSE(engine->FillPredictionCandidateList());
  EXPECT_FALSE(engine->SelectCandidate(0));
  EXPECT_FALSE(engine->DeleteCandidate(0));
  EXPECT_FALSE(engine->HighlightCandidate(0));
  EXPECT_FALSE(engine->SelectTokenCandidate(0));
  Token token;
  EXPECT_EQ(engine->SelectTokens({&token}), 0);
  EXPECT_FALSE(engine->UnconvertSegments({0, 1}));
  EXPECT_FALSE(engine->UnselectTokens({0, 1}));

  EXPECT_EQ(engine->GetSegmentCount(), 0);
  EXPECT_EQ(engine->GetSegment(0), nullptr);
  EXPECT_EQ(Ends(engine->GetConvertedSegmentsRange()), std::make_pair(0, 0));
  EXPECT_EQ(engine->GetTokenCandidateCount(), 0);
  EXPECT_EQ(engine->GetTokenCandidateString(0), "");
  EXPECT_EQ(Ends(engine->GetTokenCandidateRange(0)), std::make_pair(-1, -1));
  EXPECT_EQ(engine->GetCandidateCount(), 0);
  EXPECT_EQ(engine->GetHighlightedCandidate(), 0);
  EXPECT_EQ(engine->GetCandidateString(0), "");
  EXPECT_EQ(engine->GetCandidateAnnotation(0), "");
  EXPECT_EQ(engine->GetCandidateRankingScore(0), 0.0f);
  EXPECT_EQ(engine->GetCandidateChannelScore(0), 0.0f);
  EXPECT_EQ(engine->GetCandidateWordScore(0), 0.0f);
  EXPECT_EQ(Ends(engine->GetCandidateRange(0)), std::make_pair(-1, -1));
  EXPECT_EQ(engine->GetCandidateType(0), 0);
  EXPECT_EQ(engine->GetCandidateSegmentCount(0), 0);
  EXPECT_EQ(engine->GetCandidateSegment(0, 0), nullptr);
  EXPECT_EQ(engine->GetCandidateTokenCount(0), 0);
  EXPECT_EQ(engine->GetCandidateToken(0, 0), nullptr);
  EXPECT_EQ(engine->GetCandidateTokenFeatureCount(0, 1), 0);
  EXPECT_FALSE(engine->IsCandidateCorrected(0));
  EXPECT_FALSE(engine->IsCandidateDuplicated(0));
  EXPECT_FALSE(engine->IsCandidateFromSingleDataSource(0));
  EXPECT_EQ(engine->GetCandidatePrimaryDataSource(0), -1);
  EXPECT_EQ(engine->GetCandidateDataSourceMask(0), 0u);
  EXPECT_EQ(engine->GetPredictionCandidateCount(), 0);
  EXPECT_EQ(engine->GetPredictionCandidateString(0), "");
  EXPECT_EQ(engine->GetPredictionCandidateDataSourceMask(0), 0u);
  EXPECT_EQ(engine->GetPredictionCandidateContextLength(0), 0u);
  EXPECT_EQ(engine->GetPredictionCandidateContextWordCount(0), 0u);
}

// A default InputUnit has no edge and reads "" either way; with an edge, false reads the edge's
// input ("e") and true reads its second string ("w").
TEST(InputUnitTest, GetStringReadsTheEdgeOrNothing) {
  EXPECT_EQ(InputUnit().GetString(false), "");
  EXPECT_EQ(InputUnit().GetString(true), "");
  const InputEdge edge(0.0f, 0.0f, /*confident=*/false, NORMAL_INPUT, "e", "w", 0, 1);
  const InputUnit unit(&edge);
  EXPECT_EQ(unit.GetString(false), "e");
  EXPECT_EQ(unit.GetString(true), "w");
}

// The candidate texts of a filled engine, best first.
std::vector<std::string> CandidateStrings(const HmmEngine& engine) {
  std::vector<std::string> texts;
  for (int i = 0; i < engine.GetCandidateCount(); ++i) {
    texts.push_back(engine.GetCandidateString(i));
  }
  return texts;
}

// Appending "ab" gives the whole word "ab" first and the one-letter "a" second; each engine
// ranking score equals the list's own and is negative.
TEST_F(HmmEngineDecodingTest, FillAfterAWordRanksItsConversions) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  ASSERT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
  ASSERT_TRUE(engine->FillCandidateList({0, 2}));
  const int count = engine->GetCandidateCount();
  ASSERT_GT(count, 0);
  // The conversion of the whole word ranks before the one of its first letter.
  EXPECT_THAT(CandidateStrings(*engine), ElementsAre("ab", "a"));
  const CandidateList& list = *engine->candidate_list();
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(engine->GetCandidateRankingScore(i), list.GetCandidateRankingScore(i)) << i;
    EXPECT_LT(engine->GetCandidateRankingScore(i), 0.0f) << i;
  }

  // Bad indices.
  EXPECT_EQ(engine->GetCandidateString(-1), "");
  EXPECT_EQ(engine->GetCandidateString(count), "");
  EXPECT_EQ(engine->GetCandidateRankingScore(-1), 0.0f);
  EXPECT_EQ(engine->GetCandidateRankingScore(count), 0.0f);

  // The last vertex stands for the same range.
  ASSERT_TRUE(engine->FillCandidateList({0, kLast}));
  EXPECT_EQ(engine->GetCandidateCount(), count);
}

// {2, 2} is empty and the other three ranges are invalid; each failed fill still empties the list.
// After Reset no state ends at vertex 0, so even the whole range fails.
TEST_F(HmmEngineDecodingTest, FillOfAnEmptyOrInvalidRangeFailsAndEmptiesTheList) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  ASSERT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
  ASSERT_TRUE(engine->FillCandidateList({0, 2}));
  for (const Range& range : std::vector<Range>{{2, 2}, {0, -1}, {-1, 2}, {2, 1}}) {
    EXPECT_FALSE(engine->FillCandidateList(range)) << range.start << " " << range.end;
    EXPECT_EQ(engine->GetCandidateCount(), 0) << range.start << " " << range.end;
  }
  // Nothing appended: no state ends anywhere.
  engine->Reset();
  EXPECT_FALSE(engine->FillCandidateList({0, kLast}));
}

// End 5 lies past vertex 2. Without clamping the fill is refused; with clamping the range is cut
// back to 2 and yields candidates.
TEST_F(HmmEngineDecodingTest, EndBeyondTheStateLatticeIsRefusedOrCutBack) {
  for (bool clamp : {false, true}) {
    proto::DecoderSetting setting = DecodingSetting();
    setting.set_clamp_range_to_state_lattice(clamp);  // field 50
    std::unique_ptr<HmmEngine> engine = EngineWith(setting);
    ASSERT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
    EXPECT_EQ(engine->FillCandidateList({0, 5}), clamp);
    EXPECT_EQ(engine->GetCandidateCount() > 0, clamp);
  }
}

// The list itself always holds "{ab}". The engine strips the braces only in the case whose braces
// came from word boundary insertion around "ab"; when the typed text holds the braces, they stay
// in the shown string.
TEST_F(HmmEngineDecodingTest, WordTokensAreStrippedFromCandidatesWhenTheInputCarriesThem) {
  struct Case {
    bool word_tokens;      // field 60
    bool word_boundaries;  // field 69
    std::string typed;
    std::string best;
  };
  for (const Case& c : std::vector<Case>{{true, true, "ab", "ab"},
                                         {true, false, "{ab}", "{ab}"},
                                         {false, false, "{ab}", "{ab}"}}) {
    proto::DecoderSetting setting = DecodingSetting();
    setting.set_word_based_input(c.word_tokens);
    setting.set_insert_word_boundary_tokens(c.word_boundaries);
    std::unique_ptr<HmmEngine> engine = EngineWith(setting);
    // Four vertices in each case: "{", "a", "b", "}", either inserted by the engine or typed.
    ASSERT_EQ(Append(engine.get(), c.typed, STRING_INPUT), 4) << c.typed;
    ASSERT_TRUE(engine->FillCandidateList({0, 4})) << c.typed;
    const CandidateList& list = *engine->candidate_list();
    EXPECT_EQ(list.GetCandidateString(list.candidates()[0]), "{ab}") << c.typed;
    EXPECT_EQ(engine->GetCandidateString(0), c.best) << c.typed;
  }
}

// With "ab" the list holds two candidates: the Viterbi path "a"+"b" over (0, 2) and "a" over (0,
// 1). Out-of-range token and segment indices answer null.
TEST_F(HmmEngineDecodingTest, CandidateQueriesOfAFilledList) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  ASSERT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
  ASSERT_TRUE(engine->FillCandidateList({0, 2}));
  ASSERT_EQ(engine->GetCandidateCount(), 2);
  const int bad = engine->GetCandidateCount();

  // Candidate 0: the Viterbi path over "a" and "b".
  EXPECT_EQ(engine->GetCandidateType(0), static_cast<int>(CandidateType::VITERBI));
  EXPECT_EQ(Ends(engine->GetCandidateRange(0)), std::make_pair(0, 2));
  EXPECT_EQ(Ends(engine->GetCandidateRange(1)), std::make_pair(0, 1));
  ASSERT_EQ(engine->GetCandidateTokenCount(0), 2);
  EXPECT_EQ(engine->GetTokenString(engine->GetCandidateToken(0, 0)), "a");
  EXPECT_EQ(engine->GetTokenString(engine->GetCandidateToken(0, 1)), "b");
  EXPECT_EQ(engine->GetCandidateToken(0, 2), nullptr);
  EXPECT_EQ(engine->GetCandidateToken(0, -1), nullptr);
  EXPECT_GT(engine->GetCandidateSegmentCount(0), 0);
  EXPECT_EQ(engine->GetCandidateSegment(0, engine->GetCandidateSegmentCount(0)), nullptr);
  EXPECT_NE(engine->GetCandidateSegment(0, 0), nullptr);
  EXPECT_FALSE(engine->IsCandidateCorrected(0));
  EXPECT_EQ(engine->GetHighlightedCandidate(), 0);

  // Token features: kind 0 and kinds past the last one count nothing.
  for (int kind : {0, 8, -1}) EXPECT_EQ(engine->GetCandidateTokenFeatureCount(0, kind), 0) << kind;
  for (int kind = 1; kind <= 7; ++kind) {
    EXPECT_EQ(engine->GetCandidateTokenFeatureCount(0, kind), 0) << kind;
  }

  // Bad indices.
  for (int i : {-1, bad}) {
    EXPECT_EQ(engine->GetCandidateString(i), "") << i;
    EXPECT_EQ(engine->GetCandidateAnnotation(i), "") << i;
    EXPECT_EQ(engine->GetCandidateRankingScore(i), 0.0f) << i;
    EXPECT_EQ(engine->GetCandidateChannelScore(i), 0.0f) << i;
    EXPECT_EQ(engine->GetCandidateWordScore(i), 0.0f) << i;
    EXPECT_EQ(Ends(engine->GetCandidateRange(i)), std::make_pair(-1, -1)) << i;
    EXPECT_EQ(engine->GetCandidateType(i), 0) << i;
    EXPECT_EQ(engine->GetCandidateSegmentCount(i), 0) << i;
    EXPECT_EQ(engine->GetCandidateSegment(i, 0), nullptr) << i;
    EXPECT_EQ(engine->GetCandidateTokenCount(i), 0) << i;
    EXPECT_EQ(engine->GetCandidateToken(i, 0), nullptr) << i;
    EXPECT_EQ(engine->GetCandidateTokenFeatureCount(i, 1), 0) << i;
    EXPECT_FALSE(engine->IsCandidateCorrected(i)) << i;
    EXPECT_FALSE(engine->IsCandidateDuplicated(i)) << i;
    EXPECT_FALSE(engine->IsCandidateFromSingleDataSource(i)) << i;
    EXPECT_EQ(engine->GetCandidatePrimaryDataSource(i), -1) << i;
    EXPECT_EQ(engine->GetCandidateDataSourceMask(i), 0u) << i;
    EXPECT_FALSE(engine->SelectCandidate(i)) << i;
    EXPECT_FALSE(engine->DeleteCandidate(i)) << i;
    EXPECT_FALSE(engine->HighlightCandidate(i)) << i;
  }
  EXPECT_EQ(engine->GetCandidateCount(), 2);
  EXPECT_EQ(engine->GetDataSourceIndex("unknown"), -1);
}

// Without selections the decoding range covers all input (0, 2) and no segment is converted; the
// segments spell "ab" through tokens "a" and "b", each made of one input unit covering one vertex.
TEST_F(HmmEngineDecodingTest, SegmentsTokensAndInputUnitsOfTheComposition) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  ASSERT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
  EXPECT_EQ(Ends(engine->GetDecodingRange()), std::make_pair(0, 2));
  EXPECT_EQ(Ends(engine->GetConvertedSegmentsRange()), std::make_pair(0, 0));
  const int count = engine->GetSegmentCount();
  ASSERT_GT(count, 0);
  EXPECT_EQ(engine->GetSegment(count), nullptr);
  EXPECT_EQ(engine->GetSegment(-1), nullptr);

  std::string converted;
  std::vector<std::string> tokens;
  std::vector<std::pair<int, int>> unit_ranges;
  for (int i = 0; i < count; ++i) {
    const Segment* segment = engine->GetSegment(i);
    ASSERT_NE(segment, nullptr);
    EXPECT_FALSE(engine->IsSegmentConverted(segment));
    converted += engine->GetSegmentConvertedString(segment);
    EXPECT_EQ(engine->GetSegmentToken(segment, engine->GetSegmentTokenCount(segment)), nullptr);
    for (int j = 0; j < engine->GetSegmentTokenCount(segment); ++j) {
      const Token* token = engine->GetSegmentToken(segment, j);
      ASSERT_NE(token, nullptr);
      tokens.push_back(engine->GetTokenString(token));
      EXPECT_EQ(engine->GetTokenConfidentString(token), tokens.back());
      EXPECT_EQ(engine->GetTokenInputType(token), NORMAL_INPUT);
      // Category 0 and language 26 are the values the trie token dictionary was enrolled with in
      // DecodingSetting.
      EXPECT_EQ(engine->GetTokenCategory(token), 0);
      EXPECT_EQ(engine->GetTokenLanguage(token), 26);
      EXPECT_FALSE(engine->IsTokenSelected(token));
      EXPECT_EQ(engine->GetTokenInputUnit(token, engine->GetTokenInputUnitCount(token)), nullptr);
      for (int k = 0; k < engine->GetTokenInputUnitCount(token); ++k) {
        const InputUnit* unit = engine->GetTokenInputUnit(token, k);
        ASSERT_NE(unit, nullptr);
        unit_ranges.push_back(Ends(engine->GetInputUnitRange(unit)));
        EXPECT_EQ(engine->GetInputUnitString(unit), engine->GetInputUnitConfidentString(unit));
        EXPECT_TRUE(engine->IsInputUnitConfident(unit));
        EXPECT_FALSE(engine->IsInputUnitEmpty(unit));
      }
    }
  }
  EXPECT_EQ(converted, "ab");
  EXPECT_THAT(tokens, ElementsAre("a", "b"));
  EXPECT_THAT(unit_ranges, ElementsAre(std::make_pair(0, 1), std::make_pair(1, 2)));

  // Null objects answer the defaults.
  EXPECT_EQ(Ends(engine->GetSegmentRange(nullptr)), std::make_pair(-1, -1));
  EXPECT_EQ(engine->GetSegmentTokenCount(nullptr), 0);
  EXPECT_EQ(engine->GetTokenCategory(nullptr), -1);
  EXPECT_EQ(engine->GetTokenString(nullptr), "");
  EXPECT_EQ(Ends(engine->GetInputUnitRange(nullptr)), std::make_pair(-1, -1));
  EXPECT_TRUE(engine->IsInputUnitEmpty(nullptr));

  // While appends wait for the end of batch editing, there are no segments.
  engine->BeginBatchEditing();
  ASSERT_EQ(Append(engine.get(), "a"), 3);
  EXPECT_EQ(engine->GetSegmentCount(), 0);
  EXPECT_EQ(engine->GetSegment(0), nullptr);
  engine->EndBatchEditing();
  EXPECT_GT(engine->GetSegmentCount(), 0);
}

// A token without a value has category -1 and no normalized string; id 7 is the row "c" with
// category 0. The test expects GetTokenCategory to read 5 from an id whose bits from 29 upward
// hold 5.
TEST_F(HmmEngineDecodingTest, TokenWithoutValueHasNoCategoryOrNormalizedString) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  Token token;
  EXPECT_EQ(engine->GetTokenCategory(&token), -1);
  EXPECT_EQ(engine->GetTokenNormalizedString(&token), "");
  token.has_value = true;
  token.value.id = 7;
  EXPECT_EQ(engine->GetTokenCategory(&token), 0);
  EXPECT_EQ(engine->GetTokenNormalizedString(&token), "c");
  token.value.id = (uint64_t{5} << 29) | 1;
  EXPECT_EQ(engine->GetTokenCategory(&token), 5);
}

// For NORMALIZED_INPUT the token's strings come from the dictionary row of its value ("c"), while
// its input unit still reads the edge's own strings "x" and "y" and reports it unconfident.
TEST_F(HmmEngineDecodingTest, NormalizedInputShowsTheDictionaryString) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  const InputEdge edge(0.0f, 0.0f, /*confident=*/false, NORMALIZED_INPUT, "x", "y", 0, 1);
  Token token;
  token.input_units.emplace_back(&edge);
  token.has_value = true;
  token.value.id = 7;
  EXPECT_EQ(engine->GetTokenInputType(&token), NORMALIZED_INPUT);
  EXPECT_EQ(engine->GetTokenString(&token), "c");
  EXPECT_EQ(engine->GetTokenConfidentString(&token), "c");
  EXPECT_EQ(engine->GetInputUnitString(engine->GetTokenInputUnit(&token, 0)), "x");
  EXPECT_EQ(engine->GetInputUnitConfidentString(engine->GetTokenInputUnit(&token, 0)), "y");
  EXPECT_FALSE(engine->IsInputUnitConfident(engine->GetTokenInputUnit(&token, 0)));

  // The same value with a NORMAL_INPUT edge: the token now shows the typed "x" and the confident
  // "y".
  const InputEdge typed(0.0f, 0.0f, /*confident=*/false, NORMAL_INPUT, "x", "y", 0, 1);
  token.input_units.front() = InputUnit(&typed);
  EXPECT_EQ(engine->GetTokenString(&token), "x");
  EXPECT_EQ(engine->GetTokenConfidentString(&token), "y");
}

// frontier records where the search stood after the fill; the later checks compare against it to
// tell whether highlighting ran a new search.
TEST_F(HmmEngineDecodingTest, HighlightingFollowsTheCandidateOnce) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  ASSERT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
  ASSERT_TRUE(engine->FillCandidateList({0, 2}));
  const int frontier = engine->viterbi_frontier();

  // The highlighted candidate again: nothing is searched or recomposed.
  EXPECT_TRUE(engine->HighlightCandidate(0));
  EXPECT_EQ(engine->viterbi_frontier(), frontier);
  EXPECT_EQ(engine->GetHighlightedCandidate(), 0);

  // "a" starts at the selection's end: the search runs again from its end with it selected,
  // and the temporary selection is withdrawn.
  EXPECT_TRUE(engine->HighlightCandidate(1));
  EXPECT_EQ(engine->GetHighlightedCandidate(), 1);
  EXPECT_EQ(engine->viterbi_frontier(), 1);
  EXPECT_EQ(Ends(engine->GetConvertedSegmentsRange()), std::make_pair(0, 0));

  // An empty batch decodes the whole input again, keeping the list and its highlight; "a"
  // highlighted again searches nothing.
  engine->BeginBatchEditing();
  engine->EndBatchEditing();
  ASSERT_EQ(engine->viterbi_frontier(), frontier);
  ASSERT_EQ(engine->GetCandidateCount(), 2);
  EXPECT_TRUE(engine->HighlightCandidate(1));
  EXPECT_EQ(engine->viterbi_frontier(), frontier);
  EXPECT_EQ(engine->GetHighlightedCandidate(), 1);
}

// Selecting "a" over (0, 1) empties the list, marks the first segment converted and makes (0, 1)
// the converted range; filling (1, 2) then lists "b" starting at 1.
TEST_F(HmmEngineDecodingTest, SelectingACandidateConvertsItsRange) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  ASSERT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
  ASSERT_TRUE(engine->FillCandidateList({0, 2}));
  ASSERT_EQ(engine->GetCandidateString(1), "a");
  EXPECT_TRUE(engine->SelectCandidate(1));
  EXPECT_EQ(engine->GetCandidateCount(), 0);
  EXPECT_EQ(Ends(engine->GetConvertedSegmentsRange()), std::make_pair(0, 1));
  ASSERT_GT(engine->GetSegmentCount(), 0);
  EXPECT_TRUE(engine->IsSegmentConverted(engine->GetSegment(0)));

  // The rest converts after the selection.
  ASSERT_TRUE(engine->FillCandidateList({1, 2}));
  EXPECT_THAT(CandidateStrings(*engine), Contains("b"));
  EXPECT_EQ(engine->GetCandidateRange(0).start, 1);

  // Withdrawing the selection.
  EXPECT_TRUE(engine->UnconvertSegments({0, 0}));
  EXPECT_FALSE(engine->UnconvertSegments({2, 1}));
  EXPECT_TRUE(engine->UnconvertSegments({0, 1}));
  EXPECT_EQ(Ends(engine->GetConvertedSegmentsRange()), std::make_pair(0, 0));
  EXPECT_FALSE(engine->IsSegmentConverted(engine->GetSegment(0)));
}

// SelectRange fixes the word "a" over (0, 1); filling (0, 2) still lists "ab", but the selected
// text now ranks first. A range past the input and a reversed range are refused.
TEST_F(HmmEngineDecodingTest, FillFromInsideTheSelectionBoostsTheSelectedText) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  ASSERT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
  ASSERT_TRUE(engine->SelectRange({0, 1}));
  EXPECT_EQ(Ends(engine->GetConvertedSegmentsRange()), std::make_pair(0, 1));
  // The candidate spelling the selection comes first.
  ASSERT_TRUE(engine->FillCandidateList({0, 2}));
  EXPECT_THAT(CandidateStrings(*engine), Contains("ab"));
  EXPECT_EQ(engine->GetCandidateString(0), "a");
  EXPECT_FALSE(engine->SelectRange({0, 5}));
  EXPECT_FALSE(engine->SelectRangeText({2, 1}, "b"));
}

// Deleting candidate 0 empties the list. The refill has the old count, since the deletion only
// dropped the candidate from that one list.
TEST_F(HmmEngineDecodingTest, DeletingACandidateEmptiesTheListAndRedecodes) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  ASSERT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
  ASSERT_TRUE(engine->FillCandidateList({0, 2}));
  const int count = engine->GetCandidateCount();
  EXPECT_TRUE(engine->DeleteCandidate(0));
  EXPECT_EQ(engine->GetCandidateCount(), 0);
  // Nothing leaves any dictionary: the next fill has the same candidates.
  ASSERT_TRUE(engine->FillCandidateList({0, 2}));
  EXPECT_EQ(engine->GetCandidateCount(), count);
}

TEST_F(HmmEngineDecodingTest, TokenCandidatesAndTokenSelections) {
  proto::DecoderSetting setting = DecodingSetting();
  setting.set_enable_least_initial_filter(true);  // field 18: re-decode from the input lattice
  std::unique_ptr<HmmEngine> engine = EngineWith(setting);
  ASSERT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);

  // {1, 1} is empty and -1 is invalid; only the whole input yields token candidates, and each of
  // them starts at vertex 0.
  EXPECT_FALSE(engine->FillTokenCandidateList({1, 1}));
  EXPECT_FALSE(engine->FillTokenCandidateList({-1, 1}));
  ASSERT_TRUE(engine->FillTokenCandidateList({0, kLast}));
  const int count = engine->GetTokenCandidateCount();
  ASSERT_GT(count, 0);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    texts.push_back(engine->GetTokenCandidateString(i));
    EXPECT_EQ(engine->GetTokenCandidateRange(i).start, 0) << i;
  }
  EXPECT_THAT(texts, Contains("a"));
  EXPECT_EQ(engine->GetTokenCandidateString(count), "");
  EXPECT_EQ(Ends(engine->GetTokenCandidateRange(-1)), std::make_pair(-1, -1));
  EXPECT_FALSE(engine->SelectTokenCandidate(count));

  // A refused first token: nothing handled, nothing decoded.
  Token outside;
  outside.range = {5, 9};
  Calls().decoded_from.clear();
  EXPECT_EQ(engine->SelectTokens({&outside}), 0);
  EXPECT_THAT(Calls().decoded_from, IsEmpty());

  // The composition's first token, then the refused one: one handled, decoded from its end.
  const Token* first = engine->GetSegmentToken(engine->GetSegment(0), 0);
  ASSERT_NE(first, nullptr);
  // A copy of the token, so the argument no longer depends on the engine-owned object, which the
  // interface keeps valid only until the next edit.
  const Token token = *first;
  // The first token is pinned and the second refused, so 1 is handled and one DecodeFrom runs from
  // the pinned token's end.
  EXPECT_EQ(engine->SelectTokens({&token, &outside}), 1);
  EXPECT_THAT(Calls().decoded_from, ElementsAre(token.range.end));

  // {0, 0} is accepted, {3, 9} is refused, {0, end} withdraws the pinned token, and repeating it
  // fails because no token selection is left.
  EXPECT_TRUE(engine->UnselectTokens({0, 0}));
  EXPECT_FALSE(engine->UnselectTokens({3, 9}));
  EXPECT_TRUE(engine->UnselectTokens({0, token.range.end}));
  EXPECT_FALSE(engine->UnselectTokens({0, token.range.end}));  // nothing left to withdraw
}

// No prediction model or dictionary was enrolled, so the fill fails, the list stays empty, and
// decoding stays caught up at 3.
TEST_F(HmmEngineDecodingTest, PredictionsAfterDecoding) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  ASSERT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
  // No prediction model or dictionary: no predictions, and a bad index reads nothing.
  EXPECT_FALSE(engine->FillPredictionCandidateList());
  EXPECT_EQ(engine->GetPredictionCandidateCount(), 0);
  EXPECT_EQ(engine->GetPredictionCandidateString(0), "");
  EXPECT_EQ(engine->pending_decode_start(), 3);
}

// A token separator at 0 rebuilds every word, so the converted "a", the candidate list and the
// token candidates, which were made of the old states, are all dropped; filling over the new
// lattices works again.
TEST_F(HmmEngineDecodingTest, DecodingAnewDropsWhatPointsIntoTheOldLattices) {
  std::unique_ptr<HmmEngine> engine = EngineWith(DecodingSetting());
  ASSERT_EQ(Append(engine.get(), "ab", STRING_INPUT), 2);
  ASSERT_TRUE(engine->FillCandidateList({0, 2}));
  ASSERT_TRUE(engine->SelectCandidate(1));  // "a" over (0, 1)
  ASSERT_EQ(Ends(engine->GetConvertedSegmentsRange()), std::make_pair(0, 1));
  ASSERT_TRUE(engine->FillCandidateList({1, 2}));
  ASSERT_TRUE(engine->FillTokenCandidateList({0, kLast}));
  ASSERT_GT(engine->GetTokenCandidateCount(), 0);

  // A token separator at 0 re-decodes every word: the selected "a" and the listed candidates
  // are gone with the states they were made of.
  ASSERT_TRUE(engine->SetTokenSeparator(0));
  EXPECT_EQ(Ends(engine->GetConvertedSegmentsRange()), std::make_pair(0, 0));
  EXPECT_EQ(engine->GetCandidateCount(), 0);
  EXPECT_EQ(engine->GetTokenCandidateCount(), 0);
  EXPECT_FALSE(engine->SelectTokenCandidate(0));
  EXPECT_TRUE(engine->FillCandidateList({0, 2}));
}

// The described dictionary stores its rows reversed: id 9 "ba" reads "ab" and id 10 "}dc{" reads
// "{cd}", with the braces stripped to "cd" when word tokens and boundary insertion are on; id 11
// has no row and reads "".
TEST_F(HmmEngineTest, NormalizedStringsOfReversedDictionariesReadForward) {
  token_dictionary_testing::TokenDictionaryDescription description;
  description.rows = {{"ba", 9, 0.0f}, {"}dc{", 10, 0.0f}};
  description.reversed = true;
  ASSERT_TRUE(token_dictionary_testing::EnrollDescribedTokenDictionary(&data_manager_,
                                                                       "reversed", description));
  proto::TokenDictionaryDataSetting tokens;
  tokens.add_data_id("reversed");
  UseSetting(proto::TOKEN_DICTIONARY_DATA_SETTING, tokens.SerializeAsString());
  for (bool word_tokens : {false, true}) {
    proto::DecoderSetting setting = BaseSetting();
    setting.set_word_based_input(word_tokens);
    setting.set_insert_word_boundary_tokens(word_tokens);
    std::unique_ptr<HmmEngine> engine = EngineWith(setting);
    Token token;
    token.has_value = true;
    token.value.id = 9;
    EXPECT_EQ(engine->GetTokenNormalizedString(&token), "ab");
    token.value.id = 10;
    EXPECT_EQ(engine->GetTokenNormalizedString(&token), word_tokens ? "cd" : "{cd}");
    token.value.id = 11;  // no such row
    EXPECT_EQ(engine->GetTokenNormalizedString(&token), "");
  }
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
