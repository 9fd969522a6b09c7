"""What a person hears from the screen reader (Orca), driven by real keys.

Runs inside screen_reader_test.sh, which gives it a session bus with the accessibility bus, a
speech server whose every utterance is written with its time to SPEECH_FILE, and a desktop with
a window manager. Starts Orca, a loopback catalogue server over SITE_DIR and then, for each path
of the table below, the program (or the stock GTK dialogs it is compared with), presses the
path's keys with xdotool and waits for the words that must be heard. Writes what was heard at
each step to TRANSCRIPT.

usage: screen_reader_check.py PROGRAM SITE_DIR SPEECH_FILE TRANSCRIPT [PATH_NAME...]

With SCREEN_READER_BENCH=FILE in the environment it measures instead (bench/): how long after the
progress box shows its title is heard, and how long the program takes to answer a query from the
accessibility bus when idle and during a load, beside the stock GTK progress box; with
BEFORE_PROGRAM another build of the program is measured in the same run.
"""

import http.server
import os
import subprocess
import sys
import threading
import time

program, site_dir, speech_file, transcript_file = sys.argv[1:5]
only = set(sys.argv[5:])

# Bounds, generous: a loaded machine may take seconds where an idle one takes a blink.
START_SECONDS = 90
WORDS_SECONDS = 30


class Site(http.server.ThreadingHTTPServer):
    """The catalogue on 127.0.0.1, from SITE_DIR; pages may be sent slowly, in twenty pieces, and
    the debuggers' page may be a long one made up here."""

    daemon_threads = True
    slow_seconds = 0.0
    long_rows = 0
    unsized = False  # pages sent without a length, ending with the connection


def long_page(count):
    rows = "".join(f'<tr><td><a href="tools/t{i}.htm">Tool {i}</a></td></tr>\n'
                   for i in range(count))
    return f"<html><body><table>\n{rows}</table></body></html>\n".encode()


class SiteHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 (the library's name)
        path = os.path.normpath(self.path.split("?")[0]).lstrip("/")
        file = os.path.join(site_dir, path)
        if path == "debuggers.htm" and self.server.long_rows:
            body = long_page(self.server.long_rows)
        elif path.startswith("..") or not os.path.isfile(file):
            self.send_error(404)
            return
        else:
            with open(file, "rb") as f:
                body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        if not self.server.unsized:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        seconds = self.server.slow_seconds if path.endswith(".htm") else 0
        pieces = 20 if seconds > 0 else 1
        step = (len(body) + pieces - 1) // pieces
        try:
            for i in range(pieces):
                self.wfile.write(body[i * step:(i + 1) * step])
                self.wfile.flush()
                if seconds > 0:
                    time.sleep(seconds / pieces)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the load was cancelled

    def log_message(self, *args):
        pass


class Speech:
    """The utterances written so far, each (time, text). Orca's echo of a key pressed (a text
    ending in a space, "escape ") says nothing about the program and is not matched."""

    def __init__(self, path):
        self.path = path
        self.heard = []
        self.offset = 0

    def read(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        end = data.rfind(b"\n") + 1
        self.offset += end
        for line in data[:end].decode("utf-8", "replace").splitlines():
            stamp, _, text = line.partition("\t")
            try:
                self.heard.append((float(stamp), text))
            except ValueError:
                if self.heard:  # a line break inside an utterance
                    self.heard[-1] = (self.heard[-1][0], self.heard[-1][1] + " " + line)
        return self.heard

    def mark(self):
        return len(self.read())

    def since(self, mark):
        return [(t, s) for t, s in self.read()[mark:] if not s.endswith(" ")]

    def wait_for(self, words, mark, seconds=WORDS_SECONDS):
        """Waits until every one of `words` was said since `mark`, in order; returns the time
        the last of them was said, or None."""
        end = time.monotonic() + seconds
        while True:
            said = self.since(mark)
            found = find_in_order(words, said)
            if found is not None or time.monotonic() > end:
                return found
            time.sleep(0.05)


def find_in_order(words, said):
    at = 0
    when = None
    text = [s for _, s in said]
    for word in words:
        while at < len(text) and word not in text[at]:
            at += 1
        if at == len(text):
            return None
        when = said[at][0]
        text[at] = text[at][text[at].index(word) + len(word):]
    return when if words else time.time()


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "80", *names], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "80", text], check=True)


