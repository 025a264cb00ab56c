#include "sports/scene/CheckinBackdrop.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/image/OpaqueRender.h"
#include "platform/numeric/Clamp.h"
#include "platform/vision/VisionService.h"

namespace veltrim::SportsSubjectAnalyzer {
namespace {

constexpr int kWidth = 240;
constexpr int kMinRows = 120;

/// A fraction turned into a pixel index: rounded half away from zero, kept well inside int (a NaN
/// reads 0), so that the bounds below decide.
int px(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(numeric::roundHalfAwayFromZero(std::clamp(v, -1e6, 1e6)));
}

struct Rgb {
  double r = 0, g = 0, b = 0;
  double luma() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};
double difference(const Rgb& a, const Rgb& b) { return std::hypot(a.r - b.r, a.g - b.g, a.b - b.b); }

class Rendering {
 public:
  explicit Rendering(const Image& rgb) : image_(rgb) {}
  int rows() const { return image_.height(); }
  Rgb at(int x, int y) const {
    const std::uint8_t* p = image_.row(y) + 3 * x;
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
  }

 private:
  Image image_;
};

/// The printed text above the group: lines of a plausible size, in the centre band around the
/// group, no lower than just below the head line.
std::optional<NormalizedRect> overheadText(const Image& image, const NormalizedRect& group, double hT,
                                           vision::VisionService& service) {
  vision::VisionRequest request;
  request.textRectangles = true;
  const vision::VisionResults found = service.perform(image, request);
  const double cx = group.centerX();
  const double bandLeft = numeric::clampUpperFirst(cx - 0.34, 0.16, 0.35);
  const double bandRight = numeric::clampUpperFirst(cx + 0.34, 0.65, 0.84);
  std::optional<NormalizedRect> text;
  for (const vision::VisionRect& v : found.textRectangles) {
    const NormalizedRect r = NormalizedRect::fromVision(v.x, v.y, v.width, v.height);
    const bool kept = r.width() >= 0.02 && r.width() <= 0.68 && r.height() >= 0.012 && r.height() <= 0.28 &&
                      r.top >= 0.015 && r.bottom <= hT + 0.04 && r.centerX() >= bandLeft && r.centerX() <= bandRight;
    if (kept) text = text ? text->unionWith(r) : r;
  }
  return text;
}

/// The band just above the heads is bright enough to be a backdrop.
bool brightAboveHeads(const Rendering& img, double hT) {
  const int n = img.rows();
  const int y0 = std::max(px(n * std::max(hT - 0.12, 0.08)), 2);
  const int y1 = std::min(std::max(px(n * std::min(hT - 0.02, 0.65)), y0 + 2), n - 3);
  int samples = 0;
  double sum = 0;
  for (int y = y0; y <= y1; y += 2) {
    for (int x = 62; x <= 176; x += 2) {
      sum += img.at(x, y).luma();
      ++samples;
    }
  }
  return samples >= 10 && sum / samples >= 0.26;
}

/// Does an edge between `outer` and `inner` count, the panel being uniform from `inner` to
/// `further`? Adds its strength to `edgeSum` when it does.
bool panelEdge(const Rgb& outer, const Rgb& inner, const Rgb& further, double& edgeSum) {
  const double step = difference(outer, inner);
  if (step >= 0.2 && inner.luma() >= 0.24 && difference(inner, further) <= std::max(0.65 * step, 0.24)) {
    edgeSum += step;
    return true;
  }
  return false;
}

/// The backdrop's top: the row with the strongest horizontal edge over a bright uniform panel.
double topEdge(const Rendering& img, int d, double limit) {
  const int n = img.rows();
  const int e = std::min(std::max(px(n * limit), d + 2), n - 2 * d - 2);
  if (d + 2 >= e) return 0;
  constexpr int kColumns = 116;  // 62..177
  int bestRow = -1;
  double bestScore = 0;
  for (int p = d + 1; p <= e; ++p) {
    int counted = 0;
    double edgeSum = 0, above = 0, below = 0;
    for (int x = 62; x <= 177; ++x) {
      const Rgb a = img.at(x, p - d), b = img.at(x, p + d), c = img.at(x, std::min(p + 2 * d, n - 1));
      if (panelEdge(a, b, c, edgeSum)) ++counted;
      above += a.luma();
      below += b.luma();
    }
    above /= kColumns;
    below /= kColumns;
    const double share = static_cast<double>(counted) / kColumns;
    if (share < 0.5) continue;
    // Dark wall above a bright panel is the typical top; bright over bright is likelier print.
    const double factor = above < below - 0.12 || above < 0.34 ? 1.6 : above >= 0.45 && below >= 0.45 ? 0.35 : 1.0;
    const double score = factor * share * (edgeSum / kColumns);
    if (bestRow < 0 || score > bestScore) {
      bestRow = p;
      bestScore = score;
    }
  }
  return bestRow >= 0 && bestScore >= 0.16 ? static_cast<double>(bestRow) / n : 0;
}

/// The best column of a side edge between `from` and `to`, the panel lying towards `inward`
/// (+1 to the right, -1 to the left); absent when no column scores 0.16.
std::optional<int> sideEdge(const Rendering& img, int from, int to, int inward, int r0, int r1) {
  const int m = std::max(r1 - r0 + 1, 1);
  std::optional<int> best;
  double bestScore = 0;
  for (int x = from; x <= to; ++x) {
    const int outerX = x - 4 * inward, innerX = x + 4 * inward;
    const int furtherX = std::clamp(x + 8 * inward, 0, kWidth - 1);
    int counted = 0;
    double edgeSum = 0, outerLuma = 0, innerLuma = 0;
    for (int y = r0; y <= r1; ++y) {
      const Rgb outer = img.at(outerX, y), inner = img.at(innerX, y);
      if (panelEdge(outer, inner, img.at(furtherX, y), edgeSum)) ++counted;
      outerLuma += outer.luma();
      innerLuma += inner.luma();
    }
    outerLuma /= m;
    innerLuma /= m;
    const double share = static_cast<double>(counted) / m;
    if (share < 0.54) continue;
    const double factor = outerLuma < innerLuma - 0.1 || outerLuma < 0.36 ? 1.4 : 1.0;
    const double score = factor * share * (edgeSum / m);
    if (score >= 0.16 && (!best || score > bestScore)) {
      best = x;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace

CheckinBackdrop detectCheckinBackdropAndText(const Image& image, const NormalizedRect& group, double hT,
                                             vision::VisionService& service) {
  CheckinBackdrop out;
  out.protectedOverheadBox = overheadText(image, group, hT, service);
  const bool hasText = out.protectedOverheadBox.has_value();
  const double textTop = hasText ? out.protectedOverheadBox->top : 1.0;

  const Image rgb = renderRgbAtWidth(image, kWidth, kMinRows);
  if (rgb.empty()) return out;
  const Rendering img(rgb);
  const int n = img.rows();
  if (!brightAboveHeads(img, hT)) return out;

  // Top edge, searched above the heads and the text.
  const int d = std::max(px(0.022 * n), 2);
  double limit = std::min(hT - 0.04, 0.38);
  if (hasText) limit = std::min(limit, textTop - 0.025);
  double top = topEdge(img, d, limit);
  if (hasText) top = std::min(top, std::max(textTop - 0.035, 0.0));

  // Side edges, in the rows of the panel beside the group.
  const double cx = group.centerX();
  const int r0 = std::min(std::max(px(n * (top + 0.05)), 2), n - 6);
  const int r1 = std::min(std::max(px(n * std::min(std::max(top + 0.36, group.bottom - 0.1), 0.72)), r0 + 12), n - 3);
  const int leftEnd = std::min(std::max(cx - 0.14 < 0.32 ? px(kWidth * (cx - 0.14)) : 77, 7), 80);
  const int rightStart = std::clamp(px(kWidth * std::max(cx + 0.14, 0.68)), 160, 232);
  const std::optional<int> leftColumn = sideEdge(img, 5, leftEnd, +1, r0, r1);
  const std::optional<int> rightColumn = sideEdge(img, rightStart, 234, -1, r0, r1);
  const double left = leftColumn ? static_cast<double>(*leftColumn) / kWidth : 0;
  const double right = rightColumn ? static_cast<double>(*rightColumn) / kWidth : 1;

  // Bottom edge: the first row below the heads where both side bands change colour.
  double bottom = std::min(std::max(top + 0.45, group.bottom - 0.04), 0.92);
  const int a = std::max(std::min(px(kWidth * (left + 0.04)), 238), 0);
  const int aEnd = std::min(std::max(a + 3, px(kWidth * (left + 0.16))), 239);
  const int b = std::min(std::max(px(kWidth * (right - 0.16)), 0), 236);
  const int bEnd = std::min(std::max(b + 3, px(kWidth * (right - 0.04))), 239);
  const int firstRow = std::min(std::max(px(n * std::max(top + 0.35, hT + 0.12)), r0 + 8), n - d - 3);
  const int lastRow = n - d - 2;
  if (firstRow < lastRow) {
    for (int x = std::max(firstRow, d); x <= lastRow; ++x) {
      int changed = 0, columns = 0;
      for (const auto& [from, to] : {std::pair{a, aEnd}, std::pair{b, bEnd}}) {
        for (int c = from; c <= to; ++c, ++columns)
          if (difference(img.at(c, x - d), img.at(c, x + d)) >= 0.22) ++changed;
      }
      if (columns > 0 && changed >= 0.52 * columns) {
        bottom = static_cast<double>(x) / n;
        break;
      }
    }
  }

  // A panel large enough, and not one reaching three frame edges at once (the whole frame).
  const double width = right - left, height = bottom - top;
  const bool accepted = width >= 0.45 && height >= 0.28 && !(top < 0.02 && left < 0.02 && right > 0.98);
  if (!accepted) return out;
  double boxTop = 0;
  if (top >= 0.015) boxTop = std::max(hasText ? std::min(top, textTop - 0.035) : std::min(top, 0.965), 0.0);
  const NormalizedRect box{std::max(left, 0.0), boxTop, std::min(right, 1.0),
                           std::min(std::max({bottom, boxTop + 0.3, hT + 0.15}), 1.0)};
  out.backdropBox = box.clamped();
  return out;
}

}  // namespace veltrim::SportsSubjectAnalyzer
