// The saved face profiles on disk: the name and sample rules with their messages, saving again in
// place, renames and deletes, ids that are not the store's own, a manifest that cannot be read,
// and a failed save that must leave the earlier profile whole. And the store's static services.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "facesearch/FaceProfileStore.h"
#include "platform/fs/FileError.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

namespace fsys = std::filesystem;
using testing::readFile;
using testing::TempDir;
using Kind = FaceProfileStoreError::Kind;

// A clock the test moves by hand, so that a new createdAt can be told from the old one.
struct ManualClock {
  // The lambda made by clock() copies this pointer, not the number behind it, so a later
  // `*time.seconds += 60` in a test also moves the clock of a store that is already built.
  std::shared_ptr<std::int64_t> seconds = std::make_shared<std::int64_t>(1'700'000'000);
  FaceProfileStore::Clock clock() const {
    // The extra 999 ms tell cutting from rounding: 1'700'000'000.999 s must be saved as
    // 1'700'000'000, where rounding would give 1'700'000'001.
    return [s = seconds] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(*s * 1000 + 999)); };
  }
};

// An ofstream does not create missing folders, so the parents are made first. The temporary stream
// closes at the end of its statement, so the bytes are written out when this returns.
void writeAt(const fsys::path& path, const std::string& bytes) {
  fsys::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The default embedding has length 5 and so the exact-looking unit form {0.6, 0.8}; tests that are
// not about embeddings can leave it out.
ProfileSampleInput sample(std::string bytes, std::vector<float> embedding = {3, 4}) {
  return {std::move(bytes), std::move(embedding)};
}

// Members are built in the order declared: `root` needs `dir`, and `store` needs both `root` and
// `time`, so they must not be reordered. Nothing here creates `root`; some tests rely on it being
// absent until the first write.
struct StoreFixture : ::testing::Test {
  TempDir dir;
  fsys::path root = dir.path() / "Profiles";
  ManualClock time;
  FaceProfileStore store{root, time.clock()};

  // Gives the raw text, so that comparing two readings also shows a rewrite that changes only
  // order or layout.
  std::string manifest() const { return readFile((root / "profiles.json").string()); }
  fsys::path avatars(const std::string& id) const { return root / "avatars" / id; }
};

// Runs the call and hands back the exception by value, so that its kind and its message can both
// be checked, which EXPECT_THROW does not allow. An exception of another type is not caught and
// fails the test by itself.
template <class F>
FaceProfileStoreError storeError(F&& call) {
  try {
    call();
  } catch (const FaceProfileStoreError& e) {
    return e;
  }
  // ADD_FAILURE records the failure and carries on, so something must still be returned. The error
  // below is only a filler; the test has failed by then, even if the caller happened to expect
  // emptyName.
  ADD_FAILURE() << "no FaceProfileStoreError";
  return FaceProfileStoreError::emptyName();
}

TEST_F(StoreFixture, NamesAndSamplesAreCheckedWithTheirMessages) {
  // These two are what the duplicate rows below collide with. The first is saved with blanks
  // around it and must be listed as "anna".
  store.saveProfile(" anna \n", {sample("a")});
  store.saveProfile("Đức", {sample("d")});
  struct Case {
    const char* label;
    std::string name;
    std::size_t samples;
    Kind kind;
    std::string message;
  };
  // The first row breaks two rules and pins their order: the name is checked before the samples.
  // Names are compared trimmed and without regard to case, beyond ASCII too, while the message
  // quotes the trimmed name as it was typed: "  đức " is refused as 'đức', not as the stored
  // 'Đức'.
  const Case cases[] = {
      {"blank name, no samples", " \n\t\r ", 0, Kind::emptyName, "Vui lòng nhập tên hồ sơ."},
      {"no-break and ideographic spaces", "\u00a0\u3000", 1, Kind::emptyName, "Vui lòng nhập tên hồ sơ."},
      {"good name, no samples", "Bob", 0, Kind::emptySamples, "Cần ít nhất 1 ảnh mẫu có khuôn mặt."},
      {"other case of a trimmed name", "Anna", 1, Kind::duplicateName, "Đã có hồ sơ mang tên 'Anna'."},
      {"Vietnamese lower case", "  đức ", 1, Kind::duplicateName, "Đã có hồ sơ mang tên 'đức'."},
      {"Vietnamese upper case", "ĐỨC", 1, Kind::duplicateName, "Đã có hồ sơ mang tên 'ĐỨC'."},
  };
  const std::string before = manifest();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<ProfileSampleInput> samples(c.samples, sample("x"));
    const FaceProfileStoreError e = storeError([&] { store.saveProfile(c.name, samples); });
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.what(), c.message);
  }
  EXPECT_EQ(manifest(), before);
  ASSERT_EQ(store.listProfiles().size(), 2u);
  EXPECT_EQ(store.listProfiles()[0].name, "anna");
  // Only the two saved profiles have crop folders: the refused saves left nothing behind.
  EXPECT_EQ(std::distance(fsys::directory_iterator(root / "avatars"), fsys::directory_iterator()), 2);
}