def window_of(pid, seconds=START_SECONDS):
    """The X window of process pid once it is shown."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[-1]
        time.sleep(0.1)
    return None


def window_named(name, seconds=START_SECONDS):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found
        time.sleep(0.05)
    return []


def gone(pid_or_process, seconds=WORDS_SECONDS):
    try:
        pid_or_process.wait(seconds)
        return True
    except subprocess.TimeoutExpired:
        return False


site = Site(("127.0.0.1", 0), SiteHandler)
threading.Thread(target=site.serve_forever, daemon=True).start()
root = f"http://127.0.0.1:{site.server_address[1]}/"

speech = Speech(speech_file)
failed = 0
transcript = []


def check(what, ok, detail=""):
    global failed
    if ok:
        print(f"ok   {what}")
    else:
        failed += 1
        print(f"FAIL {what} {detail}")


def heard_text(mark):
    return " | ".join(s for _, s in speech.since(mark))


def step(path, what, action, words, seconds=WORDS_SECONDS):
    """Does `action`, then waits for `words` to be heard; notes what was said meanwhile."""
    mark = speech.mark()
    action()
    when = speech.wait_for(words, mark, seconds)
    # Whatever follows on the heels of the words belongs to the step too.
    time.sleep(0.8)
    transcript.append(f"{path} · {what}: {heard_text(mark)}")
    check(f"{path}: {what} is heard as {words}", when is not None,
          f"\n  heard: {heard_text(mark)}")
    return when


# The paths: who is started, then each step's keys and the words that must be heard. The stock
# GTK list and progress box come first: they prove the capture, and are what the program's own
# paths are compared with.
rows = [("Lynx 调试器", root + "tools/lynx.htm"), ("OwlScope", root + "tools/owlscope.htm"),
        ("TideWatch 内核调试", root + "tools/tidewatch.htm")]


def zenity_list():
    arguments = ["zenity", "--list", "--title", "工具目录", "--text", "调试器",
                 "--column", "程序名称", "--column", "下载地址"]
    for name, address in rows:
        arguments += [name, address]
    process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL)
    try:
        step("GTK list", "opened", lambda: window_of(process.pid),
             ["工具目录", "table with 3 rows 2 columns"])
        step("GTK list", "Down", lambda: keys("Down"), ["OwlScope"])
        step("GTK list", "Down", lambda: keys("Down"), ["TideWatch 内核调试"])
        step("GTK list", "Tab", lambda: keys("Tab"), ["push button"])
        step("GTK list", "Shift+Tab back into the list", lambda: keys("shift+Tab"),
             ["TideWatch 内核调试"])
        step("GTK list", "typing a name's start", lambda: type_text("ow"), ["OwlScope"])
    finally:
        process.terminate()
        process.wait(10)


def start_zenity_progress(updates):
    """The stock GTK progress box, its bar moved ten times a second `updates` times."""
    process = subprocess.Popen(["zenity", "--progress", "--title", "正在加载",
                                "--text", root + "debuggers.htm"], stdin=subprocess.PIPE)

    def feed():
        try:
            for i in range(updates):
                process.stdin.write(f"{i % 100}\n".encode())
                process.stdin.flush()
                time.sleep(0.1)
        except (BrokenPipeError, ValueError):
            pass

    threading.Thread(target=feed, daemon=True).start()
    return process


def zenity_progress():
    # A box updated ten times a second, as a load's is.
    process = start_zenity_progress(600)
    try:
        step("GTK progress", "opened", lambda: window_of(process.pid),
             ["正在加载", "Cancel push button", "percent"])
        step("GTK progress", "Escape", lambda: keys("Escape"), [])
        check("GTK progress: Escape closes the box", gone(process))
    finally:
        process.kill()
        process.wait(10)


def start_window():
    process = subprocess.Popen([program, "--root", root])
    step("window", "opened", lambda: window_of(process.pid), ["确定 push button"])
    return process


def window_list():
    process = start_window()
    try:
        step("window", "Enter on 确定, then Tab",
             lambda: (keys("Return"), window_named("调试器 \\(5\\)"), keys("Tab")),
             ["下载工具列表", "table with 5 rows 2 columns"])
        step("window", "Down", lambda: keys("Down"), ["OwlScope"])
        step("window", "Down", lambda: keys("Down"), ["TideWatch 内核调试"])
    finally:
        process.terminate()
        process.wait(10)


def list_first_kind_and_tab_in(path):
    """确定 lists the first kind; Tab into the list says the list, then its first row."""
    step(path, "Enter on 确定, then Tab",
         lambda: (keys("Return"), window_named("调试器 \\(5\\)"), keys("Tab")),
         ["下载工具列表", "Lynx 调试器"])


def window_new_lists():
    """Every new list has a focused row, heard when the focus is in the list or comes to it,
    after the title that names the list."""
    process = start_window()
    try:
        list_first_kind_and_tab_in("new lists")
        step("new lists", "Enter on the focused row (a tool's page)", lambda: keys("Return"),
             ["Lynx 调试器 (3)", "lynx 1.0"])
        step("new lists", "Down", lambda: keys("Down"), ["lynx 2.1"])
        step("new lists", "Back", lambda: keys("alt+Left"), ["调试器 (5)", "Lynx 调试器"])
        step("new lists", "Forward", lambda: keys("alt+Right"), ["Lynx 调试器 (3)", "lynx 2.1"])
        step("new lists", "a search",
             lambda: (keys("ctrl+k"), time.sleep(0.5), type_text("owl"), keys("Return")),
             ["搜索“owl” (1)", "OwlScope"])
    finally:
        process.terminate()
        process.wait(10)


def window_find():
    """Find says each row it moves to, and when nothing holds the text."""
    process = start_window()
    try:
        list_first_kind_and_tab_in("find")
        step("find", "Ctrl+F, then typing a name", lambda: (keys("ctrl+f"), time.sleep(0.5),
                                                           type_text("tide")),
             ["TideWatch 内核调试"])
        step("find", "typing on past every name", lambda: type_text("zz"), ["没有找到"])
        step("find", "Backspace twice, then Escape", lambda: keys("BackSpace", "BackSpace", "Escape"),
             ["TideWatch 内核调试"])
    finally:
        process.terminate()
        process.wait(10)


def window_keys():
    """The keys people try: F5 reads the list again and its focused row is heard again, F1 the
    About box with the version and the keys, Escape closes it, Ctrl+W the window."""
    process = start_window()
    try:
        list_first_kind_and_tab_in("keys")
        step("keys", "Down, then F5", lambda: (keys("Down"), time.sleep(0.5), keys("F5")),
             ["OwlScope"])
        step("keys", "F1", lambda: keys("F1"), ["工具目录", "版本 1.0.0.1", "F5 或 Ctrl+R"])
        step("keys", "Escape (the About box closes)", lambda: keys("Escape"), ["OwlScope"])
        mark = speech.mark()
        keys("ctrl+w")
        check("keys: Ctrl+W closes the window", gone(process))
        transcript.append(f"keys · Ctrl+W: {heard_text(mark)}")
    finally:
        process.terminate()
        process.wait(10)


def window_tab_order():
    """Tab goes through every control, in the window's order, and round again."""
    process = start_window()
    try:
        step("Tab", "Tab from 确定", lambda: keys("Tab"), ["下载工具列表", "table"])
        step("Tab", "Tab", lambda: keys("Tab"), ["选择下载工具的类型", "combo box"])
        step("Tab", "Tab", lambda: keys("Tab"), ["搜索所有类型", "text"])
        step("Tab", "typing, then Tab", lambda: (type_text("owl"), keys("Tab")),
             ["搜索 push button"])
        step("Tab", "Tab", lambda: keys("Tab"), ["确定 push button"])
        step("Tab", "Shift+Tab", lambda: keys("shift+Tab"), ["搜索 push button"])
    finally:
        process.terminate()
        process.wait(10)


