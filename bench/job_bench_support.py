"""What the job's benchmarks share: the installed service from the black-box harness,
the routes as calls, and percentiles. Benchmarks print figures; they never assert."""

import json
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "helper" / "tests" / "service"))

from clients import Http1, get, http1, post  # noqa: E402
from conftest import (COMPANION_EXE, HELPER_EXE, KEEP_SERVER, SERVICE_NAME, STOP_WAIT_SECONDS,  # noqa: E402
                      WINE_RUN, Service, port_is_open, wait_until, wine, windows_path)


class InstalledService:
    """Installs and starts the service for one benchmark run; stops and removes it after.
    Works whatever state the prefix is in: after scripts/run (the service running) or
    after its Wine server has ended."""

    def __enter__(self):
        for exe in (HELPER_EXE, COMPANION_EXE):
            if not exe.exists():
                sys.exit(f"{exe} is missing: build the windows tree first (scripts/run does)")
        # As the black-box fixture does: a persistent Wine server, so the service outlives
        # the command that starts it.
        subprocess.run([str(KEEP_SERVER)], check=True, timeout=120)
        stop_service()  # the one scripts/run left running, if any
        wine("sc", "delete", SERVICE_NAME, check=False)
        wine("sc", "create", SERVICE_NAME, "binpath=", windows_path(HELPER_EXE))
        Service().start()
        return self

    def __exit__(self, *exc):
        stop_service()
        wine("sc", "delete", SERVICE_NAME, check=False)


def stop_service():
    """Stops the service if it listens, with sc alone: the tests' probe tool is not built by scripts/run."""
    if port_is_open():
        wine("sc", "stop", SERVICE_NAME, check=False)
        wait_until(lambda: not port_is_open(), STOP_WAIT_SECONDS, "the service to stop")


def windows(path):
    return "Z:" + str(path).replace("/", "\\")


def start(path, arg, headers="Content-Type: application/json\r\n"):
    return http1(post("/start", json.dumps({"path": path, "arg": arg}), headers))


def stop():
    return http1(post("/stop"))


def last_log_entry():
    body = http1(get("/logs")).body
    return body[:-1].rsplit(b"\n\n", 1)[-1] if body else b""


def percentile(samples, fraction):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def make_file(path, size, chunk=1 << 20):
    """A file of `size` pseudo-random bytes (not sparse: every read touches real data)."""
    import random
    generator = random.Random(2024)
    block = generator.randbytes(chunk)
    with open(path, "wb") as out:
        written = 0
        while written < size:
            piece = block[:min(chunk, size - written)]
            out.write(piece)
            written += len(piece)
            block = block[1:] + block[:1]


def timed(function):
    begin = time.perf_counter()
    result = function()
    return result, time.perf_counter() - begin
