#pragma once
// The description of a failure as the face responses report it.
#include <exception>
#include <string>

namespace veltrim {

/// The text of the exception in flight: an ImageLoadError's whole text (its path may hold a NUL
/// that what() would cut at), else what(); a non-standard exception as "unknown error".
std::string currentErrorText();

}  // namespace veltrim
