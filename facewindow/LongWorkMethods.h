#pragma once
// Puts the page's long work into the bridge's table: "loadGroupFolder", "startSearch",
// "exportToFinder", "checkUpdate" and "performUpdate", for each service given.
#include <memory>

#include "facewindow/LRFaceSchemeHandler.h"
#include "facewindow/LongWorkServices.h"
#include "facewindow/PageBridge.h"
#include "facewindow/ShutdownHold.h"

namespace veltrim {

/// Everything given outlives the bridge; `toMain` queues a task on the main thread.
void installLongWorkMethods(PageBridge& bridge, const LongWorkServices& services,
                            std::shared_ptr<LRFaceSchemeHandler> scheme, ShutdownHold& hold,
                            ShutdownHold::Poster toMain);

}  // namespace veltrim
