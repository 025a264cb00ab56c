#pragma once
// The page's "exportToFinder": the destination chosen in a folder chooser, the results copied
// there, the progress as "exportProgress" events at most every 0.06 s (and the last step), and the
// folder opened afterwards when asked. A close of the window waits for the file being copied and
// stops the export there.
#include <functional>

#include "facewindow/LongWorkServices.h"
#include "facewindow/PageBridge.h"
#include "facewindow/ShutdownHold.h"
#include "facewindow/StepThrottler.h"

namespace veltrim {

inline constexpr const char* kExportChooserTitle = "Chọn thư mục đích để xuất ảnh";

/// The method for PageBridge::setMethod("exportToFinder", …). `exporter` and `hold` outlive it;
/// `toMain` queues a task on the main thread (the folder is opened there).
PageBridge::Method exportMethod(FolderExporting& exporter, ShutdownHold& hold, ShutdownHold::Poster toMain,
                                StepThrottler::Clock clock = {});

}  // namespace veltrim
