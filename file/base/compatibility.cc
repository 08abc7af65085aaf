/*
 * Carries calls written against an operation record (bool or count results, failures stored in the
 * record) over to the status-returning, Options-driven file API. OptionsFromOperation and
 * ContextFromOperation turn a record into options and a context. WithOperation installs that
 * context for one call and stores a failed status in the record, and RunWithOp joins the two for
 * most calls. Stat results pass through StatProtoConverter, which converts its proto into a
 * FileStat when it is destroyed, and SetStatOptionsToStatProtoAndStatMask builds a proto and a
 * mask from SetStatOptions.
 */
#include "file/base/compatibility.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "absl/log/log.h"
#include "absl/numeric/int128.h"
#include "absl/strings/cord.h"
#include "absl/strings/str_cat.h"
#include "absl/time/time.h"
#include "file/base/errorcode.h"
#include "file/base/bulk.h"
#include "file/base/filesystem.h"
#include "file/base/open.h"
#include "util/task/status.h"

namespace file {

Options OptionsFromOperation(const Operation* op) {
  Options options;
  // A null record gives default options.
  if (op == nullptr) return options;
  if (op->palemoss() != nullptr) *options.mutable_palemoss() = *op->palemoss();
  // The destination is copied into both the rename and the snapshot options, so either call sees
  // it.
  if (op->destination_palemoss() != nullptr) {
    *options.mutable_rename_options()->mutable_destination_palemoss() = *op->destination_palemoss();
    *options.mutable_snapshot()->mutable_destination_palemoss() = *op->destination_palemoss();
  }
  // A priority is copied only when it was set explicitly.
  if (op->priority_is_explicit()) options.set_priority(op->priority());
  if (op->traffic_class().present) {
    // The traffic class goes into both the top-level options and the network bucket.
    options.set_traffic_class(op->traffic_class().traffic_class);
    options.mutable_resources()->mutable_network_bucket()->set_traffic_class(
        op->traffic_class().traffic_class);
  }
  if (op->has_data_crc()) options.mutable_write()->set_data_crc(op->data_crc());
  // One record flag sets one flag in both the open-file and the stat options.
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
  // The earlier deadline wins: a record deadline of 5 s against a current one of 2 s keeps 2 s. A
  // null record copies the current context unchanged.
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
  // The proto is cleared first, and the mask gets a bit only for each field written, so nothing
  // from an earlier use is applied.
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
    // The attributes are written as one value, and three mask bits are set for it.
    bits |= tech::file::STAT_IMMUTABLE | tech::file::STAT_PROTECTED | tech::file::STAT_STICKY;
  }
  // Nanoseconds win over seconds; seconds are converted, so 2 s becomes 2,000,000,000 ns under the
  // same bit.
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
  // An object wins over a bucket; both are marked with the FS_PROPERTIES bit.
  if (options.has_blob_v2_object()) {
    *stat->mutable_blob_v2_object() = options.blob_v2_object();
    bits |= tech::file::STAT_FS_PROPERTIES;
  } else if (options.has_blob_v2_bucket()) {
    *stat->mutable_blob_v2_bucket() = options.blob_v2_bucket();
    bits |= tech::file::STAT_FS_PROPERTIES;
  }
  *mask = static_cast<tech::file::StatMask>(bits);
}

void CIDToContext(const stats_census::CID& cid, TraceContext* trace,
                  base::ContextBuilder* builder) {
  CidToContext(cid, trace, builder);
}

