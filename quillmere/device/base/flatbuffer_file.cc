#include "quillmere/device/base/flatbuffer_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "absl/log/log.h"
#include "quillmere/device/base/move_on_copy.h"

namespace quillmere {
namespace device {
namespace {

// The smallest buffer accepted: a root offset, an identifier, and room for a table.
constexpr size_t kMinimumBufferSize = 16;

// The system's text for `error_number`; thread-safe, unlike `strerror`.
std::string ErrorText(int error_number) {
  char buffer[256];
  return strerror_r(error_number, buffer, sizeof(buffer));
}

// An open descriptor and the size of its file; closed on destruction.
class FileDescriptor {
 public:
  FileDescriptor(int fd, size_t size) : fd_(fd), size_(size) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(fd_); }

  int fd() const { return fd_; }
  size_t size() const { return size_; }

 private:
  int fd_;
  size_t size_;
};

// A read-only mapping; unmapped on destruction.
class MappedFile {
 public:
  MappedFile(void* address, size_t length) : address_(address), length_(length) {}
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (munmap(address_, length_) != 0) {
      LOG(WARNING) << "Unable to unmap file: " << ErrorText(errno);
    }
  }

  absl::Span<const uint8_t> bytes() const {
    return absl::Span<const uint8_t>(static_cast<const uint8_t*>(address_), length_);
  }

 private:
  void* address_;
  size_t length_;
};

}  // namespace

FlatBufferFileBase::~FlatBufferFileBase() {
  if (release_) {
    release_();
    // Swapping an empty-bodied callback in first means what the old one owns is freed while this
    // object still holds a callable, never a half-destroyed one.
    ReleaseCallback old = std::exchange(release_, [] {});
  }
}

absl::Status FlatBufferFileBase::Create(const void* root, ReleaseCallback release) {
  root_ = root;
  release_ = std::move(release);
  return absl::OkStatus();
}

absl::Status FlatBufferFileBase::Wrap(const void* root) { return Create(root, [] {}); }

absl::Status FlatBufferFileBase::CreateWithBackingBuffer(const void* root,
                                                         flatbuffers::DetachedBuffer buffer) {
  return Create(root, [owned = move_on_copy<flatbuffers::DetachedBuffer>(std::move(buffer))] {});
}

absl::Status FlatBufferFileBase::FromBuffer(const absl::optional<std::string>& identifier,
                                            absl::Span<const uint8_t> bytes,
                                            ReleaseCallback release, VerifierFn verifier) {
  if (bytes.size() < kMinimumBufferSize) {
    return util::InvalidArgumentErrorBuilder()
           << "Provided serialized flatbuffer buffer is too small to be legit at size="
           << bytes.size();
  }
  if (identifier.has_value() &&
      strncmp(reinterpret_cast<const char*>(bytes.data()) + 4, identifier->c_str(),
              flatbuffers::kFileIdentifierLength) != 0) {
    return util::InvalidArgumentErrorBuilder()
           << "Provided serialized buffer does not contain the expected type; magic bytes "
              "mismatch (expected "
           << *identifier << ")";
  }
  // The verifier asserts on buffers of 2 GiB or more, which no valid flatbuffer can be.
  const bool verifiable_size = bytes.size() < FLATBUFFERS_MAX_BUFFER_SIZE;
  flatbuffers::Verifier flatbuffer_verifier(bytes.data(), verifiable_size ? bytes.size() : 0,
                                            flatbuffers::Verifier::Options());
  if (!verifiable_size ||
      !verifier(identifier.has_value() ? identifier->c_str() : nullptr, &flatbuffer_verifier)) {
    return util::InvalidArgumentErrorBuilder()
           << "FlatBuffer failed to verify as expected type; possibly corrupt input";
  }
  root_ = bytes.data() + flatbuffers::ReadScalar<flatbuffers::uoffset_t>(bytes.data());
  release_ = std::move(release);
  return absl::OkStatus();
}

absl::Status FlatBufferFileBase::WrapBuffer(const absl::optional<std::string>& identifier,
                                            absl::Span<const uint8_t> bytes,
                                            VerifierFn verifier) {
  return util::StatusBuilder(FromBuffer(identifier, bytes, [] {}, verifier));
}

absl::Status FlatBufferFileBase::FromString(const absl::optional<std::string>& identifier,
                                            std::string data, VerifierFn verifier) {
  // Held through a pointer so that the bytes never move, whatever the callback does with its
  // captures (a short string keeps its bytes inside the string object).
  auto owned = std::make_shared<const std::string>(std::move(data));
  absl::Span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(owned->data()), owned->size());
  return util::StatusBuilder(FromBuffer(identifier, bytes, [owned] {}, verifier));
}

absl::Status FlatBufferFileBase::LoadFile(const absl::optional<std::string>& identifier,
                                          absl::string_view path, VerifierFn verifier) {
  const std::string path_string(path);
  struct stat file_stat;
  if (stat(path_string.c_str(), &file_stat) != 0) {
    return util::NotFoundErrorBuilder()
           << "Unable to stat file " << path_string << ": " << ErrorText(errno);
  }
  const int fd = open(path_string.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return util::UnavailableErrorBuilder()
           << "Unable to open file " << path_string << ": " << ErrorText(errno);
  }
  std::unique_ptr<MappedFile> mapped_file;
  {
    // The size of what was opened, not of what the path named at the `stat` above: the path may
    // have been replaced in between.
    struct stat opened_stat;
    const size_t size = fstat(fd, &opened_stat) == 0 && opened_stat.st_size > 0
                            ? static_cast<size_t>(opened_stat.st_size)
                            : 0;
    FileDescriptor descriptor(fd, size);
    // An empty file has nothing to map; mmap refuses a length of 0 the same way.
    void* address = descriptor.size() == 0
                        ? MAP_FAILED
                        : mmap(nullptr, descriptor.size(), PROT_READ, MAP_PRIVATE,
                               descriptor.fd(), 0);
    if (address == MAP_FAILED) {
      return util::UnavailableErrorBuilder()
             << "Mapping failed on file (ensure uncompressed): " << path_string;
    }
    mapped_file = std::make_unique<MappedFile>(address, descriptor.size());
  }  // The descriptor closes here; the mapping stays valid without it.
  const absl::Span<const uint8_t> bytes = mapped_file->bytes();
  std::shared_ptr<MappedFile> mapping(std::move(mapped_file));
  return util::StatusBuilder(FromBuffer(identifier, bytes, [mapping] {}, verifier));
}

}  // namespace device
}  // namespace quillmere
