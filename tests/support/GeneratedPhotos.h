#pragma once
// Photos that the repository's scripts draw, made once per test process into a folder removed at
// its end: a football on a generated pitch and a printed page of text.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace veltrim::testing {

/// The file `name` that the script writes into a folder of its own, given as its first argument
/// (or the file's path when `givenTheFile`), then `args`; or an empty path with the script's
/// message in `error`.
inline std::filesystem::path madeByScript(const std::string& script, const std::string& name, bool givenTheFile,
                                          const std::vector<std::string>& args, std::string* error) {
  static std::vector<std::unique_ptr<TempDir>> folders;  // kept until the process ends
  folders.push_back(std::make_unique<TempDir>());
  const std::filesystem::path out = folders.back()->path() / name;
  std::vector<std::string> all{std::string(VELTRIM_SOURCE_DIR) + "/scripts/" + script,
                               givenTheFile ? out.string() : folders.back()->path().string()};
  all.insert(all.end(), args.begin(), args.end());
  const ProcessResult made = runProcess("/usr/bin/python3", all);
  if (made.status != 0 || !std::filesystem::exists(out)) {
    if (error) *error = script + " failed: " + made.err;
    return {};
  }
  return out;
}

/// scripts/make_sports_photos.py --football: the player of darknet's person.jpg large on the
/// pitch, a drawn football at her feet (1800 x 1200); truth.json beside it holds her box and the
/// ball's as fractions of the frame.
inline const std::filesystem::path& footballPhoto(std::string* error = nullptr) {
  static std::string failure;
  static const std::filesystem::path path =
      madeByScript("make_sports_photos.py", "football.jpg", false, {"--football"}, &failure);
  if (error) *error = failure;
  return path;
}

/// scripts/make_text_page.py: thirteen lines of prose in two paragraphs, set in DejaVu Serif.
inline const std::filesystem::path& textPage(std::string* error = nullptr) {
  static std::string failure;
  static const std::filesystem::path path = madeByScript("make_text_page.py", "page.png", true, {}, &failure);
  if (error) *error = failure;
  return path;
}

}  // namespace veltrim::testing
