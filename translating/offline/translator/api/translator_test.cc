/*
 * Tests Translator loading and translation against a fake word-for-word model, and tests the
 * splitter helpers of translator_specs.h directly. The fixture's factory lambda is what
 * Translator::Create calls to build each model instance. It records the file names it is handed
 * and creates FakeModel objects numbered by the shared `created` counter. Every FakeModel::Run
 * logs its batch's shape, layout and thread into the shared FakeModelState before answering, so
 * tests check both the returned results and the recorded runs. Failure flags in `state_` are read
 * on each Run or factory call, so tests set them after Create and before Translate, or before
 * Create for `create_error`.
 */
#include "translating/offline/translator/api/translator.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/synchronization/mutex.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lexiscop/nmt_decoder/test_wordpiece_models.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/decoded_sequence.h"
#include "testing/podvault/status_matchers.h"
#include "testing/podvault/temp_directory.h"
#include "testing/string_file_handle.h"
#include "translating/offline/rapid_response/rapid_response_rules.pb.h"
#include "translating/offline/translator/api/model_factory.h"
#include "translating/offline/translator/api/translator_specs.h"

namespace translating {
namespace offline {
namespace translator {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere::device::mt::embedded::Batch;
using ::quillmere::device::mt::embedded::DecodedSequence;
using ::quillmere::device::mt::embedded::TranslationModelSpec;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::translating::offline::prepostprocessor::PrePostProcessorSpec;
using ::translating::offline::translator::base::TranslateInstance;
using ::translating::offline::translator::base::TranslationResult;

using ::model_file_testing::StringFileHandle;

// One WordPiece model and vocabulary serve both sides. Ids: <unk> 0, <s> 1, </s> 2, ▁hello 3,
// ▁world 4, ▁hallo 5, ▁welt 6, ▁bye 7, ▁tschuss 8, ▁drop 9.
constexpr int kEos = 2;
// One token per line, and a token's line index is its id, so this order must match the id list
// above: "</s>" on the third line gives kEos 2.
const char kVocab[] =
    "<unk>\n<s>\n</s>\n\u2581hello\n\u2581world\n\u2581hallo\n\u2581welt\n\u2581bye\n"
    "\u2581tschuss\n\u2581drop\n";
// FakeModel maps this id to -1 and skips it, so a "drop" word yields no output id.
constexpr int kDrop = 9;

// Builds the model from the test helper with this character string and the seven ▁-prefixed words
// that kVocab also lists. The Base32 test derives its expected length from the size of exactly
// this model.
std::string WordPieceModel() {
  return nlp::testing_wpm::WordPieceModel(
      "abcdefghijklmnopqrstuvwxyz ", {"\u2581hello", "\u2581world", "\u2581hallo", "\u2581welt",
                                      "\u2581bye", "\u2581tschuss", "\u2581drop"});
}

// These keys are the names SetWpmParams writes into every spec, so Create finds both files. Each
// call builds fresh handles, and a test may erase one to provoke NOT_FOUND.
Translator::FileHandleMap Files() {
  return {{"wpm.model", std::make_shared<StringFileHandle>(WordPieceModel())},
          {"vocab.txt", std::make_shared<StringFileHandle>(kVocab)}};
}

// Both sides of every spec built here point at the same model and vocabulary.
void SetWpmParams(quillmere::device::ops::WpmProcessorParams* params) {
  params->set_wpm_filename("wpm.model");
  params->set_vocab_filename("vocab.txt");
}

// aux_strings_1 holds the model's source languages and aux_strings_2 its targets, as
// LanguageMismatchesAreRefused shows by editing only aux_strings_1. Both lists must match
// ProcessorSpec's languages or Create refuses.
void SetLanguages(TranslationModelSpec* spec) {
  spec->add_aux_strings_1("en");
  spec->add_aux_strings_1("de");
  spec->add_aux_strings_2("de");
  spec->add_aux_strings_2("en");
}

// An embedded-runner model of `max_length` ids and batches of `batch_size`.
TranslationModelSpec QnmtSpec(int max_length = 64, int batch_size = 8) {
  // Setting model_params rather than hybrid_model_params selects the embedded runner.
  // SplitterLengthBound returns max_sequence_length for it, so the injected splitter gets
  // max_length = max_length - 1.
  TranslationModelSpec spec;
  SetLanguages(&spec);
  auto* params = spec.mutable_model_params();
  SetWpmParams(params->mutable_source_wpm_params());
  SetWpmParams(params->mutable_target_wpm_params());
  params->set_max_sequence_length(max_length);
  params->set_batch_size(batch_size);
  return spec;
}

// A hybrid WordPiece model with the given shape lists (both empty: any shape).
TranslationModelSpec HybridSpec(std::vector<int> batch_sizes, std::vector<int> lengths) {
  // Setting hybrid_model_params selects the hybrid back-end. sequence_length 64 is the splitter
  // bound whenever `lengths` is empty, and with both lists empty the spec is dynamic-size.
  TranslationModelSpec spec;
  SetLanguages(&spec);
  auto* params = spec.mutable_hybrid_model_params();
  SetWpmParams(params->mutable_source_wpm_params());
  SetWpmParams(params->mutable_target_wpm_params());
  auto* inference = params->mutable_inference_params();
  inference->set_batch_size(8);
  inference->set_sequence_length(64);
  // Entries are copied unchecked, so nonpositive values can be listed; the sizing test relies on
  // this with {0, 2} and {-1, 3}.
  for (int size : batch_sizes) inference->add_supported_batch_sizes(size);
  for (int length : lengths) inference->add_supported_sequence_lengths(length);
  return spec;
}

// Languages en and de on both sides; with `with_config` an en to de config, which splits texts
// into sentences.
PrePostProcessorSpec ProcessorSpec(bool with_config = true) {
  // The languages mirror SetLanguages so Create's language comparison passes. Without a config the
  // spec gets no injected splitter, since InjectSubSentenceSplitters adds one per config, and
  // sentences reach the model unsplit.
  PrePostProcessorSpec spec;
  spec.add_source_languages("en");
  spec.add_source_languages("de");
  spec.add_target_languages("de");
  spec.add_target_languages("en");
  if (with_config) {
    auto* config = spec.add_configs();
    config->set_source_language("en");
    config->set_target_language("de");
  }
  return spec;
}

// One Run call as the fake saw it: the creating instance, the batch's shape bounds, its count of
// filled slots, its id layout flags and the thread it ran on.
struct RunRecord {
  int model = 0;
  int length_ub = 0;
  int batch_size_ub = 0;
  int size = 0;
  bool reverse_ids = false;
  bool time_major = false;
  std::thread::id thread;
};

// What the fake models share with the test: how they behave and what they saw.
struct FakeModelState {
  // Guards `created`, `runs`, `file_names` and `failing_models`, because several model instances
  // may run on pool threads. The two `answer_` flags and `create_error` are read without it, so
  // tests change them only between calls.
  absl::Mutex mu;
  // The factory hands this value to each new model as its index and then increments it. Tests
  // reset it to 0 to restart numbering for a new translator.
  int created = 0;
  std::vector<RunRecord> runs;
  std::vector<std::string> file_names;
  // Indexes of instances whose Run records the run and then returns INTERNAL "fake model <index>
  // failed".
  std::set<int> failing_models;
  // Makes Run drop the last hypothesis list, so the answer has one list fewer than the batch's
  // filled slots.
  bool answer_one_list_too_few = false;
  // Makes Run return one empty hypothesis list per slot.
  bool answer_no_hypotheses = false;
  // When not OK, the factory returns this status instead of a model, after the file names are
  // already recorded.
  absl::Status create_error;
};

// A word-for-word model: hello -> hallo, world -> welt, bye -> tschuss, drop -> nothing, every
// other id unchanged. Each output step attends fully to the source position it came from; the
// end id attends to the source's end id.
class FakeModel : public base::MTModel {
 public:
  // `state` is the fixture's and outlives every model; `index` is the creation order.
  FakeModel(FakeModelState* state, int index) : state_(state), index_(index) {}

