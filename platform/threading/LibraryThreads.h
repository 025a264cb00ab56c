#pragma once
// How many threads OpenCV's own worker pool runs (network layers, cascades, resizes); set once at
// start, before any analysis, by the tool, the tests and the benchmarks alike.
namespace veltrim::threading {

/// OpenCV's parallel loops run on `libraryThreads()` threads. VELTRIM_OPENCV_THREADS, when it
/// holds a whole number from 1 to 64, overrides the choice (for measurements).
void applyLibraryThreadPolicy();

/// The pool size the policy sets (the override included).
int libraryThreads();

}  // namespace veltrim::threading
