// The faces of one photo: three detectors merged, landmarks fitted again on the boxes only the
// others found, a zoomed second look when nothing was found, the size limit, five points, reading
// order, and for each face the aligned crop, its embedding and its sharpness.
#include <algorithm>
#include <cmath>

#include "facesearch/FaceEmbedder.h"
#include "platform/numeric/Clamp.h"

namespace veltrim {

namespace {

using vision::CoreImageFace;
using vision::FaceObservation;
using vision::VisionRect;

// A pass finds a face again when its box overlaps one already taken by more than these ratios:
// rectangles against landmark faces, Core Image faces against both, refined boxes at the merge.
constexpr double kRectangleGate = 0.25;
constexpr double kCoreImageGate = 0.22;
constexpr double kMergeGate = 0.3;
constexpr double kCoreImageMatchGate = 0.25;

constexpr int kMinSide = 17;
constexpr int kMinZoomSide = 320;
// The zoomed look: the centre of the photo from 8 % in and 14 % down, 84 % wide and 68 % high
// (its bottom edge 18 % above the photo's), drawn twice as large.
constexpr double kZoomLeft = 0.08, kZoomTop = 0.14, kZoomWidth = 0.84, kZoomHeight = 0.68;
constexpr double kZoomBottom = 1 - kZoomTop - kZoomHeight;
constexpr int kMinZoomCut = 32;

struct RawDetected {
  NormalizedFaceBox box;
  int pxW = 0;
  int pxH = 0;
  std::array<FacePoint, 5> landmarks5{};
};

// Whole pixels, halves away from zero; kept inside int whatever a detector returns.
int nearestPixels(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(numeric::roundHalfAwayFromZero(std::clamp(v, -1e9, 1e9)));
}

double clamp01(double v) { return numeric::clampUpperFirst(v, 0.0, 1.0); }

// Intersection over union, counted only where both sides of the intersection are positive and the
// union is above 1e-9.
bool overlapsMoreThan(const VisionRect& a, const VisionRect& b, double threshold) {
  const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  if (!(w > 0 && h > 0)) return false;
  const double intersection = w * h;
  const double unionArea = a.width * a.height + b.width * b.height - intersection;
  if (!(unionArea > 1e-9)) return false;
  return intersection / unionArea > threshold;
}

bool overlapsAny(const VisionRect& box, const std::vector<FaceObservation>& faces, double threshold) {
  return std::any_of(faces.begin(), faces.end(),
                     [&](const FaceObservation& f) { return overlapsMoreThan(box, f.boundingBox, threshold); });
}

VisionRect visionBoxOf(const CoreImageFace& face, double W, double H) {
  return {face.bounds.x / W, face.bounds.y / H, face.bounds.width / W, face.bounds.height / H};
}

std::vector<VisionRect> boxesOf(const std::vector<FaceObservation>& faces) {
  std::vector<VisionRect> boxes;
  for (const auto& f : faces) boxes.push_back(f.boundingBox);
  return boxes;
}

vision::VisionRequest landmarksOn(const std::vector<FaceObservation>& faces) {
  vision::VisionRequest request;
  request.faceLandmarks = true;
  request.landmarkInputFaces = boxesOf(faces);
  return request;
}

// The first pass on the whole photo and the merge of what the other detectors alone found.
std::vector<FaceObservation> mergedFaces(vision::VisionService& vision, const Image& image,
                                         const std::vector<CoreImageFace>& coreImage, vision::VisionResults first) {
  const double W = image.width(), H = image.height();
  std::vector<FaceObservation> faces = std::move(first.faceLandmarks);
  std::vector<FaceObservation> extras;
  for (const auto& rect : first.faceRectangles)
    if (!overlapsAny(rect.boundingBox, faces, kRectangleGate)) extras.push_back(rect);
  for (const auto& ci : coreImage) {
    const VisionRect box = visionBoxOf(ci, W, H);
    if (!overlapsAny(box, faces, kCoreImageGate) && !overlapsAny(box, extras, kCoreImageGate))
      extras.push_back(FaceObservation::fromBoundingBox(box));
  }
  if (extras.empty()) return faces;

  // Landmarks for the boxes the landmark detector missed; a box it still cannot fit stays a box.
  for (auto& refined : vision.perform(image, landmarksOn(extras)).faceLandmarks)
    if (!overlapsAny(refined.boundingBox, faces, kMergeGate)) faces.push_back(std::move(refined));
  for (auto& extra : extras)
    if (!overlapsAny(extra.boundingBox, faces, kMergeGate)) faces.push_back(std::move(extra));
  return faces;
}

// The second look at the photo's centre, twice as large, for faces too small for the first pass.
std::vector<FaceObservation> zoomedFaces(vision::VisionService& vision, const Image& image) {
  const auto region = FaceEmbedder::zoomRegion(image.width(), image.height());
  if (!region) return {};
  const Image cut = cropImage(image, *region);
  if (cut.empty()) return {};
  const Image enlarged = resizeImage(cut, 2 * cut.width(), 2 * cut.height(), Interpolation::high);
  if (enlarged.empty()) return {};

  vision::VisionRequest request;
  request.faceLandmarks = true;
  request.faceRectangles = true;
  vision::VisionResults found = vision.perform(enlarged, request);
  std::vector<FaceObservation> zoomed = std::move(found.faceLandmarks);
  for (auto& rect : found.faceRectangles)
    if (!overlapsAny(rect.boundingBox, zoomed, kRectangleGate)) zoomed.push_back(std::move(rect));
  if (zoomed.empty()) return {};

  std::vector<FaceObservation> mapped;
  for (const auto& face : zoomed)
    mapped.push_back(FaceObservation::fromBoundingBox(FaceEmbedder::mapZoomedBox(face.boundingBox)));
  std::vector<FaceObservation> refined = vision.perform(image, landmarksOn(mapped)).faceLandmarks;
  return refined.empty() ? mapped : refined;
}

std::optional<FacePoint> meanPoint(const vision::FaceLandmarkRegion& region, const auto& convert) {
  if (region.empty()) return std::nullopt;
  FacePoint sum;
  for (const auto& p : region.normalizedPoints) {
    const FacePoint q = convert(p);
    sum.x += q.x;
    sum.y += q.y;
  }
  const double n = static_cast<double>(region.normalizedPoints.size());
  return FacePoint{sum.x / n, sum.y / n};
}

}  // namespace

int FaceEmbedder::minimumFaceSize(int width, int height, int minFacePixels, int largest) {
  // 1.8 % of the shorter side (at least 16 pixels) unless the caller asks for less; in a photo of
  // small faces, never more than about half the largest one (at least 15 pixels).
  const int m = nearestPixels(0.018 * std::min(width, height));
  int limit = std::min(minFacePixels, std::max(m, 16));
  if (largest > 0) limit = std::min(limit, std::max(static_cast<int>(0.55 * largest), 15));
  return limit;
}

std::optional<PixelRect> FaceEmbedder::zoomRegion(int width, int height) {
  if (std::min(width, height) < kMinZoomSide) return std::nullopt;
  return PixelRect{nearestPixels(kZoomLeft * width), nearestPixels(kZoomTop * height),
                   std::max(nearestPixels(kZoomWidth * width), kMinZoomCut),
                   std::max(nearestPixels(kZoomHeight * height), kMinZoomCut)};
}

vision::VisionRect FaceEmbedder::mapZoomedBox(const vision::VisionRect& zoomed) {
  // Vision boxes have their origin at the bottom-left: the cut-out starts kZoomBottom up.
  return {zoomed.x * kZoomWidth + kZoomLeft, zoomed.y * kZoomHeight + kZoomBottom, zoomed.width * kZoomWidth,
          zoomed.height * kZoomHeight};
}

std::array<FacePoint, 5> FaceEmbedder::extractFivePointsTopLeft(const vision::FaceObservation& face,
                                                                const vision::CoreImageFace* ciFallback,
                                                                double imageWidth, double imageHeight) {
  const double W = imageWidth, H = imageHeight;
  const VisionRect& box = face.boundingBox;
  // Landmarks are fractions of the box from its bottom-left corner; points leave with the origin
  // at the photo's top-left.
  const auto convert = [&](const vision::VisionPoint& p) {
    return FacePoint{(box.x + p.x * box.width) * W, (1 - (box.y + p.y * box.height)) * H};
  };
  // g is the height above the box's bottom edge: 0.63, 0.42 and 0.22 are the eyes, the nose tip
  // and the mouth of an upright face.
  const auto boxPoint = [&](double fx, double g) { return convert({fx, g}); };
  const vision::FaceLandmarks* marks = face.landmarks ? &*face.landmarks : nullptr;

  const auto eye = [&](const vision::FaceLandmarkRegion* pupil, const vision::FaceLandmarkRegion* contour,
                       const std::optional<vision::VisionPoint>& ciEye, FacePoint fallback) {
    if (marks) {
      if (auto p = meanPoint(*pupil, convert)) return *p;
      if (auto p = meanPoint(*contour, convert)) return *p;
    }
    if (ciEye) return FacePoint{ciEye->x, H - ciEye->y};  // Core Image pixels, origin bottom-left
    return fallback;
  };
  const std::optional<vision::VisionPoint> none;
  const FacePoint left = eye(marks ? &marks->leftPupil : nullptr, marks ? &marks->leftEye : nullptr,
                             ciFallback ? ciFallback->leftEyePosition : none, boxPoint(0.31, 0.63));
  const FacePoint right = eye(marks ? &marks->rightPupil : nullptr, marks ? &marks->rightEye : nullptr,
                              ciFallback ? ciFallback->rightEyePosition : none, boxPoint(0.69, 0.63));
  const FacePoint eyeA = left.x <= right.x ? left : right;
  const FacePoint eyeB = left.x <= right.x ? right : left;
  const double ux = eyeB.x - eyeA.x, uy = eyeB.y - eyeA.y;
  const double length = std::hypot(ux, uy);

  FacePoint nose = boxPoint(0.5, 0.42);
  if (marks && !marks->noseCrest.empty()) {
    // The crest runs from the bridge down to the tip: the tip is its lowest point in the photo.
    nose = convert(marks->noseCrest.normalizedPoints.front());
    for (const auto& p : marks->noseCrest.normalizedPoints)
      if (const FacePoint q = convert(p); q.y > nose.y) nose = q;
  } else if (marks && !marks->nose.empty()) {
    std::vector<double> ys;
    double sumX = 0;
    for (const auto& p : marks->nose.normalizedPoints) {
      const FacePoint q = convert(p);
      sumX += q.x;
      ys.push_back(q.y);
    }
    std::sort(ys.begin(), ys.end());
    nose = {sumX / static_cast<double>(ys.size()), ys[ys.size() / 2]};
  }

  FacePoint mouthA = boxPoint(0.34, 0.22), mouthB = boxPoint(0.66, 0.22);
  if (marks && marks->outerLips.normalizedPoints.size() > 3) {
    // The corners are the lip points furthest along the eye axis either way, which holds for a
    // tilted head as for an upright one.
    const double d = std::max(length, 1e-6);
    const double ax = ux / d, ay = uy / d;
    double lowest = HUGE_VAL, highest = -HUGE_VAL;
    for (const auto& p : marks->outerLips.normalizedPoints) {
      const FacePoint q = convert(p);
      const double projection = ax * q.x + ay * q.y;
      if (projection < lowest) {
        lowest = projection;
        mouthA = q;
      }
      if (projection > highest) {
        highest = projection;
        mouthB = q;
      }
    }
  }
  return {eyeA, eyeB, nose, mouthA, mouthB};
}

std::vector<IndexedFaceRecord> FaceEmbedder::detectAndEmbedFaces(
    vision::VisionService& vision, const Image& image, int minFacePixels,
    const std::optional<std::filesystem::path>& customModelURL) const {
  const int width = image.width(), height = image.height();
  if (image.empty() || width < kMinSide || height < kMinSide) return {};
  const double W = width, H = height;

  vision::VisionRequest firstPass;
  firstPass.faceRectangles = true;
  firstPass.faceLandmarks = true;
  vision::VisionResults first = vision.perform(image, firstPass);
  const std::vector<CoreImageFace> coreImage = vision.coreImageFaces(image);
  std::vector<FaceObservation> faces = mergedFaces(vision, image, coreImage, std::move(first));
  if (faces.empty()) faces = zoomedFaces(vision, image);

  int largest = 0;
  for (const auto& f : faces)
    largest = std::max(largest, nearestPixels(std::max(f.boundingBox.width * W, f.boundingBox.height * H)));
  const int limit = minimumFaceSize(width, height, minFacePixels, largest);

  std::vector<RawDetected> raw;
  for (const auto& face : faces) {
    const VisionRect& b = face.boundingBox;
    RawDetected r;
    r.pxW = nearestPixels(b.width * W);
    r.pxH = nearestPixels(b.height * H);
    if (std::max(r.pxW, r.pxH) < limit) continue;
    // Each value on its own: a box reaching past the right edge keeps its width.
    r.box = {clamp01(b.x), clamp01(1 - (b.y + b.height)), clamp01(b.width), clamp01(b.height)};
    const CoreImageFace* match = nullptr;
    for (const auto& ci : coreImage) {
      if (overlapsMoreThan(visionBoxOf(ci, W, H), b, kCoreImageMatchGate)) {
        match = &ci;
        break;
      }
    }
    r.landmarks5 = extractFivePointsTopLeft(face, match, W, H);
    raw.push_back(r);
  }
  raw = sortRowMajor(std::move(raw), [](const RawDetected& r) { return r.box; });

  std::vector<IndexedFaceRecord> records;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    const RawDetected& r = raw[k];
    const Image aligned = alignFace112(image, std::vector<FacePoint>(r.landmarks5.begin(), r.landmarks5.end()));
    if (aligned.empty()) continue;  // its position stays unused: the others keep theirs
    IndexedFaceRecord record;
    record.embedding = embed(aligned, customModelURL);
    record.faceIndex = static_cast<std::int64_t>(k);
    record.box = r.box;
    record.pixelWidth = r.pxW;
    record.pixelHeight = r.pxH;
    record.sharpness = computeAlignedFaceSharpness(aligned);
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace veltrim
