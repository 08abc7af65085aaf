/*
 * Tests the session encoder in two ways. One records commands into an encoder and compares the
 * recorded sequence through `Describe`, which turns each command into one word. The other runs the
 * encoder on a `Scheduler` and reads the session tensors back. The fixtures build small pipelines:
 * a stateful stage whose state edge carries fetch y back into feed h, and stateless stages with
 * chosen edges. The base fixture registers the test drivers and saves flags, so tests that set
 * --trace_inference or --inference_device leave no change behind. A derived fixture serializes
 * pipelines and checks `CreatePipelineSessionEncoders` resolving refs from an in-memory map and
 * from a directory.
 */
#include "quillmere/device/inference/inference_session_encoder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/log/check.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/inference_session_encoder_util.h"
#include "quillmere/device/inference/inference_session_flags.h"
#include "quillmere/device/inference/ir/discard_command.h"
#include "quillmere/device/inference/ir/load_command.h"
#include "quillmere/device/inference/ir/print_command.h"
#include "quillmere/device/inference/ir/store_command.h"
#include "quillmere/device/inference/scheduler.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/session_fixtures.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere_testing::EdgeSpec;
using ::quillmere_testing::MakeExecutable;
using ::quillmere_testing::MakePipeline;
using ::quillmere_testing::PipelineFile;
using ::quillmere_testing::PipelineSpec;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr uint8_t kInt32 = 6;
constexpr uint8_t kFloat32 = 8;

// A stateful stage "P": feeds x and h, fetches y and z; y is fed back into h at the next step.
// The test driver copies input i to output i, so a step gives y = x and z = h.
PipelineSpec StatefulPipeline(std::string name = "P") {
  // Only x gets a graph node name, so its trace line reads "FEED x (in_x)" while h, y and z print
  // empty parentheses.
  EdgeSpec x("x", kInt32, {2});
  x.graph_node_name = "in_x";
  // Input order gives x index 0 and h index 1; output order gives y index 0 and z index 1. These
  // indices show up as "1:0" in the state-copy function test.
  auto executable = MakeExecutable("e", "tflite", "cpu", 0, {x, {"h", kInt32, {2}}},
                                   {{"y", kInt32, {2}}, {"z", kInt32, {2}}});
  // The single state edge pairs input h with output y. Only y counts toward the packed size: two
  // int32 values make 8 bytes.
  executable.variants[0].state_edges = {{"h", "y"}};
  return MakePipeline(std::move(name), {std::move(executable)});
}

// A stateless stage of feeds `inputs` and fetches `outputs`.
PipelineSpec StatelessPipeline(std::string name, std::vector<EdgeSpec> inputs,
                               std::vector<EdgeSpec> outputs) {
  // One executable with no state edges, so `EncodeBegin` records nothing for it and a step has no
  // state copies or discards.
  return MakePipeline(std::move(name), {MakeExecutable("e", "tflite", "cpu", 0, std::move(inputs),
                                                       std::move(outputs))});
}

// Session buffers carry their tensor's name, so this yields "x", "h" and so on. Heap tensors get
// whatever name their allocation gave, which tests read through this helper rather than spell out.
std::string BufferName(const std::shared_ptr<Buffer>& buffer) {
  return buffer->allocated_buffer()->debug_name();
}

