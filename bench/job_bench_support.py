"""What the job's benchmarks share: the installed service from the black-box harness,
the routes as calls, and percentiles. Benchmarks print figures; they never assert."""

import json
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "helper" / "tests" / "service"))

from clients import Http1, get, http1, post  # noqa: E402
from conftest import COMPANION_EXE, HELPER_EXE, SERVICE_NAME, WINE_RUN, Service, wine, windows_path  # noqa: E402


class InstalledService:
    """Installs and starts the service for one benchmark run; stops and removes it after."""

    def __enter__(self):
        for exe in (HELPER_EXE, COMPANION_EXE):
            if not exe.exists():
                sys.exit(f"{exe} is missing: build the windows tree first")
        wine("sc", "delete", SERVICE_NAME, check=False)
        wine("sc", "create", SERVICE_NAME, "binpath=", windows_path(HELPER_EXE))
        self.service = Service()
        self.service.start()
        return self

    def __exit__(self, *exc):
        self.service.stop()
        wine("sc", "delete", SERVICE_NAME, check=False)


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
