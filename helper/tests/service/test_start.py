"""The start route against the installed service: the verified companion starts, other
files are refused with both digests, starts replace the running child (also when they
overlap), the array body, the NUL argument, the held file, and nothing leaking into
the child or out of 200 start and stop cycles."""

import hashlib
import json
import threading

import pytest

from clients import Http1, get, http1, post
from conftest import COMPANION_EXE, wait_until
from job_helpers import (LOG_WAIT_SECONDS, REFUSAL_HEAD, REFUSAL_MIDDLE, TEXT_UTF8, ExitWatcher, companion_path,
                         companion_tool, companions_running, entries_after, err, escape, log_entries, open_descriptors,
                         process_state, service_handle_count, start, started_pid, stop, terminate, unique,
                         wait_for_entries)


SHARING_VIOLATION = "32"


def windows(path):
    """A host path as the service sees it: Wine shows the host's root as drive Z."""
    return "Z:" + str(path).replace("/", "\\")


def refusal(computed, expected):
    return (REFUSAL_HEAD + computed + REFUSAL_MIDDLE + expected + ".").encode()


@pytest.fixture
def expected_digest(service):
    return http1(get("/ping")).body.decode()


def test_the_companion_starts_with_an_empty_reply(service):
    marker = unique()
    reply = start(err(marker + "\n") + ";sleep")
    assert reply.status == 200
    assert reply.header("content-type") == TEXT_UTF8
    assert reply.body == b""
    wait_for_entries(lambda e: e == [marker.encode()], "the companion's line")
    assert companions_running(marker) == 1
    stop()
    assert companions_running(marker) == 0


def other_files(folder):
    altered = bytearray(COMPANION_EXE.read_bytes())
    altered[1000] ^= 1
    (folder / "altered.exe").write_bytes(altered)
    (folder / "folder.exe").mkdir()
    return [
        (windows(folder / "altered.exe"), hashlib.sha256(altered).hexdigest()),
        (windows(folder / "missing.exe"), ""),
        (windows(folder / "folder.exe"), ""),
        ("", ""),
    ]


def test_other_files_are_refused_and_the_running_child_keeps_running(service, expected_digest, tmp_path):
    marker = unique()
    pid = started_pid(marker)
    before = log_entries()
    for path, digest in other_files(tmp_path):
        reply = start(err("refused\n"), path=path)
        assert reply.status == 200
        assert reply.header("content-type") == TEXT_UTF8
        assert reply.body == refusal(digest, expected_digest), path
    assert process_state(pid) == "running"
    assert log_entries() == before
    stop()


def test_two_starts_in_a_row_leave_one_child(service):
    first = started_pid(unique())
    watcher = ExitWatcher(first)
    try:
        second = started_pid(unique())
        assert watcher.exit_code() == 1
    finally:
        watcher.close()
    assert process_state(second) == "running"
    stop()


