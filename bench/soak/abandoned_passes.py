#!/usr/bin/env python3
"""Abandoned pass queries beside live requests, on 127.0.0.1.

  abandoned_passes.py PORT [--abandoned N] [--rounds N]

Each round, one thread sends N requests for the 30-day passes of a geostationary satellite
(/api/v1/satellites/TDRS%203/passes?days=30&min_alt=0), closing each connection as soon as the
request is written, while the main thread times, from the moment the first abandoned request
is sent, GET /api/v1/satellites/iss and then GET /api/v1/satellites/iss/passes?days=3 (each on a
fresh connection, read to the end). Then, with nothing else running, it times one live 30-day
query for the same geostationary satellite. Prints one JSON line per round.
"""
import argparse
import json
import socket
import threading
import time

ABANDONED = b"GET /api/v1/satellites/TDRS%203/passes?days=30&min_alt=0 HTTP/1.1\r\nhost: bench\r\n\r\n"


def send_abandoned(port, count, started):
    for i in range(count):
        with socket.create_connection(("127.0.0.1", port)) as s:
            s.sendall(ABANDONED)
        if i == 0:
            started.set()


def timed_get(port, target):
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(f"GET {target} HTTP/1.1\r\nhost: bench\r\nconnection: close\r\n\r\n".encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    status = int(data.split(b" ", 2)[1]) if data else 0
    return status, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--abandoned", type=int, default=40)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    for round_index in range(args.rounds):
        started = threading.Event()
        sender = threading.Thread(target=send_abandoned, args=(args.port, args.abandoned, started))
        sender.start()
        started.wait()
        lookup_status, lookup_s = timed_get(args.port, "/api/v1/satellites/iss")
        passes_status, passes_s = timed_get(args.port, "/api/v1/satellites/iss/passes?days=3")
        sender.join()
        time.sleep(1.0)  # let the server drop what is left
        live_status, live_s = timed_get(args.port, "/api/v1/satellites/TDRS%203/passes?days=30&min_alt=0")
        print(json.dumps({"round": round_index, "lookup_status": lookup_status, "lookup_s": round(lookup_s, 4),
                          "iss_3_day_passes_status": passes_status, "iss_3_day_passes_s": round(passes_s, 4),
                          "live_geostationary_30_day_status": live_status,
                          "live_geostationary_30_day_s": round(live_s, 4)}))


if __name__ == "__main__":
    main()
