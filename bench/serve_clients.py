#!/usr/bin/env python3
"""The event stream's figures for bench/serve_bench.sh.

  serve_clients.py subscribers PORT PID COUNT
      holds COUNT subscribers of /events (from 127.0.0.1 up) and prints the
      server's resident set before and with them, in KB
  serve_clients.py latency PORT NODEHOST SYSDIR COUNT
      makes COUNT calls, one at a time, and prints, in ms, the time from
      each call's exit to its event at a subscriber, one a line
  serve_clients.py foreign PORT LOG COUNT
      appends COUNT copies of the log's first record to it, one at a time, as
      a writer that keeps no connection lines does, and prints, in ms, the
      time from each append to its event at a subscriber, one a line
Every wait has a deadline.
"""

import socket
import subprocess
import sys
import time

DEADLINE = 30.0


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise SystemExit("no VmRSS")


def subscribe(port, source):
    sock = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE,
                                    source_address=(source, 0))
    sock.sendall(b"GET /events HTTP/1.1\r\nHost: bench\r\n\r\n")
    head = b""
    end = time.monotonic() + DEADLINE
    while b"retry:" not in head:
        if time.monotonic() > end:
            raise SystemExit("no stream in time")
        head += sock.recv(4096)
    if b" 200 " not in head.split(b"\r\n")[0]:
        raise SystemExit(f"/events answered {head[:60]!r}")
    return sock


def subscribers(port, pid, count):
    time.sleep(0.5)
    before = rss_kb(pid)
    held = [subscribe(port, f"127.0.{3 + i // 250}.{1 + i % 250}") for i in range(count)]
    time.sleep(1.0)
    print(before, rss_kb(pid))
    for sock in held:
        sock.close()


def wait_for_call(sock):
    seen = b""
    while b"event: call" not in seen:
        data = sock.recv(65536)
        if not data:
            raise SystemExit("stream closed")
        seen += data


def latency(port, nodehost, sysdir, count):
    sock = subscribe(port, "127.0.0.1")
    sock.settimeout(DEADLINE)
    for i in range(count):
        subprocess.run([nodehost, "call", "--sysdir", sysdir, "--node", str(1 + i % 4),
                        "--name", f"Bench {i}", "--minutes", "3"], check=True,
                       capture_output=True, timeout=DEADLINE)
        exited = time.monotonic()
        wait_for_call(sock)
        print(f"{(time.monotonic() - exited) * 1000:.2f}")
    sock.close()


def foreign(port, log, count):
    with open(log, "rb") as f:
        record = f.read(200)
    if len(record) != 200:
        raise SystemExit(f"{log} holds no record")
    sock = subscribe(port, "127.0.0.1")
    sock.settimeout(DEADLINE)
    for _ in range(count):
        with open(log, "ab") as f:
            f.write(record)
        appended = time.monotonic()
        wait_for_call(sock)
        print(f"{(time.monotonic() - appended) * 1000:.2f}")
    sock.close()


if __name__ == "__main__":
    if sys.argv[1] == "subscribers":
        subscribers(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    elif sys.argv[1] == "foreign":
        foreign(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]))
    else:
        latency(int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5]))
