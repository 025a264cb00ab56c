#pragma once
// The page bridge's services on the face-search subsystem: the saved profiles of the default
// store and the reference inspection through the process's face reader.
#include <filesystem>
#include <string>
#include <vector>

#include "facesearch/FacePhotoReader.h"
#include "facesearch/FaceProfileStore.h"
#include "facewindow/PageBridge.h"

namespace veltrim {

class StoreProfileOperations final : public ProfileOperations {
 public:
  std::vector<SavedFaceProfile> listProfiles() override { return store_.listProfiles(); }
  SavedFaceProfile saveProfile(const std::string& name, std::vector<PageProfileSample> samples) override;
  SavedFaceProfile renameProfile(const std::string& id, const std::string& newName) override {
    return store_.renameProfile(id, newName);
  }
  void deleteProfile(const std::string& id) override { store_.deleteProfile(id); }

 private:
  FaceProfileStore store_;  // the default root folder
};

class PipelineReferenceInspection final : public ReferenceInspection {
 public:
  explicit PipelineReferenceInspection(const FacePhotoReader& photos) : photos_(photos) {}
  InspectReferenceResponse inspect(const std::vector<std::string>& paths,
                                   const std::filesystem::path& thumbDir) override;

 private:
  const FacePhotoReader& photos_;
};

}  // namespace veltrim