Options OptionsFromFileOpenOptions(const FileOpenOptions& f) {
  // Options from the record come first, and each set field of `f` is layered over them; zero,
  // empty and false values are left out.
  Options options = f.operation != nullptr ? OptionsFromOperation(f.operation) : Options();
  if (f.no_overwrite) options.mutable_open_file()->set_no_overwrite(true);
  if (f.opaque_4) options.mutable_open_file()->set_opaque_4(true);
  if (f.access_pattern != 0) options.mutable_open_file()->set_access_pattern(f.access_pattern);
  if (f.cache_policy != 0) options.mutable_open_file()->set_cache_policy(f.cache_policy);
  if (f.opaque_7) options.mutable_open_file()->set_opaque_7(true);
  if (f.identifier != kInvalidFileStatIdentifier) {
    options.mutable_open_file()->mutable_stat()->set_version(f.identifier.ToString());
  }
  if (!f.encoding.empty()) options.mutable_open_file()->mutable_stat()->set_encoding(f.encoding);
  if (f.opaque_3) options.mutable_open_file()->set_opaque_3(true);
  if (f.attributes != kUnsetAttributes) {
    SetStatProtoAttributes(f.attributes, options.mutable_open_file()->mutable_stat());
  }
  // Any value but 0xFFFF is written as the mode.
  if (f.permissions != 0xFFFF) {
    options.mutable_open_file()->mutable_stat()->set_mode(f.permissions);
  }
  if (!f.group.empty()) options.mutable_open_file()->mutable_stat()->set_group(f.group);
  // Encryption options are applied after the stat fields above, into the same open-file options.
  if (f.encryption_options != nullptr) EncryptionOptionsToOptions(*f.encryption_options, &options);
  if (f.encryption_key != nullptr) {
    *options.mutable_open_file()->mutable_encryption_key() = *f.encryption_key;
  }
  if (f.properties != nullptr) {
    ConvertFilePropertiesToStatProto(*f.properties, options.mutable_open_file()->mutable_stat());
  }
  if (f.already_encrypted) options.mutable_open_file()->mutable_stat()->set_already_encrypted(true);
  if (f.extensions != nullptr) {
    for (const auto& extension : *f.extensions) {
      *options.mutable_open_file()->add_extended_options() = extension;
    }
  }
  return options;
}

void EncryptionOptionsToOptions(const EncryptionOptions& e, Options* options) {
  // Both mutable calls create their messages, so the encryption properties are present even when
  // `e` has no set fields.
  auto* open_file = options->mutable_open_file();
  auto* properties = open_file->mutable_stat()->mutable_encryption_properties();
  if (e.has_encryption_access()) {
    open_file->set_encryption_access(
        static_cast<decltype(open_file->encryption_access())>(e.encryption_access()));
  }
  if (e.has_opaque_10()) open_file->set_opaque_9(e.opaque_10());
  if (e.has_opaque_1()) properties->set_opaque_1(e.opaque_1());
  if (e.has_opaque_2()) properties->set_opaque_2(e.opaque_2());
  if (e.opaque_3_size() > 0) *properties->mutable_opaque_7() = e.opaque_3();
  if (e.has_opaque_4()) properties->set_opaque_8(e.opaque_4());
  if (e.has_opaque_6()) properties->set_opaque_10(e.opaque_6());
  if (e.has_wrapped_key_type()) properties->set_wrapped_key_type(e.wrapped_key_type());
  if (e.has_opaque_9()) properties->set_opaque_14(e.opaque_9());
}

tech::file::DiskTimeBucket_Priority RequestPriorityToDiskTimePriority(base::RequestPriority p) {
  // USER_FACING and CONTROL share LOW_LATENCY; any value outside the four classes is logged and
  // gives UNSPECIFIED.
  switch (p.request_class()) {
    case base::RequestPriority::BEST_EFFORT:
      return tech::file::DiskTimeBucket::BEST_EFFORT;
    case base::RequestPriority::TRANSFER:
      return tech::file::DiskTimeBucket::THROUGHPUT;
    case base::RequestPriority::USER_FACING:
    case base::RequestPriority::CONTROL:
      return tech::file::DiskTimeBucket::LOW_LATENCY;
  }
  LOG(ERROR) << "Unknown RequestPriority " << p;
  return tech::file::DiskTimeBucket::UNSPECIFIED;
}

WithOperation::WithOperation(Operation* op)
    : op_(op), context_(NewContextFromOperation(op)), scope_(*context_) {}

bool WithOperation::HandleStatus(const absl::Status& status) {
  if (status.ok()) return true;
  // The failure goes into the record through SetOpStatus, and the result is reduced to false.
  SetOpStatus(status, op_);
  return false;
}

StatProtoConverter::~StatProtoConverter() {
  // Conversion happens at destruction, whatever status the stat call returned.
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
  // The converter is destroyed after the return value is computed, so `stat` is filled by the time
  // the caller sees the status.
  StatProtoConverter converter(stat);
  return f->Stat(converter.proto(), options);
}

