#include "sports/scene/VerticalTilt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/image/OpaqueRender.h"

namespace veltrim::SportsSubjectAnalyzer {
namespace tilt {
namespace {

constexpr int kWidth = 360;
constexpr int kMinRows = 140;
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
constexpr int kZeroBin = 60;  // bin 60 stands for 0 degrees

// Tenths of a degree of the peak: below 0.7 degrees a lens or a lean is likelier than a rotated
// camera; beyond 3.5 the edges are not meant to be vertical. Whole tenths, so that a peak 0.7
// degrees either side of vertical is judged alike (0.1 x 53 - 6 is not exactly -0.7).
constexpr int kMinPeakTenths = 7;
constexpr int kMaxPeakTenths = 35;
constexpr int kMaxCorrectionTenths = 30;

/// First and last index (inclusive) of a box edge pair in pixels, widened by 2 and cut to 0..size-1.
std::optional<std::pair<int, int>> maskedRange(double from, double to, int size) {
  const double first = std::max(std::floor(from * size) - 2, 0.0);
  const double last = std::min(std::ceil(to * size) + 2, size - 1.0);
  if (!(first <= last)) return std::nullopt;  // empty, or a NaN edge
  return std::pair{static_cast<int>(first), static_cast<int>(last)};
}

}  // namespace

double angleFromHistogram(const AngleHistogram& h) {
  std::array<double, 121> smooth{};
  double total = 0;
  for (int b = 2; b <= 118; ++b) {
    smooth[b] = 0.1 * h[b - 2] + 0.2 * h[b - 1] + 0.4 * h[b] + 0.2 * h[b + 1] + 0.1 * h[b + 2];
    total += smooth[b];
  }
  if (!(total > 10)) return 0;
  int peak = 2;
  for (int b = 3; b <= 118; ++b)
    if (smooth[b] > smooth[peak]) peak = b;
  const int tenths = peak - kZeroBin;
  const bool pronounced = smooth[peak] / std::max(total / 117, 1e-6) >= 2.8;
  if (!pronounced || std::abs(tenths) < kMinPeakTenths || std::abs(tenths) > kMaxPeakTenths) return 0;
  return std::clamp(-tenths, -kMaxCorrectionTenths, kMaxCorrectionTenths) / 10.0;
}

}  // namespace tilt

PlumbTilt verifyVerticalPlumbTilt(const Image& image, const std::vector<NormalizedRect>& excludeBoxes) {
  const Image rendering = renderRgbAtWidth(image, tilt::kWidth, tilt::kMinRows);
  if (rendering.empty()) return {};
  const int n = rendering.height();
  const int width = tilt::kWidth;

  // Rows 4 .. rowEnd - 1 vote (the upper part, where posts and frames stand clear of the players);
  // the continuation test reads 3 rows beyond.
  const int rowEnd = std::max(static_cast<int>(std::floor(0.72 * n)) - 4, 5);
  const int lumaRows = std::min(n, rowEnd + 3);
  std::vector<double> luma(static_cast<std::size_t>(width) * lumaRows);
  for (int y = 0; y < lumaRows; ++y) {
    const std::uint8_t* p = rendering.row(y);
    for (int x = 0; x < width; ++x, p += 3)
      luma[static_cast<std::size_t>(y) * width + x] = (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255;
  }
  std::vector<std::uint8_t> excluded(static_cast<std::size_t>(width) * n, 0);
  for (const NormalizedRect& box : excludeBoxes) {
    const auto columns = tilt::maskedRange(box.left, box.right, width);
    const auto rows = tilt::maskedRange(box.top, box.bottom, n);
    if (!columns || !rows) continue;
    for (int y = rows->first; y <= rows->second; ++y)
      std::fill(excluded.begin() + static_cast<std::ptrdiff_t>(y) * width + columns->first,
                excluded.begin() + static_cast<std::ptrdiff_t>(y) * width + columns->second + 1, 1);
  }

  const auto L = [&](int x, int y) { return luma[static_cast<std::size_t>(y) * width + x]; };
  tilt::AngleHistogram votes{};
  for (int y = 4; y < rowEnd && y + 3 < lumaRows; ++y) {
    for (int x = 2; x <= width - 3; ++x) {
      if (excluded[static_cast<std::size_t>(y) * width + x]) continue;
      const double gx = 2 * (L(x + 1, y) - L(x - 1, y)) + (L(x + 1, y - 1) - L(x - 1, y - 1)) +
                        (L(x + 1, y + 1) - L(x - 1, y + 1));
      const double gy = 2 * (L(x, y + 1) - L(x, y - 1)) + (L(x + 1, y + 1) - L(x + 1, y - 1)) +
                        (L(x - 1, y + 1) - L(x - 1, y - 1));
      const double t = std::sqrt(gx * gx + gy * gy);
      if (!(t > 0.2 && 4.5 * std::abs(gy) < std::abs(gx))) continue;
      // A straight edge runs on: the same horizontal step three rows above and below.
      if (!(gx * (L(x + 1, y - 3) - L(x - 1, y - 3)) > 0.004 && gx * (L(x + 1, y + 3) - L(x - 1, y + 3)) > 0.004))
        continue;
      const double s = gx >= 0 ? 1 : -1;
      const double theta = std::atan2(-s * gy, std::abs(gx)) * tilt::kDegreesPerRadian;
      if (!(theta >= -6 && theta <= 6)) continue;
      const double p = (theta + 6) / 0.1;
      const int i = static_cast<int>(std::floor(p));
      const double f = p - i;
      if (i >= 0 && i <= 120) votes[i] += t * (1 - f);
      if (i + 1 >= 0 && i + 1 <= 120) votes[i + 1] += t * f;
    }
  }
  return {tilt::angleFromHistogram(votes), false};
}

}  // namespace veltrim::SportsSubjectAnalyzer
