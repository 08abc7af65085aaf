/*
 * Tests FileStorage against an in-memory backend under "mem" (holding "/d/f" with "xyz") and an
 * empty one under "other", plus two transforms "a" and "b" that double every byte read through
 * them and log the order in which they wrap. The fixture keeps a raw pointer to the "mem" backend
 * after the storage takes ownership, so tests can inspect its files and its call record directly.
 * The tests cover scheme lookup, registration conflicts, transform order and errors, memory
 * mapping, renames, batched existence checks, path operations and the whole-file helpers.
 */
#include "podvault/file/file_storage.h"

#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/in_memory_backend.h"
#include "testing/podvault/status_matchers.h"

namespace podvault {
namespace {

using podvault_testing::InMemoryBackend;
using podvault_testing::StatusIs;
using search_common::vorpex_uri::Uri;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Parses a URI literal and reports the offending text when parsing fails.
Uri U(absl::string_view text) {
  absl::StatusOr<Uri> uri = Uri::Parse(text);
  EXPECT_TRUE(uri.ok()) << text;
  return *uri;
}

// Yields every byte of the stream it wraps twice, and records that it wrapped.
class DoublingStream : public InputStream {
 public:
  explicit DoublingStream(std::unique_ptr<InputStream> inner) : inner_(std::move(inner)) {}
  // Pulls one byte at a time from the inner stream into `last_` and emits it twice, so a request
  // may be filled partly from a byte read on an earlier call. With "xyz" and n = 4, the first call
  // returns "xxyy" and the next returns "zz" together with the inner stream's end status.
  absl::Status Read(size_t n, absl::string_view* result, char* scratch) override {
    size_t written = 0;
    while (written < n) {
      if (pending_ > 0) {
        scratch[written++] = last_;
        --pending_;
        continue;
      }
      absl::string_view got;
      absl::Status status = inner_->Read(1, &got, &last_);
      // An empty read from the inner stream ends this one: its status, such as OutOfRange at the
      // end, is passed up along with the bytes already produced.
      if (got.empty()) {
        *result = absl::string_view(scratch, written);
        return status;
      }
      pending_ = 2;
    }
    *result = absl::string_view(scratch, written);
    return absl::OkStatus();
  }
  absl::Status Backup(size_t) override { return absl::UnimplementedError("no backup"); }

 private:
  std::unique_ptr<InputStream> inner_;
  // `last_` is the byte most recently read from the inner stream, and `pending_` is how many
  // copies of it are still to be emitted.
  char last_ = 0;
  int pending_ = 0;
};

// Writes its name into the shared log each time it wraps a read stream, which lets tests check the
// wrapping order. It overrides only the read side, so opening for write falls through to the base
// class.
class DoublingTransform : public Transform {
 public:
  DoublingTransform(std::string name, std::vector<std::string>* log) : name_(name), log_(log) {}
  absl::Status WrapForRead(const Uri&, std::unique_ptr<InputStream> stream,
                           std::unique_ptr<InputStream>* wrapped) const override {
    log_->push_back(name_);
    *wrapped = std::make_unique<DoublingStream>(std::move(stream));
    return absl::OkStatus();
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class FileStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto mem = std::make_unique<InMemoryBackend>();
    // The raw pointer stays valid because the storage owns the backend for the rest of the test.
    mem_ = mem.get();
    mem_->AddFile("/d/f", "xyz");
    ASSERT_TRUE(storage_->RegisterBackend("mem", std::move(mem)).ok());
    // A second, empty backend gives the cross-backend rename a target and gives NotFound answers
    // in the existence checks.
    ASSERT_TRUE(storage_->RegisterBackend("other", std::make_unique<InMemoryBackend>()).ok());
    ASSERT_TRUE(
        storage_->RegisterTransform("a", std::make_unique<DoublingTransform>("a", &wrap_log_))
            .ok());
    ASSERT_TRUE(
        storage_->RegisterTransform("b", std::make_unique<DoublingTransform>("b", &wrap_log_))
            .ok());
  }

