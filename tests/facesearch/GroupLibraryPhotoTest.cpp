// One group library on the real detection: the vision layer of Debian's data files and the tiny
// face model, over a public-domain portrait the set-up installs. A second load is answered by the
// face index without another detection.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "facesearch/FaceProfileStore.h"
#include "tests/platform/vision/SamplePhotos.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyModels.h"

namespace veltrim {
namespace {

namespace fsys = std::filesystem;

// The real vision layer, counting its passes.
class CountingVision final : public vision::VisionService {
 public:
  explicit CountingVision(std::shared_ptr<vision::VisionService> inner) : inner_(std::move(inner)) {}
  vision::VisionResults perform(const Image& image, const vision::VisionRequest& request) override {
    ++passes;
    return inner_->perform(image, request);
  }
  std::vector<vision::CoreImageFace> coreImageFaces(const Image& image) override {
    ++passes;
    return inner_->coreImageFaces(image);
  }
  std::atomic<int> passes{0};

 private:
  std::shared_ptr<vision::VisionService> inner_;
};

TEST(GroupLibraryPhotos, ThePortraitIsOneMemberWithItsCrop) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(rgb, vision::samples::kAstronaut);
  testing::TempDir dir;
  const fsys::path group = dir.path() / "Crew";
  fsys::create_directories(group / "Eileen");
  fsys::copy_file(vision::samples::kAstronaut, group / "Eileen" / "portrait.png");
  fsys::copy_file(vision::samples::kAstronaut, group / "Again.png");
  // A photo without people, when installed: it only warns.
  if (fsys::exists(vision::samples::kRocket)) fsys::copy_file(vision::samples::kRocket, group / "Nobody.jpg");

  FaceEmbedder embedder([] {
    FaceModelSearch search;
    search.envValue = (testing::tinyModelsDir() / "face" / "good" / FaceEmbedder::modelFolderName).string();
    return search;
  });
  auto vision = std::make_shared<CountingVision>(vision::createVisionService(vision::samples::debianOnly()));
  EmbedderPhotoReader reader(embedder, vision);
  const std::string index = (dir.path() / "faces.plist").string();
  auto load = [&] {
    return FaceProfileStore::loadGroupLibrary(group.string(), reader, dir.path() / "avatars", std::nullopt,
                                              MultiFacePolicy::prominentOnly, true, index);
  };

  const GroupLibraryResult r = load();
  ASSERT_EQ(r.members.size(), 2u);
  EXPECT_EQ(r.members[0].name, "Eileen");
  EXPECT_EQ(r.members[1].name, "Again");
  for (const GroupMemberInfo& m : r.members) {
    ASSERT_EQ(m.embeddings.size(), 1u) << m.name;
    EXPECT_EQ(m.embeddings[0].size(), 8u);  // the tiny model's length
    ASSERT_EQ(m.sampleAvatarPaths.size(), 1u);
    EXPECT_EQ(testing::readFile(m.avatarPath).substr(0, 2), "\xff\xd8");
  }
  // The same photo twice: the two members look alike to any model.
  ASSERT_FALSE(r.warnings.empty());
  EXPECT_EQ(r.warnings.back().rfind("Cảnh báo: 'Eileen' và 'Again' có khuôn mặt rất giống nhau (", 0), 0u);
  if (fsys::exists(group / "Nobody.jpg")) {
    EXPECT_EQ(r.warnings.front(), "Không thấy khuôn mặt trong: Nobody/Nobody.jpg");
  }

  const int passes = vision->passes.load();
  const GroupLibraryResult again = load();
  EXPECT_EQ(again.members[0].embeddings, r.members[0].embeddings);
  EXPECT_TRUE(fsys::exists(again.members[0].avatarPath));
  // Only the photo without a face is looked at again (its empty result was not indexed).
  if (fsys::exists(group / "Nobody.jpg")) {
    EXPECT_GT(vision->passes.load(), passes);
  } else {
    EXPECT_EQ(vision->passes.load(), passes);
  }
}

}  // namespace
}  // namespace veltrim
