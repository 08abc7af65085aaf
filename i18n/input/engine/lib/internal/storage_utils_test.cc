/*
 * These tests drive the storage helpers with the BlobModel, VersionedModel and BlobFactory test
 * models. They write named models into a memory image and read them back. They check that padding
 * and version sizes are enforced, that a model loaded from a mapped file reads the mapping in
 * place, and that every truncated container fails. Checksummer and memory_chunk_utils get short
 * checks at the end.
 */
#include "i18n/input/engine/lib/internal/storage_utils.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/checksummer.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/input_engine_storage_models.h"

namespace i18n_input {
namespace engine {
namespace storage_utils {
namespace {

using input_engine_testing::BlobFactory;
using input_engine_testing::BlobModel;
using input_engine_testing::BuildContainer;
using input_engine_testing::ModelInterface;
using input_engine_testing::ReadContainer;
using input_engine_testing::VersionedModel;

std::string Bytes(const MemoryChunk& chunk) {
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// Copies from source offset 0 into a fresh heap chunk of exactly the string's size.
MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  EXPECT_TRUE(memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk));
  return chunk;
}

TEST(StorageUtilsTest, NamedModelRoundTrip) {
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  ASSERT_TRUE(PersistModelWithNameHeader8BytesAligned(BlobModel("abc"), &persister));
  ASSERT_TRUE(PersistModelWithNameHeader8BytesAligned(BlobModel("defghijk"), &persister));
  // "BlobModel": 4 + 9 -> 16; blob "abc": 4 + 3 -> 8; blob "defghijk": 4 + 8 -> 16.
  EXPECT_EQ(image.GetSize(), 16u + 8u + 16u + 16u);

  size_t offset = 0;
  std::unique_ptr<ModelInterface> first(
      CreateModelWithNameHeaderAligned<ModelInterface, BlobFactory>(image, 8, &offset));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(), "abc");
  // 16 bytes of name header plus 8 for blob "abc".
  EXPECT_EQ(offset, 24u);
  std::unique_ptr<ModelInterface> second(
      CreateModelWithNameHeaderAligned<ModelInterface, BlobFactory>(image, 8, &offset));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->text(), "defghijk");
  // 24 plus 16 for the second header and 16 for its blob gives 56, the whole image.
  EXPECT_EQ(offset, image.GetSize());
}

TEST(StorageUtilsTest, UnknownTypeNameGivesNullAndKeepsTheOffset) {
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  ASSERT_TRUE(buffer_utils::PersistStringAligned("NoSuchModel", 8, &persister));
  ASSERT_TRUE(PersistModelAligned(BlobModel("abc"), 8, &persister));
  size_t offset = 0;
  // The header reads fine but the factory knows no such name. The offset stays 0 because only the
  // local position was advanced.
  EXPECT_EQ((CreateModelWithNameHeaderAligned<ModelInterface, BlobFactory>(image, 8, &offset)),
            nullptr);
  EXPECT_EQ(offset, 0u);
}

TEST(StorageUtilsTest, ModelWhosePaddingRunsPastTheChunkFails) {
  // The blob ends exactly at the end of the chunk, but its padding would not fit.
  const MemoryChunk image = ChunkOf(std::string("\x03\0\0\0abc", 7));
  size_t offset = 0;
  BlobModel model;
  // Seven bytes at alignment 8 need one padding byte, and remaining minus consumed is 0, so
  // FitsWithPadding fails.
  EXPECT_EQ(LoadModelFromMemoryChunkAligned(image, 8, &offset, &model), 0u);
  EXPECT_EQ(offset, 0u);
  // With alignment 1 the padding is 0, so the offset moves to 7.
  EXPECT_EQ(LoadModelFromMemoryChunkAligned(image, 1, &offset, &model), 7u)
      << "alignment 1 needs no padding";
  EXPECT_EQ(offset, 7u);
  offset = 8;
  // Offset 8 exceeds the 7-byte chunk and is rejected before Load is called.
  EXPECT_EQ(LoadModelFromMemoryChunkAligned(image, 1, &offset, &model), 0u) << "offset beyond";
}

TEST(StorageUtilsTest, ModelsLoadedFromAMappedFileReadTheMapping) {
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  ASSERT_TRUE(PersistModelWithNameHeader8BytesAligned(BlobModel("mapped model"), &persister));
  const std::string path = absl::StrCat(::testing::TempDir(), "/storage_utils_test_", getpid());
  std::ofstream(path, std::ios::binary) << Bytes(image);

  MemoryChunk file;
  ASSERT_TRUE(CreateMemoryChunkFromReadonlyFileMMap(path, &file));
  // After this the test reads only the mapping, never the path.
  unlink(path.c_str());
  const char* mapped = file.GetConstBasePointer();
  size_t offset = 0;
  std::unique_ptr<ModelInterface> model(
      CreateModelWithNameHeaderAligned<ModelInterface, BlobFactory>(file, 8, &offset));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->text(), "mapped model");
  // The 16-byte name header ("BlobModel" plus its 4-byte length, padded) and the blob's 4-byte
  // length come first, so the text starts at byte 20.
  EXPECT_EQ(model->data(), mapped + 16 + 4) << "the model reads the mapping in place";
  EXPECT_EQ(file.GetConstBasePointer(), mapped) << "reading never copies the file";
  // Drops only the test's handle on the mapping.
  file.Free();
  EXPECT_EQ(model->text(), "mapped model") << "the model's window keeps the mapping alive";
}

