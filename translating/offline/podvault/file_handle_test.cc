/*
 * Tests FileHandle through its model-file base interface. Create maps the fixture's file, and each
 * call makes its own mapping. The bytes stay readable while any shared reference lives, across
 * containers and threads. Failing names return the facade's codes and messages unchanged.
 */
#include "translating/offline/podvault/file_handle.h"

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"
#include "testing/podvault/temp_directory.h"

namespace translating {
namespace offline {
namespace podvault {
namespace {

using podvault_testing::StatusIs;
using podvault_testing::TempDirectory;
using podvault_testing::WriteFileOrDie;
using ModelFile = quillmere::device::mt::embedded::FileHandle;

// Copies exactly length() bytes from data(), so no terminator is assumed and embedded NULs would
// be kept.
std::string Bytes(const ModelFile& handle) { return std::string(handle.data(), handle.length()); }

class FileHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileOrDie(path_, "encoder weights"); }
  TempDirectory dir_;
  // Declared after dir_, so the directory exists when the path is joined; members initialize in
  // declaration order.
  const std::string path_ = dir_.Join("encoder.bin");
};

TEST_F(FileHandleTest, MapsTheFile) {
  absl::StatusOr<std::shared_ptr<const FileHandle>> handle = FileHandle::Create(path_);
  ASSERT_TRUE(handle.ok()) << handle.status();
  EXPECT_EQ(Bytes(**handle), "encoder weights");
  // Loaders may take further references from the handle itself.
  std::shared_ptr<const ModelFile> again = (*handle)->shared_from_this();
  // Equal pointers show that Create built the handle so that shared_from_this shares ownership
  // with the returned pointer.
  EXPECT_EQ(again.get(), handle->get());
}

TEST_F(FileHandleTest, TwoHandlesAreIndependent) {
  absl::StatusOr<std::shared_ptr<const FileHandle>> first = FileHandle::Create(path_);
  absl::StatusOr<std::shared_ptr<const FileHandle>> second = FileHandle::Create("file:" + path_);
  ASSERT_TRUE(first.ok() && second.ok());
  // Different addresses for the same file show that each Create maps it anew.
  EXPECT_NE((*first)->data(), (*second)->data());
  // Dropping the only reference to the first handle unmaps it, and the second mapping must be
  // unaffected.
  first->reset();
  EXPECT_EQ(Bytes(**second), "encoder weights");
}

TEST_F(FileHandleTest, HandleOutlivesTheMapItWasHandedIn) {
  std::shared_ptr<const ModelFile> kept;
  {
    std::map<std::string, std::shared_ptr<const ModelFile>> files;
    absl::StatusOr<std::shared_ptr<const FileHandle>> handle = FileHandle::Create(path_);
    ASSERT_TRUE(handle.ok());
    files["encoder"] = *std::move(handle);
    kept = files.at("encoder");
  }
  EXPECT_EQ(Bytes(*kept), "encoder weights");

  // Readers on other threads share the mapping.
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    // Each lambda captures its own copy of the pointer, so the reset below drops only the test's
    // reference and the mapping lives until the last reader finishes.
    readers.emplace_back([kept] { EXPECT_EQ(Bytes(*kept), "encoder weights"); });
  }
  kept.reset();
  for (std::thread& reader : readers) reader.join();
}

TEST_F(FileHandleTest, Errors) {
  WriteFileOrDie(dir_.Join("empty"), "");
  EXPECT_THAT(FileHandle::Create(dir_.Join("empty")).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, ::testing::_));
  EXPECT_THAT(FileHandle::Create("models/encoder.bin").status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Absolute path required."));
  EXPECT_THAT(FileHandle::Create(dir_.Join("missing")).status(),
              StatusIs(absl::StatusCode::kNotFound, ::testing::_));
  // The "fd:" prefix sends the text to the URI parser, and its rejection comes back unchanged.
  EXPECT_THAT(FileHandle::Create("fd:x").status(),
              StatusIs(absl::StatusCode::kInvalidArgument, "Bad fd URI"));
}

}  // namespace
}  // namespace podvault
}  // namespace offline
}  // namespace translating
