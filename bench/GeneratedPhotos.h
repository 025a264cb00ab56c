#pragma once
// Photos that the repository's scripts draw, made once into build/bench-data and kept there: the
// football photo (darknet's walker on a drawn pitch, a drawn ball at her feet) and a page of text.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace veltrim::bench {

/// `file` inside build/bench-data/`folder`, made by the script (given the folder, or the file when
/// `givenTheFile`) when missing; the path either way (a failed script leaves it missing).
inline std::string madeOnce(const std::string& folder, const std::string& file, const std::string& script,
                            bool givenTheFile, const std::string& options = "") {
  const std::filesystem::path dir = std::filesystem::path(VELTRIM_BINARY_DIR) / "bench-data" / folder;
  const std::filesystem::path path = dir / file;
  if (!std::filesystem::exists(path)) {
    std::filesystem::create_directories(dir);
    const std::string command = "/usr/bin/python3 '" + std::string(VELTRIM_SOURCE_DIR) + "/scripts/" + script + "' '" +
                                (givenTheFile ? path.string() : dir.string()) + "' " + options;
    if (std::system(command.c_str()) != 0) std::filesystem::remove(path);
  }
  return path.string();
}

inline const std::string& footballPhoto() {
  static const std::string path = madeOnce("football", "football.jpg", "make_sports_photos.py", false, "--football");
  return path;
}

inline const std::string& textPage() {
  static const std::string path = madeOnce("text-page", "page.png", "make_text_page.py", true);
  return path;
}

}  // namespace veltrim::bench
