/*
 * Exercises CheckinFeatureCache on real files in a temporary folder: store puts an extraction in
 * memory, save writes it out, and lookup on a second instance shows what the file itself kept. A
 * hit needs the path, the config signature and the photo's size and modification time to agree, so
 * the validity tests change one of these at a time. Damaged files are made from the stored form of
 * a good entry, altered as JSON or as raw bytes and written where the cache loads from. Further
 * tests let several instances share one file, to pin down how saves merge and when the lock is
 * waited for. The last ones cover the cache's location and how a photo's stat is read.
 */
#include "culling/CheckinFeatureCache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <bit>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileLock.h"
#include "platform/plist/BinaryPlist.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using json::Json;
using testing::TempDir;
using testing::readFile;
using FileStat = CheckinFeatureCache::FileStat;

FeaturePrintBox print(std::vector<float> elements) { return FeaturePrintBox::wrap(vision::FeaturePrint{std::move(elements)}); }

// A photo with every optional measure present: two faces (one with deep-model signals, one
// without), three prints, an outfit histogram and a pose verdict with flaws and centroids.
ImageFeatureExtraction fullExtraction() {
  // Left and right values of a pair differ (0.27 and 0.25, 0.93 and 0.91, 0.04 and 0.05), so a
  // round trip that swapped the two sides would fail the comparison.
  FaceMetrics deep;
  deep.relativeHeight = 0.12;
  deep.captureQuality = 0.81;
  deep.leftEAR = 0.27;
  deep.rightEAR = 0.25;
  deep.effectiveEAR = 0.26;
  deep.coreImageRightClosed = true;
  deep.isEyeOpen = true;
  deep.isSmiling = true;
  deep.yawRadians = -0.31;
  deep.rollRadians = 0.05;
  deep.mouthOpenRatio = 0.2;
  deep.gazeDeviation = 0.1;
  deep.isLookingAway = false;
  deep.ocecLeftOpenProb = 0.93;
  deep.ocecRightOpenProb = 0.91;
  deep.mpEyeBlinkLeft = 0.04;
  deep.mpEyeBlinkRight = 0.05;
  deep.mpJawOpen = 0.3;
  deep.mpMouthFunnel = 0.01;
  deep.mpMouthSmile = 0.7;
  deep.mpEyeGazeScore = 0.12;
  deep.exprHappyProb = 0.8;
  deep.exprValence = 0.6;
  deep.exprAwkwardProb = 0.05;
  deep.usedDeepFaceModels = true;
  // Only the height and the sleepy flag are set here. The other optional metrics stay absent,
  // which the round-trip test uses to check that absence is stored as a missing key and not as a
  // zero.
  FaceMetrics plain;
  plain.relativeHeight = 0.05;
  plain.isSleepyEye = true;

  ImageFeatureExtraction x;
  // Tests rely on this order: faces[0] is the one whose model signal is made infinite further
  // down, and faces[1] is the one searched for a key that must not be there.
  x.faces = {deep, plain};
  x.sharpnessScore = 0.64;
  // The three prints differ in length (4, 2 and 3 elements) as well as in content, so one restored
  // in another's place would not be the same vector.
  x.scenePrint = print({1, 2, 3, 4});
  x.faceGroupPrint = print({0.5f, -0.25f});
  x.faceIdentityPrint = print({3, 0, 4});
  // 1/27 has no exact binary form, so writing it with too few digits would change the value and
  // fail the exact comparison after a round trip.
  x.outfitHistogram = std::vector<double>(27, 1.0 / 27);
  x.groupSpanWidth = 0.42;
  x.recommendedCropAngle = -1.5;
  x.poseAnalysis.personCount = 3;
  x.poseAnalysis.bodyPoseScore = 0.7;
  x.poseAnalysis.hasAwkwardPose = true;
  x.poseAnalysis.flawReasons = {"arms_crossed"};
  x.poseAnalysis.bodyCentroids = {{0.2, 0.6}, {0.5, 0.55}};
  x.poseAnalysis.wristSpreadMetric = 0.8;
  return x;
}

// A photo measured without prints (grouping off) and without faces.
ImageFeatureExtraction bareExtraction() {
  // Apart from the sharpness everything keeps its default, so the entry covers the path where the
  // optional parts are absent. Tests that only care about whether an entry exists use it too.
  ImageFeatureExtraction x;
  x.sharpnessScore = 0.3;
  return x;
}

// The settings that most tests store and look up with: analysis size 1600, default quality
// settings, prints on. The signature test spells out the resulting text.
const std::string kSignature = CheckinFeatureCache::makeConfigSignature(1600, QualityConfig{}, true);

