#!/usr/bin/env python3
"""Hostile clients against one control server on 127.0.0.1, one workload at a time:
slow 400 KiB start heads declaring a 60 MB body, HTTP/2 connections that open ping
streams and never read, HTTP/2 start streams that send most of a body and stop. For each
it prints the server's peak resident and virtual memory (VmSize: the committed bytes'
nearest figure for a Wine process) against the budget, what the server still holds once
the clients have gone, and the latencies of a fresh client pinging throughout. Each
workload meets a freshly started server.
Bounded in count and time; stops by itself. Run through bench/hostile."""

import argparse
import socket
import struct
import time

import h2.config
import h2.connection
import h2.events

from hostile_support import (BASELINE_BYTES, HOST, MIB, PROCESS_BUDGET_BYTES, MemoryWatch, NativeTarget, PingProbe,
                             ServiceTarget, mib, ping_http1, proc_status)

SLOW_HEAD_CONNECTIONS = 1000
SLOW_HEAD_BYTES = 400 * 1024
SLOW_HEAD_DECLARED_BODY = 60_000_000
SLOW_HEAD_SECONDS = 20          # each head trickles in over this long
SLOW_HEAD_ROUNDS = 40
HEAD_FIELDS = 90                # below the server's field limit, so the head is taken whole
UNREAD_CONNECTIONS = 100
UNREAD_STREAMS = 10_000
STALLED_STREAMS = 100
STALLED_BODY_BYTES = 900 * 1024
PHASE_DEADLINE_SECONDS = 90     # no workload sends for longer than this
HOLD_SECONDS = 3                # the server holds everything this long before the clients go
SETTLE_SECONDS = 3              # then this long before what it kept is read
# A server past this is no longer measured but endangers the shared machine: stop sending.
SAFETY_RSS_BYTES = 3 * 1024 * MIB
CONNECT_TIMEOUT_SECONDS = 10

H2_PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
H2_HEADERS, H2_SETTINGS = 1, 4
H2_END_STREAM, H2_END_HEADERS = 0x1, 0x4


