/*
 * Loads generated photos through the loader and checks the size, the colours of the four quadrants
 * and the error text of what comes back. The loader tries an embedded thumbnail, then a rendering
 * at the requested size, then the stored image, and turns the result upright. Most tests use real
 * files; those about the order of attempts and the stored image pass in their own opener, which
 * returns a scripted or wrapped source. Fixture thumbnails are darker than their photos, so the
 * colours show which attempt supplied the pixels.
 */
#include "imaging/ImageLoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PhotoFixtures.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using testing::JpegFixture;
using testing::makeJpeg;
using testing::quadrantColours;

int longerSide(const Image& image) { return std::max(image.width(), image.height()); }

// Turns the outcome into a text that can be compared. A load that unexpectedly succeeds gives
// "loaded", which matches none of the expected errors. The message is taken from text() because
// one case has a NUL inside its path, where a plain C string would end.
std::string loadError(const std::string& path, int px = 1600) {
  try {
    ImageLoader::loadOrientedImage(path, px);
  } catch (const ImageLoadError& e) {
    return e.text();
  }
  return "loaded";
}

// The first attempt's thumbnail is kept when its longer side reaches the threshold; otherwise the
// photo is rendered at the requested size. Embedded thumbnails are half-bright, so the colour
// tells which attempt produced the result.
TEST(ImageLoader, AcceptsAnEmbeddedThumbnailOnlyAboveTheThreshold) {
  struct Case {
    const char* name;
    int maxPixelSize;
    JpegFixture photo;
    int expectedLonger;
    bool embedded;
  };
  // The rows fit a threshold of three quarters of the requested size, rounded down and capped at
  // 1350. For 1799 that is 1349.25, so 1349 passes and 1348 does not; for 1801 it is 1350.75, so
  // 1349 fails; for 2400 it would be 1800, but the cap lets 1350 pass. The requested size is an
  // upper bound only: a 600-pixel photo is not enlarged to 1600.
  const std::vector<Case> cases = {
      {"256 accepts 192", 256, {.width = 1000, .height = 750, .thumbWidth = 192, .thumbHeight = 144}, 192, true},
      {"256 rejects 191", 256, {.width = 1000, .height = 750, .thumbWidth = 191, .thumbHeight = 143}, 256, false},
      {"1600 needs 1200", 1600, {.width = 2000, .height = 1500, .thumbWidth = 1200, .thumbHeight = 900}, 1200, true},
      {"1600 rejects 1199", 1600, {.width = 2000, .height = 1500, .thumbWidth = 1199, .thumbHeight = 899}, 1600, false},
      {"1799 accepts 1349", 1799, {.width = 2000, .height = 1500, .thumbWidth = 1349, .thumbHeight = 1000}, 1349, true},
      {"1799 rejects 1348", 1799, {.width = 2000, .height = 1500, .thumbWidth = 1348, .thumbHeight = 1000}, 1799, false},
      {"1801 needs 1350", 1801, {.width = 2000, .height = 1500, .thumbWidth = 1349, .thumbHeight = 1000}, 1801, false},
      {"2400 accepts a 1350 preview", 2400, {.width = 2600, .height = 1950, .thumbWidth = 1350, .thumbHeight = 1013},
       1350, true},
      {"1200 rejects a 160 thumbnail", 1200, {.width = 1600, .height = 1200, .thumbWidth = 160, .thumbHeight = 120},
       1200, false},
      {"a large thumbnail is scaled down", 256, {.width = 1000, .height = 750, .thumbWidth = 640, .thumbHeight = 480},
       256, true},
      {"a small photo comes back at its own size", 1600, {.width = 600, .height = 400}, 600, false},
      {"with a rejected thumbnail too", 1600, {.width = 600, .height = 450, .thumbWidth = 160, .thumbHeight = 120}, 600,
       false},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = ImageLoader::loadOrientedImage(dir.write("photo.jpg", makeJpeg(c.photo)), c.maxPixelSize);
    EXPECT_EQ(longerSide(image), c.expectedLonger);
    EXPECT_EQ(quadrantColours(image), c.embedded ? "dark red dark green dark blue dark white" : "red green blue white");
  }
}

