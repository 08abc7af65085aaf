/*
 * Tests the cross-check and the legacy loader on small packages built in memory.
 * `MergedDictWriter` assembles package files as a name-to-bytes map, and the fixture's `Load`
 * re-initialises one shared state in a fresh temporary directory, copies each file into 8-byte
 * aligned buffers (optionally shifted) and runs `InitAndCrosscheckLoadedDict`. A
 * `FakeModelFactory` stands in for the other subsystems: it records preprocessor specs,
 * language-model padding factors and decoder counts, supplies the decoder options, and can be told
 * to fail. `ScopedLogCollector` or captured stderr lets each test pin the exact ERROR and WARNING
 * lines. `LegacyLoaderTest` writes the package to disk so the file-name loaders can read it.
 */
#include "translating/native_app/dictionary/merged_dict_crosscheck.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/model_data_address.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/prodlm/internal/offline_lm_approx_map.h"
#include "strings/base32.h"
#include "testing/approx_map/approx_map_writer.h"
#include "testing/mergeddict/fake_model_factory.h"
#include "testing/mergeddict/merged_dict_writer.h"
#include "testing/nmt_decoder/graph_blob_writer.h"
#include "testing/scoped_log_collector.h"
#include "translating/native_app/dictionary/merged_dict_lookups.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/rapid_response_rules.pb.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_mergeddict::EncodingDescription;
using testing_mergeddict::FakeModelFactory;
using testing_mergeddict::kSideA;
using testing_mergeddict::kSideB;
using testing_mergeddict::MergedDictWriter;
using testing_mergeddict::RawSegment;
using testing_mergeddict::TargetCode;
using testing_util::ScopedLogCollector;

using Files = std::map<std::string, std::string>;
using Extra = std::function<void(MergedDictWriter*)>;

// An English–Spanish dictionary with both encodings and one word list per language, plus what
// `extra` adds.
Files Dictionary(const Extra& extra = nullptr) {
  // Side A is English and side B Spanish, so a load from "es" into "en" takes side B as its source
  // and side A as its target.
  MergedDictWriter writer("en", "es");
  writer.StartFile(writer.PackageFileName("_both.bin"));
  writer.AddEncoding(kSideA, EncodingDescription());
  writer.AddEncoding(kSideB, EncodingDescription());
  writer.AddWordList(kSegSharedWordsLangA, {"cat", "dog"});
  writer.AddWordList(kSegSharedWordsLangB, {"gato", "perro"});
  // The extras run after the base segments, so any `WordNumber` lookup inside them finds "cat",
  // "dog", "gato" and "perro".
  if (extra) extra(&writer);
  // The result is a `std::map`, so `Load` hands the files to the state in name order.
  return writer.Finish();
}

// A raw segment of `kind` whose bytes from offset 16 are `payload` (padded with zeros to a whole
// number of words; at least 16 bytes).
RawSegment PayloadAt16(uint16_t kind, std::string payload) {
  // The payload is rounded up to whole 4-byte words, with a floor of 16 bytes. For example,
  // "length=12:" plus a 12-byte model is 22 bytes; (22 + 3) / 4 * 4 gives 24, so 16 bytes fill the
  // four header fields and 8 go to the body.
  payload.resize(std::max<size_t>(16, (payload.size() + 3) / 4 * 4), '\0');
  RawSegment raw;
  raw.kind = kind;
  // The first 16 payload bytes go into the four 32-bit fields that precede the body. This makes
  // the whole payload read as one run starting at offset 16 of the segment.
  std::memcpy(&raw.depend_src, payload.data(), 4);
  std::memcpy(&raw.depend_targ, payload.data() + 4, 4);
  std::memcpy(&raw.firstnum, payload.data() + 8, 4);
  std::memcpy(&raw.nextnum, payload.data() + 12, 4);
  // This never throws, because the payload is at least 16 bytes long; a payload of exactly 16
  // bytes gives an empty body.
  raw.body = payload.substr(16);
  return raw;
}

// Builds an options segment whose minor version selects the format: 0 means version 1.0, which
// gets the "upp" rewriting, and 1 means version 1.1. The tests control the parsed options through
// `factory_.decoder_options`, so the body text is always just "options".
RawSegment DecoderOptionsSegment(uint16_t kind, uint8_t minor, const std::string& text) {
  RawSegment raw;
  raw.kind = kind;
  raw.version_minor = minor;
  raw.body = text;
  return raw;
}

// A two-gram model with two single-word entries and one pair. The padding factor must match the
// version passed to `AddLanguageModel` (8 for 1.1, 1 for 1.0). The fingerprint name decides
// whether the word fingerprint check passes.
std::string LanguageModelImage(int padding_factor, const std::string& fingerprint) {
  testing_approx_map::NGramModelSpec spec;
  spec.max_order = 2;
  spec.padding_factor = padding_factor;
  spec.fingerprint_function = fingerprint;
  spec.ngrams = {{{5}, 3}, {{6}, 4}, {{5, 6}, 2}};
  return testing_approx_map::NGramModelImage(spec);
}

class CrosscheckTest : public ::testing::Test {
 protected:
  // Each test gets its own directory. `mkdtemp` replaces the XXXXXX in place, which is why it is
  // given the string's writable buffer. `dir_` is both the package directory passed to
  // `InitMergedDict` and the root that `WriteFile` writes under.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "/crosscheckXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }

