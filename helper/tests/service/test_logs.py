"""The logs route against the installed service: the empty ring, the join, the
hundred-entry bound, reads that change nothing, and two captures writing at once."""

import re

from clients import Http2, get, http1
from conftest import wait_until
from job_helpers import (LOG_WAIT_SECONDS, ExitWatcher, companion_tool, entries, entries_after, err, escape,
                         logs_body, start, stop, unique, wait_for_entries)


def test_a_fresh_service_has_an_empty_log(service):
    reply = http1(get("/logs"))
    assert reply.status == 200
    assert [k.lower() for k, _ in reply.headers if k.lower() == "content-type"] == ["content-type"]
    assert reply.header("content-type") == "text/plain"
    assert reply.body == b""
    # The same over h2c.
    with Http2() as conn:
        (h2_reply,) = conn.requests([("GET", "/logs", [], None)])
    assert h2_reply.status == 200
    assert h2_reply.header("content-type") == "text/plain"
    assert h2_reply.body == b""


def test_lines_are_joined_with_one_extra_line_feed(service):
    assert start(err("A\n")).body == b""
    wait_for_entries(lambda e: e == [b"A"], "one line")
    assert logs_body() == b"A\n"
    assert start(err("B\n")).body == b""
    wait_for_entries(lambda e: e == [b"A", b"B"], "two lines")
    assert logs_body() == b"A\n\nB\n"
    assert start(err("\nC\n")).body == b""
    wait_for_entries(lambda e: len(e) == 4, "an empty line and C")
    assert logs_body() == b"A\n\nB\n\n\n\nC\n"


def numbered(first, last, prefix=""):
    return b"\n".join(f"{prefix}line {i}\n".encode() for i in range(first, last + 1))


def test_the_ring_keeps_the_newest_hundred_entries(service):
    assert start("lines:100").body == b""
    wait_for_entries(lambda e: e[-1:] == [b"line 100"], "100 lines")
    assert logs_body() == numbered(1, 100)
    # The 101st entry pushes out the first.
    assert start(err("line 101\n")).body == b""
    wait_for_entries(lambda e: e[-1:] == [b"line 101"], "the 101st line")
    assert logs_body() == numbered(2, 101)
    stop()
    assert start("lines:250").body == b""
    wait_for_entries(lambda e: e[-1:] == [b"line 250"], "250 lines")
    assert logs_body() == numbered(151, 250)


def test_reading_twice_gives_the_same_body_and_empties_nothing(service):
    assert start(err("first\nsecond\n")).body == b""
    wait_for_entries(lambda e: e == [b"first", b"second"], "two lines")
    assert logs_body() == logs_body() == b"first\n\nsecond\n"


def test_two_captures_writing_at_once_leave_whole_entries(service):
    # The first child leaves a grandchild on its pipe; the second start's child gets a
    # pipe of its own. Both wait for one event, then write at once, so two captures
    # append to the ring together.
    event = "Global\\" + unique("go")
    marker = unique()
    grandchild = f"pid;wait-event:{event};line-by-line:20000:a-"
    assert start(f"{err(marker + chr(10))};spawn:{escape(grandchild)};sleep").body == b""
    found = wait_for_entries(lambda e: any(x.startswith(b"pid ") for x in entries_after(marker.encode(), e) or []),
                             "the grandchild")
    writer_a = int(next(x for x in entries_after(marker.encode(), found) if x.startswith(b"pid "))[4:])
    second = unique()
    assert start(f"{err(second + chr(10))};pid;wait-event:{event};line-by-line:20000:b-").body == b""
    found = wait_for_entries(lambda e: any(x.startswith(b"pid ") for x in entries_after(second.encode(), e) or []),
                             "the second child")
    writer_b = int(next(x for x in entries_after(second.encode(), found) if x.startswith(b"pid "))[4:])
    watchers = [ExitWatcher(writer_a), ExitWatcher(writer_b)]
    try:
        companion_tool(f"set-event:{event}")
        snapshots = []
        wait_until(lambda: snapshots.append(logs_body()) or all(w.has_ended() for w in watchers),
                   LOG_WAIT_SECONDS, "both writers to end")
        # Their captures drain what is left; then the log stops changing.
        wait_until(lambda: snapshots.append(logs_body()) or snapshots[-1] == snapshots[-2], LOG_WAIT_SECONDS,
                   "the log to settle")
    finally:
        for watcher in watchers:
            watcher.close()
    assert len(entries(snapshots[-1])) == 100
    assert entries(snapshots[-1])[-1] in (b"a-line 20000", b"b-line 20000")
    mixed = False
    for snapshot in snapshots:
        last = {"a": 0, "b": 0}
        for entry in entries(snapshot):
            match = re.fullmatch(rb"([ab])-line (\d+)", entry)
            if match is None:
                assert not entry.startswith((b"a-", b"b-")), f"a torn entry: {entry!r}"
                continue
            writer, index = match.group(1).decode(), int(match.group(2))
            assert index > last[writer], "one writer's lines out of order"
            last[writer] = index
        mixed = mixed or (last["a"] and last["b"])
    assert mixed, "the two writers never shared the ring"
