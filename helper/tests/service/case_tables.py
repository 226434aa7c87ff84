"""The shared case tables in helper/tests/cases, as the black-box tests read them. Strings
there stand for bytes, one character each (bytes above 0x7F are written \\u0080..\\u00ff);
{"repeat": S, "count": N} stands for S written N times with "{i}" replaced by the index;
an array of such parts stands for the parts joined."""

import json
from dataclasses import dataclass, field
from pathlib import Path

CASES_DIR = Path(__file__).resolve().parents[1] / "cases"


def load(name):
    text = (CASES_DIR / name).read_bytes()
    assert text.isascii(), f"{name} must stay ASCII: write other bytes as \\u00XX"
    return json.loads(text)


def to_bytes(value):
    if isinstance(value, str):
        return value.encode("latin-1")
    if isinstance(value, list):
        return b"".join(to_bytes(part) for part in value)
    unit = value["repeat"]
    if "{i}" not in unit:
        return to_bytes(unit) * value["count"]
    return b"".join(to_bytes(unit.replace("{i}", str(i), 1)) for i in range(value["count"]))


@dataclass
class RouteCase:
    request: str
    method: str
    target: str
    headers: list = field(default_factory=list)  # (name, value) as written
    body: bytes = None
    wire: bool = True
    h2: bool = True
    handler: str = ""  # expected: the handler that answers ...
    params: tuple = None  # ... (start: path, arg)
    status_line: str = ""  # ... or the refusal, as HTTP/1.1 sends it
    status: int = 0  # (the number in it)
    reply: bytes = b""

    def http1_bytes(self):
        head = f"{self.method} {self.target} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        head += "".join(f"{name}: {value}\r\n" for name, value in self.headers)
        if self.body is not None:
            head += f"Content-Length: {len(self.body)}\r\n"
        return head.encode("latin-1") + b"\r\n" + (self.body or b"")


def route_cases():
    cases = []
    for row in load("routes.json")["requests"]:
        method, target = row["request"].split(" ", 1)
        headers = []
        for line in row.get("headers", []):
            name, value = line.split(":", 1)
            headers.append((name, value.lstrip(" ")))
        cases.append(RouteCase(
            request=row["request"], method=method, target=target, headers=headers,
            body=to_bytes(row["body"]) if "body" in row else None, wire=row.get("wire", True), h2=row.get("h2", True),
            handler=row.get("handler", ""), params=tuple(row["params"]) if "params" in row else None,
            status_line=row.get("status_line", ""),
            status=int(row["status_line"].split(" ")[1]) if "status_line" in row else 0,
            reply=to_bytes(row.get("reply", ""))))
    return cases


def malformed_head_cases():
    return [(row["name"], to_bytes(row["request"]), row["status_line"]) for row in load("malformed_heads.json")["heads"]]


@dataclass
class BrowserGuardCase:
    name: str
    headers: list  # (name, value) as written, "{port}" not yet replaced
    refused: bool

    def headers_for(self, port):
        return [(name, value.replace("{port}", str(port), 1)) for name, value in self.headers]


def browser_guard_cases():
    cases = []
    for row in load("browser_guard.json")["requests"]:
        headers = [(name, value.lstrip(" ")) for name, value in (line.split(":", 1) for line in row["headers"])]
        cases.append(BrowserGuardCase(", ".join(row["headers"]) or "no header", headers, row["refused"]))
    return cases


@dataclass
class LineSplitCase:
    name: str
    writes: list  # (unit bytes, count): one write of the child each
    stdout: bytes
    lines: list


def line_split_cases():
    cases = []
    for row in load("line_splitting.json")["cases"]:
        writes = [(to_bytes(r["repeat"]), r["count"]) if isinstance(r, dict) else (to_bytes(r), 1) for r in row["reads"]]
        cases.append(LineSplitCase(row["name"], writes, to_bytes(row.get("stdout", "")),
                                   [to_bytes(line) for line in row["lines"]]))
    return cases