TEST_F(StoreFixture, ChecksComeBeforeAnythingIsWritten) {
  EXPECT_THROW(store.saveProfile(" ", {}), FaceProfileStoreError);
  EXPECT_THROW(store.saveProfile("A", {}), FaceProfileStoreError);
  // The id has the right form but belongs to no profile, so the refusal must come from the lookup,
  // which may not create the folder either.
  EXPECT_THROW(store.renameProfile("pf_0123456789ab", "A"), FaceProfileStoreError);
  EXPECT_TRUE(store.listProfiles().empty());
  // Neither the three refusals nor the listing just above may create the root folder.
  EXPECT_FALSE(fsys::exists(root));
}

TEST_F(StoreFixture, OneSampleIsSavedAsItsCropAndUnitEmbedding) {
  // The space after \xd8 matters: a "c" directly behind it would be read as one more hex digit of
  // the escape. The bytes are no real image, so the store has to keep them as given.
  const SavedFaceProfile p = store.saveProfile("  Chị Hoa\n", {sample("\xff\xd8 crop bytes", {3, 4})});
  // Three characters of "pf_" and twelve more, as in "pf_0123456789ab".
  ASSERT_EQ(p.id.size(), 15u);
  EXPECT_TRUE(FaceProfileStore::isProfileId(p.id)) << p.id;
  EXPECT_EQ(p.name, "Chị Hoa");
  EXPECT_EQ(p.createdAt, 1'700'000'000);  // the fraction of the second is dropped
  const std::string crop = (avatars(p.id) / "0.jpg").string();
  // The avatar is the crop of the first sample; crops are numbered from 0 in the order of the
  // samples.
  EXPECT_EQ(p.avatarPath, crop);
  EXPECT_EQ(p.sampleAvatarPaths, std::vector<std::string>{crop});
  EXPECT_EQ(readFile(crop), "\xff\xd8 crop bytes");
  ASSERT_EQ(p.embeddings.size(), 1u);
  // {3, 4} has length 5, so it is stored as 3/5 and 4/5.
  EXPECT_FLOAT_EQ(p.embeddings[0][0], 0.6f);
  EXPECT_FLOAT_EQ(p.embeddings[0][1], 0.8f);
  EXPECT_EQ(p.oddCount, 0);

  // Pretty-printed with sorted keys, and read back whole.
  const std::string text = manifest();
  EXPECT_NE(text.find('\n'), std::string::npos);
  EXPECT_LT(text.find("\"avatarPath\""), text.find("\"createdAt\""));
  EXPECT_LT(text.find("\"name\""), text.find("\"oddCount\""));
  const auto listed = store.listProfiles();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, p.id);
  EXPECT_EQ(listed[0].sampleAvatarPaths, p.sampleAvatarPaths);
  // This is an exact comparison of floats: the manifest has to hold enough digits for them to come
  // back unchanged.
  EXPECT_EQ(listed[0].embeddings, p.embeddings);
  EXPECT_EQ(fsys::directory_iterator(root / "avatars")->path().filename(), p.id);  // nothing else there
}

TEST_F(StoreFixture, OddSamplesAreCounted) {
  // The first two embeddings point almost the same way (cosine about 0.995), while the third is at
  // a right angle to both, so only that one counts as odd.
  const SavedFaceProfile p =
      store.saveProfile("Mai", {sample("a", {1, 0, 0}), sample("b", {0.99f, 0.1f, 0}), sample("c", {0, 0, 1})});
  EXPECT_EQ(p.oddCount, 1);
  // An odd sample is counted but not dropped: the third one still has its crop.
  EXPECT_EQ(p.sampleAvatarPaths.back(), (avatars(p.id) / "2.jpg").string());
}