TEST(ImageLoader, ClampsTheRequestedSize) {
  testing::TempDir dir;
  const std::string wide = dir.write("wide.jpg", makeJpeg({.width = 1000, .height = 500}));
  // Everything up to 256 gives the same result: the lower limit is 256, and 1000 x 500 scaled to
  // that width is 256 x 128.
  for (int px : {0, -5, 100, 256}) {
    SCOPED_TRACE(px);
    const Image image = ImageLoader::loadOrientedImage(wide, px);
    EXPECT_EQ(image.width(), 256);
    EXPECT_EQ(image.height(), 128);
  }
  // The clamped size also sets the threshold: a 192-pixel thumbnail passes at -5 (that is, 256).
  const std::string thumbed =
      dir.write("thumbed.jpg", makeJpeg({.width = 1000, .height = 750, .thumbWidth = 192, .thumbHeight = 144}));
  EXPECT_EQ(longerSide(ImageLoader::loadOrientedImage(thumbed, -5)), 192);

  // The photo has to be wider than the upper limit of 4096; a narrower one would come back at its
  // own width and the clamp would not show.
  const std::string panorama = dir.write("panorama.jpg", makeJpeg({.width = 4200, .height = 300}));
  EXPECT_EQ(ImageLoader::loadOrientedImage(panorama, 5000).width(), 4096);
}

TEST(ImageLoader, TurnsBothThumbnailPathsUpright) {
  struct Case {
    int orientation;
    const char* upright;
  };
  // Quadrants are listed in reading order: top left, top right, bottom left, bottom right.
  // Orientation 6 needs a clockwise quarter turn, so the stored bottom-left blue moves to the top
  // left and the stored top-left red to the top right. Orientation 3 is a half turn, which
  // reverses the list.
  const std::vector<Case> cases = {
      {1, "red green blue white"}, {3, "white blue green red"}, {6, "blue red white green"}, {8, "green white red blue"}};
  testing::TempDir dir;
  for (const auto& c : cases) {
    for (bool embedded : {true, false}) {
      SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (embedded ? " embedded" : " rendered"));
      JpegFixture desc{.width = 400, .height = 300, .orientation = c.orientation};
      // At a request of 256 the threshold is 192, so a 200-pixel thumbnail is kept; without one
      // the photo is rendered.
      if (embedded) desc.thumbWidth = 200, desc.thumbHeight = 150;
      const Image image = ImageLoader::loadOrientedImage(dir.write("turned.jpg", makeJpeg(desc)), 256);
      const bool quarterTurn = c.orientation == 6 || c.orientation == 8;
      // The longer side is 200 or 256 and the shape 4:3. A rendering is 256 x 192 lying down and
      // 192 x 256 after a quarter turn; the thumbnail is 200 x 150 or 150 x 200.
      EXPECT_EQ(image.width(), (embedded ? 200 : 256) * (quarterTurn ? 3 : 4) / 4);
      EXPECT_EQ(image.height(), (embedded ? 200 : 256) * (quarterTurn ? 4 : 3) / 4);
      const std::string dark = embedded ? "dark " : "";
      std::string expected;
      // Puts the prefix before each colour separately: "blue red" becomes "dark blue dark red" for
      // a thumbnail and stays as it is for a rendering.
      for (const char* p = c.upright; *p;) {
        const char* end = p;
        while (*end && *end != ' ') ++end;
        expected += (expected.empty() ? "" : " ") + dark + std::string(p, end);
        p = *end ? end + 1 : end;
      }
      EXPECT_EQ(quadrantColours(image), expected);
    }
  }
}

TEST(ImageLoader, ReadsOtherFormats) {
  testing::TempDir dir;
  const Image png = ImageLoader::loadOrientedImage(dir.write("photo.png", testing::makePng(900, 600)), 300);
  EXPECT_EQ(png.width(), 300);
  EXPECT_EQ(png.height(), 200);
  EXPECT_EQ(quadrantColours(png), "red green blue white");

  // A HEIF thumbnail is used like an EXIF one: kept when large enough, else rendered.
  const Image stored = ImageLoader::loadOrientedImage(dir.write("a.heic", testing::makeHeif(640, 480, 200)), 256);
  // The threshold for 256 is 192: the 200-pixel thumbnail is kept at its own size, while the
  // 160-pixel one below gives way to a rendering.
  EXPECT_EQ(longerSide(stored), 200);
  EXPECT_EQ(quadrantColours(stored), "dark red dark green dark blue dark white");
  const Image rendered = ImageLoader::loadOrientedImage(dir.write("b.heic", testing::makeHeif(640, 480, 160)), 256);
  EXPECT_EQ(longerSide(rendered), 256);
  EXPECT_EQ(quadrantColours(rendered), "red green blue white");

  // So is a RAW file's preview: a 160-pixel one is rejected and the sensor data rendered.
  const Image raw = ImageLoader::loadOrientedImage(dir.write("c.dng", testing::makeDng(640, 480, 8, 160, 120)), 256);
  // The 640 x 480 sensor image scales to 256 x 192, and the quarter turn swaps the sides.
  EXPECT_EQ(raw.width(), 192);
  EXPECT_EQ(raw.height(), 256);
  EXPECT_EQ(testing::brightQuadrant(raw), "bottom-left");  // stored top-left, a quarter turn anticlockwise
}

TEST(ImageLoader, ReportsEachFailureWithThePathAsPassed) {
  testing::TempDir dir;
  // A complete photo in spite of its name: it is written whole as real.jpg and halved only for the
  // cut.jpg row.
  const std::string truncated = makeJpeg({.width = 800, .height = 600, .noise = true});
  // The message must repeat the path as the caller gave it, so one row reaches its file by a
  // relative path that must not come back as absolute.
  const std::string relativeDir = std::filesystem::relative(dir.path(), std::filesystem::current_path()).string();
  struct Case {
    const char* name;
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"missing, relative", "no/such/photo.jpg", "file_not_found: no/such/photo.jpg"},
      {"missing, absolute", dir.file("gone.jpg"), "file_not_found: " + dir.file("gone.jpg")},
      {"no tilde expansion", "~/photo.jpg", "file_not_found: ~/photo.jpg"},
      {"empty path", "", "file_not_found: "},
      // Cut at the NUL, the path would name this real photo.
      {"embedded NUL", dir.write("real.jpg", truncated) + std::string(1, '\0') + ".txt",
       "file_not_found: " + dir.file("real.jpg") + std::string(1, '\0') + ".txt"},
      {"text, relative", relativeDir + "/notes.jpg", "unsupported_format: " + relativeDir + "/notes.jpg"},
      {"empty file", dir.write("empty.png", ""), "unsupported_format: " + dir.file("empty.png")},
      {"a folder", dir.path().string(), "unsupported_format: " + dir.path().string()},
      {"svg: loader switched off", dir.write("a.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>)"),
       "unsupported_format: " + dir.file("a.svg")},
      {"ppm: loader switched off", dir.write("a.ppm", "P6\n2 2\n255\n012345678901"),
       "unsupported_format: " + dir.file("a.ppm")},
      {"truncated jpeg", dir.write("cut.jpg", truncated.substr(0, truncated.size() / 2)),
       "decode_failed: " + dir.file("cut.jpg")},
      {"jpeg signature, garbage after", dir.write("junk.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "not a jpeg"),
       "decode_failed: " + dir.file("junk.jpg")},
      {"truncated png", dir.write("cut.png", testing::makePng(300, 200).substr(0, 120)),
       "decode_failed: " + dir.file("cut.png")},
  };
  // The "text, relative" row names this file without writing it, so it has to exist before the
  // loop starts.
  dir.write("notes.jpg", "just some text, not a picture\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loadError(c.path), c.expected);
  }
  // Callers can also read the kind and the path separately, without parsing the text.
  try {
    ImageLoader::loadOrientedImage("missing.jpg", 256);
    FAIL();
  } catch (const ImageLoadError& e) {
    EXPECT_EQ(e.kind(), ImageLoadError::Kind::fileNotFound);
    EXPECT_EQ(e.path(), "missing.jpg");
  }
}

// Scripted image I/O: which attempts ran and what each gives.
class ScriptedSource : public imageio::ImageSource {
 public:
  ScriptedSource(Image thumbnail, Image rendered, Image stored, std::string* log, int orientation = 1)
      : thumbnail_(thumbnail), rendered_(rendered), stored_(stored), log_(log), orientation_(orientation) {}
  Image thumbnail(int px) override { return *log_ += "thumbnail " + std::to_string(px) + ";", thumbnail_; }
  Image renderedThumbnail(int px) override { return *log_ += "rendered " + std::to_string(px) + ";", rendered_; }
  Image firstImage() override { return *log_ += "stored;", stored_; }
  int storedOrientation() override { return orientation_; }

 private:
  Image thumbnail_, rendered_, stored_;
  // Not owned: the loader receives the source, while the log stays with the test, which must keep
  // it alive for as long as the source is used.
  std::string* log_;
  int orientation_;
};

// A real file whose thumbnails both fail, so that the loader reaches the stored image.
class StoredOnlySource : public imageio::ImageSource {
 public:
  explicit StoredOnlySource(std::unique_ptr<imageio::ImageSource> real) : real_(std::move(real)) {}
  Image thumbnail(int) override { return {}; }
  Image renderedThumbnail(int) override { return {}; }
  Image firstImage() override { return real_->firstImage(); }
  int storedOrientation() override { return real_->storedOrientation(); }

 private:
  std::unique_ptr<imageio::ImageSource> real_;
};

