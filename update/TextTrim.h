#pragma once
// White space and line breaks around a text, as the release server's values may carry them.
#include <string>
#include <string_view>

namespace veltrim {

inline std::string_view trimmedView(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

inline std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

}  // namespace veltrim
