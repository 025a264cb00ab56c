#include "platform/vision/detail/FeaturePrintGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>

// The print is a fixed-weight concatenation of four blocks computed on a 96 x 96 copy of the
// region (aspect not kept), lightly smoothed (Gaussian, sigma 1.5 px):
//   1. lightness layout: the mean of the lightness, standardised over the region (so exposure and
//      contrast drop out), in a 4 x 4 grid of soft (bilinear) cells; weight 0.6 / 4;
//   2. colour layout: the mean chromaticity in the same cells, as two opponent values of the
//      gamma-encoded channels, (R - G) / S and (R + G - 2B) / 2S with S = R + G + B (a change of
//      exposure scales R, G and B alike and leaves them unchanged), dark pixels counting less;
//      weight 1.25 / 4;
//   3. edges: magnitude-weighted gradient orientations of the standardised lightness, 8 unsigned
//      orientations in a 3 x 3 grid of soft cells, each bin raised to the power 0.7; weight 1.5 / 3;
//   4. colour histogram: the same chromaticities in 6 x 6 soft bins over -0.6..0.6, square roots
//      of the counts, unit length; weight 1.
// The weights were calibrated on 45 photos of Debian's sample data against "the next frame of the
// same group" (the photo re-framed by 2-5 %, re-exposed by -15..+20 %, with sensor noise and
// re-compressed at JPEG 70-85): those pairs measured 0.06..0.30 (median 0.14, 95th percentile 0.21),
// different photos 0.44..3.2 (5th percentile 0.87, median 1.24). So the clustering's thresholds
// keep their meaning: evidence 0.28-0.32 and the group threshold 0.42 lie above the same-group
// pairs, the group threshold below the closest different photos, the scene threshold 0.85 near
// the 5th percentile of different scenes.
namespace veltrim::vision {

namespace {

constexpr int kSide = 96;
constexpr double kSmoothing = 1.5;
constexpr int kLayoutGrid = 4;
constexpr int kEdgeGrid = 3;
constexpr int kOrientations = 8;
constexpr int kColourBins = 6;
constexpr double kColourRange = 0.6;  // chromaticities beyond are clamped into the outer bins
constexpr double kDarkBelow = 0.3;    // S below this weighs S / 0.3: chromaticity of near-black is noise
constexpr double kEdgePower = 0.7;
constexpr double kLightnessWeight = 0.6, kColourLayoutWeight = 1.25, kEdgeWeight = 1.5, kHistogramWeight = 1.0;

// Position p (pixel index) of a side of n pixels shared between the two nearest of g cells.
struct SoftCell {
  int first, second;
  double firstWeight;
};

SoftCell softCell(int p, int n, int g) {
  const double t = (p + 0.5) / n * g - 0.5;
  int c0 = static_cast<int>(std::floor(t));
  double w0 = 1 - (t - c0);
  int c1 = c0 + 1;
  if (c0 < 0) c0 = 0, c1 = 0, w0 = 1;
  if (c1 >= g) c1 = g - 1, c0 = std::min(c0, g - 1);
  return {c0, c1, w0};
}

// Bilinear weights of pixel (x, y) over a g x g grid: up to four (cell, weight) pairs.
std::array<std::pair<int, double>, 4> cellWeights(int x, int y, int g) {
  const SoftCell cx = softCell(x, kSide, g), cy = softCell(y, kSide, g);
  return {{{cy.first * g + cx.first, cx.firstWeight * cy.firstWeight},
           {cy.first * g + cx.second, (1 - cx.firstWeight) * cy.firstWeight},
           {cy.second * g + cx.first, cx.firstWeight * (1 - cy.firstWeight)},
           {cy.second * g + cx.second, (1 - cx.firstWeight) * (1 - cy.firstWeight)}}};
}

}  // namespace

FeaturePrint generateFeaturePrint(const cv::Mat& rgb) {
  FeaturePrint print;
  if (rgb.empty() || rgb.cols < 4 || rgb.rows < 4 || rgb.channels() != 3) return print;

  cv::Mat small;
  cv::resize(rgb, small, cv::Size(kSide, kSide), 0, 0, cv::INTER_AREA);
  cv::GaussianBlur(small, small, cv::Size(0, 0), kSmoothing);
  small.convertTo(small, CV_32F, 1.0 / 255);

  cv::Mat lab;
  cv::cvtColor(small, lab, cv::COLOR_RGB2Lab);
  std::vector<cv::Mat> labPlanes, rgbPlanes;
  cv::split(lab, labPlanes);
  cv::split(small, rgbPlanes);
  cv::Scalar mean, spread;
  cv::meanStdDev(labPlanes[0], mean, spread);
  const cv::Mat lightness = (labPlanes[0] - mean[0]) / std::max(spread[0], 1.0);
  const cv::Mat sum = rgbPlanes[0] + rgbPlanes[1] + rgbPlanes[2] + 1e-3;
  const cv::Mat redGreen = (rgbPlanes[0] - rgbPlanes[1]) / sum;
  const cv::Mat yellowBlue = (rgbPlanes[0] + rgbPlanes[1] - 2 * rgbPlanes[2]) / (2 * sum);
  const cv::Mat colourWeight = cv::min(sum / kDarkBelow, 1.0);

  cv::Mat gx, gy, magnitude, angle;
  cv::Sobel(lightness, gx, CV_32F, 1, 0);
  cv::Sobel(lightness, gy, CV_32F, 0, 1);
  cv::cartToPolar(gx, gy, magnitude, angle);

  constexpr int layoutCells = kLayoutGrid * kLayoutGrid;
  std::vector<double> light(layoutCells, 0), lightWeight(layoutCells, 0);
  std::vector<double> colour(2 * layoutCells, 0), colourCellWeight(layoutCells, 0);
  std::vector<double> edges(kEdgeGrid * kEdgeGrid * kOrientations, 0);
  std::vector<double> histogram(kColourBins * kColourBins, 0);

  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double l = lightness.at<float>(y, x), rg = redGreen.at<float>(y, x), yb = yellowBlue.at<float>(y, x);
      const double cw = colourWeight.at<float>(y, x);
      for (const auto& [cell, w] : cellWeights(x, y, kLayoutGrid)) {
        light[cell] += w * l;
        lightWeight[cell] += w;
        colour[2 * cell] += cw * w * rg;
        colour[2 * cell + 1] += cw * w * yb;
        colourCellWeight[cell] += cw * w;
      }

      double a = angle.at<float>(y, x);
      if (a >= CV_PI) a -= CV_PI;
      const double t = a / CV_PI * kOrientations - 0.5;
      const int b = static_cast<int>(std::floor(t));
      const double wb = 1 - (t - b);
      const int b0 = (b + kOrientations) % kOrientations, b1 = (b + 1) % kOrientations;
      const double m = magnitude.at<float>(y, x);
      for (const auto& [cell, w] : cellWeights(x, y, kEdgeGrid)) {
        edges[cell * kOrientations + b0] += w * wb * m;
        edges[cell * kOrientations + b1] += w * (1 - wb) * m;
      }

      auto bin = [](double v) {
        return std::clamp((v + kColourRange) / (2 * kColourRange) * kColourBins - 0.5, 0.0, kColourBins - 1.0);
      };
      const double ta = bin(rg), tb = bin(yb);
      const int a0 = std::min(static_cast<int>(ta), kColourBins - 2), c0 = std::min(static_cast<int>(tb), kColourBins - 2);
      const double fa = ta - a0, fb = tb - c0;
      histogram[a0 * kColourBins + c0] += cw * (1 - fa) * (1 - fb);
      histogram[(a0 + 1) * kColourBins + c0] += cw * fa * (1 - fb);
      histogram[a0 * kColourBins + c0 + 1] += cw * (1 - fa) * fb;
      histogram[(a0 + 1) * kColourBins + c0 + 1] += cw * fa * fb;
    }

  auto& out = print.elements;
  for (int c = 0; c < layoutCells; ++c)
    out.push_back(static_cast<float>(kLightnessWeight / kLayoutGrid * light[c] / std::max(lightWeight[c], 1e-9)));
  for (int c = 0; c < layoutCells; ++c)
    for (int k = 0; k < 2; ++k)
      out.push_back(static_cast<float>(kColourLayoutWeight / kLayoutGrid * colour[2 * c + k] /
                                       std::max(colourCellWeight[c], 1e-6)));
  const double cellPixels = static_cast<double>(kSide) * kSide / (kEdgeGrid * kEdgeGrid);
  for (double e : edges)
    out.push_back(static_cast<float>(kEdgeWeight / kEdgeGrid * std::pow(e, kEdgePower) / std::pow(cellPixels, kEdgePower)));
  double norm = 0;
  for (double& h : histogram) h = std::sqrt(h), norm += h * h;
  norm = std::sqrt(norm);
  for (double h : histogram) out.push_back(static_cast<float>(norm > 1e-12 ? kHistogramWeight * h / norm : 0.0));
  return print;
}

}  // namespace veltrim::vision
