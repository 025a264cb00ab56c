#include "app/ModeTable.h"

#include <string>

#include "app/ModeNames.h"
#include "culling/CullerPipeline.h"
#include "facesearch/FaceSearchPipeline.h"
#include "platform/json/JsonCodec.h"
#include "sports/SportsPipeline.h"

namespace veltrim::app {

namespace {

std::string runCull(Services& services, std::string_view requestBytes) {
  const CullerRequest request = json::decode<CullerRequest>(requestBytes);
  const CullerResponse response = CullerPipeline::run(request, services.analysis(), services.checkinCache());
  return json::encodePretty(json::toJson(response));
}

std::string runTrainCrop(Services& services, std::string_view requestBytes) {
  const TrainCropRequest request = json::decode<TrainCropRequest>(requestBytes);
  const TrainCropResponse response = SportsPipeline::runTrain(request, services.analysis());
  return json::encodePretty(json::toJson(response));
}

std::string runAutoCrop(Services& services, std::string_view requestBytes) {
  const SportsCropRequest request = json::decode<SportsCropRequest>(requestBytes);
  const SportsCropResponse response = SportsPipeline::runAutoCrop(request, services.analysis());
  return json::encodePretty(json::toJson(response));
}

std::string runInspectReference(Services& services, std::string_view requestBytes) {
  const auto request = json::decode<InspectReferenceRequest>(requestBytes);
  const auto response = FaceSearchPipeline::inspectReferences(request, services.facePhotos());
  return json::encodePretty(json::toJson(response));
}

std::string runFaceSearch(Services& services, std::string_view requestBytes) {
  const auto request = json::decode<FaceSearchRequest>(requestBytes);
  const auto response = FaceSearchPipeline::search(request, services.facePhotos());
  return json::encodePretty(json::toJson(response));
}

}  // namespace

ModeTable batchModes(Services& services) {
  return {
      {std::string(modes::cull), [&services](std::string_view bytes) { return runCull(services, bytes); }},
      {std::string(modes::trainCrop), [&services](std::string_view bytes) { return runTrainCrop(services, bytes); }},
      {std::string(modes::autoCrop), [&services](std::string_view bytes) { return runAutoCrop(services, bytes); }},
      {std::string(modes::inspectReference),
       [&services](std::string_view bytes) { return runInspectReference(services, bytes); }},
      {std::string(modes::faceSearch), [&services](std::string_view bytes) { return runFaceSearch(services, bytes); }},
  };
}

}  // namespace veltrim::app
