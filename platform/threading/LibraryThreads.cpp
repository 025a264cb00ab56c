#include "platform/threading/LibraryThreads.h"

#include <cstdlib>
#include <string>

#include <opencv2/core/utility.hpp>

namespace veltrim::threading {

namespace {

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
