/*
 * Tests the two read-only bases through minimal subclasses. EmptyReadOnlyFile checks that each
 * write path of ReadOnlyFile refuses: with the exact status text, a -1 count or result, and the
 * record rules of the WithOp forms. NothingFactory checks that ReadOnlyFileFactory refuses
 * renames, directory creation and deletions, both single and bulk. Each file object is created
 * with new and freed by its own Close, so each file test ends with Close.
 */
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "file/base/readonlyfile.h"
#include "file/base/readonlyfilefactory.h"
#include "gtest/gtest.h"

namespace {

// The smallest read-only file: no bytes.
class EmptyReadOnlyFile : public ReadOnlyFile {
 public:
  // Only the reading operations are supplied here, so every write operation the tests call is
  // ReadOnlyFile's own.
  EmptyReadOnlyFile() : ReadOnlyFile("/ro/empty") {}
  absl::Status Close(const file::Options&) override {
    // Close deletes the object, so it must be the last call made through the pointer, and the
    // object must come from new.
    delete this;
    return absl::OkStatus();
  }
  absl::Status Read(absl::Cord*, int64_t, const file::Options&) override {
    return absl::OutOfRangeError("end");
  }
  absl::Status Seek(int64_t, const file::Options&) override { return absl::OkStatus(); }
  absl::Status Tell(int64_t* position, const file::Options&) override {
    *position = 0;
    return absl::OkStatus();
  }
  bool eof() override { return true; }
  absl::Status PRead(int64_t, absl::Cord*, int64_t, const file::Options&) override {
    return absl::OutOfRangeError("end");
  }
};

TEST(ReadOnlyFileTest, WritesAreRefused) {
  File* f = new EmptyReadOnlyFile;
  // The count is preset to 5 so the test can see the refusal overwrite it with -1.
  int64_t written = 5;
  absl::Status status = f->Write(absl::Cord("x"), &written, file::Defaults());
  EXPECT_EQ(status.code(), absl::StatusCode::kUnimplemented);
  EXPECT_EQ(status.message(), "File::Write is unimplemented for ReadOnlyFile");
  EXPECT_EQ(written, -1);
  // A null count pointer is accepted, and only the status reports the refusal.
  EXPECT_EQ(f->Write(absl::Cord("x"), nullptr, file::Defaults()).code(),
            absl::StatusCode::kUnimplemented);
  written = 5;
  status = f->PWrite(0, absl::Cord("x"), &written, file::Defaults());
  EXPECT_EQ(status.message(), "File::PWrite is unimplemented for ReadOnlyFile");
  EXPECT_EQ(written, -1);
  EXPECT_EQ(f->Flush(file::Defaults()).message(), "File::Flush is unimplemented for ReadOnlyFile");
  EXPECT_EQ(f->Truncate(0, file::Defaults()).message(),
            "File::Truncate is unimplemented for ReadOnlyFile");
  // These raw-buffer overloads return -1 and give no status at all.
  EXPECT_EQ(f->Write("x", 1), -1);
  EXPECT_EQ(f->PWrite(0, "x", 1), -1);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

TEST(ReadOnlyFileTest, WritesWithARecordKeepAnEarlierError) {
  File* f = new EmptyReadOnlyFile;
  file::Operation fresh;
  // A fresh record is OK, so the refusal stores UNIMPLEMENTED "file is readonly" in it.
  EXPECT_EQ(f->WriteWithOp("x", 1, &fresh), -1);
  EXPECT_EQ(fresh.status().code(), absl::StatusCode::kUnimplemented);
  EXPECT_EQ(fresh.status().message(), "file is readonly");
  EXPECT_EQ(fresh.state(), file::Operation::IDLE);  // the record is not started

  file::Operation failed;
  // A record that already holds an error keeps it: this NOT_FOUND survives the refused
  // PWriteWithOp below.
  failed.set_status(absl::NotFoundError("earlier"));
  EXPECT_EQ(f->PWriteWithOp(0, "x", 1, &failed), -1);
  EXPECT_EQ(failed.status().code(), absl::StatusCode::kNotFound);
  // With no record, only the -1 result reports the refusal.
  EXPECT_EQ(f->WriteWithOp("x", 1, nullptr), -1);
  EXPECT_TRUE(f->Close(file::Defaults()).ok());
}

class NothingFactory : public ReadOnlyFileFactory {
 public:
  using FileFactory::Match;
  using FileFactory::Stat;
  // These are the members a ReadOnlyFileFactory subclass supplies, and each one here finds
  // nothing. The using-declarations above keep the base class's other Match and Stat overloads
  // visible.
  absl::Status Open(absl::string_view, absl::string_view, File**, const file::Options&) override {
    return absl::NotFoundError("nothing");
  }
  bool Match(const char*, std::vector<std::string>*, file::MatchType) override { return false; }
  absl::Status Stat(absl::string_view, tech::file::StatProto*, const file::Options&) override {
    return absl::NotFoundError("nothing");
  }
  absl::Status FSStat(absl::string_view, tech::file::FSStat*, const file::Options&) override {
    return absl::NotFoundError("nothing");
  }
  File* Create(const char*, const char*) override { return nullptr; }
};

TEST(ReadOnlyFileFactoryTest, PathChangesAreRefused) {
  NothingFactory factory;
  // Single-path refusals name the path in their message; for Rename, only the source path appears.
  EXPECT_EQ(factory.Rename("/memfile/a", "/memfile/b", file::Defaults()).message(),
            "Rename is not implemented for read-only filesystems: /memfile/a");
  EXPECT_EQ(factory.CreateDir("/d", file::Defaults()).message(),
            "CreateDir is not implemented for read-only filesystems: /d");
  EXPECT_EQ(factory.Delete("/f", file::Defaults()).message(),
            "Delete is not implemented for read-only filesystems: /f");

  // The vector starts with seven OK entries, which shows that a bulk refusal replaces the whole
  // vector and leaves one copy of the refusal per path.
  std::vector<absl::Status> results(7, absl::OkStatus());
  const absl::Status deleted = factory.BulkDelete({"/a", "/b", "/c"}, &results, file::Defaults());
  EXPECT_EQ(deleted.code(), absl::StatusCode::kUnimplemented);
  EXPECT_EQ(deleted.message(), "BulkDelete is not implemented for read-only filesystems");
  EXPECT_EQ(results, std::vector<absl::Status>(3, deleted));
  // BulkRename sizes its results by the sources alone: two sources and one target still give two
  // entries.
  const absl::Status renamed = factory.BulkRename({"/a", "/b"}, {"/c"}, &results, file::Defaults());
  EXPECT_EQ(renamed.message(), "BulkRename is not implemented for read-only filesystems");
  EXPECT_EQ(results.size(), 2u);
}

}  // namespace
