#include "platform/fs/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace veltrim::fs {

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

CopyResult failure(std::string reason) { return {CopyResult::Outcome::failed, std::move(reason)}; }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  /// Closes now, so that a failing close (NFS reports late write errors there) is seen.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// 0: copied; otherwise the errno of the failing read or write.
int copyBytes(int in, int out) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) return errno;
  }
}

// Gives the temporary the target's name unless something already has it: 0, EEXIST or the errno.
int placeWithoutReplacing(const std::string& temporary, const std::string& target) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails on an existing name just the same.
  if (::link(temporary.c_str(), target.c_str()) != 0) return errno;
  ::unlink(temporary.c_str());  // the copy is in place; a leftover hidden link is only clutter
  return 0;
}

}  // namespace

CopyResult copyFileWithoutReplacing(const std::string& source, const std::string& target) {
  if (source.find('\0') != std::string::npos || target.find('\0') != std::string::npos)
    return failure(reasonOf(EINVAL));
  // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused just below.
  Descriptor in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) return failure(reasonOf(errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return failure(reasonOf(errno));
  if (!S_ISREG(st.st_mode)) return failure(S_ISDIR(st.st_mode) ? reasonOf(EISDIR) : "not a regular file");
  const int flags = ::fcntl(in.get(), F_GETFL);
  if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);

  std::filesystem::path folder = std::filesystem::path(target).parent_path();
  if (folder.empty()) folder = ".";
  // Hidden, so that a folder holding only a leftover of a killed copy still counts as empty.
  std::string temporary = (folder / ".vtcopy-XXXXXX").string();
  Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (out.get() < 0) return failure(reasonOf(errno));

  int error = copyBytes(in.get(), out.get());
  if (error == 0 && ::fchmod(out.get(), st.st_mode & 07777) != 0) error = errno;
  if (error == 0) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) error = errno;
  }
  // Synced before it gets its name: after a crash the name must not stand for a short file.
  if (error == 0 && ::fsync(out.get()) != 0) error = errno;
  if (out.close() != 0 && error == 0) error = errno;
  if (error == 0) error = placeWithoutReplacing(temporary, target);
  if (error != 0) {
    ::unlink(temporary.c_str());  // the copy failed; its temporary must not stay
    if (error == EEXIST) return {CopyResult::Outcome::targetExists, {}};
    return failure(reasonOf(error));
  }
  return {CopyResult::Outcome::copied, {}};
}

}  // namespace veltrim::fs