  // Initialises the state for `src` into `trg` in the directory form, gives it `files` (in name
  // order, copied to 8-byte aligned memory plus `shift` bytes) and runs the cross-check.
  bool Load(const std::string& src, const std::string& trg, const Files& files,
            size_t shift = 0) {
    // The fallback and speech rule paths are the third and fifth arguments. Tests set
    // `fallback_rules_` to a written file before calling `Load`, and the value takes effect on the
    // next call.
    InitMergedDict(src, trg, fallback_rules_, "", stt_rules_, "", "", dir_, &state_);
    // Set after the init so that every object the cross-check creates comes from the recording
    // fake.
    state_.model_factory = &factory_;
    // The previous run's buffers are released only after `InitMergedDict` has re-initialised the
    // state that pointed into them.
    storage_.clear();
    for (const auto& [name, bytes] : files) {
      // The buffer has (bytes + shift) / 8 + 1 words, which always covers shift + bytes. For
      // example, 100 bytes with shift 4 gives 104 / 8 + 1 = 14 words, or 112 bytes. `uint64_t`
      // storage makes the start 8-byte aligned, so a shift of 4 produces the misaligned file used
      // by the language-model failure case.
      storage_.emplace_back((bytes.size() + shift) / 8 + 1);
      uint8_t* data = reinterpret_cast<uint8_t*>(storage_.back().data()) + shift;
      std::memcpy(data, bytes.data(), bytes.size());
      // The state only borrows this memory; `storage_` keeps it alive until the next `Load` or the
      // end of the test.
      state_.files.push_back({data, static_cast<uint32_t>(bytes.size())});
    }
    return InitAndCrosscheckLoadedDict(&state_);
  }

  // Returns the full path, which `fallback_rules_` takes as is.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    const size_t slash = name.rfind('/');
    // Creates only the immediate parent, so a name may contain at most one directory level. A
    // `mkdir` failure because the directory already exists is ignored.
    if (slash != std::string::npos) mkdir((dir_ + "/" + name.substr(0, slash)).c_str(), 0755);
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }

  // The factory keeps specs from every `Load` in a test, so this is the one built by the latest
  // successful preprocessor creation, or empty if none was built.
  std::string LastSpec() const {
    return factory_.preprocessor_specs.empty() ? "" : factory_.preprocessor_specs.back();
  }

  std::string dir_;
  std::string fallback_rules_;
  std::string stt_rules_;
  FakeModelFactory factory_;
  // Each inner vector owns one file's aligned bytes. When the outer vector reallocates, it moves
  // the inner vectors, and their heap buffers (which the state points into) stay where they are.
  std::vector<std::vector<uint64_t>> storage_;
  // One state is reused across every `Load` of a test, which lets tests check what a later run
  // clears or keeps.
  MergedDictState state_;
};

// A bare package builds exactly one preprocessor with the default component list. Neither side is
// Chinese, so no script converter is made.
TEST_F(CrosscheckTest, CompleteDictionaryBuildsTheDefaultPreprocessorSpec) {
  ASSERT_TRUE(Load("en", "es", Dictionary()));
  ASSERT_EQ(factory_.preprocessor_specs.size(), 1u);
  EXPECT_TRUE(absl::StartsWith(LastSpec(), "PreprocUniversalPreprocessing/upp:use_offline_"
                                           "settings=true,PreprocUniversalPreprocessing/upp_noseg"));
  EXPECT_TRUE(absl::EndsWith(
      LastSpec(), "PreprocAddPeriod/add_period150:max_sent_len=150:use_wpm_tokens=true:"
                  "mode=annotate,"));
  EXPECT_NE(state_.preprocessor, nullptr);
  EXPECT_EQ(state_.src_lang, i18n::languages::ENGLISH);
  EXPECT_EQ(state_.trg_lang, i18n::languages::SPANISH);
  EXPECT_FALSE(state_.c2c_converter.has_value());
}

// Both directions run on the same bytes. With "es" as the source, side B's encoding, the second
// segment, becomes the source encoding. Swapping the direction swaps the two pointers.
TEST_F(CrosscheckTest, SecondEncodingBelongsToTheSideThatIsNotFirst) {
  const Files files = Dictionary();
  ASSERT_TRUE(Load("es", "en", files));  // source is side B
  ASSERT_EQ(state_.segments.size(), 5u);
  const auto* first = reinterpret_cast<const EncodingSegment*>(state_.segments[0].segment);
  const auto* second = reinterpret_cast<const EncodingSegment*>(state_.segments[1].segment);
  EXPECT_EQ(state_.src_encoding, second);
  EXPECT_EQ(state_.trg_encoding, first);

  // `Load` re-initialises the state, so the second run keeps none of the first run's choices.
  ASSERT_TRUE(Load("en", "es", files));  // source is side A
  EXPECT_EQ(state_.src_encoding, reinterpret_cast<const EncodingSegment*>(
                                     state_.segments[0].segment));
  EXPECT_EQ(state_.trg_encoding, reinterpret_cast<const EncodingSegment*>(
                                     state_.segments[1].segment));
}

// For "es" into "en", the word list of side B is the source list and side A's is the only target
// segment. Of the two transliterations, only side A's, the target's, is kept.
TEST_F(CrosscheckTest, SegmentsAreSortedBySide) {
  ASSERT_TRUE(Load("es", "en", Dictionary([](MergedDictWriter* writer) {
    writer->AddTransliteration(kSideA, {{writer->WordNumber(kSideA, "cat"), "cat"}});
    writer->AddTransliteration(kSideB, {{writer->WordNumber(kSideB, "gato"), "gato"}});
  })));
  ASSERT_EQ(state_.src_words.size(), 1u);
  EXPECT_EQ(state_.src_words[0]->segment, kSegSharedWordsLangB);
  ASSERT_EQ(state_.trg_segments.size(), 1u);
  EXPECT_EQ(state_.trg_segments[0]->segment, kSegSharedWordsLangA);
  ASSERT_EQ(state_.translit_segments.size(), 1u);
  EXPECT_EQ(state_.translit_segments[0]->segment, kSegTransliterationLangA);
}

