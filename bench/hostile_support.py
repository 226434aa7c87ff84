"""What the hostile-client and soak benchmarks share: the server under test (the native
control server or helper.exe as the installed service under Wine), memory sampling from
/proc, and a fresh-client ping probe. Benchmarks print figures; they never assert."""

import os
import re
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "helper" / "tests" / "service"))

import h2.config  # noqa: E402
import h2.connection  # noqa: E402
import h2.events  # noqa: E402

HOST = "127.0.0.1"
MIB = 1024 * 1024
# The memory the server may hold for hostile clients, and what it holds with none.
PROCESS_BUDGET_BYTES = 512 * MIB  # the server's PROCESS_REQUEST_BUFFER_BUDGET
BASELINE_BYTES = 64 * MIB
SAMPLE_INTERVAL_SECONDS = 0.05
PROBE_INTERVAL_SECONDS = 0.2
PROBE_TIMEOUT_SECONDS = 10
NATIVE_PORT_CANDIDATES = 20
HELPER_COMMAND_LINE = re.compile(rb"^[A-Z]:.*helper\.exe\x00?$")


def proc_status(pid):
    """VmRSS, VmSize and thread count of a process, in bytes and threads; None when it is gone."""
    try:
        text = Path(f"/proc/{pid}/status").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return None
    fields = dict(line.split(":", 1) for line in text.splitlines() if ":" in line)

    def kib(name):
        return int(fields[name].split()[0]) * 1024 if name in fields else 0

    return {"rss": kib("VmRSS"), "size": kib("VmSize"), "threads": int(fields.get("Threads", "0"))}


def fd_count(pid):
    try:
        return len(list(Path(f"/proc/{pid}/fd").iterdir()))
    except (FileNotFoundError, PermissionError):
        return None


def find_helper_pid():
    """The Wine process running helper.exe in this checkout's prefix (its command line is
    the Windows path; a Windows program's working folder lies inside its prefix)."""
    prefix = str(os.environ.get("WINEPREFIX", ROOT / "build" / "wineprefix"))
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes()
            if (HELPER_COMMAND_LINE.match(command.split(b"\x00")[0] + b"\x00")
                    and os.readlink(entry / "cwd").startswith(prefix)):
                return int(entry.name)
        except OSError:
            continue
    return None


def find_wineserver_pid():
    out = subprocess.run(["pgrep", "-x", "wineserver"], capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


class MemoryWatch(threading.Thread):
    """Samples a process's memory until stopped; keeps the peaks."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.peak_rss = 0
        self.peak_size = 0
        self.last = None
        self.gone = False
        self._halt = threading.Event()

    def run(self):
        while not self._halt.is_set():
            status = proc_status(self.pid)
            if status is None:
                self.gone = True
                return
            self.last = status
            self.peak_rss = max(self.peak_rss, status["rss"])
            self.peak_size = max(self.peak_size, status["size"])
            self._halt.wait(SAMPLE_INTERVAL_SECONDS)

    def stop(self):
        self._halt.set()
        self.join()


def ping_http1(port, timeout=PROBE_TIMEOUT_SECONDS):
    """One GET /ping on a new connection; the reply's status and body."""
    with socket.create_connection((HOST, port), timeout=timeout) as sock:
        sock.sendall(b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        data = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/1.") else 0
    return status, body


def ping_http2(port, timeout=PROBE_TIMEOUT_SECONDS):
    """One GET /ping on a new prior-knowledge HTTP/2 connection; the status and body."""
    with socket.create_connection((HOST, port), timeout=timeout) as sock:
        conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=True))
        conn.initiate_connection()
        conn.send_headers(1, [(":method", "GET"), (":path", "/ping"), (":scheme", "http"),
                              (":authority", "127.0.0.1")], end_stream=True)
        sock.sendall(conn.data_to_send())
        status, body = 0, b""
        while True:
            data = sock.recv(65536)
            if not data:
                return status, body
            for event in conn.receive_data(data):
                if isinstance(event, h2.events.ResponseReceived):
                    status = int(dict(event.headers)[b":status"])
                elif isinstance(event, h2.events.DataReceived):
                    body += event.data
                    conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
                elif isinstance(event, (h2.events.StreamEnded, h2.events.StreamReset)):
                    return status, body
            sock.sendall(conn.data_to_send())


class PingProbe(threading.Thread):
    """A fresh client pings every PROBE_INTERVAL, alternating HTTP/1.1 and HTTP/2, and
    records each latency or failure against the expected reply."""

    def __init__(self, port, expected_body):
        super().__init__(daemon=True)
        self.port = port
        self.expected = expected_body
        self.latencies = []
        self.failures = []
        self._halt = threading.Event()

    def run(self):
        use_http2 = False
        while not self._halt.is_set():
            begin = time.perf_counter()
            try:
                status, body = (ping_http2 if use_http2 else ping_http1)(self.port)
                if status == 200 and body == self.expected:
                    self.latencies.append(time.perf_counter() - begin)
                else:
                    self.failures.append(f"{status} {body[:40]!r}")
            except OSError as error:
                self.failures.append(f"{type(error).__name__}: {error}")
            use_http2 = not use_http2
            self._halt.wait(PROBE_INTERVAL_SECONDS)

    def stop(self):
        self._halt.set()
        self.join()

    def summary(self):
        if not self.latencies:
            return f"none answered, {len(self.failures)} failed"
        ordered = sorted(self.latencies)

        def at(fraction):
            return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] * 1000

        return (f"{len(ordered)} answered p50 {at(0.5):.1f} ms p99 {at(0.99):.1f} ms max {ordered[-1] * 1000:.1f} ms, "
                f"{len(self.failures)} failed")


class NativeTarget:
    """The native control server (bench/native_server) on its own port."""

    label = "native server"

    def __init__(self, executable, port):
        self.executable = executable
        self.port = port
        self.process = None

    def start(self):
        # A port just used may still be held by closed connections (no address reuse):
        # take the next one.
        for port in range(self.port, self.port + NATIVE_PORT_CANDIDATES):
            self.process = subprocess.Popen([str(self.executable), str(port)], stderr=subprocess.DEVNULL)
            try:
                self.process.wait(timeout=1)
            except subprocess.TimeoutExpired:
                self.port = port
                wait_for_port(port)
                return
        raise SystemExit("native_server could not listen on any port tried")

    def pid(self):
        return self.process.pid if self.process and self.process.poll() is None else None

    def restart(self):
        self.stop()
        self.start()

    def stop(self):
        if self.process:
            if self.process.poll() is None:
                self.process.kill()
            self.process.wait()
            self.process = None


class ServiceTarget:
    """helper.exe as the installed service under Wine, on port 47890 (run under the lock)."""

    label = "helper.exe under Wine"
    port = 47890

    def start(self):
        from job_bench_support import InstalledService  # needs the windows tree
        subprocess.run([str(ROOT / "scripts" / "wine-keep-server")], check=True, timeout=120)
        self.installed = InstalledService().__enter__()
        wait_for_port(self.port)

    def pid(self):
        return find_helper_pid()

    def restart(self):
        from job_bench_support import Service, stop_service
        stop_service()
        Service().start()
        wait_for_port(self.port)

    def stop(self):
        self.installed.__exit__(None, None, None)


def port_open(port):
    try:
        with socket.create_connection((HOST, port), timeout=1):
            return True
    except OSError:
        return False


def wait_for_port(port, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if port_open(port):
            return
        time.sleep(0.05)
    raise SystemExit(f"nothing listens on {HOST}:{port}")


def mib(n):
    return f"{n / MIB:.0f} MiB"
