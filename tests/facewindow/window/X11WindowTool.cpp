// Two things the Xvfb test needs that xdotool does not do without a window manager:
//   x11_window_tool close <window>        ask the window to close, as a window manager's close button does
//   x11_window_tool shot <window> <file>  write what the screen shows of the window as a binary PPM
// <window> is a decimal or 0x window id, or "root".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Window parseWindow(Display* display, const char* text) {
  if (std::strcmp(text, "root") == 0) return DefaultRootWindow(display);
  return static_cast<Window>(std::strtoul(text, nullptr, 0));
}

int askToClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(display, window, False, NoEventMask, &event)) return 1;
  XSync(display, False);
  return 0;
}

int grab(Display* display, Window window, const char* path) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return 1;
  const Window root = DefaultRootWindow(display);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
  XWindowAttributes rootAttributes{};
  XGetWindowAttributes(display, root, &rootAttributes);
  // Only the part on the screen can be read back from the root.
  const int left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
  const int right = x + attributes.width > rootAttributes.width ? rootAttributes.width : x + attributes.width;
  const int bottom = y + attributes.height > rootAttributes.height ? rootAttributes.height : y + attributes.height;
  if (right <= left || bottom <= top) return 1;
  XImage* image = XGetImage(display, root, left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (!image) return 1;
  std::FILE* out = std::fopen(path, "wb");
  if (!out) return 1;
  std::fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
  for (int row = 0; row < image->height; ++row) {
    for (int col = 0; col < image->width; ++col) {
      const unsigned long pixel = XGetPixel(image, col, row);
      const unsigned char rgb[3] = {static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                                    static_cast<unsigned char>((pixel & image->green_mask) >> 8),
                                    static_cast<unsigned char>(pixel & image->blue_mask)};
      std::fwrite(rgb, 1, 3, out);
    }
  }
  std::fclose(out);
  XDestroyImage(image);
  std::printf("%d %d %d %d\n", left, top, right - left, bottom - top);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s close <window> | shot <window> <file.ppm>\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open display\n");
    return 2;
  }
  const Window window = parseWindow(display, argv[2]);
  int status = 2;
  if (std::strcmp(argv[1], "close") == 0) status = askToClose(display, window);
  if (std::strcmp(argv[1], "shot") == 0 && argc >= 4) status = grab(display, window, argv[3]);
  XCloseDisplay(display);
  return status;
}
