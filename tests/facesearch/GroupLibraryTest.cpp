// The group library on generated folders with scripted faces: which entries become members and in
// which order, what a member holds, the warnings and their order, the two multi-face policies,
// the face index, the avatar folders and the progress calls.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "facesearch/FaceEmbedderError.h"
#include "facesearch/FaceEmbeddingCache.h"
#include "facesearch/FaceProfileStore.h"
#include "imaging/ImageLoadError.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

namespace fsys = std::filesystem;
using testing::readFile;
using testing::TempDir;

// The tests use axis indices up to 12. A test that needs an index above 15 has to raise this
// first, because axis() writes without a bounds check.
constexpr std::size_t kDims = 16;

// A unit vector along one axis: two faces on the same axis have cosine 1, on different axes 0.
// Giving each person a separate axis keeps look-alike warnings out of tests that are not about
// them.
std::vector<float> axis(std::size_t i) {
  std::vector<float> e(kDims, 0.0f);
  e[i] = 1;
  return e;
}

IndexedFaceRecord face(std::vector<float> embedding, NormalizedFaceBox box = {0.3, 0.3, 0.3, 0.3}) {
  return IndexedFaceRecord{0, box, 90, 90, 100, std::move(embedding)};
}

// Faces by file name (the photo's last path component); a name without faces fails to load, one
// with `failing` set fails its detection. Records what it is asked.
class ScriptedReader final : public FacePhotoReader {
 public:
  // An entry with an empty list is not the same as no entry: the first loads and has no faces, the
  // second makes load() throw decodeFailed unless the name is in failing.
  std::map<std::string, std::vector<IndexedFaceRecord>> faces;
  std::set<std::string> failing;
  bool modelFails = false;
  /// When set, each load holds on this long, so that overlapping members show.
  std::chrono::milliseconds loadDelay{0};

  std::string modelVersion() const override { return FaceEmbedder::modelVersion; }
  void ensureModelLoaded(const std::optional<fsys::path>&) const override {
    if (modelFails) throw FaceEmbedderError::modelNotFound({"/nowhere"});
  }
  // Called by several workers at once. Each call is recorded before the name is checked, so
  // loads() also lists photos that then fail to decode. The requested size is recorded but does
  // not scale the picture, which is 400 x 300 each time.
  Image load(const std::string& path, int maxPixelSize) const override {
    const std::string name = fsys::path(path).filename().string();
    {
      // The lock covers only the bookkeeping. Held across the sleep, it would let one load in at a
      // time and maxActive_ would stay at 1 whatever the library did.
      std::lock_guard guard(lock_);
      loads_.push_back({path, maxPixelSize});
      maxActive_ = std::max(maxActive_, ++active_);
    }
    std::this_thread::sleep_for(loadDelay);
    {
      std::lock_guard guard(lock_);
      --active_;
    }
    // Thrown after active_ has gone down again, so a photo that fails does not leave the count one
    // too high for the rest of the run. faces and failing are read without the lock, so a test has
    // to fill them before it starts a load.
    if (!faces.contains(name) && !failing.contains(name)) throw ImageLoadError::decodeFailed(path);
    Image image(400, 300, 3);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        std::uint8_t* px = image.mutableData() + y * image.stride() + 3 * x;
        px[0] = static_cast<std::uint8_t>(x);
        px[1] = static_cast<std::uint8_t>(y);
        px[2] = 90;
      }
    std::lock_guard guard(lock_);
    // Detection receives pixels without a path, so the buffer's address leads back to the file
    // name; this needs the image to reach detectAndEmbedFaces() with the same buffer. Assigning
    // replaces the name left by an earlier image whose freed memory is used again.
    names_[image.data()] = name;
    return image;
  }
  std::vector<IndexedFaceRecord> detectAndEmbedFaces(const Image& image, int minFacePixels,
                                                     const std::optional<fsys::path>&) const override {
    EXPECT_EQ(minFacePixels, 32);
    std::string name;
    {
      std::lock_guard guard(lock_);
      // at() throws for an image that did not come from load(). The count goes up before the
      // scripted failure, so failed detections are counted as well.
      name = names_.at(image.data());
      ++detections_;
    }
    if (failing.contains(name)) throw FaceEmbedderError::inferenceFailed("scripted");
    return faces.at(name);
  }

  std::vector<std::pair<std::string, int>> loads() const {
    std::lock_guard guard(lock_);
    return loads_;
  }
  int detections() const {
    std::lock_guard guard(lock_);
    return detections_;
  }
  int maxActive() const {
    std::lock_guard guard(lock_);
    return maxActive_;
  }

 private:
  mutable std::mutex lock_;
  mutable std::map<const std::uint8_t*, std::string> names_;
  mutable std::vector<std::pair<std::string, int>> loads_;
  mutable int detections_ = 0;
  mutable int active_ = 0;
  mutable int maxActive_ = 0;
};

