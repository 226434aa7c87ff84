"""The program as a Windows service: console start, registration, status, controls,
Stop, and a listener that cannot be opened."""

import socket
import subprocess

import pytest

from conftest import (COMPANION_EXE, HELPER_EXE, PORT, SERVICE_NAME, SERVICE_PROBE_EXE, BUILD, port_is_open,
                      probe, wait_until, wine)
from clients import get, http1

SERVICE_WIN32_OWN_PROCESS = 0x10
SERVICE_RUNNING = 4
SERVICE_ACCEPT_STOP = 1
ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1052


def system_message(code):
    """This prefix's own text for an error code, as the program would quote it."""
    result = wine(SERVICE_PROBE_EXE, "message", code, check=False)
    if result.returncode != 0:
        failure = result.stdout.decode().split("=")[1].strip()
        return f"OS Error {code} (FormatMessageW() returned error {failure})"
    return result.stdout.decode("utf-8").rstrip(" \t\r\n")


@pytest.mark.parametrize("args", [[], ["install"], ["--debug", "x y"]])
def test_console_start_writes_one_error_line_and_exits_1(args):
    result = wine(HELPER_EXE, *args, check=False)
    message = system_message(1063).replace("\\", "\\\\").replace('"', '\\"')
    expected = ('Error: failed Windows call StartServiceCtrlDispatcherW: code 1063, category Uncategorized, '
                f'message "{message}"\n')
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr.decode() == expected


def test_running_service_reports_own_process_running_and_stop_only(service):
    status = service.status()
    assert int(status["type"]) == SERVICE_WIN32_OWN_PROCESS
    assert int(status["state"]) == SERVICE_RUNNING
    assert int(status["accepts"]) == SERVICE_ACCEPT_STOP
    assert http1(get("/ping")).status == 200


def test_interrogate_succeeds_and_refused_controls_change_nothing(service):
    assert service.control(4) == {"result": "ok", "state": str(SERVICE_RUNNING)}
    for control in (2, 3, 6):  # pause, continue, parameter change: the manager refuses them
        answer = service.control(control)
        assert answer["result"] == "error"
        assert int(answer["code"]) == ERROR_SERVICE_CANNOT_ACCEPT_CTRL
    assert int(service.status()["state"]) == SERVICE_RUNNING
    assert http1(get("/ping")).status == 200


def test_stop_ends_the_process_at_once_with_exit_code_0_and_no_stopped_report(service):
    assert service.stop_exit_code() == 0
    assert not port_is_open()
    # The last report the manager had stays "running": no stop-pending or stopped report.
    assert int(service.status()["state"]) == SERVICE_RUNNING
    # And the service starts again.
    service.start()
    assert http1(get("/ping")).status == 200


def test_start_parameters_change_nothing(installed_service):
    wine("sc", "start", SERVICE_NAME, "alpha", "--port=1", "")
    try:
        wait_until(port_is_open, 30, "the service's listener")
        assert http1(get("/ping")).status == 200
    finally:
        installed_service.stop()


def test_a_second_server_that_cannot_listen_writes_the_bind_line_and_fails_fast(service):
    probe_exe = BUILD / "helper" / "tests" / "service" / "tools" / "control_server_probe.exe"
    result = wine(probe_exe, check=False, timeout=60)
    assert result.returncode != 0
    lines = result.stderr.decode().splitlines(keepends=True)
    assert lines == [f"error binding to 127.0.0.1:{PORT}: error creating server listener: "
                     f"{system_message(10048)} (os error 10048)\n"]
    # The running service is unaffected.
    assert http1(get("/ping")).status == 200


def test_service_whose_port_is_taken_reports_running_then_ends_abnormally(installed_service):
    blocker = socket.socket()
    # Reuse only gets past earlier connections' TIME_WAIT; the listener still owns the port.
    blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    blocker.bind(("127.0.0.1", PORT))
    blocker.listen()
    try:
        # net start returns success only once the service has reported running.
        assert wine("net", "start", SERVICE_NAME, check=False).returncode == 0
        ended = probe("wait-exit")
        assert ended.get("gone") == "1" or int(ended["exit"]) != 0, ended
    finally:
        blocker.close()
    assert not port_is_open()
