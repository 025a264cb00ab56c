#pragma once
// The page's "loadGroupFolder": a reference folder loaded as a library of people, its progress as
// "groupLoadProgress" events at most every 0.08 s (and the last step). It cannot be cancelled.
#include "facewindow/LongWorkServices.h"
#include "facewindow/PageBridge.h"
#include "facewindow/StepThrottler.h"

namespace veltrim {

/// The method for PageBridge::setMethod("loadGroupFolder", …). `groups` outlives it.
PageBridge::Method groupFolderMethod(GroupLibraryLoading& groups, StepThrottler::Clock clock = {});

}  // namespace veltrim
