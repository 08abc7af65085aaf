/*
 * Locks pages of the running program in memory through an MLockWrapper, which tests can replace.
 * LockPages reads the process's memory map and locks each mapping that is named by an absolute
 * path and is not "---p", starting from its page-aligned start. LockBuildIDPages instead rounds
 * the build-ID sections from the classification table out to whole pages. Both stop at the first
 * failed lock and report it through Fail, and they log a byte and call count unless silent_init is
 * set.
 */
#include "base/mlock.h"

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "base/proc_maps_iterator.h"
#include "base/program_image_classification.h"
#include "base/vorpex_initializer.h"

ABSL_FLAG(std::string, mlock_style, "", "How start-up locks memory.");

namespace base {
namespace {

// Puts the message into *error when the caller supplied one, else logs it at ERROR; it returns
// false in both cases, so callers can return its result directly.
bool Fail(std::string message, std::string* error) {
  if (error != nullptr) {
    *error = std::move(message);
  } else {
    LOG(ERROR) << message;
  }
  return false;
}

}  // namespace

void MLockWrapper::UnusedKeyMethod() {}

int MLockWrapperImpl::MLock(void* address, size_t length) { return mlock(address, length); }

void MlockOnTmpfs::MlockAllowOnTmpfs(bool /*allow*/) {}

namespace internal {

bool LockPages(MappingType /*type*/, MLockWrapper* wrapper, std::string* error) {
  ProcMapsIterator maps(0);
  if (!maps.Valid()) return Fail("Invalid ProcMapsIterator; can't mlock anything", error);
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  uint64_t start, end;
  char* flags;
  char* filename;
  while (maps.Next(&start, &end, &flags, nullptr, nullptr, &filename)) {
    // Anonymous regions such as the heap and stack have an empty or bracketed name, so only names
    // starting with '/' are kept; "---p" guard regions are inaccessible and are skipped.
    if (filename[0] == '/' && strncmp(flags, "---p", 4) != 0) ranges.emplace_back(start, end);
  }
  uint64_t total = 0;
  int calls = 0;
  for (const auto& [range_start, range_end] : ranges) {
    // Rounds the start down to a page boundary and locks through the original end: with 4096-byte
    // pages, a range 0x1010-0x3000 gives an mlock of 0x2000 bytes at 0x1000.
    const uint64_t rounded = range_start - range_start % page;
    const uint64_t length = range_end - rounded;
    ++calls;
    if (wrapper->MLock(reinterpret_cast<void*>(rounded), length) != 0) {
      // errno is saved before StrFormat and strerror run, since they may change it.
      const int err = errno;
      return Fail(absl::StrFormat("Could not lock page starting at %p: %s [%d]",
                                  reinterpret_cast<void*>(rounded), strerror(err), err),
                  error);
    }
    total += length;
  }
  if (!absl::GetFlag(FLAGS_silent_init)) {
    LOG(INFO) << "mlock()-ed " << total << " bytes using " << calls << " syscalls.";
  }
  return true;
}

bool LockBuildIDPages(MLockWrapper* wrapper, std::string* error) {
  using program_image_remapper::classification::Section;
  const std::vector<Section> sections = program_image_remapper::classification::SortAndCoalesce(
      program_image_remapper::classification::GetSections(
          program_image_remapper::classification::kBuildId));
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const Section& section : sections) {
    const uint64_t start = section.start - section.start % page;
    // Rounds the end up to the next page boundary: with 4096-byte pages, a section 0x1008-0x1028
    // becomes the single page 0x1000-0x2000.
    const uint64_t end = (section.end + page - 1) / page * page;
    if (!ranges.empty() && start <= ranges.back().second) continue;
    ranges.emplace_back(start, end);
  }
  uint64_t total = 0;
  int calls = 0;
  for (const auto& [start, end] : ranges) {
    const uint64_t length = end - start;
    ++calls;
    if (wrapper->MLock(reinterpret_cast<void*>(start), length) != 0) {
      const int err = errno;
      return Fail(absl::StrFormat("Could not lock 0x%x bytes starting at %p: %s [%d]", length,
                                  reinterpret_cast<void*>(start), strerror(err), err),
                  error);
    }
    total += length;
  }
  if (!absl::GetFlag(FLAGS_silent_init)) {
    LOG(INFO) << "mlock()-ed " << total << " bytes for BuildID, using " << calls << " syscalls.";
  }
  return true;
}

}  // namespace internal

bool LockHotExecutablePages(std::string* error) {
  MLockWrapperImpl wrapper;
  return internal::LockPages(internal::kHotExecutable, &wrapper, error);
}

bool LockAllExecutablePages(std::string* error) {
  MLockWrapperImpl wrapper;
  return internal::LockPages(internal::kAllExecutable, &wrapper, error);
}

// No error string is passed, so a failure is logged rather than returned.
bool LockBuildID() {
  MLockWrapperImpl wrapper;
  return internal::LockBuildIDPages(&wrapper, nullptr);
}

}  // namespace base
