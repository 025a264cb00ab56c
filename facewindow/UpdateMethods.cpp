/*
 * Builds two page methods that fetch the latest release in a job queued on the bridge and reply
 * from there. The check only compares versions, while the install also takes a shutdown guard,
 * sends progress events and replies with the outcome. The captured references must stay valid
 * until the queued jobs have run.
 */
#include "facewindow/UpdateMethods.h"

#include <exception>
#include <optional>
#include <string>

#include "platform/bundle/AppConstants.h"
#include "update/SemVer.h"

namespace veltrim {

PageBridge::Method checkUpdateMethod(PluginUpdating& updater) {
  return [&updater](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
    bridge.runQueued([&bridge, &updater, id] {
      const std::optional<ReleaseUpdateInfo> release = updater.fetchLatestRelease(kCheckUpdateTimeout);
      // No release information counts as no update here, whereas performUpdateMethod() reports it
      // as an error.
      if (!release) return bridge.replyJSONObject(id, {{"available", false}});
      const std::string current(AppConstants::appVersion);
      bridge.replyJSONObject(id, {{"available", SemVer::isUpdateAvailable(current, release->latestVersion)},
                                  {"currentVersion", current},
                                  {"latestVersion", release->latestVersion},
                                  {"notes", release->notes.value_or("")},
                                  {"hasUrl", !release->patchUrl.empty() || !release->fullUrl.empty()}});
    });
  };
}

PageBridge::Method performUpdateMethod(PluginUpdating& updater, ShutdownHold& hold) {
  return [&updater, &hold](PageBridge& bridge, std::int64_t id, const BridgeParams&) {
    bridge.runQueued([&bridge, &updater, &hold, id] {
      const std::optional<ReleaseUpdateInfo> release = updater.fetchLatestRelease(kPerformUpdateTimeout);
      if (!release) return bridge.replyError(id, kNoReleaseInformation);
      // Taken after the fetch, so a slow server does not hold back a close. The guard lives until
      // the job's scope ends, past the reply or the caught error, and its release lets a waiting
      // close run.
      std::optional<ShutdownHold::Guard> guard = hold.enter();
      if (!guard) return;  // the window is closing: no install starts for a page that is gone
      try {
        const PluginAutoUpdater::InstallResult installed =
            updater.install(*release, [&bridge](const std::string& text, int percent) {
              bridge.emitEvent("updateProgress", {{"text", text}, {"percent", percent}});
            });
        bridge.replyJSONObject(id, {{"ok", true}, {"version", installed.version}, {"wasPatch", installed.wasPatch}});
      } catch (const std::exception& e) {
        bridge.replyError(id, e.what());
      }
    });
  };
}

}  // namespace veltrim
