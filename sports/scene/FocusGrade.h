#pragma once
// The focus verdict's grade of one sports photo, best first.
#include <array>
#include <utility>

#include "platform/json/JsonCodec.h"

namespace veltrim {

enum class FocusGrade {
  sharp,      ///< the subject is in focus
  soft,       ///< slightly soft, still usable
  outOfFocus  ///< out of focus
};

}  // namespace veltrim

template <>
struct veltrim::json::EnumNames<veltrim::FocusGrade> {
  static constexpr std::array cases{std::pair{FocusGrade::sharp, "sharp"}, std::pair{FocusGrade::soft, "soft"},
                                    std::pair{FocusGrade::outOfFocus, "outOfFocus"}};
};