// One word per recorded command; loads, stores and discards name the tensor they touch (session
// tensors' buffers carry their tensors' names), prints their display mode.
std::vector<std::string> Describe(const CommandEncoder& encoder) {
  std::vector<std::string> words;
  // Commands are visited in recording order, so the words can be compared as an exact sequence.
  for (const Command* command : encoder.block()->commands()) {
    switch (command->type()) {
      case Command::kLoad:
        words.push_back("load:" + BufferName(static_cast<const LoadCommand*>(command)->buffer()));
        break;
      case Command::kStore:
        words.push_back("store:" + BufferName(static_cast<const StoreCommand*>(command)->buffer()));
        break;
      case Command::kDiscard:
        words.push_back("discard:" +
                        BufferName(static_cast<const DiscardCommand*>(command)->buffer()));
        break;
      case Command::kPrint:
        // Prints are described by display mode, not text, so trace levels can be told apart;
        // `PrintMessages` gives the text.
        words.push_back(absl::StrCat(
            "print", static_cast<const PrintCommand*>(command)->print_display_mode()));
        break;
      default:
        // Every other command type (constant, cast, dispatch) is reduced to its type name.
        words.push_back(Command::TypeToString(command->type()));
    }
  }
  return words;
}

std::vector<std::string> PrintMessages(const CommandEncoder& encoder) {
  std::vector<std::string> messages;
  for (const Command* command : encoder.block()->commands()) {
    if (command->type() == Command::kPrint) {
      messages.push_back(static_cast<const PrintCommand*>(command)->message());
    }
  }
  return messages;
}

std::vector<float> Values(const Tensor& tensor) {
  std::vector<float> values;
  // Values are read dequantized as floats so int32 tensors compare against plain integer literals;
  // a failed read aborts the test binary through CHECK.
  CHECK(tensor.ReadDequantized(&values, 0).ok());
  return values;
}

class InferenceSessionEncoderTest : public ::testing::Test {
 protected:
  // Drivers are registered in the constructor, before any test body creates a session that needs
  // them.
  InferenceSessionEncoderTest() { quillmere_testing::RegisterProcessTestDrivers(); }

  std::unique_ptr<InferenceSessionEncoder> Session(const PipelineSpec& spec) {
    // Creation failures abort through CHECK with the status printed, since callers use the session
    // directly.
    auto session = InferenceSessionEncoder::CreateDefaultSession(manager_, PipelineFile(spec));
    CHECK(session.ok()) << session.status();
    return *std::move(session);
  }

  std::unique_ptr<Tensor> HeapTensor(DataType type, Shape shape) {
    auto tensor = Tensor::Allocate(type, shape);
    CHECK(tensor.ok());
    return *std::move(tensor);
  }

  // Restores every flag changed during a test when the fixture is destroyed.
  absl::FlagSaver flags_;
  std::shared_ptr<DeviceManager> manager_ = std::make_shared<DeviceManager>();
};

TEST_F(InferenceSessionEncoderTest, DefaultSessionPlacesTheStageOnTheServingDriver) {
  auto session = Session(StatefulPipeline());
  // The default session's placement has an empty device type, yet it is reported with the serving
  // driver's type.
  EXPECT_EQ(session->name(), "P");
  EXPECT_THAT(session->placements(),
              ElementsAre(DevicePlacement("tflite", DevicePlacement::kAnyQueue)));
  ASSERT_EQ(session->feeds().size(), 2u);
  // Feeds keep the declaration order, so h, declared second, is at index 1.
  EXPECT_EQ(session->feeds()[1]->name(), "h");
  EXPECT_EQ(session->fetches()[0]->name(), "y");
}

TEST_F(InferenceSessionEncoderTest, AStatelessStageRecordsNoStateWork) {
  auto session = Session(StatelessPipeline("S", {{"x", kInt32, {2}}}, {{"y", kInt32, {2}}}));
  CommandEncoder begin;
  ASSERT_TRUE(session->EncodeBegin(&begin).ok());
  EXPECT_THAT(Describe(begin), IsEmpty());
  CommandEncoder run;
  ASSERT_TRUE(session->EncodeRun(&run).ok());
  // Without state edges a run is just the feed load, the dispatch and the fetch store.
  EXPECT_THAT(Describe(run), ElementsAre("load:x", "dispatch", "store:y"));
  EXPECT_EQ(session->CalculatePackedStateSize(), 0u);
}