// The package has only side A's encoding and side B's word list. The test pins which FAIL lines
// appear: both "words" lines, but neither "encoding" line.
TEST_F(CrosscheckTest, IncompleteDictionaryLogsEveryMissingPartAfterTheFirst) {
  MergedDictWriter writer("en", "es");
  writer.StartFile(writer.PackageFileName("_both.bin"));
  writer.AddEncoding(kSideA, EncodingDescription());
  writer.AddWordList(kSegSharedWordsLangB, {"gato"});
  ScopedLogCollector log;
  EXPECT_FALSE(Load("en", "es", writer.Finish()));
  const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
  EXPECT_THAT(errors, Not(Contains("FAIL LoadedDict no source encoding found.")));
  EXPECT_THAT(errors, Not(Contains("FAIL LoadedDict no target encoding found.")));
  EXPECT_THAT(errors, Contains("FAIL LoadedDict no source words found."));
  EXPECT_THAT(errors, Contains("FAIL LoadedDict no target words found."));
}

TEST_F(CrosscheckTest, CorruptFileFailsTheFileCheck) {
  Files files = Dictionary();
  // Flipping one bit inside the only file makes the file check fail before any preprocessor spec
  // is built.
  files.begin()->second[60] ^= 1;
  ScopedLogCollector log;
  EXPECT_FALSE(Load("en", "es", files));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains("File check failed."));
  EXPECT_THAT(factory_.preprocessor_specs, IsEmpty());
}

// An unknown source code still makes the check report both the source line and the target line.
TEST_F(CrosscheckTest, UnknownLanguageCodesFailWithBothLines) {
  ScopedLogCollector log;
  EXPECT_FALSE(Load("qqq", "es", Dictionary()));
  const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
  EXPECT_THAT(errors, Contains("FAIL LoadedDict wrong srccode."));
  EXPECT_THAT(errors, Contains("FAIL LoadedDict wrong targcode."));
}

// The first two words read as the 64-bit payload length 64, but only 8 payload bytes follow. The
// segment check rejects this, and no model pointer is set.
TEST_F(CrosscheckTest, PrebuiltPayloadLengthPastItsSegmentFailsTheLoad) {
  RawSegment raw;
  raw.kind = kSegSrcWPMModelLangA;
  raw.words = {64, 0, 0, 0};  // a u64 payload length of 64 over 8 payload bytes
  raw.body = "wordpiec";
  ScopedLogCollector log;
  EXPECT_FALSE(Load("en", "es", Dictionary([&](MergedDictWriter* writer) {
    writer->AddRawSegment(raw);
  })));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains("Segment check failed."));
  EXPECT_EQ(state_.src_wpm_model_data, nullptr);
}

// A Chinese source and a Chinese target each get a converter. The reset between the loads ensures
// that the second `has_value` comes from the second run.
TEST_F(CrosscheckTest, ChineseOnEitherSideGetsAScriptConverter) {
  MergedDictWriter writer("en", "zh");
  writer.StartFile(writer.PackageFileName("_both.bin"));
  writer.AddEncoding(kSideA, EncodingDescription());
  writer.AddEncoding(kSideB, EncodingDescription());
  writer.AddWordList(kSegSharedWordsLangA, {"cat"});
  writer.AddWordList(kSegSharedWordsLangB, {"mao"});
  const Files files = writer.Finish();
  ASSERT_TRUE(Load("zh", "en", files));
  EXPECT_TRUE(state_.c2c_converter.has_value());
  state_.c2c_converter.reset();
  ASSERT_TRUE(Load("en", "zh", files));
  EXPECT_TRUE(state_.c2c_converter.has_value());
}

// The first run loads a target language model (side A for es→en), a source reorder model and
// decoder options. The second run has none of them, and the test checks that every derived member,
// the lent reorder address and the phrase-based flag are cleared.
TEST_F(CrosscheckTest, ARunKeepsNothingDerivedFromEarlierFiles) {
  // The options' pair must match the load's direction, or the decoder-options check fails (see
  // `DecoderOptionsForAnotherPairFailTheLoad`).
  factory_.decoder_options.src_lang = i18n::languages::SPANISH;
  factory_.decoder_options.trg_lang = i18n::languages::ENGLISH;
  ASSERT_TRUE(Load("es", "en", Dictionary([](MergedDictWriter* writer) {
    writer->AddLanguageModel(kSideA, LanguageModelImage(8, "Thumbprint"), 1, 1);
    writer->AddPrebuiltModel(kSegReorderModelLangB, std::string(16, 'r'));
    writer->AddRawSegment(DecoderOptionsSegment(kSegDecoderOptionsLangB, 1, "options"));
  })));
  ASSERT_NE(state_.language_model, nullptr);
  EXPECT_EQ(state_.decoder_options.lm_map, state_.language_model.get());
  // The address text is kept so that a later check can show the model is no longer lent.
  const std::string address = nlp_lumo::mobile::SimplePtoa(state_.reorder_model_data);

  ASSERT_TRUE(Load("es", "en", Dictionary()));
  EXPECT_EQ(state_.language_model, nullptr);
  EXPECT_EQ(state_.lm_data, nullptr);
  EXPECT_EQ(state_.reorder_model_data, nullptr);
  // 16 is the reorder model's size in bytes, as written above.
  EXPECT_EQ(nlp_lumo::mobile::ResolveModelDataAddress(address, 16), nullptr);
  EXPECT_FALSE(state_.is_pbmt_supported);
  EXPECT_EQ(state_.decoder_options.lm_map, nullptr);
  EXPECT_TRUE(state_.decoder_options.mode_options.empty());
  EXPECT_THAT(LastSpec(), Not(HasSubstr("PreprocWordReorderer")));
}

// ---- Update segments ----