// Doubles are compared exactly on purpose, because cached features must be the same numbers as
// freshly measured ones. EXPECT rather than ASSERT lets one run report every field that differs.
void expectSameFeatures(const ImageFeatureExtraction& got, const ImageFeatureExtraction& want) {
  EXPECT_EQ(got.faces, want.faces);
  EXPECT_EQ(got.sharpnessScore, want.sharpnessScore);
  EXPECT_EQ(got.outfitHistogram, want.outfitHistogram);
  EXPECT_EQ(got.groupSpanWidth, want.groupSpanWidth);
  EXPECT_EQ(got.recommendedCropAngle, want.recommendedCropAngle);
  EXPECT_EQ(got.poseAnalysis, want.poseAnalysis);
  // Prints are compared by presence only. A test that cares about their contents has to compare
  // distances itself, as the first round-trip test does.
  EXPECT_EQ(got.scenePrint.has_value(), want.scenePrint.has_value());
  EXPECT_EQ(got.faceGroupPrint.has_value(), want.faceGroupPrint.has_value());
  EXPECT_EQ(got.faceIdentityPrint.has_value(), want.faceIdentityPrint.has_value());
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder and
// without a cache file.
class CheckinFeatureCacheTest : public ::testing::Test {
 protected:
  // The cache folder is separate from the photos and does not exist at first. Tests that place a
  // file there by hand create it beforehand, while the saving test depends on it being missing.
  std::string cacheFile() const { return dir.file("cache/checkin_features_v2.plist"); }
  // The bytes need not be a real image, since only the file's size and time matter here. Photos
  // made with the default text are all 10 bytes long, so size alone does not tell them apart.
  std::string photo(const std::string& name, const std::string& bytes = "jpeg bytes") const {
    return dir.write("photos/" + name, bytes);
  }
  // ASSERT macros can't be used in a function that returns a value, so a missing file is recorded
  // as a failure and a default stat lets the test run on to its end.
  static FileStat statOf(const std::string& path) {
    auto stat = CheckinFeatureCache::fileStat(path);
    EXPECT_TRUE(stat.has_value()) << path;
    return stat.value_or(FileStat{});
  }
  // A cache file holding exactly `entries` (already in their stored form).
  void writeCacheFile(const Json& entries) const {
    // The folder has to be there before the write, as no save of the cache has created it yet.
    std::filesystem::create_directories(std::filesystem::path(cacheFile()).parent_path());
    fs::writeFileAtomically(cacheFile(), plist::encodeBinary(entries));
  }
  // The stored form of `x` for `path`, as a fresh store would write it.
  Json storedEntry(const std::string& path, const ImageFeatureExtraction& x) const {
    // A cache of its own in a scratch folder keeps the test's cache file untouched. The entry
    // carries the photo's current stat, so it stays valid until the photo is changed.
    TempDir scratch;
    CheckinFeatureCache writer(scratch.file("c.plist"));
    writer.store(path, kSignature, x, statOf(path));
    writer.save();
    return plist::decodeBinary(readFile(scratch.file("c.plist")))[path];
  }

  TempDir dir;
};

TEST_F(CheckinFeatureCacheTest, RoundTripsThroughANewInstanceWithDistancesUnchanged) {
  const std::string full = photo("full.jpg"), bare = photo("bare.jpg");
  const ImageFeatureExtraction fullX = fullExtraction(), bareX = bareExtraction();
  {
    // The writer goes out of scope before the file is read again, so the hits below can come only
    // from disk.
    CheckinFeatureCache cache(cacheFile());
    cache.store(full, kSignature, fullX, statOf(full));
    cache.store(bare, kSignature, bareX, statOf(bare));
    cache.save();
  }
  // A binary property list opens with these eight characters. The check asserts, since the reads
  // below mean little if the file has another format.
  ASSERT_EQ(readFile(cacheFile()).substr(0, 8), "bplist00");

  CheckinFeatureCache reread(cacheFile());
  auto gotFull = reread.lookup(full, kSignature, statOf(full));
  auto gotBare = reread.lookup(bare, kSignature, statOf(bare));
  ASSERT_TRUE(gotFull && gotBare);
  expectSameFeatures(*gotFull, fullX);
  expectSameFeatures(*gotBare, bareX);
  // Four elements, as many as the scene print has. Comparing against a different vector shows that
  // the values survived; a print's distance to itself would be 0 whatever its values were.
  const FeaturePrintBox other = print({0, 0, 0, 0});
  EXPECT_EQ(gotFull->scenePrint->distance(other), fullX.scenePrint->distance(other));
  // Here the restored print is measured against the original, so 0 means that the two agree.
  EXPECT_EQ(gotFull->faceIdentityPrint->distance(*fullX.faceIdentityPrint), 0.0);
  EXPECT_EQ(gotFull->faceGroupPrint->distance(*gotFull->faceGroupPrint), 0.0);

  // Absent prints and optional metrics leave no key behind.
  const Json stored = plist::decodeBinary(readFile(cacheFile()));
  EXPECT_FALSE(stored[bare].contains("scenePrintData"));
  EXPECT_TRUE(stored[full]["scenePrintData"].is_binary());
  EXPECT_FALSE(stored[full]["faces"][1].contains("ocecLeftOpenProb"));
  // This text is part of what makes an entry valid: the test with another version expects a miss
  // for it. A new model version has to be entered here as well.
  EXPECT_EQ(stored[full]["modelVersion"], "checkin-dl-v2.2");
  EXPECT_EQ(stored[full]["filePath"], full);
}

// Byte-identical photos under other paths (a card imported twice, a backup folder) measure the
// same: their entries differ in the path only, and the file shares their equal values.
TEST_F(CheckinFeatureCacheTest, ByteIdenticalPhotosUnderOtherPathsSurviveTheRoundTrip) {
  struct Stored {
    std::string path;
    ImageFeatureExtraction features;
  };
  std::vector<Stored> stored;
  for (int photoIndex = 0; photoIndex < 10; ++photoIndex) {
    // Each index gets its own sharpness, yaw and print, so entries of different photos can't be
    // mistaken for one another. Index 3, for example, has a sharpness of about 0.15, a yaw of
    // about -0.03 and a print of 156 threes.
    ImageFeatureExtraction x = fullExtraction();
    x.sharpnessScore = 0.05 * photoIndex;
    x.faces[0].yawRadians = -0.01 * photoIndex;
    x.scenePrint = print(std::vector<float>(156, static_cast<float>(photoIndex)));
    const std::string name = "IMG_" + std::to_string(photoIndex) + ".jpg";
    // Six folders for each of ten names make 60 entries. The six files of one index have the same
    // bytes and the same features, so a writer that shares equal values must still give every
    // entry its own complete set.
    for (const char* folder : {"card", "card-again", "backup", "backup/2", "export", "old"})
      stored.push_back({photo(std::string(folder) + "/" + name, "the same bytes " + std::to_string(photoIndex)), x});
  }
  {
    CheckinFeatureCache cache(cacheFile());
    for (const Stored& s : stored) cache.store(s.path, kSignature, s.features, statOf(s.path));
    cache.save();
  }
  CheckinFeatureCache reread(cacheFile());
  for (const Stored& s : stored) {
    SCOPED_TRACE(s.path);
    auto got = reread.lookup(s.path, kSignature, statOf(s.path));
    // Asserted because the next line dereferences the result.
    ASSERT_TRUE(got);
    expectSameFeatures(*got, s.features);
  }
}

TEST_F(CheckinFeatureCacheTest, AnEntryIsValidOnlyForTheFileAndSettingsItWasMeasuredWith) {
  const std::string path = photo("a.jpg");
  const FileStat measured = statOf(path);
  CheckinFeatureCache cache(cacheFile());
  cache.store(path, kSignature, fullExtraction(), measured);

  struct Case {
    const char* name;
    FileStat current;
    std::string signature;
    bool hits;
  };
  // The size must match exactly, but the time has a small tolerance: 0.00005 s away still hits and
  // 0.0002 s away misses, in either direction of time. Near 1.7 billion seconds a double moves in
  // steps of about 0.00000024 s, so offsets this small are still represented.
  const Case cases[] = {
      {"unchanged", measured, kSignature, true},
      {"modified 50 microseconds later", {measured.size, measured.modificationTime + 0.00005}, kSignature, true},
      {"touched a second later", {measured.size, measured.modificationTime + 1}, kSignature, false},
      {"touched 0.2 ms earlier", {measured.size, measured.modificationTime - 0.0002}, kSignature, false},
      {"other size", {measured.size + 1, measured.modificationTime}, kSignature, false},
      {"other settings", measured, CheckinFeatureCache::makeConfigSignature(2048, QualityConfig{}, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cache.lookup(path, c.signature, c.current).has_value(), c.hits);
  }
  // The stat and signature are those of the stored entry, so the path alone causes this miss.
  EXPECT_FALSE(cache.lookup(photo("never-stored.jpg"), kSignature, measured));
}

TEST_F(CheckinFeatureCacheTest, TouchingTheFileOnDiskMisses) {
  const std::string path = photo("a.jpg");
  CheckinFeatureCache cache(cacheFile());
  cache.store(path, kSignature, fullExtraction(), statOf(path));
  const auto before = std::filesystem::last_write_time(path);
  // The offsets are all taken from the time saved in `before`, so they do not add up from step to
  // step.
  std::filesystem::last_write_time(path, before + std::chrono::microseconds(50));
  EXPECT_TRUE(cache.lookup(path, kSignature, statOf(path)));
  // An edit within the same second (a quick re-export) is a change too.
  std::filesystem::last_write_time(path, before + std::chrono::milliseconds(300));
  EXPECT_FALSE(cache.lookup(path, kSignature, statOf(path)));
  std::filesystem::last_write_time(path, before + std::chrono::seconds(2));
  EXPECT_FALSE(cache.lookup(path, kSignature, statOf(path)));
}

TEST_F(CheckinFeatureCacheTest, AnEntryMeasuredBeforeTheFileChangedDoesNotHitTheChangedFile) {
  const std::string path = photo("a.jpg", "first version");
  // The stat is taken before the photo is loaded and handed to store unchanged. Had store been
  // given the stat from after the edit, features of the old content would count as valid for the
  // new one.
  const FileStat beforeLoading = statOf(path);
  // The file grows from 13 to 34 bytes, so the miss does not depend on how finely the file system
  // records times.
  dir.write("photos/a.jpg", "edited while it was being analysed");  // size and time change
  CheckinFeatureCache cache(cacheFile());
  cache.store(path, kSignature, fullExtraction(), beforeLoading);
  EXPECT_FALSE(cache.lookup(path, kSignature, statOf(path)));
}

TEST(CheckinFeatureCacheSignature, CarriesExactlyTheSettingsThatChangeMeasurements) {
  const QualityConfig base;
  // The analysis size comes first and the two thresholds last, with four decimals. Changing this
  // format makes all stored entries miss, as lookup compares signatures.
  EXPECT_EQ(CheckinFeatureCache::makeConfigSignature(1600, base, true), "1600|1|1|1|0.1900|0.0150");

  struct Case {
    const char* name;
    std::int64_t size;
    bool prints;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(QualityConfig&);
    bool sameSignature;
  };
  // The flag is false where a setting changes what is measured: left out of the signature, it
  // would let lookup return features measured under the old value. It is true for settings that
  // leave the measurements alone, so changing them keeps the cache usable. Rounding decides one
  // case: 0.19001 prints as 0.1900, the same as the default.
  const Case cases[] = {
      {"analysis size", 2048, true, [](QualityConfig&) {}, false},
      {"prints off", 1600, false, [](QualityConfig&) {}, false},
      {"blink detection off", 1600, true, [](QualityConfig& q) { q.enableBlinkDetection = false; }, false},
      {"second blink detector off", 1600, true, [](QualityConfig& q) { q.useCoreImageBlinkDetector = false; }, false},
      {"eye threshold", 1600, true, [](QualityConfig& q) { q.eyeOpenEARThreshold = 0.21; }, false},
      {"minimum face height", 1600, true, [](QualityConfig& q) { q.minFaceRelativeHeight = 0.02; }, false},
      {"eye threshold below the fourth decimal", 1600, true, [](QualityConfig& q) { q.eyeOpenEARThreshold = 0.19001; },
       true},
      {"minimum eye-open ratio", 1600, true, [](QualityConfig& q) { q.minEyeOpenRatio = 0.5; }, true},
      {"weights", 1600, true, [](QualityConfig& q) { q.weights.smile = 0.9; }, true},
      {"no-face behaviour", 1600, true, [](QualityConfig& q) { q.noFaceBehavior = NoFaceBehavior::skip; }, true},
      {"fallback", 1600, true, [](QualityConfig& q) { q.fallbackWhenAllFailBlink = false; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one case's change out of the next.
    QualityConfig changed = base;
    c.change(changed);
    EXPECT_EQ(CheckinFeatureCache::makeConfigSignature(c.size, changed, c.prints) ==
                  CheckinFeatureCache::makeConfigSignature(1600, base, true),
              c.sameSignature);
  }
}

TEST(CheckinFeatureCacheSignature, IgnoresALocaleWithADecimalComma) {
  // Debian ships the locale sources, not compiled locales: compile one of them for this test.
  TempDir locales;
  // localedef exits with 1 when it gave warnings but still wrote the locale, so 0 and 1 both count
  // as built.
  auto built = testing::runProcess("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", locales.file("de_DE.UTF-8")});
  if (built.status != 0 && built.status != 1) GTEST_SKIP() << "localedef failed: " << built.err;
  ::setenv("LOCPATH", locales.path().c_str(), 1);
  // Copied into a string because the returned pointer may be overwritten by the next setlocale
  // call.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    ::unsetenv("LOCPATH");
    GTEST_SKIP() << "no decimal-comma locale";
  }
  // Both texts are produced while the comma locale is in force and compared only after the old one
  // is back. The snprintf result is the control: without a comma in it, the signature's decimal
  // point would prove nothing.
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.4f", 0.19);
  const std::string signature = CheckinFeatureCache::makeConfigSignature(1600, QualityConfig{}, true);
  std::setlocale(LC_NUMERIC, previous.c_str());
  ::unsetenv("LOCPATH");
  EXPECT_STREQ(printed, "0,1900");  // the locale is in force
  EXPECT_EQ(signature, "1600|1|1|1|0.1900|0.0150");
}

TEST(CheckinFeatureCacheLimit, StoringANewPathIntoAFullMapEmptiesItFirst) {
  TempDir dir;
  CheckinFeatureCache cache(dir.file("c.plist"));
  // The made-up paths need no files behind them, because store and lookup work with the stat that
  // the caller passes in.
  const FileStat stat{10, 1000};
  auto key = [](std::size_t i) { return "/photos/" + std::to_string(i) + ".jpg"; };
  for (std::size_t i = 0; i < CheckinFeatureCache::entryLimit; ++i) cache.store(key(i), kSignature, bareExtraction(), stat);

  // Storing over an existing path does not grow the map, so a full map must keep its other
  // entries; the first and the last key stand for them.
  cache.store(key(17), kSignature, bareExtraction(), stat);  // already present: everything stays
  EXPECT_TRUE(cache.lookup(key(0), kSignature, stat));
  EXPECT_TRUE(cache.lookup(key(CheckinFeatureCache::entryLimit - 1), kSignature, stat));

  // One path more than the limit empties the map before the new entry goes in. Key 17 goes too,
  // although it was stored again just before: recent use does not protect an entry.
  cache.store("/photos/new.jpg", kSignature, bareExtraction(), stat);
  EXPECT_TRUE(cache.lookup("/photos/new.jpg", kSignature, stat));
  EXPECT_FALSE(cache.lookup(key(0), kSignature, stat));
  EXPECT_FALSE(cache.lookup(key(17), kSignature, stat));
}

TEST_F(CheckinFeatureCacheTest, AnUnusableFileIsAnEmptyCacheAndIsReplacedOnTheNextSave) {
  const std::string path = photo("a.jpg");
  const Json good = storedEntry(path, fullExtraction());
  // Builds a file with a single entry in which exactly one key has been replaced. `good` is copied
  // on each call, so the cases do not build on each other.
  auto with = [&](const char* key, Json value) {
    Json entry = good;
    entry[key] = std::move(value);
    return plist::encodeBinary(Json{{path, entry}});
  };
  Json missingKey = good;
  missingKey.erase("faces");
  Json notADictionary = Json{{path, Json::array({1, 2})}};
  const std::string goodFile = plist::encodeBinary(Json{{path, good}});

  struct Case {
    const char* name;
    std::string bytes;
  };
  // The damage goes from the container (no property list, half a file, wrong root) down to single
  // values of the wrong type, sign or length. In each case the load has to end in a miss rather
  // than an exception, and the following save must leave a readable file.
  const Case cases[] = {
      {"empty", ""},
      {"text", "not a property list at all"},
      {"truncated", goodFile.substr(0, goodFile.size() / 2)},
      {"root is a list", plist::encodeBinary(Json::array({good}))},
      {"entry is a list", plist::encodeBinary(notADictionary)},
      {"required key missing", plist::encodeBinary(Json{{path, missingKey}})},
      {"size is a text", with("fileSize", "12")},
      {"negative size", with("fileSize", -12)},
      {"print is a text", with("scenePrintData", "VTFP")},
      {"faces is a dictionary", with("faces", Json{{"a", 1}})},
      {"centroid of three numbers", with("poseAnalysis", [&] {
         // Centroids are stored as pairs of x and y, so three numbers have the right type but the
         // wrong length.
         Json pose = good["poseAnalysis"];
         pose["bodyCentroids"] = Json::array({Json::array({0.1, 0.2, 0.3})});
         return pose;
       }())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(std::filesystem::path(cacheFile()).parent_path());
    dir.write("cache/checkin_features_v2.plist", c.bytes);
    {
      CheckinFeatureCache cache(cacheFile());
      EXPECT_FALSE(cache.lookup(path, kSignature, statOf(path)));
      cache.store(path, kSignature, bareExtraction(), statOf(path));
      cache.save();
    }
    // A new instance reads the file again, which shows that the save replaced the damaged bytes
    // and that the earlier hit would not just come from memory.
    CheckinFeatureCache reread(cacheFile());
    EXPECT_TRUE(reread.lookup(path, kSignature, statOf(path)));
  }
  // A FIFO in the file's place is no cache: the load does not wait for a writer, and the save,
  // which writes into a FIFO instead of replacing it, gives up at once when nothing reads it.
  std::filesystem::remove(cacheFile());
  ASSERT_EQ(::mkfifo(cacheFile().c_str(), 0600), 0);
  {
    CheckinFeatureCache cache(cacheFile());
    cache.store(path, kSignature, bareExtraction(), statOf(path));
    cache.save();
  }
  struct stat fifo {};
  // lstat looks at the path itself; the type check then shows that the save left the FIFO in place
  // instead of renaming a regular file over it.
  ASSERT_EQ(::lstat(cacheFile().c_str(), &fifo), 0);
  EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
  EXPECT_FALSE(CheckinFeatureCache(cacheFile()).lookup(path, kSignature, statOf(path)));
  // The FIFO has to go first, since an ordinary open for writing would wait for a reader.
  std::filesystem::remove(cacheFile());
  // The well-formed file of the same entry is read (the table above changes one thing each).
  dir.write("cache/checkin_features_v2.plist", goodFile);
  EXPECT_TRUE(CheckinFeatureCache(cacheFile()).lookup(path, kSignature, statOf(path)));
}

TEST_F(CheckinFeatureCacheTest, ANonFiniteNumberReadBackIsAMiss) {
  const std::string path = photo("a.jpg");
  ImageFeatureExtraction x = bareExtraction();
  x.sharpnessScore = 0.123456789;  // a marker whose eight bytes are found in the file
  // The NaN is patched into finished bytes because store does not keep features with a non-finite
  // number, so the usual way can't produce such a file.
  std::string bytes = plist::encodeBinary(Json{{path, storedEntry(path, x)}});
  const auto marker = std::bit_cast<std::uint64_t>(x.sharpnessScore);
  std::string bigEndian;
  // Counting down from 7 puts the most significant byte first, the order in which a binary
  // property list stores a number.
  for (int i = 7; i >= 0; --i) bigEndian.push_back(static_cast<char>((marker >> (8 * i)) & 0xFF));
  // In that format the byte 0x23 announces a real of 2^3 = 8 bytes. Searching for it together with
  // the value makes a chance match elsewhere unlikely.
  const auto at = bytes.find("\x23" + bigEndian);
  ASSERT_NE(at, std::string::npos);
  const auto nan = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
  // The + 1 steps over the type byte. At i = 0 the shift is 56, which yields the top byte, so the
  // order is again big-endian. Eight bytes replace eight, so the file's offsets remain right.
  for (int i = 0; i < 8; ++i) bytes[at + 1 + i] = static_cast<char>((nan >> (8 * (7 - i))) & 0xFF);
  std::filesystem::create_directories(std::filesystem::path(cacheFile()).parent_path());
  dir.write("cache/checkin_features_v2.plist", bytes);

  EXPECT_FALSE(CheckinFeatureCache(cacheFile()).lookup(path, kSignature, statOf(path)));
}

TEST_F(CheckinFeatureCacheTest, FeaturesWithANonFiniteNumberAreNotStoredAndDoNotCostTheOthers) {
  const std::string good = photo("good.jpg"), bad = photo("bad.jpg");
  ImageFeatureExtraction broken = fullExtraction();
  // The infinity sits deep inside, in one optional metric of one face, so checking the top-level
  // numbers alone would not find it.
  broken.faces[0].mpJawOpen = std::numeric_limits<double>::infinity();
  {
    CheckinFeatureCache cache(cacheFile());
    cache.store(good, kSignature, fullExtraction(), statOf(good));
    cache.store(bad, kSignature, broken, statOf(bad));
    // The features are refused at store, before any save, so this instance misses as well.
    EXPECT_FALSE(cache.lookup(bad, kSignature, statOf(bad)));
    cache.save();
  }
  CheckinFeatureCache reread(cacheFile());
  EXPECT_TRUE(reread.lookup(good, kSignature, statOf(good)));
  EXPECT_FALSE(reread.lookup(bad, kSignature, statOf(bad)));
}

TEST_F(CheckinFeatureCacheTest, AnotherVersionOrDamagedPrintNeverHitsAndTheNextStoreReplacesIt) {
  const std::string path = photo("a.jpg");
  const Json good = storedEntry(path, fullExtraction());
  Json otherVersion = good;
  otherVersion["modelVersion"] = "checkin-dl-v2.1";
  Json damagedPrint = good;
  auto bytes = damagedPrint["faceIdentityPrintData"].get_binary();
  // One byte short, the value is still binary data in the right key; only the print's own decoding
  // can notice the damage.
  bytes.resize(bytes.size() - 1);
  damagedPrint["faceIdentityPrintData"] = Json::binary(bytes);

  for (const auto& [name, entry] : {std::pair{"other version", otherVersion}, std::pair{"damaged print", damagedPrint}}) {
    SCOPED_TRACE(name);
    writeCacheFile(Json{{path, entry}});
    CheckinFeatureCache cache(cacheFile());
    EXPECT_FALSE(cache.lookup(path, kSignature, statOf(path)));
    // The unusable entry still occupies this path in the file, and the store must take its place
    // for the lookup below to hit.
    cache.store(path, kSignature, fullExtraction(), statOf(path));
    EXPECT_TRUE(cache.lookup(path, kSignature, statOf(path)));
  }
}

TEST_F(CheckinFeatureCacheTest, SavesOnlyWhenSomethingWasStored) {
  const std::string a = photo("a.jpg"), b = photo("b.jpg");
  {
    CheckinFeatureCache cache(cacheFile());
    cache.save();  // nothing stored: no folder, no file
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(cacheFile()).parent_path()));
    cache.store(a, kSignature, fullExtraction(), statOf(a));
    cache.save();  // creates the missing folder
  }
  struct stat first {};
  // The inode number and the bytes are kept to tell later whether the file was written again.
  ASSERT_EQ(::stat(cacheFile().c_str(), &first), 0);
  const std::string firstBytes = readFile(cacheFile());

  {  // a run in which every photo hits writes nothing
    CheckinFeatureCache cache(cacheFile());
    ASSERT_TRUE(cache.lookup(a, kSignature, statOf(a)));
    cache.save();
  }
  struct stat afterHits {};
  ASSERT_EQ(::stat(cacheFile().c_str(), &afterHits), 0);
  EXPECT_EQ(afterHits.st_ino, first.st_ino);  // an atomic write would have put a new file in place
  EXPECT_EQ(readFile(cacheFile()), firstBytes);

  {  // one miss rewrites the whole file, keeping the earlier entries
    // Photo a is not stored in this run, so it reaches the new file only because save carries over
    // entries that were already there.
    CheckinFeatureCache cache(cacheFile());
    cache.store(b, kSignature, bareExtraction(), statOf(b));
    cache.save();
    cache.save();  // the second save has nothing to write
  }
  CheckinFeatureCache reread(cacheFile());
  EXPECT_TRUE(reread.lookup(a, kSignature, statOf(a)));
  EXPECT_TRUE(reread.lookup(b, kSignature, statOf(b)));
}

// Features told apart by their sharpness.
ImageFeatureExtraction marked(double sharpness) {
  ImageFeatureExtraction x = bareExtraction();
  x.sharpnessScore = sharpness;
  return x;
}

TEST_F(CheckinFeatureCacheTest, TwoRunsOnOneCacheKeepEachOthersEntriesAndTheirOwnWin) {
  const std::string old = photo("old.jpg"), a = photo("a.jpg"), b = photo("b.jpg"), both = photo("both.jpg");
  {
    CheckinFeatureCache earlier(cacheFile());
    earlier.store(old, kSignature, marked(0.1), statOf(old));
    earlier.save();
  }
  // Opens the file anew on each call, so it reports what is on disk and not what a run holds in
  // memory. A miss gives -1, a value that no entry here uses.
  auto sharpnessOf = [&](const std::string& path) {
    auto hit = CheckinFeatureCache(cacheFile()).lookup(path, kSignature, statOf(path));
    return hit ? hit->sharpnessScore : -1.0;
  };
  // Both runs read the file before either saves.
  CheckinFeatureCache first(cacheFile()), second(cacheFile());
  first.store(a, kSignature, marked(0.2), statOf(a));
  first.store(both, kSignature, marked(0.3), statOf(both));
  second.store(b, kSignature, marked(0.4), statOf(b));
  second.store(old, kSignature, marked(0.5), statOf(old));  // measured again by the second run only
  second.store(both, kSignature, marked(0.6), statOf(both));
  // After this save the file has old 0.5, b 0.4 and both 0.6. The next save adds what the first
  // run stored itself, a 0.2 and both 0.3, to those contents. Its copy of old, read as 0.1, must
  // stay out; writing its whole map would bring 0.1 back and drop b.
  second.save();
  first.save();

  EXPECT_EQ(sharpnessOf(a), 0.2);
  EXPECT_EQ(sharpnessOf(b), 0.4);
  EXPECT_EQ(sharpnessOf(both), 0.3) << "the run that saves last wins for a path both stored";
  EXPECT_EQ(sharpnessOf(old), 0.5) << "an entry the first run only read does not undo the second run's store";
}

TEST_F(CheckinFeatureCacheTest, ConcurrentSavesOfOneCacheLoseNoEntry) {
  constexpr int kRuns = 4, kPhotosEach = 25;
  std::vector<std::vector<std::string>> paths(kRuns);
  for (int r = 0; r < kRuns; ++r)
    for (int i = 0; i < kPhotosEach; ++i) paths[r].push_back(photo(std::to_string(r) + "-" + std::to_string(i) + ".jpg"));
  // Overlap between threads is a matter of timing, so the race is run three times. The file is
  // removed before each round, or entries of the previous one would hide a loss.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove(cacheFile());
    std::vector<std::unique_ptr<CheckinFeatureCache>> runs;
    for (int r = 0; r < kRuns; ++r) {
      runs.push_back(std::make_unique<CheckinFeatureCache>(cacheFile()));
      for (std::size_t i = 0; i < paths[r].size(); ++i)
        runs[r]->store(paths[r][i], kSignature, marked(r + 0.01 * static_cast<double>(i)), statOf(paths[r][i]));
    }
    // A starting gate: each thread counts itself in and spins until all four have arrived, so that
    // the saves begin close together.
    std::atomic<int> ready{0};
    std::vector<std::thread> savers;
    for (int r = 0; r < kRuns; ++r) {
      // r is captured by value because the loop changes it while threads are running. The rest is
      // captured by reference and outlives the threads, which are joined in the same scope.
      savers.emplace_back([&, r] {
        ++ready;
        while (ready.load() < kRuns) std::this_thread::yield();
        runs[r]->save();
      });
    }
    for (auto& t : savers) t.join();
    // All 4 x 25 = 100 entries must be there. A save that did not merge with the file's current
    // contents would leave out the entries of other runs.
    CheckinFeatureCache reread(cacheFile());
    for (const auto& run : paths)
      for (const auto& path : run) EXPECT_TRUE(reread.lookup(path, kSignature, statOf(path))) << path;
  }
}

