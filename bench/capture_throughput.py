#!/usr/bin/python3
"""Capture throughput: lines per second from a companion that writes a million lines
to its standard error, from the start reply until the last line is in the ring;
beside the same companion writing into a host pipe that `wc -l` reads.
Run by hand: bench/capture_throughput.py [lines]"""

import subprocess
import sys
import time

from job_bench_support import (COMPANION_EXE, WINE_RUN, InstalledService, last_log_entry, start, stop, timed,
                               windows_path)

POLL_SECONDS = 0.01


def main():
    lines = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    last = f"line {lines}".encode()
    with InstalledService():
        companion = windows_path(COMPANION_EXE)
        begin = time.perf_counter()
        reply = start(companion, f"lines:{lines}")
        assert reply.body == b"", reply.body
        while last_log_entry() != last:
            time.sleep(POLL_SECONDS)
        through_service = time.perf_counter() - begin
        stop()

    command = f"'{WINE_RUN}' '{COMPANION_EXE}' 'lines:{lines}' 2>&1 >/dev/null | wc -l"
    counted, through_pipe = timed(lambda: subprocess.run(["bash", "-c", command], capture_output=True, check=True))
    assert int(counted.stdout) == lines, counted.stdout

    print(f"{lines} lines on standard error")
    print(f"  through the service's capture into the ring  {through_service:7.2f} s  {lines / through_service:12.0f} lines/s")
    print(f"  into a host pipe read by wc -l (reference)   {through_pipe:7.2f} s  {lines / through_pipe:12.0f} lines/s")
    print(f"  ratio {through_pipe / through_service:.2f}  (the reference includes Wine's start of the program)")


if __name__ == "__main__":
    main()
