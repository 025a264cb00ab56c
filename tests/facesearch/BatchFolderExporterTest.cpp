// The folder export: person folder names, straight export of a single group, the existing-folder
// policies, name collisions and RAW twins, files already there, copies that fail, cancel and
// progress.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "facesearch/BatchFolderExporter.h"
#include "platform/crypto/Sha256.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

namespace fsys = std::filesystem;
namespace exporter = BatchFolderExporter;
using testing::readFile;
using testing::TempDir;

// Every name in `folder` (hidden ones too), sorted.
std::set<std::string> namesIn(const fsys::path& folder) {
  // The set drops disk order, so a comparison fails on a missing name and equally on an unexpected
  // extra one, such as a leftover temporary file.
  std::set<std::string> names;
  for (const auto& e : fsys::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// One recorded call of the progress callback. The defaulted equality lets a test compare the whole
// vector, which checks the number of calls, their order and their values in one step.
struct ProgressCall {
  std::int64_t done, total;
  std::string name;
  std::int64_t copied;
  bool operator==(const ProgressCall&) const = default;
};

struct ExportFixture : ::testing::Test {
  TempDir dir;
  // Built from `dir`, so it must stay declared after it: members are initialised in declaration
  // order. The folder itself is not created here; a test that needs it to exist beforehand writes
  // a file under "out/".
  fsys::path dest = dir.path() / "out";
  std::vector<ProgressCall> progress;

  // Empty `bytes` means default content made from the relative path, so a/IMG_1.nef and
  // b/IMG_1.nef differ and a test can tell which one was copied. An empty photo can't be made this
  // way.
  std::string photo(const std::string& relative, const std::string& bytes = "") {
    return dir.write("src/" + relative, bytes.empty() ? "bytes of " + relative : bytes);
  }

  // Calls are appended to `progress` and the vector is never cleared, so a second run in the same
  // test adds to the first one's entries. Check `progress` before running again, or after a run
  // that reported nothing.
  BatchExportResult run(const std::vector<BatchExportGroup>& groups, const BatchExportOptions& options = {},
                        const exporter::CancelTest& cancel = {}) {
    return exporter::exportGroups(groups, dest, options, cancel,
                                  [this](std::int64_t d, std::int64_t t, const std::string& n, std::int64_t c) {
                                    progress.push_back({d, t, n, c});
                                  });
  }
};

BatchExportOptions withPolicy(ExistingFolderPolicy policy) {
  BatchExportOptions o;
  o.existingFolderPolicy = policy;
  return o;
}

TEST(BatchFolderExporterNames, PersonNamesBecomeFolderNamesInsideTheDestination) {
  // Names holding a NUL are built with an explicit length, because the plain constructor would
  // stop at the NUL. The dots rule applies to the cleaned name: "../.." first turns into "..-..",
  // which is no longer dots alone and is kept.
  const std::pair<std::string, std::string> cases[] = {
      {"A/B:C", "A-B-C"},
      {"", "Chon"},
      {"   ", "Chon"},
      {"\n\t\u00a0", "Chon"},
      {std::string("a\0b", 3), "ab"},
      {std::string("\0", 1), "Chon"},
      {"  Nguyễn Văn An  ", "Nguyễn Văn An"},
      {"Dr. Who", "Dr. Who"},
      {".hidden", ".hidden"},
      {"a..b", "a..b"},
      // A name of dots alone would name the destination or its parent.
      {".", "Chon"},
      {"..", "Chon"},
      {" .. ", "Chon"},
      {"...", "Chon"},
      {"../..", "..-.."},
      {"/", "-"},
  };
  for (const auto& [name, folder] : cases) {
    SCOPED_TRACE("'" + name + "'");
    EXPECT_EQ(exporter::sanitizeFolderName(name), folder);
  }
}

TEST_F(ExportFixture, ASingleGroupWithoutSubfoldersGoesStraightIntoTheDestination) {
  dir.write("out/already.txt", "x");  // the existing-folder policy does not look at the destination
  BatchExportOptions options;
  // Turning this off is not enough by itself: the straight export also needs exactly one group, as
  // the second run below shows with the same options.
  options.alwaysCreateSubfolders = false;
  const auto r = run({{"Anna", {photo("a.jpg"), photo("b.png")}, {}}}, options);
  EXPECT_EQ(namesIn(dest), (std::set<std::string>{"a.jpg", "already.txt", "b.png"}));
  EXPECT_EQ(r.copied, 2);
  EXPECT_EQ(r.foldersCreated, 0);
  EXPECT_EQ(r.foldersSkipped, 0);
  EXPECT_EQ(r.destFolder, "out");
  EXPECT_EQ(r.destPath, dest.string());
  // Progress counts groups, not files: one call for the single group, carrying the group's name
  // and the 2 files copied.
  EXPECT_EQ(progress, (std::vector<ProgressCall>{{1, 1, "Anna", 2}}));

  // Two groups always get folders of their own.
  const auto two = run({{"A", {photo("a.jpg")}, {}}, {"B", {photo("b.png")}, {}}}, options);
  EXPECT_EQ(two.foldersCreated, 2);
  EXPECT_TRUE(fsys::exists(dest / "A" / "a.jpg"));
}

TEST_F(ExportFixture, NoGroupsStillMakesTheDestination) {
  const auto r = run({});
  EXPECT_TRUE(fsys::is_directory(dest));
  EXPECT_FALSE(r.cancelled);
  // `std::tie` compares the four counters at once, in the order folders created, folders skipped,
  // files copied, files skipped.
  EXPECT_EQ(std::tie(r.foldersCreated, r.foldersSkipped, r.copied, r.filesSkipped), std::tuple(0, 0, 0, 0));
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(progress.empty());
}

TEST_F(ExportFixture, PeopleNamedWithDotsStayInsideTheDestination) {
  // Both names clean to "Chon", so the second group finds the first one's photo already in its
  // folder. Merging is what lets b.jpg in; the default policy would skip that group and only one
  // file would be copied.
  const auto r = run({{"..", {photo("a.jpg")}, {}}, {".", {photo("b.jpg")}, {}}},
                     withPolicy(ExistingFolderPolicy::mergeMissingFiles));
  EXPECT_EQ(r.copied, 2);
  EXPECT_EQ(namesIn(dest), std::set<std::string>{"Chon"});
  EXPECT_EQ(namesIn(dest / "Chon"), (std::set<std::string>{"a.jpg", "b.jpg"}));
  // Lists the parent of the destination, where a ".." taken literally would have put its photo.
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out", "src"}));  // nothing beside the destination
}

TEST_F(ExportFixture, ExistingFolderPolicies) {
  // A folder holding only hidden names is not an existing one.
  dir.write("out/Anna/.DS_Store", "x");
  auto r = run({{"Anna", {photo("a.jpg")}, {}}});
  // The folder was already on disk, yet it counts as created: the counter covers folders the
  // export filled, not only those it had to make.
  EXPECT_EQ(r.foldersCreated, 1);
  EXPECT_EQ(r.copied, 1);

  // Two names that clean to one folder: the second is skipped once the first put a file there...
  const std::string b = photo("b.jpg"), c = photo("c.jpg");
  r = run({{"X/Y", {b}, {}}, {"X:Y", {c}, {}}});
  EXPECT_EQ(r.foldersCreated, 1);
  EXPECT_EQ(r.foldersSkipped, 1);
  EXPECT_EQ(namesIn(dest / "X-Y"), std::set<std::string>{"b.jpg"});

  // ...and with merging, the second adds what is missing and counts what is there.
  r = run({{"X/Y", {b, c}, {}}}, withPolicy(ExistingFolderPolicy::mergeMissingFiles));
  // X-Y is left from the run before and still counts as created when merged into. b.jpg is there
  // already and is counted as skipped, c.jpg is the one copy.
  EXPECT_EQ(r.foldersCreated, 1);
  EXPECT_EQ(r.copied, 1);
  EXPECT_EQ(r.filesSkipped, 1);
  EXPECT_EQ(namesIn(dest / "X-Y"), (std::set<std::string>{"b.jpg", "c.jpg"}));
}

TEST_F(ExportFixture, CollidingNamesAreNumberedAndTheirRawTwinsFollow) {
  const std::string a = photo("a/IMG_1.jpg");
  photo("a/IMG_1.nef");
  const std::string b = photo("b/IMG_1.jpg");
  photo("b/IMG_1.nef");
  // The two names differ only in case, so they live in separate source folders to exist side by
  // side even where the file system ignores case. The export must treat them as colliding for the
  // same reason, hence img_2_2.jpg.
  const std::string upper = photo("c/IMG_2.JPG"), lower = photo("d/img_2.jpg");
  const auto r = run({{"P", {a, b, upper, lower}, {}}});
  EXPECT_EQ(namesIn(dest / "P"), (std::set<std::string>{"IMG_1.jpg", "IMG_1.nef", "IMG_1_2.jpg", "IMG_1_2.nef",
                                                         "IMG_2.JPG", "img_2_2.jpg"}));
  EXPECT_EQ(readFile((dest / "P" / "IMG_1_2.nef").string()), "bytes of b/IMG_1.nef");
  // Four photos plus the two RAW twins; the IMG_2 pair has none.
  EXPECT_EQ(r.copied, 6);
  EXPECT_TRUE(r.errors.empty());
}

TEST_F(ExportFixture, ARawTwinsNameCountsAsUsed) {
  const std::string jpeg = photo("a/IMG_1.jpg");
  const std::string twin = photo("a/IMG_1.nef");
  const std::string otherRaw = photo("b/IMG_1.nef");
  // Another camera's IMG_1.nef gets a name of its own instead of being counted as already there;
  // the twin listed again is the same file and is copied once.
  const auto r = run({{"P", {jpeg, otherRaw, twin}, {}}});
  // The JPEG brings its twin along first and so takes IMG_1.nef. The RAW from b/ then finds that
  // name used and becomes IMG_1_2.nef, and the listed twin adds nothing.
  EXPECT_EQ(namesIn(dest / "P"), (std::set<std::string>{"IMG_1.jpg", "IMG_1.nef", "IMG_1_2.nef"}));
  EXPECT_EQ(readFile((dest / "P" / "IMG_1_2.nef").string()), "bytes of b/IMG_1.nef");
  EXPECT_EQ(r.copied, 3);
  EXPECT_EQ(r.filesSkipped, 0);
}

TEST_F(ExportFixture, SourcesAreTakenOncePerGroup) {
  const std::string a = photo("a.jpg");
  // The folder "x" is never created, so this path leads to a.jpg only once its dots are resolved
  // as text.
  const std::string sameViaDots = (dir.path() / "src" / "x" / ".." / "." / "a.jpg").string();
  const std::string ref = photo("ref.jpg");
  const std::string missing = (dir.path() / "src" / "gone.jpg").string();
  // Three copies: a.jpg and ref.jpg for A, then a.jpg again for B, since duplicates are dropped
  // within a group and not across groups.
  auto r = run({{"A", {a, missing}, {sameViaDots, ref}}, {"B", {a}, {}}});
  EXPECT_EQ(namesIn(dest / "A"), (std::set<std::string>{"a.jpg", "ref.jpg"}));
  EXPECT_EQ(namesIn(dest / "B"), std::set<std::string>{"a.jpg"});
  EXPECT_EQ(r.copied, 3);
  EXPECT_EQ(r.filesSkipped, 0);
  EXPECT_TRUE(r.errors.empty());  // a missing source is dropped without a word

  BatchExportOptions noRefs;
  noRefs.includeReferencePhotos = false;
  r = run({{"C", {a}, {ref}}}, noRefs);
  EXPECT_EQ(namesIn(dest / "C"), std::set<std::string>{"a.jpg"});
}

TEST_F(ExportFixture, TheFirstRawExtensionFoundIsTheTwin) {
  const std::string jpeg = photo("IMG_3.jpeg");
  photo("IMG_3.dng");
  photo("IMG_3.cr3");
  const std::string png = photo("IMG_4.png");
  photo("IMG_4.nef");
  const std::string upper = photo("IMG_5.JPG");
  photo("IMG_5.NEF");
  // Five files come from three photos: IMG_3 takes its .cr3 and not the .dng, the PNG gets no twin
  // although a .nef lies beside it, and the upper-case .NEF is found and keeps its case.
  auto r = run({{"P", {jpeg, png, upper}, {}}});
  EXPECT_EQ(namesIn(dest / "P"),
            (std::set<std::string>{"IMG_3.jpeg", "IMG_3.cr3", "IMG_4.png", "IMG_5.JPG", "IMG_5.NEF"}));
  EXPECT_EQ(r.copied, 5);

  BatchExportOptions noRaw;
  noRaw.includePairedRaw = false;
  r = run({{"Q", {jpeg}, {}}}, noRaw);
  EXPECT_EQ(namesIn(dest / "Q"), std::set<std::string>{"IMG_3.jpeg"});
}

TEST_F(ExportFixture, AFileAlreadyThereIsCountedAndLeftAlone) {
  const std::string target = dir.write("out/P/IMG_1.jpg", "an earlier export");
  dir.write("out/P/IMG_1.nef", "an earlier raw");
  // The earlier file's content differs from the source, so an overwrite would change the hash; the
  // modification time also reveals a rewrite with equal bytes.
  const std::string hashBefore = crypto::sha256Hex(fsys::path(target));
  const auto mtimeBefore = fsys::last_write_time(target);
  const std::string jpeg = photo("IMG_1.jpg");
  photo("IMG_1.nef");
  const auto r = run({{"P", {jpeg}, {}}}, withPolicy(ExistingFolderPolicy::mergeMissingFiles));
  EXPECT_EQ(r.filesSkipped, 2);
  EXPECT_EQ(r.copied, 0);
  EXPECT_EQ(crypto::sha256Hex(fsys::path(target)), hashBefore);
  EXPECT_EQ(fsys::last_write_time(target), mtimeBefore);
  // No IMG_1_2 appears: numbering answers names taken during this run, while a file from before
  // the run is counted as skipped, here the JPEG and its twin.
  EXPECT_EQ(namesIn(dest / "P"), (std::set<std::string>{"IMG_1.jpg", "IMG_1.nef"}));
}

TEST_F(ExportFixture, ACopyKeepsTheBytesPermissionsAndTime) {
  // The distinct ending makes a lost last piece show up in the hash.
  const std::string source = photo("a.jpg", std::string(3 << 20, 'q') + "end");  // more than one buffer
  fsys::permissions(source, fsys::perms::owner_read | fsys::perms::owner_write | fsys::perms::group_read);
  // About 400 days back, so a copy stamped with the current time cannot match.
  const auto time = fsys::last_write_time(source) - std::chrono::hours(24 * 400);
  fsys::last_write_time(source, time);
  run({{"P", {source}, {}}});
  const fsys::path copy = dest / "P" / "a.jpg";
  EXPECT_EQ(crypto::sha256Hex(copy), crypto::sha256Hex(fsys::path(source)));
  EXPECT_EQ(fsys::status(copy).permissions(), fsys::status(source).permissions());
  EXPECT_EQ(fsys::last_write_time(copy), time);
}

// A failed copy must leave nothing under the target's name (a later export would count it as
// there) and no temporary either.
TEST_F(ExportFixture, ACopyThatFailsLeavesNoFile) {
  const std::string fifo = (dir.path() / "src" / "fifo.jpg").string();
  // Needed before `makeFifo`, since no `photo` call has created the source folder yet.
  fsys::create_directories(dir.path() / "src");
  testing::makeFifo(fifo);
  const std::string folderSource = (dir.path() / "src" / "folder.jpg").string();
  fsys::create_directories(folderSource);
  // 254 bytes: allowed, but its collision name (256 bytes) is too long for the system.
  const std::string longName = std::string(250, 'n') + ".jpg";
  const std::string first = photo("a/" + longName), second = photo("b/" + longName);
  const std::string good = photo("good.jpg");

  // The good photo comes last to show that three failures before it do not stop the group. Errors
  // are expected in source order.
  auto r = run({{"P", {fifo, folderSource, first, second, good}, {}}});
  EXPECT_EQ(namesIn(dest / "P"), (std::set<std::string>{longName, "good.jpg"}));
  EXPECT_EQ(r.copied, 2);
  ASSERT_EQ(r.errors.size(), 3u);
  EXPECT_EQ(r.errors[0], "Lỗi chép 'fifo.jpg' vào 'P': not a regular file");
  // `rfind` with position 0 tests for a prefix; the rest of the message is left open because it
  // depends on the system.
  EXPECT_EQ(r.errors[1].rfind("Lỗi chép 'folder.jpg' vào 'P': ", 0), 0u) << r.errors[1];
  EXPECT_EQ(r.errors[2].rfind("Lỗi chép '" + longName + "' vào 'P': ", 0), 0u) << r.errors[2];

  // The FIFO's name was not taken: once a photo stands there, the next export copies it.
  fsys::remove(fifo);
  photo("fifo.jpg", "now a photo");
  // P now holds files, so the default policy would skip the whole folder; merging is needed to
  // reach the photo.
  r = run({{"P", {fifo}, {}}}, withPolicy(ExistingFolderPolicy::mergeMissingFiles));
  EXPECT_EQ(r.copied, 1);
  EXPECT_EQ(r.filesSkipped, 0);
  EXPECT_EQ(readFile((dest / "P" / "fifo.jpg").string()), "now a photo");
}

TEST_F(ExportFixture, ARawTwinThatFailsIsReportedByItsName) {
  const std::string jpeg = photo("IMG_9.jpg");
  testing::makeFifo((dir.path() / "src" / "IMG_9.nef").string());
  const auto r = run({{"P", {jpeg}, {}}});
  // The JPEG counts and stays even though its twin failed.
  EXPECT_EQ(r.copied, 1);
  EXPECT_EQ(r.errors, std::vector<std::string>{"Lỗi chép RAW 'IMG_9.nef': not a regular file"});
  EXPECT_EQ(namesIn(dest / "P"), std::set<std::string>{"IMG_9.jpg"});
}

TEST_F(ExportFixture, AFolderThatCannotBeMadeCostsItsGroup) {
  dir.write("out/Anna", "a file where the folder should be");
  const auto r = run({{"Anna", {photo("a.jpg")}, {}}, {"Bob", {photo("b.jpg")}, {}}});
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].rfind("Không tạo được thư mục 'Anna': ", 0), 0u) << r.errors[0];
  EXPECT_EQ(r.foldersCreated, 1);
  EXPECT_EQ(r.copied, 1);
  // The failed group still reports its step, with 0 copied, so progress reaches 2 of 2. The last
  // number is the running total over all groups.
  EXPECT_EQ(progress, (std::vector<ProgressCall>{{1, 2, "Anna", 0}, {2, 2, "Bob", 1}}));
}

