"""The installed service against clients that do not play along: request-target forms,
line endings, the head limit, transfer codings of unknown length, bytes outside the
URI characters, the start body limit, a lower HTTP/2 stream id, and an HTTP/2 client
that opens streams without reading while another client is served."""

import socket
import subprocess
import struct
import threading

import pytest

from clients import HOST, PORT, SOCKET_TIMEOUT, Http1, Http2, get, http1, post

REFUSED = b"HTTP method not allowed"
MAX_START_BODY_BYTES = 1024 * 1024
MAX_REQUEST_HEAD_BYTES = 417_792
PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
FLOOD_STREAMS = 5_000


@pytest.mark.parametrize("request_bytes,status,body", [
    (b"GET http://127.0.0.1:47890/ping HTTP/1.1\r\n\r\n", 200, None),
    (b"GET http://localhost/ping HTTP/1.1\r\nHost: evil.example\r\n\r\n", 200, None),
    (b"GET http://evil.example/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403,
     b"Cross-origin requests are not allowed"),
    (b"GET ping HTTP/1.1\r\n\r\n", 405, REFUSED),
    (b"GET * HTTP/1.1\r\n\r\n", 405, REFUSED),
    (b"GET 127.0.0.1:47890 HTTP/1.1\r\n\r\n", 405, REFUSED),
    (b"GET /ping HTTP/1.0\n\n", 200, None),
    (b"GET /ping HTTP/1.1\nHost: 127.0.0.1\r\n\n", 200, None),
    (b"POST /s\xffop HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 400, b""),
    (b"GET /pi\"ng HTTP/1.1\r\n\r\n", 400, b""),
    (b"POST /stop HTTP/1.1\r\nTransfer-Encoding: hunked\r\n\r\n", 400, b""),
    (b"POST /stop HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400, b""),
])
def test_request_targets(running, request_bytes, status, body):
    with Http1() as conn:
        conn.send(request_bytes)
        reply = conn.read_reply()
        assert reply.status == status
        if body is not None:
            assert reply.body == body
        if status == 400:
            assert conn.closed_by_server()


def test_transfer_coding_of_unknown_length_does_not_leak_into_the_next_request(running):
    with Http1() as conn:
        conn.send(b"POST /stop HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n"
                  b"POST /start HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}")
        assert conn.read_reply().status == 400
        assert conn.closed_by_server()


def head_of_size(size):
    start = b"GET /ping HTTP/1.1\r\nX-Pad: "
    return start + b"p" * (size - len(start) - 4) + b"\r\n\r\n"


@pytest.mark.parametrize("size,status", [(MAX_REQUEST_HEAD_BYTES, 200), (MAX_REQUEST_HEAD_BYTES + 1, 431)])
def test_head_limit_counts_the_whole_head(running, size, status):
    head = head_of_size(size)
    assert len(head) == size
    assert http1(head).status == status


def start_body(size):
    return b'{"path":"","arg":""}'.ljust(size, b" ")


@pytest.mark.parametrize("size,status", [(MAX_START_BODY_BYTES, 200), (MAX_START_BODY_BYTES + 1, 413)])
def test_start_body_limit_over_http1(running, size, status):
    with Http1() as conn:
        try:
            conn.send(post("/start", start_body(size)))
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused before the whole body was sent
        reply = conn.read_reply()
    assert reply.status == status
    if status == 413:
        assert reply.body == b"Request body too large"


@pytest.mark.parametrize("size,status", [(MAX_START_BODY_BYTES, 200), (MAX_START_BODY_BYTES + 1, 413)])
def test_start_body_limit_over_http2(running, size, status):
    # curl, because it sends a body under the server's flow control as it opens.
    done = subprocess.run(
        ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--http2-prior-knowledge",
         "-H", "Content-Type: application/json", "--data-binary", "@-", f"http://{HOST}:{PORT}/start"],
        input=start_body(size), capture_output=True, timeout=SOCKET_TIMEOUT, check=False)
    assert done.stdout == str(status).encode()


def frame(kind, flags, stream_id, payload):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream_id) + payload


# GET /ping from static-table entries and literals only, valid on any stream in any order.
PING_BLOCK = b"\x82\x86\x04\x05/ping\x01\x0f127.0.0.1:47890"
HEADERS, GOAWAY, END_STREAM_AND_HEADERS = 1, 7, 5
PROTOCOL_ERROR = 1


def test_lower_stream_id_ends_the_connection_with_protocol_error(running):
    with socket.create_connection((HOST, PORT), timeout=SOCKET_TIMEOUT) as sock:
        sock.sendall(PREFACE + frame(4, 0, 0, b"") + frame(HEADERS, END_STREAM_AND_HEADERS, 3, PING_BLOCK)
                     + frame(HEADERS, END_STREAM_AND_HEADERS, 1, PING_BLOCK))
        received = b""
        while True:
            data = sock.recv(65536)
            if not data:
                break
            received += data
    frames = []
    while len(received) >= 9:
        length = int.from_bytes(received[:3], "big")
        frames.append((received[3], int.from_bytes(received[5:9], "big"), received[9:9 + length]))
        received = received[9 + length:]
    goaways = [payload for kind, _, payload in frames if kind == GOAWAY]
    assert goaways, frames
    assert int.from_bytes(goaways[0][4:8], "big") == PROTOCOL_ERROR
    assert not [1 for kind, stream, _ in frames if kind == HEADERS and stream == 1]


def test_a_client_that_never_reads_does_not_hold_up_another(running):
    flood = socket.create_connection((HOST, PORT), timeout=SOCKET_TIMEOUT)
    flood.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    requests = PREFACE + frame(4, 0, 0, b"") + b"".join(
        frame(HEADERS, END_STREAM_AND_HEADERS, 2 * i + 1, PING_BLOCK) for i in range(FLOOD_STREAMS))
    writer = threading.Thread(target=lambda: flood.sendall(requests), daemon=True)
    writer.start()
    try:
        for _ in range(3):
            with Http2() as other:
                [reply] = other.requests([("GET", "/ping", [], None)])
            assert reply.status == 200
            assert http1(get("/ping")).status == 200
    finally:
        flood.close()
        writer.join(SOCKET_TIMEOUT)
