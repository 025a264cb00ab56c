#pragma once
// Which focus grades pass the auto-crop run's focus gate.
#include <array>
#include <utility>

#include "platform/json/JsonCodec.h"
#include "sports/scene/FocusGrade.h"

namespace veltrim {

enum class CropFocusScope {
  sharpOnly,     ///< sharp
  sharpAndSoft,  ///< sharp and soft
  allPhotos      ///< every grade
};

/// Whether `scope` admits a photo of grade `grade`.
constexpr bool admits(CropFocusScope scope, FocusGrade grade) {
  switch (scope) {
    case CropFocusScope::sharpOnly: return grade == FocusGrade::sharp;
    case CropFocusScope::sharpAndSoft: return grade == FocusGrade::sharp || grade == FocusGrade::soft;
    case CropFocusScope::allPhotos: return true;
  }
  return false;
}

}  // namespace veltrim

template <>
struct veltrim::json::EnumNames<veltrim::CropFocusScope> {
  static constexpr std::array cases{std::pair{CropFocusScope::sharpOnly, "sharpOnly"},
                                    std::pair{CropFocusScope::sharpAndSoft, "sharpAndSoft"},
                                    std::pair{CropFocusScope::allPhotos, "allPhotos"}};
};
