// The driver is there before start-up: this binary never runs InitVorpex.
#include "file/base/file_factory.h"
#include "file/localfile/localfile.h"
#include "gtest/gtest.h"

namespace file {
namespace localfile {
namespace {

TEST(LocalFileBeforeStartUpTest, RegisteredWhenTheLibraryLoads) {
  FileFactory* local = nullptr;
  ASSERT_TRUE(FileFactory::GetDefaultFactory(&local).ok());
  EXPECT_NE(dynamic_cast<LocalFileFactory*>(local), nullptr);
}

}  // namespace
}  // namespace localfile
}  // namespace file
