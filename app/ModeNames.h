#pragma once
// The modes' names as the plug-in passes them, written once: the mode table, the usage text and
// the version line are built from these.
#include <array>
#include <string>
#include <string_view>

namespace veltrim::app::modes {

inline constexpr std::string_view cull = "cull";
inline constexpr std::string_view trainCrop = "train-crop";
inline constexpr std::string_view autoCrop = "auto-crop";
inline constexpr std::string_view inspectReference = "inspect-reference";
inline constexpr std::string_view faceSearch = "face-search";
inline constexpr std::string_view faceWindow = "face-window";

/// The batch modes in their fixed order.
inline constexpr std::array<std::string_view, 5> batch = {cull, trainCrop, autoCrop, inspectReference, faceSearch};

/// The batch modes joined by `separator`, then " | face-window" when `withWindow`.
inline std::string joined(std::string_view separator, bool withWindow) {
  std::string out;
  for (std::string_view name : batch) {
    if (!out.empty()) out += separator;
    out += name;
  }
  if (withWindow) (out += separator) += faceWindow;
  return out;
}

}  // namespace veltrim::app::modes
