/*
 * Walks a compiled file table up to its null-named end entry and registers each entry's bytes in
 * the in-memory store under one shared prefix.
 */
#include "file/memfile/builtin.h"

#include <string>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/string_view.h"
#include "file/base/path.h"
#include "file/memfile/memfile.h"

namespace file {
namespace memfile {

void RegisterBuiltInFile(const char* prefix, const FileToc* toc) {
  CHECK(toc != nullptr);
  LOG(INFO) << "Registering prefix: " << "/memfile/" << prefix;
  for (const FileToc* entry = toc; entry->name != nullptr; ++entry) {
    // Joins the three pieces; e.g. prefix "translit/" and name "a/b.binarypb" give
    // "/memfile/translit/a/b.binarypb", as the test checks.
    const std::string path = file::internal::JoinPathImpl(false, {"/memfile/", prefix, entry->name});
    MemFileRegister(path, absl::string_view(entry->data, entry->size), ALLOW_MMAP);
    VLOG(1) << path;
  }
}

}  // namespace memfile
}  // namespace file
