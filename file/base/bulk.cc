/*
 * Implements the bulk file operations by splitting the caller's paths into per-driver partitions,
 * giving each partition to its driver's bulk call, and scattering the per-path statuses and
 * outputs back to the caller's positions. PartitionNames builds the groups in the order each
 * driver first appears; RunPartitions walks them, calls the single-path function for a driverless
 * path, and chooses the result. Each public operation first sizes `statuses` (and any output
 * vector) to the path count, because RunPartitions writes by index. BulkRunN is separate: it
 * spreads a per-position function over fibers and carries the caller's file user name into each.
 */
#include "file/base/bulk.h"

#include <cstdint>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "base/context.h"
#include "file/base/file_factory.h"
#include "file/base/filesystem.h"
#include "file/base/open.h"
#include "thread/fiber/bundle.h"
#include "thread/fiber/channel.h"
#include "thread/fiber/fiber_cancellation.h"

namespace file {

// saved_ is initialized before the body runs, so the previous name is captured before it is
// overwritten; the destructor restores it.
ScopedFileCurrentThreadUserNameOverride::ScopedFileCurrentThreadUserNameOverride(
    absl::string_view user)
    : saved_(GetCurrentThreadUserName()) {
  SetCurrentThreadUserName(user);
}

ScopedFileCurrentThreadUserNameOverride::~ScopedFileCurrentThreadUserNameOverride() {
  SetCurrentThreadUserName(saved_);
}

namespace bulk {
namespace {

// The paths of one driver (null: a single path whose driver was not found), with their
// destinations (rename only) and their positions in the caller's list.
struct Partition {
  FileFactory* factory = nullptr;
  std::vector<absl::string_view> names;
  std::vector<absl::string_view> destinations;
  std::vector<int32_t> indices;
};

// A path for which Find succeeds with a non-null driver joins that driver's partition, which is
// created on first sight; every other path gets a partition of its own with a null factory.
// Example: a (/fake), x (no driver), b (/fake) gives [{fake: a, b; indices 0, 2}, {null: x; index
// 1}].
std::vector<Partition> PartitionNames(const std::vector<absl::string_view>& paths,
                                      const std::vector<absl::string_view>* destinations,
                                      const Options& options) {
  if (destinations != nullptr) {
    // Rename compares the counts before calling this, so it returns an error instead of reaching
    // this CHECK.
    CHECK(paths.size() == destinations->size()) << "filenames.size() == dests.size()";
  }
  std::vector<Partition> partitions;
  absl::flat_hash_map<FileFactory*, size_t> by_factory;
  for (size_t i = 0; i < paths.size(); ++i) {
    FileFactory* factory = nullptr;
    Partition* partition;
    if (FileFactory::Find(paths[i], &factory, options).ok() && factory != nullptr) {
      // The map stores indices rather than pointers because emplace_back may reallocate the
      // vector; the pointer taken below is used only before the next emplace.
      const auto [it, added] = by_factory.emplace(factory, partitions.size());
      if (added) {
        partitions.emplace_back();
        partitions.back().factory = factory;
      }
      partition = &partitions[it->second];
    } else {
      partitions.emplace_back();
      partition = &partitions.back();
    }
    partition->names.push_back(paths[i]);
    if (destinations != nullptr) partition->destinations.push_back((*destinations)[i]);
    partition->indices.push_back(static_cast<int32_t>(i));
  }
  return partitions;
}

// Runs `run` over the partitions and combines the results. `with_driver(partition, statuses)`
// calls the driver's bulk operation and copies its per-path outputs (other than the statuses)
// to the caller's positions; `single(i)` is the single-path call for the driverless path i.
template <typename WithDriver, typename Single>
absl::Status RunPartitions(const std::vector<Partition>& partitions,
                           std::vector<absl::Status>* statuses, WithDriver with_driver,
                           Single single) {
  // Keeps the first failing driver-call result, which is returned only when no per-path status
  // failed.
  absl::Status call_result;
  for (const Partition& partition : partitions) {
    if (partition.factory == nullptr) {
      // Driverless partitions hold exactly one path by construction in PartitionNames.
      CHECK(1u == partition.names.size()) << "1u == partition.names.size()";
      (*statuses)[partition.indices[0]] = single(partition.indices[0]);
      continue;
    }
    std::vector<absl::Status> part_statuses(partition.names.size());
    const absl::Status status = with_driver(partition, &part_statuses);
    if (call_result.ok()) call_result = status;
    // Copies only as many statuses as both vectors hold.
    for (size_t j = 0; j < partition.indices.size() && j < part_statuses.size(); ++j) {
      (*statuses)[partition.indices[j]] = part_statuses[j];
    }
  }
  // A per-path failure outranks the driver calls' results. Example: statuses [OK, NOT_FOUND] and a
  // driver call that returned INTERNAL give NOT_FOUND.
  for (const absl::Status& status : *statuses) {
    if (!status.ok()) return status;
  }
  return call_result;
}

}  // namespace

absl::Status Stat(const std::vector<absl::string_view>& paths,
                  std::vector<absl::Status>* statuses, std::vector<FileStat>* stats,
                  const Options& options) {
  // A null `statuses` is pointed at this local vector, so every later step can write through the
  // pointer.
  std::vector<absl::Status> own;
  if (statuses == nullptr) statuses = &own;
  statuses->assign(paths.size(), absl::OkStatus());
  // Clearing before resizing leaves a default FileStat at every position, including positions
  // whose stat fails.
  stats->clear();
  stats->resize(paths.size());
  return RunPartitions(
      PartitionNames(paths, nullptr, options), statuses,
      [&](const Partition& partition, std::vector<absl::Status>* part_statuses) {
        std::vector<FileStat> part_stats(partition.names.size());
        const absl::Status status =
            partition.factory->BulkStat(partition.names, part_statuses, &part_stats, options);
        for (size_t j = 0; j < partition.indices.size() && j < part_stats.size(); ++j) {
          (*stats)[partition.indices[j]] = part_stats[j];
        }
        return status;
      },
      [&](int i) { return file::Stat(paths[i], &(*stats)[i], options); });
}

absl::Status Delete(const std::vector<absl::string_view>& paths,
                    std::vector<absl::Status>* statuses, const Options& options) {
  std::vector<absl::Status> own;
  if (statuses == nullptr) statuses = &own;
  statuses->assign(paths.size(), absl::OkStatus());
  return RunPartitions(
      PartitionNames(paths, nullptr, options), statuses,
      [&](const Partition& partition, std::vector<absl::Status>* part_statuses) {
        return partition.factory->BulkDelete(partition.names, part_statuses, options);
      },
      [&](int i) { return file::Delete(paths[i], options); });
}

absl::Status Open(const std::vector<absl::string_view>& paths, absl::string_view mode,
                  std::vector<absl::Status>* statuses, std::vector<File*>* files,
                  const Options& options) {
  std::vector<absl::Status> own;
  if (statuses == nullptr) statuses = &own;
  statuses->assign(paths.size(), absl::OkStatus());
  files->assign(paths.size(), nullptr);
  return RunPartitions(
      PartitionNames(paths, nullptr, options), statuses,
      [&](const Partition& partition, std::vector<absl::Status>* part_statuses) {
        std::vector<File*> part_files(partition.names.size(), nullptr);
        const absl::Status status = partition.factory->BulkOpen(partition.names, mode,
                                                                part_statuses, &part_files,
                                                                options);
        for (size_t j = 0; j < partition.indices.size() && j < part_files.size(); ++j) {
          (*files)[partition.indices[j]] = part_files[j];
        }
        return status;
      },
      [&](int i) { return file::Open(paths[i], mode, &(*files)[i], options); });
}

absl::Status Rename(const std::vector<absl::string_view>& sources,
                    const std::vector<absl::string_view>& destinations,
                    std::vector<absl::Status>* statuses, const Options& options) {
  std::vector<absl::Status> own;
  if (statuses == nullptr) statuses = &own;
  // Checked before partitioning, so PartitionNames' CHECK is never hit; every status gets the same
  // error, sized by the sources.
  if (sources.size() != destinations.size()) {
    const absl::Status mismatch = absl::InvalidArgumentError(absl::StrCat(
        "Rename: Number of sources and destinations not equal (srcs: ", sources.size(),
        "; dests: ", destinations.size(), ")"));
    statuses->assign(sources.size(), mismatch);
    return mismatch;
  }
  statuses->assign(sources.size(), absl::OkStatus());
  return RunPartitions(
      PartitionNames(sources, &destinations, options), statuses,
      [&](const Partition& partition, std::vector<absl::Status>* part_statuses) {
        return partition.factory->BulkRename(partition.names, partition.destinations,
                                             part_statuses, options);
      },
      [&](int i) { return file::Rename(sources[i], destinations[i], options); });
}

absl::Status Exists(const std::vector<absl::string_view>& paths,
                    std::vector<absl::Status>* statuses, const Options& options) {
  std::vector<absl::Status> own;
  if (statuses == nullptr) statuses = &own;
  // The stat mask is set to 0 on a copy, leaving the caller's options unchanged; only the per-path
  // statuses are used.
  Options no_attributes = options;
  no_attributes.mutable_stat()->set_stat_mask(0);
  std::vector<FileStat> stats;
  // The Stat result is dropped because the result is recomputed below with NOT_FOUND treated
  // differently.
  Stat(paths, statuses, &stats, no_attributes).IgnoreError();
  absl::Status result;
  // NOT_FOUND does not stop the scan, so a later failure replaces it; the first other failure
  // stops it. Example: [NOT_FOUND, OK, NOT_FOUND] gives the second NOT_FOUND; [NOT_FOUND,
  // INTERNAL] gives INTERNAL.
  for (const absl::Status& status : *statuses) {
    if (status.ok()) continue;
    result = status;
    if (!absl::IsNotFound(status)) break;
  }
  return result;
}

absl::Status SetStat(const std::vector<absl::string_view>& paths, tech::file::StatMask mask,
                     const tech::file::StatProto& stat, std::vector<absl::Status>* statuses,
                     const Options& options) {
  std::vector<absl::Status> own;
  if (statuses == nullptr) statuses = &own;
  statuses->assign(paths.size(), absl::OkStatus());
  return RunPartitions(
      PartitionNames(paths, nullptr, options), statuses,
      [&](const Partition& partition, std::vector<absl::Status>* part_statuses) {
        return partition.factory->BulkSetStat(partition.names, mask, stat, part_statuses,
                                              options);
      },
      [&](int i) { return file::SetStat(paths[i], mask, stat, options); });
}

absl::Status BulkRunN(std::vector<absl::Status>* statuses, std::function<absl::Status(int)> fn) {
  const int n = static_cast<int>(statuses->size());
  // Returns before reading the user name or creating fibers.
  if (n == 0) return absl::OkStatus();
  // Read once on the caller's thread; each run sets it for its call and restores what its own
  // fiber had before.
  const std::string user = GetCurrentThreadUserName();
  auto run = [&](int i) {
    ScopedFileCurrentThreadUserNameOverride user_override(user);
    (*statuses)[i] = fn(i);
  };
  thread::Bundle bundle;
  constexpr int kMaxFibers = 100;
  if (n <= kMaxFibers) {
    // Capturing `run` by reference is fine because JoinAll returns before `run` goes out of scope.
    // The caller takes position 0, so 100 positions need only 99 added fibers.
    for (int i = 1; i < n; ++i) bundle.Add([&run, i] { run(i); });
    run(0);
    bundle.JoinAll();
  } else {
    // Capacity 200: with 100 workers busy, up to 200 more positions can wait in the channel before
    // a write blocks.
    thread::Channel<int> positions(2 * kMaxFibers);
    for (int w = 0; w < kMaxFibers; ++w) {
      bundle.Add([&] {
        int i;
        while (positions.reader()->Read(&i)) run(i);
      });
    }
    for (int i = 0; i < n; ++i) {
      int position = i;
      // A write fails only when the caller is cancelled or its deadline expires; positions already
      // written still run on the workers.
      if (positions.writer()->WriteUnlessCancelledOrExpired(std::move(position), nullptr)) {
        continue;
      }
      // DEADLINE_EXCEEDED when the context's deadline has passed, otherwise CANCELLED; this
      // position and every later one get it.
      const absl::Status stopped = base::CurrentContext()->deadline() < absl::Now()
                                       ? absl::DeadlineExceededError("BulkRunN")
                                       : absl::CancelledError("BulkRunN");
      for (int j = i; j < n; ++j) (*statuses)[j] = stopped;
      break;
    }
    // Closing makes each worker's Read return false once the channel is drained, so JoinAll can
    // return.
    positions.Close();
    bundle.JoinAll();
  }
  // Position order, not finishing order, decides which failure is returned.
  for (const absl::Status& status : *statuses) {
    if (!status.ok()) return status;
  }
  return absl::OkStatus();
}

}  // namespace bulk
}  // namespace file
