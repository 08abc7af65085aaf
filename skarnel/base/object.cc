/*
 * ObjectState packs an object's lifecycle into one word: 0 for open and healthy, 1 for closed
 * without a failure, and otherwise a pointer to a heap FailureRecord that owns the first failure's
 * status and a closed flag. Object::Close and Object::Fail drive the transitions, running the
 * subclass hooks before the state changes.
 */
#include "skarnel/base/object.h"

#include <utility>

#include "absl/log/check.h"
#include "util/task/status_trail.h"

namespace skarnel {

ObjectState& ObjectState::operator=(ObjectState&& that) noexcept {
  if (this != &that) {
    // Free the old record before taking the other word, and reset the source to healthy so only
    // one state deletes the transferred record; the self check stops a record from being freed and
    // then adopted.
    DeleteRecord();
    word_ = that.word_;
    that.word_ = kHealthy;
  }
  return *this;
}

ObjectState::~ObjectState() { DeleteRecord(); }

void ObjectState::DeleteRecord() {
  if (!not_failed()) delete record();
  word_ = kHealthy;
}

bool ObjectState::is_open() const {
  if (word_ == kHealthy) return true;
  if (word_ == kClosedSuccessfully) return false;
  return !record()->closed;
}

absl::Status ObjectState::status() const {
  if (word_ == kHealthy) return absl::OkStatus();
  if (word_ == kClosedSuccessfully) return absl::FailedPreconditionError("Object closed");
  return record()->status;
}

void ObjectState::MarkClosed() {
  if (word_ == kHealthy) {
    word_ = kClosedSuccessfully;
  } else if (word_ != kClosedSuccessfully) {
    record()->closed = true;
  }
}

void ObjectState::Fail(absl::Status status) {
  if (!not_failed()) return;
  // The closed flag carries over a prior close, so a failure after Close() still reports not open.
  word_ = reinterpret_cast<uintptr_t>(
      new FailureRecord{word_ == kClosedSuccessfully, std::move(status)});
}

void ObjectState::SetStatus(absl::Status status) {
  CHECK(!not_failed()) << "SetStatus() on an object that has not failed";
  record()->status = std::move(status);
}

bool Object::Close() {
  // The open check makes Done() run at most once; a later Close() only reports.
  if (is_open()) {
    Done();
    state_.MarkClosed();
  }
  return not_failed();
}

bool Object::Fail(absl::Status status, absl::SourceLocation location) {
  DCHECK(!status.ok()) << "Fail() with an OK status";
  util::status_internal::AppendSourceLocation(&status, location);
  status = AnnotateStatusImpl(std::move(status));
  OnFail();
  state_.Fail(std::move(status));
  return false;
}

bool Object::FailWithoutAnnotation(absl::Status status, absl::SourceLocation location) {
  if (!not_failed()) return false;
  DCHECK(!status.ok()) << "FailWithoutAnnotation() with an OK status";
  util::status_internal::AppendSourceLocation(&status, location);
  OnFail();
  state_.Fail(std::move(status));
  return false;
}

absl::Status Object::StatusOrAnnotate(absl::Status other) {
  if (!ok()) return status();
  return AnnotateStatusImpl(std::move(other));
}

}  // namespace skarnel