TEST(StorageUtilsTest, VersionedModelMustConsumeItsSerializedSize) {
  const MemoryChunk image = ChunkOf(std::string(12, 'v'));
  DataVersionHeader version;
  version.major = 2;  // the model consumes 4 * major bytes
  size_t offset = 0;
  VersionedModel model;
  // Major 2 means 8 bytes consumed, and 8 is already a multiple of 8, so there is no padding.
  EXPECT_EQ(LoadModelWithVersionFromMemoryChunkAligned(image, version, 8, &offset, &model), 8u);
  EXPECT_EQ(offset, 8u);
  // Fewer bytes remain than the version asks for.
  EXPECT_EQ(LoadModelWithVersionFromMemoryChunkAligned(image, version, 8, &offset, &model), 0u);
  EXPECT_EQ(offset, 8u);
  // The model still consumes 8 bytes, but now reports a serialized size of 7, and the mismatch
  // alone fails the load.
  model.set_reported_size(7);
  offset = 0;
  EXPECT_EQ(LoadModelWithVersionFromMemoryChunkAligned(image, version, 8, &offset, &model), 0u)
      << "consumed bytes differ from the serialized size";
}

TEST(StorageUtilsTest, EveryTruncationOfAValidContainerFailsCleanly) {
  const std::string container = BuildContainer();
  // The full container must read, or the failures below would prove nothing.
  ASSERT_TRUE(ReadContainer(ChunkOf(container)));
  for (size_t length = 0; length < container.size(); ++length) {
    // An exact heap copy of the prefix, so that a read past it is caught by the sanitizer.
    EXPECT_FALSE(ReadContainer(ChunkOf(container.substr(0, length)))) << "length " << length;
  }
}

TEST(ChecksummerTest, MatchesTheDefaultEngine) {
  const std::string bytes = "checksummed bytes";
  Checksummer checksummer(32);
  // Feeding in two pieces must give the same state as a single Extend over all the bytes.
  checksummer.Extend(bytes.data(), 5);
  checksummer.Extend(bytes.data() + 5, static_cast<int64_t>(bytes.size()) - 5);
  uint64_t lo = 0, hi = 0;
  const CRC* crc = CRC::Default(32, 0);
  crc->Empty(&lo, &hi);
  crc->Extend(&lo, &hi, bytes.data(), static_cast<int64_t>(bytes.size()));
  // Only the low word is compared.
  EXPECT_EQ(checksummer.crc_low_, lo);
  Checksummer empty(32);
  crc->Empty(&lo, &hi);
  // A new checksummer starts from the engine's empty state.
  EXPECT_EQ(empty.crc_low_, lo);
}

TEST(MemoryChunkUtilsTest, ResizeAndCopyAndToMemoryChunk) {
  MemoryChunk chunk;
  // Source offset 4 lies beyond the 3 source bytes.
  EXPECT_FALSE(memory_chunk_utils::ResizeAndCopy("abc", 3, 4, &chunk));
  // Copies from offset 2 on, so 4 of the 6 bytes remain.
  ASSERT_TRUE(memory_chunk_utils::ResizeAndCopy("abcdef", 6, 2, &chunk));
  EXPECT_EQ(Bytes(chunk), "cdef");
  ASSERT_TRUE(memory_chunk_utils::ResizeAndCopy(0x04030201u, &chunk));
  // The integer's bytes are copied in memory order, which here means the low byte first.
  EXPECT_EQ(Bytes(chunk), "\x01\x02\x03\x04");
  const MemoryChunk value = memory_chunk_utils::ToMemoryChunk<unsigned char>(0x7F);
  EXPECT_EQ(Bytes(value), "\x7F");
}

TEST(MemoryChunkUtilsTest, ToMemoryChunkOfSize) {
  const MemoryChunk chunk = ChunkOf("abcd");
  // The same size gives a window on the same bytes, with no copy.
  EXPECT_EQ(memory_chunk_utils::ToMemoryChunkOfSize(chunk, 4).GetConstBasePointer(),
            chunk.GetConstBasePointer());
  EXPECT_EQ(Bytes(memory_chunk_utils::ToMemoryChunkOfSize(chunk, 2)), "ab");
  // A larger size pads with zero bytes.
  EXPECT_EQ(Bytes(memory_chunk_utils::ToMemoryChunkOfSize(chunk, 6)), std::string("abcd\0\0", 6));
  EXPECT_EQ(memory_chunk_utils::ToMemoryChunkOfSize(chunk, 0).GetSize(), 0u);
  // None of the resized results changed the source chunk.
  EXPECT_EQ(Bytes(chunk), "abcd");
}

}  // namespace
}  // namespace storage_utils
}  // namespace engine
}  // namespace i18n_input
