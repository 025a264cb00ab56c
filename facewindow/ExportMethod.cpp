/*
 * Handles an export request in three stages: the parameters are read at once, the folder chooser
 * answers later, and the copying then runs as a queued bridge job. The later stages own copies of
 * the groups, options and request id, but refer to the bridge, the exporter and the hold, which
 * must outlive them. The cancel flag in the bridge's state links a running export to a cancel from
 * elsewhere. The page gets a cancelled answer, an error text or the export result, unless the
 * window is already closing.
 */
#include "facewindow/ExportMethod.h"

#include <optional>
#include <utility>

namespace veltrim {

namespace {

// A group without a paths list is dropped, while one with an empty list is kept; missing reference
// paths become an empty list. An element of "groups" that is not an object makes objectList return
// none, so no group is read at all.
std::vector<BatchExportGroup> readGroups(const BridgeParams& params) {
  std::vector<BatchExportGroup> groups;
  for (const json::Json& object : params.objectList("groups").value_or(std::vector<json::Json>{})) {
    const BridgeParams group(object);
    // Looked up directly because text() would turn a missing name into an empty one, and the two
    // differ here: an empty name is kept, a missing one drops the group.
    const auto name = object.find("personName");
    std::optional<std::vector<std::string>> paths = group.textList("paths");
    if (name == object.end() || !name->is_string() || !paths) continue;  // left out
    groups.push_back({name->get<std::string>(), std::move(*paths),
                      group.textList("referencePaths").value_or(std::vector<std::string>{})});
  }
  return groups;
}

BatchExportOptions readOptions(const BridgeParams& params) {
  BatchExportOptions options;
  options.alwaysCreateSubfolders = params.boolean("alwaysCreateSubfolders", false);
  // A policy text that names no case merges into the folders already there.
  options.existingFolderPolicy =
      json::caseFromName<ExistingFolderPolicy>(params.text("existingFolderPolicy", "mergeMissingFiles"))
          .value_or(ExistingFolderPolicy::mergeMissingFiles);
  options.includeReferencePhotos = params.boolean("includeReferencePhotos", false);
  // Of the switches read here, this is the only one that is on when the page leaves it out.
  options.includePairedRaw = params.boolean("includePairedRaw", true);
  return options;
}

}  // namespace

PageBridge::Method exportMethod(FolderExporting& exporter, ShutdownHold& hold, ShutdownHold::Poster toMain,
                                StepThrottler::Clock clock) {
  return [&exporter, &hold, toMain, clock](PageBridge& bridge, std::int64_t id, const BridgeParams& params) {
    // Everything is read before the chooser opens, since params is only a reference and the answer
    // may come after this call has returned.
    std::vector<BatchExportGroup> groups = readGroups(params);
    const BatchExportOptions options = readOptions(params);
    const bool openAfterExport = params.boolean("openAfterExport", true);
    WindowHooks::Chooser chooser;
    chooser.title = kExportChooserTitle;
    chooser.chooseFolders = true;
    chooser.canCreateFolders = true;
    bridge.window().choose(chooser, [&bridge, &exporter, &hold, toMain, clock, id, options, openAfterExport,
                                     groups = std::move(groups)](std::optional<std::vector<std::string>> chosen) {
      if (!chosen || chosen->empty() || chosen->front().empty())
        return bridge.replyJSONObject(id, {{"cancelled", true}});
      // Cleared before the job is queued rather than inside it, so a cancel that arrives while the
      // job still waits is not lost.
      bridge.state().exportCancelFlag = false;
      bridge.runQueued([&bridge, &exporter, &hold, toMain, clock, id, options, openAfterExport, groups,
                        destination = chosen->front()] {
        // The guard lives until the job returns, so a close that waits for the hold also waits for
        // the reply below.
        std::optional<ShutdownHold::Guard> guard = hold.enter();
        if (!guard) return;  // the window is closing: no export starts for a page that is gone
        ExportThrottler throttler(clock);
        BatchExportResult result;
        try {
          result = exporter.exportGroups(
              groups, destination, options,
              // A close stops the export after the file being copied.
              [&bridge, &hold] { return bridge.state().exportCancelFlag.load() || hold.closing(); },
              [&](std::int64_t done, std::int64_t total, const std::string& folderName, std::int64_t copied) {
                // The event's JSON is built inside the callback, so a step that is not due costs
                // none.
                throttler.emitIfDue(done, total, [&] {
                  bridge.emitEvent("exportProgress",
                                   {{"done", done}, {"total", total}, {"folderName", folderName}, {"copied", copied}});
                });
              });
        } catch (const std::exception& e) {
          // Returning here keeps a failed export from opening the folder or sending a second
          // reply.
          return bridge.replyError(id, e.what());
        }
        // Opening the folder is a window action, so it is posted to the main thread with its own
        // copy of the path; this job may be over by the time it runs.
        if (openAfterExport && !result.cancelled)
          toMain([&bridge, destination] { bridge.window().openFolder(destination); });
        bridge.replyEncodable(id, result);
      });
    });
  };
}

}  // namespace veltrim
