"""A soak of the installed service: start/stop cycles of the companion while clients
ping and read the log on persistent HTTP/1.1 and HTTP/2 connections, every reply
checked; and the figures of the service process (descriptors, handles, threads,
resident memory). Used by the black-box soak test and by bench/soak."""

import os
import re
import signal
import threading
from pathlib import Path

from clients import PORT, Http1, Http2, get
from job_helpers import (companion_path, err, linux_processes, open_descriptors, service_handle_count, service_pid,
                         start, stop, wine_prefix)

# Between two requests of one client, so that 200 clients leave the machine some air.
CLIENT_PAUSE_SECONDS = 0.02
# Failures kept for the report (all are counted).
KEPT_FAILURES = 20
LOG_ENTRY = re.compile(rb"soak (warm|\d+)")
DIGEST = re.compile(rb"[0-9a-f]{64}")


def check_ping(reply, digest):
    if reply is None:
        return "ping: no reply"
    if reply.status != 200 or reply.body != digest:
        return f"ping: {reply.status} {reply.body[:80]!r}"
    return None


def check_logs(reply):
    """The log holds only the cycles' lines, each followed by a blank line but the last."""
    if reply is None:
        return "logs: no reply"
    if reply.status != 200 or reply.header("content-type") != "text/plain":
        return f"logs: {reply.status} {reply.header('content-type')}"
    body = reply.body
    if body and (not body.endswith(b"\n") or
                 not all(LOG_ENTRY.fullmatch(entry) for entry in body[:-1].split(b"\n\n"))):
        return f"logs: malformed body {body[:120]!r}"
    if body.count(b"\n\n") > 99:
        return "logs: more than 100 entries"
    return None


class SoakClient(threading.Thread):
    """One client on one persistent connection: ping, then logs, until stopped."""

    def __init__(self, http2, digest, port=PORT):
        super().__init__(daemon=True)
        self.http2 = http2
        self.port = port
        self.digest = digest
        self.checked = 0
        self.failures = []
        self.failure_count = 0
        self._halt = threading.Event()

    def fail(self, what):
        self.failure_count += 1
        if len(self.failures) < KEPT_FAILURES:
            self.failures.append(what)

    def run(self):
        try:
            with (Http2(self.port) if self.http2 else Http1(self.port)) as conn:
                while not self._halt.is_set():
                    if self.http2:
                        ping, logs = conn.requests([("GET", "/ping", [], None), ("GET", "/logs", [], None)])
                    else:
                        conn.send(get("/ping"))
                        ping = conn.read_reply()
                        conn.send(get("/logs"))
                        logs = conn.read_reply()
                    for fault in (check_ping(ping, self.digest), check_logs(logs)):
                        if fault:
                            self.fail(fault)
                    self.checked += 2
                    if ping is None or logs is None:
                        return
                    self._halt.wait(CLIENT_PAUSE_SECONDS)
        except Exception as error:  # noqa: BLE001 - any client fault is a wrong reply to report
            self.fail(f"{'h2' if self.http2 else 'http/1.1'} client: {type(error).__name__}: {error}")

    def stop(self):
        self._halt.set()
        self.join()


def service_figures():
    """Descriptors of helper.exe's Wine process and of the prefix's wineserver (where Wine
    keeps what a Windows handle holds), the handles from the system's handle list, threads,
    resident memory, and the console hosts left in the prefix (Wine's conhost.exe can
    outlive a companion stopped as it starts, holding its inherited standard error open,
    and so the capture thread that waits for that pipe's end)."""
    pid = service_pid()
    descriptors = open_descriptors()
    status = dict(line.split(":", 1) for line in _helper_linux_status().splitlines() if ":" in line)
    return {
        "helper fds": descriptors["helper"],
        "wineserver fds": descriptors["wineserver"],
        "handles": service_handle_count(),
        "threads": int(status["Threads"]),
        "rss MiB": int(status["VmRSS"].split()[0]) // 1024,
        "conhosts": len(console_host_pids()),
        "windows pid": pid,
    }


def console_host_pids():
    """The Linux pids of this prefix's conhost.exe processes."""
    marker = f"WINEPREFIX={wine_prefix()}".encode()
    return {int(proc.name) for proc in linux_processes(
        lambda proc: b"conhost.exe" in (proc / "cmdline").read_bytes() and marker in (proc / "environ").read_bytes())}


def end_console_hosts(pids):
    """Ends console hosts as Windows does once their console's last process has gone."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def _helper_linux_status():
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            if b"helper.exe" in (proc / "cmdline").read_bytes():
                return (proc / "status").read_text()
        except OSError:
            continue
    raise AssertionError("no Linux process runs helper.exe")


def one_cycle(index):
    """Starts the companion (it writes one line and waits) and stops it; the faults."""
    faults = []
    started = start(err(f"soak {index}\n") + ";sleep")
    if started is None or started.status != 200 or started.body != b"":
        faults.append(f"start {index}: {started and started.status} {started and started.body[:120]!r}")
    stopped = stop()
    if stopped is None or stopped.status != 200 or stopped.body != b"":
        faults.append(f"stop {index}: {stopped and stopped.status} {stopped and stopped.body[:120]!r}")
    return faults


class Soak:
    """Clients running while cycles go; figures at the start and at every checkpoint."""

    def __init__(self, clients, digest):
        self.clients = [SoakClient(i % 2 == 1, digest) for i in range(clients)]
        self.cycle_faults = []
        self.cycles_done = 0

    def warm_up(self):
        """One cycle first, so that everything made once per process exists."""
        assert companion_path()
        self.cycle_faults += one_cycle("warm")

    def run(self, cycles, checkpoint_every, on_checkpoint):
        for client in self.clients:
            client.start()
        try:
            for i in range(cycles):
                self.cycle_faults += one_cycle(i)
                self.cycles_done += 1
                if (i + 1) % checkpoint_every == 0:
                    on_checkpoint(i + 1, self)
        finally:
            for client in self.clients:
                client.stop()

    def replies_checked(self):
        return sum(c.checked for c in self.clients) + 2 * self.cycles_done

    def faults(self):
        found = list(self.cycle_faults)
        for client in self.clients:
            found += client.failures
        return found

    def fault_count(self):
        return len(self.cycle_faults) + sum(c.failure_count for c in self.clients)
