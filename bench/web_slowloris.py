#!/usr/bin/env python3
"""The web remote under a slowloris from one address: 1 000 connections from 127.0.0.2 that
each send half a request header and then a line every few seconds, and open again whatever is
closed. Meanwhile a legitimate phone on 127.0.0.1 signs in over and over, each on a connection
of its own, and loads the page; reported: the sign-in's time (goal: under 1 s), how many of the
attacker's connections the remote holds, and the remote's CPU and memory over the run.

    /usr/bin/python3 bench/web_slowloris.py [BUILD_DIR] [CONNECTIONS] [SECONDS] [NOFILE]
                                            (default build, 1000, 30, 8192)

The remote runs with the descriptor limit NOFILE: 8192 is what its unit gives it, 1024 what
systemd gives a unit without LimitNOFILE.
"""

import os
import resource
import selectors
import socket
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
CONNECTIONS = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 30
NOFILE = int(sys.argv[4]) if len(sys.argv) > 4 else 8192
os.environ.setdefault("SONVEX_SERVER", os.path.join(BUILD, "server", "SonvexServer"))
os.environ.setdefault("SONVEX_WEB", os.path.join(BUILD, "web", "SonvexWeb"))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))

import browser_test as fixture  # noqa: E402

ATTACKER = "127.0.0.2"
TRICKLE_S = 5  # a header line this often keeps each connection "busy"


class Slowloris:
    """Keeps CONNECTIONS half-sent requests open against the port, reopening closed ones."""

    def __init__(self, port):
        self.port = port
        self.selector = selectors.DefaultSelector()
        self.open = {}  # socket -> time of its last line
        self.since = {}  # socket -> when it was opened
        self.opened = 0
        self.closed_by_remote = 0

    def connect(self):
        sock = socket.socket()
        sock.setblocking(False)
        sock.bind((ATTACKER, 0))
        try:
            sock.connect(("127.0.0.1", self.port))
        except BlockingIOError:
            pass
        self.selector.register(sock, selectors.EVENT_WRITE | selectors.EVENT_READ, "new")
        self.open[sock] = 0.0
        self.since[sock] = time.monotonic()
        self.opened += 1

    def drop(self, sock):
        self.selector.unregister(sock)
        sock.close()
        del self.open[sock]
        del self.since[sock]
        self.closed_by_remote += 1

    def step(self):
        while len(self.open) < CONNECTIONS:
            self.connect()
        now = time.monotonic()
        for key, events in self.selector.select(timeout=0.05):
            sock = key.fileobj
            if sock not in self.open:
                continue
            if events & selectors.EVENT_READ:
                try:
                    data = sock.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    self.drop(sock)
                    continue
            if key.data == "new" and events & selectors.EVENT_WRITE:
                try:
                    sock.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                    self.open[sock] = now
                    self.selector.modify(sock, selectors.EVENT_READ, "held")
                except OSError:
                    self.drop(sock)
        for sock, last in list(self.open.items()):
            if last and now - last > TRICKLE_S:
                try:
                    sock.send(b"X-Keep: 1\r\n")
                    self.open[sock] = now
                except OSError:
                    self.drop(sock)

    def held(self):
        """Connections the remote has kept open for over a second."""
        now = time.monotonic()
        return sum(1 for sock, since in self.since.items() if self.open[sock] and now - since > 1)


def timed_login(port):
    body = f"pin={fixture.PIN}".encode()
    request = (f"POST /login HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: http://127.0.0.1:{port}\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\n"
               f"Content-Length: {len(body)}\r\n\r\n").encode() + body
    start = time.monotonic()
    answer = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
            sock.sendall(request)
            while b"\r\n\r\n" not in answer:
                chunk = sock.recv(4096)
                if not chunk:
                    break
                answer += chunk
    except OSError as error:
        return time.monotonic() - start, type(error).__name__.encode()
    took = time.monotonic() - start
    return took, answer.split(b" ", 2)[1] if answer else b"closed"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    shop = fixture.Shop()
    # The remote inherits the limit in force when it starts; the attacker needs its own.
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, NOFILE), hard))
    remote = fixture.Remote(shop.port)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, CONNECTIONS + 256)), hard))
    pid = remote.process.pid
    attack = Slowloris(remote.port)
    logins, failures = [], []
    try:
        quiet, status = timed_login(remote.port)
        cpu_before = cpu_seconds(pid)
        start = time.monotonic()
        next_login = start + 1
        while time.monotonic() - start < SECONDS:
            attack.step()
            if time.monotonic() >= next_login:
                took, status = timed_login(remote.port)
                (logins if status == b"204" else failures).append((took, status))
                next_login = time.monotonic() + 0.5
        cpu = (cpu_seconds(pid) - cpu_before) / (time.monotonic() - start) * 100
        held = attack.held()
        peak = rss_mib(pid)
    finally:
        remote.close()
        shop.close()
    times = sorted(t * 1000 for t, _ in logins)
    print(f"slowloris of {CONNECTIONS} connections from {ATTACKER} for {SECONDS:.0f} s, the remote "
          f"allowed {NOFILE} descriptors: it "
          f"held {held} of them at the end, closed {attack.closed_by_remote} in all "
          f"(the attacker reopened each at once)")
    print(f"legitimate sign-in from 127.0.0.1, each on a new connection: {len(logins)} signed in, "
          f"{len(failures)} failed {failures[:3]}; median {statistics.median(times):.1f} ms, "
          f"max {times[-1]:.1f} ms (goal: under 1 s; {quiet * 1000:.1f} ms without the attack)"
          if times else f"legitimate sign-in: none succeeded, {failures[:3]}")
    print(f"SonvexWeb meanwhile: {cpu:.0f} % of one core, peak resident memory {peak:.0f} MiB")


if __name__ == "__main__":
    main()
