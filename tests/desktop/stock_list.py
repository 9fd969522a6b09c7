"""The stock GTK list a screen reader's figures are compared with: a window titled TITLE with a
GtkTreeView of COUNT rows of name ("Tool i") and address (ROOT + "tools/ti.htm"), filled before
it is shown (as a list the toolkit is handed whole), the keyboard on its first row.

usage: stock_list.py TITLE ROOT COUNT
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

title, root, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
rows = Gtk.ListStore(str, str)
for i in range(count):
    rows.append([f"Tool {i}", f"{root}tools/t{i}.htm"])
view = Gtk.TreeView(model=rows)
for column, heading in enumerate(["程序名称", "下载地址"]):
    view.append_column(Gtk.TreeViewColumn(heading, Gtk.CellRendererText(), text=column))
scrolled = Gtk.ScrolledWindow()
scrolled.add(view)
window = Gtk.Window(title=title)
window.set_default_size(900, 600)
window.add(scrolled)
window.connect("destroy", Gtk.main_quit)
window.show_all()
view.grab_focus()
Gtk.main()
