"""Paths for screen_reader_check.py: a popup menu opened and closed under Orca, the window's row
menu beside a stock GTK menu (a GtkEntry's, in zenity --entry) as the reference.

While the menu closes, the toolkit tells the screen reader that the menu and its items stopped
showing and that the menu's window went away. Those objects must still be there when the reader
asks about them: a menu taken down as it closes leaves the reader events about objects that are
gone (defunct), and Orca, looking for the application of such an object, makes a script for an
application that is not one (atspi_accessible_set_cache_mask: assertion 'accessible->parent.app
!= NULL' on its standard error, when the object went first). Each path therefore listens on the
accessibility bus, as the reader does, and asks each source of those events about itself once
the menu has closed.

The functions take what they need from screen_reader_check.py, which runs as the main module;
add them to its table of paths:

    from screen_reader_row_menu import gtk_entry_menu, window_row_menu
    paths = {..., "GTK menu": gtk_entry_menu, "window row menu": window_row_menu}

What Orca writes on its standard error (orca-output.txt beside the transcript, or the file
ORCA_STDERR names) must not hold that assertion either.
"""

import os
import subprocess
import time

import __main__ as fixture

# What the toolkit tells as a menu closes, and the roles of the objects a popup menu is made of.
MENU_EVENTS = ("window:deactivate", "window:destroy", "object:state-changed:showing")
MENU_ROLES = ("menu", "menu item", "separator", "window")
ASSERTION = "set_cache_mask"


class MenuEvents:
    """The events about popup menus that reach the accessibility bus while this listens, each
    with its source's role and whether the source was gone (defunct) when asked afterwards."""

    def __init__(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        self.Atspi, self.GLib = Atspi, GLib
        self.events = []
        self.listener = Atspi.EventListener.new(self._on_event)
        for kind in MENU_EVENTS:
            self.listener.register(kind)

    def _on_event(self, event):
        self.events.append((event.type, event.source))

    def close(self):
        for kind in MENU_EVENTS:
            self.listener.deregister(kind)
        self.take(0.5)  # the bus's last messages, so that nothing waits on this process

    def take(self, seconds=2.0):
        """Lets the events that came in the meantime arrive, and hands them over as
        (type, role, gone), forgetting them."""
        context = self.GLib.MainContext.default()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while context.iteration(False):
                pass
            time.sleep(0.02)
        seen = []
        for kind, source in self.events:
            try:
                role = source.get_role_name()
                gone = source.get_state_set().contains(self.Atspi.StateType.DEFUNCT)
            except Exception:  # noqa: BLE001 (any failure to answer: the object is gone)
                role, gone = "?", True
            if role in MENU_ROLES or role == "?":
                seen.append((kind, role, gone))
        self.events = []
        return seen


def orca_stderr():
    return os.environ.get("ORCA_STDERR") or os.path.join(
        os.path.dirname(fixture.transcript_file), "orca-output.txt")


def stderr_size():
    path = orca_stderr()
    return os.path.getsize(path) if os.path.exists(path) else 0


def stderr_since(offset):
    path = orca_stderr()
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read().decode("utf-8", "replace")


def menu_round(path, way, open_menu, close_menu, words_after, listening):
    """Opens a menu, closes it, and checks what the reader met meanwhile."""
    offset = stderr_size()
    fixture.step(path, way, open_menu, ["menu"])
    listening.take(0.5)  # the opening's own events
    fixture.step(path, f"{way}: closing it", close_menu, words_after)
    seen = listening.take()
    gone = [f"{kind} ({role})" for kind, role, was_gone in seen if was_gone]
    fixture.check(f"{path}: {way}: the menu is told of as it closes", bool(seen),
                  "\n  no events about the menu came")
    fixture.check(f"{path}: {way}: what is told of the closing menu is still there",
                  not gone, "\n  gone: " + ", ".join(gone))
    said = stderr_since(offset)
    fixture.check(f"{path}: {way}: Orca found every object's application", ASSERTION not in said,
                  "\n  Orca: " + said.strip())


def gtk_entry_menu():
    """The reference: a GtkEntry's own context menu, opened from the keyboard and closed."""
    process = subprocess.Popen(["zenity", "--entry", "--title", "工具目录", "--text", "名称"])
    listening = MenuEvents()
    try:
        fixture.step("GTK menu", "opened", lambda: fixture.window_of(process.pid), ["名称"])
        fixture.type_text("abc")
        for way, key in (("Shift+F10", "shift+F10"), ("the Menu key", "Menu")):
            menu_round("GTK menu", way, lambda k=key: fixture.keys(k),
                       lambda: fixture.keys("Escape"), ["abc"], listening)
        # Orca 43 was seen to hang at its own exit (for over a minute) when the last application
        # went with the focus back where a menu had closed: the focus ends on a button, as the
        # other paths leave it.
        fixture.step("GTK menu", "Tab", lambda: fixture.keys("Tab"), ["push button"])
    finally:
        listening.close()
        process.terminate()
        process.wait(10)


def cell_point(pid, row):
    """The middle of the name of `row` in the window's list, on the screen, as the list's table
    on the accessibility bus gives it."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        stack = [app]
        while stack:
            node = stack.pop()
            if node.get_role() == Atspi.Role.TABLE:
                cell = Atspi.Table.get_accessible_at(node, row, 0)
                box = Atspi.Component.get_extents(cell, Atspi.CoordType.SCREEN)
                return box.x + min(30, box.width // 2), box.y + box.height // 2
            for j in range(node.get_child_count()):
                child = node.get_child_at_index(j)
                if child is not None:
                    stack.append(child)
    return None


def window_row_menu():
    """The list's row menu, opened by Shift+F10, the Menu key and a right click, closed by
    Escape and by choosing 复制名称."""
    process = fixture.start_window()
    listening = MenuEvents()
    try:
        fixture.list_first_kind_and_tab_in("row menu")
        for way, key in (("Shift+F10", "shift+F10"), ("the Menu key", "Menu")):
            menu_round("row menu", way, lambda k=key: fixture.keys(k),
                       lambda: fixture.keys("Escape"), ["下载工具列表"], listening)
        point = cell_point(process.pid, 1)
        fixture.check("row menu: row 1 is on the screen", point is not None)
        if point is not None:
            menu_round("row menu", "a right click on OwlScope",
                       lambda: subprocess.run(["xdotool", "mousemove", str(point[0]),
                                               str(point[1]), "click", "3"], check=True),
                       lambda: fixture.keys("Escape"), ["OwlScope"], listening)
        menu_round("row menu", "Shift+F10, then 复制名称", lambda: fixture.keys("shift+F10"),
                   lambda: fixture.keys("Down", "Down", "Down", "Return"), ["下载工具列表"],
                   listening)
        # As in the stock menu's path: the focus ends on a button.
        fixture.step("row menu", "Shift+Tab", lambda: fixture.keys("shift+Tab"), ["push button"])
    finally:
        listening.close()
        process.terminate()
        process.wait(10)