TEST_F(InferenceSessionEncoderTest, RunOfAStatefulStageRecordsStateWorkAroundTheDispatch) {
  auto session = Session(StatefulPipeline());
  CommandEncoder encoder;
  ASSERT_TRUE(session->EncodeRun(&encoder).ok());
  // Zero fills (state input, then state output; the zero constant is shared), the state copy and
  // discard of the output, the loads, the dispatch, the discard of the state input, the stores.
  EXPECT_THAT(Describe(encoder),
              ElementsAre("constant", "store:h", "store:y", "load:y", "store:h", "discard:y",
                          "load:x", "load:h", "dispatch", "discard:h", "store:y", "store:z"));
  // Two int32 elements of the one state output y: 2 × 4 = 8 bytes.
  EXPECT_EQ(session->CalculatePackedStateSize(), 8u);
}

TEST_F(InferenceSessionEncoderTest, TraceLevelsRecordPrints) {
  auto session = Session(StatefulPipeline());
  struct Case {
    int level;
    std::vector<std::string> prints;
  };
  // Level 0 records no prints and level 1 only the banner. Levels 2 and 3 add one print for each
  // of the two feeds and two fetches (four in all); they differ only in display mode.
  for (const Case& c : std::vector<Case>{
           {0, {}},
           {1, {"print1"}},
           {2, {"print1", "print3", "print3", "print3", "print3"}},
           {3, {"print1", "print7", "print7", "print7", "print7"}},
       }) {
    // The same session records at every level, which works because recording changes no session
    // state.
    absl::SetFlag(&FLAGS_trace_inference, c.level);
    CommandEncoder encoder;
    // `EncodeStep` alone, without `EncodeBegin`, so no zero fills appear among the words.
    ASSERT_TRUE(session->EncodeStep(&encoder).ok());
    std::vector<std::string> prints;
    for (const std::string& word : Describe(encoder)) {
      if (absl::StartsWith(word, "print")) prints.push_back(word);
    }
    EXPECT_EQ(prints, c.prints) << "trace_inference=" << c.level;
  }
  absl::SetFlag(&FLAGS_trace_inference, 2);
  CommandEncoder encoder;
  ASSERT_TRUE(session->EncodeStep(&encoder).ok());
  // The banner names the pipeline; each feed and fetch line names the edge and, in parentheses,
  // its graph node name.
  EXPECT_THAT(PrintMessages(encoder),
              ElementsAre("Stepping inference: P", "FEED x (in_x)", "FEED h ()", "FETCH y ()",
                          "FETCH z ()"));
  // The banner passes the first feed's value on to the dispatch.
  EXPECT_THAT(Describe(encoder),
              ElementsAre("load:y", "store:h", "discard:y", "load:x", "print1", "print3",
                          "load:h", "print3", "dispatch", "discard:h", "print3",
                          "store:y", "print3", "store:z"));
}

