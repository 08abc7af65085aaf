// Writes memory images and data-store model images for tests and fuzz seeds: the signature, a
// header message, a trimmed message and aligned blobs, with every field choosable so that tests can
// also write broken images. Never linked into the library.
#ifndef TESTING_LUMO_MEMORY_IMAGE_WRITER_H_
#define TESTING_LUMO_MEMORY_IMAGE_WRITER_H_

#include <string>
#include <utility>
#include <vector>

#include "nlp/lumo/components/common/mobile/memory_image.pb.h"
#include "nlp/lumo/components/common/mobile/task_spec.pb.h"

namespace testing_lumo {

// The signature, the framed header and trimmed message, then each blob padded to the header's
// alignment (no padding when it is not positive). The header is written as given.
std::string MemoryImage(const nlp_lumo::mobile::MemoryImageHeader& header,
                        const std::string& trimmed, const std::vector<std::string>& blobs);

// A header of `alignment` listing the sizes of `blobs`.
nlp_lumo::mobile::MemoryImageHeader HeaderFor(const std::vector<std::string>& blobs,
                                              int alignment = 16);

// A data store whose entries (name, bytes) point at one blob each, in the order given.
std::string DataStoreImage(const std::vector<std::pair<std::string, std::string>>& entries,
                           int alignment = 16);

// A model image: the serialized `spec` under "TASK-SPEC-#@" followed by the `files`.
std::string ModelImage(const nlp_lumo::mobile::TaskSpec& spec,
                       const std::vector<std::pair<std::string, std::string>>& files);

// A task spec with one input per (input name, file name) and the given parameters.
nlp_lumo::mobile::TaskSpec MakeTaskSpec(
    const std::vector<std::pair<std::string, std::string>>& inputs,
    const std::vector<std::pair<std::string, std::string>>& parameters);

}  // namespace testing_lumo

#endif  // TESTING_LUMO_MEMORY_IMAGE_WRITER_H_
