#include "facewindow/AllowedRoots.h"

#include <system_error>

namespace veltrim {

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  // "/a/b/" normalises to "/a/b/" (an empty last name); a folder is named the same either way.
  if (!normal.empty() && !normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

bool isInsideFolder(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::optional<std::filesystem::path> containedRealPath(const std::string& path,
                                                       const std::vector<std::filesystem::path>& roots) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  const std::filesystem::path wanted = standardizedPath(path);
  if (!wanted.is_absolute()) return std::nullopt;
  for (const std::filesystem::path& root : roots) {
    const std::filesystem::path lexicalRoot = standardizedPath(root);
    if (!isInsideFolder(wanted, lexicalRoot)) continue;
    // The first root that holds the path lexically decides; a link inside it must not lead out.
    std::error_code missing;
    const std::filesystem::path real = std::filesystem::canonical(wanted, missing);
    if (missing) return std::nullopt;
    const std::filesystem::path realRoot = std::filesystem::canonical(lexicalRoot, missing);
    if (missing) return std::nullopt;
    if (!isInsideFolder(real, realRoot)) return std::nullopt;
    return real;
  }
  return std::nullopt;
}

}  // namespace veltrim
