// The protocol-buffer library under the name `proto2`: `proto2::MessageLite`, `proto2::Arena`,
// `proto2::RepeatedPtrField`, `proto2::bridge::MessageSet` and the like are the library's
// `google::protobuf` names. Include this header wherever code spells a `proto2::` name.
#ifndef UTIL_PROTO2_H_
#define UTIL_PROTO2_H_

namespace google {
namespace protobuf {}
}  // namespace google

namespace proto2 = ::google::protobuf;

#endif  // UTIL_PROTO2_H_