bool StatWithOp(FileFactory* f, absl::string_view path, FileStat* stat, Operation* op) {
  WithOperation scope(op);
  absl::Status status;
  {
    // The inner block destroys the converter, and so fills `stat`, before the status is handed to
    // the record.
    StatProtoConverter converter(stat);
    status = f->Stat(path, converter.proto(), OptionsFromOperation(op));
  }
  return scope.HandleStatus(status);
}

absl::Status Stat(FileFactory* f, absl::string_view path, FileStat* stat,
                  const Options& options) {
  tech::file::StatProto proto;
  absl::Status status = f->Stat(path, stat != nullptr ? &proto : nullptr, options);
  // Converted only on success.
  if (status.ok()) ConvertStatProtoToFileStat(proto, stat);
  return status;
}

namespace {

// Bytes to KiB, rounded up; values too large for int64_t saturate.
int64_t ToKiB(const tech::file::Unsigned128& bytes) {
  // The saturation bound keeps the rounded-up result within int64_t: 1 byte gives 1 KiB, 1024
  // gives 1 and 1025 gives 2.
  const absl::uint128 value = absl::MakeUint128(bytes.high(), bytes.low());
  const absl::uint128 saturated_from = (absl::uint128(1) << 73) - 1024;
  if (value >= saturated_from) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>((value + 1023) / 1024);
}

}  // namespace

bool Statfs(FileFactory* f, absl::string_view path, int64_t* capacity, int64_t* used,
            int64_t* available) {
  tech::file::FSStat fsstat;
  // On failure the three outputs are left untouched.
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
  // The mask limits the change to the fields that `options` set.
  return scope.HandleStatus(f->SetStat(path, mask, stat, OptionsFromOperation(op)));
}

// ----- Path calls -----

namespace {

// Runs `call` in the record's scope with options from the record changed by `adjust`; a status
// with the code `no` is an answer: false, nothing stored.
bool RunWithOp(Operation* op, const std::function<void(Options*)>& adjust,
               const std::function<absl::Status(const Options&)>& call,
               absl::StatusCode no = absl::StatusCode::kOk) {
  // The scope comes first, so the record's context covers both the option building and the call.
  WithOperation scope(op);
  Options options = OptionsFromOperation(op);
  if (adjust) adjust(&options);
  const absl::Status status = call(options);
  // For example, Exists answering NOT_FOUND gives false and leaves the record's status as it was,
  // while any other failure is stored.
  if (!status.ok() && no != absl::StatusCode::kOk && status.code() == no) return false;
  return scope.HandleStatus(status);
}

}  // namespace

bool ExistsWithOp(absl::string_view path, Operation* op) {
  // NOT_FOUND means the path does not exist, which is an answer rather than an error.
  return RunWithOp(op, nullptr, [&](const Options& o) { return file::Exists(path, o); },
                   absl::StatusCode::kNotFound);
}

bool ReadableWithOp(absl::string_view path, Operation* op) {
  // FAILED_PRECONDITION is taken as "not readable".
  return RunWithOp(op, nullptr, [&](const Options& o) { return file::Readable(path, o); },
                   absl::StatusCode::kFailedPrecondition);
}

bool IsDirectoryWithOp(absl::string_view path, Operation* op) {
  // FAILED_PRECONDITION is taken as "not a directory".
  return RunWithOp(op, nullptr, [&](const Options& o) { return file::IsDirectory(path, o); },
                   absl::StatusCode::kFailedPrecondition);
}

bool RenameWithOp(absl::string_view from, absl::string_view to, bool overwrite, Operation* op) {
  // The overwrite choice goes into the rename options taken from the record.
  return RunWithOp(
      op, [&](Options* o) { o->mutable_rename_options()->set_overwrite(overwrite); },
      [&](const Options& o) { return file::Rename(from, to, o); });
}

bool DeleteWithOp(absl::string_view path, Operation* op) {
  return RunWithOp(op, nullptr, [&](const Options& o) { return file::Delete(path, o); });
}

bool CreateDirWithOp(absl::string_view path, unsigned short mode, Operation* op) {
  return RunWithOp(
      op, [&](Options* o) { o->mutable_create_dir()->mutable_stat()->set_mode(mode); },
      [&](const Options& o) { return file::CreateDir(path, o); });
}

