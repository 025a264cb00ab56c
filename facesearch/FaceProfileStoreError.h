#pragma once
// Why the profile store or the group library refused a request. The text is the message the face
// window shows the user as it is.
#include <stdexcept>
#include <string>

namespace veltrim {

class FaceProfileStoreError : public std::runtime_error {
 public:
  enum class Kind {
    duplicateName,    ///< "Đã có hồ sơ mang tên '" + the trimmed name + "'."
    profileNotFound,  ///< "Không tìm thấy hồ sơ '" + the id + "'."
    folderNotFound,   ///< "Không tìm thấy thư mục '" + the path + "'." (group library only)
    emptyName,        ///< "Vui lòng nhập tên hồ sơ."
    emptySamples,     ///< "Cần ít nhất 1 ảnh mẫu có khuôn mặt."
  };

  static FaceProfileStoreError duplicateName(const std::string& name);
  static FaceProfileStoreError profileNotFound(const std::string& id);
  static FaceProfileStoreError folderNotFound(const std::string& path);
  static FaceProfileStoreError emptyName();
  static FaceProfileStoreError emptySamples();

  Kind kind() const { return kind_; }
  /// The name, id or path the message names; empty for the two cases without one.
  const std::string& payload() const { return payload_; }

 private:
  FaceProfileStoreError(Kind kind, const std::string& text, std::string payload = {})
      : std::runtime_error(text), kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  std::string payload_;
};

}  // namespace veltrim
