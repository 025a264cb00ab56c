// The lrface router over a fixture folder: routes, containment on real paths, cache files.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "facesearch/FaceEmbedder.h"
#include "facewindow/LRFaceSchemeHandler.h"
#include "facewindow/SchemeUrl.h"
#include "imaging/ImageLoader.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

namespace stdfs = std::filesystem;

// The tests ask an LRFaceSchemeHandler for lrface URLs and compare the status, type, body and
// cache files that result. SetUp lays out permitted folders beside forbidden ones, and
// makeHandler() passes executors that run work in place, so answer() has its response when start()
// returns. With deferMain set, the jobs for the main queue are held in mainJobs until a test runs
// them, which opens the gap between finished work and delivered answer. The last tests need no
// fixture: they check the key function, the handler's own threads and the URL parser.
std::string generatedJpeg(int width, int height) {
  Image image(width, height, 3);
  std::uint8_t* p = image.mutableData();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x, p += 3) {
      // x stays below width, so the value ends at 254 (1199 * 255 / 1200) and fits the byte.
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      // Squares of 40 pixels: (40, 0) gives 1 + 0, odd, so 200; (40, 40) gives 1 + 1, even, so 40.
      p[2] = static_cast<std::uint8_t>((x / 40 + y / 40) % 2 ? 200 : 40);
    }
  return *FaceEmbedder::encodeJPEG(image, 4096, 0.9);
}

/// Longer side of a served JPEG.
int longerSide(const testing::TempDir& dir, const std::string& jpeg) {
  // The loader takes a path, so the served bytes go through a file before they can be measured.
  const std::string path = dir.write("served.jpg", jpeg);
  const Image image = ImageLoader::loadOrientedImage(path, 4096);
  return std::max(image.width(), image.height());
}

class SchemeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const stdfs::path root = dir.path();
    // FaceWindowUIx and allowedx begin with the names of permitted folders. A containment check
    // that compares plain text prefixes would let them through.
    for (const char* folder : {"FaceWindowUI/sub", "FaceWindowUIx", "allowed/folder", "allowedx", "outside", "photos"})
      stdfs::create_directories(root / folder);
    dir.write("FaceWindowUI/index.html", "<html>index</html>");
    dir.write("FaceWindowUI/sub/a.css", "body{}");
    dir.write("FaceWindowUI/X.HTML", "<html>upper</html>");
    dir.write("FaceWindowUI/a.json", "{}");
    dir.write("FaceWindowUIx/secret.css", "sibling");
    dir.write("allowed/crop.jpg", "crop-bytes");
    dir.write("allowedx/prefix.jpg", "prefix-sibling");
    dir.write("outside/secret.jpg", "secret");
    // Both links lie inside a permitted folder but lead to a file outside it, so only a check on
    // the resolved path refuses them.
    stdfs::create_symlink(root / "outside/secret.jpg", root / "allowed/link.jpg");
    stdfs::create_symlink(root / "outside/secret.jpg", root / "FaceWindowUI/evil.css");
    photoPath = dir.write("photos/p1.jpg", generatedJpeg(1200, 800));
    // The thumbs folder is named here but not created above; the handler has to make it before it
    // can cache.
    folders = {root / "FaceWindowUI", root / "thumbs", {root / "allowed"}};
    handler = makeHandler();
  }

  std::shared_ptr<LRFaceSchemeHandler> makeHandler() {
    // The first executor stands for the main queue and the second for background work. Running the
    // second in place makes the tests deterministic.
    LRFaceSchemeHandler::Executors inline_{[this](auto job) { runMain(std::move(job)); },
                                           [](auto job) { job(); }};
    // Both ids share one photo path, and so one cache key. The id with a blank serves the check of
    // doubly encoded ids.
    return LRFaceSchemeHandler::create(folders, {FaceSearchPhotoInput("p1", photoPath), FaceSearchPhotoInput("p 1", photoPath)},
                                       inline_);
  }

  // With deferMain set nothing is delivered until the test runs mainJobs itself.
  void runMain(std::function<void()> job) {
    if (deferMain) {
      mainJobs.push_back(std::move(job));
    } else {
      job();
    }
  }

  // For use while deferMain is false. The callback writes to a local by reference, so a job still
  // queued after the return would write to a variable that is gone.
  std::optional<SchemeResponse> answer(const std::string& url) {
    std::optional<SchemeResponse> got;
    // A fresh number for each request keeps one task's state from touching the next.
    handler->start(++task, url, [&](const SchemeResponse& r) { got = r; });
    return got;
  }

  // The path goes in without percent encoding, so a test can append raw text such as %00 and have
  // the handler decode it.
  std::string fileUrl(const std::string& relative) { return "lrface://file/?path=" + (dir.path() / relative).string(); }

  testing::TempDir dir;
  std::string photoPath;
  SchemeFolders folders;
  std::shared_ptr<LRFaceSchemeHandler> handler;
  LRFaceSchemeHandler::TaskId task = 0;
  bool deferMain = false;
  std::vector<std::function<void()>> mainJobs;
};

