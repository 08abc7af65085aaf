/*
 * Tests `FlatBufferFile` loading and ownership. The checked loads are exercised for their check
 * order, an optional identifier, corrupted offsets and in-place reading. The unchecked factories
 * are exercised for release-callback counts and share groups. `LoadFile` is exercised for mapping,
 * unmapping and descriptor closing. Helpers build one small pipeline buffer, write it to temporary
 * files and read /proc/self/maps to see what is mapped.
 */
#include "quillmere/device/base/flatbuffer_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/strip.h"
#include "absl/types/span.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/pipeline_writer.h"

namespace quillmere {
namespace device {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere::device::inference::ExecutableDef;
using ::quillmere::device::inference::PipelineDef;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using PipelineFile = FlatBufferFile<PipelineDef>;

// `StatusIs` with a string compares the whole message, so these must match the loader's text
// exactly.
constexpr char kVerifyFailed[] =
    "FlatBuffer failed to verify as expected type; possibly corrupt input";
// The parenthesised identifier is the one every test here passes, "QIPE".
constexpr char kMagicMismatch[] =
    "Provided serialized buffer does not contain the expected type; magic bytes mismatch "
    "(expected QIPE)";

// One executable with a variant, tensors, a target and a 16-byte buffer gives nested tables,
// vectors and strings. The corruption loop needs these, and the buffer is written with the "QIPE"
// identifier that the tests below accept.
std::string SmallPipeline() {
  quillmere_testing::PipelineSpec spec;
  spec.name = "embed";
  quillmere_testing::ExecutableSpec& executable = spec.executables.emplace_back();
  executable.name = "embed_float";
  executable.target = quillmere_testing::TargetSpec{std::string("tflite"), std::string("cpu"),
                                                    absl::nullopt};
  quillmere_testing::VariantSpec& variant = executable.variants.emplace_back();
  variant.inputs.push_back({"ids", 6, {1, 8}});
  variant.outputs.push_back({"embeddings", 8, {1, 8, 16}});
  executable.buffers = {std::string(16, 'b')};
  return quillmere_testing::WritePipeline(spec);
}

// A view of the string's bytes without a copy; it is valid only while `text` lives and is
// unchanged.
absl::Span<const uint8_t> Bytes(const std::string& text) {
  return absl::Span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Whether /proc/self/maps lists a mapping of `path`.
bool IsMapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // Each maps line ends with the mapped path after a space; matching the space too keeps a
    // longer name ending in the same text from counting.
    if (absl::EndsWith(line, " " + path)) return true;
  }
  return false;
}

// The test's temporary directory, without a trailing "/", so that paths built on it read as the
// kernel lists them in /proc/self/maps.
std::string TempDirectory() {
  // Without this, a directory reported with a trailing slash would give paths with "//", which
  // never match the kernel's listing.
  return std::string(absl::StripSuffix(::testing::TempDir(), "/"));
}

// Writes `bytes` to a fresh file of the test's temporary directory; returns its path.
std::string WriteTempFile(const std::string& name, const std::string& bytes) {
  // Truncating lets a rerun overwrite a file left by an earlier run.
  const std::string path = TempDirectory() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Counts calls of the release callback and destructions of what it owns.
struct ReleaseCounter {
  int calls = 0;
  int destroyed = 0;

  // Each call makes a new owned object shared by every copy of the returned callback. `destroyed`
  // therefore rises once, when the last copy goes, while `calls` counts invocations. The counter
  // must outlive the callback, since `this` is captured.
  FlatBufferFileBase::ReleaseCallback Callback() {
    struct Owned {
      explicit Owned(int* destroyed) : destroyed(destroyed) {}
      ~Owned() { ++*destroyed; }
      int* destroyed;
    };
    auto owned = std::make_shared<Owned>(&destroyed);
    return [this, owned] { ++calls; };
  }
};

TEST(FlatBufferFileTest, WrapBufferChecksSizeThenIdentifierThenVerifier) {
  // 15 bytes with the right identifier still fail on size, which shows size is checked before the
  // identifier. The 16-byte zero buffers then separate the identifier check from the verifier.
  std::string with_magic(15, '\0');
  std::memcpy(&with_magic[4], "QIPE", 4);
  std::string sixteen_with_magic = with_magic + '\0';
  std::string sixteen_other_magic(16, '\0');
  std::memcpy(&sixteen_other_magic[4], "QIPX", 4);
  struct Case {
    std::string bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "Provided serialized flatbuffer buffer is too small to be legit at size=0"},
      {with_magic, "Provided serialized flatbuffer buffer is too small to be legit at size=15"},
      {sixteen_other_magic, kMagicMismatch},
      {sixteen_with_magic, kVerifyFailed},
  };
  // Each case fails at a different stage, so the expected messages show the order of the checks.
  for (const Case& c : cases) {
    EXPECT_THAT(PipelineFile::WrapBuffer("QIPE", Bytes(c.bytes)).status(),
                StatusIs(absl::StatusCode::kInvalidArgument, c.message))
        << "size " << c.bytes.size();
  }
}

TEST(FlatBufferFileTest, WrapBufferReadsTheRootInPlace) {
  const std::string bytes = SmallPipeline();
  absl::StatusOr<PipelineFile::FilePtr> file = PipelineFile::WrapBuffer("QIPE", Bytes(bytes));
  ASSERT_TRUE(file.ok()) << file.status();
  const PipelineDef* pipeline = (*file)->root();
  EXPECT_EQ(pipeline->name()->str(), "embed");
  ASSERT_THAT(*pipeline->executables(), SizeIs(1));
  // The buffer's data pointer lies inside the caller's bytes, which shows the root is read in
  // place rather than from a copy.
  const uint8_t* data = pipeline->executables()->Get(0)->buffers()->Get(0)->data()->data();
  EXPECT_GE(data, Bytes(bytes).data());
  EXPECT_LT(data, Bytes(bytes).data() + bytes.size());
}

TEST(FlatBufferFileTest, IdentifierIsCheckedOnlyWhenGiven) {
  quillmere_testing::PipelineSpec spec;
  spec.name = "named";
  // A buffer without an identifier passes when none is asked for, and is refused with a magic
  // mismatch when "QIPE" is.
  const std::string without = quillmere_testing::WritePipeline(spec, /*with_identifier=*/false);
  EXPECT_TRUE(PipelineFile::WrapBuffer(absl::nullopt, Bytes(without)).ok());
  EXPECT_THAT(PipelineFile::WrapBuffer("QIPE", Bytes(without)).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, kMagicMismatch));
  const std::string with = quillmere_testing::WritePipeline(spec);
  // A buffer that has an identifier is accepted when none is given, because bytes 4 to 7 are then
  // not compared.
  EXPECT_TRUE(PipelineFile::WrapBuffer(absl::nullopt, Bytes(with)).ok());
}

