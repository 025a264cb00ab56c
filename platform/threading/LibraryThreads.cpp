#include "platform/threading/LibraryThreads.h"

#include <cstdlib>
#include <string>

#include <opencv2/core/utility.hpp>

namespace veltrim::threading {

namespace {

// One thread: each analysis runs OpenCV's loops in its own thread. OpenCV runs one parallel loop
// at a time in its pool (a loop started meanwhile runs in its caller's thread), so the cull's three
// analyses never had a pool each; and the pool's idle workers spin-wait between loops, which with
// a thread per core took a third of the process's time. Against pools of 2 to 8 threads, one
// thread measured the least processor time per photo and as many photos per second at the cull's
// three concurrent analyses. Its sums also no longer depend on the machine's number of cores
// (layers split their work by the pool's size).
constexpr int kLibraryThreads = 1;

}  // namespace

int libraryThreads() {
  if (const char* text = std::getenv("VELTRIM_OPENCV_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n >= 1 && n <= 64) return static_cast<int>(n);
  }
  return kLibraryThreads;
}

void applyLibraryThreadPolicy() { cv::setNumThreads(libraryThreads()); }

}  // namespace veltrim::threading
