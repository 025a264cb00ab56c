/*
 * Replaces the bridge's placeholder answers with working methods one service at a time, so a null
 * service leaves its earlier entries standing: a "not available" error for most names, but a
 * queued {"available": false} reply for checkUpdate.
 */
#include "facewindow/LongWorkMethods.h"

#include <utility>

#include "facewindow/ExportMethod.h"
#include "facewindow/GroupFolderMethod.h"
#include "facewindow/SearchMethod.h"
#include "facewindow/UpdateMethods.h"

namespace veltrim {

void installLongWorkMethods(PageBridge& bridge, const LongWorkServices& services,
                            std::shared_ptr<LRFaceSchemeHandler> scheme, ShutdownHold& hold,
                            ShutdownHold::Poster toMain) {
  if (services.groups) bridge.setMethod("loadGroupFolder", groupFolderMethod(*services.groups));
  if (services.search) bridge.setMethod("startSearch", searchMethod(*services.search, std::move(scheme)));
  if (services.exporter) bridge.setMethod("exportToFinder", exportMethod(*services.exporter, hold, std::move(toMain)));
  if (services.updater) {
    bridge.setMethod("checkUpdate", checkUpdateMethod(*services.updater));
    // Shares the one hold with the export above; the check does without it.
    bridge.setMethod("performUpdate", performUpdateMethod(*services.updater, hold));
  }
}

}  // namespace veltrim
