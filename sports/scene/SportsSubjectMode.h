#pragma once
// How the scene analysis picks, among the detected players, the ones a crop must hold (its targets).
#include <array>
#include <utility>

#include "platform/json/JsonCodec.h"

namespace veltrim {

enum class SportsSubjectMode {
  primaryOnly,     ///< the player with the highest action score alone
  actionDuel,      ///< the primary player and one close opponent of similar size and sharpness
  actionGroup,     ///< the primary player and every player scoring high enough relative to it
  checkinBackdrop  ///< the group posing in front of a check-in backdrop
};

}  // namespace veltrim

template <>
struct veltrim::json::EnumNames<veltrim::SportsSubjectMode> {
  static constexpr std::array cases{std::pair{SportsSubjectMode::primaryOnly, "primaryOnly"},
                                    std::pair{SportsSubjectMode::actionDuel, "actionDuel"},
                                    std::pair{SportsSubjectMode::actionGroup, "actionGroup"},
                                    std::pair{SportsSubjectMode::checkinBackdrop, "checkinBackdrop"}};
};
