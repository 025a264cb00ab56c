// The built tool culling one photo saved in every pixel layout a catalogue holds: grey, grey with
// alpha, RGBA, 16 bits a sample, five bands; JPEG, PNG and TIFF. Each must be analysed like the
// plain RGB file of the same picture. The photos are of ordinary size, so that every conversion
// the analysis makes of them is a large block (the allocator hands those back to the system at
// once, and a read of a freed one ends the process); the small RGBA one catches a freed block
// that was reused. Runs in the sanitized build too, where any such read stops the tool.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "culling/CullerRequest.h"
#include "culling/CullerResponse.h"
#include "platform/json/JsonCodec.h"
#include "tests/support/CraftedImages.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using testing::readFile;
using testing::runProcess;
using testing::TempDir;

void save(const cv::Mat& pixels, const std::string& path) {
  const std::string suffix = path.substr(path.rfind('.'));
  std::ofstream(path, std::ios::binary) << testing::encodeLayout(pixels, suffix);
}

cv::Mat withBands(const cv::Mat& rgb, int bands) {
  std::vector<cv::Mat> planes;
  cv::split(rgb, planes);
  planes.resize(3);
  cv::Mat opaque(rgb.size(), CV_8UC1, cv::Scalar(255));
  if (bands >= 4) planes.push_back(opaque);
  if (bands >= 5) planes.push_back(cv::Mat(rgb.size(), CV_8UC1, cv::Scalar(7)));
  cv::Mat out;
  cv::merge(planes, out);
  return out;
}

cv::Mat greyWithAlpha(const cv::Mat& rgb) {
  cv::Mat grey, out;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  cv::merge(std::vector<cv::Mat>{grey, cv::Mat(rgb.size(), CV_8UC1, cv::Scalar(255))}, out);
  return out;
}

TEST(PixelFormatCull, EveryLayoutIsAnalysedLikeItsRgbFile) {
  TempDir dir;
  auto made = runProcess("/usr/bin/python3", {std::string(VELTRIM_SOURCE_DIR) + "/scripts/make_sample_photos.py",
                                              dir.file("made"), "--width", "1600", "--height", "1200"});
  ASSERT_EQ(made.status, 0) << made.err;
  cv::Mat rgb = cv::imread(dir.file("made/photos/burst001_01.jpg"), cv::IMREAD_COLOR);
  ASSERT_FALSE(rgb.empty());
  cv::cvtColor(rgb, rgb, cv::COLOR_BGR2RGB);
  cv::Mat grey, wide, small;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  rgb.convertTo(wide, CV_16UC3, 257);
  cv::resize(rgb, small, cv::Size(400, 300), 0, 0, cv::INTER_AREA);

  struct Variant {
    const char* file;
    cv::Mat pixels;
    const char* reference;  ///< the RGB file of the same picture
    bool lossless = true;   ///< the same pixels as the reference (or their grey): every score matches
    /// The reference's colours: the expression models, which read colour, see the same face.
    bool inColour = true;
  };
  const std::vector<Variant> variants = {
      {"rgb.png", rgb, "rgb.png"},
      {"grey.jpg", grey, "rgb.png", false},
      {"grey.png", grey, "rgb.png", true, false},
      {"grey-alpha.png", greyWithAlpha(rgb), "rgb.png", true, false},
      {"rgba.png", withBands(rgb, 4), "rgb.png"},
      {"rgb16.png", wide, "rgb.png"},
      {"grey.tif", grey, "rgb.png", true, false},
      {"five-band.tif", withBands(rgb, 5), "rgb.png"},
      {"small-rgb.png", small, "small-rgb.png"},
      {"small-rgba.png", withBands(small, 4), "small-rgb.png"},
  };
  CullerRequest request;
  request.config.analysisMaxPixelSize = 1600;
  double time = 1'700'000'000;
  for (const Variant& v : variants) {
    save(v.pixels, dir.file(v.file));
    PhotoInput photo;
    photo.localId = v.file;
    photo.filePath = dir.file(v.file);
    photo.fileName = v.file;
    photo.captureTimestamp = time += 60;  // each its own turn
    request.photos.push_back(photo);
  }
  dir.write("request.json", json::encodeCompact(json::toJson(request)));

  const auto r = runProcess(testing::cliPath(),
                            {"--mode", "cull", "--input", dir.file("request.json"), "--output", dir.file("out.json")},
                            {}, std::chrono::seconds(600),
                            // The sanitized tool's exit leak report (about 9 MB in 18 blocks of
                            // OpenCV's, the same for any cull of several photos) is not this
                            // test's subject; reads of freed pixels are.
                            {"XDG_CACHE_HOME=" + dir.file("cache"), "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto response = json::decode<CullerResponse>(readFile(dir.file("out.json")));
  std::map<std::string, PhotoAnalysis> byId;
  for (const auto& result : response.results) byId[result.localId] = result;
  ASSERT_EQ(byId.size(), variants.size());
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.file);
    const PhotoAnalysis& got = byId[v.file];
    const PhotoAnalysis& want = byId[v.reference];
    EXPECT_NE(got.decision, PhotoDecision::skipped) << got.skipReason.value_or("");
    EXPECT_GT(got.sharpnessScore, 0);
    // Grey files lose only colour, and a JPEG its small compression differences.
    EXPECT_NEAR(got.sharpnessScore, want.sharpnessScore, 0.01);
    EXPECT_EQ(got.validFaceCount, want.validFaceCount);
    if (!v.lossless) continue;
    EXPECT_EQ(got.openFaceCount, want.openFaceCount);
    // The detectors and the face models see the photo drawn into their own canvases.
    EXPECT_NEAR(got.faceQualityScore, want.faceQualityScore, 0.05);
    if (v.inColour) {
      EXPECT_NEAR(got.expressionScore.value_or(-1), want.expressionScore.value_or(-1), 0.05);
    }
    EXPECT_NEAR(got.bodyPoseScore.value_or(-1), want.bodyPoseScore.value_or(-1), 0.05);
    EXPECT_NEAR(got.framingScore.value_or(-1), want.framingScore.value_or(-1), 0.05);
  }
}

}  // namespace
}  // namespace veltrim
