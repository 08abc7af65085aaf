/*
 * Tests the section layout through DictionaryFile over DictionaryFileCodec: an empty image, word
 * alignment of names and data, cut and scrambled images, a wrong magic, duplicate names, opening
 * from a file, reproducible writes and the refusal to write an empty section. Images come from
 * WriteSectionsImage. The damage tests copy each image into a heap buffer of exactly its size, so
 * a read past the end is caught.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dictionary_file_codec.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/dictionary_file.h"
#include "testing/kestrin/dictionary_image_writer.h"
#include "testing/kestrin/louds_trie_builder.h"
#include "testing/scoped_log_collector.h"

namespace i18n_kestrin {
namespace tokenizer {
namespace {

using dictionary::DictionaryFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string Magic() {
  std::string magic;
  kestrin_testing::AppendWord(0x0132DD6D, &magic);
  return magic;
}

TEST(DictionaryFileTest, MagicAndTerminatorOpenWithNoSections) {
  // The magic followed directly by a 0 length word is a valid image with no sections.
  const std::string image = Magic() + std::string(4, '\0');
  DictionaryFileCodec codec;
  DictionaryFile file(&codec);
  ASSERT_TRUE(file.OpenFromImage(image.data(), image.size()));
  // The -7 sentinel shows that a failed GetSection leaves `length` untouched.
  int length = -7;
  EXPECT_EQ(file.GetSection("key", &length), nullptr);
  EXPECT_EQ(length, -7);
}

TEST(DictionaryFileTest, NamesAndDataArePaddedToWords) {
  struct Case {
    std::string name;
    int name_padding;
  };
  // The padding is the filler after the name's NUL. "key" plus NUL is 4 bytes and needs 0; "k"
  // plus NUL is 2 and needs 2; "tokens" plus NUL is 7 and needs 1; "freq_pos" plus NUL is 9 and
  // needs 3.
  const std::vector<Case> cases = {
      {"key", 0}, {"k", 2}, {"value", 2}, {"tokens", 1}, {"freq_pos", 3}};
  for (const Case& c : cases) {
    const std::string image = kestrin_testing::WriteSectionsImage({{c.name, "12345"}, {"x", "y"}});
    DictionaryFileCodec codec;
    DictionaryFile file(&codec);
    ASSERT_TRUE(file.OpenFromImage(image.data(), image.size())) << c.name;
    int length = 0;
    const char* data = file.GetSection(c.name, &length);
    ASSERT_NE(data, nullptr);
    const size_t data_offset = data - image.data();
    // 8 covers the magic word and the section's length word.
    EXPECT_EQ(data_offset, 8 + c.name.size() + 1 + c.name_padding) << c.name;
    EXPECT_EQ(std::string(data, length), "12345");
    // Five data bytes are followed by three filler bytes, then the next length word.
    EXPECT_EQ(image.substr(data_offset + 8, 4), std::string("\x01\0\0\0", 4)) << c.name;
    // Filler bytes lie in 0 to 254.
    for (size_t i = data_offset + 5; i < data_offset + 8; ++i) EXPECT_NE(image[i], '\xFF');
    // The size is the data offset, plus 8 (5 data bytes and 3 filler), 4 for the length of "x", 2
    // for "x" and NUL, 2 filler, 4 for "y" and 3 filler, and 4 for the terminator.
    EXPECT_EQ(image.size(), data_offset + 8 + 4 + 2 + 2 + 4 + 4);
  }
}

TEST(DictionaryFileTest, CutImagesFailAndKeepEarlierSections) {
  const std::string image =
      kestrin_testing::WriteSectionsImage({{"first", "abcdefgh"}, {"second", "ijkl"}});
  // 4 + 4 + 8 + 8 = 24. Eight data bytes need no filler, so a cut at 24 or beyond still holds the
  // first section whole.
  const size_t first_end = 4 + 4 + 8 + 8;    // magic, length, "first\0" + 2, data
  // 24 + 16 = 40, the end of the second section's data.
  const size_t second_end = first_end + 16;  // length, "second\0" + 1, data
  // Every cut is shorter than the whole image, so each one lacks the terminator and must fail. The
  // sections lying wholly before the cut are still expected to be found.
  for (size_t size = 0; size < image.size(); ++size) {
    // Exactly `size` bytes on the heap, so that a read past them is caught.
    const std::unique_ptr<char[]> cut(new char[size]);
    image.copy(cut.get(), size);
    DictionaryFileCodec codec;
    DictionaryFile file(&codec);
    testing_util::ScopedLogCollector log;
    EXPECT_FALSE(file.OpenFromImage(cut.get(), size)) << size;
    int length = 0;
    EXPECT_EQ(file.GetSection("first", &length) != nullptr, size >= first_end) << size;
    EXPECT_EQ(file.GetSection("second", &length) != nullptr, size >= second_end) << size;
  }
}

TEST(DictionaryFileTest, WrongMagicIsLoggedAndFails) {
  std::string image = kestrin_testing::WriteSectionsImage({{"key", "abc"}});
  // Overwriting the first byte breaks the magic word.
  image[0] = 'X';
  DictionaryFileCodec codec;
  DictionaryFile file(&codec);
  testing_util::ScopedLogCollector log;
  EXPECT_FALSE(file.OpenFromImage(image.data(), image.size()));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("invalid dictionary file magic (recompile dictionary?)"));
  int length = 0;
  EXPECT_EQ(file.GetSection("key", &length), nullptr);
}

TEST(DictionaryFileTest, DuplicateNamesGiveTheFirstSection) {
  // Both "a" sections are written; the lookup is expected to return the first one.
  const std::string image = kestrin_testing::WriteSectionsImage({{"a", "1"}, {"a", "22"}});
  DictionaryFileCodec codec;
  DictionaryFile file(&codec);
  ASSERT_TRUE(file.OpenFromImage(image.data(), image.size()));
  int length = 0;
  const char* data = file.GetSection("a", &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, length), "1");
}

TEST(DictionaryFileTest, OpenFromFileMapsTheImage) {
  const std::string image = kestrin_testing::WriteSectionsImage({{"key", "abc"}});
  // The process id keeps the path apart between test processes that share the temp directory.
  const std::string path =
      absl::StrCat(::testing::TempDir(), "/dictionary_file_test_", getpid());
  std::ofstream(path, std::ios::binary) << image;
  DictionaryFileCodec codec;
  DictionaryFile file(&codec);
  ASSERT_TRUE(file.OpenFromFile(path));
  int length = 0;
  const char* data = file.GetSection("key", &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, length), "abc");

  testing_util::ScopedLogCollector log;
  // After a failed open, the previously mapped section is gone as well.
  EXPECT_FALSE(file.OpenFromFile(path + ".missing"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("mapping_->Open(file)"));
  EXPECT_EQ(file.GetSection("key", &length), nullptr);
}

TEST(DictionaryFileTest, ImagesAreReproducible) {
  const std::vector<std::pair<std::string, std::string>> sections = {{"k", "v"}, {"kk", "vvv"}};
  // Two writes of the same sections must match byte for byte, filler included.
  EXPECT_EQ(kestrin_testing::WriteSectionsImage(sections),
            kestrin_testing::WriteSectionsImage(sections));
}

TEST(DictionaryFileTest, CorruptImagesStayInsideTheirBytes) {
  const std::string image =
      kestrin_testing::WriteSectionsImage({{"first", "abcdefgh"}, {"second", "ijkl"}});
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = image;
    for (int change = 0; change < 2; ++change) {
      // Changes stay past the first 4 bytes, so the magic survives and the section walk itself is
      // exercised.
      bytes[4 + rng() % (bytes.size() - 4)] = static_cast<char>(rng());
    }
    const std::unique_ptr<char[]> copy(new char[bytes.size()]);
    bytes.copy(copy.get(), bytes.size());
    DictionaryFileCodec codec;
    std::vector<dictionary::DictionaryFileSection> sections;
    // The result is ignored; the loop below checks only that every appended section lies inside
    // the copy.
    codec.ReadSections(copy.get(), bytes.size(), &sections);
    for (const auto& section : sections) {
      EXPECT_GE(section.data, copy.get());
      EXPECT_LE(section.data + section.length, copy.get() + bytes.size());
    }
  }
}

TEST(DictionaryFileCodecDeathTest, EmptySectionsCannotBeWritten) {
  // WriteSection's CHECK aborts the process with this message.
  EXPECT_DEATH(kestrin_testing::WriteSectionsImage({{"empty", ""}}),
               "a section length of 0 would end the image");
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_kestrin
