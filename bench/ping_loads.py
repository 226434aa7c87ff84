#!/usr/bin/python3
"""Runs the ping loads of bench/ping against servers already listening and prints one
table: requests per second, p50, p99 and p99.9 latency and, for a server whose processes
it was told, the processor time a request costs them (user and system), the median of
several runs each; and the ratios the targets speak of. Then, for those servers, one more
run that counts per request the system calls and context switches (with perf, when it is
installed) and, for a server that reports them, the allocations: counting system calls
slows the server, so those come from a run of their own. Asserts nothing.

  ping_loads.py SECONDS CONNECTIONS RUNS [--cost NAME=PID,...] [--allocations NAME=PID:FILE]
                NAME=URL... -- NAME=URL...
      (HTTP/1.1 servers before the --, h2c servers after it; --cost names the processes
      whose time a server's requests cost; --allocations names a process that writes
      "allocations N" to FILE on SIGUSR1)"""

import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

WRK_REPORT = """
done = function(summary, latency, requests)
  io.write(string.format("FIGURES %f %d %d %d %d\\n", summary.requests / (summary.duration / 1e6),
    latency:percentile(50), latency:percentile(99), latency:percentile(99.9), summary.requests))
end
"""


def wrk(url, seconds, connections, script):
    """(requests/s, p50, p99, p99.9 in ms, requests)"""
    out = subprocess.run(["wrk", "-t2", f"-c{connections}", f"-d{seconds}s", "-s", script, url],
                         capture_output=True, text=True, check=True).stdout
    line = next(line for line in out.splitlines() if line.startswith("FIGURES"))
    rps, p50, p99, p999, requests = (float(value) for value in line.split()[1:])
    return rps, p50 / 1000, p99 / 1000, p999 / 1000, requests


def h2load(url, seconds, connections, folder):
    """(requests/s, p50, p99, p99.9 in ms, requests)"""
    log = Path(folder) / "h2load.log"
    out = subprocess.run(["h2load", "-D", str(seconds), "-c", str(connections), "-m", "10", "-t", "2",
                          f"--log-file={log}", url], capture_output=True, text=True, check=True).stdout
    rps = requests = 0.0
    for line in out.splitlines():
        words = line.replace(",", " ").split()
        if "finished in" in line:
            rps = float(words[words.index("req/s") - 1])
        if line.startswith("requests:"):
            requests = float(words[words.index("succeeded") - 1])
    times = sorted(int(line.split("\t")[2]) for line in log.read_text().splitlines() if line.count("\t") >= 2)
    log.unlink()
    if not times:
        return rps, math.nan, math.nan, math.nan, requests

    def percentile(p):
        return times[min(len(times) - 1, int(len(times) * p / 100))] / 1000
    return rps, percentile(50), percentile(99), percentile(99.9), requests


def median_figures(run, runs, pids):
    """Medians of (requests/s, p50, p99, p99.9, user us and system us per request)."""
    samples = []
    for _ in range(runs):
        before = processor_seconds(pids)
        figures = run()
        after = processor_seconds(pids)
        requests = figures[4]
        cost = tuple((spent - had) * 1e6 / requests for spent, had in zip(after, before)) \
            if pids and requests else (math.nan, math.nan)
        samples.append(figures[:4] + cost)
    return tuple(statistics.median(column) for column in zip(*samples))


def cell(figures):
    rps, p50, p99, p999, user, system = figures
    cpu = "" if math.isnan(user) else f"   cpu {user:6.2f} + {system:6.2f} us"
    return f"{rps / 1000:7.1f}k/s {p50:6.2f} {p99:6.2f} {p999:7.2f}{cpu}"


def processor_seconds(pids):
    """(user, system) seconds the processes have used, all their threads together
    (none: no processes)."""
    ticks = os.sysconf("SC_CLK_TCK")
    user = system = 0
    for pid in pids:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        user += int(fields[11])
        system += int(fields[12])
    return user / ticks, system / ticks


def read_allocations(pid, file):
    """Asks the process for its count and waits for the line it writes to `file`."""
    def reports():
        return [line for line in Path(file).read_text().splitlines() if line.startswith("allocations ")]
    earlier = len(reports())
    os.kill(pid, signal.SIGUSR1)
    for _ in range(100):
        lines = reports()
        if len(lines) > earlier:
            return int(lines[-1].split()[1])
        time.sleep(0.01)
    return None


