// Start-up failures of the window process: the one line on standard error, status 1, nothing
// written to the exchange folder and no temporary reference folder left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

namespace stdfs = std::filesystem;
constexpr const char* prefix = "FaceSearchWindowApp error: ";

TEST(WindowStart, FailuresGiveTheOneLineAndStatusOne) {
  testing::TempDir dir;
  const std::string good = dir.write("session.json", R"({"photos": []})");
  struct Case {
    const char* name;
    std::string session;
    // An empty text is found in every message, so the junk.json row checks the prefix and the
    // single line but not the wording.
    std::string expected;  // part of the message after the prefix
  };
  const Case cases[] = {
      {"missing session file", dir.file("none.json"), "none.json"},
      {"session without photos", dir.write("nophotos.json", R"({"sourceName": "x"})"), "photos"},
      {"not JSON", dir.write("junk.json", "{"), ""},
      {"no display", good, "display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folders, so what one run leaves behind cannot affect the checks of
    // the next.
    const stdfs::path ipc = dir.path() / c.name / "nested" / "ipc";
    const stdfs::path tmp = dir.path() / c.name / "tmp";
    stdfs::create_directories(tmp);
    // Both display variables are emptied so that the run finds no display even on a desktop, which
    // the last row relies on. TMPDIR puts the temporary base where the test can look into it.
    const auto result = testing::runProcess(testing::cliPath(),
                                            {"--mode", "face-window", "--input", c.session, "--ipc-dir", ipc.string()},
                                            {}, std::chrono::seconds(60),
                                            {"DISPLAY=", "WAYLAND_DISPLAY=", "TMPDIR=" + tmp.string()});
    EXPECT_EQ(result.status, 1);
    // Searching backwards from position 0 can match only at the start. The assert also rules out
    // an empty text, for which the newline check below would pass by accident: npos equals size()
    // - 1 when the size is 0.
    ASSERT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_FALSE(stdfs::exists(ipc / "window_closed.flag"));
    const stdfs::path base = tmp / ("veltrim-" + std::to_string(::getuid()));
    EXPECT_TRUE(!stdfs::exists(base) || stdfs::is_empty(base)) << "no reference folder made";
  }
}

// The session is valid, so the run gets as far as the display and fails there with status 1; a
// folder found afterwards was made before that point.
TEST(WindowStart, ExchangeFolderIsCreatedWithItsParentsBeforeTheDisplayIsNeeded) {
  testing::TempDir dir;
  const std::string session = dir.write("session.json", R"({"photos": []})");
  const stdfs::path ipc = dir.path() / "a" / "b" / "ipc";
  const auto result = testing::runProcess(
      testing::cliPath(), {"--mode", "face-window", "--input", session, "--ipc-dir", ipc.string()}, {},
      std::chrono::seconds(60), {"DISPLAY=", "WAYLAND_DISPLAY="});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(stdfs::is_directory(ipc));
}

}  // namespace
}  // namespace veltrim
