// Reference inspection on scripted faces: order, errors, the written files, the proposed face and
// the pool of embeddings the odd references are counted in.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "facesearch/FaceSearchPipeline.h"
#include "imaging/ImageLoader.h"
#include "tests/facesearch/ScriptedFaceReader.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using testing::axis;
using testing::faceWith;
using testing::ScriptedFaceReader;
using testing::ScriptedPhoto;
using testing::TempDir;

// Each test scripts what the reader will find, lists the paths to inspect and calls
// FaceSearchPipeline::inspectReferences through run(). add() fills the reader and the request
// together, while a path pushed into the request alone is one the reader cannot load. run() puts
// the thumbnails in the temporary folder, so the written files must be read before the Inspection
// goes out of scope. The tests then check the photos, their files, the chosen face and the
// positions of the odd references.
struct Inspection {
  TempDir dir;
  ScriptedFaceReader reader;
  InspectReferenceRequest request;

  void add(const std::string& path, ScriptedPhoto photo) {
    reader.photos[path] = std::move(photo);
    request.paths.push_back(path);
  }
  InspectReferenceResponse run() {
    request.thumbDir = (dir.path() / "thumbs").string();
    return FaceSearchPipeline::inspectReferences(request, reader);
  }
};

TEST(ReferenceInspection, ReportsEveryPathInOrderWithItsFilesAndError) {
  Inspection in;
  // On 1200 x 900 this box covers 240 x 225 pixels, which the crop checks below build on.
  in.add("/refs/one.jpg", {1200, 900, {faceWith(0, {0.9}, {0.4, 0.3, 0.2, 0.25})}, std::nullopt});
  // Goes into the request only, so load() throws for it; the photos after it must still be
  // inspected and keep their positions.
  in.request.paths.push_back("/refs/missing.jpg");
  in.add("/refs/empty.jpg", {800, 600, {}, std::nullopt});
  // This image loads, and the error comes only from detectAndEmbedFaces, a later stage than for
  // the missing file.
  in.add("/refs/nomodel.jpg", {500, 400, {}, "no model"});
  const InspectReferenceResponse r = in.run();
  // Stops the test here on a wrong count, because the checks below index up to r.photos[3].
  ASSERT_EQ(r.photos.size(), 4u);

  const InspectedReferencePhoto& one = r.photos[0];
  EXPECT_EQ(one.fileName, "one.jpg");
  EXPECT_EQ(one.width, 1200);
  EXPECT_EQ(one.height, 900);
  EXPECT_EQ(one.chosenFaceIndex, 0);
  EXPECT_FALSE(one.error);
  // regex_match must cover the whole name. The thirteen digits may differ from run to run, so only
  // the shape is fixed.
  EXPECT_TRUE(std::regex_match(std::filesystem::path(one.thumbPath).filename().string(),
                               std::regex("ref_[0-9]{13}_0_thumb\\.jpg")))
      << one.thumbPath;
  ASSERT_EQ(one.faces.size(), 1u);
  EXPECT_TRUE(std::regex_match(std::filesystem::path(one.faces[0].cropPath).filename().string(),
                               std::regex("ref_[0-9]{13}_0_f0\\.jpg")))
      << one.faces[0].cropPath;
  const Image preview = ImageLoader::loadOrientedImage(one.thumbPath, 4096);
  // 1200 x 900 scaled by 0.6 gives 720 x 540, so the preview keeps the 4:3 shape.
  EXPECT_EQ(preview.width(), 720);
  EXPECT_EQ(preview.height(), 540);
  const Image crop = ImageLoader::loadOrientedImage(one.faces[0].cropPath, 4096);
  EXPECT_NEAR(crop.width(), crop.height(), 1);  // square up to the half pixel of an odd centre
  EXPECT_LE(crop.width(), 320);
  EXPECT_GT(crop.width(), 100);

  const InspectedReferencePhoto& missing = r.photos[1];
  EXPECT_EQ(missing.error, "file_not_found: /refs/missing.jpg");
  EXPECT_EQ(missing.width, 0);
  EXPECT_EQ(missing.thumbPath, "");
  EXPECT_FALSE(missing.chosenFaceIndex);

  const InspectedReferencePhoto& empty = r.photos[2];
  EXPECT_EQ(empty.error, "Không tìm thấy khuôn mặt trong ảnh mẫu này.");
  EXPECT_FALSE(empty.chosenFaceIndex);
  // Unlike the missing file, a photo without faces was loaded, so its size is reported next to the
  // error.
  EXPECT_EQ(empty.width, 800);
  EXPECT_TRUE(std::filesystem::exists(empty.thumbPath)) << "a photo without faces still has its preview";
  // An unset index must leave the key out of the JSON altogether, not write it as null.
  EXPECT_FALSE(json::toJson(empty).contains("chosenFaceIndex"));

  EXPECT_EQ(r.photos[3].error, "CoreML face embedding failed: no model");
  // The pixels were available, yet a photo whose detection failed gets no preview, unlike one
  // without faces.
  EXPECT_EQ(r.photos[3].thumbPath, "");
}

