// The state shared by every stream object of the byte-stream library: open, closed or failed, and
// the protocol by which a failure is recorded and reported.
//
// An object starts open and healthy. The first failure (`Fail`) is recorded for the rest of the
// object's life: later failures are dropped, and `status()` keeps answering with the first one,
// also after `Close()`. Operations that fail return `Fail(...)`, which is always false:
//
//   if (ABSL_PREDICT_FALSE(!source_ok)) return Fail(absl::DataLossError("truncated"));
//
// Subclasses hook into failures through `OnFail` (drop buffers, say) and `AnnotateStatusImpl`
// (add the position to the message), and into closing through `Done`.
//
// Thread-safety: an object is used by one thread at a time.
#ifndef SKARNEL_BASE_OBJECT_H_
#define SKARNEL_BASE_OBJECT_H_

#include <cstdint>

#include "absl/base/attributes.h"
#include "absl/status/status.h"
#include "absl/types/source_location.h"

namespace skarnel {

// Identifies a concrete class: the address of a `TypeIdToken` is unique to one class. The null
// identifier names no class.
struct TypeIdToken {};
using TypeId = const TypeIdToken*;

// One word that says whether an object is open, closed or failed. A failed state owns a heap
// record with the failure's status.
class ObjectState {
 public:
  ObjectState() = default;
  ObjectState(ObjectState&& that) noexcept : word_(that.word_) { that.word_ = kHealthy; }
  ObjectState& operator=(ObjectState&& that) noexcept;
  ~ObjectState();

  // Open and not failed.
  bool ok() const { return word_ == kHealthy; }
  // Not closed (a failed object is open until it is closed).
  bool is_open() const;
  // Never failed (it may be closed).
  bool not_failed() const { return word_ == kHealthy || word_ == kClosedSuccessfully; }

  // OK when open and healthy; FAILED_PRECONDITION "Object closed" when closed without a failure;
  // otherwise the recorded failure, also after closing.
  absl::Status status() const;

  // Marks the object closed; a recorded failure stays.
  void MarkClosed();
  // Records `status` (not OK) unless a failure was recorded before, in which case it is dropped.
  void Fail(absl::Status status);
  // Replaces the recorded failure. The object must have failed.
  void SetStatus(absl::Status status);

 private:
  struct FailureRecord {
    bool closed;
    absl::Status status;
  };

  static constexpr uintptr_t kHealthy = 0;
  static constexpr uintptr_t kClosedSuccessfully = 1;

  FailureRecord* record() const { return reinterpret_cast<FailureRecord*>(word_); }
  void DeleteRecord();

  uintptr_t word_ = kHealthy;
};

// The base class of every stream object.
class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // Identifies the concrete class; null for a class that does not say.
  virtual TypeId GetTypeId() const { return nullptr; }

  bool ok() const { return state_.ok(); }
  bool is_open() const { return state_.is_open(); }
  bool not_failed() const { return state_.not_failed(); }
  absl::Status status() const { return state_.status(); }

  // Runs `Done()` once and marks the object closed. Returns true unless the object has failed.
  bool Close();

  // Records a failure: attaches `location` to `status`, annotates it (`AnnotateStatusImpl`), runs
  // `OnFail()` and records it unless an earlier failure stands. Annotation and `OnFail` run also
  // after an earlier failure. `status` must not be OK. Always returns false.
  ABSL_ATTRIBUTE_COLD bool Fail(absl::Status status,
                                absl::SourceLocation location = absl::SourceLocation::current());
  // Records a failure without annotating it; after an earlier failure it does nothing at all.
  // Always returns false.
  ABSL_ATTRIBUTE_COLD bool FailWithoutAnnotation(
      absl::Status status, absl::SourceLocation location = absl::SourceLocation::current());

  // Reports the failure `other` of an operation on another object through this one: `status()`
  // when this object is closed or failed (so a closed object answers "Object closed"), otherwise
  // `other` annotated by this object.
  absl::Status StatusOrAnnotate(absl::Status other);

  // Adds this object's context to `status` (for example the current position).
  absl::Status AnnotateStatus(absl::Status status) { return AnnotateStatusImpl(std::move(status)); }

  // Replaces the status of an object that has failed.
  void SetStatus(absl::Status status) { state_.SetStatus(std::move(status)); }

 protected:
  Object() = default;
  Object(Object&& that) noexcept = default;
  Object& operator=(Object&& that) noexcept = default;

  // The work of closing: flushing, releasing resources. Empty here.
  virtual void Done() {}
  // Runs whenever a failure is being recorded. Empty here.
  virtual void OnFail() {}
  // Adds context to a failure status. Returns `status` unchanged here.
  virtual absl::Status AnnotateStatusImpl(absl::Status status) { return status; }

 private:
  ObjectState state_;
};

}  // namespace skarnel

#endif  // SKARNEL_BASE_OBJECT_H_
