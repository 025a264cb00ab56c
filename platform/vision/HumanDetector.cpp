#include "platform/vision/detail/HumanDetector.h"

#include <algorithm>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "platform/vision/detail/VisionFrames.h"

namespace veltrim::vision {

namespace {

// The doubled pass runs on images up to this longer side (the doubled copy stays under 2 MP
// times four).
constexpr int kDoubleUpTo = 960;
// Larger images are searched on a copy of this longer side: the pyramid's memory grows with the
// pixels (1.1 GB at 4096), and people under the 128-pixel window there are under a tenth of the
// picture's height.
constexpr int kMaxWorkingSide = 1600;
constexpr double kMinWeight = 0.5;  // below, mostly textures and parts of bodies on the sample photos
constexpr double kSameHuman = 0.4;
// The detector's window holds its person with margins: about 16 % of the width on each side,
// 6 % of the height above and below.
constexpr double kSideMargin = 0.16, kEndMargin = 0.06;

struct Hit {
  cv::Rect2d box;
  double weight;
};

void detectAt(const cv::Mat& rgb, double scale, std::vector<Hit>& hits) {
  // The descriptor is cheap to make but keeps scratch state while detecting: one per call.
  cv::HOGDescriptor hog;
  hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
  cv::Mat input = rgb;
  if (scale != 1) cv::resize(rgb, input, cv::Size(), scale, scale, cv::INTER_LINEAR);
  if (input.cols < hog.winSize.width || input.rows < hog.winSize.height) return;
  std::vector<cv::Rect> found;
  std::vector<double> weights;
  hog.detectMultiScale(input, found, weights, 0, cv::Size(8, 8), cv::Size(16, 16), 1.05, 2);
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i >= weights.size() || weights[i] < kMinWeight) continue;
    const cv::Rect2d r(found[i].x / scale, found[i].y / scale, found[i].width / scale, found[i].height / scale);
    hits.push_back({cv::Rect2d(r.x + kSideMargin * r.width, r.y + kEndMargin * r.height,
                               r.width * (1 - 2 * kSideMargin), r.height * (1 - 2 * kEndMargin)),
                    weights[i]});
  }
}

}  // namespace

std::vector<cv::Rect2d> detectHumans(const cv::Mat& rgb) {
  if (rgb.empty()) return {};
  std::vector<Hit> hits;
  const int longer = std::max(rgb.cols, rgb.rows);
  if (longer > kMaxWorkingSide) {
    const double scale = static_cast<double>(kMaxWorkingSide) / longer;
    cv::Mat working;
    cv::resize(rgb, working, cv::Size(), scale, scale, cv::INTER_AREA);
    std::vector<cv::Rect2d> found = detectHumans(working);
    for (cv::Rect2d& box : found) box = cv::Rect2d(box.x / scale, box.y / scale, box.width / scale, box.height / scale);
    return found;
  }
  {
    // OpenCV runs the pyramid's levels in parallel on all cores, each with its own gradients and
    // block histograms: some 170 MB for a 1600-pixel photo. One detection at a time keeps that
    // once per process instead of once per concurrent analysis, at no cost in speed, since one
    // detection already has every core.
    static std::mutex oneAtATime;
    std::lock_guard guard(oneAtATime);
    detectAt(rgb, 1, hits);
    if (std::max(rgb.cols, rgb.rows) <= kDoubleUpTo) detectAt(rgb, 2, hits);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.weight > b.weight; });

  // One box per person: a weaker box mostly inside or overlapping a stronger one is the same person.
  std::vector<cv::Rect2d> kept;
  for (const Hit& h : hits) {
    const bool same = std::any_of(kept.begin(), kept.end(), [&](const cv::Rect2d& k) {
      const double inter = (h.box & k).area();
      return pixelIou(h.box, k) > kSameHuman || inter > 0.7 * std::min(h.box.area(), k.area());
    });
    if (!same) kept.push_back(h.box);
  }
  // Clipped to the image: the doubled pass's padding can reach past the edges.
  const cv::Rect2d frame(0, 0, rgb.cols, rgb.rows);
  std::vector<cv::Rect2d> out;
  for (const cv::Rect2d& k : kept) {
    const cv::Rect2d clipped = k & frame;
    if (clipped.area() > 0) out.push_back(clipped);
  }
  return out;
}

}  // namespace veltrim::vision
