#include "app/ModeTable.h"

#include <string>

#include "app/ModeNames.h"
#include "culling/CullerPipeline.h"
#include "platform/json/JsonCodec.h"

namespace veltrim::app {

namespace {

std::string runCull(std::string_view requestBytes) {
  const CullerResponse response = CullerPipeline::run(json::decode<CullerRequest>(requestBytes));
  return json::encodePretty(json::toJson(response));
}

BatchMode unavailable(std::string_view mode) {
  const std::string name(mode);
  return {name, [name](std::string_view) -> std::string {
            throw ModeUnavailableError("the '" + name + "' mode is not available in this build");
          }};
}

}  // namespace

const ModeTable& batchModes() {
  static const ModeTable table{
      {std::string(modes::cull), runCull},
      unavailable(modes::trainCrop),
      unavailable(modes::autoCrop),
      unavailable(modes::inspectReference),
      unavailable(modes::faceSearch),
  };
  return table;
}

}  // namespace veltrim::app
