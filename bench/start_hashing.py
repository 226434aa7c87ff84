#!/usr/bin/python3
"""Start-route hashing throughput on a 256 MiB file, beside the platform's SHA-256
called directly on the same file in the same Wine, and beside the host's sha256sum.

The start route hashes in 4096-byte reads before it refuses a file that is not the
companion; a refusal's round trip is therefore the hashing time. Target: a ratio of
at least 0.9 against the direct call. Run by hand: bench/start_hashing.py [MiB]"""

import hashlib
import subprocess
import sys
import tempfile
from pathlib import Path

from job_bench_support import (COMPANION_EXE, WINE_RUN, InstalledService, make_file, start, timed, windows)

ROUNDS = 3


def main():
    size = int(sys.argv[1]) * 1024 * 1024 if len(sys.argv) > 1 else 256 * 1024 * 1024
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "payload.bin"
        make_file(path, size)
        expected = hashlib.sha256(path.read_bytes()).hexdigest()
        with InstalledService():
            route, direct_4k, direct_1m, host = [], [], [], []
            for _ in range(ROUNDS):
                reply, seconds = timed(lambda: start(windows(path), "x"))
                assert expected.encode() in reply.body, reply.body[:200]
                route.append(seconds)
                for chunk, samples in ((4096, direct_4k), (1 << 20, direct_1m)):
                    out = subprocess.run([str(WINE_RUN), str(COMPANION_EXE), f"hash-file:{chunk}:{windows(path)}"],
                                         capture_output=True, check=True).stdout.decode().split()
                    assert out[0] == expected, out
                    samples.append(float(out[2]))
                _, seconds = timed(lambda: subprocess.run(["sha256sum", str(path)], capture_output=True, check=True))
                host.append(seconds)

    mib = size / (1024 * 1024)
    best = {name: min(samples) for name, samples in
            (("start route (4 KiB reads)", route), ("CNG direct, 4 KiB reads", direct_4k),
             ("CNG direct, 1 MiB reads", direct_1m), ("host sha256sum", host))}
    print(f"SHA-256 of {mib:.0f} MiB, best of {ROUNDS}")
    for name, seconds in best.items():
        print(f"  {name:28s} {seconds:8.3f} s  {mib / seconds:8.1f} MiB/s")
    route_rate = mib / best["start route (4 KiB reads)"]
    for reference in ("CNG direct, 4 KiB reads", "CNG direct, 1 MiB reads", "host sha256sum"):
        print(f"  ratio start route / {reference:24s} {route_rate / (mib / best[reference]):6.2f}"
              + ("   (target >= 0.9)" if reference.startswith("CNG") else ""))


if __name__ == "__main__":
    main()
