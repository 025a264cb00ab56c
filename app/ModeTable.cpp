#include "app/ModeTable.h"

#include <string>

#include "app/ModeNames.h"
#include "culling/CullerPipeline.h"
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

BatchMode unavailable(std::string_view mode) {
  const std::string name(mode);
  return {name, [name](std::string_view) -> std::string {
            throw ModeUnavailableError("the '" + name + "' mode is not available in this build");
          }};
}

}  // namespace

ModeTable batchModes(Services& services) {
  return {
      {std::string(modes::cull), [&services](std::string_view bytes) { return runCull(services, bytes); }},
      {std::string(modes::trainCrop), [&services](std::string_view bytes) { return runTrainCrop(services, bytes); }},
      {std::string(modes::autoCrop), [&services](std::string_view bytes) { return runAutoCrop(services, bytes); }},
      unavailable(modes::inspectReference),
      unavailable(modes::faceSearch),
  };
}

}  // namespace veltrim::app