TEST_F(StoreFixture, SavingAgainWithTheIdReplacesTheProfileInPlace) {
  // Two crops now and one in the second save, so that a leftover 1.jpg would show.
  const SavedFaceProfile first = store.saveProfile("Anna", {sample("old 0"), sample("old 1")});
  const SavedFaceProfile other = store.saveProfile("Bob", {sample("bob")});
  *time.seconds += 60;
  // "anna" equals the stored "Anna" once case is ignored, but a profile is not a duplicate of
  // itself.
  const SavedFaceProfile again = store.saveProfile("anna", {sample("new 0", {0, 2})}, first.id);

  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.name, "anna");
  // Saving again sets a new creation time, whereas a rename keeps the old one.
  EXPECT_EQ(again.createdAt, first.createdAt + 60);
  const auto listed = store.listProfiles();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, first.id);  // in place, not moved to the end
  // {0, 2} has length 2 and is stored as {0, 1}.
  EXPECT_EQ(listed[0].embeddings, (std::vector<std::vector<float>>{{0, 1}}));
  EXPECT_EQ(listed[1].id, other.id);
  EXPECT_EQ(readFile((avatars(first.id) / "0.jpg").string()), "new 0");
  EXPECT_FALSE(fsys::exists(avatars(first.id) / "1.jpg"));
  // Nothing but the two profiles' folders is left in "avatars" (no staging, no earlier crops).
  std::set<std::string> names;
  for (const auto& entry : fsys::directory_iterator(root / "avatars")) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{first.id, other.id}));
}

TEST_F(StoreFixture, SavingWithAnIdNoProfileHasAppendsIt) {
  store.saveProfile("Anna", {sample("a")});
  // An id of the right form that is not in use is taken as given and not refused; an id of another
  // form is answered with profileNotFound.
  const SavedFaceProfile p = store.saveProfile("Bob", {sample("b")}, std::string("pf_00000000abcd"));
  EXPECT_EQ(p.id, "pf_00000000abcd");
  ASSERT_EQ(store.listProfiles().size(), 2u);
  EXPECT_EQ(store.listProfiles()[1].id, "pf_00000000abcd");
}

TEST_F(StoreFixture, RenamesKeepEverythingButTheName) {
  const SavedFaceProfile anna = store.saveProfile("Anna", {sample("a")});
  store.saveProfile("Bob", {sample("b")});
  *time.seconds += 60;

  // Another spelling of the profile's own name is allowed, and the blanks around it are trimmed as
  // in a save.
  const SavedFaceProfile renamed = store.renameProfile(anna.id, "  ANNA ");
  EXPECT_EQ(renamed.name, "ANNA");
  // The clock has moved on by 60 seconds, so a createdAt taken afresh would differ here.
  EXPECT_EQ(renamed.createdAt, anna.createdAt);
  EXPECT_EQ(renamed.sampleAvatarPaths, anna.sampleAvatarPaths);
  EXPECT_EQ(store.listProfiles()[0].name, "ANNA");

  const std::string before = manifest();
  FaceProfileStoreError e = storeError([&] { store.renameProfile(anna.id, "bOB"); });
  EXPECT_EQ(e.kind(), Kind::duplicateName);
  // With a std::string on one side the text is compared; two C strings would be compared by
  // address.
  EXPECT_EQ(e.what(), std::string("Đã có hồ sơ mang tên 'bOB'."));
  e = storeError([&] { store.renameProfile("pf_000000000000", "Carl"); });
  EXPECT_EQ(e.kind(), Kind::profileNotFound);
  EXPECT_EQ(e.what(), std::string("Không tìm thấy hồ sơ 'pf_000000000000'."));
  e = storeError([&] { store.renameProfile(anna.id, "\n"); });
  EXPECT_EQ(e.kind(), Kind::emptyName);
  EXPECT_EQ(manifest(), before);
}