  // Records the call before checking for failure, so failing runs still appear in `runs`. Answers
  // one list per filled slot (batch.size(), not batch_size_ub()) with one hypothesis. Each kept
  // source position, the end id included, gives one output id and a one-hot attention row as long
  // as the whole source. For ids 3, 4, 2 the hypothesis is 5, 6, 2 with rows {1,0,0}, {0,1,0},
  // {0,0,1}.
  absl::Status Run(const Batch& batch, std::vector<std::vector<DecodedSequence>>* output) override {
    {
      absl::MutexLock lock(&state_->mu);
      state_->runs.push_back({index_, batch.sequence_length_ub(), batch.batch_size_ub(),
                              batch.size(), batch.reverse_ids(), batch.time_major(),
                              std::this_thread::get_id()});
      if (state_->failing_models.count(index_) > 0) {
        return absl::InternalError(absl::StrCat("fake model ", index_, " failed"));
      }
    }
    // Empties whatever the caller passed, so list i answers slot i.
    output->clear();
    for (int slot = 0; slot < batch.size(); ++slot) {
      std::vector<DecodedSequence>& hypotheses = output->emplace_back();
      // The slot still gets its list, only an empty one, so the count of lists stays right.
      if (state_->answer_no_hypotheses) continue;
      const std::vector<int> source = SourceIds(batch, slot);
      DecodedSequence& best = hypotheses.emplace_back();
      for (size_t position = 0; position < source.size(); ++position) {
        const int id = Translate(source[position]);
        // A dropped id leaves no output step, but the remaining rows keep the full source width.
        if (id < 0) continue;
        best.ids.push_back(id);
        std::vector<float> row(source.size(), 0.0f);
        row[position] = 1.0f;
        best.atten_probs.push_back(std::move(row));
      }
    }
    // Applied after every slot is answered, so the shortfall is exactly one list.
    if (state_->answer_one_list_too_few) output->pop_back();
    return absl::OkStatus();
  }

 private:
  // Ids outside the table pass through unchanged, including <unk>, <s> and the end id 2, so a
  // hypothesis keeps its end id.
  static int Translate(int id) {
    static const std::map<int, int> kTable = {{3, 5}, {4, 6}, {7, 8}, {kDrop, -1}};
    const auto it = kTable.find(id);
    return it == kTable.end() ? id : it->second;
  }

  // The ids of one slot in the order the sentence had them.
  static std::vector<int> SourceIds(const Batch& batch, int slot) {
    const int length = batch.lengths()[slot];
    std::vector<int> ids;
    for (int position = 0; position < length; ++position) {
      const size_t cell = batch.time_major()
                              ? static_cast<size_t>(position) * batch.batch_size_ub() + slot
                              : static_cast<size_t>(slot) * batch.sequence_length_ub() + position;
      ids.push_back(batch.ids()[cell]);
    }
    // With reverse_ids, reversing all ids but the last one restores sentence order while the end
    // id stays last. A single id needs no reversal.
    if (batch.reverse_ids() && length > 1) std::reverse(ids.begin(), ids.end() - 1);
    return ids;
  }

  FakeModelState* const state_;
  const int index_;
};

class TranslatorTest : public ::testing::Test {
 protected:
  // The lambda captures `this` to reach `state_`. Members are built in declaration order, so
  // `state_` exists before `factory_` installs the lambda and is destroyed after it.
  TranslatorTest()
      : factory_([this](const TranslationModelSpec&, const ModelFileHandleMap& files) {
          absl::MutexLock lock(&state_.mu);
          // Records every file name Create passes before checking for an error, so
          // DirectoryFormOpensTheFilesTheSpecNames can see them.
          for (const auto& [name, handle] : files) state_.file_names.push_back(name);
          if (!state_.create_error.ok()) {
            return absl::StatusOr<std::unique_ptr<base::MTModel>>(state_.create_error);
          }
          // Post-increment numbers the instances 0, 1, 2 and so on in creation order.
          return absl::StatusOr<std::unique_ptr<base::MTModel>>(
              std::make_unique<FakeModel>(&state_, state_.created++));
        }) {}