def test_concurrent_verified_starts_leave_exactly_one_child(service):
    token = unique("concurrent")
    replies = []

    def one_start():
        replies.append(start(err(token + "\n") + ";sleep"))

    threads = [threading.Thread(target=one_start) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert [(r.status, r.body) for r in replies] == [(200, b"")] * 4
    # Every replaced child was waited for before its replacement's reply.
    wait_until(lambda: companions_running(token) == 1, LOG_WAIT_SECONDS, "one child")
    stop()
    wait_until(lambda: companions_running(token) == 0, LOG_WAIT_SECONDS, "no child")


def test_the_array_body_works_like_the_object_body(service, expected_digest):
    marker = unique()
    reply = start(None, body=json.dumps([companion_path(), err(marker + "\n") + ";sleep"]))
    assert (reply.status, reply.body) == (200, b"")
    wait_for_entries(lambda e: e[-1:] == [marker.encode()], "the companion's line")
    assert companions_running(marker) == 1
    reply = start(None, body=json.dumps([companion_path() + ".missing", "x"]))
    assert reply.body == refusal("", expected_digest)
    stop()


def test_a_nul_argument_stops_the_running_child_then_fails_and_is_logged(service):
    pid = started_pid(unique())
    watcher = ExitWatcher(pid)
    try:
        reply = start("before\u0000after")
        assert reply.status == 200
        assert reply.header("content-type") == TEXT_UTF8
        assert reply.body == b"nul byte found in provided data"
        assert log_entries()[-1] == b"nul byte found in provided data"
        assert watcher.exit_code() == 1
    finally:
        watcher.close()
    # Logged once; a stop finds nothing more to do.
    assert log_entries().count(b"nul byte found in provided data") == 1
    assert stop().body == b""


def test_the_file_cannot_be_changed_while_it_is_hashed(service, tmp_path):
    # A large file keeps the start route hashing long enough to try.
    big = tmp_path / "big.exe"
    with open(big, "wb") as out:
        out.truncate(2 * 1024 ** 3)
    results = []
    request = threading.Thread(target=lambda: results.append(start("x", path=windows(big))))
    request.start()
    during = []
    try:
        while request.is_alive() and not during:
            outcome = companion_tool(f"try-modify:{escape(windows(big))}").split()
            if request.is_alive():
                during.append(outcome)
    finally:
        request.join()
    assert during, "the start finished before a change could be tried: make the file larger"
    assert during[0] == ["write", SHARING_VIOLATION, "rename", SHARING_VIOLATION, "delete", SHARING_VIOLATION]
    assert results[0].body.startswith(REFUSAL_HEAD.encode())
    # Released with the reply.
    assert companion_tool(f"try-modify:{escape(windows(big))}").split() == ["write", "0", "rename", "0", "delete", "0"]


def test_connection_close_ends_the_connection_and_the_child_keeps_running(service):
    marker = unique()
    body = json.dumps({"path": companion_path(), "arg": err(marker + "\n") + ";pid;sleep"})
    with Http1() as conn:
        conn.send(post("/start", body, "Content-Type: application/json\r\nConnection: close\r\n"))
        reply = conn.read_reply()
        assert (reply.status, reply.body) == (200, b"")
        assert conn.closed_by_server()
    found = wait_for_entries(lambda e: any(x.startswith(b"pid ") for x in entries_after(marker.encode(), e) or []),
                             "the process id")
    pid = int(next(x for x in entries_after(marker.encode(), found) if x.startswith(b"pid "))[4:])
    assert process_state(pid) == "running"
    stop()


def test_the_service_restarts_while_its_companion_runs(service):
    pid = started_pid(unique())
    try:
        service.stop()
        assert process_state(pid) == "running"
        # The listening socket went with the service: the new one can bind the port.
        service.start()
        assert http1(get("/ping")).status == 200
        assert process_state(pid) == "running"
    finally:
        terminate(pid)


CYCLES = 200


def test_start_and_stop_cycles_leave_no_handle_behind(service):
    def settled(limit):
        return lambda: service_handle_count() <= limit

    # One cycle first, so that everything made once per process exists.
    assert start(err("warm\n") + ";sleep").body == b""
    wait_for_entries(lambda e: e[-1:] == [b"warm"], "the warm-up line")
    stop()
    handles_before = service_handle_count()
    descriptors_before = open_descriptors()
    for i in range(CYCLES):
        # Children that end on their own and children that are stopped while running.
        assert start(err(f"cycle {i}\n") + (";sleep" if i % 2 else "")).body == b""
        assert stop().body == b""
    # Ended children's captures close their pipes a moment after the stream ends.
    try:
        wait_until(settled(handles_before), LOG_WAIT_SECONDS, "the handle count to settle")
    except AssertionError:
        pass
    handles_after = service_handle_count()
    descriptors_after = open_descriptors()
    assert handles_after <= handles_before, (handles_before, handles_after)
    assert descriptors_after["helper"] <= descriptors_before["helper"], (descriptors_before, descriptors_after)
    # The prefix's server also serves every other Wine process: allow for their noise,
    # far below one descriptor per cycle.
    assert descriptors_after["wineserver"] <= descriptors_before["wineserver"] + CYCLES // 4, (
        descriptors_before, descriptors_after)
