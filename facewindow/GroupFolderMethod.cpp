/*
 * Copies what it needs from the request, then loads the folder in a queued job that sends
 * throttled progress events and ends in a reply: the result, or the exception's text.
 */
#include "facewindow/GroupFolderMethod.h"

#include <exception>
#include <utility>

namespace veltrim {

PageBridge::Method groupFolderMethod(GroupLibraryLoading& groups, StepThrottler::Clock clock) {
  return [&groups, clock](PageBridge& bridge, std::int64_t id, const BridgeParams& params) {
    std::string folderPath = params.text("folderPath");
    // A policy text that names no case loads the most prominent face of each photo.
    const MultiFacePolicy policy = json::caseFromName<MultiFacePolicy>(params.text("multiFacePolicy", "prominentOnly"))
                                       .value_or(MultiFacePolicy::prominentOnly);
    // The job runs after this call returns, so it owns its copy of the path; bridge and groups are
    // held by reference and must outlive it. Each job builds its own throttler, so loads do not
    // share progress timing.
    bridge.runQueued([&bridge, &groups, clock, id, policy, folderPath = std::move(folderPath)] {
      LoadThrottler throttler(clock);
      try {
        const GroupLibraryResult result =
            groups.load(folderPath, policy, [&](std::int64_t done, std::int64_t total, const std::string& name) {
              throttler.emitIfDue(done, total, [&] {
                bridge.emitEvent("groupLoadProgress", {{"done", done}, {"total", total}, {"name", name}});
              });
            });
        bridge.replyEncodable(id, result);
      } catch (const std::exception& e) {
        bridge.replyError(id, e.what());
      }
    });
  };
}

}  // namespace veltrim
