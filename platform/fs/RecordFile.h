#pragma once
// One file of records keyed by text that several runs of the tool share (the check-in feature
// cache, the face index): read once without a lock, changed in memory from many threads, and saved
// once per run under the file's advisory lock, merged with what other runs saved meanwhile, in one
// atomic replacement.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileLock.h"

namespace veltrim::fs {

template <class Record>
class RecordFile {
 public:
  /// Records are immutable once stored, so a save copies pointers only.
  using Entry = std::shared_ptr<const Record>;
  using Entries = std::map<std::string, Entry>;

  struct Format {
    /// The records of a file's bytes; throws on bytes that are not such a file.
    std::function<Entries(const std::string& bytes)> decode;
    std::function<std::string(const Entries&)> encode;
    std::size_t maxFileBytes = 0;  ///< a larger file is read as no file
    std::size_t entryLimit = 0;    ///< putting a new key into a map this full first empties it
    std::chrono::milliseconds lockWait{30'000};
    /// false: something at the path that is not such a file is never replaced. For a path the
    /// caller named, which may hold a file of theirs; the tool's own files are replaced.
    bool replacesForeignFile = true;
  };

  /// Reads the file at `path` without its lock: the file is only ever replaced whole, so a reader
  /// sees one complete save or another, and a run never waits for another run's save to start. A
  /// missing, unreadable or malformed file gives no records.
  RecordFile(std::filesystem::path path, Format format) : path_(std::move(path)), format_(std::move(format)) {
    const std::optional<Identity> before = identity();
    if (std::optional<Entries> loaded = read()) {
      entries_ = std::move(*loaded);
      known_ = before;
    }
  }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::size_t size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
  }

  Entry find(const std::string& key) const {
    std::lock_guard guard(lock_);
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
  }

  /// Stores `entry` under `key`, to be written at the next save.
  void put(const std::string& key, Entry entry) {
    std::lock_guard guard(lock_);
    putInto(entries_, key, entry);
    unsaved_.emplace_back(key, std::move(entry));
  }

  /// Writes the file when anything was put since the last save. Another run may have saved the
  /// file since this one read it: under the file's lock the save reads the records on disk now and
  /// replays this instance's puts onto them (so its records win for the same key and the others'
  /// survive). Without a readable file there is nothing to merge and this instance's map is
  /// written, unless the format keeps foreign files and something else stands at the path: then
  /// nothing is written and the puts are dropped. Throws FileError (or the lock's error) when the
  /// file cannot be written; the earlier file then stays.
  void save() {
    {
      std::lock_guard guard(lock_);
      if (unsaved_.empty()) return;
    }
    std::error_code folderError;
    std::filesystem::create_directories(path_.parent_path(), folderError);
    if (folderError) throw FileError("cannot write '" + path_.string() + "': " + folderError.message());
    // Looked at before the lock too, so that no lock file is made beside a file of the caller's.
    if (!format_.replacesForeignFile && occupied() && !isOwnFile() && !read()) {
      std::lock_guard guard(lock_);
      unsaved_.clear();  // dropped, as by a save that could not write
      return;
    }
    const FileLock held = FileLock::acquire(FileLock::lockPathFor(path_.string()), format_.lockWait);
    // Taken under the file's lock: a save of this instance that finished meanwhile (from another
    // thread) has made its records the file's and may have changed them, so a copy taken before it
    // could write back an older map over its work.
    std::vector<std::pair<std::string, Entry>> puts;
    Entries own;
    {
      std::lock_guard guard(lock_);
      if (unsaved_.empty()) return;  // another thread's save took them
      puts = std::move(unsaved_);
      unsaved_.clear();
      own = entries_;
    }
    // Every save replaces the file, so a file still the one this instance last read or wrote has
    // had no other save since: its records are this instance's own, and reading it again (most of
    // a large cache's save) is skipped.
    const bool ownFile = isOwnFile();
    std::optional<Entries> merged;
    if (!ownFile) merged = read();
    if (merged) {
      for (auto& [key, entry] : puts) putInto(*merged, key, std::move(entry));
    } else {
      if (!ownFile && !format_.replacesForeignFile && occupied()) return;
      merged = std::move(own);
    }
    writeFileAtomically(path_.string(), format_.encode(*merged));
    const std::optional<Identity> written = identity();
    // The records in memory become the file's, with what was put while it was written: the next
    // save may then skip the read.
    std::lock_guard guard(lock_);
    for (const auto& [key, entry] : unsaved_) putInto(*merged, key, entry);
    entries_ = std::move(*merged);
    known_ = written;
  }

  /// Forgets every record and deletes the file.
  void clear() {
    {
      std::lock_guard guard(lock_);
      entries_.clear();
      unsaved_.clear();
      known_.reset();
    }
    std::error_code ignored;  // a file that cannot be deleted is read again next time, nothing worse
    std::filesystem::remove(path_, ignored);
  }

 private:
  /// What tells one version of the file from another: every save makes a new file.
  struct Identity {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modifiedNs;
    bool operator==(const Identity&) const = default;
  };

  std::optional<Identity> identity() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_size,
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  }

  std::optional<Identity> knownIdentity() const {
    std::lock_guard guard(lock_);
    return known_;
  }

  /// The file is still the one this instance last read or wrote.
  bool isOwnFile() const {
    const std::optional<Identity> now = identity();
    return now && now == knownIdentity();
  }

  /// Anything at the path, a dangling link or a folder included.
  bool occupied() const {
    std::error_code unknown;  // a path that cannot be examined counts as taken
    return std::filesystem::symlink_status(path_, unknown).type() != std::filesystem::file_type::not_found;
  }

  std::optional<Entries> read() const {
    // Only a regular file is read: a FIFO in its place would block the open for ever.
    std::error_code notThere;
    if (!std::filesystem::is_regular_file(path_, notThere)) return std::nullopt;
    try {
      return format_.decode(readWholeFile(path_.string(), format_.maxFileBytes));
    } catch (const std::exception&) {
      // Unreadable, malformed or of another shape: no records, and the next save with something
      // to write replaces the file.
      return std::nullopt;
    }
  }

  void putInto(Entries& entries, const std::string& key, Entry entry) const {
    if (entries.size() >= format_.entryLimit && !entries.contains(key)) entries.clear();
    entries[key] = std::move(entry);
  }

  const std::filesystem::path path_;
  const Format format_;
  mutable std::mutex lock_;
  Entries entries_;  // guarded by lock_
  // Guarded by lock_: the puts since the last save, in order, to replay onto the file's records at
  // the save. Not empty is what makes the instance dirty.
  std::vector<std::pair<std::string, Entry>> unsaved_;
  // Guarded by lock_: the file as this instance last read or wrote it.
  std::optional<Identity> known_;
};

}  // namespace veltrim::fs
