#pragma once
// Why a photo could not be loaded. The text is the code, a colon, a blank and the path exactly as
// the caller passed it; callers pass it on unchanged as a skip reason or a photo's error.
#include <stdexcept>
#include <string>

namespace veltrim {

class ImageLoadError : public std::runtime_error {
 public:
  enum class Kind {
    fileNotFound,       ///< "file_not_found: ": no file-system entry at the path
    unsupportedFormat,  ///< "unsupported_format: ": no reader recognises the file, or it cannot be read
    decodeFailed        ///< "decode_failed: ": recognised, but neither a thumbnail nor the image decodes
  };

  static ImageLoadError fileNotFound(std::string path) { return {Kind::fileNotFound, std::move(path)}; }
  static ImageLoadError unsupportedFormat(std::string path) { return {Kind::unsupportedFormat, std::move(path)}; }
  static ImageLoadError decodeFailed(std::string path) { return {Kind::decodeFailed, std::move(path)}; }

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  /// The whole text. what() is a C string, cut at a NUL in the path, where it would name another
  /// file; this is not.
  const std::string& text() const { return text_; }

 private:
  ImageLoadError(Kind kind, std::string path);

  Kind kind_;
  std::string path_;
  std::string text_;
};

}  // namespace veltrim
