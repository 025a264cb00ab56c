#pragma once
// File-name parts of a path given as text, as the plug-in's side names them.
#include <string>
#include <string_view>

namespace veltrim {

/// The last component of `path`: trailing slashes do not count ("/a/b/" gives "b"), "/" gives
/// "/" and a path without a slash is its own last component.
std::string lastPathComponent(std::string_view path);

}  // namespace veltrim