TEST_F(SchemeFixture, RouterTable) {
  struct Case {
    std::string url;
    int status;
    std::string mime;
    std::string body;  ///< checked when not empty
  };
  const std::string html = "text/html; charset=utf-8";
  // Dots are resolved before the path is judged, whether written plainly or as %2E:
  // sub/../index.html ends inside the folder and is served, ../FaceWindowUIx/secret.css ends
  // outside. A NUL byte must not cut index.html%00.png down to a servable name. A file request
  // without a path value gets 400; refused and missing files both get 404, so the answer does not
  // tell them apart. Extensions match in either case, and one without a known type is sent as
  // application/octet-stream.
  const std::vector<Case> cases = {
      {"lrface://ui", 200, html, "<html>index</html>"},
      {"lrface://ui/", 200, html, "<html>index</html>"},
      {"lrface://ui/index.html", 200, html, "<html>index</html>"},
      {"lrface://ui/sub/a.css", 200, "text/css; charset=utf-8", "body{}"},
      {"lrface://ui/sub/../index.html", 200, html, "<html>index</html>"},
      {"lrface://ui/sub/%2E%2E/sub/a.css", 200, "text/css; charset=utf-8", "body{}"},
      {"lrface://ui/../FaceWindowUIx/secret.css", 404, "text/plain", ""},
      {"lrface://ui/sub/../../FaceWindowUIx/secret.css", 404, "text/plain", ""},
      {"lrface://ui/%2E%2E/FaceWindowUIx/secret.css", 404, "text/plain", ""},
      {"lrface://ui/X.HTML", 200, html, "<html>upper</html>"},
      {"lrface://ui/a.json", 200, "application/octet-stream", "{}"},
      {"lrface://ui/sub", 404, "text/plain", ""},
      {"lrface://ui/missing.html", 404, "text/plain", ""},
      {"lrface://ui/evil.css", 404, "text/plain", ""},
      {"lrface://ui/index.html%00.png", 404, "text/plain", ""},
      {"lrface://file/", 400, "text/plain", ""},
      {"lrface://file/?", 400, "text/plain", ""},
      {"lrface://file/?path", 400, "text/plain", ""},
      {"lrface://file/?other=1", 400, "text/plain", ""},
      {fileUrl("allowed/crop.jpg"), 200, "image/jpeg", "crop-bytes"},
      {fileUrl("allowed/folder/../crop.jpg"), 200, "image/jpeg", "crop-bytes"},
      {fileUrl("allowed/folder"), 404, "text/plain", ""},
      {fileUrl("allowed/missing.jpg"), 404, "text/plain", ""},
      {fileUrl("allowedx/prefix.jpg"), 404, "text/plain", ""},
      {fileUrl("allowed/../outside/secret.jpg"), 404, "text/plain", ""},
      {fileUrl("allowed/link.jpg"), 404, "text/plain", ""},
      {fileUrl("allowed/crop.jpg") + "%00.png", 404, "text/plain", ""},
      {"lrface://file/?path=" + stdfs::path("allowed/crop.jpg").string(), 404, "text/plain", ""},
      {"lrface://thumb", 404, "text/plain", ""},
      {"lrface://thumb/unknown", 404, "text/plain", ""},
      {"lrface://face/p1", 404, "text/plain", ""},
      {"lrface://face/p1/x", 404, "text/plain", ""},
      {"lrface://face/p1/1.5", 404, "text/plain", ""},
      {"lrface://face/p1/07", 404, "text/plain", ""},  // no box yet, nothing cached
      {"lrface://other/p1", 404, "text/plain", ""},
      {"lrface:///index.html", 404, "text/plain", ""},
      {"not a url", 404, "text/plain", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<SchemeResponse> got = answer(c.url);
    // Even text that is no URL must be answered, or the page would wait for it without end.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->mimeType, c.mime);
    if (!c.body.empty()) {
      EXPECT_EQ(got->body, c.body);
    }
    if (c.status != 200) {
      EXPECT_TRUE(got->body.empty());
    }
  }
}

TEST_F(SchemeFixture, FailureAnswersCarryExactlyTheThreeHeaders) {
  const SchemeResponse notFound = *answer("lrface://thumb/unknown");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Compared as a vector, so the order and the number of headers count as well as their values.
  EXPECT_EQ(notFound.headers(),
            (Headers{{"Content-Type", "text/plain"}, {"Content-Length", "0"}, {"Cache-Control", "no-cache"}}));
  const SchemeResponse page = *answer("lrface://ui/sub/a.css");
  EXPECT_EQ(page.headers(), (Headers{{"Content-Type", "text/css; charset=utf-8"},
                                     {"Content-Length", "6"},
                                     {"Cache-Control", "no-cache"}}));
}

TEST_F(SchemeFixture, ThumbnailIsCachedUnderTheKeyOfThePhotoPath) {
  const SchemeResponse thumb = *answer("lrface://thumb/p1");
  ASSERT_EQ(thumb.status, 200);
  EXPECT_EQ(thumb.mimeType, "image/jpeg");
  // The 1200 x 800 photo comes down to 480 on its longer side.
  EXPECT_EQ(longerSide(dir, thumb.body), 480);
  const stdfs::path cacheFile = folders.thumbCacheDir / LRFaceSchemeHandler::thumbFileName(photoPath);
  ASSERT_TRUE(stdfs::exists(cacheFile));
  // Served from the cache from now on, whatever happens to the photo.
  stdfs::remove(photoPath);
  // The source is gone, so equal bytes can only come from the cache file.
  EXPECT_EQ(answer("lrface://thumb/p1")->body, thumb.body);
  // The second decoding of the path: "%2520" is "%20" in the decoded path, then a blank.
  EXPECT_EQ(answer("lrface://thumb/p%25201")->status, 200);
}

TEST_F(SchemeFixture, LargeViewIsRenderedEachTimeAndNotCached) {
  // The segment after the id has no effect on the answer; a later test asks for orig/p1 without
  // one.
  const SchemeResponse orig = *answer("lrface://orig/p1/ignored");
  ASSERT_EQ(orig.status, 200);
  EXPECT_EQ(longerSide(dir, orig.body), 1200) << "never enlarged";
  EXPECT_FALSE(stdfs::exists(folders.thumbCacheDir / LRFaceSchemeHandler::thumbFileName(photoPath)));
}

TEST_F(SchemeFixture, FaceCropNeedsABoxUnlessCached) {
  FaceSearchMatchItem match;
  match.photoId = "p1";
  match.faceIndex = 7;
  // On 1200 x 800 pixels this box is 240 by 240.
  match.faceBox = {0.4, 0.3, 0.2, 0.3};
  handler->updateFaceBoxes({match});
  // 07 is read as the number 7, which is why the cache name below ends in _7 and a request for 7
  // later finds the same file.
  const SchemeResponse face = *answer("lrface://face/p1/07");
  ASSERT_EQ(face.status, 200);
  EXPECT_LE(longerSide(dir, face.body), 160);
  const stdfs::path cacheFile = folders.thumbCacheDir / LRFaceSchemeHandler::faceFileName(photoPath, 7);
  EXPECT_EQ(cacheFile.filename().string(), "fc_" + LRFaceSchemeHandler::hashKey(photoPath) + "_7.jpg");
  EXPECT_TRUE(stdfs::exists(cacheFile));
  // The photo is known but face 8 has neither a box nor a cached crop, so there is nothing to cut
  // or serve.
  EXPECT_EQ(answer("lrface://face/p1/8")->status, 404);
  // A window started again knows no boxes: the cached crop is still served.
  handler = makeHandler();
  EXPECT_EQ(answer("lrface://face/p1/7")->status, 200);
  EXPECT_EQ(answer("lrface://face/p1/8")->status, 404);
}

TEST_F(SchemeFixture, PhotosOfEarlierBatchesStayServable) {
  const std::string second = dir.write("photos/p2.jpg", generatedJpeg(300, 200));
  handler->registerPhotos({FaceSearchPhotoInput("p2", second)});
  // The second registration must add to the first. If it replaced the known photos, p2 would be
  // gone, and p1, known since create(), with it.
  handler->registerPhotos({FaceSearchPhotoInput("p3", second)});
  EXPECT_EQ(answer("lrface://thumb/p2")->status, 200);
  EXPECT_EQ(answer("lrface://orig/p1")->status, 200);
}

TEST_F(SchemeFixture, StoppedTaskGetsNoAnswerButItsThumbnailIsWritten) {
  deferMain = true;
  bool answered = false;
  handler->start(99, "lrface://thumb/p1", [&](const SchemeResponse&) { answered = true; });
  // Stops the task while its answer still waits in mainJobs. The delivery has to look at the
  // stopped state when it runs, not when it was queued.
  handler->stop(99);
  for (auto& job : mainJobs) job();
  EXPECT_FALSE(answered);
  EXPECT_TRUE(stdfs::exists(folders.thumbCacheDir / LRFaceSchemeHandler::thumbFileName(photoPath)));
  // The identity is forgotten with that answer: a later task of the same number is answered.
  mainJobs.clear();
  // Uses the stopped number again. If the mark outlived the dropped answer, this request would
  // stay unanswered.
  handler->start(99, "lrface://ui/", [&](const SchemeResponse&) { answered = true; });
  for (auto& job : mainJobs) job();
  EXPECT_TRUE(answered);
}

TEST_F(SchemeFixture, AnswerIsDeliveredThroughTheMainQueueEvenForImmediateFailures) {
  deferMain = true;
  bool answered = false;
  handler->start(1, "lrface://other/x", [&](const SchemeResponse&) { answered = true; });
  // The refusal needs no file work, yet the callback must not run inside start(); the caller may
  // rely on start() returning first.
  EXPECT_FALSE(answered);
  ASSERT_EQ(mainJobs.size(), 1u);
  mainJobs[0]();
  EXPECT_TRUE(answered);
}

TEST(LRFaceSchemeHandler, StableTextKeyVectors) {
  // The keys name files that outlive a window, so these values must stay fixed: with another hash
  // the crops and thumbnails already cached would no longer be found.
  EXPECT_EQ(LRFaceSchemeHandler::hashKey(""), "33niihzj4ux45");
  EXPECT_EQ(LRFaceSchemeHandler::hashKey("abc"), "3ij4032qvzk23");
  EXPECT_EQ(LRFaceSchemeHandler::thumbFileName(""), "th_33niihzj4ux45.jpg");
}

TEST(LRFaceSchemeHandler, OwnWorkPoolAnswersOffTheCallingThread) {
  testing::TempDir dir;
  dir.write("ui/index.html", "x");
  // The lock, the condition and the result are declared before the handler, so they outlive it and
  // its threads.
  std::mutex lock;
  std::condition_variable done;
  std::optional<SchemeResponse> got;
  // The empty second executor makes the handler use its own pool. The first runs in place, so the
  // callback arrives on a pool thread and needs the lock.
  auto handler = LRFaceSchemeHandler::create(SchemeFolders{dir.path() / "ui", dir.path() / "thumbs", {}}, {},
                                             {[](auto job) { job(); }, {}});
  handler->start(1, "lrface://ui/index.html", [&](const SchemeResponse& r) {
    std::lock_guard guard(lock);
    got = r;
    done.notify_all();
  });
  std::unique_lock guard(lock);
  // The predicate covers an answer that came before the wait began. The ten seconds only bound a
  // failing run.
  ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(10), [&] { return got.has_value(); }));
  EXPECT_EQ(got->body, "x");
}

