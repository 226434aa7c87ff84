#!/usr/bin/python3
"""Runs the ping loads of bench/ping against servers already listening and prints one
table: requests per second and p50, p99 and p99.9 latency for each server, the median of
several runs each, and the ratios the targets speak of. Asserts nothing.

  ping_loads.py SECONDS CONNECTIONS RUNS NAME=URL... -- NAME=URL...
      (HTTP/1.1 servers before the --, h2c servers after it)"""

import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

WRK_REPORT = """
done = function(summary, latency, requests)
  io.write(string.format("FIGURES %f %d %d %d\\n", summary.requests / (summary.duration / 1e6),
    latency:percentile(50), latency:percentile(99), latency:percentile(99.9)))
end
"""


def wrk(url, seconds, connections, script):
    out = subprocess.run(["wrk", "-t2", f"-c{connections}", f"-d{seconds}s", "-s", script, url],
                         capture_output=True, text=True, check=True).stdout
    line = next(line for line in out.splitlines() if line.startswith("FIGURES"))
    rps, p50, p99, p999 = (float(value) for value in line.split()[1:])
    return rps, p50 / 1000, p99 / 1000, p999 / 1000


def h2load(url, seconds, connections, folder):
    log = Path(folder) / "h2load.log"
    out = subprocess.run(["h2load", "-D", str(seconds), "-c", str(connections), "-m", "10", "-t", "2",
                          f"--log-file={log}", url], capture_output=True, text=True, check=True).stdout
    rps = 0.0
    for line in out.splitlines():
        if "finished in" in line:
            words = line.replace(",", " ").split()
            rps = float(words[words.index("req/s") - 1])
    times = sorted(int(line.split("\t")[2]) for line in log.read_text().splitlines() if line.count("\t") >= 2)
    log.unlink()
    if not times:
        return rps, float("nan"), float("nan"), float("nan")

    def percentile(p):
        return times[min(len(times) - 1, int(len(times) * p / 100))] / 1000
    return rps, percentile(50), percentile(99), percentile(99.9)


def median_figures(run, runs):
    samples = [run() for _ in range(runs)]
    return tuple(statistics.median(column) for column in zip(*samples))


def cell(figures):
    rps, p50, p99, p999 = figures
    return f"{rps / 1000:7.1f}k/s {p50:6.2f} {p99:6.2f} {p999:7.2f}"


def main():
    seconds, connections, runs = (int(value) for value in sys.argv[1:4])
    rest = sys.argv[4:]
    split = rest.index("--")
    http1 = [target.split("=", 1) for target in rest[:split]]
    h2c = [target.split("=", 1) for target in rest[split + 1:]]
    results = {}
    with tempfile.TemporaryDirectory() as folder:
        script = Path(folder) / "report.lua"
        script.write_text(WRK_REPORT)
        for name, url in http1:
            results[("HTTP/1.1", name)] = median_figures(lambda: wrk(url, seconds, connections, str(script)), runs)
        for name, url in h2c:
            results[("h2c", name)] = median_figures(lambda: h2load(url, seconds, connections, folder), runs)

    print(f"ping, {connections} connections, {seconds} s per run, median of {runs} runs; "
          f"latency in ms (p50 p99 p99.9)")
    for load in ("HTTP/1.1", "h2c"):
        for (row_load, name), figures in results.items():
            if row_load == load:
                print(f"  {load:9s} {name:26s} {cell(figures)}")
    return results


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


if __name__ == "__main__":
    print_ratios(main())
