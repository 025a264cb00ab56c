#pragma once
// Runs OpenCV cascades the way the vision layer needs them: on an equalised working copy of
// bounded size (cascades cost about 1 s per 1600-pixel image and scale), optionally mirrored,
// with the boxes mapped back to the full image.
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <vector>

#include "platform/vision/detail/VisionResources.h"

namespace veltrim::vision {

struct CascadeHit {
  cv::Rect2d box;  // top-left pixels of the full image
  int neighbours = 0;  // how many raw windows agreed: the hit's strength
};

/// Objects of at least 20 working pixels, with at least 3 neighbours; none for a null cascade.
std::vector<CascadeHit> runCascade(const cv::Mat& grey, cv::CascadeClassifier* cascade, int workingSide,
                                   double scaleFactor, bool mirrored);

/// The frontal face cascade on the whole image (working side 1024). The face detector and the
/// Core Image stand-in both ask for it on the same photo, so each thread keeps its last answer
/// and gives it again for the same pixels.
std::vector<CascadeHit> frontalCascadeHits(const cv::Mat& grey, const VisionResources& resources);

}  // namespace veltrim::vision
