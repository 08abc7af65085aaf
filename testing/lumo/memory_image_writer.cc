/*
 * Lays out memory images for tests: the signature, the length-framed header and trimmed message,
 * then blobs aligned per the header. HeaderFor derives a header from the blobs, DataStoreImage
 * names each blob through a data-store message, and ModelImage with MakeTaskSpec puts a task spec
 * first among those blobs.
 */
#include "testing/lumo/memory_image_writer.h"

#include <cstdint>

#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "nlp/lumo/components/common/mobile/data_store.pb.h"
#include "nlp/lumo/components/common/mobile/memory_image_reader.h"

namespace testing_lumo {
namespace {

// Frames with a 4-byte length in host byte order ahead of the bytes.
void PutFramed(const std::string& bytes, std::string* out) {
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  out->append(reinterpret_cast<const char*>(&length), sizeof(length));
  out->append(bytes);
}

// Deterministic serialization writes map fields in a fixed order, so the same entries give the
// same image bytes.
std::string SerializeDeterministically(const google::protobuf::MessageLite& message) {
  std::string bytes;
  google::protobuf::io::StringOutputStream stream(&bytes);
  google::protobuf::io::CodedOutputStream coded(&stream);
  coded.SetSerializationDeterministic(true);
  message.SerializeToCodedStream(&coded);
  // Trim flushes the stream's buffered bytes into `bytes`; the coded stream is still alive at the
  // return, so without it the tail could be missing.
  coded.Trim();
  return bytes;
}

}  // namespace

std::string MemoryImage(const nlp_lumo::mobile::MemoryImageHeader& header,
                        const std::string& trimmed, const std::vector<std::string>& blobs) {
  std::string out(nlp_lumo::mobile::MemoryImageConstants::kSignature,
                  nlp_lumo::mobile::MemoryImageConstants::kSignatureSize);
  PutFramed(header.SerializeAsString(), &out);
  PutFramed(trimmed, &out);
  const int alignment = header.alignment();
  for (const std::string& blob : blobs) {
    // Padding counts from the start of the whole image, signature included, and goes before each
    // blob, never after the last; e.g. alignment 16 with 37 bytes so far adds 11 zeros.
    if (alignment > 0 && out.size() % alignment != 0) {
      out.append(alignment - out.size() % alignment, '\0');
    }
    out.append(blob);
  }
  return out;
}

nlp_lumo::mobile::MemoryImageHeader HeaderFor(const std::vector<std::string>& blobs,
                                              int alignment) {
  nlp_lumo::mobile::MemoryImageHeader header;
  header.set_version(nlp_lumo::mobile::MemoryImageConstants::kCurrentVersion);
  header.set_alignment(alignment);
  for (const std::string& blob : blobs) {
    header.add_blob_info()->set_num_bytes(static_cast<int64_t>(blob.size()));
  }
  return header;
}

std::string DataStoreImage(const std::vector<std::pair<std::string, std::string>>& entries,
                           int alignment) {
  nlp_lumo::mobile::memory_image::DataStoreProto store;
  std::vector<std::string> blobs;
  for (const auto& [name, bytes] : entries) {
    (*store.mutable_entries())[name].set_blob_index(static_cast<int32_t>(blobs.size()));
    blobs.push_back(bytes);
  }
  return MemoryImage(HeaderFor(blobs, alignment), SerializeDeterministically(store), blobs);
}

std::string ModelImage(const nlp_lumo::mobile::TaskSpec& spec,
                       const std::vector<std::pair<std::string, std::string>>& files) {
  // The spec is blob 0 and the files follow from index 1.
  std::vector<std::pair<std::string, std::string>> entries = {
      {"TASK-SPEC-#@", spec.SerializeAsString()}};
  entries.insert(entries.end(), files.begin(), files.end());
  return DataStoreImage(entries);
}

nlp_lumo::mobile::TaskSpec MakeTaskSpec(
    const std::vector<std::pair<std::string, std::string>>& inputs,
    const std::vector<std::pair<std::string, std::string>>& parameters) {
  nlp_lumo::mobile::TaskSpec spec;
  for (const auto& [name, file] : inputs) {
    nlp_lumo::mobile::TaskInput* input = spec.add_input();
    input->set_name(name);
    // Each input gets a single part whose path is the given file name.
    input->add_part()->set_path(file);
  }
  for (const auto& [name, value] : parameters) {
    nlp_lumo::mobile::TaskSpec::Parameter* parameter = spec.add_parameter();
    parameter->set_name(name);
    parameter->set_value(value);
  }
  return spec;
}

}  // namespace testing_lumo
