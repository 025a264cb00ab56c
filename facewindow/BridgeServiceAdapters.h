#pragma once
// The bridge's real services: the profile store, the reference inspection and the long work of
// the face pipeline, the folder export and the plug-in updater. The window builds them once.
#include <filesystem>
#include <string>
#include <vector>

#include "facesearch/FacePhotoReader.h"
#include "facesearch/FaceProfileStore.h"
#include "facewindow/LongWorkServices.h"
#include "facewindow/PageBridge.h"
#include "update/ReleaseInfoClient.h"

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

/// The store's group library with the default avatar folder and face index, no custom model.
class StoreGroupLibraryLoading final : public GroupLibraryLoading {
 public:
  explicit StoreGroupLibraryLoading(const FacePhotoReader& reader) : reader_(reader) {}
  GroupLibraryResult load(const std::string& folderPath, MultiFacePolicy policy,
                          const FaceProfileStore::GroupProgress& onProgress) override;

 private:
  const FacePhotoReader& reader_;
};

class PipelineFaceSearching final : public FaceSearching {
 public:
  explicit PipelineFaceSearching(const FacePhotoReader& reader) : reader_(reader) {}
  FaceSearchResponse search(const FaceSearchRequest& request, const FaceSearchPipeline::ShouldCancel& cancel,
                            const FaceSearchPipeline::OnProgress& onProgress) override;

 private:
  const FacePhotoReader& reader_;
};

class BatchFolderExporting final : public FolderExporting {
 public:
  BatchExportResult exportGroups(const std::vector<BatchExportGroup>& groups, const std::filesystem::path& destination,
                                 const BatchExportOptions& options, const BatchFolderExporter::CancelTest& cancel,
                                 const BatchFolderExporter::Progress& onProgress) override;
};

/// The release client given, and the updater into the plug-in it finds itself.
class ReleasePluginUpdating final : public PluginUpdating {
 public:
  explicit ReleasePluginUpdating(ReleaseInfoClient client = ReleaseInfoClient()) : client_(std::move(client)) {}
  std::optional<ReleaseUpdateInfo> fetchLatestRelease(double timeoutSeconds) override;
  PluginAutoUpdater::InstallResult install(const ReleaseUpdateInfo& release,
                                           const PluginAutoUpdater::ProgressCallback& onProgress) override;

 private:
  ReleaseInfoClient client_;
};

}  // namespace veltrim
