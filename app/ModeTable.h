#pragma once
#include <stdexcept>

#include "app/RequestRun.h"
#include "app/Services.h"

namespace veltrim::app {

/// A batch mode whose pipeline this build does not carry.
class ModeUnavailableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The five batch modes in the order of `modes::batch`, running on `services` (which must outlive
/// the table).
ModeTable batchModes(Services& services);

}  // namespace veltrim::app
