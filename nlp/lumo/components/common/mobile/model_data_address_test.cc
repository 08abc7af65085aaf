/*
 * Checks that address text resolves only to ranges covered by a live registration, and that any
 * text other than SimplePtoa's exact output is refused.
 */
#include "nlp/lumo/components/common/mobile/model_data_address.h"

#include <memory>

#include "absl/strings/ascii.h"

#include "gtest/gtest.h"

namespace nlp_lumo {
namespace mobile {
namespace {

TEST(ModelDataAddressTest, ResolvesOnlyRangesInsideALiveRegistration) {
  const char bytes[16] = "abcdefghijklmno";
  auto registration = std::make_unique<ModelDataRegistration>(bytes + 4, 8);
  const std::string address = SimplePtoa(bytes + 4);

  EXPECT_EQ(ResolveModelDataAddress(address, 8), bytes + 4);
  // A zero-byte range at the span start still resolves.
  EXPECT_EQ(ResolveModelDataAddress(address, 0), bytes + 4);
  EXPECT_EQ(ResolveModelDataAddress(SimplePtoa(bytes + 6), 6), bytes + 6);
  EXPECT_EQ(ResolveModelDataAddress(address, 9), nullptr) << "past the end of the span";
  EXPECT_EQ(ResolveModelDataAddress(SimplePtoa(bytes), 4), nullptr) << "before the span";
  // Offset 6 lies inside the span, but the huge size must be refused without the end wrapping
  // around.
  EXPECT_EQ(ResolveModelDataAddress(SimplePtoa(bytes + 10), ~uint64_t{0}), nullptr);

  registration.reset();
  EXPECT_EQ(ResolveModelDataAddress(address, 8), nullptr) << "registration is gone";
}

TEST(ModelDataAddressTest, RefusesTextThatIsNotAnAddress) {
  const char bytes[4] = "abc";
  ModelDataRegistration registration(bytes, 4);
  const std::string address = SimplePtoa(bytes);
  for (const std::string& text :
       {std::string(), "0x" + address, address + " ", std::string("zz"),
        std::string(40, '1'), absl::AsciiStrToUpper(address)}) {
    // Upper-casing an address with no hex letters leaves it unchanged, and that text should
    // resolve, so it is skipped.
    if (text == address) continue;
    EXPECT_EQ(ResolveModelDataAddress(text, 1), nullptr) << text;
  }
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
