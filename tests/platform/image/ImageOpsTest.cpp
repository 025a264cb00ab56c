#include "platform/image/ImageOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/image/ImageMat.h"

namespace veltrim {
namespace {

Image grey(int width, int height, const std::vector<int>& values) {
  Image img(width, height, 1);
  for (int i = 0; i < width * height; ++i) img.mutableData()[i] = static_cast<std::uint8_t>(values[i]);
  return img;
}

std::vector<int> pixels(const Image& img) {
  std::vector<int> out;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width() * img.channels(); ++x) out.push_back(img.row(y)[x]);
  return out;
}

Image solid(int width, int height, cv::Scalar rgb, int channels = 3) {
  return imageFromMat(cv::Mat(height, width, CV_8UC(channels), rgb));
}

TEST(ImageOps, IntegralRectCoversTheFractionalRectangle) {
  struct Case {
    double x, y, w, h;
    PixelRect expected;
  };
  const std::vector<Case> cases = {
      {1.2, 2.7, 3.0, 0.1, {1, 2, 4, 1}},
      {-0.5, -0.5, 1.0, 1.0, {-1, -1, 2, 2}},
      {5, 5, -2.5, -1, {2, 4, 3, 1}},  // negative size turned round
      {3, 4, 0, 0, {3, 4, 0, 0}},
      {NAN, 0, 1, 1, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(integralRect(c.x, c.y, c.w, c.h), c.expected);
  }
}

TEST(ImageOps, CropIntersectsWithTheImageAndSharesPixels) {
  const Image img = grey(4, 3, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
  const Image inside = cropImage(img, {1, 1, 2, 2});
  EXPECT_EQ(pixels(inside), (std::vector<int>{11, 12, 21, 22}));
  EXPECT_EQ(inside.data(), img.row(1) + 1);

  const Image past = cropImage(img, {2, -5, 100, 7});  // reaches past three edges: cut, not refused
  EXPECT_EQ(past.width(), 2);
  EXPECT_EQ(past.height(), 2);
  EXPECT_EQ(pixels(past), (std::vector<int>{2, 3, 12, 13}));

  for (const PixelRect& r : {PixelRect{4, 0, 2, 2}, PixelRect{-3, 0, 3, 3}, PixelRect{1, 1, 0, 1},
                             PixelRect{2'000'000'000, 2'000'000'000, 2'000'000'000, 2'000'000'000}}) {
    SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y));
    EXPECT_TRUE(cropImage(img, r).empty());
  }

  Image kept;
  {
    const Image owner = grey(2, 2, {5, 6, 7, 8});
    kept = cropImage(owner, {1, 1, 1, 1});
  }
  EXPECT_EQ(kept.row(0)[0], 8);  // the crop keeps the pixels alive
}

TEST(ImageOps, OrientationTagsTurnTheStoredPixelsUpright) {
  // Stored 3 wide x 2 high; the expected upright pixels follow the EXIF meaning of each tag
  // (where stored row 0 and column 0 end up).
  const Image stored = grey(3, 2, {1, 2, 3, 4, 5, 6});
  struct Case {
    int tag;
    int width, height;
    std::vector<int> upright;
  };
  const std::vector<Case> cases = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}},
      {4, 3, 2, {4, 5, 6, 1, 2, 3}}, {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}},
      {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}}, {0, 3, 2, {1, 2, 3, 4, 5, 6}},
      {9, 3, 2, {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.tag));
    const Image up = orientImage(stored, c.tag);
    EXPECT_EQ(up.width(), c.width);
    EXPECT_EQ(up.height(), c.height);
    EXPECT_EQ(pixels(up), c.upright);
  }
}

TEST(ImageOps, ResizeAveragesOnDownscaleAtMediumAndSamplesAtNone) {
  cv::Mat checker(64, 64, CV_8UC1);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) checker.at<std::uint8_t>(y, x) = (x + y) % 2 ? 255 : 0;
  const Image img = imageFromMat(checker);

  for (Interpolation q : {Interpolation::medium, Interpolation::high}) {
    const Image small = resizeImage(img, 8, 8, q);
    ASSERT_EQ(small.width(), 8);
    for (int v : pixels(small)) EXPECT_NEAR(v, 128, 2);
  }
  for (int v : pixels(resizeImage(img, 8, 8, Interpolation::none))) EXPECT_TRUE(v == 0 || v == 255);

  const Image big = resizeImage(solid(2, 1, {10, 20, 30}), 7, 5, Interpolation::high);
  EXPECT_EQ(big.width(), 7);
  EXPECT_EQ(big.height(), 5);
  EXPECT_EQ(big.row(4)[6 * 3 + 2], 30);
  EXPECT_TRUE(resizeImage(img, 0, 5).empty());
}

