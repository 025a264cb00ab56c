#pragma once
// Analysis services for tests: scripted stand-ins for the people detector and the deep face models.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/AnalysisServices.h"

namespace veltrim::testing {

/// Answers every detection with `answer` (no people by default).
struct FakePeopleDetector : PeopleDetector {
  std::function<SportsYOLOScene(const Image&)> answer = [](const Image&) { return SportsYOLOScene::empty(); };
  SportsYOLOScene analyze(const Image& image, bool, bool) override { return answer(image); }
};

/// Answers every face with `answer` (no deep signals by default).
struct FakeFaceSignalModels : FaceSignalModels {
  using Answer = std::function<std::optional<DeepFaceSignals>(
      const Image&, const vision::VisionRect&, double, const std::vector<vision::VisionPoint>&,
      const std::vector<vision::VisionPoint>&)>;
  Answer answer = [](const Image&, const vision::VisionRect&, double, const std::vector<vision::VisionPoint>&,
                     const std::vector<vision::VisionPoint>&) { return std::optional<DeepFaceSignals>{}; };
  std::optional<DeepFaceSignals> analyzeFace(const Image& image, const vision::VisionRect& box, double roll,
                                             const std::vector<vision::VisionPoint>& left,
                                             const std::vector<vision::VisionPoint>& right) override {
    return answer(image, box, roll, left, right);
  }
};

/// `vision` with neither the detector nor the deep face models: the analyses rest on the vision
/// layer alone.
inline AnalysisServices visionOnlyServices(std::shared_ptr<vision::VisionService> vision) {
  AnalysisServices s;
  s.vision = std::move(vision);
  s.people = std::make_shared<FakePeopleDetector>();
  s.faceModels = std::make_shared<FakeFaceSignalModels>();
  return s;
}

}  // namespace veltrim::testing
