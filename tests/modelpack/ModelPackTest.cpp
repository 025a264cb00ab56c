// The installed model pack as the tool finds it: every network loads in OpenCV's DNN module, every
// folder carries its manifest, and the build recorded a passed reference check for each network.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>

#include "platform/ml/Model.h"
#include "platform/ml/ModelError.h"
#include "tests/support/ModelPack.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

nlohmann::json readJson(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ModelPack, EveryFolderHasAManifestAndNetworksThatLoad) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  const std::set<std::string> expected{"SportsDetector.mlmodelc", "SportsPose.mlmodelc",
                                       "FaceMeshBlendshapes.mlmodelc", "EyeStateOCEC.mlmodelc",
                                       "FaceExpression.mlmodelc", "FaceDetector.mlmodelc",
                                       "FaceRecognizer.mlmodelc", "TextDetector.mlmodelc"};
  std::set<std::string> found;
  for (const auto& folder : fs::directory_iterator(resources)) {
    // Model folders only: Resources also holds the window's page ("FaceWindowUI").
    if (!folder.is_directory() || folder.path().extension() != ".mlmodelc") continue;
    const std::string name = folder.path().filename().string();
    SCOPED_TRACE(name);
    found.insert(name);
    ASSERT_TRUE(fs::exists(folder.path() / "model.onnx"));
    EXPECT_TRUE(readJson(folder.path() / "model.json").contains("family"));
    for (const auto& file : fs::directory_iterator(folder.path())) {
      if (file.path().extension() != ".onnx") continue;
      SCOPED_TRACE(file.path().filename().string());
      cv::dnn::Net net = cv::dnn::readNetFromONNX(file.path().string());
      EXPECT_FALSE(net.empty());
    }
  }
  EXPECT_EQ(found, expected);
}

TEST(ModelPack, EveryNetworkPassedItsCheckAndIsInTheNotice) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  const nlohmann::json report = readJson(resources / "ModelPack.json");
  const std::string notice = readText(resources / "ModelPackNotice.txt");
  ASSERT_FALSE(report.at("networks").empty());
  for (const auto& [id, net] : report.at("networks").items()) {
    SCOPED_TRACE(id);
    if (net.contains("check")) {
      for (const auto& output : net.at("check")) EXPECT_LE(output.at("relativeDiff").get<double>(), 1e-3);
    } else {
      EXPECT_TRUE(net.contains("sanityBestScore"));
    }
    for (const char* key : {"package", "version", "packageLicence", "upstream"}) {
      EXPECT_NE(notice.find(net.at(key).get<std::string>()), std::string::npos) << key;
    }
  }
}

// A pack folder copied and broken: each fault must stop the load with an error naming it, so the
// holder leaves the model absent instead of failing later on every photo.
TEST(ModelPack, FamiliesRefuseFoldersWithMissingOrBadParts) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  struct Case {
    const char* name;
    const char* folder;
    const char* removeFile;
    const char* manifest;  // replaces model.json when set
    const char* expected;  // part of the error text
  };
  const Case cases[] = {
      {"iris network missing", "FaceMeshBlendshapes.mlmodelc", "iris.onnx", nullptr, "iris.onnx"},
      {"detector outside the folder", "SportsPose.mlmodelc", nullptr,
       R"({"family": "person-pose", "params": {"detector": "../SportsDetector.mlmodelc/model.onnx"}})",
       "params.detector"},
      {"parameter of the wrong type", "SportsDetector.mlmodelc", nullptr,
       R"({"family": "centernet", "params": {"maxDetections": "many"}})", "params.maxDetections"},
      {"network of another family", "FaceExpression.mlmodelc", nullptr, R"({"family": "centernet"})", "heatmap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veltrim::testing::TempDir dir;
    const fs::path folder = dir.path() / c.folder;
    fs::copy(resources / c.folder, folder);
    if (c.removeFile) fs::remove(folder / c.removeFile);
    if (c.manifest) dir.write(std::string(c.folder) + "/model.json", c.manifest);
    try {
      veltrim::ml::Model::load(folder);
      ADD_FAILURE() << "loaded";
    } catch (const veltrim::ml::ModelLoadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

}  // namespace
