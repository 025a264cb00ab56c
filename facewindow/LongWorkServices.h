#pragma once
// The services behind the page's long work: the group library, the face search, the folder export
// and the plug-in's update. The window builds the real ones once (BridgeServiceAdapters); tests
// hand in fakes. Errors are thrown as std::exception whose text is the page's message.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "facesearch/BatchExportGroup.h"
#include "facesearch/BatchExportOptions.h"
#include "facesearch/BatchExportResult.h"
#include "facesearch/BatchFolderExporter.h"
#include "facesearch/FaceProfileStore.h"
#include "facesearch/FaceSearchPipeline.h"
#include "facesearch/GroupLibraryResult.h"
#include "facesearch/MultiFacePolicy.h"
#include "update/PluginAutoUpdater.h"
#include "update/ReleaseUpdateInfo.h"

namespace veltrim {

/// A reference folder as a library of people, with the default face index and avatar folder.
class GroupLibraryLoading {
 public:
  virtual ~GroupLibraryLoading() = default;
  virtual GroupLibraryResult load(const std::string& folderPath, MultiFacePolicy policy,
                                  const FaceProfileStore::GroupProgress& onProgress) = 0;
};

/// The face search; calls its callbacks from several workers at once.
class FaceSearching {
 public:
  virtual ~FaceSearching() = default;
  virtual FaceSearchResponse search(const FaceSearchRequest& request, const FaceSearchPipeline::ShouldCancel& cancel,
                                    const FaceSearchPipeline::OnProgress& onProgress) = 0;
};

/// The folder export; calls its callbacks on the calling thread.
class FolderExporting {
 public:
  virtual ~FolderExporting() = default;
  virtual BatchExportResult exportGroups(const std::vector<BatchExportGroup>& groups,
                                         const std::filesystem::path& destination, const BatchExportOptions& options,
                                         const BatchFolderExporter::CancelTest& cancel,
                                         const BatchFolderExporter::Progress& onProgress) = 0;
};

/// The release server and the installer of the plug-in the tool runs from.
class PluginUpdating {
 public:
  virtual ~PluginUpdating() = default;
  /// None without an answer and without an earlier good one.
  virtual std::optional<ReleaseUpdateInfo> fetchLatestRelease(double timeoutSeconds) = 0;
  virtual PluginAutoUpdater::InstallResult install(const ReleaseUpdateInfo& release,
                                                   const PluginAutoUpdater::ProgressCallback& onProgress) = 0;
};

/// What the long-work methods use; a missing service leaves its methods answering "not available".
struct LongWorkServices {
  GroupLibraryLoading* groups = nullptr;
  FaceSearching* search = nullptr;
  FolderExporting* exporter = nullptr;
  PluginUpdating* updater = nullptr;
};

}  // namespace veltrim