TEST(FlatBufferFileTest, CorruptedOffsetsNeverReachReaders) {
  const std::string good = SmallPipeline();
  std::string corrupt_root = good;
  // Byte 0 belongs to the root offset; changing it points the root elsewhere, and the verifier
  // refuses it.
  corrupt_root[0] = static_cast<char>(0xf0);
  EXPECT_THAT(PipelineFile::WrapBuffer("QIPE", Bytes(corrupt_root)).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, kVerifyFailed));
  // Half of the buffer keeps the size and identifier checks passing, so only the verifier can
  // refuse it.
  EXPECT_THAT(PipelineFile::WrapBuffer("QIPE", Bytes(good.substr(0, good.size() / 2))).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, kVerifyFailed));
  // Every word of the buffer in turn made into an offset far past the end: whatever was an
  // offset, length or vtable entry is refused; plain data may still verify.
  int refused = 0;
  // Starting at 8 leaves the root offset and identifier intact, so every refusal here comes from
  // the verifier, and `position + 4 <= size` keeps each word inside the buffer.
  for (size_t position = 8; position + 4 <= good.size(); position += 4) {
    std::string corrupt = good;
    const uint32_t huge = 0x7ffffff0;
    std::memcpy(&corrupt[position], &huge, sizeof(huge));
    absl::Status status = PipelineFile::WrapBuffer("QIPE", Bytes(corrupt)).status();
    if (status.ok()) continue;
    ++refused;
    EXPECT_THAT(status, StatusIs(absl::StatusCode::kInvalidArgument, kVerifyFailed))
        << "word at " << position;
  }
  // The exact count depends on the buffer's layout; more than 10 shows the verifier really refused
  // corrupted offsets.
  EXPECT_GT(refused, 10);
}

