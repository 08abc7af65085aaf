/*
 * Destroys a ResourceSet. Deferred buffers are first unbound from storage, then every list is
 * emptied back to front, reversing insertion order.
 */
#include "quillmere/device/inference/resource_set.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

template <typename T>
void ReleaseBackToFront(std::vector<T>* values) {
  while (!values->empty()) values->pop_back();
}

}  // namespace

ResourceSet::~ResourceSet() {
  for (const std::shared_ptr<DeferredBuffer>& buffer : deferred_buffers_) {
    // This runs before any pointer is dropped, so each buffer is unbound while still referenced.
    buffer->ResetAllocation();
  }
  ReleaseBackToFront(&deferred_buffers_);
  ReleaseBackToFront(&resources_);
  ReleaseBackToFront(&waitable_objects_);
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere
