#pragma once
// The page's "startSearch": the face search over the window's current photos, its progress as
// "scanProgress" events at most every 0.08 s (and the last step), the found faces handed to the
// scheme handler for their crops, and the response as the reply.
#include <memory>

#include "facewindow/LRFaceSchemeHandler.h"
#include "facewindow/LongWorkServices.h"
#include "facewindow/PageBridge.h"
#include "facewindow/StepThrottler.h"

namespace veltrim {

/// The method for PageBridge::setMethod("startSearch", …). `search` outlives it; `clock` paces
/// the progress (absent: the steady clock).
PageBridge::Method searchMethod(FaceSearching& search, std::shared_ptr<LRFaceSchemeHandler> scheme,
                                StepThrottler::Clock clock = {});

}  // namespace veltrim
