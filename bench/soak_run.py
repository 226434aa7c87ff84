#!/usr/bin/env python3
"""Soak of the installed service (run through bench/soak): start/stop cycles while
clients ping and read the log, figures at the start, every 100 cycles and after the
clients have gone. Prints; never asserts."""

import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "helper" / "tests" / "service"))

from clients import get, http1  # noqa: E402
from conftest import SERVICE_NAME, HELPER_EXE, Service, wine, windows_path  # noqa: E402
from soak import Soak, service_figures  # noqa: E402

CHECKPOINT_EVERY = 100
SETTLE_SECONDS = 30  # idle blocking-pool threads end after 10 s
COLUMNS = ["helper fds", "wineserver fds", "handles", "threads", "rss MiB", "conhosts"]


def row(label, figures, soak=None):
    cells = "".join(f"{figures[name]:>16}" for name in COLUMNS)
    extra = f"{soak.replies_checked():>10} {soak.fault_count():>7}" if soak else ""
    print(f"{label:<22}{cells}{extra}", flush=True)


def main():
    cycles = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    clients = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    subprocess.run([str(ROOT / "scripts" / "wine-keep-server")], check=True, timeout=120)
    wine("sc", "delete", SERVICE_NAME, check=False)
    wine("sc", "create", SERVICE_NAME, "binpath=", windows_path(HELPER_EXE))
    service = Service()
    service.start()
    try:
        digest = http1(get("/ping")).body
        soak = Soak(clients, digest)
        soak.warm_up()
        print(f"soak: {cycles} start/stop cycles, {clients} clients (half HTTP/1.1, half HTTP/2)")
        print(f"{'':<22}" + "".join(f"{name:>16}" for name in COLUMNS) + f"{'replies':>10} {'faults':>7}")
        row("start", service_figures())
        began = time.monotonic()
        soak.run(cycles, CHECKPOINT_EVERY, lambda cycle, s: row(f"after cycle {cycle}", service_figures(), s))
        elapsed = time.monotonic() - began
        time.sleep(SETTLE_SECONDS)
        row(f"clients gone +{SETTLE_SECONDS} s", service_figures(), soak)
        print(f"{soak.replies_checked()} replies checked in {elapsed:.0f} s, {soak.fault_count()} wrong")
        for fault in soak.faults()[:10]:
            print(f"  {fault}")
    finally:
        service.stop()
        wine("sc", "delete", SERVICE_NAME, check=False)


if __name__ == "__main__":
    main()