TEST_F(ExportFixture, CancelBeforeTheFirstGroupAndDuringAGroup) {
  const std::vector<BatchExportGroup> groups = {{"A", {photo("1.jpg"), photo("2.jpg")}, {}}, {"B", {photo("3.jpg")}, {}}};
  auto r = run(groups, {}, [] { return true; });
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(std::tie(r.foldersCreated, r.copied), std::tuple(0, 0));
  // Also a precondition for the last check of this test, which expects only the second run's calls
  // in `progress`.
  EXPECT_TRUE(progress.empty());
  EXPECT_FALSE(fsys::exists(dest / "A"));

  // Asked before group A, before 1.jpg, then before 2.jpg: the third answer stops.
  int asked = 0;
  r = run(groups, {}, [&] { return ++asked == 3; });
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.copied, 1);
  // Exactly 3 shows that cancel is not asked again once it has answered yes.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(namesIn(dest / "A"), std::set<std::string>{"1.jpg"});
  EXPECT_FALSE(fsys::exists(dest / "B"));
  // The interrupted group still reports, with the one file it copied, while B is never reached and
  // reports nothing.
  EXPECT_EQ(progress, (std::vector<ProgressCall>{{1, 2, "A", 1}}));
}

}  // namespace
}  // namespace veltrim
