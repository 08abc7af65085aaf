// `InferenceSessionState`: the device-side tensors of one loaded pipeline stage.
//
// A state holds one feed tensor per input edge and one fetch tensor per output edge of the
// stage's executable set, in edge order, each named after its edge and backed by a buffer from the
// best allocator that the session's placements share (host memory when they share none). It is
// the base of the session encoder, which records commands that read and write these tensors;
// callers look feeds and fetches up by name and copy host data in and out:
//
//   InferenceSessionState state(manager, "decoder_step_0", placements);
//   RETURN_IF_ERROR(state.Initialize(set));
//   RETURN_IF_ERROR(state.WriteFeedTensor("step_ids", *ids));
//   ASSIGN_OR_RETURN(const Tensor* log_probs, state.LookupFetch("log_probs"));
//
// Names are compared exactly; when two edges share a name, lookups find the first. Tensors live
// exactly as long as the state.
//
// Errors: NotFound "Feed tensor '<name>' not found on pipeline <session>" and "Fetch tensor
// '<name>' not found on pipeline <session>"; allocation and copy failures pass through. A failed
// `Initialize` leaves the state unusable; its creator destroys it.
//
// No locks: one thread at a time uses a state. The immediate copies act on the buffers at once,
// so callers run them only between executions of recorded work.
#ifndef QUILLMERE_DEVICE_INFERENCE_INFERENCE_SESSION_STATE_H_
#define QUILLMERE_DEVICE_INFERENCE_INFERENCE_SESSION_STATE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/allocator.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/device_executable_set.h"
#include "quillmere/device/inference/device_manager.h"
#include "quillmere/device/inference/device_placement.h"
#include "quillmere/device/inference/tensor.h"
#include "quillmere/device/inference/tensor_attr.h"

namespace quillmere {
namespace device {
namespace inference {

class InferenceSessionState {
 public:
  // Device-visible session memory; every session tensor is allocated for `BufferUsage::kAll`.
  static constexpr MemoryType kDeviceVisibleMemory =
      MemoryType::kDeviceVisible | MemoryType::kHostVisible | MemoryType::kHostCoherent;

  // An empty state: no set, no allocator, no tensors. `placements` are copied.
  InferenceSessionState(std::shared_ptr<DeviceManager> device_manager, std::string name,
                        absl::Span<const DevicePlacement> placements);
  InferenceSessionState(const InferenceSessionState&) = delete;
  InferenceSessionState& operator=(const InferenceSessionState&) = delete;
  virtual ~InferenceSessionState();

  // Takes the set, chooses the allocator and creates every feed and fetch. Allocation failures
  // are returned; an edge of an invalid element type fails with InvalidArgument.
  absl::Status Initialize(std::shared_ptr<DeviceExecutableSet> executable_set);

  const std::string& name() const { return name_; }
  const std::shared_ptr<DeviceManager>& device_manager() const { return device_manager_; }
  const std::vector<DevicePlacement>& placements() const { return placements_; }
  // The allocator of every session tensor; null before `Initialize`.
  Allocator* allocator() const { return allocator_; }
  const std::shared_ptr<DeviceExecutableSet>& executable_set() const { return executable_set_; }
  const std::vector<std::unique_ptr<Tensor>>& feeds() const { return feeds_; }
  const std::vector<std::unique_ptr<Tensor>>& fetches() const { return fetches_; }

  absl::StatusOr<Tensor*> LookupFeed(absl::string_view name);
  absl::StatusOr<const Tensor*> LookupFeed(absl::string_view name) const;
  absl::StatusOr<Tensor*> LookupFetch(absl::string_view name);
  absl::StatusOr<const Tensor*> LookupFetch(absl::string_view name) const;
  bool HasFeed(absl::string_view name) const;
  bool HasFetch(absl::string_view name) const;

  // Copies the source's element count from element 0 of `source` into the feed, converting
  // between their attributes, at once on the calling thread.
  absl::Status WriteFeedTensor(absl::string_view name, const Tensor& source);
  // Copies the fetch's element count from the fetch into `destination`, at once.
  absl::Status ReadFetchTensor(absl::string_view name, Tensor* destination) const;

  // The index of the first tensor named `name`, if any.
  static absl::optional<size_t> FindTensorIndex(absl::Span<const std::unique_ptr<Tensor>> tensors,
                                                absl::string_view name);
  // That tensor, or null.
  static Tensor* FindTensor(absl::Span<const std::unique_ptr<Tensor>> tensors,
                            absl::string_view name);

  // A tensor of `attr` over a new buffer of its byte size from the session's allocator:
  // device-visible memory when the allocator can make it, host-local memory otherwise. The
  // tensor's name is "wrapped". InvalidArgument for an invalid element type. Needs `Initialize`.
  absl::StatusOr<std::unique_ptr<Tensor>> AllocateTensor(TensorAttr attr) const;
  // Appends one tensor per input edge to `feeds` and one per output edge to `fetches`, each named
  // after its edge; tensors made before a failure stay in the lists.
  absl::Status PopulateTensors(std::vector<std::unique_ptr<Tensor>>* feeds,
                               std::vector<std::unique_ptr<Tensor>>* fetches) const;

 protected:
  std::shared_ptr<DeviceManager> device_manager_;
  std::string name_;
  std::vector<DevicePlacement> placements_;
  // Not owned: a driver's allocator or the process-wide host allocator.
  Allocator* allocator_ = nullptr;
  std::shared_ptr<DeviceExecutableSet> executable_set_;
  std::vector<std::unique_ptr<Tensor>> feeds_;
  std::vector<std::unique_ptr<Tensor>> fetches_;
};

// The name of an edge; empty when the file gives none.
absl::string_view EdgeName(const ExecutableEdge& edge);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_INFERENCE_SESSION_STATE_H_
