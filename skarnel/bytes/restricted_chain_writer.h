// RestrictedChainWriter: a writer that appends to a `Chain` it owns.
//
// Its window is always the free room at the end of the chain (the chain's size already counts
// the whole window); the unwritten part is given back before anything else touches the chain,
// and on `Close()`, after which `dest()` holds exactly the bytes written. Chains and cords are
// appended by sharing their blocks, not by copying.
//
//   RestrictedChainWriter writer;
//   writer.Write("header");
//   writer.Write(std::move(large_chain));
//   writer.Close();
//   Chain result = std::move(writer.dest());
//
// The writer fails only when its position would overflow 64 bits.
//
// Thread-safety: a writer is used by one thread at a time.
#ifndef SKARNEL_BYTES_RESTRICTED_CHAIN_WRITER_H_
#define SKARNEL_BYTES_RESTRICTED_CHAIN_WRITER_H_

#include <cstddef>
#include <cstdint>

#include "absl/strings/cord.h"
#include "skarnel/base/chain.h"
#include "skarnel/bytes/writer.h"

namespace skarnel {

class RestrictedChainWriter : public Writer {
 public:
  RestrictedChainWriter() = default;
  RestrictedChainWriter(const RestrictedChainWriter&) = delete;
  RestrictedChainWriter& operator=(const RestrictedChainWriter&) = delete;

  // The chain written to. Its end holds the unwritten window until the writer is closed.
  Chain& dest() { return dest_; }
  const Chain& dest() const { return dest_; }

  bool PushSlow(size_t min_length, size_t recommended_length) override;
  using Writer::WriteSlow;
  bool WriteSlow(const Chain& src) override;
  bool WriteSlow(Chain&& src) override;
  bool WriteSlow(const absl::Cord& src) override;
  bool WriteSlow(absl::Cord&& src) override;
  bool WriteZerosSlow(uint64_t length) override;

 protected:
  void Done() override;
  // Also gives the unwritten room back, so that the chain never holds bytes nobody wrote.
  void OnFail() override;

 private:
  // Gives the unwritten room back to the chain and drops the window.
  void SyncBuffer();
  // Takes the chain's free room at its end as the window.
  void MakeBuffer(size_t min_length = 0, size_t recommended_length = 0);
  // Appends `src` (a chain, cord or chain of zeros) of `size` bytes after the written bytes.
  template <typename Src>
  bool WriteInternal(Src&& src, uint64_t size);

  Chain dest_;
};

}  // namespace skarnel

#endif  // SKARNEL_BYTES_RESTRICTED_CHAIN_WRITER_H_