TEST_F(StoreFixture, DeletesRemoveTheEntryAndTheCrops) {
  const SavedFaceProfile anna = store.saveProfile("Anna", {sample("a")});
  const SavedFaceProfile bob = store.saveProfile("Bob", {sample("b")});
  store.saveProfile("Carl", {sample("c")});
  // The middle one of three goes, so that the check below also shows the order of the others being
  // kept.
  store.deleteProfile(bob.id);
  const auto listed = store.listProfiles();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "Anna");
  EXPECT_EQ(listed[1].name, "Carl");
  EXPECT_FALSE(fsys::exists(avatars(bob.id)));
  EXPECT_TRUE(fsys::exists(avatars(anna.id) / "0.jpg"));

  // An id no profile has: the manifest is written back unchanged.
  const std::string before = manifest();
  store.deleteProfile("pf_000000000000");
  EXPECT_EQ(manifest(), before);
}

TEST_F(StoreFixture, WithoutAManifestListingCreatesNothingAndADeleteWritesAnEmptyOne) {
  EXPECT_TRUE(store.listProfiles().empty());
  EXPECT_FALSE(fsys::exists(root));
  store.deleteProfile("pf_000000000000");
  // Parsed before comparing, so the layout of an empty array does not matter. Unlike a listing, a
  // delete does create the root folder and the manifest.
  EXPECT_EQ(json::parse(manifest()), json::Json::array());
}

// Ids come from the page. Only the store's own form may reach a path: "" would name the avatars
// folder itself, ".." the root with the manifest, "../x" a folder outside.
TEST_F(StoreFixture, IdsNotOfTheStoresFormTouchNothing) {
  const SavedFaceProfile anna = store.saveProfile("Anna", {sample("a")});
  // The sentinels stand where an id joined to the avatars folder unchecked would lead: "" and "."
  // to that folder, ".." to the root, "../../x" to x beside the root, "a/b" and "x" to folders
  // inside avatars.
  const std::vector<std::string> sentinels = {
      dir.write("Profiles/avatars/sentinel", "s"), dir.write("Profiles/sentinel", "s"), dir.write("x/sentinel", "s"),
      dir.write("Profiles/avatars/a/b/sentinel", "s"), dir.write("Profiles/avatars/x/sentinel", "s")};
  const std::string before = manifest();
  // Some of these miss the form by one detail: upper-case letters, eleven or thirteen characters
  // after the prefix. "pf_../../../../" even has the right prefix and the right length of 15, so
  // only a check of the characters themselves refuses it.
  for (const std::string id : {"", ".", "..", "../x", "../../x", "a/b", "/", "pf_0123456789AB", "pf_0123456789a",
                               "pf_0123456789abc", "pf_../../../../", "PF_0123456789ab", "x"}) {
    SCOPED_TRACE("id '" + id + "'");
    // Deleting such an id is silently ignored, while a rename or a save with it reports
    // profileNotFound.
    EXPECT_NO_THROW(store.deleteProfile(id));
    FaceProfileStoreError e = storeError([&] { store.renameProfile(id, "Bob"); });
    EXPECT_EQ(e.kind(), Kind::profileNotFound);
    EXPECT_EQ(e.what(), "Không tìm thấy hồ sơ '" + id + "'.");
    // The name and the sample are valid, so the id alone is the reason for the refusal.
    e = storeError([&] { store.saveProfile("Bob", {sample("b")}, id); });
    EXPECT_EQ(e.kind(), Kind::profileNotFound);
  }
  for (const std::string& s : sentinels) EXPECT_TRUE(fsys::exists(s)) << s;
  EXPECT_EQ(manifest(), before);
  EXPECT_TRUE(fsys::exists(anna.avatarPath));
}