void touch(const fsys::path& path, const std::string& bytes = "photo") {
  fsys::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Members are initialised in this order, so dir has to stay first: the paths below are built from
// it. Each test gets a fixture of its own, and with it a fresh temporary folder and an unscripted
// reader.
struct GroupFixture : ::testing::Test {
  TempDir dir;
  fsys::path group = dir.path() / "Team";
  fsys::path avatars = dir.path() / "avatars";
  std::string indexPath = (dir.path() / "index" / "faces.plist").string();
  ScriptedReader reader;

  GroupLibraryResult load(MultiFacePolicy policy = MultiFacePolicy::prominentOnly, bool useCache = false,
                          const FaceProfileStore::GroupProgress& progress = {}) {
    return FaceProfileStore::loadGroupLibrary(group.string(), reader, avatars, std::nullopt, policy, useCache,
                                              indexPath, progress);
  }
  fsys::path groupAvatars(MultiFacePolicy policy) const {
    return avatars / (FaceProfileStore::stableSlug(group.string()) + "_" + std::string(json::caseName(policy)));
  }
};

std::vector<std::string> namesOf(const GroupLibraryResult& r) {
  std::vector<std::string> names;
  for (const auto& m : r.members) names.push_back(m.name);
  return names;
}

// The tree of the member rules: subfolders at any depth, an empty one, numbers and letter case in
// the order, loose images, hidden names, a photo that cannot be read, a photo of three, and links
// that must not be followed.
struct TreeFixture : GroupFixture {
  void SetUp() override {
    touch(group / "A" / "x" / "2.jpg");
    touch(group / "A" / "y" / "1.jpg");
    touch(group / "A" / "notes.txt");
    touch(group / "A" / ".skipped.jpg");
    // Without photos, B is no member and takes no position either: the loose c.jpg is 5, right
    // after 9, 10, A, Anna and bob (0 to 4), which makes crowd 7.
    fsys::create_directories(group / "B");
    touch(group / "9" / "nine.jpg");
    touch(group / "10" / "ten.jpg");
    touch(group / "Anna" / "anna.heic");
    touch(group / "bob" / "bob.jpg");
    touch(group / "c.jpg");
    touch(group / "d.PNG");
    touch(group / ".hidden.jpg");
    touch(group / ".Hidden" / "h.jpg");
    touch(group / "corrupt.jpg", "not an image");
    touch(group / "crowd.jpg");
    touch(dir.path() / "outside" / "out.jpg");
    fsys::create_directory_symlink(dir.path() / "outside", group / "Linked");
    fsys::create_symlink(dir.path() / "outside" / "out.jpg", group / "A" / "x" / "0.jpg");
    fsys::create_symlink(dir.path() / "outside" / "out.jpg", group / "e.jpg");

    // The hidden photos and the target of the links are given faces too, so that opening one under
    // its own name would add a face rather than look like an unreadable file.
    reader.faces = {{"1.jpg", {face(axis(0))}},    {"2.jpg", {face(axis(0))}},   {"nine.jpg", {face(axis(1))}},
                    {"ten.jpg", {face(axis(2))}},  {"anna.heic", {face(axis(3))}}, {"bob.jpg", {face(axis(4))}},
                    {"c.jpg", {face(axis(5))}},    {"d.PNG", {face(axis(6))}},   {"out.jpg", {face(axis(7))}},
                    {"h.jpg", {face(axis(8))}},    {".hidden.jpg", {face(axis(9))}},
                    // Three faces; the large one near the centre is the person.
                    {"crowd.jpg",
                     {face(axis(10), {0.02, 0.1, 0.15, 0.15}), face(axis(11), {0.35, 0.3, 0.3, 0.3}),
                      face(axis(12), {0.8, 0.1, 0.15, 0.15})}}};
  }
};

TEST_F(TreeFixture, MembersComeInTheFileBrowsersOrderThenTheLooseImages) {
  std::mutex lock;
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> calls;
  const GroupLibraryResult r = load(MultiFacePolicy::prominentOnly, false,
                                    [&](std::int64_t done, std::int64_t total, const std::string& name) {
                                      std::lock_guard guard(lock);
                                      calls.emplace_back(done, total, name);
                                    });
  EXPECT_EQ(r.folderPath, group.string());
  EXPECT_EQ(r.groupName, "Team");
  // 9 comes before 10 because digits are compared by value; as plain text 10 would be first.
  // corrupt has no usable photo and B has none at all, so neither is listed.
  EXPECT_EQ(namesOf(r), (std::vector<std::string>{"9", "10", "A", "Anna", "bob", "c", "crowd", "d"}));
  const GroupMemberInfo& a = r.members[2];
  EXPECT_EQ(a.id, "gm_2_" + FaceProfileStore::stableSlug("A"));
  // By file name alone, whatever the subfolder; the link 0.jpg and the hidden file are not there.
  EXPECT_EQ(a.sourcePaths, (std::vector<std::string>{(group / "A" / "y" / "1.jpg").string(),
                                                     (group / "A" / "x" / "2.jpg").string()}));
  EXPECT_EQ(a.sampleCount, 2);
  EXPECT_EQ(a.faceCountInRefs, 2);
  EXPECT_EQ(a.embeddings.size(), 2u);
  EXPECT_FALSE(a.splitEmbeddings);
  EXPECT_EQ(a.oddCount, 0);
  // Positions count every member, also one left out: corrupt is 6, so crowd is 7 and d is 8.
  EXPECT_EQ(r.members[6].id, "gm_7_" + FaceProfileStore::stableSlug("crowd"));
  EXPECT_EQ(r.members[7].id, "gm_8_" + FaceProfileStore::stableSlug("d"));

  // Warnings follow the members' positions although the workers finish in any order. A loose image
  // is labelled as if it lay in a folder of its name, hence corrupt/corrupt.jpg.
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "Không đọc được ảnh mẫu: corrupt/corrupt.jpg",
                            "Mã 'corrupt' chưa có ảnh mẫu khuôn mặt hợp lệ.",
                            "crowd/crowd.jpg có 3 mặt — đã tự chọn mặt nổi bật nhất.",
                        }));

  // Nothing behind a link and nothing hidden was opened.
  for (const auto& [path, size] : reader.loads()) {
    EXPECT_EQ(path.find("out.jpg"), std::string::npos) << path;
    // Leaving off the first letter matches both .hidden.jpg and the folder .Hidden.
    EXPECT_EQ(path.find("idden"), std::string::npos) << path;
    EXPECT_EQ(size, 1600) << path;
  }

  // One progress call per member (corrupt included), from the workers, in any order.
  ASSERT_EQ(calls.size(), 9u);
  std::set<std::int64_t> done;
  std::set<std::string> names;
  for (const auto& [d, total, name] : calls) {
    EXPECT_EQ(total, 9);
    done.insert(d);
    names.insert(name);
  }
  EXPECT_EQ(done, (std::set<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(names.contains("corrupt"));
}

TEST_F(TreeFixture, APhotoOfThreeGivesItsMostProminentFaceOrAllOfThem) {
  const GroupLibraryResult prominent = load(MultiFacePolicy::prominentOnly);
  const GroupMemberInfo& one = prominent.members[6];
  ASSERT_EQ(one.name, "crowd");
  // The middle box covers 0.3 x 0.3 = 0.09 of the photo, the outer two 0.15 x 0.15 = 0.0225 each,
  // and it also lies nearest the centre.
  EXPECT_EQ(one.embeddings, std::vector<std::vector<float>>{axis(11)});
  const fsys::path crops = groupAvatars(MultiFacePolicy::prominentOnly) / "m_7";
  // The chosen face was second in the photo, yet its crop is 0_0: the second number counts the
  // faces that are kept.
  EXPECT_EQ(one.sampleAvatarPaths, std::vector<std::string>{(crops / "0_0.jpg").string()});
  EXPECT_EQ(one.avatarPath, (crops / "0_0.jpg").string());
  EXPECT_EQ(readFile(one.avatarPath).substr(0, 2), "\xff\xd8");

  const GroupLibraryResult all = load(MultiFacePolicy::allFaces);
  const GroupMemberInfo& three = all.members[6];
  EXPECT_EQ(three.embeddings, (std::vector<std::vector<float>>{axis(10), axis(11), axis(12)}));
  const fsys::path allCrops = groupAvatars(MultiFacePolicy::allFaces) / "m_7";
  EXPECT_EQ(three.sampleAvatarPaths, (std::vector<std::string>{(allCrops / "0_0.jpg").string(),
                                                               (allCrops / "0_1.jpg").string(),
                                                               (allCrops / "0_2.jpg").string()}));
  for (const auto& p : three.sampleAvatarPaths) EXPECT_TRUE(fsys::exists(p)) << p;
  EXPECT_EQ(three.sampleCount, 3);
  EXPECT_EQ(three.faceCountInRefs, 3);
  EXPECT_TRUE(three.splitEmbeddings);
  EXPECT_EQ(all.warnings, (std::vector<std::string>{"Không đọc được ảnh mẫu: corrupt/corrupt.jpg",
                                                    "Mã 'corrupt' chưa có ảnh mẫu khuôn mặt hợp lệ."}));
  // The two policies keep their crops apart.
  EXPECT_TRUE(fsys::exists(crops / "0_0.jpg"));
}

TEST_F(TreeFixture, LoadingAgainReplacesTheGroupsEarlierCrops) {
  load();
  // No member of this tree has position 40, so writing new crops cannot replace this file; it goes
  // away only if the group's earlier crops are cleared.
  const fsys::path stale = groupAvatars(MultiFacePolicy::prominentOnly) / "m_40" / "0_0.jpg";
  touch(stale);
  load();
  EXPECT_FALSE(fsys::exists(stale));
  EXPECT_TRUE(fsys::exists(groupAvatars(MultiFacePolicy::prominentOnly) / "m_0" / "0_0.jpg"));
}

TEST_F(GroupFixture, PhotoWarningsComeInFileOrderAndAMemberWithoutFacesIsLeftOut) {
  touch(group / "Lan" / "1.jpg");  // cannot be read
  touch(group / "Lan" / "2.jpg");  // no face
  touch(group / "Lan" / "3.jpg");  // detection fails
  // The script goes by file name alone, so this cannot be called 1.jpg as well: that name has to
  // stay unreadable for Lan.
  touch(group / "Minh" / "1b.jpg");
  touch(group / "Anna.jpg");  // a loose photo that cannot be read is labelled with its name twice
  reader.faces = {{"2.jpg", {}}, {"1b.jpg", {face(axis(0))}}};
  reader.failing = {"3.jpg"};
  const GroupLibraryResult r = load();
  EXPECT_EQ(namesOf(r), std::vector<std::string>{"Minh"});
  EXPECT_EQ(r.members[0].id, "gm_1_" + FaceProfileStore::stableSlug("Minh"));
  // A detection that throws is reported with the same words as one that finds no face.
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "Không đọc được ảnh mẫu: Lan/1.jpg",
                            "Không thấy khuôn mặt trong: Lan/2.jpg",
                            "Không thấy khuôn mặt trong: Lan/3.jpg",
                            "Mã 'Lan' chưa có ảnh mẫu khuôn mặt hợp lệ.",
                            "Không đọc được ảnh mẫu: Anna/Anna.jpg",
                            "Mã 'Anna' chưa có ảnh mẫu khuôn mặt hợp lệ.",
                        }));
}

