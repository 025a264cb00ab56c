#pragma once
// The toolkit's one event loop on the main thread.
#include <chrono>
#include <functional>
#include <string>

namespace veltrim::web {

/// Opens the display and readies the toolkit; false (with the reason in `error`) when there is no
/// display to open. Call once, on the main thread, before anything else of this module.
bool initialize(std::string& error);

/// Runs the event loop until quit() is called.
void run();

/// Makes run() return once the current event is handled.
void quit();

/// Queues `task` to run on the main thread, after the tasks queued before it; callable from any
/// thread, also from the main thread itself (the task then runs later, never inside this call).
void postToMain(std::function<void()> task);

/// Queues `task` to run on the main thread once `delay` has passed; callable from any thread.
void postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task);

/// Opens `path` with the desktop's default handler for it (a folder opens in the file manager).
/// Returns false when no handler took it.
bool openWithDefaultHandler(const std::string& path);

}  // namespace veltrim::web
