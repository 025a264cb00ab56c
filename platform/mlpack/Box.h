#pragma once
// Boxes as the pack's decoders hand them out: fractions of the network input, origin top-left.
#include <algorithm>
#include <vector>

namespace veltrim::mlpack {

struct Box {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  float width() const { return right - left; }
  float height() const { return bottom - top; }
  float area() const { return width() > 0 && height() > 0 ? width() * height() : 0.f; }
};

/// Intersection over union; 0 when either box is empty or they do not overlap.
inline float iou(const Box& a, const Box& b) {
  const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const float h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  if (w <= 0 || h <= 0) return 0;
  const float inter = w * h;
  const float uni = a.area() + b.area() - inter;
  return uni > 0 ? inter / uni : 0.f;
}

/// The share of the smaller box's area that lies inside the other; 0 when either is empty.
inline float cover(const Box& a, const Box& b) {
  const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const float h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  const float smaller = std::min(a.area(), b.area());
  if (w <= 0 || h <= 0 || !(smaller > 0)) return 0;
  return w * h / smaller;
}

/// Greedy suppression: walks `items` best first (a stable sort by `score`) and keeps each one whose
/// box overlaps no kept item of the same group by more than `maxIoU`, and (with `maxCover` below 1)
/// neither holds nor lies in one by more than `maxCover` of the smaller box, until `maxKept` are kept.
template <typename T, typename ScoreOf, typename BoxOf, typename GroupOf>
std::vector<T> suppressOverlaps(std::vector<T> items, float maxIoU, std::size_t maxKept, ScoreOf score, BoxOf box,
                                GroupOf group, float maxCover = 1.f) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return score(a) > score(b); });
  std::vector<T> kept;
  for (const T& item : items) {
    if (kept.size() >= maxKept) break;
    bool overlaps = false;
    for (const T& k : kept) {
      if (group(k) == group(item) && (iou(box(k), box(item)) > maxIoU || cover(box(k), box(item)) > maxCover)) {
        overlaps = true;
        break;
      }
    }
    if (!overlaps) kept.push_back(item);
  }
  return kept;
}

}  // namespace veltrim::mlpack
