/*
 * Holds the process-wide store driver in an atomic pointer that the "mem" module initialiser sets
 * once; the registration functions forward to it and stop the process if it is missing, while
 * unregistering and listing treat its absence as an empty store. The stand-alone file constructors
 * never touch the store, and DefaultStatProto supplies the status a registered file reports until
 * SetStat overrides it.
 */
#include "file/memfile/memfile.h"

#include <atomic>

#include "absl/log/check.h"
#include "base/vorpex_initializer.h"
#include "file/base/file_factory.h"
#include "file/memfile/memfile_factory.h"
#include "file/memfile/memfile_kinds.h"

namespace {

// Set once by the module initialiser "mem" and never reset.
std::atomic<MemFileFactory*> mem_file_factory{nullptr};

}  // namespace

void RegisterNewMemFileFactory() {
  // Comparing the atomic loads it; a second driver for the same paths is refused by stopping the
  // process.
  CHECK(mem_file_factory == nullptr)
      << "mem_file_factory already registered. Did you call InitVorpex already?";
  auto* factory = new MemFileFactory();
  // Stored before the FileFactory registration, so the pointer is already set when that
  // registration returns.
  mem_file_factory.store(factory);
  FileFactory::RegisterFactory(factory, FileFactory::mem_file);
}

REGISTER_MODULE_INITIALIZER(mem, RegisterNewMemFileFactory());
REGISTER_MODULE_INITIALIZER_SEQUENCE(mem, file);

void MemFileRegister(absl::string_view name, absl::string_view contents, AllowMMap allow_mmap) {
  CHECK(mem_file_factory != nullptr) << " Did you call InitVorpex()?";
  // The name is cleaned before RegisterFile checks the "/memfile" prefix, so a name without it is
  // logged by the cleaner and then stops the process in RegisterFile.
  mem_file_factory.load()->RegisterFile(new MemFileFactory::BufferedFileContents(
      memfile_internal::CleanMemFileName(name), contents, allow_mmap));
}

void CordMemFileRegister(absl::string_view name, const absl::Cord& contents) {
  CHECK(mem_file_factory != nullptr) << " Did you call InitVorpex()?";
  mem_file_factory.load()->RegisterFile(
      new MemFileFactory::CordFileContents(memfile_internal::CleanMemFileName(name), contents));
}

bool MemFileUnregister(absl::string_view name) {
  MemFileFactory* factory = mem_file_factory.load();
  // Returns false rather than stopping when no store exists, unlike the register calls.
  return factory != nullptr && factory->UnregisterFile(name);
}

std::vector<std::string> ListMemFiles() {
  MemFileFactory* factory = mem_file_factory.load();
  if (factory == nullptr) return {};
  return factory->ListFiles();
}

// None of these constructors registers anything; the caller owns the returned file.
File* StringFile(absl::string_view name, absl::string_view contents, AllowMMap allow_mmap) {
  return new MemFile(name, contents, allow_mmap);
}

File* MemBlockFile(absl::string_view name, const NUVIOx_strings::MemBlock* block,
                   Ownership ownership, AllowMMap allow_mmap) {
  return new MemFile(name, block, ownership, allow_mmap);
}

File* DataBufferFile(absl::string_view name, const DataBuffer* buffer) {
  return new DataBufFile(name, buffer);
}

File* CordFile(absl::string_view name, const absl::Cord& contents) {
  return new CordMemFile(name, contents);
}

File* MutableStringFile(absl::string_view name, std::string* contents, Ownership ownership,
                        AllowMMap allow_mmap) {
  return new MutableStrFile(name, contents, ownership, allow_mmap);
}

File* MutableMemoryFile(absl::string_view name, char* buffer, int64_t size, Ownership ownership,
                        AllowMMap allow_mmap) {
  return new MutableStrFile(name, buffer, size, ownership, allow_mmap);
}

namespace file {
namespace memfile {

tech::file::StatProto DefaultStatProto(int64_t length) {
  tech::file::StatProto stat;
  stat.set_version("0");
  stat.set_length(length);
  stat.set_file_type(tech::file::FILE);
  stat.set_immutable(false);
  stat.set_protected_(false);
  stat.set_sticky(false);
  stat.set_owner("");
  stat.set_group("");
  stat.set_encoding("");
  // Every field is set explicitly so each one is present in the message, not just defaulted.
  stat.set_mode(0666);
  stat.set_write_quantum(0);
  stat.set_mtime_nsecs(0);
  return stat;
}

}  // namespace memfile
}  // namespace file