bool CreateDirFullySpecifiedWithOp(absl::string_view path, Attr_t attributes,
                                   unsigned short mode, const char* group, Operation* op) {
  return RunWithOp(
      op,
      [&](Options* o) {
        tech::file::StatProto* stat = o->mutable_create_dir()->mutable_stat();
        stat->set_mode(mode);
        // A null group is written as an empty string.
        stat->set_group(group != nullptr ? group : "");
        SetStatProtoAttributes(attributes, stat);
      },
      [&](const Options& o) { return file::CreateDir(path, o); });
}

bool RecursivelyCreateDirWithOptions(absl::string_view path, const RecursiveCreateOptions& r) {
  // The record comes from `r`; when it is null the options are defaults.
  return RunWithOp(
      r.operation,
      [&](Options* o) {
        tech::file::StatProto* stat = o->mutable_create_dir()->mutable_stat();
        SetStatProtoAttributes(r.attributes, stat);
        stat->set_mode(r.mode);
        stat->set_group(r.group);
      },
      [&](const Options& o) { return file::RecursivelyCreateDir(path, o); });
}

bool SetModeWithOp(absl::string_view path, unsigned short mode, Operation* op) {
  tech::file::StatProto stat;
  stat.set_mode(mode);
  return RunWithOp(op, nullptr, [&](const Options& o) {
    return file::SetStat(path, tech::file::STAT_MODE, stat, o);
  });
}

bool BulkStatWithOp(const std::vector<std::string>& paths, std::vector<bool>* ok,
                    std::vector<FileStat>* stats, Operation* op) {
  std::vector<absl::Status> statuses;
  // `statuses` is filled by bulk::Stat; `ok` mirrors it entry by entry, whatever the overall
  // result.
  const bool result = RunWithOp(op, nullptr, [&](const Options& o) {
    return file::bulk::Stat(paths, &statuses, stats, o);
  });
  ok->clear();
  for (const absl::Status& status : statuses) ok->push_back(status.ok());
  return result;
}

// ----- Open-file calls -----

bool CloseWithOp(File* f, Operation* op) {
  // The close goes through the same record scope as the other calls.
  return RunWithOp(op, nullptr, [&](const Options& o) { return f->Close(o); });
}

bool FlushWithOp(File* f, Operation* op) {
  return RunWithOp(op, nullptr, [&](const Options& o) { return f->Flush(o); });
}

bool SyncWithOp(File* f, Operation* op) {
  return RunWithOp(
      op,
      [](Options* o) {
        // Sync is a flush of type FROM_MACHINE.
        o->mutable_flush()->set_flush_type(tech::file::FlushOptions::FROM_MACHINE);
      },
      [&](const Options& o) { return f->Flush(o); });
}

bool DeleteWithOp(File* f, Operation* op) {
  // Deletes by the file's name; the File object itself stays open.
  return RunWithOp(op, nullptr, [&](const Options& o) { return file::Delete(f->filename(), o); });
}

int64_t WriteWithOp(File* f, const void* buf, uint64_t n, Operation* op) {
  WithOperation scope(op);
  // The caller's bytes are copied into a Cord before writing.
  const absl::Cord data(absl::string_view(static_cast<const char*>(buf), n));
  // -1 remains the result unless Write reports a count.
  int64_t written = -1;
  scope.HandleStatus(f->Write(data, &written, OptionsFromOperation(op)));
  return written;
}

int64_t PWriteWithOp(File* f, int64_t pos, const void* buf, int64_t n, Operation* op) {
  // A negative size is refused before any context is installed.
  if (n < 0) {
    SetOpStatus(absl::InvalidArgumentError("size must be non-negative"), op);
    return -1;
  }
  WithOperation scope(op);
  const absl::Cord data(absl::string_view(static_cast<const char*>(buf), n));
  int64_t written = -1;
  scope.HandleStatus(f->PWrite(pos, data, &written, OptionsFromOperation(op)));
  return written;
}

