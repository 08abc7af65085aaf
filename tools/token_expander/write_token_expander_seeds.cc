// Writes the seed corpora of direct_mapping_token_expander_fuzzer and
// in_memory_token_expander_fuzzer into DIR/<fuzzer name>/ (DIR is the storage directory's
// testdata/fuzz): valid images, truncated copies and images whose tables disagree.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_interface.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"
#include "testing/token_expander_fixtures.h"

namespace {

namespace hmm = ::i18n_input::engine::hmm;
namespace proto = ::i18n_input::engine::hmm::proto;
using token_expander_testing::BuildDirectMappingExpander;
using token_expander_testing::BuildDirectMappingTables;
using token_expander_testing::DirectMappingTables;
using token_expander_testing::ImageOf;
using Entry = hmm::TokenExpanderBuilderInterface::Entry;

void Write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << bytes;
}

// Builds a FUZZY direct-mapping expander, always with 26 as its second argument, and returns its
// image.
std::string DirectImage(const DirectMappingTables& tables, int32_t category, bool keep) {
  return ImageOf(*BuildDirectMappingExpander(proto::FUZZY, 26, category, keep, tables));
}

void WriteDirectMappingSeeds(const std::string& dir) {
  const uint64_t category1 = uint64_t{1} << 29;
  // Four entries, 3, 4, 5 and 9, each with one pair except 4, which has two; category -1 and the
  // false flag.
  const std::string valid = DirectImage(
      BuildDirectMappingTables({{3, {{category1 | 30, 1}}},
                                {4, {{category1 | 40, 2}, {category1 | 41, 255}}},
                                {5, {{category1 | 50, 0}}},
                                {9, {{category1 | 90, 9}}}}),
      -1, false);
  Write(dir, "valid", valid);
  Write(dir, "keep_unmatched",
        DirectImage(BuildDirectMappingTables({{7, {{category1 | 70, 51}}}}), 1, true));
  // This seed drops the last three bytes; the next keeps only the first 40.
  Write(dir, "truncated", valid.substr(0, valid.size() - 3));
  Write(dir, "truncated_tables", valid.substr(0, 40));
  // A list head whose list runs past the targets, a start table shorter than the key table, and a
  // run whose slots have no flags.
  Write(dir, "list_past_end", DirectImage({{5}, {0}, {3, 1}, std::string("\x09\x00", 2), {true}},
                                          -1, false));
  // Like list_past_end, passes a hand-written five-part table set straight to the builder, here
  // with two items in the first table but one in the second.
  Write(dir, "start_table_short",
        DirectImage({{5, 9}, {0}, {1, 2}, std::string("\x01\x02", 2), {false, false}}, -1, false));
  // Same single-key shape as list_past_end, but with an empty flag table.
  Write(dir, "missing_flags", DirectImage({{5}, {0}, {1, 2}, std::string("\x01\x02", 2), {}},
                                          -1, false));
  // Drops the final eight bytes and appends four 0xFF bytes, so the image ends 4 bytes shorter,
  // with a count of 4294967295 if read as unsigned.
  std::string huge_flag_count = valid.substr(0, valid.size() - 4 - 4);  // the count and 4 flags
  huge_flag_count.append("\xff\xff\xff\xff", 4);
  Write(dir, "huge_flag_count", huge_flag_count);
  // Eight hand-written bytes, given an explicit length because several are NUL.
  Write(dir, "bad_meta", std::string("\x03\x00\x00\x00\xff\xff\xff\x00", 8));
}

// An in-memory image with the given tables, consistent or not.
std::string InMemoryImage(const std::vector<uint64_t>& sources, const std::vector<uint32_t>& counts,
                          const std::vector<uint64_t>& targets, size_t score_count) {
  ::i18n_input::engine::MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  // The metadata is the same for every image this function builds; only the tables vary.
  proto::TokenExpanderMetaData meta;
  meta.set_expansion_type(proto::INITIAL);
  meta.set_expansion_category(-1);
  meta.set_expansion_language(26);
  // The source count comes from sources alone, while counts, targets and score_count are
  // independent, which lets the tables disagree.
  const uint32_t source_count = static_cast<uint32_t>(sources.size());
  const std::vector<float> scores(score_count, -1.0f);
  namespace storage_utils = ::i18n_input::engine::storage_utils;
  // Writes the metadata, the 4-byte source count, four bytes of kEmptyBuf, three tables each
  // aligned to 8, then the raw scores; the first failing step makes the function return an empty
  // string, and an empty score vector appends nothing.
  if (!hmm::token_expander_utils::PersistMetaData(meta, &persister) ||
      !persister.Append(&source_count, 4) || !persister.Append(::i18n_input::engine::kEmptyBuf, 4) ||
      !storage_utils::PersistModelAligned(hmm::FlatVector<64>(sources), 8, &persister) ||
      !storage_utils::PersistModelAligned(hmm::FlatVector<32>(counts), 8, &persister) ||
      !storage_utils::PersistModelAligned(hmm::FlatVector<64>(targets), 8, &persister) ||
      (!scores.empty() && !persister.Append(scores.data(), 4 * scores.size()))) {
    return std::string();
  }
  // Copies the persisted bytes out of the chunk, which is local to this function.
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

void WriteInMemorySeeds(const std::string& dir) {
  const uint64_t category1 = uint64_t{1} << 29;
  // Three entries, the middle one with no targets and no scores.
  const std::string valid = ImageOf(hmm::InMemoryTokenExpander(
      proto::INITIAL, 26, -1, false,
      std::vector<Entry>{{category1 | 2, {category1 | 20, category1 | 21}, {-1.0f, -2.0f}},
                         {category1 | 5, {}, {}},
                         {category1 | 9, {category1 | 90}, {-0.5f}}}));
  Write(dir, "valid", valid);
  Write(dir, "keep_unmatched",
        ImageOf(hmm::InMemoryTokenExpander(proto::FUZZY, 4, 1, true,
                                           std::vector<Entry>{{category1 | 9, {7}, {-0.5f}}})));
  // One source with count 3 and three targets; the next seeds repeat source 1, give counts summing
  // to 4 against three targets, and give two sources but one count.
  Write(dir, "odd_targets", InMemoryImage({1}, {3}, {10, 11, 12}, 3));
  Write(dir, "repeated_source", InMemoryImage({1, 1, 2}, {1, 1, 1}, {10, 11, 20}, 3));
  Write(dir, "counts_past_targets", InMemoryImage({1, 2}, {2, 2}, {10, 20, 21}, 3));
  Write(dir, "count_mismatch", InMemoryImage({1, 2}, {1}, {10, 20}, 2));
  // Cuts the last two bytes; the next seed keeps only the first 20.
  Write(dir, "truncated_scores", valid.substr(0, valid.size() - 2));
  Write(dir, "truncated", valid.substr(0, 20));
}

}  // namespace

// Exits with status 1 and a usage line unless exactly one directory argument is given, then writes
// each fuzzer's seeds into its own subdirectory.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 1;
  }
  const std::string dir = argv[1];
  WriteDirectMappingSeeds(dir + "/direct_mapping_token_expander_fuzzer");
  WriteInMemorySeeds(dir + "/in_memory_token_expander_fuzzer");
  return 0;
}
