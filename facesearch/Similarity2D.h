#pragma once
// Points of a face in pixels and the similarity transform that maps one set of them onto another.
//
// Pixel coordinates are continuous, origin at the image's top-left corner, y downwards: pixel
// (i, j) covers i..i+1 x j..j+1 and its centre is (i + 0.5, j + 0.5). Landmark fractions of a
// face box times the image size land in this frame as they are, and so does the warp that draws a
// photo onto the aligned face.
namespace veltrim {

struct FacePoint {
  double x = 0;
  double y = 0;

  bool operator==(const FacePoint&) const = default;
};

/// Rotation, uniform scale and translation; no reflection.
struct Similarity2D {
  double a = 1;
  double b = 0;
  double tx = 0;
  double ty = 0;

  FacePoint apply(const FacePoint& p) const { return {a * p.x - b * p.y + tx, b * p.x + a * p.y + ty}; }
};

}  // namespace veltrim
