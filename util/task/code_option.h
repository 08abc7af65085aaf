// The enum-value option that tags an enumerator of another message's enum with the canonical
// code it stands for: extension 51971066 of `google.protobuf.EnumValueOptions`, an optional
// `util::error::Code`. Registered when the library loads, so parsing enum-value options keeps the
// option when its value is a valid code (`util::error::Code_IsValid`) and leaves any other value
// among the unknown fields.
//
//   if (options.HasExtension(util::error::code_option)) {
//     util::error::Code code = options.GetExtension(util::error::code_option);
//   }
//
// The extension is registered by hand rather than from a .proto file, because a generated enum
// `util.error.Code` would clash with util/task/codes.h.
#ifndef UTIL_TASK_CODE_OPTION_H_
#define UTIL_TASK_CODE_OPTION_H_

#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/extension_set.h"
#include "util/task/codes.h"

namespace util {
namespace error {

inline constexpr int kCodeOptionFieldNumber = 51971066;

using CodeOptionExtension = ::google::protobuf::internal::ExtensionIdentifier<
    ::google::protobuf::EnumValueOptions,
    ::google::protobuf::internal::EnumTypeTraits<Code, Code_IsValid>,
    ::google::protobuf::internal::WireFormatLite::TYPE_ENUM, /*is_packed=*/false>;

extern const CodeOptionExtension code_option;

}  // namespace error
}  // namespace util

#endif  // UTIL_TASK_CODE_OPTION_H_
