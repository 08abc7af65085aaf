/*
 * Tests the model reader through FstDecoder loads and by direct calls. Hostile files must fail
 * with their reason whether read from a stream or from a file. Every model type must transliterate
 * alike, even when the file is aligned to a stream offset. Symbol tables are dropped, and
 * non-negative epsilon cycles are accepted. Exhausted search steps give ResourceExhausted and the
 * text unchanged. Randomly damaged files must neither crash nor run long.
 */
#include "nlp/plenk/translit/api/fst_model_reader.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/plenk/translit/api/fst_decoder.h"
#include "nlp/plenk/translit/api/fst_model_test_files.h"
#include "testing/fst/split_compact_fst_writer.h"
#include "testing/fst/translit_fsts.h"
#include "testing/podvault/status_matchers.h"

namespace translit {
namespace api {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// The prefix keeps these files apart from other tests' files in the shared temp dir.
std::string ReaderTempPath(absl::string_view name) {
  return absl::StrCat(::testing::TempDir(), "/fst_model_reader_test_", name);
}

// A stream load names no file, so its errors read "FST file <unspecified>: ".
absl::Status LoadBytes(FstDecoder* decoder, const std::string& bytes, bool invert) {
  std::istringstream stream(bytes);
  return decoder->Load(stream, invert);
}

TEST(FstModelReaderTest, EachHostileFileIsRefusedAtLoadWithItsReason) {
  for (const fst_model_files::HostileFile& file : fst_model_files::HostileFiles()) {
    SCOPED_TRACE(file.name);
    FstDecoder from_stream;
    EXPECT_THAT(LoadBytes(&from_stream, file.bytes, /*invert=*/true),
                StatusIs(absl::StatusCode::kInternal,
                         AllOf(HasSubstr("FST file <unspecified>: "), HasSubstr(file.error))));
    // The ofstream is a temporary, destroyed at the end of its statement, so the file is flushed
    // and closed before Load opens it by path.
    const std::string path = ReaderTempPath(file.name);
    std::ofstream(path, std::ios::binary) << file.bytes;
    FstDecoder from_file;
    EXPECT_THAT(from_file.Load(path, /*invert=*/true),
                StatusIs(absl::StatusCode::kInternal,
                         AllOf(HasSubstr(absl::StrCat("FST file ", path, ": ")),
                               HasSubstr(file.error))));
    // Files refused in both directions must fail uninverted too; only_inverted files are refused
    // only when the epsilon cycle is taken inverted.
    FstDecoder uninverted;
    const absl::Status status = LoadBytes(&uninverted, file.bytes, /*invert=*/false);
    if (!file.only_inverted) {
      EXPECT_THAT(status, StatusIs(absl::StatusCode::kInternal, HasSubstr(file.error)));
      continue;
    }
    // The cycle reads input in this direction: the model loads and its calls end.
    ASSERT_TRUE(status.ok()) << status;
    for (const char* text : {"axy", "hhh", fst_model_files::kSmallModelText}) {
      EXPECT_TRUE(uninverted.TryTransduce(text).ok()) << text;
      EXPECT_TRUE(uninverted.TryTransduceTopK(text, 3).ok()) << text;
    }
  }
}

TEST(FstModelReaderTest, ModelTypesReadAlike) {
  const auto fst = fst_model_files::SmallModelFst();
  const std::vector<fst_model_files::State> states = fst_model_files::StatesOf(fst);
  fst_model_files::Header aligned;
  aligned.flags = fst_model_files::kIsAligned;
  // An aligned file that starts at stream position 5 is aligned to the stream, not the file.
  const std::string prefix = "12345";
  struct Case {
    std::string name;
    std::string bytes;
    int64_t origin;
  };
  // origin is where the FST starts in the stream; each case is loaded from that position.
  const std::vector<Case> cases = {
      {"openfst_vector", fst_model_files::SmallModelVectorFile(), 0},
      {"vector", fst_model_files::VectorFile({}, states), 0},
      {"const", fst_model_files::ConstFile({}, states), 0},
      {"const_aligned_at_5", prefix + fst_model_files::ConstFile(aligned, states, 5), 5},
      {"split_compact",
       fst_testing::SplitCompactFstBytes(fst, fst_testing::SplitCompactType::kFloat16), 0},
  };
  FstDecoder reference;
  // The OpenFst-written vector file is the reference output for every other layout.
  ASSERT_TRUE(LoadBytes(&reference, cases[0].bytes, /*invert=*/true).ok());
  const std::string want = reference.Transduce(fst_model_files::kSmallModelText);
  EXPECT_EQ(want, "kakaabb ka- x ka");
  for (const Case& c : cases) {
    std::istringstream stream(c.bytes);
    // Seeking to 5 makes tellg give origin 5, and ConstFile pads its alignment for that stream
    // position, not for file offset 0.
    stream.seekg(c.origin);
    FstDecoder decoder;
    ASSERT_TRUE(decoder.Load(stream, /*invert=*/true).ok()) << c.name;
    EXPECT_EQ(decoder.Transduce(fst_model_files::kSmallModelText), want) << c.name;
  }
}

// Written by OpenFst with both symbol tables; the reader must skip their bytes and drop them.
TEST(FstModelReaderTest, SymbolTablesAreReadPastAndDropped) {
  auto fst = fst_model_files::SmallModelFst();
  nlp_fst::SymbolTable symbols("letters");
  symbols.AddSymbol("<eps>", 0);
  symbols.AddSymbol("a", 'a');
  fst.SetInputSymbols(&symbols);
  fst.SetOutputSymbols(&symbols);
  std::ostringstream out;
  ASSERT_TRUE(fst.Write(out, nlp_fst::FstWriteOptions("symbols")));
  absl::StatusOr<std::unique_ptr<nlp_fst::Fst<nlp_fst::StdArc>>> read =
      ReadModelFstBytes(out.str(), 0, "symbols.fst");
  ASSERT_TRUE(read.ok()) << read.status();
  EXPECT_EQ((*read)->InputSymbols(), nullptr);
  EXPECT_EQ((*read)->OutputSymbols(), nullptr);
}

TEST(FstModelReaderTest, CyclesThatReadNoInputAreFineWhenTheyCostSomething) {
  // Inverted, "h" is inserted after any letter at cost 1 (an epsilon:h loop), for free by a
  // cycle of two arcs whose costs cancel out.
  std::vector<fst_model_files::State> states(2);
  states[0].final_weight = 0;
  // Fields read as {ilabel, olabel, weight, nextstate}. Inverted, x:0 (-0.5) then y:0 (0.5) is an
  // epsilon cycle of total cost 0. The search sets distance[1] to -0.5, and then 0 is no
  // improvement on distance[0], so no negative cycle is found.
  states[0].arcs = {{'a', 'a', 0, 0}, {'h', 0, 1, 0}, {'x', 0, -0.5f, 1}};
  states[1].arcs = {{'y', 0, 0.5f, 0}};
  FstDecoder decoder;
  ASSERT_TRUE(LoadBytes(&decoder, fst_model_files::VectorFile({}, states), true).ok());
  EXPECT_EQ(decoder.Transduce("aa"), "aa");
  absl::StatusOr<FstDecoder::Results> top = decoder.TryTransduceTopK("a", 3);
  ASSERT_TRUE(top.ok()) << top.status();
  // Three results show the zero-cost cycle does not stall the top-k search.
  EXPECT_THAT(*top, SizeIs(3));
}

// The composition of a run of n letters with this model has about n * 200 states: every state
// may insert epsilon:h into a chain of 200 states.
std::string ChainModel() {
  // Each of the 201 states holds an h insertion at cost 1. The loop through all of them costs 201,
  // which is not negative, so the cycle check accepts the model.
  std::vector<fst_model_files::State> states(201);
  states[0].final_weight = 0;
  states[0].arcs = {{'a', 'a', 0, 0}, {'h', 0, 1, 1}};
  for (int s = 1; s < 200; ++s) states[s].arcs = {{'h', 0, 1, s + 1}};
  states[200].arcs = {{'h', 0, 1, 0}};
  return fst_model_files::VectorFile({}, states);
}

TEST(FstModelReaderTest, ACallBeyondItsStepsFailsAndGivesTheTextUnchanged) {
  FstDecoder decoder;
  ASSERT_TRUE(LoadBytes(&decoder, ChainModel(), /*invert=*/true).ok());
  const std::string text(300, 'a');
  // With the default step limit the 300-letter text succeeds, so any later failure comes from the
  // lowered flag.
  ASSERT_TRUE(decoder.TryTransduce(text).ok());
  // Restores the step flag when the test ends, so other tests keep the default.
  absl::FlagSaver saver;
  // 20000 steps are far below the roughly 300 * 200 composed states.
  absl::SetFlag(&FLAGS_translit_fst_max_search_steps, 20000);
  EXPECT_THAT(decoder.TryTransduce(text).status(),
              StatusIs(absl::StatusCode::kResourceExhausted,
                       HasSubstr("--translit_fst_max_search_steps")));
  EXPECT_THAT(decoder.TryTransduceTopK(text, 3).status(),
              StatusIs(absl::StatusCode::kResourceExhausted, HasSubstr("steps")));
  // The non-Try calls swallow the error and hand back the input unchanged, with top-k giving it
  // alone at cost 0.
  EXPECT_EQ(decoder.Transduce(text + " 1"), text + " 1");
  EXPECT_THAT(decoder.TransduceTopK(text, 2),
              testing::ElementsAre(testing::Pair(text, 0.0f)));
  EXPECT_EQ(decoder.TransduceToken(text), text);
  // A short text stays within the steps.
  EXPECT_EQ(decoder.Transduce("a a"), "a a");
}

// Bytes of `file` damaged by seed `seed`: bytes flipped or set, 8-byte fields overwritten by
// extreme counts, or the file cut short.
std::string Mutate(const std::string& file, uint32_t seed) {
  // Seeded, so a failing seed listed in the report reproduces the same bytes.
  std::mt19937 random(seed);
  std::string bytes = file;
  const int operations = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < operations && !bytes.empty(); ++i) {
    const size_t at = random() % bytes.size();
    switch (random() % 5) {
      case 0:
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
        break;
      case 1:
        bytes[at] = static_cast<char>(random() % 2 == 0 ? 0xFF : 0x80);
        break;
      case 2: {
        // Each value is written as 8 bytes at a 4-byte boundary, where it may land on a 64-bit
        // count or start field.
        const int64_t values[] = {-1, -2, int64_t{1} << 40, int64_t{1} << 62, 0x7FFFFFFF};
        const int64_t value = values[random() % 5];
        const size_t field = at - at % 4;
        // The write is skipped near the end rather than growing the file.
        if (field + 8 <= bytes.size()) std::memcpy(&bytes[field], &value, 8);
        break;
      }
      case 3:
        bytes[at] = static_cast<char>(random());
        break;
      default:
        // Truncation; the loop stops once the file is empty.
        bytes.resize(at);
        break;
    }
  }
  return bytes;
}

// Loads `bytes` inverted and not, and transliterates a short text with each decoder that loads.
// Exits 0 when every call ends within a second, 3 otherwise.
[[noreturn]] void LoadAndUseInChild(const std::string& bytes) {
  // Stderr goes to /dev/null, keeping 300 children's load errors out of the test log.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDERR_FILENO);
  alarm(60);  // the watchdog: a call that never ends is killed by SIGALRM
  for (bool invert : {true, false}) {
    FstDecoder decoder;
    if (!LoadBytes(&decoder, bytes, invert).ok()) continue;
    const auto begin = std::chrono::steady_clock::now();
    (void)decoder.TryTransduce(fst_model_files::kSmallModelText);
    (void)decoder.TryTransduceTopK(fst_model_files::kSmallModelText, 3);
    // Exit code 3 is kept apart from crashes, so the parent can report slow seeds separately.
    if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(1)) _exit(3);
  }
  // _exit skips exit handlers and the forked copy of the parent's test state.
  _exit(0);
}

TEST(FstModelReaderTest, ThreeHundredMutatedModelsNeitherCrashNorRunLong) {
  const auto fst = fst_model_files::SmallModelFst();
  const std::string files[] = {fst_model_files::SmallModelVectorFile(),
                               fst_model_files::ConstFile({}, fst_model_files::StatesOf(fst))};
  std::vector<std::string> crashed;
  std::vector<std::string> slow;
  for (uint32_t seed = 0; seed < 300; ++seed) {
    // Even seeds damage the vector file, odd seeds the const file.
    const std::string bytes = Mutate(files[seed % 2], seed);
    // Each file is used in its own child, so a crash or hang ends only that child and the loop
    // goes on.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) LoadAndUseInChild(bytes);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
      slow.push_back(std::to_string(seed));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      crashed.push_back(absl::StrCat(seed, WIFSIGNALED(status) ? " (signal " : " (exit ",
                                     WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status),
                                     ")"));
    }
  }
  EXPECT_THAT(crashed, SizeIs(0)) << "seeds: " << absl::StrJoin(crashed, ", ");
  EXPECT_THAT(slow, SizeIs(0)) << "seeds with a call over a second: " << absl::StrJoin(slow, ", ");
}

}  // namespace
}  // namespace api
}  // namespace translit
