"""The stop route against the installed service: no child, a running child, a child
that ended on its own, and a second stop right after each."""

from clients import Http2
from job_helpers import TEXT_UTF8, ExitWatcher, process_state, start, started_pid, stop, unique, wait_for_entries


def assert_empty_stop_reply(reply):
    assert reply.status == 200
    assert reply.header("content-type") == TEXT_UTF8
    assert reply.body == b""


def test_stop_without_a_child_is_answered_empty_twice(service):
    assert_empty_stop_reply(stop())
    assert_empty_stop_reply(stop())


def test_stop_ends_a_running_child_with_exit_code_1_before_replying(service):
    pid = started_pid(unique())
    assert process_state(pid) == "running"
    watcher = ExitWatcher(pid)
    try:
        assert_empty_stop_reply(stop())
        # The reply came after the end: the process no longer runs.
        assert process_state(pid) != "running"
        assert watcher.exit_code() == 1
    finally:
        watcher.close()
    assert_empty_stop_reply(stop())


def test_stop_after_the_child_ended_on_its_own(service):
    marker = unique()
    reply = start(f"err:{marker}\\n;exit:5")
    assert reply.body == b""
    wait_for_entries(lambda e: marker.encode() in e, "the child's line")
    assert_empty_stop_reply(stop())
    assert_empty_stop_reply(stop())


def test_stop_over_h2c_ends_the_child(service):
    pid = started_pid(unique())
    watcher = ExitWatcher(pid)
    try:
        with Http2() as conn:
            (reply,) = conn.requests([("POST", "/stop", [], None)])
        assert reply.status == 200
        assert reply.body == b""
        assert watcher.exit_code() == 1
    finally:
        watcher.close()
