/*
 * Holds a session's feed and fetch tensors, one per input and one per output edge of its
 * executable set. `Initialize` must run first. It stores the set and picks an allocator: a
 * device-visible one compatible with the placements, or else host-local memory. It then allocates
 * every tensor. Lookups go by name with a linear scan that returns the first match, and whole
 * tensors are copied in through `WriteFeedTensor` and out through `ReadFetchTensor`.
 */
#include "quillmere/device/inference/inference_session_state.h"

#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "quillmere/device/inference/data_type.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {

absl::string_view EdgeName(const ExecutableEdge& edge) {
  // An edge without a definition or a name gives an empty name, so its tensor is found only by
  // looking up "".
  if (edge.def == nullptr || edge.def->name() == nullptr) return absl::string_view();
  return absl::string_view(edge.def->name()->c_str(), edge.def->name()->size());
}

InferenceSessionState::InferenceSessionState(std::shared_ptr<DeviceManager> device_manager,
                                             std::string name,
                                             absl::Span<const DevicePlacement> placements)
    : device_manager_(std::move(device_manager)),
      name_(std::move(name)),
      placements_(placements.begin(), placements.end()) {}

InferenceSessionState::~InferenceSessionState() = default;

absl::Status InferenceSessionState::Initialize(
    std::shared_ptr<DeviceExecutableSet> executable_set) {
  // The set must be stored before `PopulateTensors`, which reads its inputs and outputs through
  // `executable_set_`.
  executable_set_ = std::move(executable_set);
  absl::StatusOr<Allocator*> allocator = device_manager_->FindCompatibleAllocator(
      kDeviceVisibleMemory, BufferUsage::kAll, placements_);
  // A missing device-visible allocator is not an error; the session falls back to host-local
  // memory.
  if (allocator.ok()) {
    allocator_ = *allocator;
  } else {
    VLOG(2) << "Unable to find compatible allocator for device-visible buffers; using host-only "
               "memory";
    allocator_ = Allocator::host_local();
  }
  return PopulateTensors(&feeds_, &fetches_);
}

absl::StatusOr<Tensor*> InferenceSessionState::LookupFeed(absl::string_view name) {
  Tensor* feed = FindTensor(feeds_, name);
  if (feed == nullptr) {
    return util::NotFoundErrorBuilder()
           << "Feed tensor '" << name << "' not found on pipeline " << name_;
  }
  return feed;
}

absl::StatusOr<const Tensor*> InferenceSessionState::LookupFeed(absl::string_view name) const {
  // The const overload reuses the non-const lookup, which only searches and never modifies the
  // state.
  ASSIGN_OR_RETURN(Tensor * feed, const_cast<InferenceSessionState*>(this)->LookupFeed(name));
  return feed;
}

absl::StatusOr<Tensor*> InferenceSessionState::LookupFetch(absl::string_view name) {
  Tensor* fetch = FindTensor(fetches_, name);
  if (fetch == nullptr) {
    return util::NotFoundErrorBuilder()
           << "Fetch tensor '" << name << "' not found on pipeline " << name_;
  }
  return fetch;
}

absl::StatusOr<const Tensor*> InferenceSessionState::LookupFetch(absl::string_view name) const {
  ASSIGN_OR_RETURN(Tensor * fetch, const_cast<InferenceSessionState*>(this)->LookupFetch(name));
  return fetch;
}

// Unlike the lookups, this returns false instead of building a NotFound status.
bool InferenceSessionState::HasFeed(absl::string_view name) const {
  return FindTensorIndex(feeds_, name).has_value();
}

bool InferenceSessionState::HasFetch(absl::string_view name) const {
  return FindTensorIndex(fetches_, name).has_value();
}

absl::Status InferenceSessionState::WriteFeedTensor(absl::string_view name,
                                                    const Tensor& source) {
  ASSIGN_OR_RETURN(Tensor * feed, LookupFeed(name));
  // The element count is taken from the source, and copying starts at element 0 on both sides.
  RETURN_IF_ERROR(feed->WriteTensorRange(source, 0, 0, source.element_count()));
  return absl::OkStatus();
}