TEST(ImageOps, ChannelConversionsUseLumaWeightsAndKeepOrder) {
  const Image red = solid(2, 2, {255, 0, 0});
  EXPECT_EQ(toGray(red).row(0)[0], 76);  // 0.299 * 255
  EXPECT_EQ(toGray(solid(1, 1, {0, 255, 0})).row(0)[0], 150);
  const Image rgba = toRgba(red);
  ASSERT_EQ(rgba.channels(), 4);
  EXPECT_EQ(pixels(cropImage(rgba, {0, 0, 1, 1})), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixels(cropImage(toRgb(toGray(red)), {0, 0, 1, 1})), (std::vector<int>{76, 76, 76}));
  EXPECT_EQ(toRgb(red).data(), red.data());  // already in that form: no copy
}

TEST(ImageOps, DrawInRectLetterboxesWithFractionalEdges) {
  const Canvas box{640, 640, 4, {114, 114, 114, 255}};
  const Image drawn = drawImageInRect(solid(1000, 500, {200, 10, 20}), box, 0, 160, 640, 320);
  ASSERT_EQ(drawn.width(), 640);
  const auto at = [&](int x, int y) {
    const std::uint8_t* p = drawn.row(y) + x * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(0, 159), (std::vector<int>{114, 114, 114, 255}));
  EXPECT_EQ(at(0, 160), (std::vector<int>{200, 10, 20, 255}));
  EXPECT_EQ(at(639, 479), (std::vector<int>{200, 10, 20, 255}));
  EXPECT_EQ(at(320, 480), (std::vector<int>{114, 114, 114, 255}));

  // An edge at y = 10.5 covers half of row 10.
  const Image half = drawImageInRect(solid(10, 10, {255, 255, 255}, 1), {4, 20, 1, {0, 0, 0, 0}}, 0, 10.5, 4, 5);
  EXPECT_EQ(half.row(9)[0], 0);
  EXPECT_NEAR(half.row(10)[0], 128, 2);
  EXPECT_EQ(half.row(11)[0], 255);
  EXPECT_NEAR(half.row(15)[0], 128, 2);  // and ends at 15.5
  EXPECT_EQ(half.row(16)[0], 0);
}

TEST(ImageOps, RenderCompositesAlphaAndRotates) {
  // Half-transparent white over opaque black: mid grey, opaque.
  const Image ghost = solid(4, 4, {255, 255, 255, 128}, 4);
  const Image over = drawImageInRect(ghost, {4, 4, 4, {0, 0, 0, 255}}, 0, 0, 4, 4);
  EXPECT_EQ(pixels(cropImage(over, {1, 1, 1, 1})), (std::vector<int>{128, 128, 128, 255}));
  // Over a transparent canvas the colour stays and the alpha is the image's.
  const Image clear = drawImageInRect(ghost, {4, 4, 4, {0, 0, 0, 0}}, 0, 0, 4, 4);
  EXPECT_EQ(pixels(cropImage(clear, {1, 1, 1, 1})), (std::vector<int>{255, 255, 255, 128}));

  // A quarter turn about the centre of a 5x5 image moves the pixel right of centre below it.
  Image marker(5, 5, 1);
  marker.mutableData()[2 * 5 + 3] = 255;
  const Affine turn = Affine::translation(-2.5, -2.5)
                          .then(Affine::rotation(std::numbers::pi / 2))
                          .then(Affine::translation(2.5, 2.5));
  const Image turned = renderImage(marker, {5, 5, 1, {0, 0, 0, 0}}, turn, Interpolation::low);
  EXPECT_EQ(turned.row(3)[2], 255);
  EXPECT_EQ(turned.row(2)[3], 0);

  // A singular map draws nothing; a bad canvas gives no image.
  EXPECT_EQ(pixels(renderImage(marker, {2, 1, 1, {9, 0, 0, 0}}, Affine::scaling(0, 1))), (std::vector<int>{9, 9}));
  EXPECT_TRUE(renderImage(marker, {0, 5, 1, {}}, {}).empty());
  EXPECT_TRUE(renderImage(marker, {5, 5, 2, {}}, {}).empty());
}