TEST_F(InferenceSessionEncoderTest, FeedWritesCopyOrCast) {
  // Heap tensors cover three cases against feed x (int32, shape {2}): equal attributes, another
  // element type, and another shape.
  auto session = Session(StatefulPipeline());
  auto same = HeapTensor(DataType::kInt32, {2});
  auto other_type = HeapTensor(DataType::kFloat32, {2});
  auto other_shape = HeapTensor(DataType::kInt32, {3});
  const std::string heap = BufferName(same->buffer());

  CommandEncoder copy;
  ASSERT_TRUE(session->EncodeWriteFeedTensor(&copy, "x", *same).ok());
  // Equal attributes give a plain load and store, with no cast.
  EXPECT_THAT(Describe(copy), ElementsAre("load:" + heap, "store:x"));

  CommandEncoder cast;
  ASSERT_TRUE(session->EncodeWriteFeedTensor(&cast, "x", *other_type).ok());
  EXPECT_THAT(Describe(cast), ElementsAre("load:" + BufferName(other_type->buffer()), "cast",
                                          "store:x"));

  CommandEncoder read;
  ASSERT_TRUE(session->EncodeReadFetchTensor(&read, "z", *other_type).ok());
  // Reading fetch z into a float tensor casts on the way out as well, so the load comes from z and
  // the store goes to the heap buffer.
  EXPECT_THAT(Describe(read),
              ElementsAre("load:z", "cast", "store:" + BufferName(other_type->buffer())));

  CommandEncoder refused;
  // Shape {3} against the feed's {2} is refused even though the element types match.
  EXPECT_THAT(session->EncodeWriteFeedTensor(&refused, "x", *other_shape),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       StartsWith("Source and target tensors don't have matching shapes; source=")));
  EXPECT_THAT(session->EncodeWriteFeedTensor(&refused, "y", *same),
              StatusIs(absl::StatusCode::kNotFound, "Feed tensor 'y' not found on pipeline P"));
  EXPECT_THAT(session->EncodeReadFetchTensor(&refused, "x", *same),
              StatusIs(absl::StatusCode::kNotFound, "Fetch tensor 'x' not found on pipeline P"));
  // All three refusals come before any command is recorded, so the shared encoder stays empty.
  EXPECT_THAT(Describe(refused), IsEmpty());

  CommandEncoder ids;
  const int32_t values[] = {4, 5};
  ASSERT_TRUE(session->EncodeWriteFeedTensor(&ids, "x", Shape({2}), values).ok());
  // The int32 values become one constant command stored into x, with no load or cast.
  EXPECT_THAT(Describe(ids), ElementsAre("constant", "store:x"));
}

TEST_F(InferenceSessionEncoderTest, ANullPackedStateBeginsLikeEncodeBegin) {
  auto session = Session(StatefulPipeline());
  CommandEncoder begin;
  ASSERT_TRUE(session->EncodeBegin(&begin).ok());
  CommandEncoder packed;
  ASSERT_TRUE(session->EncodeBeginWithPackedState(&packed, nullptr).ok());
  EXPECT_EQ(Describe(packed), Describe(begin));
  // Zero fills share one constant and store it into the state input h, then into the state output
  // y.
  EXPECT_THAT(Describe(begin), ElementsAre("constant", "store:h", "store:y"));
}

// Traced values: step one has x={1,2} and h zeroed, giving y={1,2} and z={0,0}. Step two first
// copies y into h, so with x={3,4} it gives y={3,4} and z={1,2}.
TEST_F(InferenceSessionEncoderTest, StateCarriesFromStepToStep) {
  Scheduler scheduler(manager_);
  auto session = Session(StatefulPipeline());
  auto encoder = std::make_unique<CommandEncoder>();
  const int32_t first[] = {1, 2};
  const int32_t second[] = {3, 4};
  ASSERT_TRUE(session->EncodeBegin(encoder.get()).ok());
  // Each feed write comes before its step, and that step's load of x then reads the written
  // constant.
  ASSERT_TRUE(session->EncodeWriteFeedTensor(encoder.get(), "x", Shape({2}), first).ok());
  ASSERT_TRUE(session->EncodeStep(encoder.get()).ok());
  ASSERT_TRUE(session->EncodeWriteFeedTensor(encoder.get(), "x", Shape({2}), second).ok());
  ASSERT_TRUE(session->EncodeStep(encoder.get()).ok());
  ASSERT_TRUE(session->EncodeEnd(encoder.get()).ok());
  ASSERT_TRUE(scheduler.Execute(std::move(encoder)).ok());
  // The second step saw the first step's y as its state input h.
  EXPECT_THAT(Values(**session->LookupFetch("y")), ElementsAre(3, 4));
  EXPECT_THAT(Values(**session->LookupFetch("z")), ElementsAre(1, 2));
}