// A manifest that cannot be read may still hold the user's profiles: it lists as none, and no
// change is written over it.
TEST(FaceProfileStoreManifest, AnUnreadableManifestIsNeverReplaced) {
  // `plant` puts something unreadable at the manifest's path before the store is built.
  struct Case {
    const char* label;
    std::function<void(const fsys::path&)> plant;
  };
  // The folder is not empty, so a plain remove or a rename over it would fail. The FIFO has no
  // writer: opening one for reading in the ordinary way blocks, so a store that did not look at
  // the file type first would hang here.
  const Case cases[] = {
      {"a folder", [](const fsys::path& m) { fsys::create_directories(m / "inner"); }},
      {"not JSON", [](const fsys::path& m) { writeAt(m, "[{\"id\": \"pf_0123"); }},
      {"an entry without oddCount",
       [](const fsys::path& m) {
         // The entry carries the very id used for the rename and the delete below. One missing key
         // makes the whole manifest unreadable; the entry is not skipped, nor is the key filled
         // in.
         writeAt(m, R"([{"id":"pf_0123456789ab","name":"A","createdAt":1,"avatarPath":"",)"
                             R"("sampleAvatarPaths":[],"embeddings":[]}])");
       }},
      {"a FIFO", [](const fsys::path& m) { testing::makeFifo(m.string()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // Here the temporary folder itself is the store's root, not a "Profiles" folder inside it.
    const fsys::path manifest = dir.path() / "profiles.json";
    c.plant(manifest);
    // Taken after planting and before the store exists, so that it would show a change made by any
    // of the calls below.
    const auto before = testing::folderState(dir.path().string());
    FaceProfileStore store(dir.path());
    EXPECT_TRUE(store.listProfiles().empty());
    // Changes fail with FileError and not with a store error, so a caller can tell a disk problem
    // from a refused name or id.
    EXPECT_THROW(store.saveProfile("Anna", {sample("a")}), fs::FileError);
    EXPECT_THROW(store.renameProfile("pf_0123456789ab", "Anna"), fs::FileError);
    EXPECT_THROW(store.deleteProfile("pf_0123456789ab"), fs::FileError);
    EXPECT_EQ(testing::folderState(dir.path().string()), before);  // no avatars either
    if (fsys::is_directory(manifest)) {
      EXPECT_TRUE(fsys::exists(manifest / "inner"));
    }
  }
}

// The earlier crops go only once the new ones and the manifest naming them are in place.
TEST_F(StoreFixture, AFailedSaveAgainKeepsTheEarlierProfileWhole) {
  const SavedFaceProfile anna = store.saveProfile("Anna", {sample("old 0"), sample("old 1")});
  const std::string before = manifest();
  // Run after both failed saves. The last block does replace the crops, so it has to stay last.
  auto cropsAreTheOldOnes = [&] {
    EXPECT_EQ(readFile((avatars(anna.id) / "0.jpg").string()), "old 0");
    EXPECT_EQ(readFile((avatars(anna.id) / "1.jpg").string()), "old 1");
    EXPECT_EQ(manifest(), before);
  };

  {
    SCOPED_TRACE("the crops cannot be written: a file stands where they are staged");
    // New crops are first written to a folder named after the id plus ".staging". A plain file of
    // that name makes the save fail, and it must not be deleted to make room.
    const std::string blocker = (root / "avatars" / (anna.id + ".staging")).string();
    writeAt(blocker, "not ours");
    EXPECT_THROW(store.saveProfile("Anna", {sample("new 0")}, anna.id), fs::FileError);
    cropsAreTheOldOnes();
    EXPECT_EQ(readFile(blocker), "not ours");
    // Removed so that the next block fails at the manifest and not here again.
    fsys::remove(blocker);
  }
  {
    SCOPED_TRACE("the manifest cannot be written: an embedding that JSON cannot hold");
    // JSON has no NaN. The crop itself can be written, so the failure comes later than in the
    // block above, and the old crops must still be the ones in place.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(store.saveProfile("Anna", {sample("new 0", {nan, 1})}, anna.id), std::exception);
    cropsAreTheOldOnes();
  }
  {
    SCOPED_TRACE("a folder left by an interrupted save is cleared, and the save goes through");
    // A staging folder, unlike a plain file of that name, is cleared away. The sub-folder makes it
    // non-empty, so removing it has to be recursive.
    fsys::create_directories(root / "avatars" / (anna.id + ".staging") / "7.jpg");
    store.saveProfile("Anna", {sample("new 0")}, anna.id);
    EXPECT_EQ(readFile((avatars(anna.id) / "0.jpg").string()), "new 0");
    EXPECT_FALSE(fsys::exists(avatars(anna.id) / "1.jpg"));
    EXPECT_FALSE(fsys::exists(root / "avatars" / (anna.id + ".staging")));
  }
}

// A save reads the manifest, changes the list and writes it back. Two saves that both started from
// the same list would lose one entry, and the count would fall short of 8 * 5 = 40.
TEST_F(StoreFixture, ConcurrentSavesOnOneStoreLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it; the rest may be captured by
    // reference, as the threads are joined before the test ends.
    threads.emplace_back([&, t] {
      // Names such as "P3-4" do not repeat, so no save is refused as a duplicate. An exception
      // leaving a thread would end the whole test program.
      for (int i = 0; i < 5; ++i) store.saveProfile("P" + std::to_string(t) + "-" + std::to_string(i), {sample("x")});
    });
  }
  for (auto& t : threads) t.join();
  const auto listed = store.listProfiles();
  EXPECT_EQ(listed.size(), 40u);
  std::set<std::string> ids;
  for (const auto& p : listed) ids.insert(p.id);
  EXPECT_EQ(ids.size(), 40u);
}

TEST(FaceProfileStoreStatics, StableSlugIsFnv1aInBase36) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "33niihzj4ux45"}, {"abc", "3ij4032qvzk23"}};
  // Fixed values, because a slug must come out the same in another run or build, which std::hash
  // does not promise.
  for (const auto& [text, slug] : cases) EXPECT_EQ(FaceProfileStore::stableSlug(text), slug) << text;
  // Over the UTF-8 bytes: a precomposed letter is another key than its decomposed form.
  EXPECT_NE(FaceProfileStore::stableSlug("\u00e9"), FaceProfileStore::stableSlug("e\u0301"));
  for (const std::string text : {"Đức", "/Volumes/Team A", "x"}) {
    const std::string slug = FaceProfileStore::stableSlug(text);
    // Only digits and lower-case letters, so a slug taken from a path such as "/Volumes/Team A"
    // holds no slash or space.
    EXPECT_EQ(slug.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    EXPECT_NE(slug.front(), '0');
  }
}

