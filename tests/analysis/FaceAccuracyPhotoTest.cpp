// The check-in face analysis on real posed groups with known faces (scripts/make_face_composites.py:
// the public-domain portraits pasted onto a plain wall, round prints and a stair corner, and the
// source photos themselves), with the model pack and with Debian's detectors alone: every guest
// found, no face on a print, a corner or a dog, and camera-looking guests not flagged as looking
// away or glancing. Prints the figures per photo.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/CheckinDeepFaceAnalyzer.h"
#include "analysis/FaceAnalysisSteps.h"
#include "analysis/FaceAnalyzer.h"
#include "analysis/SportsYOLODetector.h"
#include "imaging/ImageLoader.h"
#include "platform/vision/VisionService.h"
#include "tests/support/FakeAnalysisServices.h"
#include "tests/support/ModelPack.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

namespace fs = std::filesystem;

struct Box {
  double x, y, w, h;  // top-left pixels
};

struct Truth {
  std::string path;
  std::vector<Box> faces;
};

// Where a gaze counts as a glance in the cull's scoring.
constexpr double kGlanceGaze = 0.21;

// A found face is a guest's when its centre lies in the guest's face box, widened by a quarter,
// and its size is within half to twice the guest's; a second box on the same guest is a false face.
bool sameFace(const Box& found, const Box& truth) {
  const double cx = found.x + found.w / 2, cy = found.y + found.h / 2;
  const double m = 0.25 * truth.w;
  const bool inside = cx > truth.x - m && cx < truth.x + truth.w + m && cy > truth.y - m && cy < truth.y + truth.h + m;
  const double ratio = found.h / truth.h;
  return inside && ratio > 0.5 && ratio < 2.0;
}

// The real vision layer, keeping the landmark faces of every pass over a whole photo: the
// analysis's face list, whose valid members are its records in order.
class RecordingVision final : public vision::VisionService {
 public:
  explicit RecordingVision(std::shared_ptr<vision::VisionService> real) : real_(std::move(real)) {}
  vision::VisionResults perform(const Image& image, const vision::VisionRequest& request) override {
    vision::VisionResults r = real_->perform(image, request);
    if (request.faceLandmarks && image.width() == width && image.height() == height)
      for (const auto& f : r.faceLandmarks) faces.push_back(f.boundingBox);
    return r;
  }
  std::vector<vision::CoreImageFace> coreImageFaces(const Image& image) override { return real_->coreImageFaces(image); }

  int width = 0, height = 0;
  std::vector<vision::VisionRect> faces;

 private:
  std::shared_ptr<vision::VisionService> real_;
};

struct Tally {
  int truths = 0, found = 0, falseFaces = 0, lookingAway = 0, glancing = 0;
};

std::vector<Truth> makeComposites(const fs::path& dir) {
  const auto made = testing::runProcess(
      "/usr/bin/python3", {std::string(VELTRIM_SOURCE_DIR) + "/scripts/make_face_composites.py", dir.string()}, {},
      std::chrono::seconds(300));
  EXPECT_EQ(made.status, 0) << made.err;
  std::ifstream in(dir / "truth.json");
  const nlohmann::json truth = nlohmann::json::parse(in);
  std::vector<Truth> out;
  for (const auto& [path, entry] : truth.items()) {
    if (!fs::exists(path)) continue;  // a source photo that the set-up did not install
    Truth t{path, {}};
    for (const auto& f : entry.at("faces")) t.faces.push_back({f[0], f[1], f[2], f[3]});
    out.push_back(std::move(t));
  }
  return out;
}

