/*
 * Adapts the page bridge's types to the face-search subsystem and passes its results back.
 */
#include "facewindow/WindowServices.h"

#include "facesearch/FaceSearchPipeline.h"

namespace veltrim {

SavedFaceProfile StoreProfileOperations::saveProfile(const std::string& name, std::vector<PageProfileSample> samples) {
  std::vector<ProfileSampleInput> inputs;
  inputs.reserve(samples.size());
  // The non-const reference lets the image data and embeddings be moved out of the by-value
  // `samples` instead of copied; their order is kept.
  for (PageProfileSample& sample : samples)
    inputs.push_back({std::move(sample.cropJPEGData), std::move(sample.embedding)});
  return store_.saveProfile(name, inputs);
}

InspectReferenceResponse PipelineReferenceInspection::inspect(const std::vector<std::string>& paths,
                                                              const std::filesystem::path& thumbDir) {
  InspectReferenceRequest request;
  request.paths = paths;
  // Without the window's own folder the pipeline's default private folder is used.
  if (!thumbDir.empty()) request.thumbDir = thumbDir.string();
  return FaceSearchPipeline::inspectReferences(request, photos_);
}

}  // namespace veltrim
