#pragma once
// An advisory lock that processes sharing a file (two culls on one cache, the face index) take
// around a read-merge-write of it. The lock lives on a file of its own beside the shared one: an
// atomic write replaces the shared file by rename, and a lock on the replaced inode would guard
// nothing.
#include <chrono>
#include <string>

#include "platform/fs/FileError.h"

namespace veltrim::fs {

class FileLock {
 public:
  /// Holds the exclusive lock on the lock file at `path` (created when missing, never deleted),
  /// waiting at most `timeout` for another holder to let go. Every holder (another process, or
  /// another FileLock of this one) excludes the others. Throws FileError when the file cannot be
  /// opened or the wait runs out.
  static FileLock acquire(const std::string& path, std::chrono::milliseconds timeout);

  /// `target` + ".lock": the lock file that guards `target`.
  static std::string lockPathFor(const std::string& target) { return target + ".lock"; }

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  /// Releases the lock.
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace veltrim::fs