absl::Status InferenceSessionState::ReadFetchTensor(absl::string_view name,
                                                    Tensor* destination) const {
  ASSIGN_OR_RETURN(const Tensor* fetch, LookupFetch(name));
  // The whole fetch is read, counted by the fetch's own element count, into `destination`.
  RETURN_IF_ERROR(fetch->ReadTensorRange(0, 0, fetch->element_count(), destination));
  return absl::OkStatus();
}

absl::optional<size_t> InferenceSessionState::FindTensorIndex(
    absl::Span<const std::unique_ptr<Tensor>> tensors, absl::string_view name) {
  for (size_t i = 0; i < tensors.size(); ++i) {
    // When names repeat, the first match wins and later tensors with that name can never be looked
    // up.
    if (tensors[i]->name() == name) return i;
  }
  return absl::nullopt;
}

Tensor* InferenceSessionState::FindTensor(absl::Span<const std::unique_ptr<Tensor>> tensors,
                                          absl::string_view name) {
  absl::optional<size_t> index = FindTensorIndex(tensors, name);
  return index.has_value() ? tensors[*index].get() : nullptr;
}

absl::StatusOr<std::unique_ptr<Tensor>> InferenceSessionState::AllocateTensor(
    TensorAttr attr) const {
  // Calling this before `Initialize` stops the process rather than returning an error.
  CHECK(allocator_ != nullptr) << "Session " << name_ << " allocates before Initialize";
  // Edge attributes come from pipeline files: a type without a size is refused, not sized.
  if (!IsValidDataType(attr.type)) {
    return util::InvalidArgumentErrorBuilder()
           << "Unable to allocate a tensor of invalid data type " << static_cast<int>(attr.type)
           << " on pipeline " << name_;
  }
  // The size is the type's byte size times the element count; a 4-byte type with shape 2x3 needs
  // 24 bytes.
  const uint64_t byte_size =
      DataTypeSize(attr.type) * static_cast<uint64_t>(attr.shape.element_count());
  std::shared_ptr<Buffer> buffer;
  // The choice is made for each tensor, so one session can hold some tensors in device-visible
  // memory and others in host-local memory.
  if (allocator_->CanAllocate(kDeviceVisibleMemory, BufferUsage::kAll, byte_size)) {
    ASSIGN_OR_RETURN(buffer, allocator_->Allocate(kDeviceVisibleMemory, BufferUsage::kAll,
                                                  byte_size));
  } else {
    ASSIGN_OR_RETURN(buffer,
                     allocator_->Allocate(MemoryType::kHostLocal, BufferUsage::kAll, byte_size));
  }
  return Tensor::Wrap(std::move(attr), std::move(buffer));
}

absl::Status InferenceSessionState::PopulateTensors(
    std::vector<std::unique_ptr<Tensor>>* feeds,
    std::vector<std::unique_ptr<Tensor>>* fetches) const {
  auto populate = [this](const std::vector<ExecutableEdge>& edges,
                         std::vector<std::unique_ptr<Tensor>>* tensors) -> absl::Status {
    for (const ExecutableEdge& edge : edges) {
      ASSIGN_OR_RETURN(std::unique_ptr<Tensor> tensor, AllocateTensor(edge.attr));
      const std::string name(EdgeName(edge));
      tensor->buffer()->set_debug_name(name);
      // The stored tensor carries the edge name with the same attributes and buffer, and the
      // temporary from `AllocateTensor` is dropped.
      tensors->push_back(std::make_unique<Tensor>(name, tensor->attr(), tensor->buffer()));
    }
    return absl::OkStatus();
  };
  // Feeds are built from inputs and fetches from outputs, each in edge order. A failure partway
  // leaves the tensors already pushed in place.
  RETURN_IF_ERROR(populate(executable_set_->inputs(), feeds));
  RETURN_IF_ERROR(populate(executable_set_->outputs(), fetches));
  return absl::OkStatus();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
