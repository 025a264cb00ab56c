#pragma once
// The page's "startSearch": the face search over the window's current photos, its progress as
// "scanProgress" events at most every 0.08 s (and the last step), the found faces handed to the
// scheme handler for their crops, and the response as the reply.
#include <memory>

#include "facesearch/FacePhotoReader.h"
#include "facewindow/LRFaceSchemeHandler.h"
#include "facewindow/PageBridge.h"

namespace veltrim {

/// The method for PageBridge::setMethod("startSearch", …). `photos` and `scheme` outlive it.
PageBridge::Method searchMethod(const FacePhotoReader& photos, std::shared_ptr<LRFaceSchemeHandler> scheme);

}  // namespace veltrim