TEST_F(CheckinFeatureCacheTest, ReadingTakesNoLockWhileASaveWaitsForIt) {
  const std::string a = photo("a.jpg"), b = photo("b.jpg");
  {
    CheckinFeatureCache cache(cacheFile());
    cache.store(a, kSignature, marked(0.2), statOf(a));
    cache.save();
  }
  // Stands in for another process in the middle of a save. The name must be the cache path plus
  // .lock, the one that save itself waits on.
  std::optional<fs::FileLock> otherSave = fs::FileLock::acquire(cacheFile() + ".lock", std::chrono::seconds(1));

  // The async policy forces a separate thread. With a deferred task wait_for would not run the
  // lookup and could not report it as ready.
  auto reading = std::async(std::launch::async, [&] {
    return CheckinFeatureCache(cacheFile()).lookup(a, kSignature, statOf(a)).has_value();
  });
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a reader waited for the lock";
  EXPECT_TRUE(reading.get());

  CheckinFeatureCache cache(cacheFile());
  cache.store(b, kSignature, marked(0.4), statOf(b));
  std::thread saving([&] { cache.save(); });
  // Gives the saving thread time to arrive at the lock; the fresh instance below then shows that b
  // has not reached the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(CheckinFeatureCache(cacheFile()).lookup(b, kSignature, statOf(b))) << "saved without the lock";
  // The lock is released before the join, because the saving thread is waiting for it.
  otherSave.reset();
  saving.join();
  CheckinFeatureCache reread(cacheFile());
  EXPECT_TRUE(reread.lookup(a, kSignature, statOf(a)));
  EXPECT_TRUE(reread.lookup(b, kSignature, statOf(b)));
}