def window_load():
    """A page that takes seconds: the box is heard with its 取消 and progress, and when it goes
    the focus is heard back where it was."""
    process = start_window()
    try:
        site.slow_seconds = 5
        step("load", "Enter on 确定", lambda: keys("Return"),
             ["正在加载", "debuggers.htm", "取消 push button", "percent"])
        step("load", "the end of the load", lambda: None, ["确定 push button"])
        step("load", "Enter on 确定, then Escape in the box",
             lambda: (keys("Return"), window_named("正在加载"), time.sleep(1.5), keys("Escape")),
             ["正在加载", "取消 push button", "确定 push button"])
        check("load: Escape in a load leaves the window open", process.poll() is None)
        # Escape held down in the box: it stops the load, then repeats long after the box went
        # (the key repeats while held); none of it closes the window.
        step("load", "Enter on 确定, then Escape held in the box",
             lambda: (keys("Return"), window_named("正在加载"), time.sleep(1.5),
                      subprocess.run(["xdotool", "keydown", "Escape"], check=True)),
             ["正在加载", "取消 push button", "确定 push button"])
        time.sleep(2.5)
        subprocess.run(["xdotool", "keyup", "Escape"], check=True)
        time.sleep(1)
        check("load: an Escape held since the box went leaves the window open", process.poll() is None)
        site.slow_seconds = 0
        step("load", "Escape, later", lambda: keys("Escape"), [])
        check("load: a later Escape closes the window", gone(process))
    finally:
        site.slow_seconds = 0
        process.terminate()
        process.wait(10)


