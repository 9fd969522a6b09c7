#!/usr/bin/env python3
"""The window on GNOME's compositor (mutter), driven as a person would: keys and the pointer
through the compositor's own remote-desktop interface on Wayland, XTEST on X11; what it shows
read from the accessibility bus and from screenshots (the compositor's screen cast on Wayland).

Checks: a search whose last kind drips brings the progress box, placed over the window and
centred on it, and Escape stops it with the rows kept; a right click on a row opens the row's
menu. Screenshots of the box are left in SHOTS_DIR.

usage: gnome_check.py wayland|x11 PROGRAM ROOT MODE_FILE SHOTS_DIR
"""

import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Atspi, GdkPixbuf, Gio, GLib  # noqa: E402

SC, RD = "org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.RemoteDesktop"
BTN_LEFT, BTN_RIGHT = 272, 273  # linux/input-event-codes.h
KEYSYMS = {"Return": 0xff0d, "Escape": 0xff1b, "Control_L": 0xffe3, "Shift_L": 0xffe1}

# Where the window is moved: far enough that a box centred on the screen is not over the window.
MOVE = (150, 120)

failed = passed = 0


def check(what, ok, detail=""):
    global failed, passed
    if ok:
        passed += 1
    else:
        failed += 1
    print(f"ok   {what}" if ok else f"FAIL {what}" + (f": {detail}" if detail else ""),
          flush=True)


def wait_for(condition, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = condition()
        except GLib.Error:
            value = None
        if value:
            return value
        time.sleep(0.1)
    return None


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True,
                          timeout=60).stdout


class Picture:
    """A screenshot's pixels, read through GdkPixbuf."""

    def __init__(self, path):
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
        self.width, self.height = pixbuf.get_width(), pixbuf.get_height()
        self.channels, self.stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
        self.data = pixbuf.get_pixels()

    def at(self, x, y):
        i = y * self.stride + x * self.channels
        return tuple(self.data[i:i + 3])


