#pragma once
// The bridge's services on the face-recognition subsystem: the profile store and the reference
// inspection of the face pipeline.
#include <filesystem>
#include <string>
#include <vector>

#include "facesearch/FacePhotoReader.h"
#include "facesearch/FaceProfileStore.h"
#include "facewindow/PageBridge.h"

namespace veltrim {

class StoreProfileOperations final : public ProfileOperations {
 public:
  explicit StoreProfileOperations(FaceProfileStore& store) : store_(store) {}
  std::vector<SavedFaceProfile> listProfiles() override;
  SavedFaceProfile saveProfile(const std::string& name, std::vector<PageProfileSample> samples) override;
  SavedFaceProfile renameProfile(const std::string& id, const std::string& newName) override;
  void deleteProfile(const std::string& id) override;

 private:
  FaceProfileStore& store_;
};

class PipelineReferenceInspection final : public ReferenceInspection {
 public:
  explicit PipelineReferenceInspection(const FacePhotoReader& reader) : reader_(reader) {}
  InspectReferenceResponse inspect(const std::vector<std::string>& paths, const std::filesystem::path& thumbDir) override;

 private:
  const FacePhotoReader& reader_;
};

}  // namespace veltrim
