#include "platform/threading/LibraryThreads.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <opencv2/core/utility.hpp>

namespace veltrim::threading {
namespace {

// The tests run under the tool's policy (applied before main, as the tool applies it first).
TEST(LibraryThreads, TestsRunUnderThePolicy) {
  EXPECT_EQ(cv::getNumThreads(), libraryThreads());
}

TEST(LibraryThreads, OnlyAWholeNumberFromOneTo64Overrides) {
  const int policy = libraryThreads();
  struct Case {
    const char* value;
    int threads;
  };
  for (const Case& c : {Case{"3", 3}, Case{"64", 64}, Case{"1", 1}, Case{"0", policy}, Case{"65", policy},
                        Case{"-2", policy}, Case{"4 threads", policy}, Case{"", policy}}) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(setenv("VELTRIM_OPENCV_THREADS", c.value, 1), 0);
    EXPECT_EQ(libraryThreads(), c.threads);
  }
  unsetenv("VELTRIM_OPENCV_THREADS");
  EXPECT_EQ(libraryThreads(), policy);
}

}  // namespace
}  // namespace veltrim::threading
