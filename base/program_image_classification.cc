/*
 * Classifies sections by name and keeps the process-wide table of classified sections.
 * ClassifySection checks the _cold suffix first, then the exact cold and hot names, then the
 * build-ID note under the lock_buildid flag; any other name is unclassified. The table is a
 * never-destroyed vector of section and importance pairs. GetSections reads it, and
 * SwapElementsForTesting replaces the entries of one importance. SortAndCoalesce merges address
 * ranges and does not use the table.
 */
#include "base/program_image_classification.h"

#include <algorithm>
#include <utility>

#include "absl/flags/flag.h"
#include "absl/strings/match.h"

ABSL_FLAG(bool, lock_buildid, true, "Whether the build-ID note is locked in memory.");

namespace program_image_remapper {
namespace classification {
namespace {

using Entry = std::pair<Section, MemoryImportance>;

std::vector<Entry>& MutableSections() {
  // The vector is allocated once and never destroyed, so it stays usable during static
  // destruction; the static initialisation is thread-safe.
  static auto* const sections = new std::vector<Entry>;
  return *sections;
}

}  // namespace

MemoryImportance ClassifySection(absl::string_view name) {
  static constexpr absl::string_view kColdNames[] = {
      ".fini", ".init", ".iplt", ".dynstr", ".dynsym", ".interp", ".eh_frame", ".gnu.hash",
      ".rela.dyn", ".rela.plt", ".relr.dyn", ".fini_array", "malloc_hook", ".gnu.version",
      ".eh_frame_hdr", ".note.ABI-tag", ".text.startup", ".text.unknown", "__libc_atexit",
      ".gnu.version_r", ".text.unlikely", ".gcc_except_table", "__libc_IO_vtables",
      "__libc_thread_subfreeres", "__libc_thread_freeres_fn"};
  static constexpr absl::string_view kHotNames[] = {".text", ".text.hot", "vorpex_malloc"};
  // Any name ending in _cold is cold before either name list is consulted.
  if (name.size() >= 5 && absl::EndsWith(name, "_cold")) return kCold;
  for (absl::string_view cold : kColdNames) {
    if (name == cold) return kCold;
  }
  for (absl::string_view hot : kHotNames) {
    if (name == hot) return kHot;
  }
  // With the flag false, the build-ID note is cold.
  if (name == ".note.gnu.build-id") return absl::GetFlag(FLAGS_lock_buildid) ? kBuildId : kCold;
  return kUnclassified;
}

std::vector<Section> GetSections(MemoryImportance importance) {
  std::vector<Section> out;
  for (const Entry& entry : MutableSections()) {
    if (entry.second == importance) out.push_back(entry.first);
  }
  return out;
}

std::vector<Section> SortAndCoalesce(std::vector<Section> sections) {
  std::sort(sections.begin(), sections.end(), [](const Section& a, const Section& b) {
    // Ties on start are ordered by end, so the shorter range comes first.
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<Section> out;
  for (const Section& section : sections) {
    if (!out.empty()) {
      Section& previous = out.back();
      // Unaligned sections join only when exactly adjacent. Aligned ones join when the gap is
      // under the alignment: with a previous end of 4096, a start of 4104 and an alignment of 16,
      // the gap of 8 is under 16, so they merge.
      const bool joins = section.alignment == 0
                             ? section.start == previous.end
                             : section.start - previous.end < section.alignment;
      if (joins) {
        previous.end = section.end;
        continue;
      }
    }
    out.push_back(Section{section.start, section.end, 0});
  }
  return out;
}

void LockBuildIdForTesting(bool lock) { absl::SetFlag(&FLAGS_lock_buildid, lock); }

void SwapElementsForTesting(std::vector<Section>* sections, MemoryImportance importance) {
  std::vector<Entry>& table = MutableSections();
  // stable_partition moves the entries of this importance to the end and keeps the table order of
  // the others.
  auto others_end = std::stable_partition(
      table.begin(), table.end(), [importance](const Entry& e) { return e.second != importance; });
  std::vector<Section> taken;
  for (auto it = others_end; it != table.end(); ++it) taken.push_back(it->first);
  table.erase(others_end, table.end());
  // New sections are appended after the remaining entries, so entries of this importance end up
  // last in the table.
  for (const Section& section : *sections) table.emplace_back(section, importance);
  *sections = std::move(taken);
}

}  // namespace classification
}  // namespace program_image_remapper