TEST_F(CrosscheckTest, UpdateSegmentReplacesTheTranslatesAndLookupsSeeItsTargets) {
  // Word numbers are read inside the writer callback and captured by reference for the lookups
  // after the load.
  uint32_t cat = 0, gato = 0, perro = 0;
  const Files files = Dictionary([&](MergedDictWriter* writer) {
    cat = writer->WordNumber(kSideA, "cat");
    gato = writer->WordNumber(kSideB, "gato");
    perro = writer->WordNumber(kSideB, "perro");
    // The update replaces cat's target "gato" with "perro", and the result is checked through
    // `GetTransTarget`.
    const auto translates = writer->AddTranslates(kSideA, {{cat, TargetCode(gato, 8)}});
    writer->AddUpdate(translates, {{cat, TargetCode(perro, 16)}});
  });
  ASSERT_TRUE(Load("en", "es", files));
  ASSERT_EQ(state_.translate_segments.size(), 1u);
  // The translate segment now points into the patched copy, not into the file bytes.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(state_.translate_segments[0]),
            state_.patched_translates.get());
  EXPECT_EQ(GetTransTarget(state_, cat), TargetCode(perro, 16));
}

TEST_F(CrosscheckTest, UpdateTooSmallForTheExclusiveOrRangeIsIgnored) {
  uint32_t cat = 0, gato = 0;
  const Files files = Dictionary([&](MergedDictWriter* writer) {
    cat = writer->WordNumber(kSideA, "cat");
    gato = writer->WordNumber(kSideB, "gato");
    const auto translates = writer->AddTranslates(kSideA, {{cat, TargetCode(gato, 8)}});
    // As long as the translates (a header, a bit count and one word per number), but its data
    // area starts one word further in, so the exclusive-or range would run past its end.
    const uint32_t words = translates.nextnum - translates.firstnum;
    RawSegment raw;
    raw.kind = kSegUpdateLangA;
    raw.firstnum = translates.firstnum;
    raw.nextnum = translates.nextnum;
    // The second header word places the data area one word past the long header, and the third
    // packs the bit widths. The body is a bit-count word plus one word per number, so the segment
    // is exactly as long as the translates.
    raw.words = {0, kLongSegmentHeaderSize + 4, PackBitWidths(0, 23, 9, 0, 0, 0), 0};
    raw.body = std::string(4 + 4 * words, '\0');
    writer->AddRawSegment(raw);
  });
  ASSERT_TRUE(Load("en", "es", files));
  // The rejected update leaves no patched copy, and lookups still return the file's original
  // target.
  EXPECT_EQ(state_.patched_translates, nullptr);
  EXPECT_EQ(GetTransTarget(state_, cat), TargetCode(gato, 8));
}

// ---- Decoder options and phrase decoders ----

TEST_F(CrosscheckTest, VersionOneZeroOptionsRunTheUnsegmentedPreprocessor) {
  factory_.decoder_options.src_lang = i18n::languages::SPANISH;
  factory_.decoder_options.trg_lang = i18n::languages::ENGLISH;
  // Three modes cover a leading "upp", a longer name containing "upp" and a trailing "upp". The
  // expected lists follow the iteration order of `mode_options`.
  factory_.decoder_options.mode_options[lexiscop::CAMERA].preproc_todo = "upp:wpm";
  factory_.decoder_options.mode_options[lexiscop::TEXT].preproc_todo = "upp2";
  factory_.decoder_options.mode_options[lexiscop::SPEECH].preproc_todo = "my_upp:upp";
  struct Case {
    uint8_t minor;
    std::vector<std::string> todos;
  };
  for (const Case& c : {Case{0, {"upp_noseg:wpm", "upp2", "my_upp:upp_noseg"}},
                        Case{1, {"upp:wpm", "upp2", "my_upp:upp"}}}) {
    ASSERT_TRUE(Load("es", "en", Dictionary([&](MergedDictWriter* writer) {
      writer->AddRawSegment(DecoderOptionsSegment(kSegDecoderOptionsLangB, c.minor, "options"));
    }))) << "minor " << int{c.minor};
    EXPECT_TRUE(state_.is_pbmt_supported);
    std::vector<std::string> todos;
    for (const auto& entry : state_.decoder_options.mode_options) {
      todos.push_back(entry.second.preproc_todo);
    }
    EXPECT_EQ(todos, c.todos) << "minor " << int{c.minor};
    // With usable options, every phrase decoder slot is filled.
    for (const auto& decoder : state_.pbmt_decoders) EXPECT_NE(decoder, nullptr);
  }
}

// Options for English into English do not match an es→en load. Exactly the source-language line
// and the summary line are logged, and phrase-based support stays off.
TEST_F(CrosscheckTest, DecoderOptionsForAnotherPairFailTheLoad) {
  factory_.decoder_options.src_lang = i18n::languages::ENGLISH;
  factory_.decoder_options.trg_lang = i18n::languages::ENGLISH;
  ScopedLogCollector log;
  EXPECT_FALSE(Load("es", "en", Dictionary([](MergedDictWriter* writer) {
    writer->AddRawSegment(DecoderOptionsSegment(kSegDecoderOptionsLangB, 1, "options"));
  })));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("FAIL decoder options src lang not OK.",
                          "Decoder options check failed."));
  EXPECT_FALSE(state_.is_pbmt_supported);
}

