/*
 * Joins the platform resource directory, the bundle directory, the name and the type into one file
 * path.
 */
#include "api/translate_resource_bundle.h"

#include "absl/strings/str_cat.h"
#include "platform/settings.h"

std::string NVOTranslateResourcePath(absl::string_view name, absl::string_view type) {
  return absl::StrCat(NVOGetPlatformSettings().resourceDirectory,
                      "/NuvioTranslate_resource.bundle/", name, ".", type);
}