def h2_frame(frame_type, flags, stream_id, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([frame_type, flags]) + struct.pack(">I", stream_id) + payload


def hpack_literal(name_index, value):
    """A literal field without indexing whose name is a static table entry (RFC 7541 6.2.2)."""
    assert len(value) < 127
    return bytes([name_index, len(value)]) + value


# GET (static 2), http (static 6), :path /ping, :authority 127.0.0.1:47890.
PING_HEADER_BLOCK = bytes([0x82, 0x86]) + hpack_literal(4, b"/ping") + hpack_literal(1, b"127.0.0.1:47890")


def slow_start_head():
    head = [b"POST /start HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"]
    tail = b"Content-Length: %d\r\n\r\n" % SLOW_HEAD_DECLARED_BODY
    room = SLOW_HEAD_BYTES - len(head[0]) - len(tail)
    per_field = room // HEAD_FIELDS
    for i in range(HEAD_FIELDS):
        name = b"x-pad-%02d: " % i
        head.append(name + b"a" * (per_field - len(name) - 2) + b"\r\n")
    head.append(tail)
    return b"".join(head)


def connect_many(port, count, watch, started):
    sockets = []
    for _ in range(count):
        if stop_early(watch, started):
            break
        try:
            sock = socket.create_connection((HOST, port), timeout=CONNECT_TIMEOUT_SECONDS)
        except OSError:
            break
        sock.setblocking(False)
        sockets.append(sock)
    return sockets


class Sender:
    """Non-blocking sends of one byte string per socket, as far as the server reads."""

    def __init__(self, sockets, data):
        self.sockets = sockets
        self.data = data
        self.sent = [0] * len(sockets)
        self.refused = set()  # the server closed or reset

    def push(self, limit):
        for i, sock in enumerate(self.sockets):
            if i in self.refused:
                continue
            while self.sent[i] < limit:
                try:
                    n = sock.send(self.data[self.sent[i]:limit])
                except BlockingIOError:
                    break
                except OSError:
                    self.refused.add(i)
                    break
                self.sent[i] += n

    def complete(self):
        return sum(1 for n in self.sent if n == len(self.data))


def stop_early(watch, started):
    return watch.gone or watch.peak_rss > SAFETY_RSS_BYTES or time.monotonic() - started > PHASE_DEADLINE_SECONDS


def slow_start_heads(port, watch):
    head = slow_start_head()
    started = time.monotonic()
    sockets = connect_many(port, SLOW_HEAD_CONNECTIONS, watch, started)
    sender = Sender(sockets, head)
    for round_index in range(1, SLOW_HEAD_ROUNDS + 1):
        sender.push(len(head) * round_index // SLOW_HEAD_ROUNDS)
        if stop_early(watch, started):
            break
        time.sleep(SLOW_HEAD_SECONDS / SLOW_HEAD_ROUNDS)
    hold(watch)
    for sock in sockets:
        sock.close()
    return f"{len(sockets)} connected, {sender.complete()} heads whole, {len(sender.refused)} closed by the server"


def unread_pings(port, watch):
    frames = [H2_PREFACE, h2_frame(H2_SETTINGS, 0, 0)]
    for i in range(UNREAD_STREAMS):
        frames.append(h2_frame(H2_HEADERS, H2_END_STREAM | H2_END_HEADERS, 1 + 2 * i, PING_HEADER_BLOCK))
    data = b"".join(frames)
    started = time.monotonic()
    sockets = connect_many(port, UNREAD_CONNECTIONS, watch, started)
    for sock in sockets:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
    sender = Sender(sockets, data)
    while sender.complete() + len(sender.refused) < len(sockets) and not stop_early(watch, started):
        sender.push(len(data))
        time.sleep(0.05)
    hold(watch)
    for sock in sockets:
        sock.close()
    opening = len(frames[0]) + len(frames[1])
    streams = sum(max(0, n - opening) // len(frames[2]) for n in sender.sent)
    return (f"{len(sockets)} connected, {streams} streams sent in all, {sender.complete()} connections sent all "
            f"{UNREAD_STREAMS}, {len(sender.refused)} closed by the server")


def stalled_start_bodies(port, watch):
    started = time.monotonic()
    connections = []
    body_sent = 0
    for _ in range(STALLED_STREAMS):
        if stop_early(watch, started):
            break
        try:
            sock = socket.create_connection((HOST, port), timeout=CONNECT_TIMEOUT_SECONDS)
        except OSError:
            break
        connections.append(sock)
        conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=True))
        conn.initiate_connection()
        sock.sendall(conn.data_to_send())
        try:
            body_sent += send_stalled_body(sock, conn)
        except (OSError, h2.exceptions.ProtocolError):
            pass
    hold(watch)
    for sock in connections:
        sock.close()
    return f"{len(connections)} streams, {body_sent // 1024} KiB of body sent in all"


def send_stalled_body(sock, conn):
    """Waits for the server's settings (its 1 MiB windows), then sends the body as far as
    the windows allow, and stops before its end."""
    settled = False
    while not settled:
        data = sock.recv(65536)
        if not data:
            return 0
        for event in conn.receive_data(data):
            if isinstance(event, h2.events.RemoteSettingsChanged):
                settled = True
    conn.send_headers(1, [(":method", "POST"), (":path", "/start"), (":scheme", "http"),
                          (":authority", "127.0.0.1"), ("content-type", "application/json")])
    body = b'{"path":"' + b"a" * STALLED_BODY_BYTES
    sent = 0
    while sent < STALLED_BODY_BYTES:
        window = min(conn.local_flow_control_window(1), conn.max_outbound_frame_size, STALLED_BODY_BYTES - sent)
        if window <= 0:
            sock.sendall(conn.data_to_send())
            data = sock.recv(65536)  # a WINDOW_UPDATE, or the socket's timeout
            if not data:
                break
            conn.receive_data(data)
            continue
        conn.send_data(1, body[sent:sent + window])
        sent += window
    sock.sendall(conn.data_to_send())
    return sent


def hold(watch):
    end = time.monotonic() + HOLD_SECONDS
    while time.monotonic() < end and not watch.gone:
        time.sleep(0.1)


PHASES = [
    (f"{SLOW_HEAD_CONNECTIONS} HTTP/1 slow 400 KiB start heads, 60 MB declared", slow_start_heads),
    (f"{UNREAD_CONNECTIONS} HTTP/2 x {UNREAD_STREAMS} ping streams, never read", unread_pings),
    (f"{STALLED_STREAMS} HTTP/2 start streams, 900 KiB of body then silence", stalled_start_bodies),
]


def run(target):
    target.start()
    try:
        _, expected = ping_http1(target.port)
        pid = target.pid()
        idle = proc_status(pid)
        limit = PROCESS_BUDGET_BYTES + BASELINE_BYTES
        print(f"\n{target.label} (pid {pid}): budget {mib(PROCESS_BUDGET_BYTES)} + {mib(BASELINE_BYTES)} baseline = "
              f"{mib(limit)}; idle RSS {mib(idle['rss'])}, VmSize {mib(idle['size'])}")
        print(f"{'workload':<62} {'peak RSS':>10} {'peak VmSize':>12} {'RSS after':>10}  {'RSS vs budget':<14} server")
        for index, (name, phase) in enumerate(PHASES):
            # Each workload meets a fresh server, so that its peak is its own.
            if index:
                target.restart()
            pid = target.pid()
            watch = MemoryWatch(pid)
            probe = PingProbe(target.port, expected)
            watch.start()
            probe.start()
            detail = phase(target.port, watch)
            time.sleep(SETTLE_SECONDS)
            probe.stop()
            watch.stop()
            after = proc_status(pid)
            verdict = "within" if watch.peak_rss <= limit else f"OVER by {mib(watch.peak_rss - limit)}"
            state = "ENDED during the workload" if after is None else "alive"
            print(f"{name:<62} {mib(watch.peak_rss):>10} {mib(watch.peak_size):>12} "
                  f"{mib(after['rss']) if after else '-':>10}  {verdict:<14} {state}")
            print(f"    clients: {detail}")
            print(f"    fresh-client pings meanwhile: {probe.summary()}")
            if probe.failures:
                print(f"    first failures: {probe.failures[:3]}")
    finally:
        target.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--native-server", help="path of bench's native_server")
    parser.add_argument("--port", type=int, default=47993)
    parser.add_argument("--service", action="store_true", help="helper.exe as the installed service (port 47890)")
    args = parser.parse_args()
    if args.native_server:
        run(NativeTarget(args.native_server, args.port))
    if args.service:
        run(ServiceTarget())


if __name__ == "__main__":
    main()
