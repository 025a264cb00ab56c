#include "facewindow/TempRefFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/PrivateTemp.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

namespace stdfs = std::filesystem;

mode_t modeOf(const stdfs::path& p) {
  struct stat info {};
  EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
  return info.st_mode & 07777;
}

// The base in a temporary folder of the test's own.
class TempRefFolderTest : public ::testing::Test {
 protected:
  stdfs::path expectedBase() const { return tmp_.path() / ("veltrim-" + std::to_string(::getuid())); }

  testing::TempDir tmp_;
};

TEST_F(TempRefFolderTest, FolderIsMadeFreshAndPrivateUnderThePrivateBase) {
  std::string error;
  const std::optional<stdfs::path> base = fs::privateTemporaryBase(nullptr, tmp_.path());
  ASSERT_EQ(*base, expectedBase());

  // A leftover of an earlier window with the same process id, readable by all, with a file in it.
  const stdfs::path leftover = *base / "lr_face_refs_4242";
  stdfs::create_directories(leftover);
  stdfs::permissions(leftover, stdfs::perms::all);
  std::ofstream(leftover / "old_crop.jpg") << "old";

  const auto folder = makeTempRefFolder(*base, 4242, error);
  ASSERT_TRUE(folder) << error;
  EXPECT_EQ(*folder, leftover);
  EXPECT_EQ(modeOf(*folder), 0700u);
  EXPECT_TRUE(stdfs::is_empty(*folder)) << "the leftover's files are gone";

  const auto other = makeTempRefFolder(*base, 4243, error);
  ASSERT_TRUE(other) << error;
  EXPECT_NE(*other, *folder) << "two processes, two folders";
}

}  // namespace
}  // namespace veltrim