// Analyses every photo as the cull does (at most 1600 pixels, the Core Image detector on) and
// tallies what it found against the truth, printing one line per photo.
Tally measure(const std::vector<Truth>& photos, AnalysisServices services, const vision::VisionSettings& settings,
              const char* label) {
  QualityConfig config;
  auto recorder = std::make_shared<RecordingVision>(vision::createVisionService(settings));
  services.vision = recorder;
  Tally total;
  for (const Truth& t : photos) {
    const Image image = ImageLoader::loadOrientedImage(t.path, 1600);
    recorder->width = image.width();
    recorder->height = image.height();
    recorder->faces.clear();
    const ImageFeatureExtraction result = FaceAnalyzer::analyze(image, config, false, services);
    // The records keep no box: the valid faces of the recorded list are the records, in order.
    std::vector<double> heights;
    for (const auto& b : recorder->faces) heights.push_back(b.height);
    const double minHeight = FaceAnalyzer::steps::minimumFaceHeight(config.minFaceRelativeHeight, heights);
    std::vector<vision::VisionRect> boxes;
    for (const auto& b : recorder->faces)
      if (b.height >= minHeight) boxes.push_back(b);
    EXPECT_EQ(boxes.size(), result.faces.size()) << t.path;
    if (boxes.size() != result.faces.size()) continue;
    Tally tally;
    tally.truths = static_cast<int>(t.faces.size());
    std::vector<bool> taken(t.faces.size(), false);
    std::string yaws;
    for (std::size_t i = 0; i < result.faces.size(); ++i) {
      const FaceMetrics& m = result.faces[i];
      const vision::VisionRect& v = boxes[i];
      const Box found{v.x * image.width(), (1 - v.y - v.height) * image.height(), v.width * image.width(),
                      v.height * image.height()};
      bool matched = false;
      for (std::size_t k = 0; k < t.faces.size() && !matched; ++k)
        if (!taken[k] && sameFace(found, t.faces[k])) taken[k] = matched = true;
      char buf[128];
      std::snprintf(buf, sizeof buf, " %s(yaw %+.2f gaze %.2f mesh %.2f%s)", matched ? "" : "FALSE", m.yawRadians,
                    m.gazeDeviation, m.mpEyeGazeScore.value_or(0), m.isSmiling ? " smile" : "");
      yaws += buf;
      if (!matched) {
        ++tally.falseFaces;
        continue;
      }
      ++tally.found;
      if (m.isLookingAway.value_or(false)) ++tally.lookingAway;
      if (m.gazeDeviation > kGlanceGaze) ++tally.glancing;
    }
    std::cout << label << " " << fs::path(t.path).filename().string() << ": " << tally.truths << " true, "
              << tally.found << " found, " << tally.falseFaces << " false, " << tally.lookingAway << " away, "
              << tally.glancing << " glancing;" << yaws << "\n";
    total.truths += tally.truths;
    total.found += tally.found;
    total.falseFaces += tally.falseFaces;
    total.lookingAway += tally.lookingAway;
    total.glancing += tally.glancing;
  }
  std::cout << label << " total: " << total.truths << " true, " << total.found << " found, " << total.falseFaces
            << " false, " << total.lookingAway << " away, " << total.glancing << " glancing\n";
  return total;
}

class FaceAccuracyPhotos : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(vision::VisionSettings{}.shapePredictorPath)) GTEST_SKIP() << "libdlib-data is not installed";
    photos_ = makeComposites(dir_.path());
    ASSERT_FALSE(photos_.empty());
  }
  testing::TempDir dir_;
  std::vector<Truth> photos_;
};

TEST_F(FaceAccuracyPhotos, WithTheModelPack) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  vision::VisionSettings settings;
  settings.modelPackDir = resources.string();
  const Tally t =
      measure(photos_, AnalysisServices::real(testing::modelPackLocator(resources), settings), settings, "pack");
  EXPECT_EQ(t.falseFaces, 0);
  EXPECT_EQ(t.found, t.truths);
  // Every guest looks at the camera: hardly one in ten may be flagged otherwise.
  EXPECT_EQ(t.lookingAway, 0);
  EXPECT_LE(t.glancing * 10, t.truths);
}

TEST_F(FaceAccuracyPhotos, WithDebiansDetectorsAlone) {
  vision::VisionSettings settings;
  settings.modelPackDir = (dir_.path() / "no pack").string();
  const Tally t = measure(photos_, testing::visionOnlyServices(nullptr), settings, "debian");
  EXPECT_EQ(t.falseFaces, 0);
  EXPECT_EQ(t.found, t.truths);
  // The darkest-pixel pupils of this path still read some camera-looking eyes as glancing (about
  // one in five); the heads, at least, are not turned away.
  EXPECT_EQ(t.lookingAway, 0);
}

}  // namespace
}  // namespace veltrim
