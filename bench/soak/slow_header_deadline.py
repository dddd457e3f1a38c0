#!/usr/bin/env python3
"""Slow-header clients against the request-head deadline, seen from one event loop.

  slow_header_deadline.py PORT [--clients 1000] [--byte-every-s 2] [--limit-s 60]

Opens the clients at once; each sends "G" and then one more byte of a request head every
--byte-every-s seconds, never finishing it. A single selector loop watches every socket, so a close
is seen within a few milliseconds of the server making it (unlike thousands of coroutines on a
busy machine). Meanwhile, once all are open, a normal GET /api/v1/health is made every second on its
own connection. Prints one JSON line: how many clients the server closed, the time from each one's
first byte to its close (min, median, max), and the normal requests' outcomes and slowest time.
"""
import argparse
import json
import selectors
import socket
import statistics
import time

HEAD = b"GET / HTTP/1.1\r\nhost: slow\r\nx-slow: " + b"a" * 4096


def health(port):
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), 5) as s:
            s.sendall(b"GET /api/v1/health HTTP/1.1\r\nhost: probe\r\nconnection: close\r\n\r\n")
            reply = b""
            while chunk := s.recv(4096):
                reply += chunk
        return reply.startswith(b"HTTP/1.1 200"), time.monotonic() - start
    except OSError:
        return False, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--clients", type=int, default=1000)
    parser.add_argument("--byte-every-s", type=float, default=2.0)
    parser.add_argument("--limit-s", type=float, default=60.0)
    args = parser.parse_args()

    selector = selectors.DefaultSelector()
    clients = {}  # socket -> [first byte time, bytes sent]
    for _ in range(args.clients):
        s = socket.create_connection(("127.0.0.1", args.port), 10)
        s.sendall(HEAD[:1])
        s.setblocking(False)
        clients[s] = [time.monotonic(), 1]
        selector.register(s, selectors.EVENT_READ)

    closes_s = []
    health_ok = health_failed = 0
    health_slowest_s = 0.0
    started = time.monotonic()
    next_byte = started + args.byte_every_s
    next_health = started
    while clients and time.monotonic() - started < args.limit_s:
        for key, _ in selector.select(timeout=0.05):
            s = key.fileobj
            try:
                data = s.recv(65536)
            except ConnectionResetError:
                data = b""
            if not data:  # closed by the server (a 408 reply before the close is read and dropped)
                closes_s.append(time.monotonic() - clients.pop(s)[0])
                selector.unregister(s)
                s.close()
        now = time.monotonic()
        if now >= next_byte:
            for s, state in clients.items():
                try:
                    s.send(HEAD[state[1]:state[1] + 1])
                    state[1] += 1
                except OSError:
                    pass
            next_byte = now + args.byte_every_s
        if now >= next_health:
            ok, seconds = health(args.port)
            health_ok += ok
            health_failed += not ok
            health_slowest_s = max(health_slowest_s, seconds)
            next_health = now + 1.0

    print(json.dumps({
        "clients": args.clients,
        "closed_by_server": len(closes_s),
        "still_open": len(clients),
        "close_after_first_byte_s": {
            "min": round(min(closes_s), 3) if closes_s else None,
            "median": round(statistics.median(closes_s), 3) if closes_s else None,
            "max": round(max(closes_s), 3) if closes_s else None,
        },
        "health_requests": {"ok": health_ok, "failed": health_failed, "slowest_s": round(health_slowest_s, 3)},
    }))


if __name__ == "__main__":
    main()