  // Uses EXPECT rather than ASSERT so a helper can report failure. It returns nullptr when Create
  // fails, which callers catch with ASSERT_NE. Passes no rule bytes and `num_models` instances.
  std::unique_ptr<Translator> CreateOrDie(TranslationModelSpec model_spec,
                                          PrePostProcessorSpec processor_spec = ProcessorSpec(),
                                          int num_models = 1) {
    absl::StatusOr<std::unique_ptr<Translator>> translator = Translator::Create(
        std::move(model_spec), std::move(processor_spec), Files(), "", num_models);
    EXPECT_TRUE(translator.ok()) << translator.status();
    return translator.ok() ? std::move(*translator) : nullptr;
  }

  // Builds with one instance and keeps only the status; the translator, if any, is discarded at
  // once.
  absl::Status CreateStatus(TranslationModelSpec model_spec,
                            PrePostProcessorSpec processor_spec = ProcessorSpec(),
                            const Translator::FileHandleMap& files = Files()) {
    return Translator::Create(std::move(model_spec), std::move(processor_spec), files, "", 1)
        .status();
  }

  // Returns an empty vector on failure, so a following SizeIs assertion stops the test rather than
  // indexing past the end.
  std::vector<TranslationResult> TranslateOrDie(const Translator& translator,
                                                std::vector<absl::string_view> texts,
                                                absl::string_view source = "en",
                                                absl::string_view target = "de") {
    absl::StatusOr<std::vector<TranslationResult>> results =
        translator.Translate(source, target, texts);
    EXPECT_TRUE(results.ok()) << results.status();
    return results.ok() ? std::move(*results) : std::vector<TranslationResult>();
  }

  FakeModelState state_;
  ScopedModelFactoryForTesting factory_;
};

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(TranslatorTest, SpecWithoutModelIsRefusedByBothForms) {
  // The spec has languages but neither model_params nor hybrid_model_params. The file-map form and
  // the directory form (here an empty temporary directory) must give the same error.
  TranslationModelSpec spec;
  SetLanguages(&spec);
  const auto error = StatusIs(absl::StatusCode::kInvalidArgument,
                              "One of model_params or hybrid_model_params should be set.");
  EXPECT_THAT(CreateStatus(spec), error);
  podvault_testing::TempDirectory dir;
  EXPECT_THAT(Translator::Create(spec, ProcessorSpec(), dir.path(), "", 1).status(), error);
}

// Each case rewrites only the source side, and the targets stay en and de everywhere. The cases
// show pt-BR counts as a duplicate of pt in the processor spec, an unknown model code is refused
// by name, and a missing code is reported as a mismatch.
TEST_F(TranslatorTest, LanguageMismatchesAreRefused) {
  struct Case {
    std::vector<std::string> processor_sources;
    std::vector<std::string> model_sources;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"pt", "pt-BR"}, {"pt"}, "Duplicate source language code in prepostprocessor spec: pt-BR"},
      {{"en", "de"}, {"en", "xx"}, "Unsupported source locale: xx"},
      {{"en", "de"}, {"en"}, "Source languages in model spec do not match prepostprocessor spec."},
  };
  for (const Case& c : cases) {
    TranslationModelSpec model_spec = QnmtSpec();
    model_spec.clear_aux_strings_1();
    for (const std::string& code : c.model_sources) model_spec.add_aux_strings_1(code);
    PrePostProcessorSpec processor_spec = ProcessorSpec(/*with_config=*/false);
    processor_spec.clear_source_languages();
    for (const std::string& code : c.processor_sources) processor_spec.add_source_languages(code);
    EXPECT_THAT(CreateStatus(model_spec, processor_spec),
                StatusIs(absl::StatusCode::kInvalidArgument, c.message));
  }
}

// The targets become de, en, de-DE, and de-DE duplicates de.
TEST_F(TranslatorTest, DuplicateTargetCodeIsRefused) {
  PrePostProcessorSpec processor_spec = ProcessorSpec(/*with_config=*/false);
  processor_spec.add_target_languages("de-DE");
  EXPECT_THAT(CreateStatus(QnmtSpec(), processor_spec),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Duplicate target language code in prepostprocessor spec: de-DE"));
}

// Both kinds are refused as UNAVAILABLE, and `created` staying 0 shows the factory is never called
// for them.
TEST_F(TranslatorTest, ModelKindsThisBuildLacksAreUnavailable) {
  TranslationModelSpec single_graph = HybridSpec({}, {});
  single_graph.mutable_hybrid_model_params()->set_single_graph_model(true);
  EXPECT_THAT(CreateStatus(single_graph),
              StatusIs(absl::StatusCode::kUnavailable,
                       "Binary built without support for single graph model."));
  TranslationModelSpec transformer = HybridSpec({}, {});
  transformer.mutable_hybrid_model_params()->set_transformer_model(true);
  EXPECT_THAT(CreateStatus(transformer),
              StatusIs(absl::StatusCode::kUnavailable,
                       "Binary built without support for transformer model."));
  EXPECT_EQ(state_.created, 0);
}

// Zero sequence length or zero batch size is refused with a message naming it. For the dynamic
// hybrid spec, which lists no lengths, a zero sequence_length leaves no length at all.
TEST_F(TranslatorTest, ModelThatAcceptsNoSequenceOrBatchIsRefused) {
  EXPECT_THAT(CreateStatus(QnmtSpec(/*max_length=*/0)),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("sequence length")));
  EXPECT_THAT(CreateStatus(QnmtSpec(/*max_length=*/64, /*batch_size=*/0)),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("batch size")));
  TranslationModelSpec dynamic = HybridSpec({}, {});
  dynamic.mutable_hybrid_model_params()->mutable_inference_params()->set_sequence_length(0);
  EXPECT_THAT(CreateStatus(dynamic),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("sequence length")));
}

// A spec edited in place.
using SpecEdit = std::function<void(TranslationModelSpec*)>;

