/*
 * Holds one name and two lists of photo ids, which jsonFields pairs with their JSON keys for the
 * codec.
 */
#pragma once
// One person's results in an apply command.
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct LiveApplyPersonGroup {
  std::string personName;
  std::vector<std::string> surePhotoIds;
  std::vector<std::string> midPhotoIds;

  static constexpr auto jsonFields() {
    using G = LiveApplyPersonGroup;
    // These keys are the format the plug-in receives.
    return std::tuple{json::field("personName", &G::personName), json::field("surePhotoIds", &G::surePhotoIds),
                      json::field("midPhotoIds", &G::midPhotoIds)};
  }
};

}  // namespace veltrim
