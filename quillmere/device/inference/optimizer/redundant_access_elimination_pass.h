// `RedundantAccessEliminationPass`: removes trips through memory that repeat an earlier access.
//
// Encoders move data between values and outside buffers with loads, stores and discards; when
// several steps are recorded into one block, state stored by one step is loaded again by the
// next. Per allocation, walking the accesses in block order:
//
//   store(v) -> B; load B          the load becomes an identity (or reshape) of v      (RAW)
//   load B; load B                 the second load becomes an identity of the first    (RAR)
//   store(a) -> B; store(b) -> B   the first store is erased                           (WAW)
//   store(v) -> B; discard B       the store is erased                                 (DAW)
//
// Only accesses of exactly the same byte range interact; a partial overlap with a write stops
// the search for that access. A read resolves only when both sides have the same data type and
// quantisation and the stored value fills the range: bytes stored under one type and loaded
// under another (packed state does this) stay in memory, as does a scalar broadcast.
#ifndef QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_REDUNDANT_ACCESS_ELIMINATION_PASS_H_
#define QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_REDUNDANT_ACCESS_ELIMINATION_PASS_H_

#include <cstdint>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/ir/block.h"
#include "quillmere/device/inference/ir/command.h"
#include "quillmere/device/inference/ir/value.h"
#include "quillmere/device/inference/optimizer/block_pass.h"

namespace quillmere {
namespace device {
namespace inference {

class RedundantAccessEliminationPass : public BlockPass {
 public:
  // Errors of erasing, replacing and the identity or reshape builders are returned (the block is
  // left as far as the pass got). Accesses that cannot be resolved are not errors.
  absl::Status Run(Block* block) override;

  // Appends a command that defines the existing value `target` from `source`: an identity when
  // the shapes are equal, else a reshape. The builder's error is returned.
  static absl::StatusOr<Command*> AppendIdentityCommand(Block* block, Value* source,
                                                        Value* target);

 private:
  enum AccessKind : uint8_t { kRead = 0, kWrite = 1, kDiscard = 2 };

  // One load, store or discard, linked to the accesses of the same allocation.
  struct Access {
    // Replaced by its identity when a read resolves; null once erased.
    Command* command = nullptr;
    // The range accessed; null once the access no longer touches memory.
    Buffer* buffer = nullptr;
    AccessKind kind = kRead;
    int32_t prev = -1;
    int32_t next = -1;
  };

  struct AllocationLink {
    int32_t first = -1;
    int32_t last = -1;
  };

  void BuildAccessTable(Block* block);
  absl::Status EliminateAccesses(Block* block);
  // Looks back from `accesses_[index]` and resolves it against the first earlier access of the
  // same range, if the pair allows it.
  absl::Status ResolveAccess(Block* block, int32_t index);

  absl::Status ResolveRAW(Block* block, Access* write, Access* read);
  absl::Status ResolveRAR(Block* block, Access* first, Access* read);
  absl::Status ResolveWAW(Block* block, Access* first, Access* write);
  absl::Status ResolveDAW(Block* block, Access* write, Access* discard);

  std::vector<Access> accesses_;
  // Keyed by the root buffer of each accessed range.
  absl::flat_hash_map<Buffer*, AllocationLink> allocations_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_OPTIMIZER_REDUNDANT_ACCESS_ELIMINATION_PASS_H_
