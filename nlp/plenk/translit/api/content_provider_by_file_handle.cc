/*
 * Looks up a model file by name in its copied map of file handles and exposes the handle's bytes
 * as a view. A missing name or a null handle gives an empty view.
 */
#include "nlp/plenk/translit/api/content_provider_by_file_handle.h"

namespace translit {
namespace api {

ContentProviderByFileHandle::ContentProviderByFileHandle(const ResourceToFileHandleMap& handles)
    : handles_(handles) {}

ContentProviderByFileHandle::~ContentProviderByFileHandle() = default;

absl::string_view ContentProviderByFileHandle::GetContent(absl::string_view name) const {
  auto it = handles_.find(name);
  if (it == handles_.end() || it->second == nullptr) return absl::string_view();
  return absl::string_view(it->second->data(), it->second->length());
}

}  // namespace api
}  // namespace translit
