#!/usr/bin/env python3
"""Careless and hostile clients of the kiosk server, on 127.0.0.1, for a fixed time.

  hostile_clients.py PORT SECONDS [--readers N] [--non-readers N] [--slow-headers N]

readers       open /api/v1/sky/stream and read everything (reconnect if the server closes)
non-readers   open /api/v1/sky/stream and never read a byte (reconnect when closed)
slow-headers  send "GET / HTTP/1.1\\r\\n", then one header byte every 2 s, and time how long the
              server lets them go on (reconnect when closed)

Prints one JSON line at the end: events read, closes seen, and for the slow-header clients the
longest time from the first byte to the close. Every connection stops when the time is up.
"""
import argparse
import asyncio
import json
import socket
import time

TCP_CLOSE = 7
TCP_CLOSE_WAIT = 8


class Stats:
    def __init__(self):
        self.events = 0
        self.reader_closes = 0
        self.non_reader_closes = 0
        self.slow_closes = 0
        self.slow_longest_s = 0.0
        self.connect_failures = 0


async def open_stream(port):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(b"GET /api/v1/sky/stream HTTP/1.1\r\nhost: soak\r\n\r\n")
    await writer.drain()
    return reader, writer


async def stream_reader(port, stop_at, stats):
    while time.monotonic() < stop_at:
        try:
            reader, writer = await open_stream(port)
        except OSError:
            stats.connect_failures += 1
            await asyncio.sleep(1)
            continue
        try:
            while time.monotonic() < stop_at:
                chunk = await asyncio.wait_for(reader.read(65536), timeout=max(0.1, stop_at - time.monotonic()))
                if not chunk:
                    stats.reader_closes += 1
                    break
                stats.events += chunk.count(b"event: sky")
        except (asyncio.TimeoutError, OSError):
            pass
        finally:
            writer.close()


def peer_has_closed(sock):
    """True once the server has closed its end (the connection is in CLOSE_WAIT), read or not."""
    state = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0]
    return state in (TCP_CLOSE_WAIT, TCP_CLOSE)


async def stream_non_reader(port, stop_at, stats):
    loop = asyncio.get_running_loop()
    while time.monotonic() < stop_at:
        sock = socket.socket()
        sock.setblocking(False)
        try:
            await loop.sock_connect(sock, ("127.0.0.1", port))
            await loop.sock_sendall(sock, b"GET /api/v1/sky/stream HTTP/1.1\r\nhost: soak\r\n\r\n")
        except OSError:
            stats.connect_failures += 1
            sock.close()
            await asyncio.sleep(1)
            continue
        try:
            while time.monotonic() < stop_at:  # never reads a byte
                await asyncio.sleep(1)
                if peer_has_closed(sock):
                    stats.non_reader_closes += 1
                    break
        finally:
            sock.close()


async def slow_header(port, stop_at, stats):
    while time.monotonic() < stop_at:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
        except OSError:
            stats.connect_failures += 1
            await asyncio.sleep(1)
            continue
        first_byte = time.monotonic()
        writer.write(b"GET / HTTP/1.1\r\n")
        closed = False
        try:
            while time.monotonic() < stop_at:
                try:
                    data = await asyncio.wait_for(reader.read(1024), timeout=2)
                    if not data:
                        closed = True
                        break
                except asyncio.TimeoutError:
                    writer.write(b"X")
                    await writer.drain()
        except OSError:
            closed = True
        if closed:
            stats.slow_closes += 1
            stats.slow_longest_s = max(stats.slow_longest_s, time.monotonic() - first_byte)
        writer.transport.abort()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("seconds", type=float)
    parser.add_argument("--readers", type=int, default=2000)
    parser.add_argument("--non-readers", type=int, default=200)
    parser.add_argument("--slow-headers", type=int, default=1000)
    args = parser.parse_args()
    stop_at = time.monotonic() + args.seconds
    stats = Stats()
    tasks = [stream_reader(args.port, stop_at, stats) for _ in range(args.readers)]
    tasks += [stream_non_reader(args.port, stop_at, stats) for _ in range(args.non_readers)]
    tasks += [slow_header(args.port, stop_at, stats) for _ in range(args.slow_headers)]
    await asyncio.gather(*tasks)
    print(json.dumps(vars(stats)))


if __name__ == "__main__":
    asyncio.run(main())
