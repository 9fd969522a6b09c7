"""The window as people see it, from screenshots of the real program in each theme asked for.

Each control's place comes from the accessibility bus, what it looks like from a screenshot of
the window, and the mouse and keys are real X input. In each theme, with a kind listed by a click
on 确定 and the find field open without a match:
- every control lies inside the window, and no two overlap;
- the drop-down, the fields, the buttons and the labels share one centre line, and the texts of
  the label, the drop-down and 确定 sit on one line;
- the drop-down's frame is drawn whole, its bottom border as 确定's, one background inside it;
- the dialog, the buttons, the fields and the list are all light or all dark, and the dialog of
  a light theme is the light grey 0xFBFBFB;
- texts read (a contrast of 4.5:1 at least), and the disabled 搜索's text is fainter than
  确定's;
- a search typed into the field and started by a click on 搜索 says on the status line, below
  the row and above the list, that it found nothing.
The banner is 412x66 of the window's pixels at either scale: its picture pixel for pixel (the
large one scaled by two), and in a dark theme drawn on the theme's colour. Leaves the screenshots in
SHOT_DIR, named by theme and screen size.

Resized (a theme of its own), the window grows by a drag of its frame and maximises by a double
click on its title bar, and the list takes the room.

usage: look_check.py PROGRAM ROOT BANNER_2X_PNG SHOT_DIR THEME...
       (THEME: light, dark, scaled, resized)
"""

import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Atspi, GdkPixbuf, GLib  # noqa: E402

program, root, banner_2x, shot_dir = sys.argv[1:5]
themes = sys.argv[5:]
THEMES = {
    "light": ({"GTK_THEME": "Adwaita"}, 1),
    "dark": ({"GTK_THEME": "Adwaita:dark"}, 1),
    "scaled": ({"GTK_THEME": "Adwaita", "GDK_SCALE": "2"}, 2),
    "resized": ({"GTK_THEME": "Adwaita"}, 1),
}
# The controls by their accessible names.
LABEL, COMBO, BUTTON = "选择下载工具的类型:", "选择下载工具的类型", "确定"
SEARCH_FIELD, SEARCH_BUTTON = "搜索所有类型", "搜索"
FIND_LABEL, FIND_FIELD, LIST, BANNER = "查找:", "查找", "下载工具列表", "工具目录"
ROW = [FIND_LABEL, FIND_FIELD, LABEL, COMBO, BUTTON, SEARCH_FIELD, SEARCH_BUTTON]
CONTROLS = ROW + [LIST, BANNER]
# Where the row's controls begin and end across the window, in the dialog units of its 519.
ACROSS = {FIND_LABEL: (7, 29), FIND_FIELD: (30, 122), LABEL: (133, 225), COMBO: (235, 299),
          BUTTON: (310, 372), SEARCH_FIELD: (380, 472), SEARCH_BUTTON: (476, 513)}
NOTHING_FOUND = "所有类型中都没有名称或地址含有“qqqzzz”的工具"
failed = 0
passed = 0


def check(what, ok, detail=""):
    global failed, passed
    if ok:
        passed += 1
    else:
        failed += 1
    print(f"ok   {what}" if ok else f"FAIL {what}" + (f": {detail}" if detail else ""))


def wait_for(condition, seconds=30):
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

    def region(self, box):
        x, y, w, h = box
        return [self.at(i, j) for j in range(max(0, y), min(self.height, y + h))
                for i in range(max(0, x), min(self.width, x + w))]


def luminance(colour):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    hi, lo = sorted((luminance(a), luminance(b)), reverse=True)
    return (hi + 0.05) / (lo + 0.05)


def distance(a, b):
    return sum(abs(p - q) for p, q in zip(a, b))


def counted(colours):
    counts = {}
    for colour in colours:
        counts[colour] = counts.get(colour, 0) + 1
    return counts


def commonest(colours):
    counts = counted(colours)
    return max(counts, key=counts.get) if counts else None


def inside(box, by):
    x, y, w, h = box
    return (x + by, y + by, w - 2 * by, h - 2 * by)


def text_contrast(picture, box):
    """The contrast between a region's background (its commonest colour) and the colour that
    stands out most from it, among colours of four pixels at least (its text)."""
    counts = counted(picture.region(box))
    if not counts:
        return 1.0
    background = max(counts, key=counts.get)
    return max([contrast(background, c) for c, n in counts.items() if n >= 4] + [1.0])


