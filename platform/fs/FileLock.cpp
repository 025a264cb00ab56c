#include "platform/fs/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace veltrim::fs {

namespace {

// flock, not fcntl record locks: a record lock belongs to the process, so two threads would not
// exclude each other, and closing any descriptor of the file (a reader's) would drop it. A flock
// belongs to the open file description: each acquire opens its own.
bool tryLock(int fd, int& err) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    err = errno;
    return false;
  }
}

}  // namespace

FileLock FileLock::acquire(const std::string& path, std::chrono::milliseconds timeout) {
  // Not followed through a link and only a regular file: whatever is planted in the lock file's
  // place is refused rather than opened (a FIFO, a device).
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) throw FileError("cannot lock '" + path + "': " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError("cannot lock '" + path + "': not a regular file");
  }

  // Polled rather than a blocking flock, so that a holder that never lets go (a stopped process)
  // costs a bounded wait instead of the whole run.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int err = 0;
    if (tryLock(fd, err)) return FileLock(fd);
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      throw FileError("cannot lock '" + path + "': " +
                      (err == EWOULDBLOCK ? "held by another writer for too long" : std::strerror(err)));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor of the description releases the flock
}

}  // namespace veltrim::fs
