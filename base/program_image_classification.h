// Classification of the program's loaded sections by how important it is to keep them in memory,
// derived from the section name, and the process-wide table of classified sections that memory
// locking reads.
//
// Nothing in this library fills the table from the running program; tests swap sections in.
// The table is created once (thread-safe) and otherwise not locked: change it only while no
// other thread reads it.
#ifndef BASE_PROGRAM_IMAGE_CLASSIFICATION_H_
#define BASE_PROGRAM_IMAGE_CLASSIFICATION_H_

#include <cstdint>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

// Whether ".note.gnu.build-id" counts as kBuildId (else kCold). Default true.
ABSL_DECLARE_FLAG(bool, lock_buildid);

namespace program_image_remapper {
namespace classification {

enum MemoryImportance {
  kCold = 1,          // needed rarely or only at start and exit
  kUnclassified = 2,  // every section not named otherwise
  kHot = 3,           // main and hot text, the allocator's own section
  kBuildId = 4,       // the build-ID note
};

struct Section {
  uint64_t start = 0;
  uint64_t end = 0;        // one past the last byte
  uint64_t alignment = 0;  // 0: none
};

MemoryImportance ClassifySection(absl::string_view name);

// Copies of the table's sections of `importance`, in table order.
std::vector<Section> GetSections(MemoryImportance importance);

// Sorts by start, then end, and joins each section to the previous one when it starts right at
// its end or, for an aligned section, within its alignment of it. Output alignments are 0.
std::vector<Section> SortAndCoalesce(std::vector<Section> sections);

void LockBuildIdForTesting(bool lock);

// Exchanges the table's sections of `importance` with `*sections`.
void SwapElementsForTesting(std::vector<Section>* sections, MemoryImportance importance);

}  // namespace classification
}  // namespace program_image_remapper

#endif  // BASE_PROGRAM_IMAGE_CLASSIFICATION_H_
