"""A short soak: start/stop cycles while clients ping and read the log over HTTP/1.1 and
HTTP/2. Every reply must be right, and the service must give back what the cycles and
the clients took: descriptors, handles and threads return to their count at the start."""

from clients import get, http1
from conftest import wait_until
from soak import Soak, console_host_pids, end_console_hosts, service_figures

CYCLES = 50
CLIENTS = 20
# Blocking-pool threads end after 10 idle seconds; Wine's own need a moment more.
SETTLE_SECONDS = 40
# What the figures may move by with nothing leaked. The prefix's wineserver also serves
# the probe programs that read these figures, so its count wanders as in the start/stop
# cycle test; the service's own figures move by a few at most. A leak of one per cycle
# (50) or per client (20) exceeds every bound here.
TOLERANCE = {"helper fds": 4, "wineserver fds": CYCLES // 4, "handles": 4, "threads": 3}


def within_tolerance(before, after):
    return all(after[name] <= before[name] + slack for name, slack in TOLERANCE.items())


def test_soak_cycles_and_clients_leave_every_reply_right_and_nothing_behind(service):
    digest = http1(get("/ping")).body
    soak = Soak(CLIENTS, digest)
    soak.warm_up()
    before = service_figures()
    hosts_before = console_host_pids()
    soak.run(CYCLES, CYCLES, lambda cycle, _: None)
    # Wine's console host can outlive a companion stopped while it starts, keeping the
    # standard error it inherited open and with it the service's capture thread; on
    # Windows a console host ends with its console's last process. Do as Windows does.
    end_console_hosts(console_host_pids() - hosts_before)

    assert soak.fault_count() == 0, soak.faults()
    # Each client checked replies all along, not just once.
    assert min(c.checked for c in soak.clients) >= 4, [c.checked for c in soak.clients]

    try:
        wait_until(lambda: within_tolerance(before, service_figures()), SETTLE_SECONDS, "the figures to settle")
    except AssertionError:
        pass
    after = service_figures()
    assert after["windows pid"] == before["windows pid"]
    assert within_tolerance(before, after), (before, after)
