/*
 * Implements ReadOnlyFileFactory's path-changing operations as UNIMPLEMENTED refusals. The
 * single-path forms put the path in the message; for Rename, that is only the source. The bulk
 * forms build one refusal, copy it into every result slot and return it, so the call fails even
 * for an empty list.
 */
#include "file/base/readonlyfilefactory.h"

#include "absl/strings/str_cat.h"

absl::Status ReadOnlyFileFactory::Rename(absl::string_view from, absl::string_view /*to*/,
                                         const file::Options& /*options*/) {
  // The target path is not read and does not appear in the message.
  return absl::UnimplementedError(
      absl::StrCat("Rename is not implemented for read-only filesystems: ", from));
}

absl::Status ReadOnlyFileFactory::CreateDir(absl::string_view path,
                                            const file::Options& /*options*/) {
  return absl::UnimplementedError(
      absl::StrCat("CreateDir is not implemented for read-only filesystems: ", path));
}

absl::Status ReadOnlyFileFactory::Delete(absl::string_view path,
                                         const file::Options& /*options*/) {
  return absl::UnimplementedError(
      absl::StrCat("Delete is not implemented for read-only filesystems: ", path));
}

absl::Status ReadOnlyFileFactory::BulkDelete(const std::vector<absl::string_view>& paths,
                                             std::vector<absl::Status>* results,
                                             const file::Options& /*options*/) {
  const absl::Status refusal =
      absl::UnimplementedError("BulkDelete is not implemented for read-only filesystems");
  // assign replaces any earlier content, so `results` ends with exactly one entry per path. With
  // no paths it ends empty, and the call still returns the refusal.
  results->assign(paths.size(), refusal);
  return refusal;
}

absl::Status ReadOnlyFileFactory::BulkRename(const std::vector<absl::string_view>& from,
                                             const std::vector<absl::string_view>& /*to*/,
                                             std::vector<absl::Status>* results,
                                             const file::Options& /*options*/) {
  const absl::Status refusal =
      absl::UnimplementedError("BulkRename is not implemented for read-only filesystems");
  // The results are sized by `from` only; `to` is not read, so the two lists may differ in length.
  results->assign(from.size(), refusal);
  return refusal;
}
