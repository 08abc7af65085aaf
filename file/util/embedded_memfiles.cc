/*
 * Ties in-memory store registrations to object lifetimes. Each RegisteredMemFile registers one
 * name when it is built and unregisters it when it is destroyed. Import walks a table that ends
 * with a null-name entry, builds one such object per entry under `root`, and keeps them in files_
 * until the EmbeddedMemfiles object goes away.
 */
#include "file/util/embedded_memfiles.h"

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "file/base/path.h"

RegisteredMemFile::RegisteredMemFile(absl::string_view name, absl::string_view contents,
                                     AllowMMap allow_mmap)
    : name_(name) {
  MemFileRegister(name_, contents, allow_mmap);
  // Set only after MemFileRegister returns, so the destructor unregisters only a name that was
  // registered.
  registered_ = true;
}

RegisteredMemFile::~RegisteredMemFile() {
  if (registered_) MemFileUnregister(name_);
}

EmbeddedMemfiles::EmbeddedMemfiles() = default;

EmbeddedMemfiles::~EmbeddedMemfiles() {
  // Resetting each entry in turn unregisters the files front to back, which is their import order.
  for (std::unique_ptr<RegisteredMemFile>& file : files_) file.reset();
}

bool EmbeddedMemfiles::Import(const FileToc* toc, const std::string& root) {
  return Import(toc, root, DISALLOW_MMAP);
}

bool EmbeddedMemfiles::Import(const FileToc* toc, const std::string& root,
                              AllowMMap allow_mmap) {
  CHECK(toc != nullptr);
  // The check runs before any registration, so a rejected root leaves files_ and the store
  // unchanged.
  if (!absl::StartsWith(root, "/memfile")) {
    LOG(ERROR) << "Embedded memfile path not anchored at /memfile:" << root;
    return false;
  }
  // The null-name terminator is never registered, so a table holding only the terminator registers
  // nothing and still returns true.
  for (const FileToc* entry = toc; entry->name != nullptr; ++entry) {
    const std::string path = file::JoinPath(root, entry->name);
    VLOG(1) << "Registering memfile " << path;
    files_.push_back(std::make_unique<RegisteredMemFile>(
        path, absl::string_view(entry->data, entry->size), allow_mmap));
  }
  return true;
}