// The producer steps with x={5,7} from zeroed state, so y={5,7}. Packing holds only the state
// output y (8 bytes). The consumer's begin zeroes its state, then unpacks into h, so h={5,7}.
TEST_F(InferenceSessionEncoderTest, PackingThenUnpackingRestoresTheState) {
  Scheduler scheduler(manager_);
  auto producer = Session(StatefulPipeline());
  auto consumer = Session(StatefulPipeline());
  auto encoder = std::make_unique<CommandEncoder>();
  const int32_t ids[] = {5, 7};
  ASSERT_TRUE(producer->EncodeBegin(encoder.get()).ok());
  ASSERT_TRUE(producer->EncodeWriteFeedTensor(encoder.get(), "x", Shape({2}), ids).ok());
  ASSERT_TRUE(producer->EncodeStep(encoder.get()).ok());
  // The returned shared buffer is kept by the test, so it stays usable by the second encoder after
  // the first one has executed.
  auto packed = producer->EncodePackState(encoder.get());
  ASSERT_TRUE(packed.ok()) << packed.status();
  EXPECT_EQ((*packed)->byte_length(), 8u);
  ASSERT_TRUE(scheduler.Execute(std::move(encoder)).ok());

  encoder = std::make_unique<CommandEncoder>();
  ASSERT_TRUE(consumer->EncodeBeginWithPackedState(encoder.get(), *packed).ok());
  ASSERT_TRUE(scheduler.Execute(std::move(encoder)).ok());
  EXPECT_THAT(Values(**consumer->LookupFeed("h")), ElementsAre(5, 7));
}

TEST_F(InferenceSessionEncoderTest, AStateCopyFunctionSeesEveryStateEdge) {
  auto session = Session(StatefulPipeline());
  CommandEncoder encoder;
  std::vector<std::string> calls;
  auto record = [&calls](CommandEncoder*, const ExecutableStateEdge& edge, const Tensor& source,
                         const Tensor& destination) {
    calls.push_back(absl::StrCat(edge.input_index, ":", edge.output_index, ":", source.name(),
                                 "->", destination.name()));
    return absl::OkStatus();
  };
  // The custom function is called once for the single edge, with y as source and h as destination.
  ASSERT_TRUE(session->EncodeStep(&encoder, record).ok());
  EXPECT_THAT(calls, ElementsAre("1:0:y->h"));

  auto failing = [](CommandEncoder*, const ExecutableStateEdge&, const Tensor&, const Tensor&) {
    return absl::AbortedError("stop");
  };
  CommandEncoder stopped;
  // The function's error passes through unchanged. State copies come first in a step, so the
  // failure leaves nothing recorded.
  EXPECT_THAT(session->EncodeStep(&stopped, failing), StatusIs(absl::StatusCode::kAborted, "stop"));
  EXPECT_THAT(Describe(stopped), IsEmpty());
}

TEST_F(InferenceSessionEncoderTest, CopyStatesTakesMatchingFetchesOfAnotherSession) {
  // Q fetches s; R feeds s and b and also fetches s. Only R's feed s has a matching fetch in Q, so
  // b is skipped.
  auto source = Session(StatelessPipeline("Q", {{"a", kInt32, {2}}}, {{"s", kInt32, {2}}}));
  auto target = Session(StatelessPipeline("R", {{"s", kInt32, {2}}, {"b", kInt32, {2}}},
                                          {{"s", kInt32, {2}}}));
  CommandEncoder encoder;
  ASSERT_TRUE(target->EncodeBeginWithStateCopy(&encoder, *source).ok());
  // Into R's feed s, then into R's fetch s as well.
  std::vector<const Buffer*> touched;
  // Buffers are compared by pointer, not by name, because both sessions name their buffers "s".
  for (const Command* command : encoder.block()->commands()) {
    if (command->type() == Command::kLoad) {
      touched.push_back(static_cast<const LoadCommand*>(command)->buffer()->allocated_buffer());
    } else if (command->type() == Command::kStore) {
      touched.push_back(static_cast<const StoreCommand*>(command)->buffer()->allocated_buffer());
    }
  }
  EXPECT_THAT(touched, ElementsAre(source->fetches()[0]->buffer().get(),
                                   target->feeds()[0]->buffer().get(),
                                   source->fetches()[0]->buffer().get(),
                                   target->fetches()[0]->buffer().get()));
}