TEST_F(GroupFixture, AModelThatDoesNotLoadIsNoErrorOfItsOwn) {
  touch(group / "p.jpg");
  // ensureModelLoaded() now throws modelNotFound, but loadGroupLibrary() does not pass it on; the
  // result shows only the warnings of the photo and its member.
  reader.modelFails = true;
  reader.failing = {"p.jpg"};  // as the embedder then fails on every face
  const GroupLibraryResult r = load();
  EXPECT_TRUE(r.members.empty());
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Không thấy khuôn mặt trong: p/p.jpg",
                                                  "Mã 'p' chưa có ảnh mẫu khuôn mặt hợp lệ."}));
}

TEST_F(GroupFixture, ReferencePhotosOfSomebodyElseAreCounted) {
  touch(group / "Mai" / "1.jpg");
  touch(group / "Mai" / "2.jpg");
  touch(group / "Mai" / "3.jpg");
  touch(group / "Solo.jpg");
  std::vector<float> close = axis(0);
  // Normalised, (1, 0.1) has cosine 1 / sqrt(1.01), about 0.995, with 1.jpg, while 3.jpg has 0
  // with both; so 3.jpg is the odd one.
  close[1] = 0.1f;
  reader.faces = {{"1.jpg", {face(axis(0))}}, {"2.jpg", {face(FaceEmbedder::l2Normalize(close))}},
                  {"3.jpg", {face(axis(5))}}, {"Solo.jpg", {face(axis(7))}}};
  GroupLibraryResult r = load();
  ASSERT_EQ(namesOf(r), (std::vector<std::string>{"Mai", "Solo"}));
  EXPECT_EQ(r.members[0].oddCount, 1);
  EXPECT_EQ(r.members[1].oddCount, 0);  // one photo
  EXPECT_EQ(r.warnings, std::vector<std::string>{"Thành viên 'Mai' có 1 ảnh mẫu nghi là người khác."});

  r = load(MultiFacePolicy::allFaces);
  EXPECT_EQ(r.members[0].oddCount, 0);
  EXPECT_TRUE(r.warnings.empty());
}

