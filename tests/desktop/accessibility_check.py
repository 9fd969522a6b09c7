"""The window through the accessibility bus, as a screen reader (Orca) reads it.

Starts the program, lists the first kind of the bundled catalogue, and checks: the list is a
table with named column headers and cells named as displayed; each arrow key in the list sends
one event a screen reader follows; the drop-down is named by its label; every control has a name.
Writes the accessible tree of the window to DUMP_FILE.

usage: accessibility_check.py PROGRAM ROOT DUMP_FILE
"""

import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

program, root, dump_file = sys.argv[1:4]
failed = 0


def check(what, expected, actual):
    global failed
    if expected == actual:
        print(f"ok   {what}")
    else:
        failed += 1
        print(f"FAIL {what}: expected {expected!r}, got {actual!r}")


def pump(seconds):
    """Lets events from the bus arrive for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def wait_for(condition, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = condition()
        except GLib.Error:
            value = None
        if value:
            return value
        pump(0.1)
    return None


def walk(node, depth=0):
    """Every accessible under node, with its depth."""
    yield node, depth
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find(node, role):
    for accessible, _ in walk(node):
        if accessible.get_role() == role:
            return accessible
    return None


Atspi.init()
events = []


def on_event(event):
    events.append(event.type)


listener = Atspi.EventListener.new(on_event)
for kind in ("object:active-descendant-changed", "object:state-changed:focused",
             "object:selection-changed"):
    listener.register(kind)

process = subprocess.Popen([program, "--root", root])
try:
    def application():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == process.pid:
                return app if app.get_child_count() > 0 else None
        return None

    app = wait_for(application)
    if app is None:
        print("FAIL the program never showed on the accessibility bus")
        sys.exit(1)
    window = app.get_child_at_index(0)
    check("the window's name", "工具目录", window.get_name())

    button = wait_for(lambda: find(window, Atspi.Role.PUSH_BUTTON))
    combo = find(window, Atspi.Role.COMBO_BOX)
    table = find(window, Atspi.Role.TABLE) or find(window, Atspi.Role.TREE_TABLE)
    check("the button's name", "确定", button.get_name() if button else None)
    check("the list is a table", True, table is not None)
    if table is None:
        sys.exit(1)
    # A screen reader then asks for the cells it needs rather than holding one for every row.
    check("the table's cells are made as asked for", True,
          table.get_state_set().contains(Atspi.StateType.MANAGES_DESCENDANTS))
    check("the drop-down is named by its label", "选择下载工具的类型", combo.get_name())
    labels = [r.get_target(0).get_name() for r in combo.get_relation_set()
              if r.get_relation_type() == Atspi.RelationType.LABELLED_BY]
    check("the drop-down is labelled by its label", ["选择下载工具的类型:"], labels)

    # 确定, as a screen reader user presses it.
    Atspi.Action.do_action(button, 0)
    wait_for(lambda: Atspi.Table.get_n_rows(table) > 3)
    check("column headers", ["程序名称", "下载地址"],
          [Atspi.Table.get_column_header(table, c).get_name() for c in range(2)])
    cells = [[Atspi.Table.get_accessible_at(table, r, c).get_name() for c in range(2)]
             for r in range(3)]
    check("the first rows' cells, named as displayed",
          [["Lynx 调试器", root + "tools/lynx.htm"],
           ["OwlScope", root + "tools/owlscope.htm"],
           ["TideWatch 内核调试", root + "tools/tidewatch.htm"]], cells)

    # The arrow keys in the list: each one tells where the focus went.
    Atspi.Component.grab_focus(table)
    wait_for(lambda: table.get_state_set().contains(Atspi.StateType.FOCUSED))
    pump(0.5)
    subprocess.run(["xdotool", "key", "Down"], check=True)
    # That first key's event is waited for, however slow the machine, so that none of it is
    # counted for the keys below.
    wait_for(lambda: "object:active-descendant-changed" in events)
    pump(0.5)
    events.clear()
    for key in ("Down", "Down", "Up"):
        before = len([e for e in events if e == "object:active-descendant-changed"])
        subprocess.run(["xdotool", "key", key], check=True)
        wait_for(lambda: len([e for e in events if e == "object:active-descendant-changed"])
                 > before)
        after = len([e for e in events if e == "object:active-descendant-changed"])
        check(f"one active-descendant-changed for {key}", 1, after - before)
    check("selection-changed events came too", True, "object:selection-changed" in events)

    # Every control a person can use or read has a name.
    controls = {Atspi.Role.PUSH_BUTTON, Atspi.Role.COMBO_BOX, Atspi.Role.TABLE,
                Atspi.Role.TREE_TABLE, Atspi.Role.TEXT, Atspi.Role.ENTRY, Atspi.Role.LABEL,
                Atspi.Role.IMAGE, Atspi.Role.ICON}
    unnamed = []
    lines = []
    for accessible, depth in walk(window):
        role = accessible.get_role()
        if role == Atspi.Role.TABLE_CELL and depth > 0:
            # The headers and the first twenty rows' cells go into the dump; a table has a
            # cell for every row.
            if accessible.get_index_in_parent() >= 2 + 2 * 20:
                continue
        name = accessible.get_name()
        states = accessible.get_state_set()
        shown = states.contains(Atspi.StateType.SHOWING)
        lines.append(f"{'  ' * depth}{accessible.get_role_name()} \"{name}\""
                     + ("" if shown else " (hidden)"))
        if role in controls and shown and not name and role != Atspi.Role.LABEL:
            unnamed.append(accessible.get_role_name())
    check("every control shown has a name", [], unnamed)
    with open(dump_file, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
finally:
    process.terminate()
    process.wait(10)

sys.exit(1 if failed else 0)
