// The tool on requests and photos that come in damaged or hostile, through the real command line:
// a request that cannot be used fails as a whole ("Error: ", status 1, an earlier response left as
// it was); a photo that cannot be used becomes that photo's skip while the others are analysed.
// Every case ends within the time limit and a bounded amount of memory.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "culling/CullerRequest.h"
#include "culling/CullerResponse.h"
#include "platform/json/JsonCodec.h"
#include "tests/support/CraftedImages.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using testing::TempDir;

constexpr const char* kEarlier = "{\"earlier\": true}\n";
// Far above what these requests need (the 50 MB one peaks near 1 GB), far below what an
// unbounded decode would take.
constexpr long kMemoryLimitKb = 2L << 20;
constexpr auto kTimeLimit = std::chrono::seconds(60);
constexpr long long kTerabyte = 1LL << 40;

PhotoInput photo(const std::string& id, const std::string& path, double time) {
  return PhotoInput{id, path, std::filesystem::path(path).filename().string(), time, 0, false};
}

std::string encode(const CullerRequest& request) { return json::encodeCompact(json::toJson(request)); }

struct Case {
  const char* name;
  /// Writes what the case needs into the folder and returns the request's bytes; `output` may be
  /// pointed elsewhere.
  std::function<std::string(const TempDir&, std::string& output)> setUp;
  /// The photo that must come back skipped, and the start of its reason (the path follows it);
  /// empty: the request as a whole must fail.
  std::string skippedPath;
  std::string reason;
};

