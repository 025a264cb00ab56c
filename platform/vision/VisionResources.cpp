#include "platform/vision/detail/VisionResources.h"

#include <dlib/serialize.h>

#include "platform/diagnostics/LoadFailures.h"
#include "platform/ml/ModelFolders.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace veltrim::vision {

std::shared_ptr<const dlib::shape_predictor> VisionResources::shapePredictor() const {
  // One load per path for the whole process, whichever service or thread asks first.
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<const dlib::shape_predictor>> loaded;
  std::lock_guard guard(lock);
  auto [it, inserted] = loaded.try_emplace(settings_.shapePredictorPath);
  if (inserted) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(settings_.shapePredictorPath, ec)) {
      try {
        auto model = std::make_shared<dlib::shape_predictor>();
        dlib::deserialize(settings_.shapePredictorPath) >> *model;
        if (model->num_parts() == 68) {
          it->second = std::move(model);
        } else {
          diagnostics::recordLoadFailure(settings_.shapePredictorPath, "not a 68-point shape model");
        }
      } catch (const std::exception& e) {
        // A damaged model file is the same as a missing one: landmarks find nothing.
        diagnostics::recordLoadFailure(settings_.shapePredictorPath, e.what());
      }
    } else {
      diagnostics::recordLoadFailure(settings_.shapePredictorPath, "no such file");
    }
  }
  return it->second;
}

cv::CascadeClassifier* VisionResources::cascade(const std::string& fileName) const {
  thread_local std::map<std::string, std::unique_ptr<cv::CascadeClassifier>> mine;
  const std::string path = (std::filesystem::path(settings_.haarCascadeDir) / fileName).string();
  auto [it, inserted] = mine.try_emplace(path);
  if (inserted) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
      try {
        auto classifier = std::make_unique<cv::CascadeClassifier>();
        if (classifier->load(path) && !classifier->empty()) {
          it->second = std::move(classifier);
        } else {
          diagnostics::recordLoadFailure(path, "not a cascade OpenCV can read");
        }
      } catch (const cv::Exception& e) {
        // An unreadable cascade is the same as a missing one: its detector finds nothing.
        diagnostics::recordLoadFailure(path, e.what());
      }
    } else {
      diagnostics::recordLoadFailure(path, "no such file");
    }
  }
  return it->second.get();
}

dlib::frontal_face_detector* VisionResources::hogFaceDetector() const {
  if (!settings_.useHogFaceDetector) return nullptr;
  thread_local dlib::frontal_face_detector mine = dlib::get_frontal_face_detector();
  return &mine;
}

namespace {

// The pack folder `name`: in the settings' folder when one is given, else where the model holders
// look (the bundle's "Resources" beside the tool, then the working directory).
std::optional<std::filesystem::path> packFolder(const VisionSettings& settings, const std::string& name) {
  if (!settings.useModelPack) return std::nullopt;
  if (!settings.modelPackDir.empty()) {
    const auto folder = std::filesystem::path(settings.modelPackDir) / name;
    return ml::holdsModel(folder) ? std::optional(folder) : std::nullopt;
  }
  return ml::resolveModelFolder(name, std::nullopt, ml::ModelSearchRoots::ofProcess());
}

// One load per folder for the whole process, whichever service or thread asks first.
template <typename T, typename Load>
std::shared_ptr<T> loadOnce(const VisionSettings& settings, const std::string& name, Load load) {
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<T>> loaded;
  std::lock_guard guard(lock);
  const auto folder = packFolder(settings, name);
  if (!folder) return nullptr;
  auto [it, inserted] = loaded.try_emplace(folder->string());
  if (inserted) it->second = load(*folder);
  return it->second;
}

}  // namespace

std::shared_ptr<const PackFaceDetector> VisionResources::packFaceDetector() const {
  return loadOnce<const PackFaceDetector>(settings_, "FaceDetector.mlmodelc", PackFaceDetector::load);
}

std::shared_ptr<const PackBodyPose> VisionResources::packBodyPose() const {
  return loadOnce<const PackBodyPose>(settings_, "SportsPose.mlmodelc", PackBodyPose::load);
}

std::shared_ptr<const PackFaceMesh> VisionResources::packFaceMesh() const {
  return loadOnce<const PackFaceMesh>(settings_, "FaceMeshBlendshapes.mlmodelc", PackFaceMesh::load);
}

std::shared_ptr<const PackTextDetector> VisionResources::packTextDetector() const {
  return loadOnce<const PackTextDetector>(settings_, "TextDetector.mlmodelc", PackTextDetector::load);
}

}  // namespace veltrim::vision
