// Verified flatbuffer files, read in place.
//
// A `FlatBufferFile<T>` holds one flatbuffer whose root table is a T: a pointer to the root and a
// release callback that owns whatever keeps the bytes alive (a read-only memory mapping, an owned
// string, a builder's detached buffer, a share of another file, or nothing when the caller keeps
// the bytes). The file is immutable once made; every table pointer read from `root()` is valid
// exactly as long as the file (for a share group, as long as any member of the group).
//
//   ASSIGN_OR_RETURN(std::unique_ptr<FlatBufferFile<PipelineDef>> file,
//                    FlatBufferFile<PipelineDef>::LoadFile("QIPE", path));
//   const PipelineDef* pipeline = file->root();
//
// Checked loads (`LoadFile`, `WrapBuffer`, `FromString`) refuse, with INVALID_ARGUMENT, a buffer of
// fewer than 16 bytes ("Provided serialized flatbuffer buffer is too small to be legit at
// size=N"), one whose bytes 4 to 7 differ from the identifier when one is given ("Provided
// serialized buffer does not contain the expected type; magic bytes mismatch (expected ID)"), and
// one that the FlatBuffers verifier of T rejects ("FlatBuffer failed to verify as expected type;
// possibly corrupt input"); no table of a refused buffer is ever read. `LoadFile` adds NOT_FOUND
// when the path cannot be stat'ed, UNAVAILABLE when it cannot be opened or mapped (an empty file
// among them). After any failure nothing stays mapped or open.
//
// `Create`, `Wrap` and `CreateWithBackingBuffer` check nothing: they wrap a root that is already
// known to be valid, such as a table of a verified file.
//
// Thread-safety: a file may be read from any number of threads. Members of a share group share
// ownership through a thread-safe count and may be destroyed on different threads.
#ifndef QUILLMERE_DEVICE_BASE_FLATBUFFER_FILE_H_
#define QUILLMERE_DEVICE_BASE_FLATBUFFER_FILE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "absl/types/span.h"
#include "flatbuffers/flatbuffers.h"
#include "util/task/status_builder.h"

namespace quillmere {
namespace device {

// The untyped holder of a verified flatbuffer; see the file comment. Made only through the
// static factories of `FlatBufferFile<T>`.
class FlatBufferFileBase {
 public:
  // Owns, by capture, whatever keeps the bytes alive; destroying it frees that. May be empty.
  using ReleaseCallback = std::function<void()>;
  // Whether the verifier's buffer holds a valid root of the expected type; `identifier` is null
  // when no file identifier is checked.
  using VerifierFn = bool (*)(const char* identifier, flatbuffers::Verifier* verifier);

  FlatBufferFileBase(const FlatBufferFileBase&) = delete;
  FlatBufferFileBase& operator=(const FlatBufferFileBase&) = delete;
  // Runs the release callback once, then destroys it (and what it owns).
  virtual ~FlatBufferFileBase();

 protected:
  FlatBufferFileBase() = default;

  // Each of these acts on a freshly constructed object.
  // Stores the root and the callback; checks nothing.
  absl::Status Create(const void* root, ReleaseCallback release);
  // `Create` with a callback that frees nothing: the caller keeps the bytes.
  absl::Status Wrap(const void* root);
  // `Create` with a callback that owns `buffer`, into which `root` points.
  absl::Status CreateWithBackingBuffer(const void* root, flatbuffers::DetachedBuffer buffer);
  // The checked load: size, identifier, verifier; on success takes over `release`. On failure
  // `release` is destroyed when this returns, freeing what it owns.
  absl::Status FromBuffer(const absl::optional<std::string>& identifier,
                          absl::Span<const uint8_t> bytes, ReleaseCallback release,
                          VerifierFn verifier);
  // `FromBuffer` over bytes that the caller keeps alive and unchanged for the file's life.
  absl::Status WrapBuffer(const absl::optional<std::string>& identifier,
                          absl::Span<const uint8_t> bytes, VerifierFn verifier);
  // `FromBuffer` over `data`, which the file takes over.
  absl::Status FromString(const absl::optional<std::string>& identifier, std::string data,
                          VerifierFn verifier);
  // Maps `path` read-only and private and runs `FromBuffer` over the mapping, which the file
  // then owns. The descriptor is closed before this returns.
  absl::Status LoadFile(const absl::optional<std::string>& identifier, absl::string_view path,
                        VerifierFn verifier);

