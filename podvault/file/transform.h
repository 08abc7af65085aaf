// A named stream filter that the storage lays over a backend's stream.
//
// A URI asks for transforms in its fragment ("file:/m/a.bin#transform=gz+check",
// lite_transform_fragments.h); `FileStorage` (file_storage.h) looks the names up in its registry
// and wraps the backend's stream, the first name being the outermost layer. A transform takes
// ownership of the stream it wraps and stores a wrapping stream that owns it. A direction that a
// transform does not override fails with Unimplemented "<WrapFor...> unimplemented" and destroys
// the stream it was given. Transforms are const and stateless, usable from any thread.
#ifndef PODVAULT_FILE_TRANSFORM_H_
#define PODVAULT_FILE_TRANSFORM_H_

#include <memory>

#include "absl/status/status.h"
#include "podvault/file/streams.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace podvault {

class Transform {
 public:
  using Uri = search_common::vorpex_uri::Uri;

  virtual absl::Status WrapForWrite(const Uri& uri, std::unique_ptr<OutputStream> stream,
                                    std::unique_ptr<OutputStream>* wrapped) const;
  virtual absl::Status WrapForAppend(const Uri& uri, std::unique_ptr<OutputStream> stream,
                                     std::unique_ptr<OutputStream>* wrapped) const;
  virtual absl::Status WrapForRead(const Uri& uri, std::unique_ptr<InputStream> stream,
                                   std::unique_ptr<InputStream>* wrapped) const;
  virtual absl::Status WrapForRandomRead(const Uri& uri, std::unique_ptr<RandomAccessFile> stream,
                                         std::unique_ptr<RandomAccessFile>* wrapped) const;

  virtual ~Transform() = default;
};

}  // namespace podvault

#endif  // PODVAULT_FILE_TRANSFORM_H_
