#!/usr/bin/env python3
"""A catalogue for the window's tests on other desktops: every page lists the same two tools. The
file MODE_FILE switches it: while it holds "slow", other.htm (the last kind) sends its head and
then a byte a second for two minutes, so a search of every kind stays under way; while it holds
"fail", every page is a 503.

usage: switchable_site.py MODE_FILE   (prints the root it serves, on 127.0.0.1, once it listens)
"""
import http.server
import socketserver
import sys
import time

mode_file = sys.argv[1]

PAGE = ('<html><body><table>'
        '<tr><td><a href="tools/lynx.htm">Lynx 调试器</a></td></tr>'
        '<tr><td><a href="files/owl.zip">Owl tool</a></td></tr>'
        '</table></body></html>').encode()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        try:
            with open(mode_file) as f:
                mode = f.read().strip()
        except OSError:
            mode = ""
        if mode == "fail":
            self.send_response(503)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        slow = mode == "slow" and self.path == "/other.htm"
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE) + (120 if slow else 0)))
        self.end_headers()
        try:
            if slow:
                for _ in range(120):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(1)
            self.wfile.write(PAGE)
        except OSError:
            pass  # the window stopped the load

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


with Server(("127.0.0.1", 0), Handler) as server:
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    server.serve_forever()