// Captures by value because the returned function is stored in a Case and called after this
// function returns.
SpecEdit EmbeddedSearch(int num_beams, int hyps_per_beam, int max_length_factor) {
  return [=](TranslationModelSpec* spec) {
    auto* params = spec->mutable_model_params();
    params->mutable_beam_search_params()->set_num_beams(num_beams);
    params->mutable_beam_search_params()->set_hyps_per_beam(hyps_per_beam);
    params->mutable_decoder_params()->set_max_length_factor(max_length_factor);
  };
}

SpecEdit HybridSearch(int hyps_per_beam, int target_seq_len_multiplier) {
  return [=](TranslationModelSpec* spec) {
    auto* decoder = spec->mutable_hybrid_model_params()->mutable_decoder_params();
    decoder->mutable_beam_search_params()->set_hyps_per_beam(hyps_per_beam);
    decoder->set_target_seq_len_multiplier(target_seq_len_multiplier);
  };
}

SpecEdit HybridInference(int batch_size, int sequence_length) {
  return [=](TranslationModelSpec* spec) {
    auto* inference = spec->mutable_hybrid_model_params()->mutable_inference_params();
    inference->set_batch_size(batch_size);
    inference->set_sequence_length(sequence_length);
  };
}

// Loading cases sit at or below every limit. QnmtSpec(1024, 64) is 64 x 1024 = 65536 batch cells,
// exactly the limit, and QnmtSpec(64, 1024) with 1024 beams puts both settings at 1024. Refused
// cases break one limit or a product. QnmtSpec(1024, 128) is 128 x 1024 = 131072 cells, and
// HybridSpec({1, 256}, {512}) is 256 x 512 = 131072, so every listed shape counts, not just the
// first. 1 << 30 appears in the message as 1073741824.
TEST_F(TranslatorTest, SettingsThatSizeATranslationsMemoryAreBounded) {
  struct Case {
    TranslationModelSpec spec;
    SpecEdit edit;
    // The settings the error must name; empty when the model loads.
    std::vector<std::string> settings;
  };
  const SpecEdit none = [](TranslationModelSpec*) {};
  const std::vector<Case> cases = {
      // Shapes that device models use, and the largest that pass.
      {QnmtSpec(128, 8), EmbeddedSearch(8, 4, 2), {}},
      {QnmtSpec(1024, 64), none, {}},
      {QnmtSpec(64, 1024), EmbeddedSearch(1024, 1, 1), {}},
      {HybridSpec({1, 4, 8}, {32, 64, 128}), HybridSearch(8, 3), {}},
      {HybridSpec({1024}, {64}), none, {}},
      {HybridSpec({}, {}), HybridInference(1024, 64), {}},
      {HybridSpec({0, 2}, {-1, 3}), none, {}},
      // One setting too large.
      {QnmtSpec(805306367, 2), none, {"model_params.max_sequence_length is 805306367"}},
      {QnmtSpec(64, 1 << 30), none, {"model_params.batch_size is 1073741824"}},
      {QnmtSpec(), EmbeddedSearch(1025, 1, 1), {"model_params.beam_search_params.num_beams"}},
      {QnmtSpec(), EmbeddedSearch(8, 65, 1), {"model_params.beam_search_params.hyps_per_beam"}},
      {QnmtSpec(), EmbeddedSearch(8, 4, 17), {"model_params.decoder_params.max_length_factor"}},
      {HybridSpec({0, 2}, {-1, 3, 805306367}), none,
       {"hybrid_model_params.inference_params.supported_sequence_lengths is 805306367"}},
      {HybridSpec({1, 1 << 20, 4}, {16}), none,
       {"hybrid_model_params.inference_params.supported_batch_sizes is 1048576"}},
      {HybridSpec({}, {}), HybridInference(1 << 20, 64),
       {"hybrid_model_params.inference_params.batch_size"}},
      {HybridSpec({1}, {16}), HybridInference(1, 1 << 20),
       {"hybrid_model_params.inference_params.sequence_length"}},
      {HybridSpec({}, {}), HybridSearch(1 << 20, 2),
       {"hybrid_model_params.decoder_params.beam_search_params.hyps_per_beam"}},
      {HybridSpec({}, {}), HybridSearch(4, 1 << 20),
       {"hybrid_model_params.decoder_params.target_seq_len_multiplier"}},
      {HybridSpec({}, {}),
       [](TranslationModelSpec* spec) {
         spec->mutable_hybrid_model_params()->mutable_decoder_params()->set_fixed_target_seq_len(
             1 << 30);
       },
       {"hybrid_model_params.decoder_params.fixed_target_seq_len"}},
      // Settings within their limits whose product is too large.
      {QnmtSpec(1024, 128), none,
       {"model_params.batch_size 128 x model_params.max_sequence_length 1024", "batch cells"}},
      {QnmtSpec(1024, 64), EmbeddedSearch(64, 4, 2),
       {"model_params.beam_search_params.num_beams 64", "beam search attention entries"}},
      {HybridSpec({1, 256}, {512}), none,
       {"supported_batch_sizes 256 x hybrid_model_params.inference_params"
        ".supported_sequence_lengths 512"}},
      {HybridSpec({}, {}), HybridInference(256, 512),
       {"hybrid_model_params.inference_params.batch_size 256 x", "batch cells"}},
      {HybridSpec({8}, {1024}), HybridSearch(16, 4),
       {"target_seq_len_multiplier 4", "beam search attention entries"}},
  };
  // Copies the case because cases are const and `edit` changes the spec in place.
  for (const Case& c : cases) {
    TranslationModelSpec spec = c.spec;
    c.edit(&spec);
    SCOPED_TRACE(spec.ShortDebugString());
    const int created = state_.created;
    const absl::Status status = CreateStatus(spec);
    if (c.settings.empty()) {
      EXPECT_TRUE(status.ok()) << status;
      continue;
    }
    // The first expected fragment is checked together with the code, and all fragments, the first
    // included, are checked against the message.
    EXPECT_THAT(status, StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr(c.settings[0])));
    for (const std::string& setting : c.settings) {
      EXPECT_THAT(status.message(), HasSubstr(setting));
    }
    // Comparing `created` before and after shows the spec is refused before any model is built.
    EXPECT_EQ(state_.created, created) << "a model was built for a refused spec";
  }
}


