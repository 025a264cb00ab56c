/*
 * Scores focus from grey-level gradients. evaluateSubjectFocus derives head and body boxes from
 * the subject and sends them, like the background regions, through measureRegionSharpness, which
 * crops, cuts to a centred patch, renders to grey and passes the bytes to
 * computeMetricsFromGrayscale. The resulting numbers go to classify, which reads no pixels and
 * applies the configured thresholds. A region that cannot be measured comes back as the neutral
 * value instead of an error, so it counts as blurred without a direction.
 */
#include "sports/scene/SportsFocusEvaluator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>

#include "platform/image/ImageOps.h"
#include "platform/image/OpaqueRender.h"
#include "platform/numeric/Clamp.h"

namespace veltrim::SportsFocusEvaluator {
namespace {

// Ratio 1 is the largest value a measurement can give, so when evaluateSubjectFocus takes the
// smaller of two ratios, an unmeasurable region does not hide streaks found in the other.
constexpr RegionSharpnessMetrics kNeutral{0, 1};

// Edge strength m maps to m / (m + 90): a mean top-15 % Sobel magnitude of 90 grey levels (on the
// 3 x 3-smoothed image) reads as half sharp.
constexpr double kSharpnessHalfPoint = 90;
constexpr double kStrongestShare = 0.15;

// Passed explicitly by evaluateSubjectFocus; the header's default for maxPatchDim is a separate
// 220 that does not follow a change here.
constexpr int kSubjectPatch = 220;
constexpr int kBackgroundPatch = 200;
constexpr double kMinBackgroundSide = 0.08;

/// The grey bytes of an image, rows packed.
std::vector<std::uint8_t> packedBytes(const Image& grey) {
  // The cast comes first so that the product is computed in size_t and not in int.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(grey.width()) * grey.height());
  for (int y = 0; y < grey.height(); ++y)
    std::copy_n(grey.row(y), grey.width(), bytes.begin() + static_cast<std::ptrdiff_t>(y) * grey.width());
  return bytes;
}

}  // namespace

RegionSharpnessMetrics computeMetricsFromGrayscale(const std::vector<std::uint8_t>& gray, int width, int height) {
  // Also rejects negative sizes before the casts below. At 6 x 6 the gradients cover 2 x 2 pixels;
  // under 4 the unsigned w - 4 further down would wrap around.
  if (width < 6 || height < 6) return kNeutral;
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  // Checked by division because w * h could overflow. With w = 7 and h = 7, 50 bytes give 50 / 7 =
  // 7 but a remainder of 1, so they are refused.
  if (gray.size() / w != h || gray.size() % w != 0) return kNeutral;

  // 3 x 3 Gaussian into the interior; the outer ring stays 0 and is never read by the gradients.
  std::vector<double> smooth(w * h, 0.0);
  for (std::size_t y = 1; y + 1 < h; ++y) {
    const std::uint8_t* up = &gray[(y - 1) * w];
    const std::uint8_t* mid = &gray[y * w];
    const std::uint8_t* down = &gray[(y + 1) * w];
    for (std::size_t x = 1; x + 1 < w; ++x) {
      // The weights add up to 16, so dividing by 16 keeps the result on the 0..255 scale.
      const int sum = up[x - 1] + 2 * up[x] + up[x + 1] + 2 * mid[x - 1] + 4 * mid[x] + 2 * mid[x + 1] + down[x - 1] +
                      2 * down[x] + down[x + 1];
      smooth[y * w + x] = sum / 16.0;
    }
  }

  std::vector<double> magnitudes;
  magnitudes.reserve((w - 4) * (h - 4));
  double ex = 0, ey = 0;
  // Starts two pixels in because the gradient reads one pixel around its centre: from row 1 it
  // would take the zero ring for a strong edge.
  for (std::size_t y = 2; y + 2 < h; ++y) {
    const double* up = &smooth[(y - 1) * w];
    const double* mid = &smooth[y * w];
    const double* down = &smooth[(y + 1) * w];
    for (std::size_t x = 2; x + 2 < w; ++x) {
      // The weights are not normalised. A vertical step from 0 to 100 is smoothed to 0, 25, 75,
      // 100, and gx beside it is 4 * 75 = 300, which alone would read as 300 / 390 = 0.77.
      const double gx = (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
      const double gy = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
      magnitudes.push_back(std::sqrt(gx * gx + gy * gy));
      ex += gx * gx;
      ey += gy * gy;
    }
  }

  // The count is truncated, then raised to at least 1 so that the mean below never divides by
  // zero: 4 magnitudes give 0.6, hence 1, and a 220 x 220 patch gives 6998 of 46656.
  const std::size_t k = std::max<std::size_t>(static_cast<std::size_t>(kStrongestShare * magnitudes.size()), 1);
  std::partial_sort(magnitudes.begin(), magnitudes.begin() + static_cast<std::ptrdiff_t>(k), magnitudes.end(),
                    std::greater<>());
  double sum = 0;
  for (std::size_t i = 0; i < k; ++i) sum += magnitudes[i];
  const double m = sum / static_cast<double>(k);

  RegionSharpnessMetrics out;
  out.sharpness = numeric::clampUpperFirst(m / (m + kSharpnessHalfPoint), 0.0, 1.0);
  // Taking smaller over larger makes the ratio the same for horizontal and vertical streaks:
  // energies 400 and 100 give sqrt(0.25) = 0.5. The 1e-6 test keeps a flat patch from dividing
  // zero by zero.
  const double stronger = std::max(ex, ey);
  out.directionalRatio =
      stronger <= 1e-6 ? 1.0 : numeric::clampUpperFirst(std::sqrt(std::min(ex, ey) / stronger), 0.0, 1.0);
  return out;
}

RegionSharpnessMetrics measureRegionSharpness(const Image& image, const NormalizedRect& region, int maxPatchDim) {
  const NormalizedRect r = region.clamped();
  if (image.width() < 16 || image.height() < 16 || r.width() <= 0.01 || r.height() <= 0.01) return kNeutral;

  const double imageW = image.width(), imageH = image.height();
  // A side under 12 pixels is extended from the region's left or top edge, so a 6 pixel wide
  // region also measures 6 pixels to its right. The crop's actual size is tested again below.
  const PixelRect wanted = integralRect(r.left * imageW, r.top * imageH, std::max(r.width() * imageW, 12.0),
                                        std::max(r.height() * imageH, 12.0));
  const Image crop = cropImage(image, wanted);
  if (crop.empty() || crop.width() < 8 || crop.height() < 8) return kNeutral;

  // The centred patch at full resolution: scaling a large region down would soften its edges.
  PixelRect patch{0, 0, crop.width(), crop.height()};
  // A 500 x 180 crop with a cap of 220 gives a 220 x 180 patch starting at (140, 0). A cap below 1
  // is ignored and the whole crop is measured.
  if (crop.width() > maxPatchDim || crop.height() > maxPatchDim) {
    const int w = std::min(crop.width(), maxPatchDim), h = std::min(crop.height(), maxPatchDim);
    if (w >= 1 && h >= 1) patch = {(crop.width() - w) / 2, (crop.height() - h) / 2, w, h};
  }
  // From 8 pixels a side upwards the buffer has the patch's size, so nothing is rescaled; a
  // smaller cap still yields enough pixels for computeMetricsFromGrayscale.
  const int bufferW = std::max(patch.width, 8), bufferH = std::max(patch.height, 8);
  const Image grey = renderOpaque(crop, patch, bufferW, bufferH, 1);
  if (grey.empty()) return kNeutral;
  return computeMetricsFromGrayscale(packedBytes(grey), grey.width(), grey.height());
}

double measureBackgroundSharpness(const Image& image, const NormalizedRect& subject) {
  const double l = subject.left, t = subject.top, r = subject.right, h = subject.height();
  // Left, right, above. A subject at 0.4..0.6 across and 0.2..0.9 down gives 0.02..0.36 and
  // 0.64..0.92 across, both 0.2..0.585 down, and 0.25..0.75 by 0.02..0.18 above.
  const NormalizedRect candidates[] = {
      {0.02, std::max(t, 0.02), std::max(l - 0.04, 0.02), std::min(t + 0.55 * h, 0.65)},
      {std::min(r + 0.04, 0.92), std::max(t, 0.02), std::min(r + 0.35, 0.92), std::min(t + 0.55 * h, 0.65)},
      {std::max(l - 0.15, 0.05), 0.02, std::min(r + 0.15, 0.95), std::max(t - 0.02, 0.02)},
  };
  std::vector<double> values;
  for (const NormalizedRect& c : candidates) {
    // Drops the strips that collapse: a subject touching the left edge leaves a left strip from
    // 0.02 to 0.02. A strip that passes but cannot be measured still enters the median as 0.
    if (c.width() >= kMinBackgroundSide && c.height() >= kMinBackgroundSide)
      values.push_back(measureRegionSharpness(image, c, kBackgroundPatch).sharpness);
  }
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];  // the only one, the larger of two, the middle of three
}

FocusAssessment evaluateSubjectFocus(const Image& image, const NormalizedRect& subjectBox,
                                     const std::optional<NormalizedRect>& headBox,
                                     std::optional<double> faceCaptureQuality, const SportsFocusConfig& config) {
  const double l = subjectBox.left, t = subjectBox.top, r = subjectBox.right, b = subjectBox.bottom;
  const double w = subjectBox.width(), h = subjectBox.height();
  // Without a head box, the middle 70 % of the width and the top 30 % of the height stand in for
  // it. The body box starts at 15 % of the height, so the two overlap.
  const NormalizedRect head = headBox ? *headBox : NormalizedRect{l + 0.15 * w, t, r - 0.15 * w, std::min(t + 0.3 * h, b)};
  const NormalizedRect body{l + 0.08 * w, t + 0.15 * h, r - 0.08 * w, std::min(t + 0.72 * h, b)};
  const RegionSharpnessMetrics headMetrics = measureRegionSharpness(image, head, kSubjectPatch);
  const RegionSharpnessMetrics bodyMetrics = measureRegionSharpness(image, body, kSubjectPatch);
  const double background = measureBackgroundSharpness(image, subjectBox);
  return classify(headMetrics.sharpness, bodyMetrics.sharpness, background, faceCaptureQuality,
                  std::min(bodyMetrics.directionalRatio, headMetrics.directionalRatio), config);
}

FocusAssessment classify(double headSharpness, double bodySharpness, double backgroundSharpness,
                         std::optional<double> faceCaptureQuality, double directionalBlurRatio,
                         const SportsFocusConfig& config) {
  const double sharpT = config.sharpThreshold, softT = config.softThreshold;
  // Head 0.8 and body 0.6 give 0.72; a capture quality of 0.5 then makes it 0.576 + 0.1 = 0.676.
  // Without a quality the blend is skipped, so a missing face costs nothing.
  double s = 0.6 * headSharpness + 0.4 * bodySharpness;
  if (faceCaptureQuality) s = 0.8 * s + 0.2 * numeric::clampUpperFirst(*faceCaptureQuality, 0.0, 1.0);

  // The 0.45 floor matters when s is near 0: the ratio test would then pass for almost any
  // background.
  const bool backFocus = s < sharpT && backgroundSharpness > s * config.backFocusRatio && backgroundSharpness >= 0.45;
  const bool motionBlur = directionalBlurRatio < config.motionBlurThreshold && s < sharpT + 0.1;
  // The penalties multiply, so s = 0.5 with both flags scores 0.5 * 0.55 * 0.72 = 0.198. The
  // unpenalised s is returned beside the score.
  double score = s;
  if (backFocus) score *= 0.55;
  if (motionBlur) score *= 0.72;
  score = numeric::clampUpperFirst(score, 0.0, 1.0);

  // A background sharper than the subject is a missed focus, not a soft one.
  const FocusGrade grade = score >= sharpT ? FocusGrade::sharp
                           : backFocus     ? FocusGrade::outOfFocus
                           : score >= softT ? FocusGrade::soft
                                            : FocusGrade::outOfFocus;
  // Filled by position with several neighbouring doubles: a swapped pair would still compile, so
  // the order must follow the struct's fields.
  return FocusAssessment{headSharpness, bodySharpness, s,     backgroundSharpness, faceCaptureQuality,
                         directionalBlurRatio, backFocus, motionBlur, score, grade};
}

}  // namespace veltrim::SportsFocusEvaluator
