/*
 * Default bodies for every direction of a Transform. Each returns Unimplemented naming its
 * direction and leaves the output pointer unset. The stream passed by value is destroyed on
 * return, so a subclass overrides only the directions it supports.
 */
#include "podvault/file/transform.h"

namespace podvault {

absl::Status Transform::WrapForWrite(const Uri&, std::unique_ptr<OutputStream>,
                                     std::unique_ptr<OutputStream>*) const {
  return absl::UnimplementedError("WrapForWrite unimplemented");
}

absl::Status Transform::WrapForAppend(const Uri&, std::unique_ptr<OutputStream>,
                                      std::unique_ptr<OutputStream>*) const {
  return absl::UnimplementedError("WrapForAppend unimplemented");
}

absl::Status Transform::WrapForRead(const Uri&, std::unique_ptr<InputStream>,
                                    std::unique_ptr<InputStream>*) const {
  return absl::UnimplementedError("WrapForRead unimplemented");
}

absl::Status Transform::WrapForRandomRead(const Uri&, std::unique_ptr<RandomAccessFile>,
                                          std::unique_ptr<RandomAccessFile>*) const {
  return absl::UnimplementedError("WrapForRandomRead unimplemented");
}

}  // namespace podvault