namespace {

// The common ending of the reads: bytes read count whatever the status.
int64_t FinishRead(const absl::Status& status, const absl::Cord& data, void* buf,
                   WithOperation* scope) {
  // Bytes that did arrive are copied and counted even when the status failed.
  if (!data.empty()) {
    char* out = static_cast<char*>(buf);  // never more than was asked for
    for (absl::string_view chunk : data.Chunks()) {
      std::memcpy(out, chunk.data(), chunk.size());
      out += chunk.size();
    }
    return static_cast<int64_t>(data.size());
  }
  // No data with OK or OUT_OF_RANGE is taken as end of file and gives 0; any other failure is
  // stored and gives -1.
  if (status.ok() || absl::IsOutOfRange(status)) return 0;
  scope->HandleStatus(status);
  return -1;
}

}  // namespace

int64_t ReadWithOp(File* f, void* buf, uint64_t n, Operation* op) {
  // The size must fit the signed length that Read takes.
  if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    SetOpStatus(absl::InvalidArgumentError("size must fit into signed int64_t"), op);
    return -1;
  }
  WithOperation scope(op);
  Options options = OptionsFromOperation(op);
  // Partial reads let a short file give back what it has instead of failing.
  options.mutable_read()->set_partial_read(true);
  absl::Cord data;
  const absl::Status status = f->Read(&data, static_cast<int64_t>(n), options);
  // Data beyond `n` is cut so that the copy never passes the caller's buffer.
  if (data.size() > n) data.RemoveSuffix(data.size() - n);
  return FinishRead(status, data, buf, &scope);
}

int64_t PReadWithOp(File* f, int64_t pos, void* buf, int64_t n, Operation* op) {
  WithOperation scope(op);
  Options options = OptionsFromOperation(op);
  options.mutable_read()->set_partial_read(true);
  absl::Cord data;
  const absl::Status status = f->PRead(pos, &data, n, options);
  // A negative `n` skips the trim.
  if (n >= 0 && data.size() > static_cast<uint64_t>(n)) data.RemoveSuffix(data.size() - n);
  return FinishRead(status, data, buf, &scope);
}

// ----- Driver calls -----

bool DeleteDirWithOp(FileFactory* f, absl::string_view path, Operation* op) {
  return RunWithOp(op, nullptr, [&](const Options& o) {
    // The path must be a directory; otherwise that check's failure is returned and nothing is
    // deleted.
    absl::Status status = file::IsDirectory(path, o);
    if (!status.ok()) return status;
    return f->Delete(path, o);
  });
}

void DeleteRecursivelyWithOp(FileFactory* f, absl::string_view path, int* dirs_not_deleted,
                             int* files_not_deleted, Operation* op) {
  // Results arrive only through the two counts and the record; the boolean is dropped.
  RunWithOp(op, nullptr, [&](const Options& o) {
    return RecursivelyDeleteWithFactory(f, path, dirs_not_deleted, files_not_deleted, o);
  });
}

bool ExistsWithOp(FileFactory* f, absl::string_view path, Operation* op) {
  return RunWithOp(
      op, [](Options* o) { o->mutable_stat()->set_stat_mask(tech::file::STAT_NONE); },
      [&](const Options& o) {
        tech::file::StatProto stat;
        return f->Stat(path, &stat, o);
      },
      absl::StatusCode::kNotFound);
}

namespace {

absl::Status MatchNames(FileFactory* f, absl::string_view pattern,
                        std::vector<std::string>* results, const Options& options) {
  std::function<void(absl::string_view, FileStat*, bool*)> append =
      [results](absl::string_view name, FileStat* stat, bool*) {
        // Names that come without a stat are left out.
        if (stat != nullptr) results->emplace_back(name);
      };
  return f->Match(pattern, append, options);
}

Options WithMatchMode(Options options, MatchType type, uint64_t mask) {
  // The match mode is merged in first, then the stat mask is set on top.
  options.MergeFrom(MatchMode(type));
  options.mutable_stat()->set_stat_mask(mask);
  return options;
}

}  // namespace

bool Match(FileFactory* f, absl::string_view pattern, std::vector<std::string>* results,
           MatchType type) {
  // No record: failures are neither stored nor logged, and only the boolean reports them.
  return MatchNames(f, pattern, results, WithMatchMode(Options(), type, tech::file::STAT_NONE))
      .ok();
}

