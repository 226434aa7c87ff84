"""What the start, stop, logs and capture tests share: the routes as calls, the log
as a list of entries, the companion program as a child to start and as a tool that
watches processes, and counts of what the service holds open."""

import json
import os
import subprocess
import uuid
from pathlib import Path

from clients import get, http1, post
from conftest import COMPANION_EXE, ROOT, WINE_RUN, probe, wait_until, windows_path

TEXT_UTF8 = "text/plain; charset=utf-8"
REFUSAL_HEAD = "The SHA256 hash of the program requesting execution is: "
REFUSAL_MIDDLE = ". The helper program only allows execution of applications with the SHA256 hash: "
# Bounds for waiting on Wine and the child; never speed goals.
LOG_WAIT_SECONDS = 30

_companion_windows_path = None


def companion_path():
    """The built companion program, as the service's Windows paths name it."""
    global _companion_windows_path
    if _companion_windows_path is None:
        _companion_windows_path = windows_path(COMPANION_EXE)
    return _companion_windows_path


def escape(data):
    """Bytes in the companion's payload escapes, safe inside one step."""
    data = data.encode() if isinstance(data, str) else data
    return "".join(chr(b) if 0x21 <= b < 0x7F and chr(b) not in '\\;"' else f"\\x{b:02x}" for b in data)


def err(data):
    """The companion step that writes these bytes to its standard error."""
    return "err:" + escape(data)


def start(arg, path=None, body=None, headers="Content-Type: application/json\r\n"):
    """POST /start for the companion (or `path`) with `arg`; returns the reply."""
    if body is None:
        body = json.dumps({"path": companion_path() if path is None else path, "arg": arg})
    return http1(post("/start", body, headers))


def stop():
    return http1(post("/stop"))


def logs_body():
    reply = http1(get("/logs"))
    assert reply.status == 200
    assert reply.header("content-type") == "text/plain"
    return reply.body


def entries(body):
    """The entries of a logs body: each ends in a line feed, one more between two."""
    if not body:
        return []
    assert body.endswith(b"\n"), body[-100:]
    found = []
    at = 0
    while True:
        end = body.index(b"\n", at)
        found.append(body[at:end])
        if end + 1 == len(body):
            return found
        assert body[end + 1:end + 2] == b"\n", body
        at = end + 2


def log_entries():
    return entries(logs_body())


def wait_for_entries(condition, what, seconds=LOG_WAIT_SECONDS):
    """Polls the log until `condition(entries)` holds; returns those entries."""
    seen = []

    def check():
        seen[:] = log_entries()
        return condition(seen)

    try:
        wait_until(check, seconds, what)
    except AssertionError as error:
        raise AssertionError(f"{error}; the log held {seen[-10:]!r}") from None
    return list(seen)


def entries_after(marker, found):
    """The entries that follow the last entry equal to `marker`; None without one."""
    if marker not in found:
        return None
    index = len(found) - 1 - found[::-1].index(marker)
    return found[index + 1:]


def unique(prefix="mark"):
    return f"{prefix}-{uuid.uuid4().hex[:12]}"


def started_pid(marker):
    """Starts a companion that logs `marker` and its process id and sleeps; returns the id."""
    reply = start(f"{err(marker + chr(10))};pid;sleep")
    assert (reply.status, reply.body) == (200, b""), reply
    found = wait_for_entries(lambda e: any(x.startswith(b"pid ") for x in (entries_after(marker.encode(), e) or [])),
                             f"the process id after {marker}")
    return int(next(x for x in entries_after(marker.encode(), found) if x.startswith(b"pid "))[4:])


def companion_tool(*steps):
    """Runs the companion directly (not through the service) and returns its standard output."""
    result = subprocess.run([str(WINE_RUN), str(COMPANION_EXE), ";".join(steps)], capture_output=True, timeout=120)
    return result.stdout.decode()


class ExitWatcher:
    """A companion that holds a handle to a process and reports how it ended."""

    def __init__(self, pid):
        self.process = subprocess.Popen([str(WINE_RUN), str(COMPANION_EXE), f"wait-exit:{pid}"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        first = self.process.stdout.readline().decode().strip()
        assert first == "watching", f"cannot watch process {pid}: {first!r}"

    def exit_code(self, timeout=LOG_WAIT_SECONDS):
        out, _ = self.process.communicate(timeout=timeout)
        line = out.decode().strip()
        assert line.startswith("exited "), line
        return int(line.split()[1])

    def has_ended(self):
        return self.process.poll() is not None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def process_state(pid):
    """"running", "exited <code>" or "unknown <error>" (no process by that id any more)."""
    return companion_tool(f"process-state:{pid}").strip()


def terminate(pid):
    companion_tool(f"terminate:{pid}")


def companions_running(token):
    """How many companion processes run with `token` in their command line."""
    count = 0
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            cmdline = (proc / "cmdline").read_bytes()
        except OSError:
            continue
        if b"companion.exe" in cmdline and token.encode() in cmdline:
            count += 1
    return count


def service_pid():
    return int(probe("status")["pid"])


def service_handle_count():
    """The handles the service process holds, from the system's handle list."""
    return int(companion_tool(f"handle-count:{service_pid()}").strip())


def linux_processes(match):
    """The /proc folders of the processes for which `match(folder)` is true."""
    found = []
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            if match(proc):
                found.append(proc)
        except OSError:
            continue
    return found


def wine_prefix():
    return os.environ.get("WINEPREFIX", str(ROOT / "build" / "wineprefix"))


def open_descriptors():
    """Open file descriptors of the Linux process that runs helper.exe and of this prefix's
    wineserver: where Wine keeps what a Windows handle holds."""
    prefix = wine_prefix()
    helpers = linux_processes(lambda p: b"helper.exe" in (p / "cmdline").read_bytes())
    servers = linux_processes(lambda p: (p / "comm").read_text().strip().startswith("wineserver")
                               and f"WINEPREFIX={prefix}".encode() in (p / "environ").read_bytes())
    assert len(helpers) == 1, helpers
    assert len(servers) == 1, servers
    return {"helper": len(os.listdir(helpers[0] / "fd")), "wineserver": len(os.listdir(servers[0] / "fd"))}