TEST(FaceProfileStoreStatics, SupportedImagesByExtension) {
  // Pins the length of the list, so adding or removing an extension means changing this number
  // too.
  EXPECT_EQ(FaceProfileStore::supportedImageExtensions().size(), 18u);
  // Only what follows the last dot counts, in any case: "a.b.tiff" passes and "a.jpg.txt" does
  // not. A name that merely begins with a dot, such as ".jpg", has no extension.
  const std::pair<const char*, bool> cases[] = {
      {"/p/a.jpg", true},   {"/p/a.JPG", true},     {"/p/a.Cr3", true},  {"/p/a.b.tiff", true}, {"/p/a.srw", true},
      {"/p/a.gif", false},  {"/p/README", false},   {"/p/a.", false},    {"/p/.jpg", false},    {"/p/jpg", false},
      {"/p/a.jpg.txt", false}, {"/p/a.heif", true}, {"/p/a.PEF", true},
  };
  for (const auto& [path, supported] : cases) EXPECT_EQ(FaceProfileStore::isSupportedImage(path), supported) << path;
}

TEST(FaceProfileStoreStatics, DefaultFoldersFollowTheXdgVariables) {
  // Puts the variables back in its destructor, so later tests in the same process see the original
  // values however this one ends. An optional tells a variable that was unset from one that was
  // empty; the former has to be unset again. The values are copied into strings because setenv may
  // invalidate what getenv returned.
  struct Restore {
    std::optional<std::string> data, cache;
    Restore() {
      if (const char* v = std::getenv("XDG_DATA_HOME")) data = v;
      if (const char* v = std::getenv("XDG_CACHE_HOME")) cache = v;
    }
    ~Restore() {
      data ? ::setenv("XDG_DATA_HOME", data->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
      cache ? ::setenv("XDG_CACHE_HOME", cache->c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");
    }
  } restore;
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  ::setenv("XDG_CACHE_HOME", "/srv/cache", 1);
  // The folder is worked out from the environment as it is at the call, so the values set just
  // above count.
  EXPECT_EQ(FaceProfileStore::defaultRootDirectory(), fsys::path("/srv/data/Veltrim/FaceProfiles"));
  EXPECT_EQ(FaceProfileStore::defaultGroupAvatarDirectory(), fsys::path("/srv/cache/com.morvane.lr.veltrim/GroupAvatars"));
  // A store built without arguments takes the default root.
  EXPECT_EQ(FaceProfileStore().rootDirectory(), fsys::path("/srv/data/Veltrim/FaceProfiles"));
}

}  // namespace
}  // namespace veltrim
