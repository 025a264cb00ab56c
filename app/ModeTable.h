#pragma once
#include "app/RequestRun.h"
#include "app/Services.h"

namespace veltrim::app {

/// The five batch modes in the order of `modes::batch`, running on `services` (which must outlive
/// the table).
ModeTable batchModes(Services& services);

}  // namespace veltrim::app
