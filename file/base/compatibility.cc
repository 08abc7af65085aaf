#include "file/base/compatibility.h"

#include <algorithm>
#include <limits>

#include "absl/numeric/int128.h"
#include "absl/time/time.h"
#include "file/base/filesystem.h"

namespace file {

Options OptionsFromOperation(const Operation* op) {
  Options options;
  if (op == nullptr) return options;
  if (op->palemoss() != nullptr) *options.mutable_palemoss() = *op->palemoss();
  if (op->destination_palemoss() != nullptr) {
    *options.mutable_rename_options()->mutable_destination_palemoss() = *op->destination_palemoss();
    *options.mutable_snapshot()->mutable_destination_palemoss() = *op->destination_palemoss();
  }
  if (op->priority_is_explicit()) options.set_priority(op->priority());
  if (op->traffic_class().present) {
    options.set_traffic_class(op->traffic_class().traffic_class);
    options.mutable_resources()->mutable_network_bucket()->set_traffic_class(
        op->traffic_class().traffic_class);
  }
  if (op->has_data_crc()) options.mutable_write()->set_data_crc(op->data_crc());
  if (op->opaque_flag()) {
    options.mutable_open_file()->set_opaque_10(true);
    options.mutable_stat()->set_opaque_3(true);
  }
  return options;
}

namespace {

base::ContextBuilder BuilderFromOperation(const Operation* op) {
  const base::Context& current = *base::CurrentContext();
  base::ContextBuilder builder(current);
  if (op != nullptr) builder.set_deadline(std::min(op->deadline(), current.deadline()));
  return builder;
}

}  // namespace

base::Context ContextFromOperation(const Operation* op) {
  return BuilderFromOperation(op).BuildValue();
}

std::unique_ptr<base::Context> NewContextFromOperation(const Operation* op) {
  return std::unique_ptr<base::Context>(BuilderFromOperation(op).Build());
}

std::unique_ptr<base::Context> NewContextFromOperation(const Operation& op) {
  return NewContextFromOperation(&op);
}

void SetStatOptionsToStatProtoAndStatMask(const SetStatOptions& options,
                                          tech::file::StatProto* stat,
                                          tech::file::StatMask* mask) {
  stat->Clear();
  int bits = tech::file::STAT_NONE;
  if (options.has_owner()) {
    stat->set_owner(options.owner());
    bits |= tech::file::STAT_OWNER;
  }
  if (options.has_group()) {
    stat->set_group(options.group());
    bits |= tech::file::STAT_GROUP;
  }
  if (options.has_mode()) {
    stat->set_mode(options.mode());
    bits |= tech::file::STAT_MODE;
  }
  if (options.has_attributes()) {
    SetStatProtoAttributes(options.attributes(), stat);
    bits |= tech::file::STAT_IMMUTABLE | tech::file::STAT_PROTECTED | tech::file::STAT_STICKY;
  }
  if (options.has_mtime_nsecs()) {
    stat->set_mtime_nsecs(options.mtime_nsecs());
    bits |= tech::file::STAT_MTIME_NSECS;
  } else if (options.has_mtime_secs()) {
    stat->set_mtime_nsecs(absl::ToUnixNanos(absl::FromUnixSeconds(options.mtime_secs())));
    bits |= tech::file::STAT_MTIME_NSECS;
  }
  if (options.has_encoding()) {
    stat->set_encoding(options.encoding());
    bits |= tech::file::STAT_ENCODING;
  }
  if (options.has_partition()) {
    stat->set_partition(options.partition());
    bits |= tech::file::STAT_PARTITION;
  }
  if (options.has_locality()) {
    stat->set_locality(options.locality());
    bits |= tech::file::STAT_LOCALITY;
  }
  if (options.has_ttl_secs()) {
    stat->set_ttl_secs(options.ttl_secs());
    bits |= tech::file::STAT_TTL_SECS;
  }
  if (options.has_gc_delay_secs()) {
    stat->set_gc_delay_secs(options.gc_delay_secs());
    bits |= tech::file::STAT_GC_DELAY_SECS;
  }
  if (options.has_encryption_properties()) {
    *stat->mutable_encryption_properties() = options.encryption_properties();
    bits |= tech::file::STAT_ENCRYPTION_PROPERTIES;
  }
  if (options.has_content_properties()) {
    *stat->mutable_content_properties() = options.content_properties();
    bits |= tech::file::STAT_CONTENT_PROPERTIES;
  }
  if (options.has_already_encrypted()) {
    stat->set_already_encrypted(options.already_encrypted());
    bits |= tech::file::STAT_ALREADY_ENCRYPTED;
  }
  if (options.has_quota_accounting()) {
    *stat->mutable_quota_accounting() = options.quota_accounting();
    bits |= tech::file::STAT_QUOTA_ACCOUNTING;
  }
  if (options.has_blob_v2_object()) {
    *stat->mutable_blob_v2_object() = options.blob_v2_object();
    bits |= tech::file::STAT_FS_PROPERTIES;
  } else if (options.has_blob_v2_bucket()) {
    *stat->mutable_blob_v2_bucket() = options.blob_v2_bucket();
    bits |= tech::file::STAT_FS_PROPERTIES;
  }
  *mask = static_cast<tech::file::StatMask>(bits);
}

WithOperation::WithOperation(Operation* op)
    : op_(op), context_(NewContextFromOperation(op)), scope_(*context_) {}

bool WithOperation::HandleStatus(const absl::Status& status) {
  if (status.ok()) return true;
  SetOpStatus(status, op_);
  return false;
}

StatProtoConverter::~StatProtoConverter() {
  if (target_ != nullptr) ConvertStatProtoToFileStat(proto_, target_);
}

namespace compatibility {

bool StatWithOp(absl::string_view path, FileStat* stat, Operation* op) {
  WithOperation scope(op);
  return scope.HandleStatus(file::Stat(path, stat, OptionsFromOperation(op)));
}

bool StatWithOp(File* f, FileStat* stat, Operation* op) {
  WithOperation scope(op);
  return scope.HandleStatus(f->Stat(stat, OptionsFromOperation(op)));
}

absl::Status Stat(File* f, FileStat* stat, const Options& options) {
  StatProtoConverter converter(stat);
  return f->Stat(converter.proto(), options);
}

bool StatWithOp(FileFactory* f, absl::string_view path, FileStat* stat, Operation* op) {
  WithOperation scope(op);
  absl::Status status;
  {
    StatProtoConverter converter(stat);
    status = f->Stat(path, converter.proto(), OptionsFromOperation(op));
  }
  return scope.HandleStatus(status);
}

absl::Status Stat(FileFactory* f, absl::string_view path, FileStat* stat,
                  const Options& options) {
  tech::file::StatProto proto;
  absl::Status status = f->Stat(path, stat != nullptr ? &proto : nullptr, options);
  if (status.ok()) ConvertStatProtoToFileStat(proto, stat);
  return status;
}

namespace {

// Bytes to KiB, rounded up; values too large for int64_t saturate.
int64_t ToKiB(const tech::file::Unsigned128& bytes) {
  const absl::uint128 value = absl::MakeUint128(bytes.high(), bytes.low());
  const absl::uint128 saturated_from = (absl::uint128(1) << 73) - 1024;
  if (value >= saturated_from) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>((value + 1023) / 1024);
}

}  // namespace

bool Statfs(FileFactory* f, absl::string_view path, int64_t* capacity, int64_t* used,
            int64_t* available) {
  tech::file::FSStat fsstat;
  if (!f->FSStat(path, &fsstat, Defaults()).ok()) return false;
  *capacity = ToKiB(fsstat.capacity());
  *used = ToKiB(fsstat.used());
  *available = ToKiB(fsstat.available());
  return true;
}

bool SetStatWithOp(FileFactory* f, absl::string_view path, const SetStatOptions& options,
                   Operation* op) {
  WithOperation scope(op);
  tech::file::StatProto stat;
  tech::file::StatMask mask;
  SetStatOptionsToStatProtoAndStatMask(options, &stat, &mask);
  return scope.HandleStatus(f->SetStat(path, mask, stat, OptionsFromOperation(op)));
}

}  // namespace compatibility
}  // namespace file