TEST_F(InferenceSessionEncoderTest, AMissingStateSourceIsReportedWithTheEdge) {
  auto session = Session(StatefulPipeline());
  auto other = Session(StatelessPipeline("Q", {{"a", kInt32, {2}}}, {{"b", kInt32, {2}}}));
  CommandEncoder encoder;
  // Q has no fetch y, so the fetch lookup's NotFound message gets the edge context appended after
  // a semicolon.
  EXPECT_THAT(session->CopyStateEdge(&encoder, *other, session->executable_set()->state_edges()[0],
                                     [](CommandEncoder*, const ExecutableStateEdge&,
                                        const Tensor&, const Tensor&) { return absl::OkStatus(); }),
              StatusIs(absl::StatusCode::kNotFound,
                       "Fetch tensor 'y' not found on pipeline Q; Unable to find state edge"));
}

TEST_F(InferenceSessionEncoderTest, FlagsThatAllowNoTargetFailCreation) {
  // With this device flag the pipeline's only executable is no longer allowed, so target selection
  // finds nothing.
  absl::SetFlag(&FLAGS_inference_device, "gpu");
  EXPECT_THAT(
      InferenceSessionEncoder::CreateDefaultSession(manager_, PipelineFile(StatefulPipeline()))
          .status(),
      StatusIs(absl::StatusCode::kNotFound,
               "No compatible targets found for pipeline P based on current --inference_* flags"));
}

TEST_F(InferenceSessionEncoderTest, ASessionAroundOneExecutable) {
  std::shared_ptr<FlatBufferFile<PipelineDef>> pipeline = PipelineFile(StatefulPipeline());
  // The lambda captures the shared pipeline file, keeping its bytes alive as long as the
  // executable file that points into them.
  auto file = FlatBufferFile<ExecutableDef>::Create(pipeline->root()->executables()->Get(0),
                                                    [pipeline] {});
  ASSERT_TRUE(file.ok());
  auto session = InferenceSessionEncoder::CreateSessionWithExecutable(
      manager_, *std::move(file), {DevicePlacement()});
  ASSERT_TRUE(session.ok()) << session.status();
  // A session around an executable takes the executable's name "e", not the pipeline's.
  EXPECT_EQ((*session)->name(), "e");
  EXPECT_THAT((*session)->placements(),
              ElementsAre(DevicePlacement("tflite", DevicePlacement::kAnyQueue)));
}

TEST_F(InferenceSessionEncoderTest, ASessionWithoutPlacementsRecordsNoStep) {
  // Creation never yields such a session; one built by hand is refused before anything is
  // recorded, since the dispatch needs a placement.
  auto loaded = Session(StatefulPipeline());
  // Built from the inherited state constructor with an empty placement list, then given the loaded
  // session's executable set.
  InferenceSessionEncoder session(manager_, "bare", {});
  ASSERT_TRUE(session.Initialize(loaded->executable_set()).ok());
  CommandEncoder encoder;
  EXPECT_THAT(session.EncodeStep(&encoder),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       "Session for pipeline bare has no device placement"));
  EXPECT_THAT(Describe(encoder), IsEmpty());
}

class PipelineSessionsTest : public InferenceSessionEncoderTest {
 protected:
  // Builds a ref that names a pipeline and the file holding it.
  static PipelineRef Ref(std::string name, std::string file) {
    PipelineRef ref;
    ref.set_name(std::move(name));
    ref.set_file(std::move(file));
    return ref;
  }

