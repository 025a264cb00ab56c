// The face model's lookup, its load (tried again after a failure, kept after the first success)
// and the embeddings of a tiny generated model from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "facesearch/FaceEmbedder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyModels.h"

namespace veltrim {
namespace {

namespace fs = std::filesystem;

// The folder of one generated face model. The tests use the variants "good", "corrupt" (can be
// found but not loaded) and "no_image_input" (loads but cannot embed).
fs::path tinyFaceModel(const std::string& variant) {
  return testing::tinyModelsDir() / "face" / variant / FaceEmbedder::modelFolderName;
}

// A search rooted in a temporary folder: the tool "installed" in <root>/bundle/bin, started from
// <root>/work.
struct Sandbox {
  testing::TempDir dir;
  // Its variable stays unset here, so a plain lookup sees just the folders derived from the two
  // roots. Tests that need the variable set it on a copy or on this member before the embedder
  // runs.
  FaceModelSearch search;

  // Both roots exist but hold no model, so a lookup in a fresh sandbox ends in modelNotFound until
  // a test installs something.
  Sandbox() {
    search.roots.executableDir = dir.path() / "bundle" / "bin";
    search.roots.workingDir = dir.path() / "work";
    fs::create_directories(search.roots.executableDir);
    fs::create_directories(search.roots.workingDir);
  }
  // The first of the four derived folders. Its parent is not created by the constructor, so a test
  // must create it before it puts a model there.
  fs::path bundleResources() const { return dir.path() / "bundle" / "Resources" / FaceEmbedder::modelFolderName; }
  // The exact message of a failed lookup: the caller's candidates in `first`, then the four
  // derived folders, joined by ", " with none after the last. The executable in bundle/bin gives
  // bundle/Resources before bundle/bin/Resources; the two folders under the working directory
  // follow. The names are spelled out, so a changed order or folder name shows up as a different
  // text.
  std::string notFound(const std::vector<fs::path>& first = {}) const {
    std::string text = "FaceRecognizer.mlmodelc not found. Searched: ";
    for (const auto& p : first) text += p.string() + ", ";
    const fs::path root = dir.path();
    return text + (root / "bundle/Resources/FaceRecognizer.mlmodelc").string() + ", " +
           (root / "bundle/bin/Resources/FaceRecognizer.mlmodelc").string() + ", " +
           (root / "work/Veltrim.lrplugin/Resources/FaceRecognizer.mlmodelc").string() + ", " +
           (root / "work/Resources/FaceRecognizer.mlmodelc").string();
  }
};

// Turns a throw into text that can be compared. A call that succeeds gives "(no error)", which
// matches none of the expected messages, so a missing failure is reported too.
std::string errorText(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(FaceModelLookup, NamesEverySearchedFolderInOrder) {
  Sandbox box;
  const fs::path custom = box.dir.path() / "custom";
  fs::create_directories(custom);  // a folder without a model in it is passed over
  struct Case {
    const char* name;
    std::optional<fs::path> custom;
    std::optional<std::string> env;
    std::vector<fs::path> first;
  };
  // `first` holds what must stand before the four derived folders: the given folder, then the
  // variable. With both given, 2 + 4 = 6 folders are reported as searched; an empty variable
  // leaves it at 4.
  const Case cases[] = {
      {"nothing given", std::nullopt, std::nullopt, {}},
      {"a given folder and the variable", custom, "/nowhere/face", {custom, "/nowhere/face"}},
      {"an empty variable is not a candidate", std::nullopt, "", {}},
      {"a relative variable is taken as it is", std::nullopt, "models/face", {"models/face"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaceModelSearch search = box.search;
    search.envValue = c.env;
    try {
      FaceEmbedder::resolveModelURL(c.custom, search);
      ADD_FAILURE() << "found a model";
    } catch (const FaceEmbedderError& e) {
      EXPECT_EQ(e.kind(), FaceEmbedderError::Kind::modelNotFound);
      EXPECT_EQ(std::string(e.what()), box.notFound(c.first));
      EXPECT_EQ(e.searched().size(), c.first.size() + 4);
    }
  }
}

// Three lookups of rising priority: the bundle's folder wins while the given folder is empty, the
// variable beats the bundle, and a given folder that holds a model beats both.
TEST(FaceModelLookup, TheFirstFolderHoldingAModelWins) {
  Sandbox box;
  const fs::path empty = box.dir.path() / "empty";
  fs::create_directories(empty);
  fs::create_directories(box.bundleResources());
  std::ofstream(box.bundleResources() / "model.mil") << "";  // a compiled model's marker is enough to be chosen
  FaceModelSearch search = box.search;
  EXPECT_EQ(FaceEmbedder::resolveModelURL(empty, search), box.bundleResources());
  search.envValue = tinyFaceModel("good").string();
  EXPECT_EQ(FaceEmbedder::resolveModelURL(empty, search), tinyFaceModel("good"));
  // The lookup checks for a model's presence, not its health: the corrupt folder is returned here,
  // and its fault shows only when it is loaded.
  EXPECT_EQ(FaceEmbedder::resolveModelURL(tinyFaceModel("corrupt"), search), tinyFaceModel("corrupt"));
}

// The variable is read at each call, not once per process: the value set here is seen, and after
// the unset the result is nullopt rather than an empty string.
TEST(FaceModelLookup, TheProcessSearchReadsTheVariable) {
  ::setenv("FACE_MODEL_PATH", "/somewhere/FaceRecognizer.mlmodelc", 1);
  EXPECT_EQ(FaceModelSearch::ofProcess().envValue, "/somewhere/FaceRecognizer.mlmodelc");
  ::unsetenv("FACE_MODEL_PATH");
  EXPECT_EQ(FaceModelSearch::ofProcess().envValue, std::nullopt);
  EXPECT_FALSE(FaceModelSearch::ofProcess().roots.executableDir.empty());
}

TEST(FaceModelLoad, AFailedLoadIsTriedAgainAndTheFirstSuccessStays) {
  Sandbox box;
  auto searches = std::make_shared<std::atomic<int>>(0);
  // The lambda refers to `box`, so the sandbox is declared before the embedder and outlives it.
  // The counter tells a repeated search from a remembered failure.
  const FaceEmbedder embedder([&box, searches] {
    ++*searches;
    return box.search;
  });
  EXPECT_EQ(errorText([&] { embedder.ensureModelLoaded(); }), box.notFound());
  EXPECT_EQ(errorText([&] { embedder.ensureModelLoaded(); }), box.notFound()) << "searched again";
  EXPECT_EQ(searches->load(), 2);

  const std::string broken = errorText([&] { embedder.ensureModelLoaded(tinyFaceModel("corrupt")); });
  // rfind with position 0 matches at the start only, so this checks the prefix and leaves the
  // loader's own wording free.
  EXPECT_EQ(broken.rfind("Failed to load FaceRecognizer.mlmodelc: ", 0), 0u) << broken;
  EXPECT_NE(broken.find(tinyFaceModel("corrupt").string()), std::string::npos) << "the loader names the folder";

  // Installed now: the next call in the same process finds and loads it.
  fs::create_directories(box.bundleResources().parent_path());
  // A recursive copy creates the target folder itself but not its parents, hence the
  // create_directories before it.
  fs::copy(tinyFaceModel("good"), box.bundleResources(), fs::copy_options::recursive);
  const auto model = embedder.ensureModelLoaded();
  ASSERT_NE(model, nullptr);
  // Taken as a baseline instead of a fixed number, so the test does not depend on whether the call
  // with a given folder ran a search as well.
  const int searchesToLoad = searches->load();

  // Loaded: later folders are not looked at, and nothing is searched again.
  EXPECT_EQ(embedder.ensureModelLoaded(tinyFaceModel("no_image_input")), model);
  // Eight values prove that the loaded model answered: the folder passed here holds the model that
  // cannot embed.
  EXPECT_EQ(embedder.embed(Image(112, 112, 3), tinyFaceModel("no_image_input")).size(), 8u);
  fs::remove_all(box.bundleResources());
  EXPECT_EQ(embedder.ensureModelLoaded(), model);
  EXPECT_EQ(searches->load(), searchesToLoad);
}

// The missing image input is no load error. It comes out at the first embed, which uses the model
// already loaded; the sandbox itself has none to find.
TEST(FaceModelLoad, AModelWithoutAnImageInputCannotEmbed) {
  Sandbox box;
  const FaceEmbedder embedder([&box] { return box.search; });
  ASSERT_NE(embedder.ensureModelLoaded(tinyFaceModel("no_image_input")), nullptr);
  EXPECT_EQ(errorText([&] { embedder.embed(Image(112, 112, 3)); }),
            "CoreML face embedding failed: Model input does not expose an imageConstraint");
}

// A 112 x 112 face painted one colour.
Image painted(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image image(112, 112, 4);
  // Addresses pixel i at byte 4 * i, which needs the 112 rows of 448 bytes to follow each other
  // without padding.
  for (int i = 0; i < 112 * 112; ++i) {
    std::uint8_t* p = image.mutableData() + 4 * i;
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  }
  return image;
}

// What the tiny model computes (tests/models/make_tiny_models.py): 8 linear maps of the mean colour.
std::vector<float> expectedEmbedding(double r, double g, double b) {
  // The constant terms 0.25 and -0.2 keep the norm above zero even for black. For grey 128 the
  // differences vanish: the squares add up to about 0.868, the norm is 0.932, and the first value
  // becomes 0.502 / 0.932 = 0.539.
  std::vector<double> raw{r, g, b, 0.5 * r - 0.5 * g, 0.5 * g - 0.5 * b, 0.25, -0.3 * r + 0.3 * b + 0.1, -0.2};
  double norm = 0;
  for (double v : raw) norm += v * v;
  std::vector<float> out;
  for (double v : raw) out.push_back(static_cast<float>(v / std::sqrt(norm)));
  return out;
}

TEST(FaceEmbedding, UnitAndTheSameFromFourThreads) {
  Sandbox box;
  box.search.envValue = tinyFaceModel("good").string();
  // Atomic because the search runs on whichever worker gets there first.
  std::atomic<int> searches = 0;
  const FaceEmbedder embedder([&] {
    ++searches;
    return box.search;
  });
  const std::vector<Image> faces{painted(200, 40, 90), painted(30, 160, 220), painted(128, 128, 128)};
  const std::vector<std::vector<float>> expected{expectedEmbedding(200 / 255., 40 / 255., 90 / 255.),
                                                 expectedEmbedding(30 / 255., 160 / 255., 220 / 255.),
                                                 expectedEmbedding(128 / 255., 128 / 255., 128 / 255.)};

  // Four workers start together on a fresh embedder: they share one load and agree bit for bit.
  std::vector<std::vector<std::vector<float>>> got(4);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value since the loop goes on changing it. Each worker appends to its own
    // got[t] and the outer vector keeps its size, so no lock is needed before the join.
    workers.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round)
        for (const auto& face : faces) got[t].push_back(embedder.embed(face));
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(searches.load(), 1) << "one search and load, the other workers waiting for it";

  for (int t = 0; t < 4; ++t) {
    ASSERT_EQ(got[t].size(), 30u);
    for (std::size_t i = 0; i < got[t].size(); ++i) {
      SCOPED_TRACE("thread " + std::to_string(t) + ", embedding " + std::to_string(i));
      // Exact equality, not a tolerance. The faces repeat every three embeddings, so number 29 is
      // compared with face 2 of worker 0's first round.
      EXPECT_EQ(got[t][i], got[0][i % 3]);
      double norm = 0;
      for (float v : got[t][i]) norm += double{v} * v;
      EXPECT_NEAR(norm, 1, 1e-6);
    }
  }
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("face " + std::to_string(k));
    ASSERT_EQ(got[0][k].size(), 8u);
    // The formula is met only within a tolerance, unlike the agreement between threads.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(got[0][k][i], expected[k][i], 2e-4);
  }
  // By the formula the first two colours have a cosine of about 0.44, well clear of the bound.
  EXPECT_LT(FaceEmbedder::cosineSimilarity(got[0][0], got[0][1]), 0.9) << "other faces, other embeddings";
}

}  // namespace
}  // namespace veltrim
