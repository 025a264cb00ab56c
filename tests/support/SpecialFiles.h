#pragma once
// Things that sit where a file is expected: FIFOs (with and without a reader), device nodes,
// sockets, links; and a record of what a folder held, to show that nothing in it was lost or
// turned into something else.
#include <sys/types.h>

#include <atomic>
#include <map>
#include <ostream>
#include <string>
#include <thread>

namespace veltrim::testing {

void makeFifo(const std::string& path);
/// A character device node like /dev/null (1, 3), inside a test folder so that a writer that
/// wrongly replaces it harms nothing; false when the process may not create device nodes.
bool makeNullDevice(const std::string& path);
/// A block device node (the first loop device); false when not permitted.
bool makeBlockDevice(const std::string& path);
/// A bound Unix socket's file (the socket itself is closed again; the file stays).
void makeSocketFile(const std::string& path);

/// Reads a FIFO from before anyone writes to it until the writer closes it (or stop()).
class FifoReader {
 public:
  explicit FifoReader(const std::string& path);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  /// Everything read; call once the writer has finished.
  std::string finish();

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::string read_;
  std::thread thread_;
};

/// One entry's kind ("file", "link -> target", "fifo", "char device", ...) and, for a regular
/// file, its contents.
struct EntryState {
  std::string kind;
  std::string contents;
  mode_t permissions = 0;
  bool operator==(const EntryState&) const = default;
};

inline void PrintTo(const EntryState& state, std::ostream* os) {
  *os << state.kind << " mode " << std::oct << state.permissions << std::dec;
  if (state.kind == "file") *os << " (" << state.contents.size() << " bytes)";
}

/// What `folder` holds (not descending into sub-folders), by name.
std::map<std::string, EntryState> folderState(const std::string& folder);
EntryState entryState(const std::string& path);

}  // namespace veltrim::testing