TEST(SchemeUrl, DecodingOfPathAndQuery) {
  const SchemeUrl url = *SchemeUrl::parse("lrface://file/a%2Fb/%zz/?path=%2Ftmp%2Fa%20b.jpg&path=/second&flag");
  EXPECT_EQ(url.host, "file");
  EXPECT_EQ(url.path, "/a%2Fb/%zz/") << "a path that does not decode stays as written";
  const auto items = url.queryItems();
  // A repeated key keeps both of its entries in order, and a key without an equals sign has no
  // value, which differs from an empty one.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].second, "/tmp/a b.jpg");
  EXPECT_FALSE(items[2].second);
  // Parsing turns a%252Fb into a%2Fb, the path is split, and decoding the segment then gives a/b.
  // The slash appears only after the split, so it does not separate.
  EXPECT_EQ(SchemeUrl::parse("lrface://thumb/a%252Fb/c")->segments(), (std::vector<std::string>{"a/b", "c"}));
  EXPECT_EQ(percentDecoded("%C3%A9"), "\xC3\xA9");
  // The byte E9 opens a three-byte sequence in UTF-8 and nothing follows it, so the whole text is
  // refused.
  EXPECT_FALSE(percentDecoded("%E9")) << "not UTF-8";
  EXPECT_FALSE(percentDecoded("%4"));
}

}  // namespace
}  // namespace veltrim
