/*
 * Checks the index that keeps the faces found in photos on disk, so that an unchanged photo need
 * not be analysed again. An entry is filed under the photo's path and answers a lookup only while
 * the file's size, its rounded modification time and the model version all agree. Most tests
 * follow the caller's order: take the file's state, store the faces with it, save, then open a
 * second cache on the same file to see what was really written. The rest cover damaged and foreign
 * files, clearing, values that are refused, and several threads on one cache.
 */
#include "facesearch/FaceEmbeddingCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/plist/BinaryPlist.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using json::Json;
using testing::TempDir;
using testing::readFile;
using FileState = FaceEmbeddingCache::FileState;

// Compared as plain text: a version that differs in its last character is already a miss.
const std::string kModel = "arcface-r100-int8-v2";

// A record whose box moves with `index` (x is 0 for face 0, 0.1 for face 1) and whose embedding
// starts with `first`, so mixed-up faces or entries are noticed. The tiny 1e-7f would be lost if
// embeddings were written with few decimals.
IndexedFaceRecord face(std::int64_t index, float first) {
  return IndexedFaceRecord{index, {0.1 * static_cast<double>(index), 0.2, 0.25, 0.3}, 120, 144, 91.5,
                           {first, 0.6f, -0.8f, 1e-7f}};
}

// Sets access and modification time alike, to the nanosecond, which the rounding tests need. It
// returns void because gtest's ASSERT macros can only be used in such functions.
void setModified(const std::string& path, time_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Each test gets its own user cache folder, so the default locations are the test's.
class FaceEmbeddingCacheTest : public ::testing::Test {
 protected:
  // Points the cache location at a folder that is named but not created, so a test can tell
  // whether the cache created it. Caches on the default location must be constructed after this
  // has run.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CACHE_HOME")) savedCacheHome_ = old;
    ::setenv("XDG_CACHE_HOME", dir.file("user-cache").c_str(), 1);
  }
  // Restores the variable for later tests in the process; one that was unset before is unset
  // again, not left empty.
  void TearDown() override {
    if (savedCacheHome_) {
      ::setenv("XDG_CACHE_HOME", savedCacheHome_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CACHE_HOME");
    }
  }

  // The bytes need not be an image, since the cache is handed the dimensions and faces and looks
  // at no pixels in these tests.
  std::string photo(const std::string& name, const std::string& bytes = "raw bytes") const {
    std::filesystem::create_directories(dir.path() / "photos");
    const std::string path = dir.write("photos/" + name, bytes);
    // At .2 of a second the time rounds down to 1'700'000'000, which leaves room on both sides of
    // the half second for the tests that touch the file.
    setModified(path, 1'700'000'000, 200'000'000);
    return path;
  }
  // The state a caller would take before analysing the photo. A missing file is reported as a
  // failure, and the zero state returned lets the test run on.
  static FileState stateOf(const std::string& path) {
    const auto state = FaceEmbeddingCache::fileStat(path);
    EXPECT_TRUE(state.has_value()) << path;
    return state.value_or(FileState{});
  }
  static void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement. A later setModified therefore
    // has the last word on the time, with no delayed write to change it again.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A well-formed index of one entry, as the cache writes it.
  std::string validIndexBytes() const {
    // Written to a path of its own, so the default index stays untouched for the test that asks
    // for these bytes.
    const std::string other = dir.file("elsewhere/index.plist");
    // An index left by an earlier call would be read and kept; removing it guarantees a single
    // entry. Removing an absent file is no error.
    std::filesystem::remove(other);
    FaceEmbeddingCache cache(other);
    const std::string p = photo("indexed.jpg");
    cache.store(p, 640, 480, {face(0, 0.1f)}, stateOf(p), kModel);
    cache.save();
    return readFile(other);
  }

  TempDir dir;

 private:
  // Empty when the variable was not set before the test.
  std::optional<std::string> savedCacheHome_;
};

TEST_F(FaceEmbeddingCacheTest, DefaultLocationsLieUnderTheUserCacheFolderAndAreNotCreated) {
  const std::filesystem::path base = dir.path() / "user-cache" / "com.morvane.lr.veltrim" / "FaceIndex";
  EXPECT_EQ(FaceEmbeddingCache::defaultCacheDirectory(), base);
  EXPECT_EQ(FaceEmbeddingCache::defaultCacheURL(), base / "face_index_v1.plist");
  EXPECT_EQ(FaceEmbeddingCache::defaultThumbCacheDirectory(), base / "thumbs");
  // Constructing a cache reads an index if there is one, but an absent one is neither an error nor
  // a reason to create its folder.
  const FaceEmbeddingCache cache;
  EXPECT_EQ(cache.fileURL(), base / "face_index_v1.plist");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "user-cache"));
}

