#!/usr/bin/python3
"""Ping latency percentiles while a start request hashes a 1 GiB file, against an idle
service. The ping never takes the child slot's lock, so the two should look alike.
Run by hand: bench/ping_during_hash.py [pings]"""

import sys
import tempfile
import threading
import time
from pathlib import Path

from job_bench_support import Http1, InstalledService, get, make_file, percentile, start, windows

FILE_SIZE = 1024 ** 3


def ping_latencies(count, keep_going=lambda: True):
    samples = []
    with Http1() as conn:
        while len(samples) < count and keep_going():
            begin = time.perf_counter()
            conn.send(get("/ping"))
            reply = conn.read_reply()
            samples.append(time.perf_counter() - begin)
            assert reply.status == 200
    return samples


def report(name, samples):
    ms = [s * 1000 for s in samples]
    print(f"  {name:22s} n={len(ms):6d}  p50 {percentile(ms, .5):7.3f} ms  p90 {percentile(ms, .9):7.3f} ms  "
          f"p99 {percentile(ms, .99):7.3f} ms  max {max(ms):8.3f} ms")


def main():
    pings = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "large.bin"
        make_file(path, FILE_SIZE)
        with InstalledService():
            idle = ping_latencies(pings)
            hashing = threading.Event()
            done = threading.Event()

            def hash_large_file():
                hashing.set()
                start(windows(path), "x")
                done.set()

            request = threading.Thread(target=hash_large_file)
            request.start()
            hashing.wait()
            time.sleep(0.2)  # let the request reach its handler
            busy = ping_latencies(pings, keep_going=lambda: not done.is_set())
            request.join()
    print("GET /ping latency, one connection, sequential")
    report("idle", idle)
    report("while hashing 1 GiB", busy)
    if done.is_set() and len(busy) < pings:
        print(f"  (the hash ended after {len(busy)} pings)")


if __name__ == "__main__":
    main()