bool MatchWithOp(FileFactory* f, absl::string_view pattern, std::vector<std::string>* results,
                 MatchType type, Operation* op) {
  return RunWithOp(
      op, [&](Options* o) { *o = WithMatchMode(*o, type, tech::file::STAT_NONE); },
      [&](const Options& o) { return MatchNames(f, pattern, results, o); });
}

bool MatchStatWithOp(FileFactory* f, absl::string_view pattern,
                     std::vector<std::string>* results, std::vector<FileStat>* stats,
                     MatchType type, tech::file::StatMask mask, Operation* op) {
  // The sizes before the call let a failed stat roll back everything this call appended.
  const size_t results_size = results->size();
  const size_t stats_size = stats->size();
  return RunWithOp(
      op, [&](Options* o) { *o = WithMatchMode(*o, type, mask); },
      [&](const Options& o) {
        absl::Status failed_stat;
        const std::function<void(absl::string_view,
                                 const absl::StatusOr<tech::file::StatProto>&, bool*)>
            collect = [&](absl::string_view name,
                          const absl::StatusOr<tech::file::StatProto>& stat, bool* stop) {
              if (!stat.ok()) {
                // The first failed stat stops the match, and its status is kept.
                failed_stat = stat.status();
                *stop = true;
                return;
              }
              results->emplace_back(name);
              stats->emplace_back();
              ConvertStatProtoToFileStat(*stat, &stats->back());
            };
        absl::Status status = f->Match(pattern, collect, o);
        if (!failed_stat.ok()) {
          // Outputs go back to their earlier sizes; the failed stat becomes the result only if
          // Match itself succeeded.
          results->resize(results_size);
          stats->resize(stats_size);
          if (status.ok()) status = util::Annotate(failed_stat, "Individual Stat() failed.");
        }
        return status;
      });
}

absl::Status Match(FileFactory* f, absl::string_view pattern,
                   std::function<void(absl::string_view, FileStat*, bool*)> callback,
                   const Options& options) {
  // One FileStat is reused for every entry, so the pointer the callback receives is valid only
  // during that call.
  FileStat converted;
  const std::function<void(absl::string_view, const absl::StatusOr<tech::file::StatProto>&,
                           bool*)>
      wrapper = [&](absl::string_view name, const absl::StatusOr<tech::file::StatProto>& stat,
                    bool* stop) {
        if (!stat.ok()) {
          // A failed stat reaches the callback as a null FileStat.
          callback(name, nullptr, stop);
          return;
        }
        ConvertStatProtoToFileStat(*stat, &converted);
        callback(name, &converted, stop);
      };
  return f->Match(pattern, wrapper, options);
}

namespace {

absl::Status SetAttributesInternal(FileFactory* f, absl::string_view path, Attr_t a,
                                   const Options& options) {
  // Unset attributes are not an error; the call is logged and skipped.
  if (a == kUnsetAttributes) {
    LOG(INFO) << "Ignored attempts to set \"" << path << "\"" << " to default " << " attributes";
    return absl::OkStatus();
  }
  // Attributes that normalization would change are refused with their numeric value.
  if (NormalizeAttributes(a) != a) {
    return absl::InvalidArgumentError(absl::StrCat("Cannot set \"", path,
                                                   "\" with unsupported attributes: ",
                                                   static_cast<uint32_t>(a)));
  }
  tech::file::StatProto stat;
  SetStatProtoAttributes(a, &stat);
  return f->SetStat(path, static_cast<tech::file::StatMask>(56), stat, options);
}

absl::Status SetGroupInternal(FileFactory* f, absl::string_view path, const char* group,
                              const Options& options) {
  // A null or empty group is logged and skipped as success.
  if (group == nullptr || *group == '\0') {
    LOG(INFO) << "Ignored attempts to set \"" << path << "\"" << " to default " << "group";
    return absl::OkStatus();
  }
  tech::file::StatProto stat;
  stat.set_group(group);
  return f->SetStat(path, tech::file::STAT_GROUP, stat, options);
}

absl::Status SetModeInternal(FileFactory* f, absl::string_view path, unsigned short mode,
                             const Options& options) {
  tech::file::StatProto stat;
  stat.set_mode(mode);
  return f->SetStat(path, tech::file::STAT_MODE, stat, options);
}

}  // namespace

