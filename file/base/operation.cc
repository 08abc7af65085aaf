/*
 * Builds and maintains file::Operation records. The constructor takes its priority from the
 * fileops_default_priority flag. OperationFromContextAndOptions then layers the calling context's
 * deadline and the fields of a file::Options over that. InternalStart and InternalFinish move a
 * record through IDLE, ACTIVE and FINISHED, and misuse of that order is fatal. Credentials are
 * held as owned heap copies, so CopyFrom duplicates them rather than sharing. The destination
 * credential is picked from three option messages by a fixed preference, and disagreements are
 * only logged.
 */
#include "file/base/operation.h"

#include <memory>
#include <string>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "base/context.h"
#include "file/base/palemoss_util.h"
#include "file/base/priority.h"
#include "util/task/status.h"

ABSL_FLAG(std::string, fileops_default_priority, "",
          "Default priority of file operations: besteffort, expedited or assured.");

namespace file {

namespace {

constexpr util::Priority kDefaultPriority = 10;

// The priority that the flag names; a bad name came from outside, so it is logged and ignored
// instead of stopping the process.
util::Priority DefaultPriority() {
  const std::string name = absl::GetFlag(FLAGS_fileops_default_priority);
  util::Priority priority = kDefaultPriority;
  // String2Priority leaves `priority` untouched on an unknown name (names are case-sensitive), so
  // the fallback of 10 survives.
  if (!name.empty() && !::util::String2Priority(name, &priority)) {
    LOG(ERROR) << "Unknown priority " << name;
  }
  return priority;
}

// Null stays null, so a record without a credential copies as one without; otherwise the result is
// a fresh owned copy.
std::unique_ptr<palemoss::PaleMoss> CopyOf(const palemoss::PaleMoss* palemoss) {
  if (palemoss == nullptr) return nullptr;
  return std::make_unique<palemoss::PaleMoss>(*palemoss);
}

// Takes the destination credential from the copy, snapshot or rename options, in that order of
// preference, and logs when a less preferred one disagrees.
void SetDestinationPalemoss(const Options& options, Operation* op) {
  const bool has_copy = options.has_copy_options() && options.copy_options().has_destination_palemoss();
  const bool has_snapshot = options.has_snapshot() && options.snapshot().has_destination_palemoss();
  const bool has_rename =
      options.has_rename_options() && options.rename_options().has_destination_palemoss();
  // Accessors of absent protobuf submessages return default instances, so these references are
  // valid even when the has_ flags are false; they are only used behind those flags.
  const palemoss::PaleMoss& copy = options.copy_options().destination_palemoss();
  const palemoss::PaleMoss& snapshot = options.snapshot().destination_palemoss();
  const palemoss::PaleMoss& rename = options.rename_options().destination_palemoss();
  if (has_copy) {
    op->set_destination_palemoss(copy);
    if (has_snapshot && !palemoss::IsEqual(copy, snapshot)) {
      LOG(ERROR) << "Copy and Snapshot options have different palemosss. Preferring Copy to "
                    "Snapshot.";
    }
    if (has_rename && !palemoss::IsEqual(copy, rename)) {
      LOG(ERROR) << "Copy and Rename options have different palemosss. Preferring Copy to Rename.";
    }
  } else if (has_snapshot) {
    op->set_destination_palemoss(snapshot);
    if (has_rename && !palemoss::IsEqual(snapshot, rename)) {
      LOG(ERROR) << "Snapshot and Rename options have different palemosss. Preferring Snapshot "
                    "to Rename.";
    }
  } else if (has_rename) {
    op->set_destination_palemoss(rename);
  }
}

}  // namespace

Operation::Operation()
    : priority_(DefaultPriority()),
      carried_flag_(true),
      opaque_flag_(false),
      priority_is_explicit_(false),
      has_data_crc_(false) {}

// Only an ACTIVE record aborts here; IDLE and FINISHED ones may be destroyed.
Operation::~Operation() { CHECK(state_ != ACTIVE) << ": deleting active operation"; }

void Operation::InternalStart(absl::string_view /*operation_name*/,
                              absl::string_view /*file_name*/) {
  CHECK(state_ != ACTIVE) << ": restarting active operation";
  state_ = ACTIVE;
  // Drops any status left from an earlier run or set before starting.
  status_ = absl::OkStatus();
}

void Operation::InternalFinish() {
  CHECK(state_ == ACTIVE) << ": finishing operation that was not started";
  state_ = FINISHED;
}

// The record keeps statuses in the canonical space: same code, message, payloads and trail.
void Operation::set_status(absl::Status status) {
  status_ = util::SetErrorSpaceAndCode(status, util::CanonicalErrorSpace(),
                                       static_cast<int>(status.code()));
}

void Operation::set_palemoss(const palemoss::PaleMoss& palemoss) {
  palemoss_ = std::make_unique<palemoss::PaleMoss>(palemoss);
}

void Operation::set_destination_palemoss(const palemoss::PaleMoss& palemoss) {
  destination_palemoss_ = std::make_unique<palemoss::PaleMoss>(palemoss);
}

uint32_t Operation::data_crc() const {
  CHECK(has_data_crc_);
  return data_crc_;
}

void Operation::CopyFrom(const Operation& other) {
  if (&other == this) return;
  // state_ is not copied, so an IDLE copy of an ACTIVE source stays IDLE.
  status_ = other.status_;
  carried_flag_ = other.carried_flag_;
  opaque_flag_ = other.opaque_flag_;
  priority_is_explicit_ = other.priority_is_explicit_;
  has_data_crc_ = other.has_data_crc_;
  deadline_ = other.deadline_;
  priority_ = other.priority_;
  cid_text = other.cid_text;
  cid.CopyFrom(other.cid);
  traffic_class_ = other.traffic_class_;
  // A source without a credential clears any credential the target already held.
  palemoss_ = CopyOf(other.palemoss_.get());
  destination_palemoss_ = CopyOf(other.destination_palemoss_.get());
  data_crc_ = other.data_crc_;
}

void OperationFromContextAndOptions(Operation* op, const Options& options) {
  CHECK(op != nullptr);
  const absl::Time deadline = base::CurrentContext()->deadline();
  // InfiniteFuture means the context has no deadline; the record then keeps the deadline it
  // already had.
  if (deadline != absl::InfiniteFuture()) op->set_deadline(deadline);
  if (options.has_palemoss()) op->set_palemoss(options.palemoss());
  if (options.has_traffic_class()) {
    net_base::OptionalTrafficClass traffic_class;
    traffic_class.present = true;
    traffic_class.traffic_class = options.traffic_class();
    op->set_traffic_class(traffic_class);
  }
  // Without a priority option, the flag-derived default from the constructor stays and
  // priority_is_explicit() stays false.
  if (options.has_priority()) op->set_priority(options.priority());
  if (options.write().has_data_crc()) op->set_data_crc(options.write().data_crc());
  // This only turns the flag on, so a record that is already flagged stays flagged.
  if (options.open_file().opaque_10() || options.stat().opaque_3()) op->set_opaque_flag(true);
  // This only sets a value when some option carries one, so a record filled twice keeps its
  // earlier destination credential if the new options have none.
  SetDestinationPalemoss(options, op);
  PopulateCidFromCurrentTraceContext(&op->cid);
}

std::unique_ptr<Operation> NewOperationFromContextAndOptions(const Options& options) {
  auto op = std::make_unique<Operation>();
  OperationFromContextAndOptions(op.get(), options);
  return op;
}

void CidToContext(const stats_census::CID& /*cid*/, TraceContext* /*trace*/,
                  base::ContextBuilder* /*builder*/) {}

void PopulateCidFromCurrentTraceContext(stats_census::CID* /*cid*/) {}

std::unique_ptr<ScopedDma52ProcessingType> MakeScopedDma52ProcessingTypeCopy() { return nullptr; }

void SetOpStatus(const absl::Status& status, Operation* op) {
  if (op != nullptr) {
    op->set_status(status);
  } else if (!status.ok()) {
    LOG(ERROR) << util::StatusToString(status);
  }
}

}  // namespace file
