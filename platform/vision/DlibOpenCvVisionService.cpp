#include "platform/vision/VisionService.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/vision/detail/CaptureQuality.h"
#include "platform/vision/detail/CoreImageFaceDetector.h"
#include "platform/vision/detail/FaceDetector.h"
#include "platform/vision/detail/FaceShape.h"
#include "platform/vision/detail/FeaturePrintGenerator.h"
#include "platform/vision/detail/HumanDetector.h"
#include "platform/vision/detail/PackFaceMesh.h"
#include "platform/vision/detail/SaliencyDetector.h"
#include "platform/vision/detail/TextDetector.h"
#include "platform/vision/detail/VisionFrames.h"
#include "platform/vision/detail/VisionResources.h"

namespace veltrim::vision {

namespace {

// Yaw of a face whose shape cannot be fitted, from the detector that found it: a profile is
// well past the point where a face counts as looking away, a turned frontal filter about halfway.
constexpr double kProfileYaw = 1.0, kTurnedYaw = 0.5;
// Boxes smaller than this (pixels) get no landmarks.
constexpr double kMinLandmarkBox = 8;

// Runs one operation; a failure of the libraries below counts as nothing found.
template <typename Result, typename Body>
Result orNothing(Body&& body) {
  try {
    return body();
  } catch (const std::exception&) {
    return Result{};
  }
}

std::vector<VisionRect> toVisionRects(const std::vector<cv::Rect2d>& boxes, cv::Size size) {
  std::vector<VisionRect> out;
  for (const cv::Rect2d& b : boxes) out.push_back(toVisionRect(b, size));
  return out;
}

struct MeasuredFace {
  cv::Rect2d reportedBox;
  HeadAngles angles;
  std::optional<FaceShapePoints> shape;
  std::optional<PupilOffsets> pupils;  // the iris network's, with the model pack's mesh
};

class DlibOpenCvVisionService final : public VisionService {
 public:
  explicit DlibOpenCvVisionService(VisionSettings settings) : resources_(std::move(settings)) {}

  VisionResults perform(const Image& image, const VisionRequest& request) override {
    VisionResults out;
    if (image.empty()) return out;
    const cv::Mat grey = orNothing<cv::Mat>([&] { return greyOf(image); });
    if (grey.empty()) return out;
    const cv::Size size = grey.size();

    const bool refine = request.faceLandmarks && request.landmarkInputFaces;
    const bool wantFaces = request.faceRectangles || request.faceCaptureQuality || (request.faceLandmarks && !refine);
    // Colour only for what needs it: the model pack's detectors and the colour-based passes.
    const bool needsRgb = request.featurePrint || request.humanRectangles || request.textRectangles ||
                          (request.humanBodyPose && resources_.packBodyPose()) ||
                          ((wantFaces || refine) && (resources_.packFaceDetector() || resources_.packFaceMesh()));
    const cv::Mat rgb = needsRgb ? orNothing<cv::Mat>([&] { return rgbOf(image); }) : cv::Mat();
    if (wantFaces) {
      const std::vector<MeasuredFace> faces =
          orNothing<std::vector<MeasuredFace>>([&] { return measureFaces(grey, rgb, request.peopleInView); });
      for (const MeasuredFace& f : faces) {
        FaceObservation face = FaceObservation::fromBoundingBox(toVisionRect(f.reportedBox, size));
        face.yaw = f.angles.yaw;
        face.roll = f.angles.roll;
        if (request.faceRectangles) out.faceRectangles.push_back(face);
        if (request.faceCaptureQuality) {
          FaceObservation q = face;
          q.faceCaptureQuality = orNothing<std::optional<double>>(
              [&] { return std::optional(captureQuality(grey, f.reportedBox, f.angles.yaw)); });
          out.faceCaptureQuality.push_back(q);
        }
        if (request.faceLandmarks && !refine && f.shape) {
          face.landmarks = orNothing<std::optional<FaceLandmarks>>(
              [&] { return std::optional(landmarkRegions(*f.shape, f.reportedBox, grey, f.pupils)); });
          if (face.landmarks) out.faceLandmarks.push_back(face);
        }
      }
    }
    if (refine)
      out.faceLandmarks =
          orNothing<std::vector<FaceObservation>>([&] { return refineFaces(grey, rgb, *request.landmarkInputFaces); });

    if (!rgb.empty()) {
      if (request.featurePrint) {
        FeaturePrint print = orNothing<FeaturePrint>([&] { return generateFeaturePrint(rgb); });
        if (!print.elements.empty()) out.featurePrint = std::move(print);
      }
      if (request.humanRectangles)
        out.humanRectangles = orNothing<std::vector<VisionRect>>([&] { return toVisionRects(detectHumans(rgb), size); });
      if (request.textRectangles)
        out.textRectangles = orNothing<std::vector<VisionRect>>([&] { return toVisionRects(textRegions(rgb), size); });
      // Body poses need the model pack's pose model; without it there are none, which every caller copes with.
      if (request.humanBodyPose) {
        if (const auto poses = resources_.packBodyPose())
          out.humanBodyPoses = orNothing<std::vector<HumanBodyPose>>([&] { return poses->detect(rgb); });
      }
    }
    if (request.attentionSaliency)
      out.salientObjects = orNothing<std::vector<VisionRect>>([&] { return toVisionRects(detectSalientRegions(grey), size); });
    return out;
  }