// Expects the message prefix from MissingFileHandle followed by the file name with no separator.
TEST_F(TranslatorTest, MissingTokenizerFileIsNotFound) {
  Translator::FileHandleMap files = Files();
  files.erase("wpm.model");
  EXPECT_THAT(CreateStatus(QnmtSpec(), ProcessorSpec(), files),
              StatusIs(absl::StatusCode::kNotFound,
                       "Failed to find file handle for the file.wpm.model"));
}

// The factory's DATA_LOSS reaches the caller with its code and message unchanged.
TEST_F(TranslatorTest, BackEndFailureIsReturnedUnchanged) {
  state_.create_error = absl::DataLossError("bad encoder");
  EXPECT_THAT(CreateStatus(QnmtSpec()), StatusIs(absl::StatusCode::kDataLoss, "bad encoder"));
}

// The directory form reads every file the spec names, pipeline_refs included, and hands all three
// to the factory. Adding a pipeline ref whose file was never written then gives NOT_FOUND naming
// it.
TEST_F(TranslatorTest, DirectoryFormOpensTheFilesTheSpecNames) {
  podvault_testing::TempDirectory dir;
  podvault_testing::WriteFileOrDie(dir.Join("wpm.model"), WordPieceModel());
  podvault_testing::WriteFileOrDie(dir.Join("vocab.txt"), kVocab);
  podvault_testing::WriteFileOrDie(dir.Join("encoder.pb"), "pipeline");
  TranslationModelSpec spec = QnmtSpec();
  spec.add_pipeline_refs()->set_file("encoder.pb");
  absl::StatusOr<std::unique_ptr<Translator>> translator =
      Translator::Create(spec, ProcessorSpec(), dir.path(), "", 1);
  ASSERT_TRUE(translator.ok()) << translator.status();
  EXPECT_THAT(state_.file_names,
              testing::UnorderedElementsAre("encoder.pb", "wpm.model", "vocab.txt"));
  EXPECT_EQ(TranslateOrDie(**translator, {"hello world"})[0].full_translation, "hallo welt");

  // A missing file is the file storage's error.
  spec.add_pipeline_refs()->set_file("decoder.pb");
  EXPECT_THAT(Translator::Create(spec, ProcessorSpec(), dir.path(), "", 1).status(),
              StatusIs(absl::StatusCode::kNotFound, HasSubstr("decoder.pb")));
}

// Each name contains a ".." component and is refused as INVALID_ARGUMENT, with the message quoting
// '..'.
TEST_F(TranslatorTest, DirectoryFormRefusesNamesThatLeaveTheDirectory) {
  podvault_testing::TempDirectory dir;
  podvault_testing::WriteFileOrDie(dir.Join("wpm.model"), WordPieceModel());
  podvault_testing::WriteFileOrDie(dir.Join("vocab.txt"), kVocab);
  for (const std::string name : {"../vocab.txt", "sub/../../vocab.txt", ".."}) {
    TranslationModelSpec spec = QnmtSpec();
    spec.mutable_model_params()->mutable_target_wpm_params()->set_vocab_filename(name);
    EXPECT_THAT(Translator::Create(spec, ProcessorSpec(), dir.path(), "", 1).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("'..'")))
        << name;
  }
}

// A count of 0 or below gives one instance. Batch size 1 and four short texts give four runs. With
// one instance every run stays on the calling thread. With several, every run is on another thread
// and min(created, 4) distinct instances take part, so with 2 or 3 each instance runs at least
// once.
TEST_F(TranslatorTest, ModelInstanceCount) {
  struct Case {
    int requested;
    int created;
  };
  for (const Case& c : std::vector<Case>{{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}}) {
    // Resets the count so instance indexes and `c.created` start fresh for each case.
    state_.created = 0;
    state_.runs.clear();
    std::unique_ptr<Translator> translator =
        CreateOrDie(QnmtSpec(/*max_length=*/64, /*batch_size=*/1), ProcessorSpec(), c.requested);
    ASSERT_NE(translator, nullptr);
    EXPECT_EQ(state_.created, c.created) << c.requested;
    TranslateOrDie(*translator, {"hello", "world", "bye", "hello world"});
    ASSERT_THAT(state_.runs, SizeIs(4));
    std::set<int> models;
    for (const RunRecord& run : state_.runs) {
      models.insert(run.model);
      // One instance runs on the calling thread; several run on the "translate" pool.
      if (c.created == 1) {
        EXPECT_EQ(run.thread, std::this_thread::get_id());
      } else {
        EXPECT_NE(run.thread, std::this_thread::get_id());
      }
    }
    EXPECT_EQ(models.size(), static_cast<size_t>(std::min(c.created, 4))) << c.requested;
  }
}

// ---------------------------------------------------------------------------------------------
// Sub-sentence splitter injection

TEST(SplitterInjectionTest, EachConfigGetsItsOwnSplitterFirst) {
  PrePostProcessorSpec spec;
  spec.add_preproc_components("PreprocAddPeriod/add_period:max_sent_len=30");
  auto* first = spec.add_configs();
  first->set_source_language("en");
  first->set_target_language("de");
  first->add_preproc_source_todos("add_period");
  auto* second = spec.add_configs();
  second->set_source_language("de");
  second->set_target_language("en");

  // Bound 64 gives max_length 63 in both splitters below.
  InjectSubSentenceSplitters("Tok/subsentence_splitter_tokenizer:x=1", 64, &spec);

  ASSERT_THAT(spec.preproc_components(), SizeIs(3));
  EXPECT_EQ(spec.preproc_components(1),
            "PreprocSubSentenceSplitter/subsplit_en_de:epp_components=\""
            "Tok/subsentence_splitter_tokenizer:x=1,PreprocAddPeriod/add_period:max_sent_len=30\""
            ":max_length=63:split_hierarchically=true:"
            "todo=\"add_period:subsentence_splitter_tokenizer\"");
  EXPECT_EQ(spec.preproc_components(2),
            "PreprocSubSentenceSplitter/subsplit_de_en:epp_components=\""
            "Tok/subsentence_splitter_tokenizer:x=1,PreprocAddPeriod/add_period:max_sent_len=30\""
            ":max_length=63:split_hierarchically=true:"
            "todo=\":subsentence_splitter_tokenizer\"");
  EXPECT_THAT(spec.configs(0).preproc_source_todos(), ElementsAre("subsplit_en_de", "add_period"));
  EXPECT_THAT(spec.configs(1).preproc_source_todos(), ElementsAre("subsplit_de_en"));
}