def ink_rows(picture, box):
    """The first and the last row of a region that hold text: pixels of a contrast of 3:1 at
    least with the region's background."""
    x, y, w, h = box
    background = commonest(picture.region(box))
    if background is None:
        return None
    rows = [j for j in range(max(0, y), min(picture.height, y + h))
            if any(contrast(picture.at(i, j), background) >= 3
                   for i in range(max(0, x), min(picture.width, x + w)))]
    return (rows[0], rows[-1]) if rows else None


def bottom_border(picture, box, column, scale):
    """A control's frame's bottom edge in one column: going up from just below the control,
    the first pixel that differs from the window's background there. Its row and colour."""
    x, y, w, h = box
    if not 0 <= column < picture.width or not 0 <= y < picture.height:
        return None, None
    below = min(picture.height - 1, y + h + 2 * scale)
    background = picture.at(column, below)
    for j in range(below, y, -1):
        if distance(picture.at(column, j), background) > 30:
            return j, picture.at(column, j)
    return None, None


def overlap(a, b):
    return (a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3]
            and b[1] < a[1] + a[3])


class Window:
    """The program's window: its controls from the accessibility bus, in pixels of its
    screenshot; real clicks on them; screenshots once drawing has settled."""

    def __init__(self, process, scale):
        self.process, self.scale = process, scale
        self.accessible = wait_for(self._on_bus)
        if self.accessible is None:
            return
        self.xid = run("xdotool", "search", "--sync", "--onlyvisible", "--pid",
                       str(process.pid), "--name", "^工具目录$").split()[0]
        self.measure()

    def measure(self):
        """The window's inside (without the window manager's frame), in pixels of the screen,
        and the frame's extents (left, right, top, bottom)."""
        info = dict((k.strip(), v.strip()) for k, v in
                    (line.split(":", 1) for line in run("xwininfo", "-id", self.xid)
                     .splitlines() if ":" in line))
        self.left = int(info["Absolute upper-left X"])
        self.top = int(info["Absolute upper-left Y"])
        self.width, self.height = int(info["Width"]), int(info["Height"])
        extents = run("xprop", "-id", self.xid, "_NET_FRAME_EXTENTS").split("=")[-1]
        self.frame = tuple(int(n) for n in extents.split(","))
        return (self.left, self.top, self.width, self.height)

    def _on_bus(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == self.process.pid \
                    and app.get_child_count() > 0:
                return app.get_child_at_index(0)
        return None

    def controls(self):
        """Each named control shown: its box (x, y, width, height) on the screenshot, whether
        it is enabled, and its accessible."""
        found = {}
        stack = [self.accessible]
        while stack:
            node = stack.pop()
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is None:
                    continue
                states = child.get_state_set()
                if child.get_name() and states.contains(Atspi.StateType.SHOWING):
                    e = Atspi.Component.get_extents(child, Atspi.CoordType.SCREEN)
                    x, y, w, h = e.x, e.y, e.width, e.height
                    if child.get_role() == Atspi.Role.TABLE:
                        # The list's header is the list's too.
                        header = Atspi.Table.get_column_header(child, 0)
                        if header is not None:
                            top = Atspi.Component.get_extents(header, Atspi.CoordType.SCREEN).y
                            y, h = min(y, top), h + max(0, y - top)
                    box = (x * self.scale - self.left, y * self.scale - self.top,
                           w * self.scale, h * self.scale)
                    found[child.get_name()] = (box, states.contains(Atspi.StateType.ENABLED),
                                               child)
                if child.get_role() not in (Atspi.Role.TABLE, Atspi.Role.COMBO_BOX):
                    stack.append(child)
        return found

    def shown(self, *names):
        """The controls, once those named are all shown."""
        found = self.controls()
        return found if all(n in found for n in names) else None

    def click(self, box):
        x, y, w, h = box
        run("xdotool", "mousemove", str(self.left + x + w // 2), str(self.top + y + h // 2),
            "click", "1")

    def shoot(self, path):
        previous = None
        end = time.monotonic() + 30
        while time.monotonic() < end:
            run("import", "-window", self.xid, path)
            with open(path, "rb") as f:
                current = f.read()
            if current == previous:
                break
            previous = current
            time.sleep(0.5)
        return Picture(path)


def look(theme):
    settings, scale = THEMES[theme]
    process = subprocess.Popen([program, "--root", root], env=dict(os.environ, **settings),
                               stdout=subprocess.DEVNULL)
    try:
        window = Window(process, scale)
        if window.accessible is None:
            check(f"{theme}: the window shows on the accessibility bus", False)
        elif theme == "resized":
            resize(window)
        else:
            look_at(theme, window)
    finally:
        process.terminate()
        process.wait(10)


def resize(window):
    """The window grown by a drag of its frame's bottom right corner, then maximised by a double
    click on its title bar, by real input: the list takes the room, its address column the
    width, and the row of controls stays where it is."""
    name = "look-resized-{}".format("x".join(run("xdotool", "getdisplaygeometry").split()))
    places = wait_for(lambda: window.shown(BUTTON, LIST))
    if places is None:
        check(f"{name}: 确定 and the list are shown", False)
        return
    window.click(places[BUTTON][0])
    table = places[LIST][2]
    check(f"{name}: a click on 确定 lists the kind",
          wait_for(lambda: Atspi.Table.get_n_rows(table) > 0))
    before = {n: b for n, (b, _, _) in window.controls().items()}
    width, height = window.width, window.height
    address = Atspi.Table.get_column_header(table, 1)

    def header_right():
        e = Atspi.Component.get_extents(address, Atspi.CoordType.SCREEN)
        return e.x + e.width - window.left

    def list_box():
        return window.controls()[LIST][0]

    check(f"{name}: at its own size the address column reaches the list's right edge",
          abs(header_right() - (before[LIST][0] + before[LIST][2])) <= 4,
          f"column ends at {header_right()}, the list at {before[LIST][0] + before[LIST][2]}")
    left, right, top, bottom = window.frame
    corner = (window.left + width + right - 2, window.top + height + bottom - 2)
    run("xdotool", "mousemove", str(corner[0]), str(corner[1]), "mousedown", "1")
    for step in range(1, 11):
        run("xdotool", "mousemove", str(corner[0] + 20 * step), str(corner[1] + 12 * step))
    run("xdotool", "mouseup", "1")
    grown = wait_for(lambda: window.measure()[2] >= width + 150 and window.height >= height + 90
                     and list_box()[2] >= before[LIST][2] + 150 and window)
    check(f"{name}: a drag of the frame's corner grows the window",
          grown, f"{window.width}x{window.height}, was {width}x{height}")
    if not grown:
        return
    time.sleep(0.5)
    window.shoot(os.path.join(shot_dir, name + ".png"))
    after = {n: b for n, (b, _, _) in window.controls().items()}
    lst = after[LIST]
    check(f"{name}: the list keeps its margins to the window's right and bottom edges",
          abs((window.width - lst[0] - lst[2]) - (width - before[LIST][0] - before[LIST][2])) <= 2
          and abs((window.height - lst[1] - lst[3])
                  - (height - before[LIST][1] - before[LIST][3])) <= 2,
          f"list {lst} in {window.width}x{window.height}, was {before[LIST]} in {width}x{height}")
    moved = {n: (before[n], after.get(n)) for n in ROW + [BANNER] if n in before
             and after.get(n) != before[n]}
    check(f"{name}: the row and the banner stay where they were", not moved, f"{moved}")
    check(f"{name}: the address column fills the list's new width",
          wait_for(lambda: abs(header_right() - (lst[0] + lst[2])) <= 4, 10),
          f"column ends at {header_right()}, the list at {lst[0] + lst[2]}")

    # Maximised by a double click on the title bar: the whole screen, the list with it.
    run("xdotool", "mousemove", str(window.left + window.width // 3), str(window.top - top // 2),
        "click", "--repeat", "2", "--delay", "80", "1")
    screen_w, screen_h = (int(n) for n in run("xdotool", "getdisplaygeometry").split())
    maximised = wait_for(lambda: window.measure()[2] >= screen_w - 10
                         and list_box()[2] >= screen_w - 40 and window)
    check(f"{name}: a double click on the title bar maximises the window", maximised,
          f"{window.width}x{window.height} on {screen_w}x{screen_h}")
    if maximised:
        time.sleep(0.5)
        window.shoot(os.path.join(shot_dir, name + "-maximised.png"))


def look_at(theme, window):
    scale, width, height = window.scale, window.width, window.height
    name = "look-{}-{}".format(theme, "x".join(run("xdotool", "getdisplaygeometry").split()))

    # A kind listed by a click on 确定, then the find field with a text no row holds.
    places = wait_for(lambda: window.shown(BUTTON, LIST))
    if places is None:
        check(f"{name}: 确定 and the list are shown", False)
        return
    window.click(places[BUTTON][0])
    table = places[LIST][2]
    listed = wait_for(lambda: Atspi.Table.get_n_rows(table) > 0)
    check(f"{name}: a click on 确定 lists the kind", listed)
    run("xdotool", "key", "ctrl+f", "type", "zzz")
    places = wait_for(lambda: window.shown(FIND_FIELD, FIND_LABEL))
    if places is None:
        check(f"{name}: Ctrl+F shows the find field", False)
        return
    picture = window.shoot(os.path.join(shot_dir, name + ".png"))
    places = window.controls()
    box = {n: places[n][0] for n in places}
    print(f"{name}: " + ", ".join(f"{n} {box[n]}" for n in CONTROLS if n in box))
    missing = [n for n in CONTROLS if n not in box]
    check(f"{name}: every control is shown", not missing, f"missing: {missing}")
    if missing:
        return

    outside = [n for n in CONTROLS if box[n][0] < 0 or box[n][1] < 0
               or box[n][0] + box[n][2] > width or box[n][1] + box[n][3] > height]
    check(f"{name}: every control lies inside the {width}x{height} window", not outside,
          f"outside: {outside}")
    # Across, as on a screen the window fits, scaled to its width.
    misplaced = {n: (box[n][0], box[n][0] + box[n][2]) for n, (begin, end) in ACROSS.items()
                 if abs(box[n][0] - begin * width / 519) > width / 100
                 or abs(box[n][0] + box[n][2] - end * width / 519) > width / 100}
    check(f"{name}: the row's controls are placed as the dialog units say, scaled to the "
          "window's width", not misplaced, f"{misplaced}")
    banner_centre = box[BANNER][0] + box[BANNER][2] / 2
    check(f"{name}: the banner is centred as the dialog units say, scaled to the window's width",
          abs(banner_centre - 262.5 * width / 519) <= width / 100, f"centre {banner_centre}")
    overlapping = [(a, b) for i, a in enumerate(CONTROLS) for b in CONTROLS[i + 1:]
                   if overlap(box[a], box[b])]
    check(f"{name}: no two controls overlap", not overlapping, f"{overlapping}")

    # The row on one centre line, and its texts on one line.
    centres = {n: box[n][1] + box[n][3] / 2 for n in ROW}
    spread = max(centres.values()) - min(centres.values())
    check(f"{name}: the row's controls share a centre line (within {2 * scale} px)",
          spread <= 2 * scale, f"centres {centres}")
    inset = 4 * scale
    text_boxes = {
        LABEL: box[LABEL],
        COMBO: inside(box[COMBO], inset)[:2] + (box[COMBO][2] * 6 // 10,
                                                box[COMBO][3] - 2 * inset),
        BUTTON: inside(box[BUTTON], inset),
    }
    rows = {n: ink_rows(picture, b) for n, b in text_boxes.items()}
    if all(rows.values()):
        middles = [(r[0] + r[1]) / 2 for r in rows.values()]
        check(f"{name}: the label's, the drop-down's and 确定's texts on one line "
              f"(within {2 * scale} px)", max(middles) - min(middles) <= 2 * scale,
              f"text rows {rows}")
    else:
        check(f"{name}: the label, the drop-down and 确定 show text", False, f"{rows}")

    # The drop-down's frame whole: its bottom border at its bottom edge, inside the window, of
    # the colour of 确定's (both are the theme's buttons); one background inside it.
    combo_row, combo_edge = bottom_border(picture, box[COMBO], box[COMBO][0] + 8 * scale, scale)
    _, button_edge = bottom_border(picture, box[BUTTON], box[BUTTON][0] + 8 * scale, scale)
    bottom = box[COMBO][1] + box[COMBO][3]
    check(f"{name}: the drop-down's frame has its bottom border, inside the window",
          combo_row is not None and bottom - 3 * scale <= combo_row < min(bottom, height),
          f"border at row {combo_row}, the drop-down ends at {bottom}")
    check(f"{name}: the drop-down's bottom border is drawn as 确定's",
          None not in (combo_edge, button_edge) and distance(combo_edge, button_edge) <= 30,
          f"{combo_edge} and {button_edge}")
    if rows[COMBO]:
        middle = (rows[COMBO][0] + rows[COMBO][1]) // 2
        beside = picture.at(box[COMBO][0] + 5 * scale, middle)
        between = picture.at(box[COMBO][0] + box[COMBO][2] * 6 // 10, middle)
        check(f"{name}: one background inside the drop-down", distance(beside, between) <= 9,
              f"{beside} beside the text, {between} between text and arrow")

    # One look: the dialog, its buttons, its fields and the list all light or all dark.
    dialog = commonest(picture.region((2, 2, box[BANNER][0] - 4, box[BANNER][3] - 4)))
    parts = {"dialog": dialog, **{n: commonest(picture.region(inside(box[n], inset)))
                                  for n in (COMBO, BUTTON, SEARCH_FIELD, LIST)}}
    light = {n: luminance(c) > 0.4 for n, c in parts.items()}
    check(f"{name}: the dialog, the drop-down, the buttons, the fields and the list are all "
          "light or all dark", len(set(light.values())) == 1, f"{parts}")
    if light["dialog"]:
        check(f"{name}: the dialog is light grey 0xFBFBFB", (251, 251, 251) == dialog,
              f"{dialog}")

    # Texts that read, and a disabled button that looks disabled.
    for n in (LABEL, COMBO, BUTTON, FIND_FIELD):
        ratio = text_contrast(picture, text_boxes.get(n, box[n]))
        check(f"{name}: {n} text contrast {ratio:.1f}:1 is at least 4.5:1", ratio >= 4.5)
    check(f"{name}: 搜索 is disabled while its field is empty", not places[SEARCH_BUTTON][1])
    disabled = text_contrast(picture, inside(box[SEARCH_BUTTON], inset))
    enabled = text_contrast(picture, text_boxes[BUTTON])
    check(f"{name}: disabled 搜索's text ({disabled:.1f}:1) is fainter than 确定's "
          f"({enabled:.1f}:1)", disabled * 1.5 <= enabled)

    # The banner at its own aspect and size, 412x66 of the window's pixels at either scale, each
    # pixel of its picture a pixel of the screen: the large picture scaled by two, the small one
    # else; in a dark theme lighter letters on the theme's own colour, not a white block.
    x, y, w, h = box[BANNER]
    check(f"{name}: the banner is 412x66 of the window's pixels",
          (w, h) == (412 * scale, 66 * scale), f"{w}x{h}")
    if theme == "dark":
        inside_banner = commonest(picture.region(box[BANNER]))
        check(f"{name}: the banner is drawn on the dialog's colour, not on white",
              distance(inside_banner, dialog) <= 9, f"{inside_banner} on {dialog}")
        ratio = text_contrast(picture, box[BANNER])
        check(f"{name}: the banner's letters read on it ({ratio:.1f}:1, 3:1 at least)",
              ratio >= 3)
    else:
        own = banner_2x if scale == 2 else banner_2x.replace("banner-2x.png", "banner.png")
        # Found in a box a little larger than its place on the accessibility bus, which may be
        # rounded by a pixel or two.
        m = 8 * scale
        cut = os.path.join(shot_dir, name + "-banner.png")
        run("convert", os.path.join(shot_dir, name + ".png"), "-crop",
            f"{w + 2 * m}x{h + 2 * m}+{max(0, x - m)}+{max(0, y - m)}", "+repage", cut)
        found = subprocess.run(["compare", "-metric", "AE", "-subimage-search", cut, own, "null:"],
                               capture_output=True, text=True, timeout=120).stderr.strip()
        check(f"{name}: the banner is {os.path.basename(own)}, pixel for pixel",
              found.startswith("0 "), found)
        os.remove(cut)

    # A search by the mouse: a click into the field, its text, a click on 搜索. What it says
    # comes on the status line, below the row and above the list.
    window.click(box[SEARCH_FIELD])
    run("xdotool", "type", "qqqzzz")
    if not wait_for(lambda: window.controls()[SEARCH_BUTTON][1], 10):
        check(f"{name}: 搜索 is enabled once its field holds text", False)
        return
    window.click(box[SEARCH_BUTTON])
    places = wait_for(lambda: window.shown(NOTHING_FOUND))
    check(f"{name}: a click on 搜索 searches, and the status line says what it found", places)
    if not places:
        return
    picture = window.shoot(os.path.join(shot_dir, name + "-search.png"))
    box = {n: places[n][0] for n in places}
    status = box[NOTHING_FOUND]
    check(f"{name}: the status line lies inside the window", status[0] >= 0 and status[1] >= 0
          and status[0] + status[2] <= width and status[1] + status[3] <= height, f"{status}")
    check(f"{name}: the status line is below the row and above the list",
          max(box[n][1] + box[n][3] for n in ROW) <= status[1]
          and status[1] + status[3] <= box[LIST][1], f"{status}")
    for what, region in (("the status line's", status),
                         ("enabled 搜索's", inside(box[SEARCH_BUTTON], inset))):
        ratio = text_contrast(picture, region)
        check(f"{name}: {what} text contrast {ratio:.1f}:1 is at least 4.5:1", ratio >= 4.5)


Atspi.init()
os.makedirs(shot_dir, exist_ok=True)
for theme in themes:
    look(theme)
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed or not themes else 0)
