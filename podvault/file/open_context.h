// One open request of the storage and the openers that carry it out.
//
// An `OpenContext` holds what the storage resolved for a URI: its backend and the transforms its
// fragment names. The `ChainTransformsFor...` operations lay the transforms over a backend stream
// (the last named directly on the backend's stream, the first named outermost) and return every
// layer; the openers open the backend's stream and chain it in one call.
//
//   OpenContext context(&storage, backend, &transforms, uri);
//   absl::StatusOr<std::unique_ptr<InputStream>> stream = ReadStreamOpener().Open(context);
//
// A context does not own the storage, backend or transforms, which must outlive it. Contexts and
// openers hold no mutable state.
#ifndef PODVAULT_FILE_OPEN_CONTEXT_H_
#define PODVAULT_FILE_OPEN_CONTEXT_H_

#include <memory>
#include <vector>

#include "absl/status/statusor.h"
#include "podvault/file/backend.h"
#include "podvault/file/streams.h"
#include "podvault/file/transform.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace podvault {

class FileStorage;

class OpenContext {
 public:
  using Uri = search_common::vorpex_uri::Uri;

  OpenContext(const FileStorage* file_storage, const Backend* backend,
              const std::vector<const Transform*>* transforms, Uri uri);

  const FileStorage* file_storage() const { return file_storage_; }
  const Backend* backend() const { return backend_; }
  Uri uri() const { return uri_; }
  bool HasTransforms() const { return !transforms_->empty(); }

  // Wraps `stream` (the backend's) in the context's transforms and moves the outermost stream
  // into `*result`. Returns the layers, outermost first and the backend's stream last; they are
  // views into the chain that `*result` owns. A failing wrap returns its error and destroys every
  // stream made so far.
  absl::StatusOr<std::vector<InputStream*>> ChainTransformsForRead(
      std::unique_ptr<InputStream> stream, std::unique_ptr<InputStream>* result) const;
  absl::StatusOr<std::vector<RandomAccessFile*>> ChainTransformsForRandomRead(
      std::unique_ptr<RandomAccessFile> stream, std::unique_ptr<RandomAccessFile>* result) const;
  absl::StatusOr<std::vector<OutputStream*>> ChainTransformsForWrite(
      std::unique_ptr<OutputStream> stream, std::unique_ptr<OutputStream>* result) const;
  absl::StatusOr<std::vector<OutputStream*>> ChainTransformsForAppend(
      std::unique_ptr<OutputStream> stream, std::unique_ptr<OutputStream>* result) const;

 private:
  template <typename Stream, typename WrapFunction>
  absl::StatusOr<std::vector<Stream*>> ChainTransforms(std::unique_ptr<Stream> stream,
                                                       std::unique_ptr<Stream>* result,
                                                       WrapFunction wrap) const;

  const FileStorage* file_storage_;
  const Backend* backend_;
  const std::vector<const Transform*>* transforms_;
  Uri uri_;
};

// Opens the context's URI with its backend and chains its transforms.
template <typename T>
class Opener {
 public:
  virtual ~Opener() = default;
  virtual absl::StatusOr<std::unique_ptr<T>> Open(const OpenContext& context) const = 0;
};

class ReadStreamOpener : public Opener<InputStream> {
 public:
  absl::StatusOr<std::unique_ptr<InputStream>> Open(const OpenContext& context) const override;
};

class RandomAccessFileOpener : public Opener<RandomAccessFile> {
 public:
  absl::StatusOr<std::unique_ptr<RandomAccessFile>> Open(const OpenContext& context) const override;
};

class WriteStreamOpener : public Opener<OutputStream> {
 public:
  absl::StatusOr<std::unique_ptr<OutputStream>> Open(const OpenContext& context) const override;
};

class AppendStreamOpener : public Opener<OutputStream> {
 public:
  absl::StatusOr<std::unique_ptr<OutputStream>> Open(const OpenContext& context) const override;
};

// Maps the file; a context with transforms is Unavailable
// "Transforms incompatible with memory regions".
class ReadOnlyMemoryRegionOpener : public Opener<ReadOnlyMemoryRegion> {
 public:
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> Open(
      const OpenContext& context) const override;
};

}  // namespace podvault

#endif  // PODVAULT_FILE_OPEN_CONTEXT_H_
