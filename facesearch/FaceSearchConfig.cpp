#include "facesearch/FaceSearchConfig.h"

#include <cstddef>
#include <string_view>

namespace veltrim {

// The letters of "group" have no non-ASCII upper or lower forms, so ASCII folding is the whole rule.
bool FaceSearchConfig::isGroupMode() const {
  constexpr std::string_view group = "group";
  if (mode.size() != group.size()) return false;
  for (std::size_t i = 0; i < group.size(); ++i) {
    char c = mode[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != group[i]) return false;
  }
  return true;
}

}  // namespace veltrim