// Inside the quoted list, "a:b" becomes ""a:b"", so its colon stays part of the value. Bound 10
// gives max_length 9.
TEST(SplitterInjectionTest, QuotesOfEmbeddedComponentsAreDoubled) {
  PrePostProcessorSpec spec;
  spec.add_preproc_components("PreprocX/x:list=\"a:b\"");
  spec.add_configs();
  InjectSubSentenceSplitters("Tok/t", 10, &spec);
  EXPECT_THAT(spec.preproc_components(1),
              HasSubstr("epp_components=\"Tok/t,PreprocX/x:list=\"\"a:b\"\"\":max_length=9:"));
}

// The last listed length is 128. With no lengths listed, sequence_length 64 is used whether or not
// batch sizes are listed. The embedded runner's max_sequence_length is 40, and an empty spec gets
// 72. The last bound, 128, gives max_length 127.
TEST(SplitterInjectionTest, LengthBoundIsTheModelsLongestLength) {
  EXPECT_EQ(SplitterLengthBound(HybridSpec({1, 4}, {32, 64, 128})), 128);
  EXPECT_EQ(SplitterLengthBound(HybridSpec({}, {})), 64);  // any shape: sequence_length
  EXPECT_EQ(SplitterLengthBound(HybridSpec({4}, {})), 64);
  EXPECT_EQ(SplitterLengthBound(QnmtSpec(/*max_length=*/40)), 40);
  EXPECT_EQ(SplitterLengthBound(TranslationModelSpec()), 72);

  PrePostProcessorSpec spec;
  spec.add_configs();
  InjectSubSentenceSplitters("Tok/t", SplitterLengthBound(HybridSpec({1}, {32, 64, 128})), &spec);
  EXPECT_THAT(spec.preproc_components(0), HasSubstr(":max_length=127:"));
}

// The WordPiece side is chosen because QnmtSpec has no SentencePiece model, and the spec embeds
// the model bytes after #BINDATA# and a length.
TEST(SplitterInjectionTest, TokenizerIsTheSourceWordPieceModelInBase32) {
  absl::StatusOr<std::string> tokenizer = SplitterTokenizerSpec(QnmtSpec(), Files());
  ASSERT_TRUE(tokenizer.ok()) << tokenizer.status();
  EXPECT_THAT(*tokenizer,
              HasSubstr("PreprocWordPieceModelMobile/subsentence_splitter_tokenizer:mode=annotate:"
                        "model_pb_base32_str=#BINDATA#"));
  const std::string model = WordPieceModel();
  // Base32 takes 8 characters per 5 bytes, without padding.
  EXPECT_THAT(*tokenizer, HasSubstr(absl::StrCat("#BINDATA#", (model.size() * 8 + 4) / 5, ":")));
}

TEST_F(TranslatorTest, LongSentencesAreSplitToTheModelsLength) {
  // Bound 4 gives the splitter max_length 3. The test checks that every instance's ids, end id
  // included, fit in 4, that the six words need more than one instance, and that the joined
  // translation keeps every word.
  std::unique_ptr<Translator> translator = CreateOrDie(QnmtSpec(/*max_length=*/4));
  ASSERT_NE(translator, nullptr);
  const std::vector<TranslationResult> results =
      TranslateOrDie(*translator, {"hello world bye hello world bye"});
  ASSERT_THAT(results, SizeIs(1));
  EXPECT_THAT(results[0].instances, SizeIs(testing::Gt(1)));
  for (const TranslateInstance& instance : results[0].instances) {
    EXPECT_LE(instance.tokenizer_output_ids.size(), 4u) << instance.DebugString();
  }
  EXPECT_EQ(results[0].full_translation, "hallo welt tschuss hallo welt tschuss");
}

// ---------------------------------------------------------------------------------------------
// Translation

TEST_F(TranslatorTest, NoTextsGiveNoResultsAndRunNoModel) {
  // An empty input gives an empty result, and no Run is recorded.
  std::unique_ptr<Translator> translator = CreateOrDie(QnmtSpec());
  ASSERT_NE(translator, nullptr);
  EXPECT_THAT(TranslateOrDie(*translator, {}), IsEmpty());
  EXPECT_THAT(state_.runs, IsEmpty());
}

