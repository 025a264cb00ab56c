// Files whose headers claim more than any photo holds are refused as undecodable before anything
// large is allocated or decoded; photos within the limits load as before.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "imaging/ImageLoader.h"
#include "platform/imageio/ImageSource.h"
#include "tests/support/CraftedImages.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

std::string outcome(const std::string& path, int px) {
  try {
    const Image image = ImageLoader::loadOrientedImage(path, px);
    return "loaded " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + " " +
           testing::quadrantColours(image);
  } catch (const ImageLoadError& e) {
    return e.what();
  }
}

TEST(ImageLoaderLimits, RefusesClaimedSizesBeyondTheLimitsAndLoadsTheRest) {
  testing::TempDir dir;
  const std::string progressive = testing::makeJpegOfKind(64, 48, true);
  struct Case {
    const char* name;
    std::string file;
    int px;
    std::string expected;  ///< "decode_failed" (followed by the path) or the loaded image
  };
  const std::vector<Case> cases = {
      // libjpeg keeps every coefficient of a progressive file: 12 GB for this 600-byte file.
      {"progressive JPEG claiming 65500 x 65500", testing::withClaimedJpegSize(progressive, 65500, 65500), 1600,
       "decode_failed"},
      {"baseline JPEG claiming 65500 x 65500",
       testing::withClaimedJpegSize(testing::makeJpegOfKind(64, 48, false), 65500, 65500), 256, "decode_failed"},
      {"PNG claiming 1000000 x 1000000", testing::pngClaiming(1000000, 1000000), 256, "decode_failed"},
      // Nine hundred megapixels to inflate from a 10 KB file: seconds of work for nothing.
      {"TIFF of 30000 x 30000 in shared strips", testing::tiffWithSharedStrips(30000, 30000, 64), 2400,
       "decode_failed"},
      {"progressive JPEG of a real size", testing::makeJpegOfKind(800, 600, true), 256,
       "loaded 256x192 red green blue white"},
      {"TIFF in shared strips of a real size", testing::tiffWithSharedStrips(3000, 2000, 16), 300, "loaded 300x200 ? ? ? ?"},  // black,
      // The embedded thumbnail is refused, the photo itself rendered.
      {"EXIF thumbnail claiming 65500 x 65500",
       testing::makeJpeg({.width = 640, .height = 480, .thumbBytes = testing::withClaimedJpegSize(progressive, 65500, 65500)}),
       256, "loaded 256x192 red green blue white"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("file" + std::to_string(n++), c.file);
    const std::string expected = c.expected == "decode_failed" ? "decode_failed: " + path : c.expected;
    EXPECT_EQ(outcome(path, c.px), expected);
  }
}

// Huge, mostly empty files: a sparse terabyte, a JPEG or TIFF start followed by nothing. Each is
// refused without being read through (unbounded, libvips' format tests and libjpeg's search for
// the next marker read them at about 100 MB/s); photos with padding after their data still load.
TEST(ImageLoaderLimits, RefusesHugeOrEmptyFilesWithoutReadingThemThrough) {
  testing::TempDir dir;
  constexpr long long TB = 1LL << 40, MB = 1LL << 20;
  const std::string app0 = testing::jpegStartAndApp0();
  const std::string jpeg = testing::makeJpeg({.width = 640, .height = 480, .noise = true});
  const std::string progressive = testing::makeJpegOfKind(1600, 1200, true);
  const std::string tiffHeader("II*\0\x08\0\0\0", 8);
  struct Case {
    const char* name;
    std::string path;
    std::string expected;  ///< the error's code, or "loaded" and the quadrants
  };
  const std::vector<Case> cases = {
      {"a terabyte of zeros named .jpg", testing::writeSparse(dir.file("zeros.jpg"), "", TB), "unsupported_format: "},
      {"a terabyte: JPEG start, APP0, zeros", testing::writeSparse(dir.file("tb.jpg"), app0, TB), "decode_failed: "},
      {"200 MB: JPEG start, APP0, zeros", testing::writeSparse(dir.file("app0.jpg"), app0, 200 * MB),
       "decode_failed: "},
      {"200 MB: JPEG start, APP0, zeros, one byte", testing::writeSparse(dir.file("byte.jpg"), app0, 200 * MB, "x"),
       "decode_failed: "},
      {"a JPEG cut in its scan, then 200 MB of zeros",
       testing::writeSparse(dir.file("cut.jpg"), jpeg.substr(0, jpeg.size() / 2), 200 * MB), "decode_failed: "},
      {"a progressive JPEG cut in its data, then 250 MB of zeros and a byte",
       testing::writeSparse(dir.file("scan.jpg"), progressive.substr(0, progressive.size() / 2), 250 * MB, "x"),
       "decode_failed: "},
      {"a terabyte: TIFF header, zeros", testing::writeSparse(dir.file("tb.tif"), tiffHeader, TB), "decode_failed: "},
      {"a gigabyte TIFF header, zeros, named .jpg", testing::writeSparse(dir.file("tiff.jpg"), tiffHeader, 1024 * MB),
       "unsupported_format: "},
      {"a terabyte: PNG signature, zeros", testing::writeSparse(dir.file("tb.png"), "\x89PNG\r\n\x1a\n", TB),
       "decode_failed: "},
      {"a terabyte named .dng", testing::writeSparse(dir.file("tb.dng"), tiffHeader, TB), "unsupported_format: "},
      {"a JPEG, then 200 MB of zeros", testing::writeSparse(dir.file("padded.jpg"), jpeg, 200 * MB), "loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const std::string got = outcome(c.path, 320);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << got;
    // Well under a second on an idle machine; read through, each took minutes.
    EXPECT_LT(seconds, 5.0);
  }
}

// The full-size attempt holds the whole image handed out besides what its reader holds: beyond
// the budget it is refused from the header, before anything is decoded.
TEST(ImageLoaderLimits, FullSizeAttemptKeepsToTheBudget) {
  testing::TempDir dir;
  // 12000 x 12000 progressive: 864 MB of coefficients and 432 MB of pixels.
  const std::string large = dir.write(
      "large.jpg", testing::withClaimedJpegSize(testing::makeJpegOfKind(64, 48, true), 12000, 12000));
  const auto source = imageio::openImageSource(large);
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->firstImage().empty());

  const std::string within = dir.write("within.jpg", testing::makeJpegOfKind(2000, 1500, true));
  const auto small = imageio::openImageSource(within);
  ASSERT_TRUE(small);
  const Image stored = small->firstImage();
  EXPECT_EQ(stored.width(), 2000);
  EXPECT_EQ(stored.height(), 1500);
}

}  // namespace
}  // namespace veltrim