def window_load_unsized():
    """A slow page sent without a length: the box's count of the bytes come so far is heard as it
    grows, and no more than twice a second."""
    process = start_window()
    try:
        site.slow_seconds, site.unsized = 10, True
        step("load without a length", "Enter on 确定", lambda: keys("Return"),
             ["正在加载", "取消 push button", "字节"])
        mark = speech.mark()
        time.sleep(5)
        counts = [t for t, text in speech.since(mark) if "已接收" in text]
        transcript.append(f"load without a length · 5 seconds later: {heard_text(mark)}")
        check("load without a length: the bytes are heard as they come", len(counts) >= 3,
              f"({len(counts)} times in 5 s)")
        # Any three in a row span a second at least (the speech server's own times, a tenth of
        # a second's leeway for its queue).
        spans = [b - a for a, b in zip(counts, counts[2:])]
        check("load without a length: the bytes are heard at most twice a second",
              all(span >= 0.9 for span in spans), f"spans of three: {spans}")
        step("load without a length", "Escape in the box", lambda: keys("Escape"),
             ["确定 push button"])
    finally:
        site.slow_seconds, site.unsized = 0, False
        process.terminate()
        process.wait(10)


def window_status():
    """The line above the list, each time it says something new."""
    process = start_window()
    try:
        step("status", "a search that finds nothing (after 确定)",
             lambda: (keys("Return"), window_named("调试器 \\(5\\)"), keys("ctrl+k"), time.sleep(0.5), type_text("zzqq"), keys("Return")),
             ["所有类型中都没有名称或地址含有“zzqq”的工具"])
        # Back to the kind's list, then a tool's page (Enter on its first row), and a download of it
        # handed to the desktop (a stand-in xdg-open that only exits).
        step("status", "a download handed to the desktop",
             lambda: (keys("Escape", "alt+Left"), window_named("调试器 \\(5\\)"),
                      keys("Home", "Return"), window_named("Lynx"), time.sleep(0.5),
                      keys("Home", "Return")),
             ["已交给桌面打开", "lynx-1.0.zip"])
        # The same again, which the stand-in finds no program for.
        step("status", "a download the desktop has no program for", lambda: keys("Return"),
             ["没有打开 lynx-1.0.zip", "桌面没有设置打开这类文件或地址的程序"])
    finally:
        process.terminate()
        process.wait(10)


