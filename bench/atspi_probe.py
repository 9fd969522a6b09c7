#!/usr/bin/env python3
"""The window's list through the accessibility bus, for key_to_screen_bench.sh.

  atspi_probe.py area PID       the screen rectangle of the list's first row (X,Y,W,H), once the
                                window is on the bus
  atspi_probe.py ask PID ROWS OUT
                                asks the list its row count, one question after another, until
                                it has ROWS rows and for two seconds more; writes each question
                                to OUT: when it was asked (wall clock, ms), how long its answer
                                took (ms), the count answered
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def table_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        stack = [app]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            if node.get_role() == Atspi.Role.TABLE:
                return node
            stack += [node.get_child_at_index(j) for j in range(node.get_child_count())]
    return None


def wait_table(pid):
    end = time.monotonic() + 60
    while time.monotonic() < end:
        try:
            table = table_of(pid)
        except GLib.Error:
            table = None
        if table is not None:
            return table
        time.sleep(0.1)
    sys.exit("atspi_probe: the window's list is not on the accessibility bus")


def main():
    what, pid = sys.argv[1], int(sys.argv[2])
    table = wait_table(pid)
    if what == "area":
        e = Atspi.Component.get_extents(table, Atspi.CoordType.SCREEN)
        # The first row's height is the font's; a fifth of an inch holds it at 96 dpi.
        print(f"{e.x},{e.y},{e.width},20")
        return
    rows, out = int(sys.argv[3]), sys.argv[4]
    asked = []
    whole = None
    end = time.monotonic() + 120
    while time.monotonic() < end and (whole is None or time.monotonic() < whole + 2):
        at, start = time.time(), time.monotonic()
        count = Atspi.Table.get_n_rows(table)
        asked.append((at * 1000, (time.monotonic() - start) * 1000, count))
        if count == rows and whole is None:
            whole = time.monotonic()
    with open(out, "w") as f:
        for at, took, count in asked:
            f.write(f"{at:.1f} {took:.3f} {count}\n")

if __name__ == "__main__":
    main()
