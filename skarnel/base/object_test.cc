/*
 * Drives the Object protocol through RecordingObject, which logs each hook it runs and appends a
 * fixed text to failures. Each test can then check both the resulting status and the order and
 * count of hook calls. The tests cover the open, closed and failed states, the first failure
 * winning, failing after close, the unannotated path, StatusOrAnnotate and moving an ObjectState.
 */
#include "skarnel/base/object.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util/task/status.h"
#include "util/task/status_trail.h"

namespace skarnel {
namespace {

// An object that records its hooks and annotates failures with a fixed text.
class RecordingObject : public Object {
 public:
  using Object::Fail;

  // Hook names in the order they ran; tests clear it to look at one step.
  std::vector<std::string> calls;

 protected:
  void Done() override { calls.push_back("Done"); }
  void OnFail() override { calls.push_back("OnFail"); }
  absl::Status AnnotateStatusImpl(absl::Status status) override {
    calls.push_back("Annotate");
    return util::Annotate(status, "at byte 7");
  }
};

TEST(ObjectTest, OpenObjectIsHealthy) {
  RecordingObject object;
  EXPECT_TRUE(object.ok());
  EXPECT_TRUE(object.is_open());
  EXPECT_TRUE(object.not_failed());
  EXPECT_TRUE(object.status().ok());
  EXPECT_EQ(object.GetTypeId(), nullptr);
}

TEST(ObjectTest, ClosedObjectReportsObjectClosed) {
  RecordingObject object;
  EXPECT_TRUE(object.Close());
  EXPECT_FALSE(object.is_open());
  EXPECT_TRUE(object.not_failed());
  EXPECT_EQ(object.status(), absl::FailedPreconditionError("Object closed"));
  EXPECT_TRUE(object.Close());  // a second close does not run Done again
  EXPECT_EQ(object.calls, std::vector<std::string>{"Done"});
}

TEST(ObjectTest, FailAnnotatesRunsOnFailAndRecordsTheLocation) {
  RecordingObject object;
  EXPECT_FALSE(object.Fail(absl::DataLossError("truncated")));
  EXPECT_FALSE(object.ok());
  EXPECT_TRUE(object.is_open());
  EXPECT_EQ(object.status().code(), absl::StatusCode::kDataLoss);
  EXPECT_EQ(object.status().message(), "truncated; at byte 7");
  // Object::Fail annotates before OnFail(), so the log shows Annotate first.
  EXPECT_EQ(object.calls, (std::vector<std::string>{"Annotate", "OnFail"}));
  // The default location argument captures the call site here, so the trail has one entry naming
  // this test file.
  const std::vector<util::StatusSourceLocation> trail =
      util::GetSourceLocations(object.status());
  ASSERT_EQ(trail.size(), 1u);
  EXPECT_NE(trail[0].file_name.find("object_test.cc"), std::string::npos);
}

TEST(ObjectTest, FirstFailureStaysAfterASecondAndAfterClosing) {
  RecordingObject object;
  object.Fail(absl::DataLossError("first"));
  object.calls.clear();
  object.Fail(absl::InvalidArgumentError("second"));
  // The hooks still run for the second failure, whose status is dropped.
  EXPECT_EQ(object.calls, (std::vector<std::string>{"Annotate", "OnFail"}));
  EXPECT_EQ(object.status().message(), "first; at byte 7");
  // Close() still runs Done() on a failed but open object, yet returns false because a failure is
  // recorded.
  EXPECT_FALSE(object.Close());
  EXPECT_FALSE(object.is_open());
  EXPECT_EQ(object.status().code(), absl::StatusCode::kDataLoss);
  EXPECT_EQ(object.status().message(), "first; at byte 7");
}

TEST(ObjectTest, FailAfterCloseKeepsTheObjectClosed) {
  RecordingObject object;
  object.Close();
  // The failure record inherits the closed flag, so the object stays closed while its status
  // becomes the late failure.
  object.Fail(absl::DataLossError("late"));
  EXPECT_FALSE(object.is_open());
  EXPECT_EQ(object.status().code(), absl::StatusCode::kDataLoss);
}

TEST(ObjectTest, FailWithoutAnnotationSkipsTheAnnotation) {
  RecordingObject object;
  EXPECT_FALSE(object.FailWithoutAnnotation(absl::DataLossError("plain")));
  EXPECT_EQ(object.status().message(), "plain");
  EXPECT_EQ(object.calls, std::vector<std::string>{"OnFail"});
  object.calls.clear();
  // After a failure it does nothing at all.
  EXPECT_FALSE(object.FailWithoutAnnotation(absl::InternalError("again")));
  EXPECT_TRUE(object.calls.empty());
  EXPECT_EQ(object.status().message(), "plain");
}

TEST(ObjectTest, StatusOrAnnotate) {
  RecordingObject open;
  EXPECT_EQ(open.StatusOrAnnotate(absl::NotFoundError("x")), absl::NotFoundError("x; at byte 7"));

  RecordingObject closed;
  closed.Close();
  EXPECT_EQ(closed.StatusOrAnnotate(absl::NotFoundError("x")),
            absl::FailedPreconditionError("Object closed"));

  RecordingObject failed;
  failed.FailWithoutAnnotation(absl::DataLossError("broken"));
  // A failed object answers with its own failure and ignores the status passed in.
  EXPECT_EQ(failed.StatusOrAnnotate(absl::NotFoundError("x")).message(), "broken");
}

TEST(ObjectTest, SetStatusRewritesTheFailureAndKeepsClosed) {
  RecordingObject object;
  object.FailWithoutAnnotation(absl::DataLossError("old"));
  object.Close();
  // SetStatus() replaces only the status in the failure record; the closed flag set by Close()
  // stays.
  object.SetStatus(absl::DataLossError("new"));
  EXPECT_EQ(object.status(), absl::DataLossError("new"));
  EXPECT_FALSE(object.is_open());
}

TEST(ObjectStateTest, MovingTransfersTheFailureRecord) {
  ObjectState state;
  state.Fail(absl::InternalError("moved"));
  // The move constructor takes the record pointer and resets the source word to healthy.
  ObjectState moved(std::move(state));
  EXPECT_TRUE(state.ok());  // NOLINT(bugprone-use-after-move): moved-from state is healthy
  EXPECT_EQ(moved.status(), absl::InternalError("moved"));
}

}  // namespace
}  // namespace skarnel
