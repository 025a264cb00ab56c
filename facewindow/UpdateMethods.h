#pragma once
// The page's "checkUpdate" (is a newer release out?) and "performUpdate" (install the release the
// server names, whatever its version: the user asked for it). An install holds the window's
// shutdown until it has ended, so a close never leaves the plug-in half replaced.
#include "facewindow/LongWorkServices.h"
#include "facewindow/PageBridge.h"
#include "facewindow/ShutdownHold.h"

namespace veltrim {

inline constexpr double kCheckUpdateTimeout = 3.0;
inline constexpr double kPerformUpdateTimeout = 5.0;
inline constexpr const char* kNoReleaseInformation = "Không lấy được thông tin bản cập nhật từ máy chủ.";

/// The methods for PageBridge::setMethod("checkUpdate" / "performUpdate", …); `updater` and
/// `hold` outlive them.
PageBridge::Method checkUpdateMethod(PluginUpdating& updater);
PageBridge::Method performUpdateMethod(PluginUpdating& updater, ShutdownHold& hold);

}  // namespace veltrim
