// NUVIOx_CordByteSink: a byte sink that appends to an absl::Cord.
//
//   absl::Cord cord;
//   NUVIOx_CordByteSink sink(&cord);
//   position.CopyTo(&sink, n);  // large pieces are shared with the cord, small ones copied
//
// Stand-in for the sink a shared kit supplies. `Append` copies; `AppendExternalMemory` wraps the
// memory in an external cord node whose release calls `release(arg)` once the cord drops it. The
// cord must outlive the sink. Not thread-safe.
#ifndef PLATFORM_CORD_BYTE_SINK_H_
#define PLATFORM_CORD_BYTE_SINK_H_

#include <cstddef>

#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "strings/bytestream.h"

class NUVIOx_CordByteSink : public NUVIOx_strings::ByteSink {
 public:
  explicit NUVIOx_CordByteSink(absl::Cord* cord) : cord_(cord) {}

  void Append(const char* data, size_t n) override;
  void AppendExternalMemory(absl::string_view data, void* arg, void (*release)(void*)) override;
  // Below this a cord copies anyway, into its own flat nodes.
  size_t MinAppendExternalMemoryLength() const override { return 512; }

 private:
  absl::Cord* cord_;
};

#endif  // PLATFORM_CORD_BYTE_SINK_H_