TEST_F(GroupFixture, LookAlikeMembersAreWarnedFromSixtyTwoPercent) {
  touch(group / "X.jpg");
  touch(group / "Y.jpg");
  // Builds a unit vector whose dot product with axis(0) is s: for 0.62 the second part is sqrt(1 -
  // 0.3844), about 0.785. s has to lie between -1 and 1, or the root is not a number.
  auto withSimilarity = [](float s) {
    std::vector<float> e(kDims, 0.0f);
    e[0] = s;
    e[1] = std::sqrt(1 - s * s);
    return e;
  };
  struct Case {
    float similarity;
    MultiFacePolicy policy;
    std::vector<std::string> warnings;
  };
  // 0.6199 would also print as 62%, so its empty list shows that the limit is applied to the
  // similarity itself and not to the rounded figure. At 0.99 the allFaces policy still gives no
  // warning.
  const Case cases[] = {
      {0.62f, MultiFacePolicy::prominentOnly,
       {"Cảnh báo: 'X' và 'Y' có khuôn mặt rất giống nhau (62%)."}},
      {0.6199f, MultiFacePolicy::prominentOnly, {}},
      {0.875f, MultiFacePolicy::prominentOnly,  // 87.5 rounds away from zero
       {"Cảnh báo: 'X' và 'Y' có khuôn mặt rất giống nhau (88%)."}},
      {0.99f, MultiFacePolicy::allFaces, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.similarity);
    // The limit is a double, and 0.62f is a shade above 0.62 once widened. The assertion checks
    // that normalising the vectors has not pushed a case over to the other side, so a failure
    // there points at the vectors and not at the warnings.
    const std::vector<float> y = withSimilarity(c.similarity);
    // The centres the library compares are the members' own vectors here.
    ASSERT_EQ(FaceEmbedder::cosineSimilarity(FaceEmbedder::centroidUnitVector({axis(0)}),
                                             FaceEmbedder::centroidUnitVector({y})) >= 0.62,
              c.similarity >= 0.62f);
    reader.faces = {{"X.jpg", {face(axis(0))}}, {"Y.jpg", {face(y)}}};
    EXPECT_EQ(load(c.policy).warnings, c.warnings);
  }
}