// Each case changes one setting of otherwise usable options. A failing case must log exactly one
// "not usable" line carrying the search's own check text, and must create no phrase decoder. The
// passing case creates four.
TEST_F(CrosscheckTest, DecoderOptionsTheSearchRefusesFailTheLoad) {
  struct Case {
    const char* what;
    std::function<void(DecoderOptions*)> change;
    bool with_language_model;
    std::string message;  // empty: the load succeeds
  };
  // Points at the TEXT mode entry, which the usable options provide for the cases to modify.
  auto text = [](DecoderOptions* options) { return &options->mode_options[lexiscop::TEXT]; };
  const std::vector<Case> cases = {
      {"no TEXT mode", [](DecoderOptions* o) { o->mode_options.erase(lexiscop::TEXT); }, false,
       "Map key not found: 1"},
      {"empty beam", [&](DecoderOptions* o) { text(o)->beamsize_cardinality = 0; }, false,
       "0 < config.beamsize_cardinality()"},
      {"jump past 2^31 - 1", [&](DecoderOptions* o) { text(o)->jump_width = 0x80000000u; }, false,
       "0 <= config.max_jump_width()"},
      {"two weights beside a model", [&](DecoderOptions* o) { text(o)->lm_weight.pop_back(); },
       true, "ff_pb.weights_size() == ff.value_size"},
      {"order above the model's", [&](DecoderOptions* o) { text(o)->ngram_order = 3; }, true,
       "spec.ngram_order() <= max_order"},
      // Without a model the language-model settings are not read.
      {"two weights, no model", [&](DecoderOptions* o) { text(o)->lm_weight.pop_back(); },
       false, ""},
  };
  for (const Case& c : cases) {
    // Reset for every case, because the previous case's change was made to this same object.
    factory_.decoder_options = FakeModelFactory::UsableDecoderOptions();
    factory_.decoder_options.src_lang = i18n::languages::SPANISH;
    factory_.decoder_options.trg_lang = i18n::languages::ENGLISH;
    c.change(&factory_.decoder_options);
    // Reset so that the count checked below belongs to this case only.
    factory_.phrase_decoders_created = 0;
    ScopedLogCollector log;
    const bool loaded = Load("es", "en", Dictionary([&](MergedDictWriter* writer) {
      // The model goes on side A, the target of es→en, so the option check runs against a real
      // language model. This is what makes the weight-count and order cases fail.
      if (c.with_language_model) {
        writer->AddLanguageModel(kSideA, LanguageModelImage(8, "Thumbprint"), 1, 1);
      }
      writer->AddRawSegment(DecoderOptionsSegment(kSegDecoderOptionsLangB, 1, "options"));
    }));
    if (c.message.empty()) {
      EXPECT_TRUE(loaded) << c.what;
      EXPECT_EQ(factory_.phrase_decoders_created, 4) << c.what;
      continue;
    }
    EXPECT_FALSE(loaded) << c.what;
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                ElementsAre("FAIL decoder options not usable: " + c.message))
        << c.what;
    EXPECT_FALSE(state_.is_pbmt_supported) << c.what;
    EXPECT_EQ(factory_.phrase_decoders_created, 0) << c.what;
  }
}

// A rules file alone builds neither phrase decoders nor the fallback rules. Once decoder options
// are present, four decoders are created and the fallback rules are built.
TEST_F(CrosscheckTest, FallbackRulesNeedPhraseBasedSupport) {
  translating::offline::FallbackToPBRules rules;
  rules.add_rules()->mutable_sub_str_match()->set_source_pattern("hola");
  // The path is passed by the next `Load`'s call to `InitMergedDict`.
  fallback_rules_ = WriteFile("fallback.pb", rules.SerializeAsString());

  ASSERT_TRUE(Load("es", "en", Dictionary()));
  EXPECT_FALSE(state_.is_pbmt_supported);
  EXPECT_EQ(factory_.phrase_decoders_created, 0);
  for (const auto& decoder : state_.pbmt_decoders) EXPECT_EQ(decoder, nullptr);
  EXPECT_EQ(state_.fallback_to_pb, nullptr);

  factory_.decoder_options.src_lang = i18n::languages::SPANISH;
  factory_.decoder_options.trg_lang = i18n::languages::ENGLISH;
  ASSERT_TRUE(Load("es", "en", Dictionary([](MergedDictWriter* writer) {
    writer->AddRawSegment(DecoderOptionsSegment(kSegDecoderOptionsLangB, 1, "options"));
  })));
  EXPECT_EQ(factory_.phrase_decoders_created, 4);
  EXPECT_NE(state_.fallback_to_pb, nullptr);
}

// ---- Language model ----

TEST_F(CrosscheckTest, LanguageModelVersionChoosesThePaddingFactor) {
  // Version 1.1 (minor 1) loads the model with padding factor 8, and `lm_version` holds the major
  // version in the high byte and the minor in the low byte, giving 0x101.
  ASSERT_TRUE(Load("en", "es", Dictionary([](MergedDictWriter* writer) {
    writer->AddLanguageModel(kSideB, LanguageModelImage(8, "Thumbprint"), 1, 1);
  })));
  EXPECT_THAT(factory_.language_model_padding_factors, ElementsAre(8));
  ASSERT_NE(state_.language_model, nullptr);
  EXPECT_EQ(state_.lm_version, 0x101);
  EXPECT_EQ(state_.lm_segments.size(), 1u);

  ASSERT_TRUE(Load("en", "es", Dictionary([](MergedDictWriter* writer) {
    // Version 1.0 (minor 0) uses padding factor 1, and the image is built to match. The recorded
    // factors accumulate across both loads.
    writer->AddLanguageModel(kSideB, LanguageModelImage(1, "Thumbprint"), 1, 0);
  })));
  EXPECT_THAT(factory_.language_model_padding_factors, ElementsAre(8, 1));
}

// In en→es, side A is the source, so its segment is ignored, even though it holds no model at all,
// and the load still passes.
TEST_F(CrosscheckTest, LanguageModelOfTheSourceSideIsNotUsed) {
  ASSERT_TRUE(Load("en", "es", Dictionary([](MergedDictWriter* writer) {
    writer->AddLanguageModel(kSideA, "not a model", 1, 0);
  })));
  EXPECT_EQ(state_.lm_data, nullptr);
  EXPECT_EQ(state_.language_model, nullptr);
}