TEST_F(CheckinFeatureCacheTest, WritingFailuresAreSilentAndClearAllDeletesTheFile) {
  const std::string a = photo("a.jpg");
  // A regular file takes the folder's name, so the cache folder can't be created and the save has
  // to fail.
  dir.write("blocked", "a file where the cache folder should be");
  CheckinFeatureCache blocked(dir.file("blocked/checkin_features_v2.plist"));
  blocked.store(a, kSignature, bareExtraction(), statOf(a));
  EXPECT_NO_THROW(blocked.save());

  CheckinFeatureCache cache(cacheFile());
  cache.store(a, kSignature, bareExtraction(), statOf(a));
  cache.save();
  ASSERT_TRUE(std::filesystem::exists(cacheFile()));
  // Clears memory as well as disk: the same instance misses afterwards, and it no longer has
  // anything pending that the next save could write back.
  cache.clearAll();
  EXPECT_FALSE(std::filesystem::exists(cacheFile()));
  EXPECT_FALSE(cache.lookup(a, kSignature, statOf(a)));
  cache.save();  // clean after clearAll: nothing written
  EXPECT_FALSE(std::filesystem::exists(cacheFile()));
}

TEST(CheckinFeatureCacheLocation, LivesUnderTheUserCacheFolder) {
  const char* saved = std::getenv("XDG_CACHE_HOME");
  // Copied before setenv runs, as that may invalidate the pointer from getenv. Afterwards `saved`
  // only tells whether the variable was set, so that an unset one is removed again and not left
  // empty.
  const std::string previous = saved ? saved : "";
  ::setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
  EXPECT_EQ(CheckinFeatureCache::defaultCacheURL(),
            std::filesystem::path("/somewhere/cache/com.morvane.lr.veltrim/Veltrim/checkin_features_v2.plist"));
  if (saved) {
    ::setenv("XDG_CACHE_HOME", previous.c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
}

TEST(CheckinFeatureCacheFileStat, ReadsSizeAndTimeAndIsAbsentForAMissingFile) {
  TempDir dir;
  const std::string path = dir.write("p.jpg", "12345");
  // The time is set to now explicitly, and the check below allows 5 seconds for the whole-second
  // clock it compares with.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now());
  auto stat = CheckinFeatureCache::fileStat(path);
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->size, 5u);
  EXPECT_NEAR(stat->modificationTime, static_cast<double>(std::time(nullptr)), 5.0);
  // The fraction of the second is read too.
  const struct timespec times[2] = {{1'700'000'000, 250'000'000}, {1'700'000'000, 250'000'000}};
  // The second of the two times is the modification time. A quarter of a second is exact in
  // binary, so the tolerance of 1e-6 only has to cover rounding in the conversion.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_NEAR(CheckinFeatureCache::fileStat(path)->modificationTime, 1'700'000'000.25, 1e-6);
  EXPECT_FALSE(CheckinFeatureCache::fileStat(dir.file("missing.jpg")));
  // Cut at the NUL, the path would name the file above.
  EXPECT_FALSE(CheckinFeatureCache::fileStat(path + std::string(1, '\0') + ".txt"));
}

}  // namespace
}  // namespace veltrim
