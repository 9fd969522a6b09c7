// Presses a key through the X server (XTEST) and times what the screen shows afterwards: the first
// change drawn anywhere in a window, the moment its title holds a given text, the first change
// drawn after that, and the longest time between two changes until then. The screen's changes are
// the X server's damage reports for the whole screen, cut to the window's rectangle: what a person
// would see, not when a function returned. Meanwhile the window is asked, one question at a time,
// the window manager's ping (_NET_WM_PING), which the toolkit answers from its main loop: the
// longest wait for an answer is the longest the loop was busy, the longest frame the window could
// not draw. With a region (X,Y,W,H on the screen), the first change drawn inside it is timed too.
// usage: screen_probe WINDOW KEY TITLE_TEXT TIMEOUT_SECONDS [X,Y,W,H]
// Prints one line: first_change_ms title_ms drawn_after_title_ms longest_gap_ms changes
// longest_ping_ms pings region_first_ms (-1 where nothing came) pressed_at (the key's wall-clock
// time, milliseconds since 1970, for times taken by other processes).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

std::string Title(Display* display, Window window) {
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, name, 0, 4096, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return title;
}

// The window's rectangle on the screen.
bool ScreenRect(Display* display, Window window, XRectangle& rect) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  int x = 0, y = 0;
  Window child;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
    return false;
  }
  rect = {static_cast<short>(x), static_cast<short>(y),
          static_cast<unsigned short>(attributes.width),
          static_cast<unsigned short>(attributes.height)};
  return true;
}

bool Meets(const XRectangle& a, const XRectangle& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: screen_probe WINDOW KEY TITLE_TEXT TIMEOUT_SECONDS [X,Y,W,H]\n");
    return 2;
  }
  XRectangle region{};
  bool watchRegion = false;
  if (argc == 6) {
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(argv[5], "%d,%d,%d,%d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0) {
      std::fprintf(stderr, "screen_probe: a region is X,Y,W,H, not %s\n", argv[5]);
      return 2;
    }
    region = {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
              static_cast<unsigned short>(h)};
    watchRegion = true;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const char* keyName = argv[2];
  const std::string wanted = argv[3];
  const double timeout = std::atof(argv[4]);
  const std::unique_ptr<Display, DisplayCloser> owned(XOpenDisplay(nullptr));
  Display* display = owned.get();
  if (display == nullptr) {
    std::fprintf(stderr, "screen_probe: cannot open the display\n");
    return 1;
  }
  int damageEvent = 0, damageError = 0, xtestEvent = 0, xtestError = 0, major = 0, minor = 0;
  if (!XDamageQueryExtension(display, &damageEvent, &damageError) ||
      !XTestQueryExtension(display, &xtestEvent, &xtestError, &major, &minor)) {
    std::fprintf(stderr, "screen_probe: the X server lacks DAMAGE or XTEST\n");
    return 1;
  }
  XRectangle area;
  if (!ScreenRect(display, window, area)) {
    std::fprintf(stderr, "screen_probe: no window 0x%lx\n", window);
    return 1;
  }
  XSelectInput(display, window, PropertyChangeMask);
  // The toolkit answers a ping by sending it back to the root window for the window manager.
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  const Damage damage =
      XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
  const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(keyName));
  if (key == 0) {
    std::fprintf(stderr, "screen_probe: no key %s\n", keyName);
    return 1;
  }
  XSync(display, False);
  // What was drawn before the key is not its answer.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }
  const auto pressed = Clock::now();
  const auto pressedWall = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XFlush(display);

  double first = -1, titled = -1, drawnAfter = -1, longestGap = 0, longestPing = 0;
  double regionFirst = -1;
  Clock::time_point lastChange{};
  long changes = 0, pings = 0;
  // One ping under way at a time, each told by its number; the next goes 2 ms after an answer.
  long pingNumber = 0;
  bool pingOut = false;
  Clock::time_point pingSent{}, pingAnswered = pressed;
  const auto end = pressed + std::chrono::duration<double>(timeout);
  while (drawnAfter < 0 && Clock::now() < end) {
    if (!pingOut && Clock::now() - pingAnswered >= std::chrono::milliseconds(2)) {
      XEvent question{};
      question.xclient.type = ClientMessage;
      question.xclient.window = window;
      question.xclient.message_type = protocols;
      question.xclient.format = 32;
      question.xclient.data.l[0] = static_cast<long>(ping);
      question.xclient.data.l[1] = ++pingNumber;
      question.xclient.data.l[2] = static_cast<long>(window);
      if (XSendEvent(display, window, False, NoEventMask, &question) != 0) {
        XFlush(display);
        pingSent = Clock::now();
        pingOut = true;
      }
    }
    if (XPending(display) == 0) {
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, pingOut ? 20 : 2);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    const auto now = Clock::now();
    if (event.type == damageEvent + XDamageNotify) {
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
      if (!Meets(notify.area, area)) continue;
      ++changes;
      if (first < 0) first = Ms(now - pressed);
      if (lastChange != Clock::time_point{} && titled < 0) {
        longestGap = std::max(longestGap, Ms(now - lastChange));
      }
      lastChange = now;
      if (titled >= 0) drawnAfter = Ms(now - pressed);
      if (watchRegion && regionFirst < 0 && Meets(notify.area, region)) {
        regionFirst = Ms(now - pressed);
      }
    } else if (event.type == ClientMessage && event.xclient.message_type == protocols &&
               static_cast<Atom>(event.xclient.data.l[0]) == ping &&
               event.xclient.data.l[1] == pingNumber && pingOut) {
      pingOut = false;
      pingAnswered = now;
      ++pings;
      longestPing = std::max(longestPing, Ms(now - pingSent));
    } else if (event.type == PropertyNotify && titled < 0 &&
               Title(display, window).find(wanted) != std::string::npos) {
      titled = Ms(now - pressed);
    }
  }
  XDamageDestroy(display, damage);
  // A ping still unanswered at the end has waited at least this long.
  if (pingOut) longestPing = std::max(longestPing, Ms(Clock::now() - pingSent));
  std::printf("%.1f %.1f %.1f %.1f %ld %.1f %ld %.1f %lld\n", first, titled, drawnAfter, longestGap,
              changes, longestPing, pings, regionFirst, static_cast<long long>(pressedWall));
  return drawnAfter >= 0 ? 0 : 1;
}
