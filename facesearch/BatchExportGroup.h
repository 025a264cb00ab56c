#pragma once
// The photos of one person to export into a folder named after them.
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct BatchExportGroup {
  std::string personName;  ///< names the person's folder once cleaned
  std::vector<std::string> paths;           ///< the photos to copy
  std::vector<std::string> referencePaths;  ///< copied too when the options say so

  static constexpr auto jsonFields() {
    using G = BatchExportGroup;
    return std::tuple{json::field("personName", &G::personName), json::field("paths", &G::paths),
                      json::field("referencePaths", &G::referencePaths)};
  }
};

}  // namespace veltrim