def measure_cost(load, pids, allocations, folder):
    """Runs `load` once while counting; returns (system calls, context switches,
    allocations) per request, None where not measured."""
    perf = None
    perf_out = Path(folder) / "perf.txt"
    if shutil.which("perf"):
        perf = subprocess.Popen(["perf", "stat", "-x,", "-o", str(perf_out), "-e",
                                 "raw_syscalls:sys_enter,context-switches", "-p", ",".join(map(str, pids))],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.3)  # perf attaches before the load begins
    allocated_before = read_allocations(*allocations) if allocations else None
    requests = load()[4]
    allocated_after = read_allocations(*allocations) if allocations else None
    syscalls = switches = None
    if perf:
        perf.send_signal(signal.SIGINT)
        perf.wait()
        counts = {}
        for line in perf_out.read_text().splitlines():
            fields = line.split(",")
            if len(fields) > 2 and fields[0].strip().isdigit():
                counts[fields[2]] = int(fields[0])
        syscalls = counts.get("raw_syscalls:sys_enter")
        switches = counts.get("context-switches")
    if not requests:
        return None

    def per_request(value):
        return None if value is None else value / requests
    allocations_used = None
    if allocated_before is not None and allocated_after is not None:
        allocations_used = allocated_after - allocated_before
    return per_request(syscalls), per_request(switches), per_request(allocations_used)


def targets(arguments):
    return [argument.split("=", 1) for argument in arguments]


def main():
    arguments = sys.argv[1:]
    seconds, connections, runs = (int(value) for value in arguments[:3])
    arguments = arguments[3:]
    cost_pids, allocation_sources = {}, {}
    while arguments and arguments[0] in ("--cost", "--allocations"):
        option, (name, value) = arguments[0], arguments[1].split("=", 1)
        if option == "--cost":
            cost_pids[name] = [int(pid) for pid in value.split(",") if pid]
        else:
            pid, file = value.split(":", 1)
            allocation_sources[name] = (int(pid), file)
        arguments = arguments[2:]
    split = arguments.index("--")
    loads = [("HTTP/1.1", targets(arguments[:split])), ("h2c", targets(arguments[split + 1:]))]
    results, costs = {}, {}
    with tempfile.TemporaryDirectory() as folder:
        script = Path(folder) / "report.lua"
        script.write_text(WRK_REPORT)

        def runner(load, url):
            if load == "HTTP/1.1":
                return lambda: wrk(url, seconds, connections, str(script))
            return lambda: h2load(url, seconds, connections, folder)
        for load, servers in loads:
            for name, url in servers:
                results[(load, name)] = median_figures(runner(load, url), runs, cost_pids.get(name))
        for load, servers in loads:
            for name, url in servers:
                if cost_pids.get(name):
                    costs[(load, name)] = measure_cost(runner(load, url), cost_pids[name],
                                                       allocation_sources.get(name), folder)

    print(f"ping, {connections} connections, {seconds} s per run, median of {runs} runs; "
          f"latency in ms (p50 p99 p99.9); the server's processor time per request (user + system)")
    for load, _ in loads:
        for (row_load, name), figures in results.items():
            if row_load == load:
                print(f"  {load:9s} {name:26s} {cell(figures)}")
    return results, costs


def print_ratios(results):
    def rps(load, name):
        figures = results.get((load, name))
        return figures[0] if figures else None

    pairs = [("HTTP/1.1 native / nginx", ("HTTP/1.1", "native server"), ("HTTP/1.1", "nginx"), "target >= 1.2"),
             ("h2c native / nginx", ("h2c", "native server"), ("h2c", "nginx"), "target >= 2"),
             ("HTTP/1.1 helper.exe / winsock reference", ("HTTP/1.1", "helper.exe (Wine)"),
              ("HTTP/1.1", "winsock reference (Wine)"), "target >= 0.8"),
             ("h2c helper.exe / winsock reference HTTP/1.1", ("h2c", "helper.exe (Wine)"),
              ("HTTP/1.1", "winsock reference (Wine)"), "")]
    for label, top, bottom, target in pairs:
        a, b = rps(*top), rps(*bottom)
        if a and b:
            print(f"  {label:46s} {a / b:5.2f}  {target}")
    native, nginx = results.get(("HTTP/1.1", "native server")), results.get(("HTTP/1.1", "nginx"))
    if native and nginx:
        print(f"  {'HTTP/1.1 p99 native / nginx':46s} {native[2] / nginx[2]:5.2f}  target <= 1")


def print_costs(costs):
    if not costs:
        return
    print("per request, from one more run each, counted apart because counting slows the server "
          "(system calls, context switches, allocations; - not measured)")
    def show(value, width, digits):
        return f"{'-':>{width}}" if value is None else f"{value:{width}.{digits}f}"
    for (load, name), cost in costs.items():
        if cost is None:
            print(f"  {load:9s} {name:26s} no requests answered")
            continue
        syscalls, switches, allocated = cost
        print(f"  {load:9s} {name:26s} syscalls {show(syscalls, 5, 2)}  switches {show(switches, 5, 3)}"
              f"  allocations {show(allocated, 6, 3)}")


if __name__ == "__main__":
    results, costs = main()
    print_ratios(results)
    print_costs(costs)
