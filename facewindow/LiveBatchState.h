#pragma once
// "live_batch.json": the photos searches run over, kept current by the plug-in.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "facesearch/FaceSearchPhotoInput.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct LiveBatchState {
  std::int64_t version = 0;  ///< counted apart from the selection's version
  std::string sourceName;
  std::vector<FaceSearchPhotoInput> photos;

  static constexpr auto jsonFields() {
    using S = LiveBatchState;
    return std::tuple{json::field("version", &S::version), json::field("sourceName", &S::sourceName),
                      json::field("photos", &S::photos)};
  }
};

}  // namespace veltrim
