"""Loopback clients for the black-box tests: raw HTTP/1 over a socket, and HTTP/2 with
prior knowledge through the h2 library."""

import socket
from dataclasses import dataclass, field

import h2.config
import h2.connection
import h2.events

HOST = "127.0.0.1"
PORT = 47890
SOCKET_TIMEOUT = 60


@dataclass
class Reply:
    status_line: str = ""
    status: int = 0
    headers: list = field(default_factory=list)  # (name, value) in wire order
    body: bytes = b""

    def header(self, name):
        values = [v for k, v in self.headers if k.lower() == name.lower()]
        return values[0] if values else None


class Http1:
    """One raw HTTP/1 connection; send bytes, read replies one at a time."""

    def __init__(self, port=PORT):
        self.sock = socket.create_connection((HOST, port), timeout=SOCKET_TIMEOUT)
        self.pending = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode())

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            return False
        self.pending += chunk
        return True

    def read_exactly(self, n):
        while len(self.pending) < n and self._fill():
            pass
        out, self.pending = self.pending[:n], self.pending[n:]
        return out

    def read_reply(self, head_only=False):
        """One reply, or None when the server closed first."""
        while b"\r\n\r\n" not in self.pending:
            if not self._fill():
                return None
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        reply = Reply(status_line=lines[0], status=int(lines[0].split(" ")[1]))
        for line in lines[1:]:
            name, value = line.split(":", 1)
            reply.headers.append((name, value.strip()))
        length = 0 if head_only else int(reply.header("content-length") or 0)
        while len(self.pending) < length:
            if not self._fill():
                return None
        reply.body, self.pending = self.pending[:length], self.pending[length:]
        return reply

    def closed_by_server(self):
        """True when the server has closed: reading gives end of stream."""
        try:
            while not self.pending:
                if not self._fill():
                    return True
        except ConnectionResetError:
            return True
        return False


def http1(request, port=PORT):
    """Sends one request on a new connection and returns its reply."""
    with Http1(port) as conn:
        conn.send(request)
        return conn.read_reply()


def get(target, version="HTTP/1.1", headers=""):
    return f"GET {target} {version}\r\nHost: 127.0.0.1:47890\r\n{headers}\r\n"


def post(target, body=b"", headers=""):
    body = body if isinstance(body, bytes) else body.encode()
    head = f"POST {target} HTTP/1.1\r\nHost: 127.0.0.1:47890\r\n{headers}Content-Length: {len(body)}\r\n\r\n"
    return head.encode() + body


class Http2:
    """One HTTP/2 prior-knowledge connection."""

    def __init__(self, port=PORT):
        self.sock = socket.create_connection((HOST, port), timeout=SOCKET_TIMEOUT)
        self.conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=True))
        self.conn.initiate_connection()
        self.sock.sendall(self.conn.data_to_send())
        self.remote_settings = {}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()

    def requests(self, requests):
        """Sends every (method, path, headers, body) at once; returns replies in order."""
        streams = {}
        for method, path, headers, body in requests:
            stream_id = self.conn.get_next_available_stream_id()
            all_headers = [(":method", method), (":path", path), (":scheme", "http"),
                           (":authority", "127.0.0.1:47890")]
            if any(k == ":authority" for k, _ in headers):
                all_headers = [h for h in all_headers if h[0] != ":authority"]
            all_headers += list(headers)
            self.conn.send_headers(stream_id, all_headers, end_stream=body is None)
            if body is not None:
                self.conn.send_data(stream_id, body, end_stream=True)
            streams[stream_id] = Reply()
            self.sock.sendall(self.conn.data_to_send())
        open_streams = set(streams)
        while open_streams:
            data = self.sock.recv(65536)
            if not data:
                break
            for event in self.conn.receive_data(data):
                if isinstance(event, h2.events.ResponseReceived):
                    reply = streams[event.stream_id]
                    for name, value in event.headers:
                        name, value = name.decode(), value.decode()
                        reply.headers.append((name, value))
                        if name == ":status":
                            reply.status = int(value)
                elif isinstance(event, h2.events.DataReceived):
                    streams[event.stream_id].body += event.data
                    self.conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
                elif isinstance(event, (h2.events.StreamEnded, h2.events.StreamReset)):
                    open_streams.discard(event.stream_id)
                elif isinstance(event, h2.events.RemoteSettingsChanged):
                    for key, setting in event.changed_settings.items():
                        self.remote_settings[int(key)] = setting.new_value
            self.sock.sendall(self.conn.data_to_send())
        return [streams[s] for s in sorted(streams)]
