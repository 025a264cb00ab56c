#include "facewindow/BridgeServiceAdapters.h"

#include <utility>

#include "facesearch/FaceSearchPipeline.h"

namespace veltrim {

std::vector<SavedFaceProfile> StoreProfileOperations::listProfiles() { return store_.listProfiles(); }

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
  InspectReferenceRequest request;
  request.paths = paths;
  request.thumbDir = thumbDir.string();
  return FaceSearchPipeline::inspectReferences(request, reader_);
}

}  // namespace veltrim