  std::vector<CoreImageFace> coreImageFaces(const Image& image) override {
    return orNothing<std::vector<CoreImageFace>>([&] {
      const cv::Mat grey = greyOf(image);
      return grey.empty() ? std::vector<CoreImageFace>{} : detectCoreImageFaces(grey, resources_);
    });
  }

 private:
  std::vector<cv::Rect2d> textRegions(const cv::Mat& rgb) const {
    if (const auto detector = resources_.packTextDetector()) return detector->detect(rgb);
    return detectTextRegions(rgb, resources_.settings().textClassifierDir);
  }

  std::vector<MeasuredFace> measureFaces(const cv::Mat& grey, const cv::Mat& rgb,
                                         std::optional<std::size_t> peopleInView) const {
    const std::vector<DetectedFace> detected = detectFaces(grey, rgb, resources_, peopleInView);
    const auto model = detected.empty() ? nullptr : resources_.shapePredictor();
    std::vector<MeasuredFace> out;
    for (const DetectedFace& d : detected) {
      MeasuredFace face;
      if (d.frontalDetector && model) {
        face.shape = fitFaceShape(grey, d.shapeBox, *model);
        face.reportedBox = reportedBoxFromShape(*face.shape);
        face.angles = headAngles(*face.shape, grey.size());
        readMesh(rgb, face.reportedBox, face.angles, face.pupils);
      } else {
        face.reportedBox = reportedBoxFromShapeBox(d.shapeBox);
        const double turned = d.frontalDetector ? kTurnedYaw : kProfileYaw;
        face.angles.yaw = d.view == FaceView::facingRight ? turned : d.view == FaceView::facingLeft ? -turned : 0;
      }
      out.push_back(face);
    }
    return out;
  }

  // With the model pack's mesh, the head's angles and the pupils come from the mesh fitted on the
  // face: its 3-D points give the turn where the six shape points only hint at it, and the iris
  // network finds pupils that the darkest pixels of an eye do not.
  void readMesh(const cv::Mat& rgb, const cv::Rect2d& reportedBox, HeadAngles& angles,
                std::optional<PupilOffsets>& pupils) const {
    const auto mesh = rgb.empty() ? nullptr : resources_.packFaceMesh();
    if (!mesh) return;
    const auto reading =
        orNothing<std::optional<MeshFaceReading>>([&] { return mesh->read(rgb, reportedBox, angles.roll); });
    if (!reading) return;
    angles = reading->angles;
    pupils = reading->pupils;
  }

  std::vector<FaceObservation> refineFaces(const cv::Mat& grey, const cv::Mat& rgb,
                                           const std::vector<VisionRect>& inputs) const {
    std::vector<std::pair<VisionRect, cv::Rect2d>> usable;
    for (const VisionRect& input : inputs) {
      const cv::Rect2d box = toPixelRect(input, grey.size());
      if (std::isfinite(box.x) && std::isfinite(box.y) && box.width >= kMinLandmarkBox &&
          box.height >= kMinLandmarkBox && (box & cv::Rect2d(0, 0, grey.cols, grey.rows)).area() > 0)
        usable.emplace_back(input, box);
    }
    const auto model = usable.empty() ? nullptr : resources_.shapePredictor();
    if (!model) return {};
    // The given boxes come from other detectors (cascades, tiles), which fire on round prints and
    // dark corners: each is fitted only where the face model (with the pack) or HOG (without it),
    // looking again around it, sees a face too.
    const auto confirmer = rgb.empty() ? nullptr : resources_.packFaceDetector();
    std::vector<FaceObservation> out;
    for (const auto& [input, box] : usable) {
      if (confirmer ? confirmer->confirm(rgb, box) < kConfirmedFaceScore
                    : hogConfirmation(grey, box, resources_).value_or(kHogConfirmedFace) < kHogConfirmedFace)
        continue;
      const FaceShapePoints shape = fitFaceShape(grey, shapeBoxFromReportedBox(box), *model);
      HeadAngles angles = headAngles(shape, grey.size());
      std::optional<PupilOffsets> pupils;
      readMesh(rgb, box, angles, pupils);
      FaceObservation face = FaceObservation::fromBoundingBox(input);
      face.yaw = angles.yaw;
      face.roll = angles.roll;
      face.landmarks = landmarkRegions(shape, box, grey, pupils);
      out.push_back(face);
    }
    return out;
  }

  VisionResources resources_;
};

}  // namespace

std::shared_ptr<VisionService> createVisionService(const VisionSettings& settings) {
  return std::make_shared<DlibOpenCvVisionService>(settings);
}

}  // namespace veltrim::vision
