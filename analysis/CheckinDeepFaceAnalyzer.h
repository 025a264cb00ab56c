#pragma once
// The deep face models of one check-in face: a face mesh with blend shapes and 478 landmarks
// ("FaceMeshBlendshapes.mlmodelc"), an eye-state model giving the probability that one eye is
// open ("EyeStateOCEC.mlmodelc") and an expression model ("FaceExpression.mlmodelc"). Each model
// is optional; the analyser measures with whatever loaded and leaves the rest at neutral or
// absent values. It only measures; the decisions are the face analysis's.
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/DeepFaceSignals.h"
#include "analysis/FaceSignalModels.h"
#include "analysis/LoadOnceModels.h"
#include "analysis/ModelLookup.h"
#include "platform/image/Image.h"
#include "platform/ml/FeatureValue.h"
#include "platform/vision/VisionGeometry.h"

namespace veltrim {

class CheckinDeepFaceAnalyzer : public FaceSignalModels {
 public:
  /// Face-mesh eye contours, 16 landmark indices each, in order round the eye.
  static constexpr std::array<int, 16> rightEyeContour{33,  7,   163, 144, 145, 153, 154, 155,
                                                       133, 173, 157, 158, 159, 160, 161, 246};
  static constexpr std::array<int, 16> leftEyeContour{362, 382, 381, 380, 374, 373, 390, 249,
                                                      263, 466, 388, 387, 386, 385, 384, 398};

  /// A face-mesh landmark: pixels of the 256 x 256 aligned face, origin top-left (z unused).
  struct Landmark {
    double x = 0;
    double y = 0;
    double z = 0;
  };

  /// What the face mesh gave; the starting values stand where an output was missing or short.
  struct FaceMeshReading {
    double presence = 0;
    std::array<double, 52> blendshapes{};  ///< each limited to 0..1
    std::vector<Landmark> landmarks;       ///< 478 when read, else none
    double meshLeftEAR = 0.25;
    double meshRightEAR = 0.25;
    double meshInnerMAR = 0;

    bool usable() const { return presence >= 0.4 && landmarks.size() == 478; }
  };

  /// The expression model's probabilities (present together) and valence.
  struct ExpressionReading {
    std::optional<double> happy, neutral, surprise, negative, valence;
  };

  struct LoadedModelSummary {
    bool faceMesh = false;
    bool eyeState = false;
    bool expression = false;
  };

  /// `locator` finds the model folders; the process's model lookup by default.
  explicit CheckinDeepFaceAnalyzer(ModelLocator locator = resolveModelURL);
  CheckinDeepFaceAnalyzer(const CheckinDeepFaceAnalyzer&) = delete;
  CheckinDeepFaceAnalyzer& operator=(const CheckinDeepFaceAnalyzer&) = delete;

  /// Measures one face of the upright photo. `faceBoxVision`: fractions of the photo, origin
  /// bottom-left; `rollRadians`: the face's roll; the eye points: the photo's pixels, origin
  /// bottom-left, as the vision layer gives them (used when the mesh is not usable). Absent when
  /// neither the face mesh nor the eye-state model loaded, or when the aligned face cannot be
  /// made; otherwise a record, even if every prediction failed. Safe from many threads; never throws.
  std::optional<DeepFaceSignals> analyzeFace(const Image& image, const vision::VisionRect& faceBoxVision,
                                             double rollRadians,
                                             const std::vector<vision::VisionPoint>& visionLeftEyePts = {},
                                             const std::vector<vision::VisionPoint>& visionRightEyePts = {}) override;
  /// True when the face mesh or the eye-state model loaded.
  bool isAvailable() const;
  LoadedModelSummary loadedModelSummary() const;

  // The steps below are pure; they are public for the tests. An empty image means "none".

  /// A targetSide square of the face, level (the roll undone when 0.02 < |roll| < 1.2), showing
  /// max(face width, face height) x scaleFactor photo pixels a side (at least 16), on grey where
  /// the photo ends. Empty for photo sides of 8 pixels or less.
  static Image extractAlignedSquareFace(const Image& photo, const vision::VisionRect& faceBoxVision, double rollRadians,
                                        double scaleFactor, int targetSide);
  /// Mean lid distance of `pairs` over the corner distance c1-c2 (2-D); 0.25 when a corner is
  /// not a landmark, 0 when the corners coincide. Pairs with an index out of range count as 0.
  static double computeMeshEyeEAR(const std::vector<Landmark>& landmarks, int c1, int c2,
                                  const std::vector<std::pair<int, int>>& pairs);
  /// Mean inner-lip distance over the mouth corners 78-308; 0 with fewer than 318 landmarks or
  /// coinciding corners.
  static double computeMeshInnerMAR(const std::vector<Landmark>& landmarks);
  /// An eye cut out of the aligned 256 face around its contour: 1.25 corner distances wide (at
  /// least 14 pixels), 0.6 of that high. Empty when the corners are under 6 pixels apart.
  static Image cropEyeFromAligned256(const Image& aligned256, const std::vector<Landmark>& landmarks,
                                     const std::array<int, 16>& contour, int c1, int c2);
  /// An eye cut out of the photo around vision eye points (pixels, origin bottom-left): 1.55
  /// point spans wide (at least 14 pixels), 0.6 of that high. Empty with fewer than 4 points or a
  /// span under 6 pixels.
  static Image cropEyeFromVisionPoints(const Image& image, const std::vector<vision::VisionPoint>& points);

  /// "presence", "blendshapes" and "landmarks", each read on its own when long enough; a
  /// non-finite landmark leaves the landmarks unread, a non-finite score reads as 0.
  static FaceMeshReading readFaceMesh(const ml::Outputs& outputs);
  /// The softmax of the first eight scores (happy 4, neutral 5, surprise 7, the rest negative)
  /// and score 8 as valence, limited to -1..1, when there are at least ten.
  static ExpressionReading readExpression(const ml::MultiArray& scores);
  static DeepFaceSignals makeSignals(const FaceMeshReading& mesh, std::optional<double> ocecLeft,
                                     std::optional<double> ocecRight, const ExpressionReading& expression);

 private:
  const LoadedModel& faceMesh() const { return models_[0]; }
  const LoadedModel& ocec() const { return models_[1]; }
  const LoadedModel& expr() const { return models_[2]; }
  FaceMeshReading runFaceMesh(const Image& aligned256) const;
  std::optional<double> runOCEC(const Image& eyeImage) const;
  ExpressionReading runExpression(const Image& image, const vision::VisionRect& faceBoxVision,
                                  double rollRadians) const;

  LoadOnceModels models_;
};

}  // namespace veltrim