// The error lists the supported codes sorted and joined by ", ". en-US is accepted as en.
TEST_F(TranslatorTest, UnsupportedCodesNameTheSupportedOnes) {
  std::unique_ptr<Translator> translator = CreateOrDie(QnmtSpec());
  ASSERT_NE(translator, nullptr);
  EXPECT_THAT(translator->Translate("xx", "de", {"hello"}).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Unsupported source language: xx Supported languages: de, en"));
  EXPECT_THAT(translator->Translate("en", "yy", {"hello"}).status(),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Unsupported target language: yy Supported languages: de, en"));
  EXPECT_TRUE(translator->IsLanguagePairSupported("en-US", "de"));
  EXPECT_FALSE(translator->IsLanguagePairSupported("en", "fr"));
}

// Tracing "hello world": ids 3, 4, 2 go in, the fake answers 5, 6, 2, and the detokenizer gives
// "hallo welt". Word starts and the 2 x 2 alignment cover only the two words, not the end id.
TEST_F(TranslatorTest, WordForWordTranslationFillsEveryStage) {
  std::unique_ptr<Translator> translator = CreateOrDie(QnmtSpec());
  ASSERT_NE(translator, nullptr);
  // A code written differently but normalizing to a supported one is accepted.
  const std::vector<TranslationResult> results =
      TranslateOrDie(*translator, {"hello world"}, "en-US", "de");
  ASSERT_THAT(results, SizeIs(1));
  const TranslationResult& result = results[0];
  EXPECT_EQ(result.source_language, "en");
  EXPECT_EQ(result.target_language, "de");
  EXPECT_EQ(result.full_translation, "hallo welt");
  ASSERT_THAT(result.instances, SizeIs(1));
  const TranslateInstance& instance = result.instances[0];
  EXPECT_EQ(instance.raw_query, "hello world");
  EXPECT_THAT(instance.preprocessor_output_tokens, ElementsAre("hello", "world"));
  EXPECT_THAT(instance.tokenizer_output_ids, ElementsAre(3, 4, kEos));
  EXPECT_THAT(instance.tokenizer_output_word_starts, ElementsAre(0, 1));
  EXPECT_THAT(instance.model_output_ids, ElementsAre(5, 6, kEos));
  EXPECT_THAT(instance.detokenizer_output_tokens, ElementsAre("hallo", "welt"));
  EXPECT_THAT(instance.detokenizer_output_word_starts, ElementsAre(0, 1));
  EXPECT_THAT(instance.detokenizer_output_alignment_prob,
              ElementsAre(ElementsAre(1.0f, 0.0f), ElementsAre(0.0f, 1.0f)));
  EXPECT_EQ(instance.postprocessor_input_text, "hallo welt");

  // The embedded runner gets its fixed shape, source order reversed, step-major.
  ASSERT_THAT(state_.runs, SizeIs(1));
  EXPECT_EQ(state_.runs[0].length_ub, 64);
  EXPECT_EQ(state_.runs[0].batch_size_ub, 8);
  EXPECT_TRUE(state_.runs[0].reverse_ids);
  EXPECT_TRUE(state_.runs[0].time_major);
}

TEST_F(TranslatorTest, ResultsKeepTheOrderOfTheTexts) {
  // With batch size 2, four texts of different lengths land in different batches, and the results
  // must still come back in input order.
  std::unique_ptr<Translator> translator = CreateOrDie(QnmtSpec(/*max_length=*/64, 2));
  ASSERT_NE(translator, nullptr);
  // Lengths put the texts into different buckets and batches.
  const std::string long_text = absl::StrJoin(std::vector<std::string>(12, "world"), " ");
  const std::vector<TranslationResult> results =
      TranslateOrDie(*translator, {long_text, "hello", "bye", "hello world"});
  ASSERT_THAT(results, SizeIs(4));
  EXPECT_EQ(results[0].full_translation,
            absl::StrJoin(std::vector<std::string>(12, "welt"), " "));
  EXPECT_EQ(results[1].full_translation, "hallo");
  EXPECT_EQ(results[2].full_translation, "tschuss");
  EXPECT_EQ(results[3].full_translation, "hallo welt");
}

TEST_F(TranslatorTest, SentenceWithoutTokensReturnsItsRawQuery) {
  // Without a config there is no splitter, so "   " reaches the model stage with no tokens and no
  // Run is made for it.
  std::unique_ptr<Translator> translator = CreateOrDie(QnmtSpec(), ProcessorSpec(false));
  ASSERT_NE(translator, nullptr);
  const std::vector<TranslationResult> results = TranslateOrDie(*translator, {"   "});
  ASSERT_THAT(results, SizeIs(1));
  for (const TranslateInstance& instance : results[0].instances) {
    EXPECT_THAT(instance.preprocessor_output_tokens, IsEmpty());
    EXPECT_EQ(instance.postprocessor_input_text, instance.raw_query);
  }
  EXPECT_THAT(state_.runs, IsEmpty());
}

TEST_F(TranslatorTest, SentenceWithoutHypothesisReturnsItsRawQuery) {
  std::unique_ptr<Translator> translator = CreateOrDie(QnmtSpec());
  ASSERT_NE(translator, nullptr);
  // Set after Create, so only the translation sees empty hypothesis lists. The sentence falls back
  // to its raw text.
  state_.answer_no_hypotheses = true;
  const std::vector<TranslationResult> results = TranslateOrDie(*translator, {"hello world"});
  ASSERT_THAT(results, SizeIs(1));
  EXPECT_EQ(results[0].instances[0].postprocessor_input_text, "hello world");
}

TEST_F(TranslatorTest, FixedShapeModelGetsTheSmallestShapeThatFits) {
  // Without a config, three one-word texts form one batch. The smallest listed batch size that
  // holds 3 is 4, and 2 ids fit in the smallest length, 16. Hybrid batches are neither reversed
  // nor time-major.
  std::unique_ptr<Translator> translator =
      CreateOrDie(HybridSpec({1, 4, 8}, {16, 32}), ProcessorSpec(/*with_config=*/false));
  ASSERT_NE(translator, nullptr);
  TranslateOrDie(*translator, {"hello", "world", "bye"});
  ASSERT_THAT(state_.runs, SizeIs(1));
  EXPECT_EQ(state_.runs[0].batch_size_ub, 4);
  EXPECT_EQ(state_.runs[0].size, 3);
  EXPECT_EQ(state_.runs[0].length_ub, 16);
  EXPECT_FALSE(state_.runs[0].reverse_ids);
  EXPECT_FALSE(state_.runs[0].time_major);

  // 20 ids and 40 ids (19 and 39 words and the end id) both get length 32.
  state_.runs.clear();
  const std::string words19 = absl::StrJoin(std::vector<std::string>(19, "hello"), " ");
  const std::string words39 = absl::StrJoin(std::vector<std::string>(39, "hello"), " ");
  // The two texts run as two batches. The 40-id text exceeds the longest listed length, 32, and
  // the test expects its batch to get 32 as well.
  TranslateOrDie(*translator, {words19, words39});
  ASSERT_THAT(state_.runs, SizeIs(2));
  EXPECT_EQ(state_.runs[0].length_ub, 32);
  EXPECT_EQ(state_.runs[1].length_ub, 32);
}

TEST_F(TranslatorTest, DynamicShapeModelGetsTheBatchsOwnShape) {
  // No shape lists, so the batch is sized to its contents: 2 sentences, and the longest has 3
  // words plus the end id, giving 4.
  std::unique_ptr<Translator> translator =
      CreateOrDie(HybridSpec({}, {}), ProcessorSpec(/*with_config=*/false));
  ASSERT_NE(translator, nullptr);
  TranslateOrDie(*translator, {"hello", "hello world bye"});
  ASSERT_THAT(state_.runs, SizeIs(1));
  EXPECT_EQ(state_.runs[0].batch_size_ub, 2);
  EXPECT_EQ(state_.runs[0].length_ub, 4);
}

TEST_F(TranslatorTest, FixedShapeModelWithoutBatchSizesFailsCleanly) {
  // Create accepts a fixed-shape spec that lists only one kind of shape. Translate then fails with
  // INTERNAL naming the empty list.
  std::unique_ptr<Translator> translator =
      CreateOrDie(HybridSpec({}, {16}), ProcessorSpec(/*with_config=*/false));
  ASSERT_NE(translator, nullptr);
  EXPECT_THAT(translator->Translate("en", "de", {"hello"}).status(),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("no batch sizes")));
  translator = CreateOrDie(HybridSpec({4}, {}), ProcessorSpec(/*with_config=*/false));
  ASSERT_NE(translator, nullptr);
  EXPECT_THAT(translator->Translate("en", "de", {"hello"}).status(),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("no sequence lengths")));
}

