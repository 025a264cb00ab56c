#include "platform/vision/detail/FaceDetector.h"

#include <dlib/image_transforms.h>
#include <dlib/opencv.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "platform/vision/detail/CascadeRunner.h"
#include "platform/vision/detail/VisionFrames.h"

namespace veltrim::vision {

namespace {

// Measured on faces that both the HOG detector and the cascades find: a frontal cascade box is
// 1.08 times the HOG box and starts 0.12 HOG sides higher; a profile box is 1.3 times and 0.15
// higher. The reported box is 1.2 HOG sides, centred 0.45 sides below the HOG box's top.
constexpr double kFrontalCascadeScale = 1.08, kFrontalCascadeLift = 0.12;
constexpr double kProfileCascadeScale = 1.3, kProfileCascadeLift = 0.15;
constexpr double kReportedScale = 1.2, kReportedCentre = 0.45;

// Acceptance, chosen on the sample photos: HOG scores of real faces there run from 1 up, and
// textures reach 0.5; a cascade hit alone needs many neighbours (real faces 14-40, textures up
// to 9). A weaker HOG face stands when a cascade with a few neighbours agrees.
constexpr double kHogAlone = 0.6;
constexpr int kFrontalCascadeAlone = 10;
constexpr int kCascadeConfirms = 5;
constexpr int kProfileCascadeAlone = 12;
constexpr double kSameFace = 0.3;
constexpr int kMinFacePixels = 20;
// Profiles are looked for on a smaller copy than frontal faces: they matter less and cost as much.
constexpr int kProfileWorkingSide = 640;
// The HOG window is 80 pixels; a doubled image finds faces from 40. Doubling costs four times
// as much, so only images up to this size are doubled.
constexpr int kHogDoubleUpTo = 1000;

struct Candidate {
  cv::Rect2d shapeBox;
  FaceView view;
  double strength;  // HOG score or cascade neighbours
};

bool overlapsAny(const cv::Rect2d& box, const std::vector<DetectedFace>& faces) {
  return std::any_of(faces.begin(), faces.end(), [&](const DetectedFace& f) { return pixelIou(box, f.shapeBox) > kSameFace; });
}

bool overlapsAny(const cv::Rect2d& box, const std::vector<Candidate>& faces) {
  return std::any_of(faces.begin(), faces.end(), [&](const Candidate& f) { return pixelIou(box, f.shapeBox) > kSameFace; });
}

std::vector<Candidate> hogFaces(const cv::Mat& grey, const VisionResources& resources) {
  dlib::frontal_face_detector* detector = resources.hogFaceDetector();
  if (!detector) return {};
  dlib::array2d<unsigned char> pixels;
  dlib::assign_image(pixels, dlib::cv_image<unsigned char>(grey));
  double scale = 1;
  if (std::max(grey.cols, grey.rows) <= kHogDoubleUpTo) {
    dlib::pyramid_up(pixels);
    scale = 0.5;
  }
  std::vector<dlib::rect_detection> found;
  (*detector)(pixels, found, 0.0);
  std::vector<Candidate> out;
  for (const dlib::rect_detection& d : found) {
    // The detector's five filters: 0 frontal, 1 turned to the image's left, 2 to its right,
    // 3 and 4 frontal but rolled.
    const FaceView view = d.weight_index == 1 ? FaceView::facingLeft
                          : d.weight_index == 2 ? FaceView::facingRight
                                                : FaceView::frontal;
    out.push_back({cv::Rect2d(d.rect.left() * scale, d.rect.top() * scale, d.rect.width() * scale,
                              d.rect.height() * scale),
                   view, d.detection_confidence});
  }
  return out;
}

cv::Rect2d shapeBoxFromCascadeBox(const cv::Rect2d& box, double scale, double lift) {
  const double side = box.width / scale;
  return {box.x + box.width / 2 - side / 2, box.y + lift * side, side, side};
}

std::vector<Candidate> cascadeFaces(const std::vector<CascadeHit>& hits, double scale, double lift, FaceView view) {
  std::vector<Candidate> out;
  for (const CascadeHit& h : hits)
    out.push_back({shapeBoxFromCascadeBox(h.box, scale, lift), view, static_cast<double>(h.neighbours)});
  return out;
}

}  // namespace

std::optional<double> hogConfirmation(const cv::Mat& grey, const cv::Rect2d& reportedBox,
                                      const VisionResources& resources) {
  dlib::frontal_face_detector* detector = resources.hogFaceDetector();
  if (!detector) return std::nullopt;
  constexpr double kFace = 100, kView = 3;
  const double side = std::max(reportedBox.width, reportedBox.height);
  if (grey.empty() || !(side >= 4)) return 0.0;
  const double scale = kFace / side;
  const cv::Point2d centre(reportedBox.x + reportedBox.width / 2, reportedBox.y + reportedBox.height / 2);
  const int view = static_cast<int>(kView * kFace);
  const cv::Mat toView = (cv::Mat_<double>(2, 3) << scale, 0, view / 2.0 - scale * centre.x, 0, scale,
                          view / 2.0 - scale * centre.y);
  cv::Mat crop;
  cv::warpAffine(grey, crop, toView, cv::Size(view, view), scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR,
                 cv::BORDER_REPLICATE);
  dlib::array2d<unsigned char> pixels;
  dlib::assign_image(pixels, dlib::cv_image<unsigned char>(crop));
  std::vector<dlib::rect_detection> found;
  (*detector)(pixels, found, -0.5);
  double best = -1;
  const cv::Rect2d expected(view / 2.0 - kFace / 2, view / 2.0 - kFace / 2, kFace, kFace);
  for (const dlib::rect_detection& d : found) {
    const cv::Rect2d hog(d.rect.left(), d.rect.top(), d.rect.width(), d.rect.height());
    const cv::Rect2d reported = reportedBoxFromShapeBox(hog);
    if (pixelIou(reported, expected) > 0.3) best = std::max(best, d.detection_confidence);
  }
  return best;
}

cv::Rect2d shapeBoxFromFrontalCascadeBox(const cv::Rect2d& cascadeBox) {
  return shapeBoxFromCascadeBox(cascadeBox, kFrontalCascadeScale, kFrontalCascadeLift);
}

cv::Rect2d reportedBoxFromShapeBox(const cv::Rect2d& shapeBox) {
  const double side = kReportedScale * shapeBox.width;
  const double cx = shapeBox.x + shapeBox.width / 2, cy = shapeBox.y + kReportedCentre * shapeBox.width;
  return {cx - side / 2, cy - side / 2, side, side};
}

cv::Rect2d shapeBoxFromReportedBox(const cv::Rect2d& reportedBox) {
  const double side = std::max(reportedBox.width, reportedBox.height) / kReportedScale;
  const double cx = reportedBox.x + reportedBox.width / 2, cy = reportedBox.y + reportedBox.height / 2;
  return {cx - side / 2, cy - kReportedCentre * side, side, side};
}

namespace {

// Faces turned to either side, from the profile cascade on the image and on its mirror; strongest first.
std::vector<Candidate> profileFaces(const cv::Mat& grey, const VisionResources& resources) {
  cv::CascadeClassifier* profile = resources.cascade("haarcascade_profileface.xml");
  // The profile cascade knows faces turned to the image's left; the mirror finds the others.
  std::vector<Candidate> profiles = cascadeFaces(runCascade(grey, profile, kProfileWorkingSide, 1.1, false),
                                                 kProfileCascadeScale, kProfileCascadeLift, FaceView::facingLeft);
  for (Candidate& c : cascadeFaces(runCascade(grey, profile, kProfileWorkingSide, 1.1, true), kProfileCascadeScale,
                                   kProfileCascadeLift, FaceView::facingRight))
    profiles.push_back(c);
  std::stable_sort(profiles.begin(), profiles.end(),
                   [](const Candidate& a, const Candidate& b) { return a.strength > b.strength; });
  return profiles;
}

// The reported box of a face from the model pack's detector, placed by its eyes and mouth as the
// reported box is defined (eyes 37 % and mouth 78 % of its side below its top), turned with the face.
cv::Rect2d reportedBoxFromKeypoints(const PackFace& face) {
  const cv::Point2d eyes = (face.keypoints[0] + face.keypoints[1]) * 0.5;
  const cv::Point2d down = face.keypoints[3] - eyes;
  const double side = cv::norm(down) / (0.78 - 0.37);
  const cv::Point2d centre = eyes + down * ((0.5 - 0.37) / (0.78 - 0.37));
  return {centre.x - side / 2, centre.y - side / 2, side, side};
}

// Which way a face from the model pack's detector looks: its nose well off the middle of its eyes.
FaceView viewFromKeypoints(const PackFace& face) {
  constexpr double kTurned = 0.25;  // of the distance between the eyes
  const double eyeDistance = cv::norm(face.keypoints[1] - face.keypoints[0]);
  const double offset = face.keypoints[2].x - (face.keypoints[0].x + face.keypoints[1].x) / 2;
  if (offset > kTurned * eyeDistance) return FaceView::facingRight;
  if (offset < -kTurned * eyeDistance) return FaceView::facingLeft;
  return FaceView::frontal;
}

std::vector<DetectedFace> packFaces(const cv::Mat& grey, const cv::Mat& rgb, const PackFaceDetector& detector,
                                    const VisionResources& resources, std::optional<std::size_t> peopleInView) {
  std::vector<DetectedFace> faces;
  for (const PackFace& f : detector.detect(rgb)) {
    const cv::Rect2d shapeBox = shapeBoxFromReportedBox(reportedBoxFromKeypoints(f));
    if (shapeBox.width < kMinFacePixels / 2.0 || overlapsAny(shapeBox, faces)) continue;
    faces.push_back({shapeBox, viewFromKeypoints(f), true});
  }
  // Faces seen nearly side-on, which the detector was not made for; looked for only when some
  // person has no face yet.
  if (peopleInView && faces.size() >= *peopleInView) return faces;
  for (const Candidate& c : profileFaces(grey, resources))
    if (c.strength >= kProfileCascadeAlone && !overlapsAny(c.shapeBox, faces)) faces.push_back({c.shapeBox, c.view, false});
  return faces;
}

}  // namespace

std::vector<DetectedFace> detectFaces(const cv::Mat& grey, const cv::Mat& rgb, const VisionResources& resources,
                                      std::optional<std::size_t> peopleInView) {
  if (grey.empty() || grey.cols < kMinFacePixels || grey.rows < kMinFacePixels) return {};
  if (!rgb.empty()) {
    if (const auto detector = resources.packFaceDetector())
      return packFaces(grey, rgb, *detector, resources, peopleInView);
  }
  const std::vector<Candidate> hog = hogFaces(grey, resources);
  const std::vector<Candidate> frontal =
      cascadeFaces(frontalCascadeHits(grey, resources), kFrontalCascadeScale, kFrontalCascadeLift, FaceView::frontal);
  const std::vector<Candidate> profiles = profileFaces(grey, resources);

  std::vector<Candidate> cascades;
  for (const Candidate& c : frontal)
    if (c.strength >= kCascadeConfirms) cascades.push_back(c);
  for (const Candidate& c : profiles)
    if (c.strength >= kCascadeConfirms) cascades.push_back(c);

  std::vector<DetectedFace> faces;
  for (const Candidate& c : hog)
    if ((c.strength >= kHogAlone || overlapsAny(c.shapeBox, cascades)) && !overlapsAny(c.shapeBox, faces))
      faces.push_back({c.shapeBox, c.view, true});
  // A face only the frontal cascade found counts when HOG, looking again, sees it too: on round
  // prints and dark corners the cascade fires with as many neighbours as on faces.
  for (const Candidate& c : frontal)
    if (c.strength >= kFrontalCascadeAlone && !overlapsAny(c.shapeBox, faces) &&
        hogConfirmation(grey, reportedBoxFromShapeBox(c.shapeBox), resources).value_or(kHogConfirmedFace) >=
            kHogConfirmedFace)
      faces.push_back({c.shapeBox, c.view, true});
  for (const Candidate& c : profiles)
    if (c.strength >= kProfileCascadeAlone && !overlapsAny(c.shapeBox, faces)) faces.push_back({c.shapeBox, c.view, false});
  return faces;
}

}  // namespace veltrim::vision