TEST_F(GroupFixture, TheFaceIndexAnswersRepeatedLoads) {
  touch(group / "Lan" / "1.jpg");
  touch(group / "Lan" / "2.jpg");
  touch(group / "Minh.jpg");
  reader.faces = {{"1.jpg", {face(axis(0))}}, {"2.jpg", {face(axis(0))}}, {"Minh.jpg", {face(axis(3))}}};

  const GroupLibraryResult first = load(MultiFacePolicy::prominentOnly, true);
  EXPECT_EQ(reader.detections(), 3);
  ASSERT_TRUE(fsys::exists(indexPath));
  // An analysed photo without faces counts as no answer: 2.jpg is looked at again.
  {
    // This second cache object writes to the same file, so save() has to come before the next
    // load, which reads the index from disk. The store() call replaces the faces recorded for
    // 2.jpg with none; fileStat() can be dereferenced because the photo exists.
    FaceEmbeddingCache index(fsys::path{indexPath});
    const std::string p = (group / "Lan" / "2.jpg").string();
    index.store(p, 400, 300, {}, *FaceEmbeddingCache::fileStat(p), FaceEmbedder::modelVersion);
    index.save();
  }
  const int loadsBefore = static_cast<int>(reader.loads().size());
  const GroupLibraryResult second = load(MultiFacePolicy::prominentOnly, true);
  EXPECT_EQ(reader.detections(), 4);
  EXPECT_EQ(second.members[0].embeddings, first.members[0].embeddings);
  EXPECT_EQ(second.members[0].sampleAvatarPaths, first.members[0].sampleAvatarPaths);
  for (const auto& p : second.members[0].sampleAvatarPaths) EXPECT_TRUE(fsys::exists(p)) << p;
  // The two index hits were loaded small, for their crops only; the miss at the detection size.
  std::multiset<int> sizes;
  const auto loads = reader.loads();
  for (std::size_t i = static_cast<std::size_t>(loadsBefore); i < loads.size(); ++i) sizes.insert(loads[i].second);
  // A multiset, because the workers load in any order and 640 has to be counted twice.
  EXPECT_EQ(sizes, (std::multiset<int>{640, 640, 1600}));

  // Without the index nothing is read or written there.
  fsys::remove(indexPath);
  load(MultiFacePolicy::prominentOnly, false);
  EXPECT_FALSE(fsys::exists(indexPath));
  EXPECT_EQ(reader.detections(), 7);
}

