"""Output capture against the installed service: the shared table of line splitting
(line endings, writes that cut lines, long lines, standard output, invalid UTF-8), a
grandchild on the pipe, and a second start while the first capture drains."""

import pytest

from case_tables import line_split_cases
from job_helpers import entries_after, err, escape, start, stop, unique, wait_for_entries


def lines_after_marker(steps, expected, what):
    marker = unique()
    reply = start(err(marker + "\n") + ";" + steps)
    assert (reply.status, reply.body) == (200, b"")
    return wait_for_entries(lambda e: entries_after(marker.encode(), e) == expected, what)


def companion_steps(case):
    """The companion's steps for a row: its standard output first, then each write, a
    pause between them so that they reach the pipe apart. A write of nothing is no write."""
    steps = ["out:" + escape(case.stdout)] if case.stdout else []
    writes = [(unit, count) for unit, count in case.writes if unit and count]
    for index, (unit, count) in enumerate(writes):
        if index:
            steps.append("sleep:50")
        steps.append(err(unit) if count == 1 else f"repeat:{count}:{escape(unit)}")
    return ";".join(steps) or "exit:0"


LINE_CASES = line_split_cases()


@pytest.mark.parametrize("case", LINE_CASES, ids=[c.name for c in LINE_CASES])
def test_capture_cases(running, case):
    lines_after_marker(companion_steps(case), case.lines, "the child's lines")


def test_a_grandchild_holding_the_pipe_keeps_being_logged(running):
    grandchild = "sleep:500;" + err("late one\n") + ";sleep:300;" + err("late two\n")
    lines_after_marker(err("early\n") + ";spawn:" + escape(grandchild), [b"early", b"late one", b"late two"],
                       "the grandchild's lines")


def test_a_second_start_while_the_first_capture_drains(running):
    marker = unique()
    grandchild = err("grandchild up\n") + ";sleep:800;" + err("first late\n")
    assert start(err(marker + "\n") + ";" + err("first\n") + ";spawn:" + escape(grandchild) + ";sleep").body == b""
    wait_for_entries(lambda e: entries_after(marker.encode(), e) == [b"first", b"grandchild up"], "the grandchild")
    assert start(err("second\n") + ";sleep").body == b""
    wait_for_entries(lambda e: entries_after(marker.encode(), e) == [b"first", b"grandchild up", b"second",
                                                                     b"first late"], "both captures")
    stop()