class Wayland:
    """mutter's remote desktop: a session whose keyboard and pointer are the compositor's own
    virtual devices, with a screen cast of the monitor, which absolute pointer motion needs."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.session = self.call(RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession",
                                 None, "(o)")[0]
        session_id = self.call(RD, self.session, "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", (RD + ".Session", "SessionId")), "(v)")[0]
        cast = self.call(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
                         GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                                   GLib.Variant("s", session_id)},)), "(o)")[0]
        self.stream = self.call(SC, cast, SC + ".Session", "RecordMonitor",
                                GLib.Variant("(sa{sv})", ("", {})), "(o)")[0]
        self.started(self.stream, lambda: self.call(RD, self.session, RD + ".Session", "Start"))

    def call(self, name, path, interface, method, args=None, reply=None):
        return self.bus.call_sync(name, path, interface, method, args,
                                  GLib.VariantType(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, 10000, None)

    def started(self, stream, start):
        """Starts a screen cast and returns its PipeWire node, once the stream has one."""
        node = []
        subscription = self.bus.signal_subscribe(
            SC, SC + ".Stream", "PipeWireStreamAdded", stream, None,
            Gio.DBusSignalFlags.NONE, lambda *a: node.append(a[5][0]))
        start()
        context = GLib.MainContext.default()
        end = time.monotonic() + 20
        while not node and time.monotonic() < end:
            context.iteration(False) or time.sleep(0.01)
        self.bus.signal_unsubscribe(subscription)
        if not node:
            raise RuntimeError("the screen cast gave no stream")
        return node[0]

    def key(self, *names):
        """Presses the keys in turn, holding each until the last is pressed (a chord), then lets
        them go; a name of one character is that character's keysym."""
        syms = [KEYSYMS.get(n, ord(n[0])) for n in names]
        for sym in syms:
            self.rd("NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, True)))
            time.sleep(0.05)
        for sym in reversed(syms):
            self.rd("NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, False)))
            time.sleep(0.05)
        time.sleep(0.2)

    def type(self, text):
        for c in text:
            self.key(c)

    def rd(self, method, args):
        self.call(RD, self.session, RD + ".Session", method, args)

    def point(self, x, y):
        self.rd("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (self.stream, x, y)))

    def button(self, button, pressed):
        self.rd("NotifyPointerButton", GLib.Variant("(ib)", (button, pressed)))

    def right_click(self, x, y):
        self.point(x, y)
        time.sleep(0.3)
        self.button(BTN_RIGHT, True)
        time.sleep(0.1)
        self.button(BTN_RIGHT, False)

    def drag(self, x0, y0, x1, y1):
        self.point(x0, y0)
        time.sleep(0.3)
        self.button(BTN_LEFT, True)
        for i in range(1, 11):
            time.sleep(0.05)
            self.point(x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10)
        time.sleep(0.2)
        self.button(BTN_LEFT, False)

    def shoot(self, path):
        """The monitor as the compositor draws it, through a screen cast of its own."""
        cast = self.call(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
                         GLib.Variant("(a{sv})", ({},)), "(o)")[0]
        stream = self.call(SC, cast, SC + ".Session", "RecordMonitor",
                           GLib.Variant("(sa{sv})", ("", {})), "(o)")[0]
        node = self.started(stream, lambda: self.call(SC, cast, SC + ".Session", "Start"))
        try:
            subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", f"path={node}",
                            "num-buffers=1", "!", "videoconvert", "!", "pngenc", "!",
                            "filesink", f"location={path}"], check=True, timeout=60)
        finally:
            self.call(SC, cast, SC + ".Session", "Stop")
        return Picture(path)


class X11:
    """XTEST through xdotool, the root window through ImageMagick, places from the X server."""

    def key(self, *names):
        run("xdotool", "key", "--delay", "100", "+".join(
            {"Control_L": "ctrl"}.get(n, n) for n in names))
        time.sleep(0.2)

    def type(self, text):
        run("xdotool", "type", "--delay", "100", text)

    def right_click(self, x, y):
        run("xdotool", "mousemove", str(x), str(y), "sleep", "0.3", "click", "3")

    def drag(self, x0, y0, x1, y1):
        steps = ["xdotool", "mousemove", str(x0), str(y0), "sleep", "0.3", "mousedown", "1"]
        for i in range(1, 11):
            steps += ["sleep", "0.05", "mousemove", str(x0 + (x1 - x0) * i // 10),
                      str(y0 + (y1 - y0) * i // 10)]
        run(*steps, "sleep", "0.2", "mouseup", "1")

    def shoot(self, path):
        run("import", "-window", "root", path)
        return Picture(path)


def neutral(colour):
    """A pixel of the window (greys and white), not of the desktop's blue or a shadow on it."""
    return max(colour) - min(colour) < 30 and min(colour) > 90


def window_box(picture):
    """The bounds (left, top, right, bottom) of the window's pixels on a screenshot."""
    xs, ys = [], []
    for y in range(0, picture.height, 2):
        row = [x for x in range(0, picture.width, 2) if neutral(picture.at(x, y))]
        if len(row) > 20:
            xs += (row[0], row[-1])
            ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if ys else None


def runs_of(picture, colour, length):
    """The bounds of the horizontal runs at least LENGTH long of pixels within 4 of COLOUR."""
    found = []
    for y in range(picture.height):
        start = None
        for x in range(picture.width + 1):
            same = x < picture.width and all(
                abs(a - b) <= 4 for a, b in zip(picture.at(x, y), colour))
            if same and start is None:
                start = x
            elif not same and start is not None:
                if x - start >= length:
                    found.append((start, y, x - 1))
                start = None
    if not found:
        return None
    return (min(f[0] for f in found), min(f[1] for f in found), max(f[2] for f in found),
            max(f[1] for f in found))


class Program:
    def __init__(self, program, root):
        self.process = subprocess.Popen([program, "--root", root])
        self.app = wait_for(self._on_bus)

    def _on_bus(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == self.process.pid \
                    and app.get_child_count() > 0:
                return app
        return None

    def windows(self, name=None, role=None):
        """The program's showing top-level accessibles, by name or role."""
        found = []
        for i in range(self.app.get_child_count()):
            child = self.app.get_child_at_index(i)
            if child is None or not child.get_state_set().contains(Atspi.StateType.SHOWING):
                continue
            if (name is None or child.get_name() == name) and \
                    (role is None or child.get_role() == role):
                found.append(child)
        return found

    def frame(self):
        return next(iter(self.windows(role=Atspi.Role.FRAME)), None)

    def table(self):
        stack = [self.frame()]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            if node.get_role() == Atspi.Role.TABLE:
                return node
            stack += [node.get_child_at_index(i) for i in range(node.get_child_count())]
        return None

    def rows(self):
        table = self.table()
        return Atspi.Table.get_n_rows(table) if table is not None else -1

    def menu_items(self):
        """The names of the items of a popup menu the program shows, if it shows one."""
        for window in self.windows():
            stack = [window]
            while stack:
                node = stack.pop()
                if node.get_role() == Atspi.Role.MENU and \
                        node.get_state_set().contains(Atspi.StateType.SHOWING):
                    names = [node.get_child_at_index(i).get_name()
                             for i in range(node.get_child_count())]
                    if "复制名称" in names:
                        return names
                if node.get_role() in (Atspi.Role.TABLE, Atspi.Role.COMBO_BOX):
                    continue
                stack += [node.get_child_at_index(i) for i in range(node.get_child_count())]
        return None


def extents(accessible, kind=Atspi.CoordType.WINDOW):
    e = Atspi.Component.get_extents(accessible, kind)
    return (e.x, e.y, e.width, e.height)


def title_bar(window):
    """The box of the title bar a window draws itself (GTK's own decorations on Wayland), in the
    window's coordinates, which begin at its shadow's edge."""
    return next((extents(c) for c in (window.get_child_at_index(i)
                                       for i in range(window.get_child_count()))
                 if c is not None and c.get_role() == Atspi.Role.PANEL), None)


def x_window(pid, name):
    """The program's shown X window of that title."""
    def named():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               capture_output=True, text=True, timeout=60).stdout
        for xid in found.split():
            if run("xdotool", "getwindowname", xid).rstrip("\n") == name:
                return xid
        return None
    return wait_for(named, 20)


def x_place(xid):
    info = dict((k.strip(), v.strip()) for k, v in
                (line.split(":", 1) for line in run("xwininfo", "-id", xid).splitlines()
                 if ":" in line))
    left, top = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    return (left, top, left + int(info["Width"]), top + int(info["Height"]))


def main():
    kind, program, root, mode_file, shots = sys.argv[1:6]
    desk = Wayland() if kind == "wayland" else X11()
    window = Program(program, root)
    check("the window opens", window.app is not None)
    if window.app is None:
        return
    # The first keys of a new virtual keyboard may come before the window has the keyboard.
    time.sleep(1)
    desk.key("Shift_L")
    desk.key("Return")  # on 确定, which has the focus: the first kind's page
    check("Return on 确定 lists the kind's page", wait_for(lambda: window.rows() == 2))
    listed = window.frame().get_name()
    # The desktop centres a new window on the screen, as it would a box that is not the window's:
    # the window is moved away from the centre first, by its title bar, as a person moves it.
    path = os.path.join(shots, f"gnome-{kind}-listed.png")
    left, top = window_box(desk.shoot(path))[:2]
    desk.drag(left + 80, top + 12, left + 80 - MOVE[0], top + 12 - MOVE[1])

    def moved():
        picture = desk.shoot(path)
        return picture if window_box(picture)[:2] != (left, top) else None
    before = wait_for(moved, 20)
    check("the window moves by its title bar", before is not None)
    if before is None:
        return

    with open(mode_file, "w") as f:
        f.write("slow\n")
    desk.key("Control_L", "k")
    desk.type("lynx")
    desk.key("Return")
    box = wait_for(lambda: next(iter(window.windows(name="正在加载")), None))
    check("a slow search brings the progress box", box is not None)
    if box is not None:
        time.sleep(1.5)  # drawn, and placed by the compositor
        shot = desk.shoot(os.path.join(shots, f"gnome-{kind}-progress.png"))
        if kind == "wayland":
            place_on_wayland(window, box, before, shot)
        else:
            place_on_x11(window)
        desk.key("Escape")
        check("Escape stops the search",
              wait_for(lambda: not window.windows(name="正在加载"), 30) is not None)
        check("the rows are kept", wait_for(lambda: window.frame().get_name() == listed, 30),
              window.frame().get_name())
    with open(mode_file, "w") as f:
        f.write("\n")

    # A right click on the first row: its menu, from the click itself.
    table = window.table()
    cell = Atspi.Table.get_accessible_at(table, 0, 0)
    if kind == "wayland":
        # GTK on Wayland knows places only within its own window: the window's place comes from
        # the screen, where its title bar begins.
        frame = window.frame()
        left, top = window_box(desk.shoot(os.path.join(shots, f"gnome-{kind}-kept.png")))[:2]
        bar = title_bar(frame)
        x, y, w, h = extents(cell)
        x, y = x + left - bar[0], y + top - bar[1]
    else:
        x, y, w, h = extents(cell, Atspi.CoordType.SCREEN)
    desk.right_click(x + min(w // 2, 60), y + h // 2)
    items = wait_for(window.menu_items, 20)
    check("a right click on a row opens its menu", items is not None)
    if items is not None:
        desk.shoot(os.path.join(shots, f"gnome-{kind}-row-menu.png"))
        desk.key("Escape")
        check("Escape closes the menu", wait_for(lambda: window.menu_items() is None, 20))
    window.process.terminate()
    window.process.wait(timeout=30)


def place_on_wayland(window, box, before, shot):
    """The box over the window and centred across it, found on the screen by its title bar: the
    window's own title bar goes to its backdrop colour while the box has the focus, so the
    focused title bar's colour, taken from the window's before the box came, marks the box's."""
    left, top, right, bottom = window_box(before)
    focused = before.at((left + right) // 2 - 120, top + 6)
    bar = title_bar(box)
    found = runs_of(shot, focused, bar[2] * 2 // 3)
    check("the box's title bar is on the screen", found is not None)
    if found is None:
        return
    x0, y0, x1, _ = found
    print(f"     window {left},{top}-{right},{bottom}; box's title bar {x0},{y0}-{x1}")
    check("the box's title bar is as wide as the box's", abs((x1 - x0 + 1) - bar[2]) <= 4,
          f"{x1 - x0 + 1} against {bar[2]}")
    height = extents(box)[3] - 2 * bar[1]
    check("the box lies over the window",
          left <= x0 and x1 <= right and top <= y0 and y0 + height <= bottom,
          f"box {x0},{y0}-{x1},{y0 + height}, window {left},{top}-{right},{bottom}")
    check("the box is centred across the window",
          abs((x0 + x1) / 2 - (left + right) / 2) <= 8, f"{(x0 + x1) / 2} against "
          f"{(left + right) / 2}")


def place_on_x11(window):
    pid = window.process.pid
    main_id, box_id = x_window(pid, window.frame().get_name()), x_window(pid, "正在加载")
    left, top, right, bottom = x_place(main_id)
    x0, y0, x1, y1 = x_place(box_id)
    print(f"     window {left},{top}-{right},{bottom}; box {x0},{y0}-{x1},{y1}")
    check("the box lies over the window",
          left <= x0 and x1 <= right and top <= y0 and y1 <= bottom)
    check("the box is centred across the window",
          abs((x0 + x1) / 2 - (left + right) / 2) <= 8)
    transient = run("xprop", "-id", box_id, "WM_TRANSIENT_FOR").split()[-1]
    check("the box is the window's transient",
          transient.startswith("0x") and int(transient, 16) == int(main_id), transient)
    state = run("xprop", "-id", box_id, "_NET_WM_STATE")
    check("the box is modal", "_NET_WM_STATE_MODAL" in state, state.strip())


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # noqa: BLE001 - a failure to drive the desktop is a failure
        check("the desktop could be driven", False, repr(error))
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed or not passed else 0)