  const void* root_pointer() const { return root_; }

 private:
  const void* root_ = nullptr;
  ReleaseCallback release_;
};

// The typed file of root table T (a FlatBuffers-generated table with `Verify`).
template <typename T>
class FlatBufferFile final : public FlatBufferFileBase {
 public:
  using FilePtr = std::unique_ptr<FlatBufferFile<T>>;

  // The root table; never null for a file made by a factory.
  const T* root() const { return static_cast<const T*>(root_pointer()); }

  // A file over `root`, kept alive by `release`. Never fails.
  static absl::StatusOr<FilePtr> Create(const T* root, ReleaseCallback release) {
    FilePtr file(new FlatBufferFile<T>());
    absl::Status status = file->FlatBufferFileBase::Create(root, std::move(release));
    if (!status.ok()) return util::StatusBuilder(std::move(status));
    return file;
  }

  // A file over `root`, whose bytes the caller keeps alive. Never fails.
  static absl::StatusOr<FilePtr> Wrap(const T* root) {
    FilePtr file(new FlatBufferFile<T>());
    absl::Status status = file->FlatBufferFileBase::Wrap(root);
    if (!status.ok()) return util::StatusBuilder(std::move(status));
    return file;
  }

  // A file over `root`, which points into `buffer`; the file owns the buffer. Never fails.
  static absl::StatusOr<FilePtr> CreateWithBackingBuffer(const T* root,
                                                         flatbuffers::DetachedBuffer buffer) {
    FilePtr file(new FlatBufferFile<T>());
    absl::Status status = file->FlatBufferFileBase::CreateWithBackingBuffer(root, std::move(buffer));
    if (!status.ok()) return util::StatusBuilder(std::move(status));
    return file;
  }

  // Maps and verifies the file at `path`.
  static absl::StatusOr<FilePtr> LoadFile(const absl::optional<std::string>& identifier,
                                          absl::string_view path) {
    FilePtr file(new FlatBufferFile<T>());
    absl::Status status = file->FlatBufferFileBase::LoadFile(identifier, path, &VerifierFnT);
    if (!status.ok()) return util::StatusBuilder(std::move(status));
    return file;
  }

  // Verifies `bytes`, which the caller keeps alive and unchanged for the file's life.
  static absl::StatusOr<FilePtr> WrapBuffer(const absl::optional<std::string>& identifier,
                                            absl::Span<const uint8_t> bytes) {
    FilePtr file(new FlatBufferFile<T>());
    absl::Status status = file->FlatBufferFileBase::WrapBuffer(identifier, bytes, &VerifierFnT);
    if (!status.ok()) return util::StatusBuilder(std::move(status));
    return file;
  }

  // Takes `data` over and verifies it.
  static absl::StatusOr<FilePtr> FromString(const absl::optional<std::string>& identifier,
                                            std::string data) {
    FilePtr file(new FlatBufferFile<T>());
    absl::Status status =
        file->FlatBufferFileBase::FromString(identifier, std::move(data), &VerifierFnT);
    if (!status.ok()) return util::StatusBuilder(std::move(status));
    return file;
  }

  // `count` files over the root of `file`, sharing ownership of it: it is destroyed when the last
  // member goes, or at once when `count` is 0 or less (an empty list is returned then). Members
  // may be destroyed in any order, on any thread.
  static absl::StatusOr<std::vector<FilePtr>> CreateShareGroup(FilePtr file, int count) {
    std::shared_ptr<const FlatBufferFile<T>> shared(std::move(file));
    std::vector<FilePtr> group;
    if (count > 0) group.reserve(count);
    for (int i = 0; i < count; ++i) {
      absl::StatusOr<FilePtr> member = Create(shared->root(), [shared] {});
      if (!member.ok()) return util::StatusBuilder(member.status());
      group.push_back(*std::move(member));
    }
    return group;
  }

  // The verifier function of T: FlatBuffers' whole-buffer verification from offset 0, checking
  // the identifier at bytes 4 to 7 when one is given.
  static bool VerifierFnT(const char* identifier, flatbuffers::Verifier* verifier) {
    return verifier->VerifyBuffer<T>(identifier);
  }

 private:
  FlatBufferFile() = default;
};

}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_BASE_FLATBUFFER_FILE_H_
