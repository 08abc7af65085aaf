// `ResourceSet`: keeps what a submission touches alive until its fence has been waited on.
//
// A command buffer collects every buffer, deferred buffer and waitable object an evaluation uses
// into one set and attaches it to the evaluation's fence (fence.h), which destroys the set when a
// wait resolves the fence. Destruction first unbinds every deferred buffer from its transient
// storage (in insertion order), then drops the deferred buffers, the resources and the waitable
// objects, each list from its last element to its first.
//
// Not thread-safe; a set is filled by one thread before it is attached.
#ifndef QUILLMERE_DEVICE_INFERENCE_RESOURCE_SET_H_
#define QUILLMERE_DEVICE_INFERENCE_RESOURCE_SET_H_

#include <memory>
#include <vector>

#include "absl/types/span.h"
#include "quillmere/device/base/intrusive_list.h"
#include "quillmere/device/base/ref_ptr.h"
#include "quillmere/device/base/wait_handle.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/deferred_buffer.h"

namespace quillmere {
namespace device {
namespace inference {

// The link at offset 0 lets a fence hold sets in an owning `IntrusiveList`.
class ResourceSet : public IntrusiveListLink {
 public:
  ResourceSet() = default;
  ResourceSet(const ResourceSet&) = delete;
  ResourceSet& operator=(const ResourceSet&) = delete;
  ~ResourceSet();

  void Add(std::shared_ptr<Resource> resource) { resources_.push_back(std::move(resource)); }
  void Add(std::shared_ptr<DeferredBuffer> buffer) {
    deferred_buffers_.push_back(std::move(buffer));
  }
  void Add(ref_ptr<WaitableObject> object) { waitable_objects_.push_back(std::move(object)); }
  void Add(absl::Span<const std::shared_ptr<DeferredBuffer>> buffers) {
    deferred_buffers_.reserve(deferred_buffers_.size() + buffers.size());
    deferred_buffers_.insert(deferred_buffers_.end(), buffers.begin(), buffers.end());
  }

  const std::vector<std::shared_ptr<Resource>>& resources() const { return resources_; }
  const std::vector<std::shared_ptr<DeferredBuffer>>& deferred_buffers() const {
    return deferred_buffers_;
  }
  const std::vector<ref_ptr<WaitableObject>>& waitable_objects() const {
    return waitable_objects_;
  }

 private:
  std::vector<std::shared_ptr<Resource>> resources_;
  std::vector<std::shared_ptr<DeferredBuffer>> deferred_buffers_;
  std::vector<ref_ptr<WaitableObject>> waitable_objects_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_RESOURCE_SET_H_
