/*
 * Checks which folder is picked for the window's page: the bundle around the tool's path comes
 * before the working folder, and a lookup that finds no page throws. Both tests lay out throwaway
 * folders and pass the path of a tool that is never created, so the lookup has to work from the
 * path alone.
 */
#include "facewindow/UIDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

namespace stdfs = std::filesystem;

void makePage(const stdfs::path& folder) {
  stdfs::create_directories(folder);
  std::FILE* f = std::fopen((folder / "index.html").c_str(), "w");
  std::fclose(f);
}

TEST(UIDirectory, BundleBesideTheToolWinsOverTheWorkingFolder) {
  testing::TempDir bundle, work;
  const stdfs::path exe = bundle.path() / "Veltrim.lrplugin" / "bin" / "veltrim-cli";
  const stdfs::path fromTool = bundle.path() / "Veltrim.lrplugin" / "Resources" / "FaceWindowUI";
  const stdfs::path fromWork = work.path() / "Veltrim.lrplugin" / "Resources" / "FaceWindowUI";
  // The order matters: had the tool's page been made first, the fallback to the working folder
  // would not be seen.
  makePage(fromWork);
  EXPECT_EQ(resolveUIDirectory(exe, work.path()), fromWork) << "only the working folder has a page";
  makePage(fromTool);
  EXPECT_EQ(resolveUIDirectory(exe, work.path()), fromTool) << "both have one: the tool's bundle first";
}

// Here index.html exists, but as a folder, so a test for mere existence would wrongly accept it.
TEST(UIDirectory, AFolderNamedIndexOrNoPageIsMissing) {
  testing::TempDir bundle, work;
  const stdfs::path exe = bundle.path() / "bin" / "veltrim-cli";
  stdfs::create_directories(bundle.path() / "Resources" / "FaceWindowUI" / "index.html");  // a folder, not a page
  try {
    resolveUIDirectory(exe, work.path());
    FAIL() << "no page anywhere";
  } catch (const MissingPageError& e) {
    EXPECT_STREQ(e.what(), "Missing Resources/FaceWindowUI/index.html");
  }
}

}  // namespace
}  // namespace veltrim