TEST_F(GroupFixture, MembersRunOnAtMostFourWorkers) {
  for (int i = 0; i < 12; ++i) {
    touch(group / ("M" + std::to_string(i) + ".jpg"));
    reader.faces["M" + std::to_string(i) + ".jpg"] = {face(axis(static_cast<std::size_t>(i)))};
  }
  // Long enough for loads on different workers to overlap; without a delay maxActive() could stay
  // at 1 even with four workers.
  reader.loadDelay = std::chrono::milliseconds(20);
  const GroupLibraryResult r = load();
  EXPECT_EQ(r.members.size(), 12u);
  EXPECT_LE(reader.maxActive(), 4);
  // hardware_concurrency() may return 0 when the number is unknown; the lower bound is then
  // skipped, as on one core.
  if (std::thread::hardware_concurrency() >= 2) {
    EXPECT_GE(reader.maxActive(), 2);
  }
}

TEST_F(GroupFixture, OnlyAFolderIsAGroup) {
  touch(dir.path() / "file.jpg");
  for (const std::string& path : {(dir.path() / "file.jpg").string(), (dir.path() / "missing").string()}) {
    SCOPED_TRACE(path);
    try {
      FaceProfileStore::loadGroupLibrary(path, reader, avatars, std::nullopt);
      ADD_FAILURE() << "no error";
    } catch (const FaceProfileStoreError& e) {
      EXPECT_EQ(e.kind(), FaceProfileStoreError::Kind::folderNotFound);
      EXPECT_EQ(e.what(), "Không tìm thấy thư mục '" + path + "'.");
    }
  }
  // A folder that exists but is empty is a group without members: no exception and no warning.
  fsys::create_directories(group);
  const GroupLibraryResult empty = load();
  EXPECT_TRUE(empty.members.empty());
  EXPECT_TRUE(empty.warnings.empty());
}

TEST(GroupLibraryProminence, TheLargestCentralFaceWinsAndTheFirstOfEquals) {
  struct Case {
    const char* label;
    std::vector<NormalizedFaceBox> boxes;
    std::size_t expected;
  };
  // Boxes are given as x, y, width, height. In the last case the outer face has area 0.0484
  // against 0.04, but its centre is (0.89, 0.89) while the other's is (0.5, 0.48).
  const Case cases[] = {
      {"larger wins", {{0.4, 0.4, 0.1, 0.1}, {0.4, 0.4, 0.2, 0.2}}, 1},
      // Mirror images about the centre line, in binary fractions so that both weigh exactly alike.
      {"equal: the first", {{0.0, 0.0, 0.25, 0.25}, {0.75, 0.0, 0.25, 0.25}}, 0},
      // Same size: the one nearer (0.5, 0.48) wins.
      {"central wins", {{0.0, 0.0, 0.2, 0.2}, {0.4, 0.38, 0.2, 0.2}}, 1},
      // A slightly larger face far off the centre loses to a central one.
      {"centre over size", {{0.4, 0.38, 0.2, 0.2}, {0.78, 0.78, 0.22, 0.22}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<IndexedFaceRecord> faces;
    for (const auto& b : c.boxes) faces.push_back(face(axis(faces.size()), b));
    // Comparing addresses shows which element was picked and needs the function to return a
    // reference into faces rather than a copy.
    EXPECT_EQ(&FaceProfileStore::pickMostProminentFace(faces), &faces[c.expected]);
  }
}

}  // namespace
}  // namespace veltrim
