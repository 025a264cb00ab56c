#pragma once
// "apply_<seq>.json": the window asks Lightroom Classic to apply search results. Labels, picks and
// ratings go to the plug-in as the page gave them; the window gives them no meaning.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "facewindow/LiveApplyPersonGroup.h"
#include "platform/json/JsonCodec.h"

namespace veltrim {

struct LiveApplyCommand {
  std::int64_t seq = 0;  ///< 1 for a window process's first command; names the command and ack files
  bool closeWindow = false;
  std::string colorLabelSure;
  std::string pickSure;
  std::int64_t ratingSure = 0;
  std::string colorLabelMid;
  std::string pickMid;
  std::int64_t ratingMid = 0;
  bool createCollections = false;
  std::string collectionSetName;
  std::vector<LiveApplyPersonGroup> applyGroups;
  std::vector<std::string> unclassifiedPhotoIds = {};
  bool includeUnclassifiedCollection = false;

  static constexpr auto jsonFields() {
    using C = LiveApplyCommand;
    return std::tuple{json::field("seq", &C::seq),
                      json::field("closeWindow", &C::closeWindow),
                      json::field("colorLabelSure", &C::colorLabelSure),
                      json::field("pickSure", &C::pickSure),
                      json::field("ratingSure", &C::ratingSure),
                      json::field("colorLabelMid", &C::colorLabelMid),
                      json::field("pickMid", &C::pickMid),
                      json::field("ratingMid", &C::ratingMid),
                      json::field("createCollections", &C::createCollections),
                      json::field("collectionSetName", &C::collectionSetName),
                      json::field("applyGroups", &C::applyGroups),
                      json::field("unclassifiedPhotoIds", &C::unclassifiedPhotoIds),
                      json::field("includeUnclassifiedCollection", &C::includeUnclassifiedCollection)};
  }
};

}  // namespace veltrim
