// Builds a word sorter over arbitrary model bytes lent through a model-data registration and sorts
// a few sentences with it. The first input byte chooses the bytes: 0 flips bytes of the test
// fixture's model image at the offsets and values the rest of the input gives; anything else uses
// the rest of the input as the image. Whatever the bytes, creation must succeed (the options are
// well formed), sorting must end, and every order must be a permutation of the tokens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "nlp/lumo/components/common/mobile/model_data_address.h"
#include "nlp/lumo/components/common/mobile/pointer_encoding.h"
#include "nlp/lumo/components/reordering/sort_reordering.h"
#include "testing/lumo/reorder_model_fixture.h"

namespace {

std::string ModelBytes(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 0) {
    std::string image = testing_lumo::ReorderModelImage();
    for (size_t i = 1; i + 2 < size; i += 3) {
      const size_t offset = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % image.size();
      image[offset] = static_cast<char>(image[offset] ^ data[i + 2]);
    }
    return image;
  }
  return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
}

void CheckPermutation(const std::vector<int>& order, size_t n) {
  CHECK_EQ(order.size(), n);
  std::vector<bool> seen(n, false);
  for (int i : order) {
    CHECK(i >= 0 && static_cast<size_t>(i) < n);
    CHECK(!seen[i]);
    seen[i] = true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string image = ModelBytes(data, size);
  if (image.empty()) return 0;
  nlp_lumo::mobile::ModelDataRegistration registration(image.data(), image.size());
  auto sorter = nlp_lumo::mobile::SortReordering::Create(
      {{"model_data_address", nlp_lumo::mobile::SimplePtoa(image.data())},
       {"model_data_size", std::to_string(image.size())}});
  CHECK(sorter.ok()) << sorter.status();
  const std::vector<std::vector<absl::string_view>> sentences = {
      {"la", "casa", "blanca"}, {}, {"x"}, {"b", "c", "l", "b", "c", "l", "zz"}};
  for (const auto& tokens : sentences) {
    std::vector<std::vector<int>> orders;
    std::vector<double> scores;
    (*sorter)->Reorder(1, tokens, &orders, &scores);
    CHECK_EQ(orders.size(), 1u);
    CheckPermutation(orders[0], tokens.size());
  }
  return 0;
}
