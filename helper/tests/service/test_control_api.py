"""The control API on the wire, against the installed service: the shared tables of
routes and refusals and of malformed heads, framing, persistence and pipelining,
HTTP/1.0, the shared table of the browser guard, and the same routes over h2c with the h2 library, curl and
nghttp."""

import re
import shutil
import subprocess

import pytest

from case_tables import browser_guard_cases, malformed_head_cases, route_cases
from clients import Http1, Http2, get, http1
from conftest import PORT
from job_helpers import REFUSAL_HEAD, REFUSAL_MIDDLE

REFUSED = b"HTTP method not allowed"
TEXT_UTF8 = "text/plain; charset=utf-8"
DIGEST_FORM = re.compile(rb"[0-9a-f]{64}")


@pytest.fixture(scope="module")
def digest(running):
    body = http1(get("/ping")).body
    assert DIGEST_FORM.fullmatch(body), body
    return body


WIRE_ROUTES = [c for c in route_cases() if c.wire]


def expect_reply_of_row(case, reply, digest, status_line=True):
    """The row's expectation, as the installed service meets it: the real handlers."""
    if case.handler == "":
        if status_line:
            assert reply.status_line == case.status_line
        if case.method == "HEAD":
            assert reply.header("content-length") == str(len(case.reply))
        else:
            assert reply.body == case.reply
        assert reply.header("content-type") == TEXT_UTF8
        return
    if status_line:
        assert reply.status_line == "HTTP/1.1 200 OK"
    if case.handler == "ping":
        assert reply.body == digest
    elif case.handler == "stop":
        assert reply.body == b""
    elif case.handler == "start":
        # No such program here: the digest check refuses it, and nothing starts.
        assert reply.body == (REFUSAL_HEAD + REFUSAL_MIDDLE).encode() + digest + b"."
    else:
        assert case.handler == "logs"
    assert reply.header("content-type") == ("text/plain" if case.handler == "logs" else TEXT_UTF8)


@pytest.mark.parametrize("case", WIRE_ROUTES, ids=[f"{i}-{c.request}" for i, c in enumerate(WIRE_ROUTES)])
def test_route_table_and_refusals(running, digest, case):
    with Http1() as conn:
        conn.send(case.http1_bytes())
        reply = conn.read_reply(head_only=case.method == "HEAD")
    expect_reply_of_row(case, reply, digest)


def test_ping_body_is_the_64_character_digest_with_framing(running, digest):
    with Http1() as conn:
        conn.send(get("/ping"))
        reply = conn.read_reply()
    assert reply.status_line == "HTTP/1.1 200 OK"
    assert [name for name, _ in reply.headers] == ["content-type", "content-length", "date"]
    assert reply.header("content-length") == "64"
    assert re.fullmatch(r"\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT", reply.header("date"))
    assert len(digest) == 64


def test_keep_alive_and_pipelining_answer_in_order(running, digest):
    steps = [  # request, status, body (None: any), content type
        (get("/ping"), 200, digest, TEXT_UTF8),
        (get("/x"), 405, REFUSED, TEXT_UTF8),
        (get("/logs"), 200, None, "text/plain"),
        (get("/ping"), 200, digest, TEXT_UTF8),
    ]
    with Http1() as conn:
        conn.send("".join(request for request, *_ in steps))
        for request, status, body, content_type in steps:
            reply = conn.read_reply()
            assert reply.status == status, request
            assert body is None or reply.body == body, request
            assert reply.header("content-type") == content_type, request
        conn.send(get("/ping"))
        assert conn.read_reply().status == 200