TEST_F(FaceEmbeddingCacheTest, FileStateRoundsTheModificationTimeHalvesAwayFromZero) {
  const std::string path = photo("a.jpg", "12345");
  struct Case {
    time_t seconds;
    long nanoseconds;
    std::int64_t rounded;
  } cases[] = {{100, 0, 100}, {100, 499'999'999, 100}, {100, 500'000'000, 101}, {100, 999'999'999, 101},
               {1'700'000'000, 500'000'000, 1'700'000'001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + "." + std::to_string(c.nanoseconds));
    setModified(path, c.seconds, c.nanoseconds);
    EXPECT_EQ(stateOf(path), (FileState{5, c.rounded}));
  }
  // A file that cannot be examined has no state, rather than a state of zeros that could be
  // mistaken for a real one.
  EXPECT_FALSE(FaceEmbeddingCache::fileStat(dir.file("photos/missing.jpg")));
}

TEST_F(FaceEmbeddingCacheTest, AnEntryHoldsWhileItsFileKeepsItsSizeSecondAndModelVersion) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;  // done to the photo after its store
    std::string lookedUpAs;                               // "" for the stored path
    std::string modelVersion;
    bool hit;
  };
  // The stored time is .2 past the second. A touch to .45 rounds to the same second and still
  // hits, while .6 rounds to the next and misses. The hour earlier misses as well: the time must
  // be equal, not merely no newer.
  const std::vector<Case> cases{
      {"unchanged", [](const std::string&) {}, "", kModel, true},
      {"touchedWithinTheSameRoundedSecond", [](const std::string& p) { setModified(p, 1'700'000'000, 450'000'000); },
       "", kModel, true},
      {"touchedToANewSecond", [](const std::string& p) { setModified(p, 1'700'000'000, 600'000'000); }, "", kModel,
       false},
      {"touchedAnHourEarlier", [](const std::string& p) { setModified(p, 1'699'996'400, 200'000'000); }, "", kModel,
       false},
      {"grown", [](const std::string& p) {
         std::ofstream(p, std::ios::app) << "x";
         // Puts the time back after the append, so the size, 10 bytes instead of 9, is the only
         // difference left.
         setModified(p, 1'700'000'000, 200'000'000);
       }, "", kModel, false},
      {"otherModelVersion", [](const std::string&) {}, "", "arcface-r100-int8-v3", false},
      {"pathSpelledDifferently", [](const std::string&) {}, "doubled slash", kModel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = photo(std::string(c.name) + ".jpg");
    FaceEmbeddingCache cache(dir.file(std::string("index-") + c.name + ".plist"));
    cache.store(path, 2048, 1365, {face(0, 0.1f), face(1, 0.2f)}, stateOf(path), kModel);
    c.change(path);
    std::string asked = path;
    // Doubles the last slash, as in "photos//name.jpg". The system opens the same file and gives
    // the same state, but the entry is filed under the path's text, so the lookup misses.
    if (!c.lookedUpAs.empty()) asked.insert(asked.rfind('/'), "/");
    const auto current = FaceEmbeddingCache::fileStat(asked);
    ASSERT_TRUE(current);
    const auto found = cache.lookup(asked, *current, c.modelVersion);
    ASSERT_EQ(found != nullptr, c.hit);
    if (found) {
      EXPECT_EQ(found->filePath, path);
      EXPECT_EQ(found->imageWidth, 2048);
      EXPECT_EQ(found->faces.size(), 2u);
    }
  }
}

// An empty face list is a result worth keeping: the lookup returns an entry without faces, not the
// null pointer that means the photo has yet to be analysed.
TEST_F(FaceEmbeddingCacheTest, APhotoWithoutFacesIsAnAnalysedPhoto) {
  const std::string path = photo("empty.jpg");
  FaceEmbeddingCache cache;
  cache.store(path, 800, 600, {}, stateOf(path), kModel);
  cache.save();
  const FaceEmbeddingCache reread;
  const auto found = reread.lookup(path, stateOf(path), kModel);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->faces.empty());
  EXPECT_EQ(found->imageHeight, 600);
}

// The state that counts is the one taken before the photo was loaded: a photo rewritten while it
// was analysed must not pass for analysed in its new state.
TEST_F(FaceEmbeddingCacheTest, AnEntryCarriesTheStateTakenBeforeTheAnalysis) {
  const std::string path = photo("edited.jpg", "first version");
  FaceEmbeddingCache cache;
  // Taken while the file holds 13 bytes; after the edit it has 22 and a time 100 seconds later.
  const FileState before = stateOf(path);
  writeBytes(path, "second version, longer");  // edited during the analysis
  setModified(path, 1'700'000'100, 0);
  cache.store(path, 100, 100, {face(0, 0.3f)}, before, kModel);
  // The new state misses, so the edited photo would be analysed again. Storing with a state read
  // after the analysis would hit here and serve the old faces for the new picture.
  EXPECT_EQ(cache.lookup(path, stateOf(path), kModel), nullptr);
  // The miss above did not drop the entry: the old state still finds it.
  EXPECT_NE(cache.lookup(path, before, kModel), nullptr);
  const auto stored = cache.lookup(path, before, kModel);
  EXPECT_EQ(stored->fileSize, before.size);
  EXPECT_EQ(stored->mtimeSeconds, before.mtimeSeconds);
}

TEST_F(FaceEmbeddingCacheTest, SavesEveryFieldAsABinaryPropertyListAndReadsItBack) {
  // A space and letters outside ASCII check that paths survive as keys of the property list.
  const std::string a = photo("a.jpg"), b = photo("ảnh b.heic");
  FaceEmbeddingCache cache;
  // The largest unsigned size does not fit a signed 64-bit integer, and the time lies one day
  // before 1970. It is not the real state of `b`: store and lookup go by the state they are given.
  const FileState huge{std::numeric_limits<std::uint64_t>::max(), -86'400};
  cache.store(a, 2048, 1365, {face(0, 0.1f), face(1, -0.25f)}, stateOf(a), kModel);
  cache.store(b, 10, 20, {}, huge, "other");
  cache.save();

  // Decodes the file without the cache's own reader, so a mistake made alike in writing and
  // reading cannot hide.
  const Json root = plist::decodeBinary(readFile(FaceEmbeddingCache::defaultCacheURL()));
  ASSERT_TRUE(root.is_object());
  EXPECT_EQ(root.size(), 2u);
  const Json& entry = root.at(a);
  EXPECT_EQ(entry.at("filePath"), a);
  EXPECT_TRUE(entry.at("fileSize").is_number_integer());
  EXPECT_EQ(entry.at("mtimeSeconds"), 1'700'000'000);
  EXPECT_EQ(entry.at("modelVersion"), kModel);
  EXPECT_EQ(entry.at("faces").at(1).at("box"), Json::parse(R"({"x": 0.1, "y": 0.2, "width": 0.25, "height": 0.3})"));
  EXPECT_TRUE(entry.at("faces").at(0).at("embedding").at(0).is_number_float());
  EXPECT_EQ(root.at(b).at("fileSize").get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());

  const FaceEmbeddingCache reread;
  const auto gotA = reread.lookup(a, stateOf(a), kModel);
  const auto gotB = reread.lookup(b, huge, "other");
  ASSERT_TRUE(gotA && gotB);
  // Compares the reread entry with the one still in memory across the fields that the JSON form
  // carries.
  EXPECT_EQ(json::toJson(*gotA), json::toJson(*cache.lookup(a, stateOf(a), kModel)));
  // Exact equality: the floats must come back without any loss, since they are compared as
  // embeddings later.
  EXPECT_EQ(gotA->faces[1].embedding, (std::vector<float>{-0.25f, 0.6f, -0.8f, 1e-7f}));
  EXPECT_EQ(gotB->mtimeSeconds, -86'400);
  EXPECT_EQ(reread.stats().entryCount, 2);
}

TEST_F(FaceEmbeddingCacheTest, ASaveWithoutAStoreWritesNothingAndCreatesNoFolder) {
  {
    // The block ends before the folder is checked, so destroying the cache must not write anything
    // either.
    FaceEmbeddingCache cache;
    cache.save();
  }
  FaceEmbeddingCache named(dir.file("named/folder/index.plist"));
  named.save();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "user-cache"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "named"));
  // Once saved, a second save with nothing new leaves the file alone.
  const std::string p = photo("a.jpg");
  named.store(p, 1, 1, {}, stateOf(p), kModel);
  named.save();
  const auto written = std::filesystem::last_write_time(named.fileURL());
  // Moves the time back by an hour, so a rewrite would show even if it fell within the same tick
  // of the file system's clock.
  std::filesystem::last_write_time(named.fileURL(), written - std::chrono::hours(1));
  named.save();
  EXPECT_EQ(std::filesystem::last_write_time(named.fileURL()), written - std::chrono::hours(1));
}

// Damaged, truncated and foreign files are an empty index, left as they are until a save that
// follows a store replaces them (at the default location).
TEST_F(FaceEmbeddingCacheTest, AnUnreadableIndexIsEmptyAndReplacedOnlyAfterAStoreAndASave) {
  const std::string valid = validIndexBytes();
  const Json validTree = plist::decodeBinary(valid);
  // Damages a fresh copy of the valid tree and encodes it again. The result is a sound property
  // list in which just the one change is wrong.
  auto changed = [&](const std::function<void(Json&)>& change) {
    Json tree = validTree;
    change(tree);
    return plist::encodeBinary(tree);
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The cases up to "arrayRoot" fail as files or at the root; the others decode and fail inside an
  // entry. In "entryNotADictionary" a valid entry stands beside the bad one and still the whole
  // index counts as empty.
  const std::vector<Case> cases{
      {"notAPropertyList", "this is not a property list at all"},
      {"empty", ""},
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"trailerCut", valid.substr(0, valid.size() - 1)},
      {"xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
      {"arrayRoot", plist::encodeBinary(Json::array({1, 2}))},
      {"entryWithoutModel", changed([](Json& t) { t.begin()->erase("modelVersion"); })},
      {"negativeSize", changed([](Json& t) { (*t.begin())["fileSize"] = -1; })},
      {"textForWidth", changed([](Json& t) { (*t.begin())["imageWidth"] = "640"; })},
      {"faceWithoutEmbedding", changed([](Json& t) { (*t.begin())["faces"][0].erase("embedding"); })},
      {"entryNotADictionary", changed([](Json& t) { t["/other.jpg"] = "x"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = FaceEmbeddingCache::defaultCacheURL();
    writeBytes(file, c.bytes);
    {
      FaceEmbeddingCache cache;
      EXPECT_EQ(cache.stats().entryCount, 0);
      // Without a store there is nothing to save, so opening a damaged index and closing it again
      // destroys no evidence of what was there.
      cache.save();
      EXPECT_EQ(readFile(file), c.bytes);
      const std::string p = photo("new.jpg");
      cache.store(p, 3, 4, {face(0, 0.5f)}, stateOf(p), kModel);
      cache.save();
    }
    const Json replaced = plist::decodeBinary(readFile(file));
    // One entry and not two: nothing of the old file is salvaged, even where part of it was valid.
    EXPECT_EQ(replaced.size(), 1u);
    EXPECT_TRUE(replaced.contains(dir.file("photos/new.jpg")));
  }
}

// A path the caller named may hold a file of theirs: it is written only when it was absent or
// read as an index.
TEST_F(FaceEmbeddingCacheTest, AFileTheCallerNamedIsReplacedOnlyWhenItWasAbsentOrAnIndex) {
  const std::string p = photo("a.jpg");
  const std::string foreign = dir.write("notes.txt", "the user's notes");
  {
    FaceEmbeddingCache cache(foreign);
    cache.store(p, 1, 1, {}, stateOf(p), kModel);
    // The save must neither throw nor write. The stored entry is simply not kept on disk.
    cache.save();
  }
  EXPECT_EQ(readFile(foreign), "the user's notes");
  // The refusal comes before any lock file is put beside the user's file.
  EXPECT_FALSE(std::filesystem::exists(foreign + ".lock"));

  const std::string index = dir.file("mine/index.plist");
  {
    FaceEmbeddingCache cache(index);  // absent: created
    cache.store(p, 1, 1, {}, stateOf(p), kModel);
    cache.save();
  }
  const std::string q = photo("b.jpg");
  {
    // Opened by a new object, so the entry for `p` can only come from the file; the save must
    // write it back together with `q`.
    FaceEmbeddingCache cache(index);  // an index: written, keeping its entries
    cache.store(q, 1, 1, {}, stateOf(q), kModel);
    cache.save();
  }
  const FaceEmbeddingCache reread(index);
  EXPECT_NE(reread.lookup(p, stateOf(p), kModel), nullptr);
  EXPECT_NE(reread.lookup(q, stateOf(q), kModel), nullptr);
}

TEST_F(FaceEmbeddingCacheTest, ClearAllEmptiesTheIndexAndOptionallyTheThumbnails) {
  const std::filesystem::path thumbs = FaceEmbeddingCache::defaultThumbCacheDirectory();
  FaceEmbeddingCache cache;
  EXPECT_EQ(cache.stats().cachePath, FaceEmbeddingCache::defaultCacheURL().string());
  EXPECT_EQ(cache.stats().entryCount, 0);
  EXPECT_EQ(cache.stats().totalBytes, 0u);  // neither the file nor the thumbnails exist

  const std::string p = photo("a.jpg");
  cache.store(p, 1, 1, {face(0, 0.1f)}, stateOf(p), kModel);
  cache.save();
  writeBytes(thumbs / "thumb_480_a.jpg", std::string(1000, 't'));
  writeBytes(thumbs / "faces" / "face_a_0.jpg", std::string(234, 'f'));
  // Together with the next file, 12,000 bytes that must stay out of the total: 1000 + 234 = 1234
  // are the visible thumbnails.
  writeBytes(thumbs / ".DS_Store", std::string(5000, 'h'));           // hidden: not counted
  writeBytes(thumbs / ".hidden" / "inside.jpg", std::string(7000, 'h'));  // in a hidden folder: not counted
  const std::uint64_t indexBytes = std::filesystem::file_size(cache.fileURL());
  const CacheStats before = cache.stats();
  EXPECT_EQ(before.entryCount, 1);
  // The total is the index file plus the visible thumbnails, including those in subfolders.
  EXPECT_EQ(before.totalBytes, indexBytes + 1234);
  EXPECT_EQ(json::toJson(before), (Json{{"cachePath", before.cachePath}, {"entryCount", 1},
                                        {"totalBytes", indexBytes + 1234}}));

  // With false the thumbnails stay. The index goes both from disk and from memory, as the missed
  // lookup below shows.
  cache.clearAll(false);
  EXPECT_FALSE(std::filesystem::exists(cache.fileURL()));
  EXPECT_TRUE(std::filesystem::exists(thumbs / "thumb_480_a.jpg"));
  EXPECT_EQ(cache.lookup(p, stateOf(p), kModel), nullptr);
  const CacheStats cleared = cache.stats();
  EXPECT_EQ(cleared.entryCount, 0);
  EXPECT_EQ(cleared.totalBytes, 1234u);
  // Clearing leaves no unsaved change behind; otherwise this save would bring back an empty index
  // file.
  cache.save();  // nothing stored since the clear
  EXPECT_FALSE(std::filesystem::exists(cache.fileURL()));

  // A named index clears the default thumbnails, whatever its own location.
  FaceEmbeddingCache named(dir.file("named.plist"));
  // Called without an argument, it removes the thumbnails too, hidden files included, since the
  // whole folder is gone afterwards.
  named.clearAll();
  EXPECT_FALSE(std::filesystem::exists(thumbs));
  EXPECT_EQ(cache.stats().totalBytes, 0u);
}

TEST_F(FaceEmbeddingCacheTest, PhotosThatCannotBeExaminedOrHeldAreNotStored) {
  const std::string p = photo("a.jpg");
  FaceEmbeddingCache cache;
  IndexedFaceRecord nan = face(0, 0.1f);
  // A single value that is not finite turns the whole photo away, without an exception. The entry
  // never reaches memory, so it cannot spoil the save of the others.
  nan.embedding[2] = std::numeric_limits<float>::quiet_NaN();
  cache.store(p, 1, 1, {nan}, stateOf(p), kModel);
  EXPECT_EQ(cache.lookup(p, stateOf(p), kModel), nullptr);
  IndexedFaceRecord infinite = face(0, 0.1f);
  infinite.sharpness = std::numeric_limits<double>::infinity();
  cache.store(p, 1, 1, {infinite}, stateOf(p), kModel);
  EXPECT_EQ(cache.stats().entryCount, 0);
  // The others still save.
  cache.store(p, 1, 1, {face(0, 0.1f)}, stateOf(p), kModel);
  cache.save();
  // Read through a new cache, so this proves the file was written after the two refusals.
  EXPECT_NE(FaceEmbeddingCache().lookup(p, stateOf(p), kModel), nullptr);
}

TEST_F(FaceEmbeddingCacheTest, WorkersLookUpStoreAndSaveAtOnce) {
  constexpr int kWorkers = 4, kPhotos = 40;
  std::vector<std::string> paths;
  // The photos are created before the threads start; from then on `paths` is only read.
  for (int i = 0; i < kWorkers * kPhotos; ++i) paths.push_back(photo(std::to_string(i) + ".jpg"));
  FaceEmbeddingCache cache;
  std::atomic<int> misses{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kPhotos; ++i) {
        // Each worker owns a range of 40 paths: worker 2 at i = 7 takes number 87. No two workers
        // store the same photo.
        const std::string& path = paths[static_cast<std::size_t>(w * kPhotos + i)];
        const FileState state = stateOf(path);
        // A miss is certain, as nobody else stores this path; the sum must therefore come to 4 *
        // 40 = 160.
        if (!cache.lookup(path, state, kModel)) ++misses;
        // The width names the worker and the height the photo, which lets the end of the test
        // recognise an entry filed under the wrong path.
        cache.store(path, w, i, {face(0, static_cast<float>(i) / kPhotos)}, state, kModel);
        // Another worker's photo, perhaps stored already.
        (void)cache.lookup(paths[static_cast<std::size_t>(((w + 1) % kWorkers) * kPhotos + i)], state, kModel);
        // Saves after photos 9, 19, 29 and 39, so 16 saves run among the stores and lookups of the
        // other workers.
        if (i % 10 == 9) cache.save();
        (void)cache.stats();
      }
    });
  }
  for (auto& t : workers) t.join();
  // Once the workers are done, this save must leave all 160 entries in the file, in whatever order
  // their own saves finished.
  cache.save();
  EXPECT_EQ(misses.load(), kWorkers * kPhotos);
  const FaceEmbeddingCache reread;
  EXPECT_EQ(reread.stats().entryCount, kWorkers * kPhotos);
  for (int w = 0; w < kWorkers; ++w) {
    // One sample per worker, at i = 7: the entry must carry width w and height 7.
    const std::string& path = paths[static_cast<std::size_t>(w * kPhotos + 7)];
    const auto found = reread.lookup(path, stateOf(path), kModel);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->imageWidth, w);
    EXPECT_EQ(found->imageHeight, 7);
  }
}

}  // namespace
}  // namespace veltrim
