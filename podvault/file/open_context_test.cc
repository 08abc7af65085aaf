/*
 * Exercises chaining with a fake read-only transform that tags what it reads and logs the order in
 * which it wraps. The tests show the wrapping order, the layers returned, the errors from modes a
 * transform does not support, the memory-map refusal, the no-transform path, and that backend
 * errors stop chaining before it starts.
 */
#include "podvault/file/open_context.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// An input stream that reads through another one and tags what it reads.
class TaggedStream : public InputStream {
 public:
  // Each Read surrounds the inner stream's result with "tag(" and ")". The text lives in text_, so
  // the returned view stays valid until the next Read.
  TaggedStream(std::string tag, std::unique_ptr<InputStream> inner)
      : tag_(std::move(tag)), inner_(std::move(inner)) {}
  absl::Status Read(size_t n, absl::string_view* result, char* scratch) override {
    absl::Status status = inner_->Read(n, result, scratch);
    text_ = tag_ + "(" + std::string(*result) + ")";
    *result = text_;
    return status;
  }
  absl::Status Backup(size_t n) override { return inner_->Backup(n); }
  const std::string& tag() const { return tag_; }

 private:
  std::string tag_;
  std::unique_ptr<InputStream> inner_;
  std::string text_;
};

// Wraps read streams only; records the order of wrapping.
class ReadOnlyTransform : public Transform {
 public:
  // Only WrapForRead is overridden. The other modes fall back to Transform's defaults, which the
  // tests expect to fail as Unimplemented.
  ReadOnlyTransform(std::string tag, std::vector<std::string>* log) : tag_(tag), log_(log) {}
  absl::Status WrapForRead(const Uri&, std::unique_ptr<InputStream> stream,
                           std::unique_ptr<InputStream>* wrapped) const override {
    log_->push_back(tag_);
    *wrapped = std::make_unique<TaggedStream>(tag_, std::move(stream));
    return absl::OkStatus();
  }

 private:
  std::string tag_;
  std::vector<std::string>* log_;
};

class OpenContextTest : public ::testing::Test {
 protected:
  // The backend holds one file, "/f", containing "xyz".
  OpenContextTest() : a_("a", &wrap_log_), b_("b", &wrap_log_) { backend_.AddFile("/f", "xyz"); }
  // The storage pointer is null because the code under test reads only the backend, the transforms
  // and the URI.
  OpenContext Context(std::vector<const Transform*>* transforms) {
    return OpenContext(nullptr, &backend_, transforms, *Uri::Parse("mem:/f"));
  }

  InMemoryBackend backend_;
  std::vector<std::string> wrap_log_;
  ReadOnlyTransform a_;
  ReadOnlyTransform b_;
};

// Given the names {a, b}, the log shows b wrapping first. The layers run from a outermost, through
// b, down to the backend's own stream.
TEST_F(OpenContextTest, FirstNamedTransformIsOutermost) {
  std::vector<const Transform*> transforms = {&a_, &b_};
  OpenContext context = Context(&transforms);
  EXPECT_TRUE(context.HasTransforms());

  absl::StatusOr<std::unique_ptr<InputStream>> base = backend_.OpenForRead(context.uri());
  ASSERT_TRUE(base.ok());
  InputStream* backend_stream = base->get();
  std::unique_ptr<InputStream> result;
  absl::StatusOr<std::vector<InputStream*>> layers =
      context.ChainTransformsForRead(*std::move(base), &result);
  ASSERT_TRUE(layers.ok()) << layers.status();
  EXPECT_THAT(wrap_log_, ElementsAre("b", "a"));
  ASSERT_EQ(layers->size(), 3u);
  EXPECT_EQ((*layers)[0], result.get());
  EXPECT_EQ(static_cast<TaggedStream*>((*layers)[0])->tag(), "a");
  EXPECT_EQ(static_cast<TaggedStream*>((*layers)[1])->tag(), "b");
  EXPECT_EQ((*layers)[2], backend_stream);

  // Three bytes of scratch match the backend's three-byte file. Each wrapper adds its tag around
  // the text from the layer below, giving "a(b(xyz))".
  char scratch[3];
  absl::string_view read;
  ASSERT_TRUE(result->Read(3, &read, scratch).ok());
  EXPECT_EQ(read, "a(b(xyz))");
}

// Read succeeds through both wrappers. The other stream modes fail at the first wrap they attempt,
// and mapping is refused because transforms are present.
TEST_F(OpenContextTest, OpenersChainOrRefuse) {
  std::vector<const Transform*> transforms = {&a_, &b_};
  OpenContext context = Context(&transforms);

  absl::StatusOr<std::unique_ptr<InputStream>> read = ReadStreamOpener().Open(context);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(static_cast<TaggedStream*>(read->get())->tag(), "a");

  absl::StatusOr<std::unique_ptr<OutputStream>> write = WriteStreamOpener().Open(context);
  EXPECT_THAT(write.status(),
              StatusIs(absl::StatusCode::kUnimplemented, "WrapForWrite unimplemented"));
  EXPECT_THAT(AppendStreamOpener().Open(context).status(),
              StatusIs(absl::StatusCode::kUnimplemented, "WrapForAppend unimplemented"));
  EXPECT_THAT(RandomAccessFileOpener().Open(context).status(),
              StatusIs(absl::StatusCode::kUnimplemented, "WrapForRandomRead unimplemented"));
  EXPECT_THAT(
      ReadOnlyMemoryRegionOpener().Open(context).status(),
      StatusIs(absl::StatusCode::kUnavailable, "Transforms incompatible with memory regions"));
}

// With no transforms, mapping and writing reach the backend directly, and the chain's single layer
// is the result stream itself.
TEST_F(OpenContextTest, WithoutTransformsTheBackendStreamIsReturned) {
  std::vector<const Transform*> none;
  OpenContext context = Context(&none);
  EXPECT_FALSE(context.HasTransforms());
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> region =
      ReadOnlyMemoryRegionOpener().Open(context);
  ASSERT_TRUE(region.ok());
  EXPECT_EQ((*region)->length(), 3u);
  EXPECT_TRUE(WriteStreamOpener().Open(context).ok());

  std::unique_ptr<InputStream> result;
  absl::StatusOr<std::vector<InputStream*>> layers =
      context.ChainTransformsForRead(*backend_.OpenForRead(context.uri()), &result);
  ASSERT_TRUE(layers.ok());
  EXPECT_THAT(*layers, ElementsAre(result.get()));
}

// The file is missing, so the backend's NotFound is returned. The empty log shows that no
// transform was called.
TEST_F(OpenContextTest, BackendErrorIsPassedOn) {
  std::vector<const Transform*> transforms = {&a_};
  OpenContext context(nullptr, &backend_, &transforms, *Uri::Parse("mem:/missing"));
  EXPECT_TRUE(absl::IsNotFound(ReadStreamOpener().Open(context).status()));
  EXPECT_TRUE(wrap_log_.empty());
}

}  // namespace
}  // namespace podvault
