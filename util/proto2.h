// The protocol-buffer library under the name `proto2`: `proto2::Arena`,
// `proto2::RepeatedPtrField`, `proto2::io::CodedInputStream` and the like are the library's
// `google::protobuf` names. `proto2::bridge::MessageSet` is our own message set
// (compat/proto2/bridge/message_set.proto).
//
// `proto2` is a real namespace with a using-directive rather than a namespace alias, because
// GoogleTest declares `namespace proto2 { class MessageLite; }` and an alias would clash with it.
// That forward declaration also means that in a file that includes GoogleTest, `proto2::MessageLite`
// names GoogleTest's incomplete class: spell it `google::protobuf::MessageLite` there.
#ifndef UTIL_PROTO2_H_
#define UTIL_PROTO2_H_

namespace google {
namespace protobuf {}
}  // namespace google

namespace proto2 {
using namespace ::google::protobuf;  // NOLINT(build/namespaces)
}  // namespace proto2

#endif  // UTIL_PROTO2_H_
