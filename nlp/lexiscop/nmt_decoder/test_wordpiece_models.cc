/*
 * Builds small serialized word-piece models for tests and cuts UTF-8 text into characters for
 * them. Each new character gets the next unit id from 1, so the two markers take 1 and 2. Each new
 * left-to-right prefix of a piece then gets a merge id from 100000, so merges of earlier pieces
 * have lower ids.
 */
#include "nlp/lexiscop/nmt_decoder/test_wordpiece_models.h"

#include <cstdint>
#include <map>

#include "nlp/lexiscop/nmt_decoder/wordpiece_model.pb.h"

namespace nlp {
namespace testing_wpm {

std::vector<std::string> Utf8Chars(absl::string_view text) {
  std::vector<std::string> chars;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // A continuation byte (0x80 to 0xBF) in lead position counts as one byte, and the bytes that
    // follow a lead byte are not checked.
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A character cut off by the end of the text, such as a lone final 0xC3, becomes a one-byte
    // string.
    if (i + length > text.size()) length = 1;
    chars.emplace_back(text.substr(i, length));
    i += length;
  }
  return chars;
}

std::string WordPieceModel(absl::string_view alphabet, const std::vector<std::string>& pieces) {
  WordPieceModelPB model;
  model.set_model_number(3);
  model.set_basic_delimiters("");
  std::map<std::string, int32_t> ids;
  int32_t next_unit = 1;
  auto add_symbol = [&](const std::string& text, int32_t id) {
    WordPieceModelPB::StrI64Pair& value = (*model.mutable_symbolset())[id];
    value.set_str(text);
    value.set_i64(id);
    ids[text] = id;
  };
  auto add_unit = [&](const std::string& text) {
    if (ids.count(text) > 0) return;
    (*model.mutable_string2symbol())[text] = next_unit;
    add_symbol(text, next_unit++);
  };
  add_unit("\u2581");
  add_unit("\u2585");
  for (const std::string& c : Utf8Chars(alphabet)) add_unit(c);
  int32_t next_merge = 100000;
  for (const std::string& piece : pieces) {
    const std::vector<std::string> chars = Utf8Chars(piece);
    if (chars.empty()) continue;
    for (const std::string& c : chars) add_unit(c);
    std::string so_far = chars[0];
    for (size_t k = 1; k < chars.size(); ++k) {
      const std::string merged = so_far + chars[k];
      // Pieces {"ab", "abc"} add (a, b) → 100000 and then (ab, c) → 100001. "ab" already has an id
      // when "abc" comes, so that step adds no merge but still extends so_far.
      if (ids.count(merged) == 0) {
        const int32_t left = ids[so_far];
        const int32_t right = ids[chars[k]];
        const int32_t id = next_merge++;
        add_symbol(merged, id);
        WordPieceModelPB::I32I32Pair2I32* merge = model.add_symbolpairset();
        merge->mutable_i32i32_pair()->set_i32_1(left);
        merge->mutable_i32i32_pair()->set_i32_2(right);
        merge->set_i32(id);
      }
      so_far = merged;
    }
  }
  return model.SerializeAsString();
}

}  // namespace testing_wpm
}  // namespace nlp
