// Sixteen-bit packing of request-trace values for compact kernel-trace annotations: an rpc id, a
// byte size (exact below 24,576, else its top four significant bits and low byte), and a name as a
// 16-bit hash whose meaning is printed once per process, so a trace reader can map hashes back.
//
//   base::ktrace::PackSizeTo16(100000) == 0x84A0   // unpacks to 98,464
//
// The shown-names bitmap and the once-flags are read and written without a lock; two threads may
// both print a name, which only duplicates a line.
#ifndef BASE_KTRACE_H_
#define BASE_KTRACE_H_

#include <cstdint>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

ABSL_DECLARE_FLAG(bool, rpc_add_ktrace_annotations);
ABSL_DECLARE_FLAG(bool, rpc_add_ktrace_clear_once);
ABSL_DECLARE_FLAG(bool, rpc_add_ktrace_set_once);

namespace base {
namespace ktrace {

unsigned PackRpcidTo16(unsigned long long id);
unsigned PackSizeTo16(unsigned size);
unsigned UnPackSizeFrom16(unsigned packed);
// The name's 16-bit hash; the first time a hash is seen (since the bitmap was last cleared) its
// name is printed to standard error and logged.
unsigned PackNameTo16(absl::string_view name);

namespace internal {
// Mirror of the `rpc_add_ktrace_annotations` flag, kept current by its change callback.
extern bool rpc_add_ktrace_annotations;
}  // namespace internal

}  // namespace ktrace
}  // namespace base

#endif  // BASE_KTRACE_H_