def test_http10_closes_unless_keep_alive_is_asked(running):
    with Http1() as conn:
        conn.send("GET /ping HTTP/1.0\r\n\r\n")
        reply = conn.read_reply()
        assert reply.status_line == "HTTP/1.0 200 OK"
        assert reply.header("connection") is None
        assert conn.closed_by_server()
    with Http1() as conn:
        conn.send("GET /ping HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
        reply = conn.read_reply()
        assert reply.header("connection") == "keep-alive"
        conn.send("GET /nope HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
        assert conn.read_reply().status_line == "HTTP/1.0 405 Method Not Allowed"


MALFORMED_HEADS = malformed_head_cases()


@pytest.mark.parametrize("request_bytes,status_line", [(request, line) for _, request, line in MALFORMED_HEADS],
                         ids=[name for name, _, _ in MALFORMED_HEADS])
def test_malformed_heads_get_an_empty_error_and_close(running, request_bytes, status_line):
    with Http1() as conn:
        conn.send(request_bytes)
        reply = conn.read_reply()
        assert reply.status_line == status_line
        assert reply.body == b""
        assert conn.closed_by_server()


def test_expect_continue_on_start_gets_100_first(running):
    with Http1() as conn:
        conn.send("POST /start HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n")
        assert conn.read_exactly(25) == b"HTTP/1.1 100 Continue\r\n\r\n"
        conn.send("{}")
        assert conn.read_reply().status == 400


BROWSER_CASES = browser_guard_cases()


@pytest.mark.parametrize("case", BROWSER_CASES, ids=[f"{i}-{c.name}" for i, c in enumerate(BROWSER_CASES)])
def test_browser_guard(running, digest, case):
    head = "".join(f"{name}: {value}\r\n" for name, value in case.headers_for(PORT))
    reply = http1(f"GET /ping HTTP/1.1\r\n{head}\r\n")
    assert reply.header("content-type") == TEXT_UTF8
    if case.refused:
        assert reply.status_line == "HTTP/1.1 403 Forbidden"
        assert reply.body == b"Cross-origin requests are not allowed"
    else:
        assert reply.status_line == "HTTP/1.1 200 OK"
        assert reply.body == digest


def test_h2c_routes_the_shared_table_like_http1(running, digest):
    cases = [c for c in WIRE_ROUTES if c.h2]
    requests = [(c.method, c.target, [(name.lower(), value) for name, value in c.headers], c.body) for c in cases]
    with Http2() as conn:
        replies = conn.requests(requests)
    assert len(replies) == len(cases)
    for case, reply in zip(cases, replies):
        # HTTP/2 has no status line; HEAD's reply is the head alone.
        assert reply.status == (case.status if case.handler == "" else 200), case.request
        if case.method != "HEAD":
            expect_reply_of_row(case, reply, digest, status_line=False)


def test_h2c_announces_its_settings_frames_replies_and_guards_against_browsers(running, digest):
    steps = [  # method, path, headers, body, status
        ("GET", "/ping", [], None, 200),
        ("GET", "/ping", [("origin", "http://evil.example")], None, 403),
        ("GET", "/ping", [(":authority", "evil.example")], None, 403),
    ]
    with Http2() as conn:
        replies = conn.requests([step[:4] for step in steps])
        settings = conn.remote_settings
    for step, reply in zip(steps, replies):
        assert reply.status == step[4], step
        assert reply.header("content-type") == TEXT_UTF8, step
    assert replies[0].body == digest
    assert replies[0].header("content-length") == "64"
    assert replies[0].header("date")
    assert replies[1].body == b"Cross-origin requests are not allowed"
    assert settings[0x4] == 1048576  # initial window
    assert settings[0x5] == 16384  # largest frame
    assert settings[0x6] == 16777216  # largest header list
    assert 0x3 not in settings  # no limit on concurrent streams


@pytest.mark.skipif(shutil.which("curl") is None, reason="curl is installed by scripts/setup")
def test_curl_with_http2_prior_knowledge(running, digest):
    out = subprocess.run(["curl", "-sS", "--http2-prior-knowledge", "-i", "http://127.0.0.1:47890/ping"],
                         capture_output=True, timeout=60, check=True).stdout
    assert out.startswith(b"HTTP/2 200")
    assert out.endswith(b"\r\n\r\n" + digest)


@pytest.mark.skipif(shutil.which("nghttp") is None, reason="nghttp is installed by scripts/setup")
def test_nghttp_client(running, digest):
    out = subprocess.run(["nghttp", "http://127.0.0.1:47890/ping", "http://127.0.0.1:47890/nothing"],
                         capture_output=True, timeout=60, check=True).stdout
    assert out == digest + REFUSED