TEST_F(CrosscheckTest, LanguageModelFailures) {
  struct Case {
    const char* name;
    std::string image;
    uint8_t minor;
    size_t shift;
    std::vector<std::string> errors;
  };
  // The cases are: a 4-byte shift breaks alignment; minor 2 is not an accepted version; a
  // different fingerprint name is refused; and 16 trailing zero bytes exceed the 15 allowed, which
  // also produces the fingerprint line.
  const std::vector<Case> cases = {
      {"misaligned", LanguageModelImage(8, "Thumbprint"), 1, 4,
       {"FAIL lm segment not aligned.", "LM check failed."}},
      {"version 1.2", LanguageModelImage(8, "Thumbprint"), 2, 0,
       {"Invalid trg lm version number.", "LM check failed."}},
      {"other fingerprint", LanguageModelImage(8, "Fingerprint2011"), 1, 0,
       {"FAIL lm fingerprinting function not OK.", "LM check failed."}},
      {"slack", LanguageModelImage(8, "Thumbprint") + std::string(16, '\0'), 1, 0,
       {"FAIL lm size not OK.", "FAIL lm fingerprinting function not OK.", "LM check failed."}},
  };
  for (const Case& c : cases) {
    ScopedLogCollector log;
    EXPECT_FALSE(Load("en", "es", Dictionary([&](MergedDictWriter* writer) {
                   writer->AddLanguageModel(kSideB, c.image, 1, c.minor);
                 }),
                      c.shift))
        << c.name;
    // Only language-model lines are compared, in the order they were logged, so other errors from
    // the failed load do not matter.
    std::vector<std::string> lm_errors;
    for (const std::string& line : log.texts(absl::LogSeverity::kError)) {
      if (absl::StrContains(line, "lm ") || absl::StrContains(line, "LM ")) {
        lm_errors.push_back(line);
      }
    }
    EXPECT_EQ(lm_errors, c.errors) << c.name;
  }
}

// ---- Preprocessor spec ----

TEST_F(CrosscheckTest, CompoundSplitterModelBecomesADecompounderComponent) {
  // The first 6 bytes plus "abcdef" make the 12 bytes that "length=12" declares. The spec embeds
  // them after "#BINDATA#12:".
  const std::string model = std::string("\x01\x01\xff\xff\xff\xff", 6) + "abcdef";
  ASSERT_TRUE(Load("en", "es", Dictionary([&](MergedDictWriter* writer) {
    writer->AddRawSegment(PayloadAt16(kSegCompoundSplitterModelA, "length=12:" + model));
  })));
  EXPECT_EQ(state_.compound_splitter_model_size, 12u);
  EXPECT_TRUE(absl::EndsWith(
      LastSpec(), "PreprocDecompounder/decomp_src:model_spec=#BINDATA#12:" + model + ","));
}

TEST_F(CrosscheckTest, UnusableCompoundSplitterPayloadsAddNoComponent) {
  const std::string tail = std::string("\x01\x01\xff\xff\xff\xff", 6) + "abcdef";
  struct Case {
    std::string payload;
    std::string warning;
  };
  // The key "LENGTH" is refused by the model load. "1x" does not parse as a size, and 99 is larger
  // than the 12 bytes that follow. In every case the dictionary still loads, but without a
  // decompounder.
  for (const Case& c : {Case{"LENGTH=12:" + tail, "Failed to load compound splitter model"},
                        Case{"length=1x:" + tail, "Failed to parse compound splitter model size"},
                        Case{"length=99:" + tail, "Failed to parse compound splitter model size"}}) {
    ScopedLogCollector log;
    ASSERT_TRUE(Load("en", "es", Dictionary([&](MergedDictWriter* writer) {
      writer->AddRawSegment(PayloadAt16(kSegCompoundSplitterModelA, c.payload));
    }))) << c.payload;
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), Contains(c.warning)) << c.payload;
    EXPECT_EQ(state_.compound_splitter_model_size, 0u);
    EXPECT_THAT(LastSpec(), Not(HasSubstr("PreprocDecompounder")));
  }
}

// The reorder model is side B's, the source of es→en. The spec carries its address and size as
// text, and resolving that address must give back the state's own bytes.
TEST_F(CrosscheckTest, ReorderModelIsLentToTheReorderComponentByAddress) {
  const std::string model(16, '\x42');
  ASSERT_TRUE(Load("es", "en", Dictionary([&](MergedDictWriter* writer) {
    writer->AddPrebuiltModel(kSegReorderModelLangB, model);
  })));
  const std::string spec = LastSpec();
  const std::string prefix =
      "PreprocWordReorderer/reorder_mobile_sort_esen:spec=\"MobileSortReordering/"
      "reorder_mobile_sort_esen:model_data_address=";
  const size_t start = spec.find(prefix);
  ASSERT_NE(start, std::string::npos) << spec;
  // The address runs from the end of the prefix to the next colon.
  const size_t address_start = start + prefix.size();
  const size_t address_end = spec.find(':', address_start);
  const std::string address = spec.substr(address_start, address_end - address_start);
  EXPECT_TRUE(absl::StartsWith(spec.substr(address_end),
                               ":model_data_size=16\":use_singleton_factory=false,"));
  EXPECT_EQ(nlp_lumo::mobile::ResolveModelDataAddress(address, 16), state_.reorder_model_data);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(state_.reorder_model_data), 16), model);

  // Re-initialising the state ends the loan, so the same address text no longer resolves.
  ReInitMergedDict(&state_);
  EXPECT_EQ(nlp_lumo::mobile::ResolveModelDataAddress(address, 16), nullptr) << "lent only while loaded";
}

