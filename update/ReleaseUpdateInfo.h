#pragma once
// The release server's description of the newest release.
#include <optional>
#include <string>
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct ReleaseUpdateInfo {
  std::string latestVersion;  ///< reported unchanged as the installed version
  std::string minVersion;     ///< the lowest version the release still supports
  std::string patchUrl;       ///< the quick-update package; may be empty
  std::string patchSha256;    ///< 64 hexadecimal digits in either case, white space around ignored
  std::string fullUrl;        ///< the full package; may be empty
  std::string fullSha256;
  bool requiresFull = false;  ///< true forbids the quick-update package
  std::optional<std::string> pageUrl;
  std::optional<std::string> notes;

  bool operator==(const ReleaseUpdateInfo&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("latestVersion", &ReleaseUpdateInfo::latestVersion),
                      json::field("minVersion", &ReleaseUpdateInfo::minVersion),
                      json::field("patchUrl", &ReleaseUpdateInfo::patchUrl),
                      json::field("patchSha256", &ReleaseUpdateInfo::patchSha256),
                      json::field("fullUrl", &ReleaseUpdateInfo::fullUrl),
                      json::field("fullSha256", &ReleaseUpdateInfo::fullSha256),
                      json::field("requiresFull", &ReleaseUpdateInfo::requiresFull),
                      json::field("pageUrl", &ReleaseUpdateInfo::pageUrl),
                      json::field("notes", &ReleaseUpdateInfo::notes)};
  }
};

}  // namespace veltrim
