#pragma once
// Version texts as the release server and the plug-in write them ("v1.4", "2.0.1-beta.3"), read
// leniently into three numbers and compared as numbers.
#include <array>
#include <cstdint>
#include <string_view>

namespace veltrim::SemVer {

/// Major, minor and patch. Never fails: surrounding white space and one leading "v" or "V" are
/// dropped, the text is cut before its first "-", empty pieces between dots are skipped, a piece
/// that is not a decimal integer (an optional "+" allowed) fitting 64 bits reads as 0, missing
/// numbers are 0 and pieces after the third are ignored.
std::array<std::int64_t, 3> parse(std::string_view text);

/// -1, 0 or 1 as `a` is lower than, equal to or higher than `b`, number by number.
int compare(std::string_view a, std::string_view b);

inline bool isUpdateAvailable(std::string_view current, std::string_view latest) { return compare(current, latest) == -1; }

inline bool isUpdateRequired(std::string_view current, std::string_view minRequired) {
  return compare(current, minRequired) == -1;
}

}  // namespace veltrim::SemVer
