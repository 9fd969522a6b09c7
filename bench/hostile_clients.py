#!/usr/bin/env python3
"""Hostile clients against a server on 127.0.0.1, for bench/hostile_bench.sh.

usage: hostile_clients.py crowd PORT PATH COUNT
    COUNT connections send a GET head announcing a 100,000-byte body, then one body byte every
    5 s; meanwhile five normal GETs of PATH on fresh connections are timed (10 s each at most).
    Prints "answered/asked longest_ms median_ms crowd_closed/COUNT".
usage: hostile_clients.py framing PORT PATH
    Sends each request of the framing table on its own connection; prints one line a case:
    the status codes received, in order, and whether the server closed the connection within 3 s.
"""
import resource
import socket
import sys
import time

_, mode, port, path = sys.argv[:4]
port = int(port)
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def connect(timeout=10):
    s = socket.socket()
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    return s


def timed_get():
    start = time.monotonic()
    try:
        s = connect()
        s.sendall(f"GET /{path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
        s.close()
        ok = reply.startswith(b"HTTP/1.1 200")
    except OSError:
        ok = False
    return ok, (time.monotonic() - start) * 1000


if mode == "crowd":
    count = int(sys.argv[4])
    crowd = []
    head = (f"GET /{path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n"
            "b").encode()
    for _ in range(count):
        try:
            s = connect(2)
            s.sendall(head)
            s.setblocking(False)
            crowd.append(s)
        except OSError:
            pass
    time.sleep(2)
    times = []
    answered = 0
    for i in range(5):
        for s in crowd:  # the crowd keeps trickling
            try:
                s.send(b"b")
            except OSError:
                pass
        ok, ms = timed_get()
        answered += ok
        times.append(ms)
        time.sleep(1)
    closed = 0
    for s in crowd:
        try:
            closed += s.recv(65536) == b""
        except BlockingIOError:
            pass
        except OSError:
            closed += 1
        s.close()
    times.sort()
    print(f"{answered}/5 {max(times):.0f} {times[2]:.0f} {closed}/{count}")
elif mode == "framing":
    cases = [
        ("Content-Length with Transfer-Encoding",
         b"GET /" + path.encode() + b" HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n"
         b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /nope.htm HTTP/1.1\r\nHost: a\r\n\r\n"),
        ("two different Content-Length values",
         b"GET /" + path.encode() + b" HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n"
         b"Content-Length: 37\r\n\r\nGET /nope.htm HTTP/1.1\r\nHost: a\r\n\r\n"),
        ("Content-Length: -1",
         b"GET /" + path.encode() + b" HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n"),
        ("a NUL in the request line",
         b"GET /" + path.encode() + b"\0.x HTTP/1.1\r\nHost: a\r\n\r\n"),
        ("If-None-Match: * (a 304: its Content-Length)",
         b"GET /" + path.encode() + b" HTTP/1.1\r\nHost: a\r\nIf-None-Match: *\r\n"
         b"Connection: close\r\n\r\n"),
    ]
    for name, request in cases:
        s = connect(3)
        s.sendall(request)
        received = b""
        closed = "open after 3 s"
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    closed = "closed"
                    break
                received += chunk
        except OSError:
            pass
        s.close()
        statuses = [line.split(b" ")[1].decode() for line in received.split(b"\r\n")
                    if line.startswith(b"HTTP/1.")]
        length = "-"
        if name.startswith("If-None-Match"):
            heads = [l for l in received.split(b"\r\n\r\n")[0].split(b"\r\n")
                     if l.lower().startswith(b"content-length")]
            length = heads[0].decode() if heads else "no Content-Length"
        extra = f", {length}" if length != "-" else ""
        print(f"{name}: {' '.join(statuses) or 'nothing'}, {closed}{extra}")