bool SetAttributes(FileFactory* f, absl::string_view path, Attr_t a) {
  return SetAttributesInternal(f, path, a, Defaults()).ok();
}

bool SetAttributesWithOp(FileFactory* f, absl::string_view path, Attr_t a, Operation* op) {
  return RunWithOp(op, nullptr,
                   [&](const Options& o) { return SetAttributesInternal(f, path, a, o); });
}

bool SetMode(FileFactory* f, absl::string_view path, unsigned short mode) {
  return SetModeInternal(f, path, mode, Defaults()).ok();
}

bool SetModeWithOp(FileFactory* f, absl::string_view path, unsigned short mode, Operation* op) {
  return RunWithOp(op, nullptr,
                   [&](const Options& o) { return SetModeInternal(f, path, mode, o); });
}

bool SetMtime(FileFactory* f, absl::string_view path, long seconds) {
  tech::file::StatProto stat;
  // Seconds become nanoseconds: 3 s is written as 3,000,000,000.
  stat.set_mtime_nsecs(absl::ToUnixNanos(absl::FromUnixSeconds(seconds)));
  return f->SetStat(path, tech::file::STAT_MTIME_NSECS, stat, Defaults()).ok();
}

bool SetOwner(FileFactory* f, absl::string_view path, const char* owner) {
  // A null owner fails without any call.
  if (owner == nullptr) return false;
  tech::file::StatProto stat;
  stat.set_owner(owner);
  return f->SetStat(path, tech::file::STAT_OWNER, stat, Defaults()).ok();
}

bool SetGroup(FileFactory* f, absl::string_view path, const char* group) {
  return SetGroupInternal(f, path, group, Defaults()).ok();
}

bool SetGroupWithOp(FileFactory* f, absl::string_view path, const char* group, Operation* op) {
  return RunWithOp(op, nullptr,
                   [&](const Options& o) { return SetGroupInternal(f, path, group, o); });
}

bool Snapshot(FileFactory* f, absl::string_view from, absl::string_view to,
              unsigned short first_mode, unsigned short second_mode) {
  Options options;
  // Default options plus the two modes; there is no record and no context.
  options.mutable_snapshot()->set_first_mode(first_mode);
  options.mutable_snapshot()->set_second_mode(second_mode);
  return f->Snapshot(from, to, options).ok();
}

bool SnapshotWithOptions(FileFactory* f, absl::string_view from, absl::string_view to,
                         const tech::file::SnapshotOptions& so, Operation* op) {
  return RunWithOp(
      op, [&](Options* o) { *o->mutable_snapshot() = so; },
      [&](const Options& o) { return f->Snapshot(from, to, o); });
}

bool SnapshotWithOp(FileFactory* f, absl::string_view from, absl::string_view to,
                    unsigned short first_mode, unsigned short second_mode, Operation* op) {
  return RunWithOp(
      op,
      [&](Options* o) {
        o->mutable_snapshot()->set_first_mode(first_mode);
        o->mutable_snapshot()->set_second_mode(second_mode);
      },
      [&](const Options& o) { return f->Snapshot(from, to, o); });
}

File* OpenWithOptions(absl::string_view path, const char* mode, const FileOpenOptions& f) {
  // The name is canonicalized before it is opened.
  const std::string canonical = File::CanonicalizeFileName(path);
  const Options options = OptionsFromFileOpenOptions(f);
  std::unique_ptr<base::WithContext> scope;
  // A context is installed only when the options carry a record.
  if (f.operation != nullptr) {
    scope = std::make_unique<base::WithContext>(ContextFromOperation(f.operation));
  }
  File* file = nullptr;
  const absl::Status status =
      file::Open(canonical, mode != nullptr ? mode : "", &file, options);
  // The status is stored in the record even on success.
  SetOpStatus(status, f.operation);
  if (!status.ok()) return nullptr;
  // A success without a file stores an INTERNAL error in the record, and the null pointer is
  // returned.
  if (file == nullptr) {
    LOG(ERROR) << "status OK but File* is nullptr; file " << canonical;
    SetOpStatus(absl::InternalError(
                    absl::StrCat(canonical, ": OpenWithOptions status OK but file is nullptr")),
                f.operation);
  }
  return file;
}

}  // namespace compatibility
}  // namespace file
