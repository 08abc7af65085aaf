// `file::Operation`: the per-call record of the older file calls whose names end in WithOp. It
// carries the outcome of the call, its deadline, priority and network traffic class, the
// credential tokens of the source and the destination, an optional CRC of the data written and a
// census id. `OperationFromContextAndOptions` fills one from the calling thread's execution
// context and a `file::Options`.
//
// A record belongs to one call on one thread and has no lock. Misuse of its life cycle (starting
// it while active, finishing it while not active, destroying it while active) is a fatal error.
#ifndef FILE_BASE_OPERATION_H_
#define FILE_BASE_OPERATION_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/flags/declare.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "base/context.h"
#include "file/base/census_id.h"
#include "file/base/options.pb.h"
#include "file/base/priority.h"
#include "net/base/traffic_class.h"
#include "security/palemoss/palemoss.pb.h"

class TraceContext;

// The default priority of new file operation records, as a priority name ("besteffort",
// "expedited", "assured"); empty for 10. A name that is none of these is logged and ignored.
// (Abseil flags cannot live in a namespace.)
ABSL_DECLARE_FLAG(std::string, fileops_default_priority);

namespace file {

class Operation {
 public:
  enum State : uint8_t { IDLE = 0, ACTIVE = 1, FINISHED = 2 };

  // OK status, no deadline, the default priority (not explicit), no traffic class, no credentials
  // and no data CRC.
  Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  ~Operation();

  // Marks the call as running and resets the status to OK. The operation and file names are not
  // kept.
  void InternalStart(absl::string_view operation_name, absl::string_view file_name);
  // Marks the running call as finished; it may be started again.
  void InternalFinish();
  State state() const { return state_; }

  absl::Status status() const { return status_; }
  // Stores `status` with its code, message and payloads, re-expressed in the canonical space.
  void set_status(absl::Status status);
  void ClearError() { status_ = absl::OkStatus(); }

  absl::Time deadline() const { return deadline_; }
  void set_deadline(absl::Time deadline) { deadline_ = deadline; }

  util::Priority priority() const { return priority_; }
  // True when the priority came from the caller's options rather than the default.
  bool priority_is_explicit() const { return priority_is_explicit_; }
  void set_priority(util::Priority priority) {
    priority_ = priority;
    priority_is_explicit_ = true;
  }

  const net_base::OptionalTrafficClass& traffic_class() const { return traffic_class_; }
  void set_traffic_class(const net_base::OptionalTrafficClass& traffic_class) {
    traffic_class_ = traffic_class;
  }

  // Each setter stores a copy of its own; the getters return null when none was set.
  void set_palemoss(const palemoss::PaleMoss& palemoss);
  void set_destination_palemoss(const palemoss::PaleMoss& palemoss);
  const palemoss::PaleMoss* palemoss() const { return palemoss_.get(); }
  const palemoss::PaleMoss* destination_palemoss() const { return destination_palemoss_.get(); }

  bool has_data_crc() const { return has_data_crc_; }
  // Only valid when has_data_crc(); asking without one is a fatal error.
  uint32_t data_crc() const;
  void set_data_crc(uint32_t crc) {
    data_crc_ = crc;
    has_data_crc_ = true;
  }

  // Mirrors `opaque_10` of the open options and `opaque_3` of the stat options.
  bool opaque_flag() const { return opaque_flag_; }
  void set_opaque_flag(bool value) { opaque_flag_ = value; }

  // Copies everything but the life-cycle state; credentials are copied into fresh tokens.
  void CopyFrom(const Operation& other);

  // Text from which a census id is built when `cid` is empty.
  std::string cid_text;
  stats_census::CID cid;

 private:
  absl::Status status_;
  absl::Time deadline_ = absl::InfiniteFuture();
  util::Priority priority_;
  net_base::OptionalTrafficClass traffic_class_;
  std::unique_ptr<palemoss::PaleMoss> palemoss_;
  std::unique_ptr<palemoss::PaleMoss> destination_palemoss_;
  uint32_t data_crc_ = 0;
  State state_ = IDLE;
  // Carried by CopyFrom; nothing here reads it.
  bool carried_flag_ : 1;
  bool opaque_flag_ : 1;
  bool priority_is_explicit_ : 1;
  bool has_data_crc_ : 1;
};

// Fills `*op` from the calling thread's current context (its deadline, when it has one) and
// `options`: the credential, traffic class, priority, data CRC, the opaque flag and the
// destination credential, preferring the copy options' over the snapshot options' over the rename
// options'. Conflicting destination credentials are logged as errors. `op` must not be null.
void OperationFromContextAndOptions(Operation* op, const Options& options);
// As above, on a new record.
std::unique_ptr<Operation> NewOperationFromContextAndOptions(const Options& options);

// Request tracing is not part of this library: these do nothing.
void CidToContext(const stats_census::CID& cid, TraceContext* trace,
                  base::ContextBuilder* builder);
void PopulateCidFromCurrentTraceContext(stats_census::CID* cid);

// A marker that a copy holds for its duration; no such marker exists in this library.
class ScopedDma52ProcessingType {
 public:
  virtual ~ScopedDma52ProcessingType() = default;
};
// Always empty.
std::unique_ptr<ScopedDma52ProcessingType> MakeScopedDma52ProcessingTypeCopy();

// Stores `status` in `*op`; without a record, a failed status is logged as an error.
void SetOpStatus(const absl::Status& status, Operation* op);

}  // namespace file

#endif  // FILE_BASE_OPERATION_H_
