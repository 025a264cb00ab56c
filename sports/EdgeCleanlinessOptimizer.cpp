#include "sports/EdgeCleanlinessOptimizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "platform/numeric/Clamp.h"
#include "sports/EdgeCleanConfig.h"

namespace veltrim::EdgeCleanlinessOptimizer {
namespace {

// A crop whose clutter stays above this after refinement is flagged for the caller.
constexpr double kResidualClutter = 0.45;
// Above this strength the search reaches further: wider shifts, deeper trims, a looser pull
// towards the required box's centre.
constexpr double kStrongStrength = 0.6;
// Containment tolerance of a candidate around the required box.
constexpr double kContainSlack = 0.002;

bool containsWithSlack(const NormalizedRect& crop, const NormalizedRect& q) {
  return crop.left <= q.left + kContainSlack && crop.right >= q.right - kContainSlack &&
         crop.top <= q.top + kContainSlack && crop.bottom >= q.bottom - kContainSlack;
}

struct Settings {
  double strength;
  double trim;  // the trim allowance, already capped
  double ring;
};

void addScaleCandidates(std::vector<NormalizedRect>& out, const NormalizedRect& c, const NormalizedRect& q,
                        double imageAspect, double targetAspect, double minCropScale, const Settings& s) {
  const bool strong = s.strength > kStrongStrength;
  const double a = s.trim;
  const double factors[] = {1, 1 - 0.4 * a, 1 - a, std::min(1 + 0.35 * a, 1.06)};
  static constexpr double kStrongOffsets[] = {-0.12, -0.07, -0.03, 0, 0.03, 0.07, 0.12};
  static constexpr double kGentleOffsets[] = {-0.04, -0.02, 0, 0.02, 0.04};

  for (const double factor : factors) {
    double h = factor * c.height();
    h = std::max(std::min(h, 1.0), minCropScale);
    const double w = h * targetAspect / std::max(imageAspect, 1e-5);
    // Shrink both sides until the crop fits the image; a vanishing side says nothing about fit.
    double k = 1;
    if (w >= 1e-5) k = std::min(k, 1 / w);
    if (h >= 1e-5) k = std::min(k, 1 / h);
    const double W = k * w, H = k * h;
    if (W < q.width() - 1e-4 || H < q.height() - 1e-4) continue;

    // Centres that keep the required box inside the crop and the crop inside the image.
    const double xLo = std::max(q.right - W / 2, W / 2), xHi = std::min(q.left + W / 2, 1 - W / 2);
    const double yLo = std::max(q.bottom - H / 2, H / 2), yHi = std::min(q.top + H / 2, 1 - H / 2);
    if (xLo > xHi + 1e-5 || yLo > yHi + 1e-5) continue;

    const auto offsets = strong ? std::span<const double>(kStrongOffsets) : std::span<const double>(kGentleOffsets);
    for (const double d : offsets) {
      // Upper end first, so the lower end wins where the range has crossed within the slack.
      const double cx = numeric::clampUpperFirst(c.centerX() + W * d, xLo, xHi);
      for (const double shift : {-0.03 * H, 0.0, 0.03 * H}) {
        const double cy = numeric::clampUpperFirst(c.centerY() + shift, yLo, yHi);
        out.push_back(NormalizedRect{cx - W / 2, cy - H / 2, cx + W / 2, cy + H / 2}.clamped());
      }
    }
  }
}

/// Top edge of a bystander crop of height h: as near the base crop's as the required box and the
/// image allow.
double bystanderCropTop(const NormalizedRect& c, const NormalizedRect& q, double h) {
  double top = std::max(c.top, q.bottom - h);
  top = std::min(top, q.top);
  top = std::min(top, 1 - h);
  return std::max(top, 0.0);
}

void addBystanderCandidates(std::vector<NormalizedRect>& out, const NormalizedRect& c, const NormalizedRect& q,
                            double imageAspect, double targetAspect, double minCropScale,
                            const std::vector<NormalizedRect>& bystanders, const Settings& s) {
  if (!(q.width() < 0.62) || bystanders.empty()) return;
  const double wC = c.width();
  const double ring = wC * s.ring;
  const double a = s.trim;
  const double deepTrim = a > 0.22 ? 1 - a : 0.78;

  // Width, height and scale tests shared by both sides; the height, when they pass.
  const auto heightFor = [&](double w2, double minWidth) -> std::optional<double> {
    if (!(w2 >= minWidth - 1e-4 && w2 >= q.width() - 1e-4)) return std::nullopt;
    const double h2 = w2 * imageAspect / std::max(targetAspect, 1e-5);
    if (!(h2 <= 1 && h2 >= q.height() - 1e-4 && std::max(w2, h2) >= minCropScale)) return std::nullopt;
    return h2;
  };

  for (const NormalizedRect& b : bystanders) {
    const bool intrudes = (b.left < c.right && c.right - ring < b.right) || (c.left < b.right && b.left < c.left + ring);
    // A tall bystander in a border band may be cut away more deeply than the trim allowance.
    const double minWidth = (intrudes && b.height() >= 0.4 * q.height()) ? deepTrim * wC : (1 - a) * wC;

    if (b.left > q.right + 0.01) {
      const double newRight = std::max(b.left - 0.005, q.right);
      const double w2 = std::min(wC, newRight);
      if (const auto h2 = heightFor(w2, minWidth)) {
        const double left = std::max(newRight - w2, 0.0);
        const double top = bystanderCropTop(c, q, *h2);
        out.push_back(NormalizedRect{left, top, left + w2, top + *h2}.clamped());
      }
    }
    if (b.right < q.left - 0.01) {
      const double newLeft = std::min(b.right + 0.005, q.left);
      const double w2 = std::min(wC, 1 - newLeft);
      if (const auto h2 = heightFor(w2, minWidth)) {
        const double right = std::min(newLeft + w2, 1.0);
        const double top = bystanderCropTop(c, q, *h2);
        out.push_back(NormalizedRect{right - w2, top, right, top + *h2}.clamped());
      }
    }
  }
}

}  // namespace

EdgeEvaluation evaluateEdgeClutter(const NormalizedRect& crop, const std::vector<NormalizedRect>& bystanderBoxes,
                                   const std::optional<DistractorIntegralMap>& distractorMap,
                                   double borderRingFraction) {
  EdgeEvaluation e;

  double persons = 0;
  for (const NormalizedRect& b : bystanderBoxes) {
    const double f = b.overlapFraction(crop);
    const double relH = std::min(1.0, 1.4 * b.height() / std::max(crop.height(), 0.05));
    if (f > 0.02 && f < 0.9) {
      // A person cut in half costs most: 1.1 x relH at f = 0.45.
      persons += relH * (0.55 + 0.55 * std::sin(std::numbers::pi * f / 0.9));
    } else if (f >= 0.9) {
      persons += 0.4 * relH;  // a whole bystander in the picture still draws the eye
    }
  }
  e.partialPersonPenalty = std::min(persons, 1.8);

  if (distractorMap && distractorMap->width > 0) {
    const DistractorIntegralMap& map = *distractorMap;
    const double ringW = borderRingFraction * crop.width(), ringH = borderRingFraction * crop.height();
    const double l = map.meanIntensity({crop.left, crop.top, crop.left + ringW, crop.bottom});
    const double r = map.meanIntensity({crop.right - ringW, crop.top, crop.right, crop.bottom});
    const double t = map.meanIntensity({crop.left, crop.top, crop.right, crop.top + ringH});
    const double bo = map.meanIntensity({crop.left, crop.bottom - ringH, crop.right, crop.bottom});
    // The bottom band is mostly ground, busy by nature: it takes no part in the maximum and half
    // weight in the mean.
    e.borderDistractorPenalty = 0.65 * std::max({l, r, t}) + 0.35 * (l + r + t + 0.5 * bo) / 3.5;
  }

  e.totalClutter = 0.7 * e.partialPersonPenalty + 0.6 * e.borderDistractorPenalty;
  return e;
}

OptimizationResult refineForCleanEdges(const NormalizedRect& baseCrop, const NormalizedRect& requiredBox,
                                       double imageAspect, double targetAspect, double minCropScale,
                                       const std::vector<NormalizedRect>& bystanderBoxes,
                                       const std::optional<DistractorIntegralMap>& distractorMap,
                                       const EdgeCleanConfig& config) {
  const double s = config.strength;
  const auto clutterOf = [&](const NormalizedRect& crop) {
    return evaluateEdgeClutter(crop, bystanderBoxes, distractorMap, config.borderRingFraction).totalClutter;
  };
  const double base = clutterOf(baseCrop);
  if (!config.enabled || s <= 0.01) return {baseCrop, base, base > kResidualClutter};

  const bool strong = s > kStrongStrength;
  const Settings settings{s, numeric::clampUpperFirst(config.maxTrimFraction, 0.0, strong ? 0.25 : 0.14),
                          config.borderRingFraction};

  std::vector<NormalizedRect> candidates{baseCrop};
  addScaleCandidates(candidates, baseCrop, requiredBox, imageAspect, targetAspect, minCropScale, settings);
  addBystanderCandidates(candidates, baseCrop, requiredBox, imageAspect, targetAspect, minCropScale, bystanderBoxes,
                         settings);

  // The base crop starts without the overlap and centring terms, so it never replaces itself and
  // any other candidate must beat its clutter alone.
  NormalizedRect best = baseCrop;
  double bestScore = -s * base;
  double bestClutter = base;
  const double centring = strong ? 5 : 28;
  for (const NormalizedRect& candidate : candidates) {
    if (!containsWithSlack(candidate, requiredBox)) continue;
    const double clutter = clutterOf(candidate);
    const double dx = std::abs(candidate.centerX() - requiredBox.centerX()) / std::max(candidate.width(), 1e-5);
    const double score = -0.5 * (1 - baseCrop.iou(candidate)) - centring * dx * dx - s * clutter;
    if (score > bestScore) {  // strictly: of equal scores the earlier candidate stays
      best = candidate;
      bestScore = score;
      bestClutter = clutter;
    }
  }
  return {best, bestClutter, bestClutter > kResidualClutter};
}

}  // namespace veltrim::EdgeCleanlinessOptimizer
