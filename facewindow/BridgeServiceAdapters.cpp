/*
 * Passes the bridge's service calls on to the profile store, the face pipeline, the folder
 * exporter and the updater, filling in the arguments the callers do not choose. The adapters hold
 * references to the store and the photo reader, which must therefore outlive them; the release
 * client is held by value. Nothing is caught here, so an exception from a service reaches the
 * bridge code that made the call.
 */
#include "facewindow/BridgeServiceAdapters.h"

#include <utility>

#include "facesearch/FaceSearchPipeline.h"

namespace veltrim {

std::vector<SavedFaceProfile> StoreProfileOperations::listProfiles() { return store_.listProfiles(); }

// The samples arrive by value, so their image bytes and embeddings are moved into the store's
// input type instead of copied. Their order is kept, one input for each sample.
SavedFaceProfile StoreProfileOperations::saveProfile(const std::string& name, std::vector<PageProfileSample> samples) {
  std::vector<ProfileSampleInput> inputs;
  inputs.reserve(samples.size());
  for (PageProfileSample& sample : samples) inputs.push_back({std::move(sample.cropJPEGData), std::move(sample.embedding)});
  return store_.saveProfile(name, inputs);
}

SavedFaceProfile StoreProfileOperations::renameProfile(const std::string& id, const std::string& newName) {
  return store_.renameProfile(id, newName);
}

void StoreProfileOperations::deleteProfile(const std::string& id) { store_.deleteProfile(id); }

InspectReferenceResponse PipelineReferenceInspection::inspect(const std::vector<std::string>& paths,
                                                              const std::filesystem::path& thumbDir) {
  // Only the paths and, if there is one, the thumbnail folder are set; whatever else the request
  // holds keeps its default.
  InspectReferenceRequest request;
  request.paths = paths;
  // Without the window's own folder the pipeline's default private folder is used.
  if (!thumbDir.empty()) request.thumbDir = thumbDir.string();
  return FaceSearchPipeline::inspectReferences(request, reader_);
}

GroupLibraryResult StoreGroupLibraryLoading::load(const std::string& folderPath, MultiFacePolicy policy,
                                                  const FaceProfileStore::GroupProgress& onProgress) {
  // The empty optionals stand where this adapter names no avatar folder, face index or custom
  // model. The caller's choices reach the loader through the folder, the policy and the progress
  // callback alone.
  return FaceProfileStore::loadGroupLibrary(folderPath, reader_, std::nullopt, std::nullopt, policy, true, std::nullopt,
                                            onProgress);
}

FaceSearchResponse PipelineFaceSearching::search(const FaceSearchRequest& request,
                                                 const FaceSearchPipeline::ShouldCancel& cancel,
                                                 const FaceSearchPipeline::OnProgress& onProgress) {
  // Both callbacks go through unwrapped, so what they capture must stay alive until the search
  // returns.
  return FaceSearchPipeline::search(request, reader_, std::nullopt, cancel, onProgress);
}

BatchExportResult BatchFolderExporting::exportGroups(const std::vector<BatchExportGroup>& groups,
                                                     const std::filesystem::path& destination,
                                                     const BatchExportOptions& options,
                                                     const BatchFolderExporter::CancelTest& cancel,
                                                     const BatchFolderExporter::Progress& onProgress) {
  // No state is kept between exports; the class exists so that the export method can depend on the
  // FolderExporting interface.
  return BatchFolderExporter::exportGroups(groups, destination, options, cancel, onProgress);
}

std::optional<ReleaseUpdateInfo> ReleasePluginUpdating::fetchLatestRelease(double timeoutSeconds) {
  return client_.fetchLatestRelease(timeoutSeconds);
}

PluginAutoUpdater::InstallResult ReleasePluginUpdating::install(const ReleaseUpdateInfo& release,
                                                                const PluginAutoUpdater::ProgressCallback& onProgress) {
  // The stored client takes no part here: the release to install comes from the caller, and the
  // empty optional leaves the updater to find the plug-in itself.
  return PluginAutoUpdater::downloadAndInstall(release, std::nullopt, onProgress);
}

}  // namespace veltrim