// A request with one good photo and one that is not.
std::string withPhoto(const TempDir& dir, const std::string& badPath) {
  CullerRequest request;
  request.photos = {photo("good", dir.write("good.jpg", testing::makeJpeg({.width = 320, .height = 240})), 10),
                    photo("bad", badPath, 11)};
  return encode(request);
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"truncated JSON",
       [](const TempDir& dir, std::string&) {
         const std::string whole = withPhoto(dir, "/photos/a.jpg");
         return whole.substr(0, whole.size() / 2);
       },
       "", ""},
      {"a 50 MB JSON array of photos",
       [](const TempDir&, std::string&) {
         CullerRequest request;
         for (int k = 0; k < 345'000; ++k)  // about 153 bytes each
           request.photos.push_back(photo(std::to_string(k), "/no/such/event/IMG_" + std::to_string(k) + ".JPG", k));
         const std::string bytes = encode(request);
         EXPECT_GT(bytes.size(), 50u << 20);
         return bytes;
       },
       "/no/such/event/IMG_0.JPG", "file_not_found: "},
      {"deeply nested arrays where the photos belong",
       [](const TempDir& dir, std::string&) {
         std::string bytes = withPhoto(dir, "/photos/a.jpg");
         const std::size_t at = bytes.find("\"photos\":") + 9;
         const std::size_t end = bytes.rfind(']') + 1;
         return bytes.substr(0, at) + std::string(1'000'000, '[') + std::string(1'000'000, ']') + bytes.substr(end);
       },
       "", ""},
      {"deeply nested arrays under a key that is ignored",
       [](const TempDir& dir, std::string&) {
         const std::string bytes = withPhoto(dir, dir.file("missing.jpg"));
         return "{\"extra\":" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "," + bytes.substr(1);
       },
       "missing.jpg", "file_not_found: "},
      {"invalid UTF-8 in a path",
       [](const TempDir& dir, std::string&) {
         std::string bytes = withPhoto(dir, "/photos/PLACEHOLDER.jpg");
         bytes.replace(bytes.find("PLACEHOLDER"), 11, "\xC3\x28\xFF");
         return bytes;
       },
       "", ""},
      {"a photo path that is a directory",
       [](const TempDir& dir, std::string&) {
         std::filesystem::create_directory(dir.path() / "folder.jpg");
         return withPhoto(dir, dir.file("folder.jpg"));
       },
       "folder.jpg", "unsupported_format: "},
      {"a photo path that is a FIFO",
       [](const TempDir& dir, std::string&) {
         if (::mkfifo(dir.file("pipe.jpg").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
         return withPhoto(dir, dir.file("pipe.jpg"));
       },
       "pipe.jpg", "unsupported_format: "},
      {"a photo path that is /dev/zero", [](const TempDir& dir, std::string&) { return withPhoto(dir, "/dev/zero"); },
       "/dev/zero", "unsupported_format: "},
      {"a RAW photo name on a FIFO",
       [](const TempDir& dir, std::string&) {
         if (::mkfifo(dir.file("pipe.dng").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
         return withPhoto(dir, dir.file("pipe.dng"));
       },
       "pipe.dng", "unsupported_format: "},
      // Huge and mostly empty photos: refused from their size or signature, or read only up to
      // where their data ends, never read through.
      {"a terabyte sparse file named .jpg",
       [](const TempDir& dir, std::string&) {
         return withPhoto(dir, testing::writeSparse(dir.file("sparse.jpg"), "", kTerabyte));
       },
       "sparse.jpg", "unsupported_format: "},
      {"a terabyte JPEG start and APP0, then zeros",
       [](const TempDir& dir, std::string&) {
         return withPhoto(dir, testing::writeSparse(dir.file("huge.jpg"), testing::jpegStartAndApp0(), kTerabyte));
       },
       "huge.jpg", "decode_failed: "},
      {"a JPEG start and APP0, then 250 MB of zeros",
       [](const TempDir& dir, std::string&) {
         return withPhoto(dir, testing::writeSparse(dir.file("empty.jpg"), testing::jpegStartAndApp0(), 250 << 20));
       },
       "empty.jpg", "decode_failed: "},
      {"a JPEG start and APP0, then 250 MB of zeros and a byte",
       [](const TempDir& dir, std::string&) {
         return withPhoto(dir,
                          testing::writeSparse(dir.file("byte.jpg"), testing::jpegStartAndApp0(), 250 << 20, "x"));
       },
       "byte.jpg", "decode_failed: "},
      {"a terabyte TIFF header, then zeros, named .jpg",
       [](const TempDir& dir, std::string&) {
         return withPhoto(dir, testing::writeSparse(dir.file("tiff.jpg"), std::string("II*\0\x08\0\0\0", 8), kTerabyte));
       },
       "tiff.jpg", "decode_failed: "},
      {"a gigabyte TIFF header, then zeros",
       [](const TempDir& dir, std::string&) {
         return withPhoto(dir, testing::writeSparse(dir.file("empty.tif"), std::string("II*\0\x08\0\0\0", 8), 1LL << 30));
       },
       "empty.tif", "unsupported_format: "},
      {"an output path that is a directory",
       [](const TempDir& dir, std::string& output) {
         std::filesystem::create_directory(dir.path() / "out");
         output = dir.file("out");
         return withPhoto(dir, "/photos/a.jpg");
       },
       "", ""},
  };
  return table;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BadInputTest : public ::testing::TestWithParam<Case> {};

TEST_P(BadInputTest, EndsAsARequestFailureOrAPhotoSkip) {
  const Case& c = GetParam();
  TempDir dir;
  std::string output = dir.write("response.json", kEarlier);
  const std::string request = dir.write("request.json", c.setUp(dir, output));

  const testing::ProcessResult r =
      testing::runProcess(testing::cliPath(), {"--mode", "cull", "--input", request, "--output", output}, "",
                          kTimeLimit, {"XDG_CACHE_HOME=" + dir.file("cache")});
  ASSERT_FALSE(r.timedOut);
  EXPECT_LT(r.peakMemoryKb, kMemoryLimitKb);
  EXPECT_EQ(r.out, "");

  if (c.skippedPath.empty()) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (std::filesystem::is_directory(output)) {
      EXPECT_TRUE(std::filesystem::is_empty(output));
    } else {
      EXPECT_EQ(testing::readFile(output), kEarlier);
    }
    return;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto response = json::decode<CullerResponse>(testing::readFile(output));
  bool sawSkip = false;
  for (const PhotoAnalysis& result : response.results) {
    const bool isBad = result.localId == "bad" || result.localId == "0";
    if (result.localId == "good") {
      EXPECT_NE(result.decision, PhotoDecision::skipped) << result.skipReason.value_or("");
    }
    if (!isBad) continue;
    sawSkip = true;
    EXPECT_EQ(result.decision, PhotoDecision::skipped);
    const std::string reason = result.skipReason.value_or("");
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    EXPECT_TRUE(reason.ends_with(c.skippedPath)) << reason;
  }
  EXPECT_TRUE(sawSkip);
  EXPECT_EQ(response.summary.totalInput, response.summary.processedCount + response.summary.skippedCount);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace veltrim
