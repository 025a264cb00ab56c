// The shared record file on a plain text format: "key=value" lines.
#include "platform/fs/RecordFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace veltrim::fs {
namespace {

using Texts = RecordFile<std::string>;

Texts::Format lines(std::size_t limit = 100) {
  return {.decode =
              [](const std::string& bytes) {
                if (bytes.rfind("records\n", 0) != 0) throw std::runtime_error("not a record file");
                Texts::Entries entries;
                std::istringstream in(bytes.substr(8));
                for (std::string line; std::getline(in, line);) {
                  const auto eq = line.find('=');
                  entries[line.substr(0, eq)] = std::make_shared<const std::string>(line.substr(eq + 1));
                }
                return entries;
              },
          .encode =
              [](const Texts::Entries& entries) {
                std::string out = "records\n";
                for (const auto& [key, value] : entries) out += key + "=" + *value + "\n";
                return out;
              },
          .maxFileBytes = 1 << 20,
          .entryLimit = limit,
          .lockWait = std::chrono::milliseconds(2000)};
}

Texts::Entry text(const std::string& s) { return std::make_shared<const std::string>(s); }

TEST(RecordFile, ARunsSaveKeepsWhatAnotherRunSavedMeanwhileAndWinsForItsOwnKeys) {
  testing::TempDir dir;
  const std::string path = dir.file("folder/records.txt");
  Texts first(path, lines()), second(path, lines());  // both read the file before either saves
  first.put("a", text("first"));
  first.put("shared", text("first"));
  second.put("b", text("second"));
  second.put("shared", text("second"));
  first.save();
  second.save();
  EXPECT_EQ(testing::readFile(path), "records\na=first\nb=second\nshared=second\n");
  Texts reread(path, lines());
  EXPECT_EQ(*reread.find("a"), "first");
  EXPECT_EQ(reread.find("missing"), nullptr);
  // Nothing put since: no write at all.
  reread.save();
  EXPECT_EQ(testing::readFile(path), "records\na=first\nb=second\nshared=second\n");
}

TEST(RecordFile, ARunThatSavesAgainKeepsWhatAnotherRunSavedInBetween) {
  testing::TempDir dir;
  const std::string path = dir.file("records.txt");
  Texts first(path, lines()), second(path, lines());
  first.put("a", text("1"));
  first.save();  // the file is now first's own: its next save need not read it
  second.put("b", text("2"));
  second.save();  // merges first's a
  first.put("c", text("3"));
  first.save();  // the file changed since first wrote it: b must survive
  EXPECT_EQ(testing::readFile(path), "records\na=1\nb=2\nc=3\n");
  // A save onto a file nobody touched since gives the same records as a read would.
  first.put("d", text("4"));
  first.save();
  EXPECT_EQ(testing::readFile(path), "records\na=1\nb=2\nc=3\nd=4\n");
}

TEST(RecordFile, AnUnreadableFileIsNoRecordsAndIsReplacedByTheNextSave) {
  testing::TempDir dir;
  const std::string path = dir.write("records.txt", "something else entirely");
  Texts file(path, lines());
  EXPECT_EQ(file.find("something else entirely"), nullptr);
  file.put("k", text("v"));
  file.save();
  EXPECT_EQ(testing::readFile(path), "records\nk=v\n");
  file.clear();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(file.find("k"), nullptr);
}

TEST(RecordFile, ANewKeyIntoAFullMapEmptiesItFirstAlsoWhenMerging) {
  testing::TempDir dir;
  const std::string path = dir.file("records.txt");
  {
    Texts earlier(path, lines(2));
    earlier.put("x", text("1"));
    earlier.put("y", text("2"));
    earlier.save();
  }
  Texts file(path, lines(2));
  file.put("y", text("3"));  // a key it holds: replaced in place
  EXPECT_NE(file.find("x"), nullptr);
  file.put("z", text("4"));  // a new one: the full map is emptied first
  EXPECT_EQ(file.find("x"), nullptr);
  file.save();  // replayed onto the file's {x, y}: y replaced, then z empties it
  EXPECT_EQ(testing::readFile(path), "records\nz=4\n");
}

TEST(RecordFile, ASaveThatCannotWriteThrowsAndKeepsTheEarlierFile) {
  testing::TempDir dir;
  const std::string blocker = dir.write("not-a-folder", "a file where the folder should be");
  Texts file(blocker + "/records.txt", lines());
  file.put("k", text("v"));
  EXPECT_ANY_THROW(file.save());
  EXPECT_EQ(testing::readFile(blocker), "a file where the folder should be");
}

// A path the caller named may hold a file of theirs: with foreign files kept, the save writes only
// over nothing or over a file of the format, whenever that file appeared.
TEST(RecordFile, AFormatKeepingForeignFilesWritesOnlyOverNothingOrItsOwnFormat) {
  testing::TempDir dir;
  using Step = std::function<void(const std::string& path)>;
  const Step nothing = [](const std::string&) {};
  const Step foreign = [](const std::string& path) { std::ofstream(path) << "the caller's own notes"; };
  const Step records = [](const std::string& path) { std::ofstream(path) << "records\nold=1\n"; };
  const Step folder = [](const std::string& path) { std::filesystem::create_directories(path + "/inside"); };
  struct Case {
    const char* name;
    Step before;     // at the path when the instance reads it
    bool saveFirst;  // the instance has saved once before `meanwhile`
    Step meanwhile;  // put there before the save
    const char* after;  // the file's text after the save; "" for a folder left alone
  } cases[] = {
      {"absent", nothing, false, nothing, "records\nk=v\n"},
      {"ownFormat", records, false, nothing, "records\nk=v\nold=1\n"},
      {"foreign", foreign, false, nothing, "the caller's own notes"},
      {"folder", folder, false, nothing, ""},
      {"foreignAfterTheRead", nothing, false, foreign, "the caller's own notes"},
      {"foreignAfterAnEarlierSave", nothing, true, foreign, "the caller's own notes"},
      {"ownFormatAfterTheRead", foreign, false, records, "records\nk=v\nold=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + "/records.txt");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    c.before(path);
    Texts::Format keeping = lines();
    keeping.replacesForeignFile = false;
    Texts file(path, keeping);
    if (c.saveFirst) {
      file.put("k", text("v"));
      file.save();
    }
    c.meanwhile(path);
    file.put("k", text("v"));
    file.save();
    if (*c.after) {
      EXPECT_EQ(testing::readFile(path), c.after);
    } else {
      EXPECT_TRUE(std::filesystem::exists(path + "/inside"));
    }
    if (!c.saveFirst && std::string(c.after).rfind("records", 0) != 0) EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
  }
}

// Workers of one run may save while others put: no put may be lost from the file or from memory,
// whichever save finishes first.
TEST(RecordFile, SavesFromSeveralThreadsOfOneInstanceKeepEveryPut) {
  testing::TempDir dir;
  const std::string path = dir.file("records.txt");
  Texts file(path, lines(100000));
  constexpr int kThreads = 4, kPuts = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPuts; ++i) {
        file.put(std::to_string(t) + "-" + std::to_string(i), text("v"));
        if (i % 5 == 4) file.save();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  file.save();
  Texts reread(path, lines(100000));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPuts; ++i) {
      const std::string key = std::to_string(t) + "-" + std::to_string(i);
      EXPECT_NE(file.find(key), nullptr) << key;
      EXPECT_NE(reread.find(key), nullptr) << key;
    }
  }
}

}  // namespace
}  // namespace veltrim::fs
