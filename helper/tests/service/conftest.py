"""Black-box harness: the real helper.exe installed and started as the Windows service
TesselHelperService under the project's Wine prefix, reached over loopback exactly as
a client would. Tests that use the service run one at a time and leave it stopped and
the port free, even when they fail."""

import os
import socket
import subprocess
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("WINDOWS_BUILD_DIR", ROOT / "build" / "windows"))
HELPER_EXE = BUILD / "helper" / "helper.exe"
COMPANION_EXE = BUILD / "helper" / "companion" / "companion.exe"
SERVICE_PROBE_EXE = BUILD / "helper" / "tests" / "service" / "tools" / "service_probe.exe"
WINE_RUN = ROOT / "scripts" / "wine-run"
KEEP_SERVER = ROOT / "scripts" / "wine-keep-server"

SERVICE_NAME = "TesselHelperService"
HOST = "127.0.0.1"
PORT = 47890
# Bounds for waiting on Wine; generous because a loaded CI machine is slow, never a speed goal.
START_WAIT_SECONDS = 30
STOP_WAIT_SECONDS = 30


def wine(*args, check=True, timeout=120, **kwargs):
    """Runs a Windows program under the project's prefix and returns the completed process."""
    result = subprocess.run([str(WINE_RUN), *map(str, args)], capture_output=True, timeout=timeout, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"wine {args} failed with {result.returncode}: {result.stdout!r} {result.stderr!r}")
    return result


def windows_path(path):
    return wine("winepath", "-w", path).stdout.decode().strip()


def port_is_open():
    try:
        with socket.create_connection((HOST, PORT), timeout=1):
            return True
    except OSError:
        return False


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def probe(*args):
    """The service_probe tool's key=value answer as a dict."""
    out = wine(SERVICE_PROBE_EXE, *args, check=False).stdout.decode().strip()
    return dict(item.split("=", 1) for item in out.split())


class Service:
    """Drives the installed service the way Windows and an installer would."""

    def start(self):
        assert not port_is_open(), f"port {PORT} is taken before the service starts"
        wine("net", "start", SERVICE_NAME)
        wait_until(port_is_open, START_WAIT_SECONDS, "the service's listener")

    def stop(self):
        """Stops the service if its process runs, and waits until the port is free."""
        status = probe("status")
        if status.get("pid", "0") != "0" and port_is_open():
            wine("sc", "stop", SERVICE_NAME, check=False)
        wait_until(lambda: not port_is_open(), STOP_WAIT_SECONDS, "the port to be free")

    def stop_exit_code(self):
        """Sends Stop and returns the exit code of the service process."""
        answer = probe("stop-exit-code")
        wait_until(lambda: not port_is_open(), STOP_WAIT_SECONDS, "the port to be free")
        return int(answer["exit"])

    def status(self):
        return probe("status")

    def control(self, code):
        return probe("control", str(code))


@pytest.fixture(scope="session")
def installed_service():
    """Creates the service entry once for the session and removes it at the end."""
    for exe in (HELPER_EXE, COMPANION_EXE, SERVICE_PROBE_EXE):
        assert exe.exists(), f"{exe} is missing: build the windows tree first"
    # Wine ends services shortly after the last ordinary program of the prefix exits;
    # a persistent server keeps the service up between the tests' commands.
    subprocess.run([str(KEEP_SERVER)], check=True, timeout=120)
    wine("sc", "delete", SERVICE_NAME, check=False)
    wine("sc", "create", SERVICE_NAME, "binpath=", windows_path(HELPER_EXE))
    service = Service()
    try:
        yield service
    finally:
        service.stop()
        wine("sc", "delete", SERVICE_NAME, check=False)


@pytest.fixture
def service(installed_service):
    """A running service for one test; stopped afterwards whatever the test did."""
    installed_service.start()
    try:
        yield installed_service
    finally:
        installed_service.stop()


@pytest.fixture(scope="module")
def running(installed_service):
    """One running service for a whole module whose tests leave no state behind."""
    installed_service.start()
    try:
        yield installed_service
    finally:
        installed_service.stop()