TEST(FlatBufferFileTest, FromStringOwnsTheBytes) {
  // The temporary string is moved into the file, so the root stays readable after the call's
  // argument is gone.
  absl::StatusOr<PipelineFile::FilePtr> file = PipelineFile::FromString("QIPE", SmallPipeline());
  ASSERT_TRUE(file.ok()) << file.status();
  EXPECT_EQ((*file)->root()->name()->str(), "embed");
  // 40 bytes pass the size check but fail the identifier; `HasSubstr` is used because the full
  // text names the expected identifier.
  EXPECT_THAT(PipelineFile::FromString("QIPE", std::string(40, 'x')).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("magic bytes mismatch")));
}

TEST(FlatBufferFileTest, CreateWithBackingBufferKeepsTheBuilderMemory) {
  flatbuffers::FlatBufferBuilder builder;
  inference::FinishPipelineDefBuffer(
      builder, inference::CreatePipelineDefDirect(builder, "from_builder", nullptr));
  // The detached buffer owns the builder's bytes; moving it into the file keeps the same heap
  // block, so `root` stays valid.
  flatbuffers::DetachedBuffer buffer = builder.Release();
  const PipelineDef* root = inference::GetPipelineDef(buffer.data());
  absl::StatusOr<PipelineFile::FilePtr> file =
      PipelineFile::CreateWithBackingBuffer(root, std::move(buffer));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ((*file)->root()->name()->str(), "from_builder");
}

TEST(FlatBufferFileTest, DestructionCallsTheReleaseOnceAndFreesWhatItOwns) {
  ReleaseCounter counter;
  const std::string bytes = SmallPipeline();
  {
    // `Create` verifies nothing; the root comes straight from the buffer's root offset.
    absl::StatusOr<PipelineFile::FilePtr> file =
        PipelineFile::Create(inference::GetPipelineDef(bytes.data()), counter.Callback());
    ASSERT_TRUE(file.ok());
    // Construction neither runs the callback nor frees what it owns.
    EXPECT_EQ(counter.calls, 0);
    EXPECT_EQ(counter.destroyed, 0);
  }
  // Leaving the scope destroys the file, which runs the callback once and then frees the owned
  // object once.
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(counter.destroyed, 1);
}

TEST(FlatBufferFileTest, ShareGroupMembersReleaseInAnyOrderAndTheLastFrees) {
  ReleaseCounter counter;
  const std::string bytes = SmallPipeline();
  const PipelineDef* root = inference::GetPipelineDef(bytes.data());
  absl::StatusOr<PipelineFile::FilePtr> file = PipelineFile::Create(root, counter.Callback());
  ASSERT_TRUE(file.ok());
  absl::StatusOr<std::vector<PipelineFile::FilePtr>> group =
      PipelineFile::CreateShareGroup(*std::move(file), 3);
  ASSERT_TRUE(group.ok());
  ASSERT_THAT(*group, SizeIs(3));
  // Every member points at the same root, so nothing is copied.
  for (const auto& member : *group) EXPECT_EQ(member->root(), root);
  (*group)[1].reset();
  (*group)[2].reset();
  // Two members are gone but one still holds the original, so nothing is freed and its tables stay
  // readable.
  EXPECT_EQ(counter.destroyed, 0);
  EXPECT_EQ((*group)[0]->root()->name()->str(), "embed");
  (*group)[0].reset();
  // Only the original's callback counts calls; the members' callbacks have empty bodies. So one
  // call and one free happen, when the last member drops the original.
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(counter.destroyed, 1);
}

TEST(FlatBufferFileTest, ShareGroupOfNoneReleasesAtOnce) {
  ReleaseCounter counter;
  const std::string bytes = SmallPipeline();
  absl::StatusOr<PipelineFile::FilePtr> file =
      PipelineFile::Create(inference::GetPipelineDef(bytes.data()), counter.Callback());
  ASSERT_TRUE(file.ok());
  absl::StatusOr<std::vector<PipelineFile::FilePtr>> group =
      PipelineFile::CreateShareGroup(*std::move(file), 0);
  ASSERT_TRUE(group.ok());
  EXPECT_THAT(*group, IsEmpty());
  EXPECT_EQ(counter.destroyed, 1);
}