// The draw converts the image to the canvas's channels first; the converted pixels must live
// through the whole draw. Small ones were overwritten by the alpha plane, those above the
// allocator's 4 MiB threshold were unmapped before the warp read them.
TEST(ImageOps, RenderConvertsChannelsWithoutLosingThePixels) {
  const auto gradient = [](int width, int height, int channels) {
    cv::Mat m(height, width, CV_8UC(channels));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = m.ptr<std::uint8_t>(y) + x * channels;
        for (int k = 0; k < channels; ++k) p[k] = static_cast<std::uint8_t>((x * (k + 1) + y * 3) % 251);
        if (channels == 4) p[3] = 255;  // opaque: the same picture as without alpha
      }
    return imageFromMat(m);
  };
  struct Case {
    const char* name;
    int width, height, imageChannels, canvasChannels;
  };
  const std::vector<Case> cases = {
      {"small grey on RGB", 64, 48, 1, 3},          {"small RGBA on RGB", 64, 48, 4, 3},
      {"small RGBA on grey", 64, 48, 4, 1},         {"small RGB on grey", 64, 48, 3, 1},
      {"large grey on RGB", 1600, 1200, 1, 3},      {"large RGBA on RGB", 1600, 1200, 4, 3},
      {"large RGBA on RGBA canvas", 1600, 1200, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = gradient(c.width, c.height, c.imageChannels);
    const Canvas canvas{c.width / 2, c.height / 2, c.canvasChannels, {0, 0, 0, 255}};
    const Image drawn = drawImageInRect(image, canvas, 0, 0, canvas.width, canvas.height, Interpolation::high);
    // The oracle: the caller converts first, so the draw has nothing to convert.
    const Image converted = c.canvasChannels == 1 ? toGray(image) : toRgb(image);
    const Image expected = resizeImage(converted, canvas.width, canvas.height, Interpolation::high);
    ASSERT_EQ(drawn.channels(), c.canvasChannels);
    const Image colour = c.canvasChannels == 4 ? toRgb(drawn) : drawn;
    const std::vector<int> got = pixels(colour), want = pixels(expected);
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LE(worst, 1);
  }
}

// A drawing whose canvas has other channels than the image converts the image's own pixels:
// the converted copy lives as long as the drawing reads it.
TEST(ImageOps, RenderConvertsTheImagesPixelsToTheCanvasChannels) {
  cv::Mat colour(120, 160, CV_8UC3);
  cv::randu(colour, cv::Scalar::all(0), cv::Scalar::all(200));
  const Image photo = imageFromMat(colour);
  const Image grey = renderImage(photo, {160, 120, 1, {255, 0, 0, 0}}, {}, Interpolation::low);
  EXPECT_EQ(pixels(grey), pixels(toGray(photo)));

  cv::Mat rgba(120, 160, CV_8UC4);
  cv::randu(rgba, cv::Scalar::all(0), cv::Scalar(200, 200, 200, 256));
  rgba.col(7).setTo(cv::Scalar(1, 2, 3, 255));
  const Image drawn = renderImage(imageFromMat(rgba), {160, 120, 3, {0, 0, 0, 255}}, {}, Interpolation::low);
  EXPECT_EQ(pixels(cropImage(drawn, {7, 0, 1, 120})), pixels(cropImage(toRgb(imageFromMat(rgba.col(7).clone())), {0, 0, 1, 120})));
}

TEST(ImageOps, RenderAveragesAStrongDownscale) {
  cv::Mat stripes(300, 300, CV_8UC3);
  for (int x = 0; x < 300; ++x) stripes.col(x).setTo(x % 2 ? cv::Scalar(255, 255, 255) : cv::Scalar(0, 0, 0));
  const Image small = drawImageInRect(imageFromMat(stripes), {30, 30, 3, {0, 0, 0, 0}}, 0, 0, 30, 30);
  for (int v : pixels(cropImage(small, {1, 1, 28, 28}))) EXPECT_NEAR(v, 128, 3);
}

}  // namespace
}  // namespace veltrim