// The segments of a first-generation model with `model`'s options, graph and vocabularies.
Extra FirstGenerationModel(const nmt_decoder_testing::DecoderModel& model) {
  // The model is captured by value, so the callback stays valid after the caller's model goes
  // away. All parts go on side A, the source of en→es.
  return [model](MergedDictWriter* writer) {
    writer->AddPrebuiltModel(kSegSrcWPMModelLangA, "wordpiece model");
    writer->AddPrebuiltModel(kSegSrcWPMVocabLangA, model.src_vocab);
    writer->AddPrebuiltModel(kSegTrgWPMVocabLangA, model.trg_vocab);
    writer->AddPrebuiltModel(kSegNMTDecOptionsLangA, model.options.SerializeAsString());
    writer->AddPrebuiltModel(kSegNMTGraphLangA, model.blob);
  };
}

// A small random decoder model whose parts are consistent with each other; tests modify a fresh
// copy each time.
nmt_decoder_testing::DecoderModel TinyFirstGenerationModel() {
  return nmt_decoder_testing::RandomDecoderModel(nmt_decoder_testing::GraphShape{4, 8, 8}, 1);
}

TEST_F(CrosscheckTest, FirstGenerationModelAddsTheWordPieceComponent) {
  nmt_decoder_testing::DecoderModel model = TinyFirstGenerationModel();
  // The timestamp shows that the options parsed from the segment reach `nmt_decoder_options`
  // unchanged.
  model.options.set_timestamp("20171219-0730");
  ASSERT_TRUE(Load("en", "es", Dictionary(FirstGenerationModel(model))));
  std::string base32;
  // The word-piece model is embedded base32-encoded, after "#BINDATA#" and the length of the
  // encoded text.
  NUVIOx_strings::Base32Escape("wordpiece model", &base32);
  EXPECT_TRUE(absl::EndsWith(LastSpec(), absl::StrCat("PreprocWordPieceModelMobile/wpm:"
                                                      "model_pb_base32_str=#BINDATA#",
                                                      base32.size(), ":", base32, ",")));
  EXPECT_EQ(factory_.nmt_decoders_created, 1);
  EXPECT_NE(state_.nmt_decoder, nullptr);
  EXPECT_EQ(state_.nmt_decoder_options.timestamp(), "20171219-0730");
}

// Each case leaves out one of the four parts while the graph is present. The error must name the
// missing state member, and no decoder may be built.
TEST_F(CrosscheckTest, FirstGenerationModelWithoutItsPartsFailsTheLoad) {
  struct Case {
    uint16_t missing;
    const char* part;
  };
  for (const Case& c : {Case{kSegSrcWPMModelLangA, "mergeddictstate->src_wpm_model_data"},
                        Case{kSegNMTDecOptionsLangA, "mergeddictstate->nmt_decoder_options_data"},
                        Case{kSegSrcWPMVocabLangA, "mergeddictstate->src_wpm_vocab_data"},
                        Case{kSegTrgWPMVocabLangA, "mergeddictstate->trg_wpm_vocab_data"}}) {
    ScopedLogCollector log;
    EXPECT_FALSE(Load("en", "es", Dictionary([&](MergedDictWriter* writer) {
      for (uint16_t kind : {kSegSrcWPMModelLangA, kSegSrcWPMVocabLangA, kSegTrgWPMVocabLangA,
                            kSegNMTDecOptionsLangA}) {
        if (kind != c.missing) writer->AddPrebuiltModel(kind, "x");
      }
      writer->AddPrebuiltModel(kSegNMTGraphLangA, "graph");
    }))) << c.part;
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                Contains(HasSubstr(c.part)))
        << c.part;
    EXPECT_EQ(state_.nmt_decoder, nullptr);
  }
}

// Each change makes decoder creation fail with INVALID_ARGUMENT. The cases are zero buckets, one
// stray byte after the graph's last block, and a target vocabulary with only the two sentence
// markers.
TEST_F(CrosscheckTest, FirstGenerationModelThatMakesNoDecoderFailsTheLoad) {
  struct Case {
    std::function<void(nmt_decoder_testing::DecoderModel*)> change;
    const char* error;
  };
  for (const Case& c : {
           Case{[](nmt_decoder_testing::DecoderModel* m) { m->options.set_num_buckets(0); },
                "spec_.num_buckets > 0"},
           Case{[](nmt_decoder_testing::DecoderModel* m) { m->blob.push_back('\0'); },
                "remain_size == softmax_b_block_size"},
           Case{[](nmt_decoder_testing::DecoderModel* m) { m->trg_vocab = "<s>\n</s>\n"; },
                "-1 != unk_id_"},
       }) {
    nmt_decoder_testing::DecoderModel model = TinyFirstGenerationModel();
    c.change(&model);
    ScopedLogCollector log;
    EXPECT_FALSE(Load("en", "es", Dictionary(FirstGenerationModel(model)))) << c.error;
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                Contains(HasSubstr(absl::StrCat(
                    "Failed to create the NMT decoder: INVALID_ARGUMENT: ", c.error))));
    EXPECT_EQ(state_.nmt_decoder, nullptr);
  }
}

// First, options bytes that do not parse fail the load. Then, valid options with a rules file
// whose loading the factory refuses fail it as well.
TEST_F(CrosscheckTest, UnparsableFirstGenerationOptionsAndRulesFailTheLoad) {
  const Extra model = [](MergedDictWriter* writer) {
    writer->AddPrebuiltModel(kSegSrcWPMModelLangA, "m");
    writer->AddPrebuiltModel(kSegSrcWPMVocabLangA, "v");
    writer->AddPrebuiltModel(kSegTrgWPMVocabLangA, "v");
    writer->AddPrebuiltModel(kSegNMTDecOptionsLangA, "\xff\xff");
    writer->AddPrebuiltModel(kSegNMTGraphLangA, "graph");
  };
  {
    ScopedLogCollector log;
    EXPECT_FALSE(Load("en", "es", Dictionary(model)));
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                Contains("FAIL to parse NMT decoder options."));
  }
  const Extra good_options = FirstGenerationModel(TinyFirstGenerationModel());
  // The rules file name is derived from the language pair and read from the package directory; the
  // factory must receive its contents.
  WriteFile("translate_enes/nmt_rapid_response_en_es.pb.bin", "rules");
  factory_.fail_nmt_rules = true;
  EXPECT_FALSE(Load("en", "es", Dictionary(good_options)));
  EXPECT_THAT(factory_.nmt_rules, ElementsAre("rules"));
}

