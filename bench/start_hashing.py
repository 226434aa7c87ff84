#!/usr/bin/python3
"""Start-route hashing throughput on a 256 MiB file, beside the platform's SHA-256
called directly on the same file in the same Wine at several read sizes, and beside
the host's sha256sum.

A start whose file is not the companion is refused once the file is hashed, so a
refusal's round trip is the route's hashing time. Target: at least 0.95 of the direct
call at its best read size. Prints medians of three rounds; asserts nothing.
Run by hand: bench/start_hashing.py [MiB]"""

import hashlib
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

from job_bench_support import (COMPANION_EXE, WINE_RUN, InstalledService, make_file, start, timed, windows)

ROUNDS = 3


READ_SIZES = (4096, 64 * 1024, 256 * 1024, 1 << 20)


def size_name(size):
    return f"{size // 1024} KiB" if size < (1 << 20) else f"{size >> 20} MiB"


def main():
    size = int(sys.argv[1]) * 1024 * 1024 if len(sys.argv) > 1 else 256 * 1024 * 1024
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "payload.bin"
        make_file(path, size)
        expected = hashlib.sha256(path.read_bytes()).hexdigest()
        samples = {"start route": [], "host sha256sum": []}
        samples.update({f"CNG direct, {size_name(read)} reads": [] for read in READ_SIZES})
        with InstalledService():
            for _ in range(ROUNDS):
                reply, seconds = timed(lambda: start(windows(path), "x"))
                assert expected.encode() in reply.body, reply.body[:200]
                samples["start route"].append(seconds)
                for read in READ_SIZES:
                    out = subprocess.run([str(WINE_RUN), str(COMPANION_EXE), f"hash-file:{read}:{windows(path)}"],
                                         capture_output=True, check=True).stdout.decode().split()
                    assert out[0] == expected, out
                    samples[f"CNG direct, {size_name(read)} reads"].append(float(out[2]))
                _, seconds = timed(lambda: subprocess.run(["sha256sum", str(path)], capture_output=True, check=True))
                samples["host sha256sum"].append(seconds)

    mib = size / (1024 * 1024)
    rate = {name: mib / statistics.median(values) for name, values in samples.items()}
    print(f"SHA-256 of {mib:.0f} MiB, median of {ROUNDS}")
    for name, value in rate.items():
        print(f"  {name:28s} {mib / value:8.3f} s  {value:8.1f} MiB/s")
    best = max((name for name in rate if name.startswith("CNG")), key=rate.get)
    print(f"  ratio start route / {best}: {rate['start route'] / rate[best]:.2f}   (target >= 0.95)")
    print(f"  ratio start route / host sha256sum: {rate['start route'] / rate['host sha256sum']:.2f}")


if __name__ == "__main__":
    main()
