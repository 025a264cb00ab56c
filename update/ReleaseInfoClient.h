#pragma once
// Asks the release server for the newest release, with a short time limit, and falls back on the
// last good answer, kept in the user's cache folder across runs.
#include <filesystem>
#include <optional>
#include <string>

#include "update/ReleaseUpdateInfo.h"

namespace veltrim {

class ReleaseInfoClient {
 public:
  /// The environment's VELTRIM_RELEASE_SERVER_URL when set and not empty, else the build's release
  /// server (the CMake setting of the same name).
  static std::string defaultServerURL();
  /// "last_release.json" in the tool's folder under the user's cache folder.
  static std::filesystem::path defaultStorePath();

  /// Every "/" at the start and the end of `serverURL` is dropped.
  explicit ReleaseInfoClient(std::string serverURL = defaultServerURL(),
                             std::filesystem::path storePath = defaultStorePath());

  const std::string& serverURL() const { return serverURL_; }

  /// GETs serverURL + "/api/v1/release", waiting at most about `timeout` seconds. An answer with
  /// a status in 200..299 whose body is one release description replaces the stored one and is
  /// returned; anything else (an address that is not https or loopback http, no answer, another
  /// status, an unreadable body) returns the stored description, or nothing without one. Never
  /// throws.
  std::optional<ReleaseUpdateInfo> fetchLatestRelease(double timeout = 3.0) const;

 private:
  std::optional<ReleaseUpdateInfo> storedRelease() const;
  void store(const ReleaseUpdateInfo& release) const;

  std::string serverURL_;
  std::filesystem::path storePath_;
};

}  // namespace veltrim
