#include "platform/imageio/FileSignature.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/imageio/ImageSource.h"
#include "tests/support/CraftedImages.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/TempDir.h"

namespace veltrim::imageio::detail {
namespace {

using namespace std::string_literals;

TEST(FileSignature, NamesTheFormatFromTheFirstBytesOnly) {
  struct Case {
    const char* name;
    std::string head;
    std::optional<FileFormat> expected;
  };
  const std::vector<Case> cases = {
      {"jpeg", "\xFF\xD8\xFF\xE1"s, FileFormat::jpeg},
      {"jpeg start only", "\xFF\xD8"s, FileFormat::jpeg},
      {"png", "\x89PNG\r\n\x1A\n\0\0"s, FileFormat::png},
      {"png cut", "\x89PNG\r\n"s, std::nullopt},
      {"tiff little-endian", "II*\0\x08\0\0\0"s, FileFormat::tiff},
      {"tiff big-endian", "MM\0*\0\0\0\x08"s, FileFormat::tiff},
      {"bigtiff", "II+\0\x08\0\0\0"s, FileFormat::tiff},
      {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, FileFormat::webp},
      {"riff, not webp", "RIFF\x10\0\0\0WAVEfmt "s, std::nullopt},
      {"gif", "GIF89a\x01\0"s, FileFormat::gif},
      {"heif", "\0\0\0\x18" "ftypheic"s, FileFormat::heif},
      {"zeros", std::string(16, '\0'), std::nullopt},
      {"radiance", "#?RADIANCE\n"s, std::nullopt},
      {"text", "hello world"s, std::nullopt},
      {"empty", ""s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatOfSignature(c.head), c.expected);
  }
  for (FileFormat f : {FileFormat::jpeg, FileFormat::png, FileFormat::tiff, FileFormat::webp, FileFormat::gif,
                       FileFormat::heif})
    EXPECT_GT(maxFileBytes(f), 100LL << 20);  // above any camera's file of the format
}

// What libjpeg may read of a JPEG: everything up to where its data gives way to skipped garbage or
// to an empty tail.
TEST(FileSignature, JpegReadablePartEndsBeforeGarbageAndEmptyTails) {
  testing::TempDir dir;
  const std::string jpeg = testing::makeJpeg({.width = 64, .height = 48, .exif = true});
  const std::string app0 = testing::jpegStartAndApp0();
  const long long gap = kMaxJpegExtraneousBytes + 100;
  const long long size = static_cast<long long>(jpeg.size());
  struct Case {
    const char* name;
    std::string path;
    long long expected;
  };
  const std::vector<Case> cases = {
      {"a whole JPEG", dir.write("whole.jpg", jpeg), size},
      {"zeros after its end", testing::writeSparse(dir.file("zeros.jpg"), jpeg, 50 << 20), size},
      {"0xFF after its end", dir.write("ff.jpg", jpeg + std::string(100'000, '\xFF')), size},
      {"cut in its scan, zeros after", testing::writeSparse(dir.file("cut.jpg"), jpeg.substr(0, size - 100), 50 << 20),
       -1},  // ends at the last byte of data that is not zero
      {"a few extraneous bytes between segments",
       dir.write("few.jpg", jpeg.substr(0, 2) + std::string(1000, '\0') + jpeg.substr(2)), size + 1000},
      {"start and APP0, then zeros", testing::writeSparse(dir.file("app0.jpg"), app0, 50 << 20), 18},
      {"start and APP0, then too many extraneous bytes and a marker",
       testing::writeSparse(dir.file("gap.jpg"), app0, 20 + gap + size - 2, jpeg.substr(2)),
       static_cast<long long>(app0.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const long long fileSize = ::lseek(fd, 0, SEEK_END);
    const long long readable = jpegReadableBytes(fd, fileSize);
    ::close(fd);
    if (c.expected >= 0) {
      EXPECT_EQ(readable, c.expected);
    } else {
      EXPECT_GT(readable, size - 200);
      EXPECT_LE(readable, size - 100);
    }
  }
  // Garbage after the last marker but the end of the image: at most one scan of the frame is read
  // past it (64 x 48 x 3 samples at 4 bytes, and a mebibyte), not the file's 50 MB.
  const std::string progressive = testing::makeJpegOfKind(64, 48, true);
  const std::string cutScan = testing::writeSparse(dir.file("scan.jpg"), progressive.substr(0, progressive.size() - 40),
                                                   50 << 20, "x");
  const int fd = ::open(cutScan.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const long long readable = jpegReadableBytes(fd, 50 << 20);
  ::close(fd);
  EXPECT_GT(readable, static_cast<long long>(progressive.size()));
  EXPECT_LE(readable, static_cast<long long>(progressive.size()) + 4 * 64 * 48 * 3 + (1 << 20));

  // The tolerated gap still decodes; the cut files do not.
  EXPECT_FALSE(openImageSource(dir.file("few.jpg"))->renderedThumbnail(64).empty());
  for (const char* cut : {"app0.jpg", "gap.jpg", "cut.jpg", "scan.jpg"}) {
    SCOPED_TRACE(cut);
    const auto source = openImageSource(dir.file(cut));
    EXPECT_TRUE(!source || source->renderedThumbnail(64).empty());
  }
}

}  // namespace
}  // namespace veltrim::imageio::detail
