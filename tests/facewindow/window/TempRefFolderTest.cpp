#include "facewindow/TempRefFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

namespace stdfs = std::filesystem;

mode_t modeOf(const stdfs::path& p) {
  struct stat info {};
  EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
  return info.st_mode & 07777;
}

// The base lives in $TMPDIR; each test gets a temporary folder of its own as $TMPDIR.
class TempRefFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("TMPDIR", saved_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  stdfs::path expectedBase() const { return tmp_.path() / ("veltrim-" + std::to_string(::getuid())); }

  testing::TempDir tmp_;
  std::optional<std::string> saved_;
};

TEST_F(TempRefFolderTest, FolderIsMadeFreshAndPrivateUnderThePrivateBase) {
  std::string error;
  const auto base = privateTemporaryBase(error);
  ASSERT_TRUE(base) << error;
  EXPECT_EQ(*base, expectedBase());
  EXPECT_EQ(modeOf(*base), 0700u);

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

TEST_F(TempRefFolderTest, BaseThatIsNotPrivateIsRefused) {
  struct Case {
    const char* name;
    void (*plant)(const stdfs::path& base, const stdfs::path& elsewhere);
  };
  const Case cases[] = {
      {"readable by others", [](const stdfs::path& base, const stdfs::path&) {
         stdfs::create_directory(base);
         stdfs::permissions(base, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec);
       }},
      {"a link to a folder elsewhere", [](const stdfs::path& base, const stdfs::path& elsewhere) {
         stdfs::create_directory(elsewhere);
         stdfs::permissions(elsewhere, stdfs::perms::owner_all);
         stdfs::create_directory_symlink(elsewhere, base);
       }},
      {"a plain file", [](const stdfs::path& base, const stdfs::path&) { std::ofstream(base) << "x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(expectedBase());
    stdfs::remove_all(tmp_.path() / "elsewhere");
    c.plant(expectedBase(), tmp_.path() / "elsewhere");
    std::string error;
    EXPECT_FALSE(privateTemporaryBase(error));
    EXPECT_NE(error.find(expectedBase().string()), std::string::npos) << error;
    EXPECT_TRUE(!stdfs::exists(tmp_.path() / "elsewhere") || stdfs::is_empty(tmp_.path() / "elsewhere"));
  }
}

}  // namespace
}  // namespace veltrim
