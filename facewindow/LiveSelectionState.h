#pragma once
// "live_selection.json": the photos selected in Lightroom Classic, kept current by the plug-in.
// The window reads only the version; the page gets the rest.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct LiveSelectionState {
  std::int64_t version = 0;  ///< raised by the plug-in; only a version above the last one acted on counts
  std::optional<std::string> activePhotoId;
  std::optional<std::string> activePhotoPath;
  std::optional<std::string> activePhotoName;
  std::vector<std::string> selectedRefPaths;
  std::int64_t selectedCount = 0;

  static constexpr auto jsonFields() {
    using S = LiveSelectionState;
    return std::tuple{json::field("version", &S::version),
                      json::field("activePhotoId", &S::activePhotoId),
                      json::field("activePhotoPath", &S::activePhotoPath),
                      json::field("activePhotoName", &S::activePhotoName),
                      json::field("selectedRefPaths", &S::selectedRefPaths),
                      json::field("selectedCount", &S::selectedCount)};
  }
};

}  // namespace veltrim
