"""The control API on the wire, against the installed service: routes and refusals,
framing, persistence and pipelining, HTTP/1.0, malformed heads, the browser guard,
and the same routes over h2c with the h2 library, curl and nghttp."""

import re
import shutil
import subprocess

import pytest

from clients import Http1, Http2, get, http1, post

REFUSED = b"HTTP method not allowed"
TEXT_UTF8 = "text/plain; charset=utf-8"
DIGEST_FORM = re.compile(rb"[0-9a-f]{64}")


@pytest.fixture(scope="module")
def digest(running):
    body = http1(get("/ping")).body
    assert DIGEST_FORM.fullmatch(body), body
    return body


@pytest.mark.parametrize("request_bytes,status", [
    (get("/ping"), 200),
    (get("/ping/"), 200),
    (get("/ping/x"), 200),
    (get("/ping?x=1"), 200),
    (b"GET /ping HTTP/1.1\r\nContent-Length: 3\r\nX-Any: y\r\n\r\nabc", 200),
    (get("/Ping"), 405),
    (get("//ping"), 405),
    (get("/p%69ng"), 405),
    (post("/ping"), 405),
    (get("/start"), 405),
    (get("/stop"), 405),
    (post("/logs"), 405),
    ("PUT /start HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405),
    (get("/"), 405),
    ("BREW /ping HTTP/1.1\r\n\r\n", 405),
    ("DELETE /stop HTTP/1.1\r\n\r\n", 405),
])
def test_route_table_and_refusals(running, digest, request_bytes, status):
    reply = http1(request_bytes)
    assert reply.status == status
    assert reply.header("content-type") == TEXT_UTF8
    assert reply.body == (digest if status == 200 else REFUSED)


def test_head_is_refused_405(running):
    with Http1() as conn:
        conn.send("HEAD /ping HTTP/1.1\r\n\r\n")
        reply = conn.read_reply(head_only=True)
    assert reply.status_line == "HTTP/1.1 405 Method Not Allowed"


def test_start_with_text_plain_is_415(running):
    reply = http1(post("/start", '{"path":"x","arg":""}', "Content-Type: text/plain\r\n"))
    assert reply.status_line == "HTTP/1.1 415 Unsupported Media Type"
    assert reply.body == b"The request's content-type is not supported"


def test_start_with_undecodable_body_is_400(running):
    reply = http1(post("/start", "{}", "Content-Type: application/json\r\n"))
    assert reply.status_line == "HTTP/1.1 400 Bad Request"
    assert reply.body == b"Request body deserialize error: missing field `path` at line 1 column 2"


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
    with Http1() as conn:
        conn.send(get("/ping") + get("/x") + get("/logs") + get("/ping"))
        replies = [conn.read_reply() for _ in range(4)]
        assert [r.status for r in replies] == [200, 405, 200, 200]
        assert replies[0].body == digest and replies[3].body == digest
        assert replies[2].header("content-type") == "text/plain"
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


@pytest.mark.parametrize("request_bytes,status_line", [
    ("GET /ping HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400 Bad Request"),
    ("GET /ping HTTP/3.0\r\n\r\n", "HTTP/1.1 400 Bad Request"),
    ("GET  /ping HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"),
    ("GET /" + "a" * 70000 + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 URI Too Long"),
    ("GET /ping HTTP/1.1\r\nX: " + "b" * 420000 + "\r\n\r\n", "HTTP/1.1 431 Request Header Fields Too Large"),
    ("GET /ping HTTP/1.1\r\n" + "".join(f"X-{i}: v\r\n" for i in range(101)) + "\r\n",
     "HTTP/1.1 431 Request Header Fields Too Large"),
])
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


@pytest.mark.parametrize("headers,status", [
    ("Origin: http://evil.example\r\n", 403),
    ("Origin: null\r\n", 403),
    ("Sec-Fetch-Site: cross-site\r\n", 403),
    ("Sec-Fetch-Site: none\r\n", 200),
])
def test_browser_guard(running, headers, status):
    reply = http1(f"GET /ping HTTP/1.1\r\n{headers}\r\n")
    assert reply.status == status
    if status == 403:
        assert reply.body == b"Cross-origin requests are not allowed"
        assert reply.header("content-type") == TEXT_UTF8


@pytest.mark.parametrize("host,status", [
    ("127.0.0.1", 200), ("127.0.0.1:47890", 200), ("LOCALHOST:47890", 200), ("localhost", 200),
    ("localhost:8080", 403), ("rebind.example:47890", 403), ("127.0.0.1.nip.example", 403),
])
def test_host_must_name_this_machine(running, host, status):
    assert http1(f"GET /ping HTTP/1.1\r\nHost: {host}\r\n\r\n").status == status


def test_h2c_routes_like_http1(running, digest):
    with Http2() as conn:
        replies = conn.requests([
            ("GET", "/ping", [], None),
            ("GET", "/ping/x?y=1", [], None),
            ("GET", "/Ping", [], None),
            ("POST", "/ping", [], b""),
            ("HEAD", "/ping", [], None),
            ("GET", "/logs", [], None),
            ("POST", "/start", [("content-type", "text/plain")], b"{}"),
            ("POST", "/start", [], b"[]"),
            ("GET", "/ping", [("origin", "http://evil.example")], None),
            ("GET", "/ping", [(":authority", "evil.example")], None),
        ])
        settings = conn.remote_settings
    assert [r.status for r in replies] == [200, 200, 405, 405, 405, 200, 415, 400, 403, 403]
    assert replies[0].body == digest and replies[1].body == digest
    assert replies[0].header("content-length") == "64"
    assert replies[0].header("date")
    assert replies[0].header("content-type") == TEXT_UTF8
    assert replies[5].header("content-type") == "text/plain"
    assert replies[7].body == (b"Request body deserialize error: invalid length 0, expected struct StartParams "
                               b"with 2 elements at line 1 column 2")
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
