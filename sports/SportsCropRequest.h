#pragma once
// The request document of mode "auto-crop". Built with no arguments it holds the default
// configuration and the default profile; decoding requires both keys all the same.
#include <cstdint>
#include <tuple>
#include <vector>

#include "platform/json/JsonCodec.h"
#include "sports/CropStyleProfile.h"
#include "sports/SportsCropConfig.h"
#include "sports/SportsPhotoInput.h"

namespace veltrim {

struct SportsCropRequest {
  std::int64_t version = 1;
  SportsCropConfig config;
  CropStyleProfile profile;  ///< the crop style to apply
  std::vector<SportsPhotoInput> photos;

  bool operator==(const SportsCropRequest&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("version", &SportsCropRequest::version),
                      json::field("config", &SportsCropRequest::config),
                      json::field("profile", &SportsCropRequest::profile),
                      json::field("photos", &SportsCropRequest::photos)};
  }
};

}  // namespace veltrim
