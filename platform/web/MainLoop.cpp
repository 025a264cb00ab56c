#include "platform/web/MainLoop.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

namespace veltrim::web {

bool initialize(std::string& error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    error = std::string("cannot open display") + (display && *display ? std::string(" '") + display + "'" : "");
    return false;
  }
  return true;
}

void run() { gtk_main(); }

void quit() { gtk_main_quit(); }

void postToMain(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // An idle source at default priority: never run inside this call, even on the main thread, and
  // sources of one priority run in the order they were added.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void postToMainAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0)),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool openWithDefaultHandler(const std::string& path) {
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), g_object_unref);
  std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), g_free);
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri.get(), nullptr, &error);
  if (error) g_error_free(error);  // the caller only learns whether it opened
  return opened;
}

}  // namespace veltrim::web