  std::unique_ptr<FileStorage> storage_ = FileStorage::Create();
  InMemoryBackend* mem_ = nullptr;
  std::vector<std::string> wrap_log_;
};

TEST_F(FileStorageTest, UnknownSchemeIsUnimplementedForEveryOperation) {
  // "FILE" and "MEM" show that scheme lookup is byte-exact: "mem" is registered but "MEM" is not.
  // Every operation reports the lookup error for the URI's own scheme, including RenameFile, whose
  // target is registered.
  for (absl::string_view text : {"data:/x", "FILE:/x", "MEM:/d/f"}) {
    const Uri uri = U(text);
    const std::string want = absl::StrCat("Backend scheme ", uri.scheme(), " not implemented");
    int64_t files, dirs;
    for (const absl::Status& status : std::vector<absl::Status>{
             storage_->GetBackendForFile(uri).status(),
             storage_->OpenForRead(uri).status(),
             storage_->OpenForRandomRead(uri).status(),
             storage_->OpenForWrite(uri).status(),
             storage_->OpenForAppend(uri).status(),
             storage_->OpenForReadOnlyMemoryMap(uri).status(),
             storage_->FileExists(uri),
             storage_->GetChildren(uri).status(),
             storage_->GetMatchingPaths(uri, "*").status(),
             storage_->DeleteFile(uri),
             storage_->CreateDirectory(uri),
             storage_->RecursivelyCreateDirectory(uri),
             storage_->DeleteDirectory(uri),
             storage_->IsDirectory(uri),
             storage_->DeleteRecursively(uri, &files, &dirs),
             storage_->Stat(uri).status(),
             storage_->GetFileSize(uri).status(),
             storage_->RenameFile(uri, U("mem:/d/f")),
         }) {
      EXPECT_THAT(status, StatusIs(absl::StatusCode::kUnimplemented, want)) << text;
    }
  }
}

TEST_F(FileStorageTest, SecondRegistrationOfANameFails) {
  auto second = std::make_unique<InMemoryBackend>();
  absl::Status status = storage_->RegisterBackend("mem", std::move(second));
  EXPECT_THAT(status,
              StatusIs(absl::StatusCode::kAlreadyExists, "Factory for mem already registered"));
  // The rejected registration leaves the first backend in place.
  EXPECT_EQ(*storage_->GetBackendForFile(U("mem:/")), mem_);

  auto first_file = std::make_unique<InMemoryBackend>();
  const Backend* first_file_pointer = first_file.get();
  ASSERT_TRUE(storage_->RegisterBackend("file", std::move(first_file)).ok());
  EXPECT_THAT(storage_->RegisterBackend("file", std::make_unique<InMemoryBackend>()),
              StatusIs(absl::StatusCode::kAlreadyExists, "Factory for file already registered"));
  EXPECT_EQ(*storage_->GetBackendForFile(U("file:/")), first_file_pointer);

  // When the name is already taken the factory is never run, so a refused registration causes none
  // of the factory's side effects.
  bool factory_called = false;
  status = storage_->RegisterBackend("mem", [&]() -> Backend* {
    factory_called = true;
    return new InMemoryBackend();
  });
  EXPECT_THAT(status,
              StatusIs(absl::StatusCode::kAlreadyExists, "Factory for mem already registered"));
  EXPECT_FALSE(factory_called);
  // Transforms follow the same naming rule and give the same message.
  EXPECT_THAT(storage_->RegisterTransform("a", std::make_unique<Transform>()),
              StatusIs(absl::StatusCode::kAlreadyExists, "Factory for a already registered"));
}

TEST_F(FileStorageTest, FactoryRunsAtOnceAndANullResultCountsAsMissing) {
  int calls = 0;
  ASSERT_TRUE(storage_
                  ->RegisterBackend("made",
                                    [&]() -> Backend* {
                                      ++calls;
                                      return new InMemoryBackend();
                                    })
                  .ok());
  // The factory runs during registration, and using the backend later does not call it again.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(storage_->FileExists(U("made:/")).ok());
  EXPECT_EQ(calls, 1);

  // A factory returning null still takes the name: the name cannot be registered again and is
  // listed, yet lookups treat it as having no backend.
  ASSERT_TRUE(storage_->RegisterBackend("null", []() -> Backend* { return nullptr; }).ok());
  EXPECT_THAT(storage_->FileExists(U("null:/")),
              StatusIs(absl::StatusCode::kUnimplemented, "Backend scheme null not implemented"));
  EXPECT_EQ(storage_->RegisterBackend("null", std::make_unique<InMemoryBackend>()).code(),
            absl::StatusCode::kAlreadyExists);
  EXPECT_THAT(storage_->GetRegisteredBackendSchemes(),
              UnorderedElementsAre("mem", "other", "made", "null"));
  EXPECT_THAT(storage_->GetRegisteredTransformNames(), UnorderedElementsAre("a", "b"));
}

TEST_F(FileStorageTest, TransformsWrapFromTheLastNamedOutwards) {
  // With "a+b", "b" wraps the backend stream first and "a" wraps that, so "a" is outermost. Each
  // transform doubles its input, so each stored byte appears 2 × 2 = 4 times and "xyz" becomes
  // "xxxxyyyyzzzz".
  absl::StatusOr<std::unique_ptr<InputStream>> stream =
      storage_->OpenForRead(U("mem:/d/f#transform=a+b"));
  ASSERT_TRUE(stream.ok()) << stream.status();
  EXPECT_THAT(wrap_log_, ElementsAre("b", "a"));
  absl::StatusOr<std::string> contents = ReadInputStreamToString(*std::move(stream));
  ASSERT_TRUE(contents.ok()) << contents.status();
  EXPECT_EQ(*contents, "xxxxyyyyzzzz");
}

TEST_F(FileStorageTest, TransformLookupErrors) {
  const Uri zip = U("mem:/d/f#transform=zip");
  const auto want = StatusIs(absl::StatusCode::kUnimplemented, "Transform zip not implemented");
  EXPECT_THAT(storage_->GetTransformsForFile(zip).status(), want);
  EXPECT_THAT(storage_->OpenForRead(zip).status(), want);
  EXPECT_THAT(storage_->OpenForRandomRead(zip).status(), want);
  EXPECT_THAT(storage_->OpenForWrite(zip).status(), want);
  EXPECT_THAT(storage_->OpenForAppend(zip).status(), want);
  EXPECT_THAT(storage_->OpenForReadOnlyMemoryMap(zip).status(), want);

  // "a++b" holds an empty value, which the fragment parser rejects; the storage reports this as
  // InvalidArgument "Invalid fragment spec" rather than with the parser's own message.
  EXPECT_THAT(storage_->OpenForRead(U("mem:/d/f#transform=a++b")).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Invalid fragment spec"));
  // Transforms are resolved before the backend is opened, so none of these failing lookups reaches
  // the backend.
  EXPECT_TRUE(mem_->calls().empty()) << "the backend must not be asked";
}

TEST_F(FileStorageTest, MemoryMapRefusesTransforms) {
  EXPECT_THAT(storage_->OpenForReadOnlyMemoryMap(U("mem:/d/f#transform=a")).status(),
              StatusIs(absl::StatusCode::kUnimplemented,
                       "OpenForReadOnlyMemoryMap does not support transforms"));
  // "#plain" is a parameter named "plain" with no values, not a transform, so the mapping goes
  // ahead.
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> region =
      storage_->OpenForReadOnlyMemoryMap(U("mem:/d/f#plain"));
  ASSERT_TRUE(region.ok());
  EXPECT_EQ(std::string(static_cast<const char*>((*region)->data()), (*region)->length()), "xyz");
}

TEST_F(FileStorageTest, WriteRefusedByAReadOnlyTransform) {
  // The doubling transform implements only reading, so opening for write fails in the base
  // transform's write wrapper.
  EXPECT_THAT(storage_->OpenForWrite(U("mem:/d/g#transform=a")).status(),
              StatusIs(absl::StatusCode::kUnimplemented, "WrapForWrite unimplemented"));
}

TEST_F(FileStorageTest, RenameAcrossBackendsIsRefused) {
  EXPECT_THAT(
      storage_->RenameFile(U("mem:/d/f"), U("other:/g")),
      StatusIs(absl::StatusCode::kUnimplemented, "Renaming mem:/d/f to other:/g not implemented"));
  // A refused rename leaves the file in place, and the backend receives no call at all.
  EXPECT_TRUE(mem_->Contains("/d/f"));
  EXPECT_THAT(mem_->calls(), ::testing::IsEmpty());

  // When neither scheme is registered, the lookup error for the source wins over the cross-backend
  // message.
  EXPECT_THAT(storage_->RenameFile(U("none:/a"), U("zero:/b")),
              StatusIs(absl::StatusCode::kUnimplemented, "Backend scheme none not implemented"));
  ASSERT_TRUE(storage_->RenameFile(U("mem:/d/f"), U("mem:/d/g")).ok());
  EXPECT_EQ(mem_->Contents("/d/g"), "xyz");
}

TEST_F(FileStorageTest, FilesExistGroupsBySchemeAndKeepsInputOrder) {
  const std::vector<Uri> uris = {U("mem:/d/f"), U("none:/x"), U("other:/y"), U("mem:/d")};
  // Without a status vector, the missing "none" backend is enough to make the result false.
  EXPECT_FALSE(storage_->FilesExist(uris, nullptr));

  std::vector<absl::Status> statuses;
  EXPECT_FALSE(storage_->FilesExist(uris, &statuses));
  // Although URIs are grouped by scheme, statuses come back in input order. "mem:/d/f" and the
  // directory "mem:/d" exist, "none" has no backend, and the empty "other" backend answers
  // NotFound.
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_TRUE(statuses[0].ok());
  EXPECT_THAT(statuses[1],
              StatusIs(absl::StatusCode::kUnimplemented, "Backend scheme none not implemented"));
  EXPECT_TRUE(absl::IsNotFound(statuses[2]));
  EXPECT_TRUE(statuses[3].ok());

  statuses.clear();
  // A repeated URI gets one status for each occurrence.
  EXPECT_TRUE(storage_->FilesExist({U("mem:/d/f"), U("mem:/d/f")}, &statuses));
  EXPECT_EQ(statuses.size(), 2u);
}

TEST_F(FileStorageTest, PathOperationsReachTheBackend) {
  EXPECT_TRUE(storage_->IsDirectory(U("mem:/d")).ok());
  EXPECT_EQ(*storage_->GetFileSize(U("mem:/d/f")), 3u);
  EXPECT_FALSE(storage_->Stat(U("mem:/d/f"))->is_directory);
  ASSERT_TRUE(storage_->RecursivelyCreateDirectory(U("mem:/n/m")).ok());
  EXPECT_TRUE(mem_->Contains("/n/m"));
  absl::StatusOr<std::vector<Uri>> children = storage_->GetChildren(U("mem:/d"));
  ASSERT_TRUE(children.ok());
  EXPECT_THAT(*children, ElementsAre(U("mem:/d/f")));
  // The counters only give the call somewhere to write; the test does not check their values.
  int64_t files = -1, dirs = -1;
  EXPECT_TRUE(storage_->DeleteRecursively(U("mem:/n"), &files, &dirs).ok());
  EXPECT_FALSE(mem_->Contains("/n"));
}

TEST_F(FileStorageTest, ReadAndWriteWholeFiles) {
  const std::string big(10000, 'q');
  ASSERT_TRUE(WriteStringToFile(*storage_, U("mem:/d/big"), big).ok());
  EXPECT_EQ(mem_->Contents("/d/big"), big);
  absl::StatusOr<std::string> read = ReadFileToString(*storage_, U("mem:/d/big"));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, big);
  absl::StatusOr<std::string> via_stream =
      ReadInputStreamToString(*storage_->OpenForRead(U("mem:/d/big")));
  ASSERT_TRUE(via_stream.ok());
  EXPECT_EQ(*via_stream, big);

  // With a transform the stored size is not the content's size.
  absl::StatusOr<std::string> doubled = ReadFileToString(*storage_, U("mem:/d/f#transform=a"));
  ASSERT_TRUE(doubled.ok()) << doubled.status();
  EXPECT_EQ(*doubled, "xxyyzz");

  EXPECT_TRUE(absl::IsNotFound(ReadFileToString(*storage_, U("mem:/d/none")).status()));
  // A missing parent directory makes the write fail with NotFound; the parent is not created.
  EXPECT_TRUE(absl::IsNotFound(WriteStringToFile(*storage_, U("mem:/none/x"), "v")));
}

TEST(FileStorageExecutableTest, GetExecutablePathIsAResolvedFileUri) {
  std::unique_ptr<FileStorage> storage = FileStorage::Create();
  const Uri uri = storage->GetExecutablePath();
  EXPECT_EQ(uri.scheme(), "file");
  EXPECT_TRUE(absl::EndsWith(uri.Path(), "/podvault_file_test")) << uri.ToString();
  // The expected path is the kernel's link to the running executable, resolved the same way with
  // symbolic links followed.
  char resolved[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", resolved), nullptr);
  EXPECT_EQ(uri.Path(), resolved);
}

}  // namespace
}  // namespace podvault
