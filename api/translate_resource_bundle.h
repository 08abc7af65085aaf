// Where the translator finds the files it ships with: the model profile and the rapid-response
// defaults live in the directory "NuvioTranslate_resource.bundle" under the platform's resource
// directory (settings.h).
//
//   std::string path = NVOTranslateResourcePath("profiles_r29", "json");
//
// Thread-safe; the resource directory is read from the settings on every call.
#ifndef API_TRANSLATE_RESOURCE_BUNDLE_H_
#define API_TRANSLATE_RESOURCE_BUNDLE_H_

#include <string>

#include "absl/strings/string_view.h"

// "<resource directory>/NuvioTranslate_resource.bundle/<name>.<type>". The file may not exist.
std::string NVOTranslateResourcePath(absl::string_view name, absl::string_view type);

#endif  // API_TRANSLATE_RESOURCE_BUNDLE_H_
