// The built tool culling one photo saved in every pixel layout a catalogue holds: grey, grey with
// alpha, RGBA, 16 bits a sample, five bands; JPEG, PNG and TIFF. Each must be analysed like the
// plain RGB file of the same picture. The photos are of ordinary size, so that every conversion
// the analysis makes of them is a large block (the allocator hands those back to the system at
// once, and a read of a freed one ends the process); the small RGBA one catches a freed block
// that was reused. Runs in the sanitized build too, where any such read stops the tool.
#include <gtest/gtest.h>

#include <vips/vips.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "culling/CullerRequest.h"
#include "culling/CullerResponse.h"
#include "platform/json/JsonCodec.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using testing::readFile;
using testing::runProcess;
using testing::TempDir;

// Written through libvips, which saves every band count and depth these cases need; channels are
// R, G, B[, A, extra] in that order.
void save(const cv::Mat& pixels, const std::string& path) {
  const bool wide = pixels.depth() == CV_16U;
  const int bands = pixels.channels();
  VipsImage* image = vips_image_new_from_memory_copy(pixels.data, pixels.total() * pixels.elemSize(), pixels.cols,
                                                     pixels.rows, bands, wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
  ASSERT_NE(image, nullptr) << vips_error_buffer();
  image->Type = bands <= 2 ? (wide ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                : bands <= 4 ? (wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB)
                             : VIPS_INTERPRETATION_MULTIBAND;
  const int written = vips_image_write_to_file(image, path.c_str(), nullptr);
  g_object_unref(image);
  ASSERT_EQ(written, 0) << path << ": " << vips_error_buffer();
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
  ASSERT_EQ(VIPS_INIT("pixel-format-cull"), 0);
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
  };
  const std::vector<Variant> variants = {
      {"rgb.png", rgb, "rgb.png"},
      {"grey.jpg", grey, "rgb.png"},
      {"grey.png", grey, "rgb.png"},
      {"grey-alpha.png", greyWithAlpha(rgb), "rgb.png"},
      {"rgba.png", withBands(rgb, 4), "rgb.png"},
      {"rgb16.png", wide, "rgb.png"},
      {"grey.tif", grey, "rgb.png"},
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
                            {}, std::chrono::seconds(600), {"XDG_CACHE_HOME=" + dir.file("cache")});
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
    std::printf("%-16s sharpness %.4f faces %lld\n", v.file, got.sharpnessScore, static_cast<long long>(got.validFaceCount));
  }
}

}  // namespace
}  // namespace veltrim
