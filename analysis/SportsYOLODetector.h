#pragma once
// The person, ball and pose detector: the object detector "SportsDetector.mlmodelc" and the pose
// model "SportsPose.mlmodelc", both seeing the image through one 640 x 640 letterbox. The models'
// raw outputs are decoded here (class choice, size limits, per-class thresholds, a second look
// for a small ball in the centre, suppression of duplicate poses) and mapped back to fractions of
// the analysed image. Analysis never fails: a missing model, a failed prediction or an output of
// the wrong form gives fewer results, and the scene's two flags say which model ran.
#include <optional>
#include <vector>

#include "analysis/LoadOnceModels.h"
#include "analysis/ModelLookup.h"
#include "analysis/PeopleDetector.h"
#include "analysis/SportsYOLOScene.h"
#include "platform/image/Image.h"
#include "platform/image/ImageOps.h"
#include "platform/ml/FeatureValue.h"

namespace veltrim {

class SportsYOLODetector : public PeopleDetector {
 public:
  static constexpr int cocoPerson = 0;
  static constexpr int cocoBench = 13;
  static constexpr int cocoSportsBall = 32;
  static constexpr int cocoChair = 56;

  /// The 640 x 640 letterbox: the image scaled to fit, centred on grey (114, 114, 114). A letterbox
  /// x maps back to an image fraction as (x - padX) / drawW, a y as (y - padY) / drawH.
  struct LetterboxInfo {
    Image image;
    double padX = 0;
    double padY = 0;
    double drawW = 0;
    double drawH = 0;
  };

  /// `locator` finds the model folders; the process's model lookup by default.
  explicit SportsYOLODetector(ModelLocator locator = resolveModelURL);
  SportsYOLODetector(const SportsYOLODetector&) = delete;
  SportsYOLODetector& operator=(const SportsYOLODetector&) = delete;

  /// Objects of the image (used as given, no orientation applied) and, when `runPose`, body poses.
  /// Without `lookForBalls` the second look for a ball is left out (the check-in analyses never
  /// read balls); the scene's balls are then those of the whole image. Loads the models at the
  /// first call. Safe from many threads at once; never throws.
  SportsYOLOScene analyze(const Image& image, bool runPose, bool lookForBalls = true) override;
  /// True when the object detector loaded (the pose model does not count).
  bool isAvailable() const;

  // The steps below are pure; they are public for the tests.

  /// Absent unless both sides are greater than 4 pixels.
  static std::optional<LetterboxInfo> makeLetterbox640(const Image& image);
  /// The centre crop of the second look for a ball, in pixels (rounded, halves away from zero);
  /// absent when either side would be below 200 pixels.
  static std::optional<PixelRect> secondLookRect(int width, int height);
  /// The object detector's outputs: "coordinates" [N, 4] rows of (cx, cy, w, h) as fractions of
  /// the letterbox, "confidence" [N, C >= 60] class scores in COCO order. Absent (a failed run)
  /// when the arrays cannot be read as such; empty when N < 1 or C < 60.
  static std::optional<std::vector<YOLODetection>> decodeDetections(const ml::MultiArray& coordinates,
                                                                    const ml::MultiArray& confidence,
                                                                    const LetterboxInfo& lb);
  /// The pose model's "predictions" [1, >= 56, N]: per candidate cx, cy, w, h, score and 17 joints
  /// of (x, y, score), letterbox pixels. Absent (a failed run) for any other form.
  static std::optional<std::vector<YOLOPosePerson>> decodePoses(const ml::MultiArray& predictions,
                                                                const LetterboxInfo& lb);

 private:
  const LoadedModel& det() const { return models_[0]; }
  const LoadedModel& pose() const { return models_[1]; }
  std::optional<std::vector<YOLODetection>> runObjectDetector(const LetterboxInfo& lb) const;
  std::optional<std::vector<YOLOPosePerson>> runPoseDetector(const LetterboxInfo& lb) const;
  /// The balls of the centre crop when the whole image showed none.
  std::vector<YOLODetection> secondLookForBalls(const Image& image) const;

  LoadOnceModels models_;
};

}  // namespace veltrim