TEST(ImageLoader, TriesTheThreeAttemptsInOrder) {
  testing::TempDir dir;
  const std::string path = dir.write("any", "x");
  // At 2400 the threshold is 1350, so `enough` just passes and `small` does not.
  const Image small(160, 120, 3), enough(1350, 900, 3), rendered(2400, 1600, 3), stored(5000, 3000, 3);
  struct Case {
    const char* name;
    Image thumb, render, first;
    std::string log;
    // Null means that the load must throw.
    const Image* result;
  };
  const std::vector<Case> cases = {
      {"accepted: no second attempt", enough, rendered, stored, "thumbnail 2400;", &enough},
      {"rejected: rendered", small, rendered, stored, "thumbnail 2400;rendered 2400;", &rendered},
      {"no thumbnails: stored", {}, {}, stored, "thumbnail 2400;rendered 2400;stored;", &stored},
      {"nothing decodes", {}, {}, {}, "thumbnail 2400;rendered 2400;stored;", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh log for each case, since it is compared as a whole.
    std::string log;
    const auto open = [&](const std::string&) {
      return std::make_unique<ScriptedSource>(c.thumb, c.render, c.first, &log);
    };
    if (c.result) {
      // Comparing the pixel addresses shows that the very image of that attempt was handed on,
      // neither copied nor scaled.
      EXPECT_EQ(ImageLoader::loadOrientedImage(path, 2400, open).data(), c.result->data());
    } else {
      EXPECT_THROW(ImageLoader::loadOrientedImage(path, 2400, open), ImageLoadError);
    }
    // Checked after a throw too: the failure may come only once all three attempts have run.
    EXPECT_EQ(log, c.log);
  }
  // An opener that returns no source must end in the loader's own error, not in a null access.
  EXPECT_THROW(ImageLoader::loadOrientedImage(path, 2400, [](const std::string&) { return nullptr; }),
               ImageLoadError);
}

// The stored image is the last resort of a file whose thumbnails fail; its callers take it for the
// upright picture like any other result, so it is turned by the file's orientation too.
TEST(ImageLoader, TurnsTheStoredImageUprightToo) {
  struct Case {
    int orientation;
    const char* upright;
  };
  const std::vector<Case> cases = {
      {1, "red green blue white"}, {3, "white blue green red"}, {6, "blue red white green"}, {8, "green white red blue"}};
  testing::TempDir dir;
  // The opener wraps the real source, so pixels and orientation come from the file while both
  // thumbnail attempts fail.
  const auto storedOnly = [](const std::string& path) -> std::unique_ptr<imageio::ImageSource> {
    return std::make_unique<StoredOnlySource>(imageio::openImageSource(path));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const std::string path =
        dir.write("stored.jpg", makeJpeg(JpegFixture{.width = 400, .height = 300, .orientation = c.orientation}));
    // Checks the tag as read from the file first, so that a wrong turn below can be told from a
    // wrong orientation.
    EXPECT_EQ(imageio::openImageSource(path)->storedOrientation(), c.orientation);
    const Image image = ImageLoader::loadOrientedImage(path, 256, storedOnly);
    const bool quarterTurn = c.orientation == 6 || c.orientation == 8;
    EXPECT_EQ(image.width(), quarterTurn ? 300 : 400) << "the stored size, not scaled";
    EXPECT_EQ(image.height(), quarterTurn ? 400 : 300);
    EXPECT_EQ(quadrantColours(image), c.upright);
  }
  // A RAW file's flip, and a scripted source's tag.
  const std::string dng = dir.write("stored.dng", testing::makeDng(640, 480, 8));
  EXPECT_EQ(testing::brightQuadrant(ImageLoader::loadOrientedImage(dng, 256, storedOnly)), "bottom-left");
  std::string log;
  const Image wide(500, 300, 3);
  // Orientation 6 is a quarter turn, so 500 x 300 becomes 300 x 500. The log is needed only to
  // build the source.
  const Image turned = ImageLoader::loadOrientedImage(dir.write("any", "x"), 256, [&](const std::string&) {
    return std::make_unique<ScriptedSource>(Image{}, Image{}, wide, &log, 6);
  });
  EXPECT_EQ(turned.width(), 300);
  EXPECT_EQ(turned.height(), 500);
}

TEST(ImageLoader, ConcurrentLoadsGiveTheSerialPixels) {
  testing::TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    // The eight files cover orientations 1 to 8 and widths from 900 to 1250. Odd ones carry a
    // 320-pixel thumbnail, above the threshold of 225 for a request of 300, so both the thumbnail
    // and the rendering path run side by side.
    JpegFixture desc{.width = 900 + 50 * i, .height = 700, .orientation = 1 + (i % 8), .noise = true};
    if (i % 2) desc.thumbWidth = 320, desc.thumbHeight = 240;
    paths.push_back(dir.write("p" + std::to_string(i) + ".jpg", makeJpeg(desc)));
  }
  // Copies row by row, taking just width times channels bytes, so any padding between rows stays
  // out of the comparison.
  const auto bytesOf = [](const Image& image) {
    std::string out;
    for (int y = 0; y < image.height(); ++y)
      out.append(reinterpret_cast<const char*>(image.row(y)), static_cast<size_t>(image.width()) * image.channels());
    return out;
  };
  std::vector<std::string> serial;
  for (const auto& p : paths) serial.push_back(bytesOf(ImageLoader::loadOrientedImage(p, 300)));

  // Sized before the threads start: each thread writes only its own element and the vector never
  // grows, so no lock is needed. The results are read after every thread is joined.
  std::vector<std::string> parallel(paths.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < paths.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) parallel[i] = bytesOf(ImageLoader::loadOrientedImage(paths[i], 300));
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    // Two empty results would compare equal, so the reference must hold pixels.
    EXPECT_FALSE(serial[i].empty());
    // A plain comparison keeps a failure from printing both images' raw bytes.
    EXPECT_TRUE(parallel[i] == serial[i]);
  }
}

}  // namespace
}  // namespace veltrim
