// A tag that marks constructor arguments which must be string literals (or otherwise live for the
// whole process), so that the callee may keep pointers to them instead of copies.
#ifndef BASE_LITERAL_TAG_H_
#define BASE_LITERAL_TAG_H_

namespace base {
namespace internal {

struct LiteralTag {
  explicit constexpr LiteralTag() = default;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_LITERAL_TAG_H_