TEST(FlatBufferFileTest, ExecutableFilesShareAPipelineFile) {
  absl::StatusOr<PipelineFile::FilePtr> pipeline =
      PipelineFile::FromString("QIPE", SmallPipeline());
  ASSERT_TRUE(pipeline.ok());
  // This table pointer, taken before the move, stays valid: the group shares the same object
  // rather than a copy.
  const ExecutableDef* executable = (*pipeline)->root()->executables()->Get(0);
  absl::StatusOr<std::vector<PipelineFile::FilePtr>> shares =
      PipelineFile::CreateShareGroup(*std::move(pipeline), 1);
  ASSERT_TRUE(shares.ok());
  // The member's unique pointer becomes shared, so the executable file's callback can hold a
  // share.
  std::shared_ptr<PipelineFile> share(std::move((*shares)[0]));
  absl::StatusOr<FlatBufferFile<ExecutableDef>::FilePtr> executable_file =
      FlatBufferFile<ExecutableDef>::Create(executable, [share] {});
  // After this reset the captured share is the only owner left, so the read below must still work.
  share.reset();
  ASSERT_TRUE(executable_file.ok());
  EXPECT_EQ((*executable_file)->root()->name()->str(), "embed_float");
}

TEST(FlatBufferFileTest, LoadFileMapsVerifiesAndUnmapsOnDestruction) {
  // The file is written into the test's temporary directory, so its path matches the form
  // `IsMapped` compares against.
  const std::string path = WriteTempFile("pipeline.qipe", SmallPipeline());
  {
    absl::StatusOr<PipelineFile::FilePtr> file = PipelineFile::LoadFile("QIPE", path);
    ASSERT_TRUE(file.ok()) << file.status();
    EXPECT_EQ((*file)->root()->name()->str(), "embed");
    // The mapping is listed while the file lives.
    EXPECT_TRUE(IsMapped(path));
  }
  // Destroying the file drops the mapping held by its release callback, which unmaps it.
  EXPECT_FALSE(IsMapped(path));
}

TEST(FlatBufferFileTest, LoadFileFailuresLeaveNothingMapped) {
  const std::string missing = TempDirectory() + "/no_such_pipeline";
  // A missing path fails at `stat`, and the message carries the system's text for the error.
  EXPECT_THAT(PipelineFile::LoadFile("QIPE", missing).status(),
              StatusIs(absl::StatusCode::kNotFound,
                       "Unable to stat file " + missing + ": No such file or directory"));

  // An empty file is never mapped, so it reports the mapping failure.
  const std::string empty = WriteTempFile("empty.qipe", "");
  EXPECT_THAT(PipelineFile::LoadFile("QIPE", empty).status(),
              StatusIs(absl::StatusCode::kUnavailable,
                       "Mapping failed on file (ensure uncompressed): " + empty));

  // A directory can be stat'ed and opened read-only, but mapping it fails, so it reaches the same
  // error.
  const std::string directory = TempDirectory();
  EXPECT_THAT(PipelineFile::LoadFile("QIPE", directory).status(),
              StatusIs(absl::StatusCode::kUnavailable,
                       "Mapping failed on file (ensure uncompressed): " + directory));

  // No identifier is given, so only the verifier refuses these bytes.
  const std::string corrupt = WriteTempFile("corrupt.qipe", std::string(64, '\x33'));
  EXPECT_THAT(PipelineFile::LoadFile(absl::nullopt, corrupt).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, kVerifyFailed));
  // The refused load destroys its release callback, and with it the mapping.
  EXPECT_FALSE(IsMapped(corrupt));
}

TEST(FlatBufferFileTest, LoadFileClosesItsDescriptor) {
  const std::string path = WriteTempFile("descriptor.qipe", SmallPipeline());
  // The lowest free descriptor is what the next open gets: unchanged after a load.
  const int before = open("/dev/null", O_RDONLY);
  close(before);
  absl::StatusOr<PipelineFile::FilePtr> file = PipelineFile::LoadFile("QIPE", path);
  ASSERT_TRUE(file.ok());
  const int after = open("/dev/null", O_RDONLY);
  close(after);
  // A descriptor left open would hold the lowest free number, and the second open would get a
  // higher one.
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace device
}  // namespace quillmere
