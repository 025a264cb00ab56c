#pragma once
// Generated scenes for the scene measures' tests: textures, blurs, bars, discs and panels, all in
// R, G, B. Everything is made from a fixed seed, so a failure repeats.
#include <cmath>
#include <cstdint>
#include <random>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/Image.h"
#include "platform/image/ImageMat.h"

namespace veltrim::testing::scene {

inline constexpr double kPi = 3.14159265358979323846;

/// Grey blocks of `block` pixels with random levels 0..255: edges in every direction.
inline cv::Mat blockNoise(int width, int height, int block, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> level(0, 255);
  cv::Mat small((height + block - 1) / block, (width + block - 1) / block, CV_8UC1);
  for (int y = 0; y < small.rows; ++y)
    for (int x = 0; x < small.cols; ++x) small.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(level(random));
  cv::Mat big;
  cv::resize(small, big, cv::Size(small.cols * block, small.rows * block), 0, 0, cv::INTER_NEAREST);
  cv::Mat rgb;
  cv::cvtColor(big(cv::Rect(0, 0, width, height)), rgb, cv::COLOR_GRAY2RGB);
  return rgb;
}

inline cv::Mat flat(int width, int height, cv::Vec3b rgb) { return cv::Mat(height, width, CV_8UC3, cv::Scalar(rgb[0], rgb[1], rgb[2])); }

inline cv::Mat gaussianBlurred(const cv::Mat& in, double sigma) {
  cv::Mat out;
  cv::GaussianBlur(in, out, cv::Size(0, 0), sigma);
  return out;
}

/// Smeared along x only, as a camera panned sideways smears.
inline cv::Mat smearedSideways(const cv::Mat& in, int length) {
  cv::Mat out;
  cv::blur(in, out, cv::Size(length, 1));
  return out;
}

inline Image toImage(const cv::Mat& rgb) { return imageFromMat(rgb.clone()); }

}  // namespace veltrim::testing::scene