TEST_F(CrosscheckTest, PreprocessorThatCannotBeCreatedFailsTheLoad) {
  factory_.fail_preprocessor = true;
  ScopedLogCollector log;
  EXPECT_FALSE(Load("en", "es", Dictionary()));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains(HasSubstr("Failed to create the preprocessor: ")));
}

// ---- Default factory ----

TEST_F(CrosscheckTest, DefaultFactoryBuildsTheRealPreprocessor) {
  // `model_factory` is left as `InitMergedDict` sets it, so the real preprocessor is built from
  // the default spec.
  InitMergedDict("en", "es", "", "", "", "", "", dir_, &state_);
  const Files files = Dictionary();
  const std::string& bytes = files.begin()->second;
  // The same aligned copy that `Load` makes, with no shift.
  storage_.emplace_back(bytes.size() / 8 + 1);
  std::memcpy(storage_.back().data(), bytes.data(), bytes.size());
  state_.files.push_back(
      {reinterpret_cast<const uint8_t*>(storage_.back().data()), static_cast<uint32_t>(bytes.size())});
  ASSERT_TRUE(InitAndCrosscheckLoadedDict(&state_));
  ASSERT_NE(state_.preprocessor, nullptr);
  // A created preprocessor is not enough; its status must also be OK.
  EXPECT_TRUE(state_.preprocessor->status().ok()) << state_.preprocessor->status();
}

// ---- Legacy loader ----

class LegacyLoaderTest : public CrosscheckTest {
 protected:
  // Writes the package of `Dictionary()` with a "_from_en" file of translates and an update file
  // into the test directory, leaving out `skipped`.
  void WritePackage(const std::string& skipped) {
    // The package has three files: "_both" with encodings and word lists, "_from_en" with the
    // translates, and "_update" patching them. Passing "none" skips nothing, since no file name
    // ends that way.
    MergedDictWriter writer("en", "es");
    writer.StartFile(writer.PackageFileName("_both.bin"));
    EncodingDescription english;
    // This build date is what the PASS line prints.
    english.build_date = 20230405;
    writer.AddEncoding(kSideA, english);
    writer.AddEncoding(kSideB, EncodingDescription());
    writer.AddWordList(kSegSharedWordsLangA, {"cat"});
    writer.AddWordList(kSegSharedWordsLangB, {"gato"});
    writer.StartFile(writer.PackageFileName("_from_en.bin"));
    const auto translates = writer.AddTranslates(
        kSideA, {{writer.WordNumber(kSideA, "cat"), TargetCode(writer.WordNumber(kSideB, "gato"))}});
    writer.StartFile(writer.PackageFileName("_update.bin"));
    writer.AddUpdate(translates, {{writer.WordNumber(kSideA, "cat"), TargetCode(1)}});
    for (const auto& [name, bytes] : writer.Finish()) {
      if (!absl::EndsWith(name, skipped)) WriteFile(name, bytes);
    }
  }

  // Combined with "en", "es" and version "25", this prefix gives the writer's file names, for
  // example merged_dict_en_es_25_update.bin.
  std::string prefix() const { return dir_ + "/merged_dict"; }
};

// All three files are read, the update is applied, and unloading empties the file list.
TEST_F(LegacyLoaderTest, LoadsEveryFileOfThePackage) {
  WritePackage("none");
  state_.model_factory = &factory_;
  ::testing::internal::CaptureStderr();
  const bool loaded = LoadDictionary(prefix(), "en", "es", "25", &state_);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded) << err;
  EXPECT_THAT(err, HasSubstr("PASS SanityCheckFiles/Segments. 20230405\n"));
  EXPECT_EQ(state_.files.size(), 3u);
  EXPECT_NE(state_.patched_translates, nullptr);
  UnloadDictionary(&state_);
  EXPECT_TRUE(state_.files.empty());
}

// Without the update file, `LoadDictionary` fails and unloads everything. `LoadDictionaryAll`
// still returns true and also reports the missing "_from_es" file.
TEST_F(LegacyLoaderTest, MissingUpdateFileFailsUnlessAllIsAsked) {
  WritePackage("_update.bin");
  state_.model_factory = &factory_;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadDictionary(prefix(), "en", "es", "25", &state_));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("\nLoadDictionary ReadDictFile update not OK.\n"));
  EXPECT_TRUE(state_.files.empty());

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(LoadDictionaryAll(prefix(), "en", "es", "25", &state_));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("from* not OK."));  // no "_from_es" file
  // The "_both" and "_from_en" files are kept, and the test frees them with `UnloadDictionary`.
  EXPECT_EQ(state_.files.size(), 2u) << "only the files read while all was well are kept";
  UnloadDictionary(&state_);
}

TEST_F(LegacyLoaderTest, CorruptFileIsReportedAndUnloaded) {
  WritePackage("none");
  // Overwriting the update file with 64 bytes of 0x01 corrupts it, so the cross-check fails and
  // the loader unloads what it read.
  WriteFile("merged_dict_en_es_25_update.bin", std::string(64, '\x01'));
  state_.model_factory = &factory_;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadDictionary(prefix(), "en", "es", "25", &state_));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("BAD: LoadDictionary corrupted files."));
  EXPECT_TRUE(state_.files.empty());
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