def query_times(pid, seconds):
    """Times of one accessibility query after another (the extents of the process's first
    window, which is never cached) for `seconds`, in milliseconds."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    window = None
    end = time.monotonic() + START_SECONDS
    while window is None and time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid and app.get_child_count() > 0:
                window = app.get_child_at_index(0)
        time.sleep(0.1)
    times = []
    end = time.monotonic() + seconds
    while time.monotonic() < end and len(times) < 2000:
        begun = time.perf_counter()
        Atspi.Component.get_extents(window, Atspi.CoordType.SCREEN)
        times.append((time.perf_counter() - begun) * 1000)
    return sorted(times)


def summary(times):
    if not times:
        return "no answers"
    return (f"median {times[len(times) // 2]:.2f} ms, 90th {times[len(times) * 9 // 10]:.2f} ms, "
            f"worst {times[-1]:.2f} ms ({len(times)} queries)")


def announced_after(title, words):
    """Seconds from a window called `title` showing to `words` being heard."""
    mark = speech.mark()
    if not window_named(title):
        return None
    shown = time.time()
    when = speech.wait_for(words, mark)
    return None if when is None else when - shown


LONG_ROWS = 200000
# Each key, pressed this many times, and the row whose name must be heard after each press (from
# the first row, focused): Down walks on, PageDown pages on, End and Home take turns.
LATENCY_KEYS = [("Down", 10), ("Page_Down", 6), ("End", 6)]


def key_latencies(who):
    """Seconds from each key press to the first words said after it, for the keys of
    LATENCY_KEYS in the list that has the keyboard; one line a key."""
    lines = []
    for key, presses in LATENCY_KEYS:
        times = []
        for i in range(presses):
            press = key
            if key == "End" and i % 2 == 1:
                press = "Home"
            mark = speech.mark()
            pressed = time.time()
            keys(press)
            end = time.monotonic() + WORDS_SECONDS
            said = []
            while not said and time.monotonic() < end:
                said = speech.since(mark)
                time.sleep(0.01)
            times.append(said[0][0] - pressed if said else None)
            time.sleep(0.5)  # the rest of the row's words
        heard = sorted(t for t in times if t is not None)
        missed = len(times) - len(heard)
        if heard:
            lines.append(f"{who}, {key}{'/Home' if key == 'End' else ''} at {LONG_ROWS} rows: "
                         f"median {heard[len(heard) // 2] * 1000:.0f} ms, "
                         f"worst {heard[-1] * 1000:.0f} ms ({len(heard)} presses"
                         + (f", {missed} never heard)" if missed else ")"))
        else:
            lines.append(f"{who}, {key} at {LONG_ROWS} rows: never heard")
    return lines


def long_list_latencies(program_path, who):
    """The list of LONG_ROWS rows in the window (or, for None, in the stock GTK list), the
    keyboard on its first row, then each key's latency."""
    if program_path is None:
        # zenity takes a list row by row from its input, which with a screen reader listening
        # takes many minutes: this one is filled before it shows.
        mark = speech.mark()
        process = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__),
                                                                 "stock_list.py"),
                                    "工具目录", root, str(LONG_ROWS)])
        if not window_of(process.pid):
            return [f"{who}: never shown"]
        speech.wait_for(["table with"], mark)
        mark = speech.mark()
        keys("Down", "Up")
        speech.wait_for(["Tool 0"], mark)
    else:
        process = subprocess.Popen([program_path, "--root", root])
        mark = speech.mark()
        if not window_of(process.pid):
            return [f"{who}: never shown"]
        speech.wait_for(["确定 push button"], mark)
        site.long_rows = LONG_ROWS
        mark = speech.mark()
        keys("Return")
        window_named(f"\\({LONG_ROWS}\\)", 120)
        time.sleep(1)
        keys("Tab")
        speech.wait_for(["Tool 0"], mark)
        site.long_rows = 0
    time.sleep(1)
    lines = key_latencies(who)
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(10)
    time.sleep(2)
    return lines


