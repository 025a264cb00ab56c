#pragma once
// A file name's stem and extension as the photo tools name them: the text after the last dot is
// the extension, unless that dot starts the name (".hidden") or ends it ("name.").
#include <string>
#include <string_view>

namespace veltrim {

struct FileNameParts {
  std::string stem;
  std::string extension;  ///< without the dot; empty when the name has none
};

inline FileNameParts splitFileName(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

}  // namespace veltrim
