#!/usr/bin/env python3
"""Holds SLOW connections that each send a request head one byte every 10 s and IDLE kept-alive
connections that sent one request and wait, then times normal requests on fresh connections.
usage: slow_clients.py PORT PATH [SLOW IDLE REQUESTS]
Prints "answered/asked max_ms median_ms" of the normal requests (a request unanswered within 10 s
counts as not answered)."""
import resource
import socket
import sys
import threading
import time

port, path = int(sys.argv[1]), sys.argv[2]
slow, idle, requests = (int(a) for a in (sys.argv[3:6] if len(sys.argv) > 3 else (1100, 1100, 5)))
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

held = []
head = f"GET /{path} HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: {'a' * 200}\r\n\r\n".encode()


def connect():
    s = socket.socket()
    s.settimeout(10)
    s.connect(("127.0.0.1", port))
    return s


for _ in range(idle):
    try:
        s = connect()
        s.sendall(f"GET /{path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
        s.recv(65536)
        held.append(s)
    except OSError:
        pass
slow_sockets = []
for _ in range(slow):
    try:
        slow_sockets.append(connect())
    except OSError:
        pass
stop = threading.Event()


def drip():
    i = 0
    while not stop.is_set():
        for s in list(slow_sockets):
            try:
                s.send(head[i % len(head):i % len(head) + 1])
            except OSError:
                # closed by the server: a slow client comes back, as an attacker would
                slow_sockets.remove(s)
                try:
                    slow_sockets.append(connect())
                except OSError:
                    pass
        i += 1
        stop.wait(10)


threading.Thread(target=drip, daemon=True).start()
time.sleep(12)  # every slow connection has dripped at least once, more than once for some
times = []
answered = 0
for _ in range(requests):
    start = time.monotonic()
    try:
        s = connect()
        s.sendall(f"GET /{path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        if data.startswith(b"HTTP/1.1 200"):
            answered += 1
    except OSError:
        pass
    times.append((time.monotonic() - start) * 1000)
    time.sleep(1)
stop.set()
times.sort()
print(f"{answered}/{requests} {times[-1]:.0f} {times[len(times) // 2]:.0f}")
