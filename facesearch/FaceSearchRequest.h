#pragma once
// The request of mode "face-search" (the window builds the same record in memory).
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "facesearch/FaceSearchConfig.h"
#include "facesearch/FaceSearchPersonTarget.h"
#include "facesearch/FaceSearchPhotoInput.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct FaceSearchRequest {
  FaceSearchConfig config;
  std::vector<FaceSearchPersonTarget> targets;
  std::vector<FaceSearchPhotoInput> photos;  ///< in the order their results are reported
  /// Face index file to use instead of the default one; read only when config.useCache is true.
  std::optional<std::string> cachePath;

  static constexpr auto jsonFields() {
    using R = FaceSearchRequest;
    return std::tuple{json::field("config", &R::config), json::field("targets", &R::targets),
                      json::field("photos", &R::photos), json::field("cachePath", &R::cachePath)};
  }
};

}  // namespace veltrim
