#include "update/ReleaseInfoClient.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>

#include "platform/bundle/AppConstants.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Folders.h"
#include "platform/net/Http.h"

namespace veltrim {

namespace {

constexpr std::size_t kMaxAnswerBytes = 1 << 20;

// Clients are made per call, so the store's lock belongs to the process, not to a client.
std::mutex& storeLock() {
  static std::mutex lock;
  return lock;
}

std::string withoutOuterSlashes(std::string text) {
  const size_t first = text.find_first_not_of('/');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of('/') - first + 1);
}

std::chrono::milliseconds limitOf(double seconds) {
  // A limit that is not a positive number of seconds would be no limit or an undefined cast.
  if (!std::isfinite(seconds) || seconds <= 0) seconds = 0.001;
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(std::min(seconds, 86'400.0) * 1000)));
}

}  // namespace

std::string ReleaseInfoClient::defaultServerURL() {
  // A staging or test server replaces the build's for one run; it is held to the same rule
  // (https, or http on the loopback) as every address the updater asks.
  if (const char* chosen = std::getenv("VELTRIM_RELEASE_SERVER_URL"); chosen && *chosen) return chosen;
  return VELTRIM_RELEASE_SERVER_URL;
}

std::filesystem::path ReleaseInfoClient::defaultStorePath() {
  return fs::userCacheDirectory() / std::string(AppConstants::bundleIdentifier) / "last_release.json";
}

ReleaseInfoClient::ReleaseInfoClient(std::string serverURL, std::filesystem::path storePath)
    : serverURL_(withoutOuterSlashes(std::move(serverURL))), storePath_(std::move(storePath)) {}

std::optional<ReleaseUpdateInfo> ReleaseInfoClient::fetchLatestRelease(double timeout) const {
  const std::string url = serverURL_ + "/api/v1/release";
  std::optional<ReleaseUpdateInfo> accepted;
  if (net::isPermittedUrl(url)) {
    net::Request request;
    request.url = url;
    request.userAgent = "KestivaTool/" + std::string(AppConstants::appVersion);
    request.idleTimeout = limitOf(timeout);
    request.totalTimeout = limitOf(timeout);
    try {
      net::Response answer = net::get(request, kMaxAnswerBytes);
      if (answer.status >= 200 && answer.status <= 299 && !answer.body.empty())
        accepted = json::decode<ReleaseUpdateInfo>(answer.body);
    } catch (const std::exception&) {
      // No answer or an unusable one: the last good answer stands in for it, below.
    }
  }
  std::lock_guard guard(storeLock());
  if (accepted) {
    store(*accepted);
    return accepted;
  }
  return storedRelease();
}

std::optional<ReleaseUpdateInfo> ReleaseInfoClient::storedRelease() const {
  try {
    return json::decode<ReleaseUpdateInfo>(fs::readWholeFile(storePath_.string(), kMaxAnswerBytes));
  } catch (const std::exception&) {
    return std::nullopt;  // an empty, missing or unreadable store holds nothing
  }
}

void ReleaseInfoClient::store(const ReleaseUpdateInfo& release) const {
  try {
    std::error_code ignored;  // a folder that cannot be made fails the write just below
    std::filesystem::create_directories(storePath_.parent_path(), ignored);
    fs::writeFileAtomically(storePath_.string(), json::encodeCompact(json::toJson(release)));
  } catch (const std::exception&) {
    // The store is a fallback only: failing to keep this answer loses nothing of this fetch.
  }
}

}  // namespace veltrim