def bench(out):
    lines = []
    lines += long_list_latencies(None, "GTK list")
    for name, path in ([("before", os.environ["BEFORE_PROGRAM"])]
                       if os.environ.get("BEFORE_PROGRAM") else []) + [("this build", program)]:
        lines += long_list_latencies(path, f"window ({name})")
    site.slow_seconds = 8
    # The stock GTK box, updated ten times a second as a load's was.
    process = start_zenity_progress(300)
    delay = announced_after("正在加载", ["正在加载", "Cancel"])
    lines.append(f"GTK progress box: heard {delay:.2f} s after it showed" if delay is not None
                 else "GTK progress box: never heard")
    lines.append(f"GTK progress box, queries while it updates: {summary(query_times(process.pid, 3))}")
    process.kill()
    process.wait(10)
    time.sleep(2)
    programs = [("this build", program)]
    if os.environ.get("BEFORE_PROGRAM"):
        programs.insert(0, ("before", os.environ["BEFORE_PROGRAM"]))
    for name, path in programs:
        process = subprocess.Popen([path, "--root", root])
        window_of(process.pid)
        time.sleep(2)
        lines.append(f"window ({name}), queries idle: {summary(query_times(process.pid, 3))}")
        # Three loads of eight seconds: the queries are timed while the box shows; the box is due
        # half a second after Enter (a poll for its window would only add its own lateness).
        delays = []
        during = []
        for _ in range(3):
            mark = speech.mark()
            pressed = time.time()
            keys("Return")
            time.sleep(1)
            during += query_times(process.pid, 3)
            when = speech.wait_for(["正在加载"], mark, 10)
            delays.append("never" if when is None else f"{when - pressed - 0.5:.2f} s")
            speech.wait_for(["确定 push button"], mark, 20)
            time.sleep(1)
        lines.append(f"window ({name}): progress box heard after it was due (Enter + 0.5 s): "
                     + ", ".join(delays))
        lines.append(f"window ({name}), queries during a load: {summary(sorted(during))}")
        process.terminate()
        process.wait(10)
        time.sleep(2)
    site.slow_seconds = 0
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


from screen_reader_row_menu import gtk_entry_menu, window_row_menu  # noqa: E402 (uses the above)

paths = {"GTK list": zenity_list, "GTK progress": zenity_progress, "GTK menu": gtk_entry_menu,
         "window list": window_list, "window row menu": window_row_menu,
         "window new lists": window_new_lists, "window find": window_find,
         "window Tab": window_tab_order, "window load": window_load,
         "window load without a length": window_load_unsized,
         "window status": window_status, "window keys": window_keys}

# ORCA_DEBUG=FILE keeps Orca's own account of the events it got and what it said.
orca_arguments = ["orca"]
if os.environ.get("ORCA_DEBUG"):
    orca_arguments.append("--debug-file=" + os.environ["ORCA_DEBUG"])
# Orca refuses to start while another Orca of the same user runs (another run of this test, a
# bench): what it says then is shown.
orca_output = open(os.path.join(os.path.dirname(transcript_file), "orca-output.txt"), "w+b")
orca = subprocess.Popen(orca_arguments, stdout=orca_output, stderr=subprocess.STDOUT)
try:
    if speech.wait_for(["Screen reader on"], 0, START_SECONDS) is None:
        orca_output.seek(0)
        print("FAIL Orca did not start speaking"
              + (f" (it ended with {orca.returncode})" if orca.poll() is not None else ""))
        print(orca_output.read().decode(errors="replace")[-2000:])
        sys.exit(1)
    if os.environ.get("SCREEN_READER_BENCH"):
        bench(os.environ["SCREEN_READER_BENCH"])
    for name, run in paths.items():
        if os.environ.get("SCREEN_READER_BENCH"):
            break
        if not only or name in only:
            run()
finally:
    orca.terminate()
    if not gone(orca, 10):
        orca.kill()
        orca.wait(10)
    site.shutdown()
    with open(transcript_file, "w", encoding="utf-8") as out:
        out.write("\n".join(transcript) + "\n")

print(f"{'FAILED' if failed else 'passed'}: {failed} failed")
sys.exit(1 if failed else 0)