TEST(ReferenceInspection, ProposesTheMostProminentFace) {
  struct Case {
    const char* name;
    std::vector<IndexedFaceRecord> faces;
    std::int64_t chosen;
  };
  // The areas in the first case are 0.01 and 0.09. In the second both are 0.04, with centres (0.1,
  // 0.1) and (0.5, 0.48), so the second face lies on the target point. In the third the centres
  // (0.3, 0.48) and (0.7, 0.48) are both 0.2 away, and the order decides.
  const std::vector<Case> cases = {
      {"larger wins", {faceWith(0, {0.9}, {0.1, 0.1, 0.1, 0.1}), faceWith(1, {0.9}, {0.6, 0.5, 0.3, 0.3})}, 1},
      {"equal area: nearer (0.5, 0.48) wins",
       {faceWith(0, {0.9}, {0.0, 0.0, 0.2, 0.2}), faceWith(1, {0.9}, {0.4, 0.38, 0.2, 0.2})}, 1},
      {"equally prominent: the first",
       {faceWith(0, {0.9}, {0.2, 0.38, 0.2, 0.2}), faceWith(1, {0.9}, {0.6, 0.38, 0.2, 0.2})}, 0},
      {"faceIndex, not position", {faceWith(7, {0.9}, {0.4, 0.4, 0.2, 0.2})}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inspection in;
    in.add("/refs/a.jpg", {640, 480, c.faces, std::nullopt});
    const InspectReferenceResponse r = in.run();
    EXPECT_EQ(r.photos[0].chosenFaceIndex, c.chosen);
    EXPECT_EQ(r.photos[0].faces.size(), c.faces.size());
  }
}

TEST(ReferenceInspection, CountsOddReferencesOverExistingEmbeddingsThenChosenFaces) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> existing;
    std::vector<std::vector<IndexedFaceRecord>> photos;  // empty: a photo without faces
    std::vector<std::int64_t> odd;
  };
  // faceWith puts the rest of the length on the last axis, so person(0.9) and person(0.85) have a
  // dot product of about 0.995 with each other.
  const auto person = [](double s) { return std::vector<IndexedFaceRecord>{faceWith(0, {s})}; };
  // The other person, {0.0, 0.9}, has a dot product of only about 0.19 with person(0.9) and 0 with
  // axis(0). With just two embeddings that disagree there is no majority, so both are odd. A photo
  // without a face takes no position in the pool.
  const std::vector<Case> cases = {
      {"three of the same person", {}, {person(0.9), person(0.95), person(0.85)}, {}},
      {"a single reference", {}, {person(0.9)}, {}},
      {"two different people: both", {}, {person(0.9), {faceWith(0, {0.0, 0.9})}}, {0, 1}},
      {"one existing of another person: both", {axis(1)}, {person(0.9)}, {0, 1}},
      // positions 2 and 3 are the first and third references; the third is someone else
      {"two existing, second reference without a face", {axis(0), axis(0)},
       {person(0.9), {}, {faceWith(0, {0.0, 0.9})}}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inspection in;
    in.request.existingEmbeddings = c.existing;
    for (std::size_t i = 0; i < c.photos.size(); ++i)
      in.add("/refs/" + std::to_string(i) + ".jpg", {640, 480, c.photos[i], std::nullopt});
    EXPECT_EQ(in.run().oddIndices, c.odd);
  }
}

TEST(ReferenceInspection, UsesAPrivateFolderWithoutThumbDir) {
  const std::filesystem::path folder = FaceSearchPipeline::defaultThumbnailFolder();
  EXPECT_EQ(folder.filename(), "veltrim_refs");
  // Where the temporary path ends in a separator, this plain append names a folder directly inside
  // it, and the default must not be that one.
  EXPECT_NE(folder.string(), std::filesystem::temp_directory_path().string() + "veltrim_refs");
  EXPECT_NE(folder.parent_path(), std::filesystem::path("/tmp"));
}

}  // namespace
}  // namespace veltrim
