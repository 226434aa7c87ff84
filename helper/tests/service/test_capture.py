"""Output capture against the installed service: line endings, a last line without a
line feed, long lines, standard output, invalid UTF-8, a grandchild on the pipe, and a
second start while the first capture drains."""

import pytest

from job_helpers import entries_after, err, escape, start, stop, unique, wait_for_entries

R = "\ufffd".encode()


def lines_after_marker(steps, expected, what):
    marker = unique()
    reply = start(err(marker + "\n") + ";" + steps)
    assert (reply.status, reply.body) == (200, b"")
    return wait_for_entries(lambda e: entries_after(marker.encode(), e) == expected, what)


@pytest.mark.parametrize("steps,expected", [
    (err("A\r\nB\n"), [b"A", b"B"]),
    (err("A\rB\n"), [b"A\rB"]),
    (err("A\r\r\n"), [b"A\r"]),
    (err("\n"), [b""]),
    (err("\r\n"), [b""]),
    (err("no line feed at exit"), [b"no line feed at exit"]),
    ("exit:0", []),
    ("out:" + escape("on standard output\n") + ";" + err("on standard error\n"), [b"on standard error"]),
    ("repeat:20000:x;" + err("\nnext\n"), [b"x" * 20000, b"next"]),
    ("repeat:1100000:y;" + err("\nnext\n"), [b"y" * 1024 * 1024, b"next"]),
    (err(b"first\nsecond\nbad \xff\xc0\xaf end\n") + ";sleep:100;" + err("after\nlast\n"),
     [b"first", b"second", b"bad " + R * 3 + b" end", b"after", b"last"]),
], ids=["crlf-then-lf", "inner-cr", "two-cr", "lf-alone", "crlf-alone", "unfinished-last-line", "nothing",
        "stdout-not-logged", "twice-the-buffer", "over-the-limit", "invalid-utf8"])
def test_capture_cases(running, steps, expected):
    lines_after_marker(steps, expected, "the child's lines")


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
