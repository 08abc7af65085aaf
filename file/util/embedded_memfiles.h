// Tables of files compiled into the library (file/memfile/file_toc.h) imported as "/memfile" files
// for as long as an object lives. Unlike the built-in registration (file/memfile/builtin.h), an
// EmbeddedMemfiles object removes its files again when it is destroyed.
//
//   EmbeddedMemfiles files;
//   if (!files.Import(my_table_create(), "/memfile/my_data")) { ... }
//   ... file::GetContents("/memfile/my_data/a/b.txt", ...) ...
#ifndef FILE_UTIL_EMBEDDED_MEMFILES_H_
#define FILE_UTIL_EMBEDDED_MEMFILES_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "file/memfile/file_toc.h"
#include "file/memfile/memfile.h"

// One registration of the in-memory store that ends with the object.
class RegisteredMemFile {
 public:
  // Registers `contents` under `name` (MemFileRegister); the bytes are not copied and must stay
  // alive while the object does.
  RegisteredMemFile(absl::string_view name, absl::string_view contents, AllowMMap allow_mmap);
  RegisteredMemFile(const RegisteredMemFile&) = delete;
  RegisteredMemFile& operator=(const RegisteredMemFile&) = delete;
  // Unregisters the name. Files still open on it stay readable until they are closed.
  ~RegisteredMemFile();

  const std::string& name() const { return name_; }

 private:
  bool registered_ = false;
  std::string name_;
};

// A set of imported tables. Not synchronised: import into and destroy an object from one thread
// at a time.
class EmbeddedMemfiles {
 public:
  EmbeddedMemfiles();
  EmbeddedMemfiles(const EmbeddedMemfiles&) = delete;
  EmbeddedMemfiles& operator=(const EmbeddedMemfiles&) = delete;
  // Unregisters every imported file, in import order.
  ~EmbeddedMemfiles();

  // Import(toc, root, DISALLOW_MMAP).
  bool Import(const FileToc* toc, const std::string& root);

  // Registers every entry of `toc` (not null) as `root` + "/" + entry name, without copying the
  // bytes. Returns false, registering nothing, when `root` does not begin with "/memfile" (only
  // those 8 bytes are compared, and the store then cleans the names). Importing a name that is
  // already registered replaces that registration.
  bool Import(const FileToc* toc, const std::string& root, AllowMMap allow_mmap);

 private:
  std::vector<std::unique_ptr<RegisteredMemFile>> files_;
};

#endif  // FILE_UTIL_EMBEDDED_MEMFILES_H_