  // Each fixture instance serializes the stateful pipeline P and a stateless pipeline Q to bytes.
  const std::string bytes_p_ = quillmere_testing::WritePipeline(StatefulPipeline("P"));
  const std::string bytes_q_ = quillmere_testing::WritePipeline(
      StatelessPipeline("Q", {{"a", kInt32, {2}}}, {{"b", kInt32, {2}}}));
};

TEST_F(PipelineSessionsTest, FromBytes) {
  const absl::flat_hash_map<std::string, absl::string_view> files = {{"p.qipe", bytes_p_},
                                                                      {"q.qipe", bytes_q_}};
  const std::vector<PipelineRef> refs = {Ref("P", "p.qipe"), Ref("Q", "q.qipe"),
                                         Ref("Q", "p.qipe"), Ref("gone", "gone.qipe")};
  std::unique_ptr<InferenceSessionEncoder> p;
  std::unique_ptr<InferenceSessionEncoder> q;
  ASSERT_TRUE(CreatePipelineSessionEncoders(manager_, files, refs, {{"P", &p}, {"Q", &q}}).ok());
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(p->name(), "P");
  // The first ref of a name wins.
  EXPECT_EQ(q->name(), "Q");

  std::unique_ptr<InferenceSessionEncoder> unused;
  // A ref whose file is not in the map reads as a missing ref; earlier slots keep their sessions.
  std::unique_ptr<InferenceSessionEncoder> again;
  EXPECT_THAT(CreatePipelineSessionEncoders(manager_, files, refs,
                                            {{"P", &again}, {"gone", &unused}, {"Q", &unused}}),
              StatusIs(absl::StatusCode::kNotFound, "Unable to find a pipeline ref for 'gone'"));
  // The P request before the failing "gone" request was filled.
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(unused, nullptr);
  // A name with no ref at all gives the same NotFound text as a ref whose file is absent.
  EXPECT_THAT(CreatePipelineSessionEncoders(manager_, files, refs, {{"R", &unused}}),
              StatusIs(absl::StatusCode::kNotFound, "Unable to find a pipeline ref for 'R'"));
}

TEST_F(PipelineSessionsTest, FromADirectory) {
  // mkdtemp replaces the trailing X characters to create a new private directory.
  char pattern[] = "/tmp/session_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string directory = pattern;
  const std::string path = directory + "/p.qipe";
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(bytes_p_.data(), 1, bytes_p_.size(), out), bytes_p_.size());
  std::fclose(out);

  // "abs" and "up" both reach the written file, but one is absolute and the other climbs with
  // "..", so both are refused below; "missing" names a file never written.
  const std::vector<PipelineRef> refs = {Ref("P", "p.qipe"), Ref("abs", path),
                                         Ref("up", "sub/../p.qipe"), Ref("missing", "m.qipe")};
  std::unique_ptr<InferenceSessionEncoder> p;
  // The directory is given here with a trailing slash and below without one; both forms resolve
  // p.qipe.
  ASSERT_TRUE(CreatePipelineSessionEncoders(manager_, directory + "/", refs, {{"P", &p}}).ok());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name(), "P");

  std::unique_ptr<InferenceSessionEncoder> refused;
  for (const char* name : {"abs", "up"}) {
    EXPECT_THAT(CreatePipelineSessionEncoders(manager_, directory, refs, {{name, &refused}}),
                StatusIs(absl::StatusCode::kInvalidArgument,
                         HasSubstr("must be a relative path inside the model directory")))
        << name;
  }
  // A ref to an absent file fails with NotFound; only the code is checked, not the message.
  EXPECT_THAT(CreatePipelineSessionEncoders(manager_, directory, refs, {{"missing", &refused}}),
              StatusIs(absl::StatusCode::kNotFound, testing::_));
  EXPECT_EQ(refused, nullptr);
  std::remove(path.c_str());
  rmdir(directory.c_str());
}

}  // namespace
}  // namespace inference
}  // namespace device
}  // namespace quillmere