TEST_F(TranslatorTest, SentenceTranslationsJoinWithSingleSpaces) {
  // The splitter cuts these texts into one-word sentences; "drop" translates to nothing. The
  // target has no postprocessor, which would tidy the spaces.
  TranslationModelSpec model_spec = QnmtSpec(/*max_length=*/2);
  model_spec.add_aux_strings_2("qqq");
  PrePostProcessorSpec processor_spec = ProcessorSpec(/*with_config=*/false);
  processor_spec.add_target_languages("qqq");
  processor_spec.add_configs()->set_source_language("en");
  processor_spec.mutable_configs(0)->set_target_language("qqq");
  std::unique_ptr<Translator> translator = CreateOrDie(model_spec, processor_spec);
  ASSERT_NE(translator, nullptr);
  const std::vector<TranslationResult> results =
      TranslateOrDie(*translator, {"hello drop world", "drop world"}, "en", "qqq");
  ASSERT_THAT(results, SizeIs(2));
  ASSERT_THAT(results[0].instances, SizeIs(3));
  EXPECT_EQ(results[0].instances[1].postprocessor_input_text, "");
  EXPECT_EQ(results[0].full_translation, "hallo  welt");
  EXPECT_EQ(results[1].full_translation, "welt");
}

TEST_F(TranslatorTest, RapidResponseRulesCorrectTheOutput) {
  // The fake gives "welt" full attention on "world", which is above the 0.5 threshold, so the rule
  // applies.
  NMTRapidResponseRules rules;
  NMTRapidResponseRule* rule = rules.add_rules();
  rule->set_source("world");
  rule->set_bad_target("welt");
  rule->set_good_target("Erde");
  rule->set_attention_threshold(0.5f);
  absl::StatusOr<std::unique_ptr<Translator>> translator = Translator::Create(
      QnmtSpec(), ProcessorSpec(), Files(), rules.SerializeAsString(), 1);
  ASSERT_TRUE(translator.ok()) << translator.status();
  const std::vector<TranslationResult> results =
      TranslateOrDie(**translator, {"hello world", "bye"});
  ASSERT_THAT(results, SizeIs(2));
  const TranslateInstance& instance = results[0].instances[0];
  // The detokenizer output keeps "welt", the corrected tokens go to rapid_response_output_tokens,
  // and the postprocessor input uses them. Text the rule does not touch has empty rapid-response
  // tokens.
  EXPECT_THAT(instance.detokenizer_output_tokens, ElementsAre("hallo", "welt"));
  EXPECT_THAT(instance.rapid_response_output_tokens, ElementsAre("hallo", "Erde"));
  EXPECT_EQ(instance.postprocessor_input_text, "hallo Erde");
  EXPECT_THAT(results[1].instances[0].rapid_response_output_tokens, IsEmpty());
  EXPECT_EQ(results[1].instances[0].postprocessor_input_text, "tschuss");
}

TEST_F(TranslatorTest, RuleBytesThatDoNotParseFailTheLoad) {
  // Rule bytes that fail to parse are refused as INVALID_ARGUMENT; the message is not checked.
  EXPECT_THAT(
      Translator::Create(QnmtSpec(), ProcessorSpec(), Files(), "\xff\xff\xff", 1).status(),
      StatusIs(absl::StatusCode::kInvalidArgument, testing::_));
}

TEST_F(TranslatorTest, FailedBatchFailsTheCall) {
  // The last-created instance fails: index 0 with one instance, index 1 with two. With batch size
  // 1, the three texts make three batches, and the failing instance's error becomes the call's
  // status.
  for (int num_models : {1, 2}) {
    state_.created = 0;
    std::unique_ptr<Translator> translator =
        CreateOrDie(QnmtSpec(/*max_length=*/64, /*batch_size=*/1), ProcessorSpec(), num_models);
    ASSERT_NE(translator, nullptr);
    state_.failing_models = {num_models - 1};
    EXPECT_THAT(
        translator->Translate("en", "de", {"hello", "world", "bye"}).status(),
        StatusIs(absl::StatusCode::kInternal, absl::StrCat("fake model ", num_models - 1,
                                                           " failed")))
        << num_models;
    state_.failing_models.clear();
  }
}

TEST_F(TranslatorTest, ModelAnsweringTooFewListsFailsTheCall) {
  std::unique_ptr<Translator> translator = CreateOrDie(QnmtSpec());
  ASSERT_NE(translator, nullptr);
  // Set after Create, so only the translation's single batch answers with one list too few.
  state_.answer_one_list_too_few = true;
  EXPECT_THAT(translator->Translate("en", "de", {"hello"}).status(),
              StatusIs(absl::StatusCode::kInternal,
                       "Number of translations do not match the number of input."));
}

}  // namespace
}  // namespace translator
}  // namespace offline
}  // namespace translating
