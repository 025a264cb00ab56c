/*
 * Pairs each refusal's kind with its finished Vietnamese message and, where that quotes a value,
 * the bare value as payload.
 */
#include "facesearch/FaceProfileStoreError.h"

namespace veltrim {

// The name goes in unescaped: "An" gives the text "Đã có hồ sơ mang tên 'An'." and the payload
// "An".
FaceProfileStoreError FaceProfileStoreError::duplicateName(const std::string& name) {
  return {Kind::duplicateName, "Đã có hồ sơ mang tên '" + name + "'.", name};
}

FaceProfileStoreError FaceProfileStoreError::profileNotFound(const std::string& id) {
  return {Kind::profileNotFound, "Không tìm thấy hồ sơ '" + id + "'.", id};
}

FaceProfileStoreError FaceProfileStoreError::folderNotFound(const std::string& path) {
  return {Kind::folderNotFound, "Không tìm thấy thư mục '" + path + "'.", path};
}

// No payload is passed, so the constructor's default leaves it empty.
FaceProfileStoreError FaceProfileStoreError::emptyName() { return {Kind::emptyName, "Vui lòng nhập tên hồ sơ."}; }

FaceProfileStoreError FaceProfileStoreError::emptySamples() {
  return {Kind::emptySamples, "Cần ít nhất 1 ảnh mẫu có khuôn mặt."};
}

}  // namespace veltrim
