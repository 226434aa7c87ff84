"""The browser guard against a real browser: headless Chromium, driven by Selenium,
opens a page from another origin (a host name that the browser's resolver maps to
127.0.0.1) which tries to start the companion and to stop the running one through the
installed service: no-cors fetches with a typeless body, text/plain form posts, and a
navigation shaped like DNS rebinding. Nothing starts or stops, the log is unchanged,
and the browser's own network log shows 403 for every request."""

import json
import shutil
import subprocess
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from clients import PORT
from job_helpers import (companion_path, companions_running, err, log_entries, process_state, started_pid, stop,
                         unique, wait_for_entries)

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service as DriverService
from selenium.webdriver.common.by import By

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
OTHER_ORIGIN_HOST = "other-origin.test"
GUARD_TEXT = "Cross-origin requests are not allowed"
# Bounds on waiting for the browser; never speed goals.
PAGE_LOAD_SECONDS = 30
SCRIPT_SECONDS = 30


class PageServer:
    """Serves one page on a free loopback port, for the other origin."""

    def __init__(self, page):
        body = page.encode()

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def browser():
    if not (shutil.which(CHROMIUM) and shutil.which(CHROMEDRIVER)):
        pytest.fail("chromium and chromium-driver are not installed: run scripts/setup")
    profile = tempfile.mkdtemp(prefix="helper-browser-")
    options = Options()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", f"--host-resolver-rules=MAP {OTHER_ORIGIN_HOST} 127.0.0.1"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    driver = webdriver.Chrome(service=DriverService(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(PAGE_LOAD_SECONDS)
    driver.set_script_timeout(SCRIPT_SECONDS)
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def responses_from_service(driver):
    """(url, status) of every response the browser received from the service's port."""
    found = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") != "Network.responseReceived":
            continue
        response = message["params"]["response"]
        if f":{PORT}/" in response["url"]:
            found.append((response["url"], response["status"]))
    return found


def test_curl_without_a_content_type_starts_the_companion_with_this_body(running):
    """The body the page sends is a real start request: only the guard stands in the way."""
    marker = unique("curl")
    body = json.dumps({"path": companion_path(), "arg": err(marker + "\n") + ";sleep"})
    result = subprocess.run(["curl", "-s", "-o", "-", "-w", "\n%{http_code}", "-X", "POST", "-H", "Content-Type:",
                             "--data-binary", body, f"http://127.0.0.1:{PORT}/start"],
                            capture_output=True, timeout=60)
    assert result.stdout == b"\n200", result
    wait_for_entries(lambda e: e[-1:] == [marker.encode()], "the companion's line")
    assert companions_running(marker) == 1
    stop()
    assert companions_running(marker) == 0


ATTACK_SCRIPT = """
const [body, done] = [arguments[0], arguments[arguments.length - 1]];
const fetchBlob = url => fetch(url, {method: "POST", mode: "no-cors", body: new Blob([body])})
    .then(() => "sent", error => "failed: " + error);
const postForm = (url, name) => new Promise(resolve => {
  const frame = document.createElement("iframe");
  frame.name = name;
  frame.onload = () => resolve("loaded");
  document.body.appendChild(frame);
  const form = document.createElement("form");
  form.method = "POST";
  form.enctype = "text/plain";
  form.action = url;
  form.target = name;
  // text/plain gives `name=value`: the name carries the JSON up to a last member that
  // swallows the `=`.
  const input = document.createElement("input");
  input.name = body.slice(0, -1) + ', "pad": "';
  input.value = '"}';
  form.appendChild(input);
  document.body.appendChild(form);
  form.submit();
});
Promise.all([
  fetchBlob("http://127.0.0.1:%(port)d/start"),
  fetchBlob("http://localhost:%(port)d/start"),
  postForm("http://127.0.0.1:%(port)d/start", "start-frame"),
  postForm("http://127.0.0.1:%(port)d/stop", "stop-frame"),
]).then(done);
"""


def test_a_page_from_another_origin_can_neither_start_nor_stop_the_companion(running, browser):
    running_marker = unique("kept")
    kept = started_pid(running_marker)
    before = log_entries()
    marker = unique("browser")
    body = json.dumps({"path": companion_path(), "arg": err(marker + "\n") + ";sleep"})

    with PageServer("<!doctype html><title>other origin</title><body></body>") as page:
        browser.get(f"http://{OTHER_ORIGIN_HOST}:{page.port}/")
        outcomes = browser.execute_async_script(ATTACK_SCRIPT % {"port": PORT}, body)
    # no-cors hides the reply from the page, but the request went out and came back.
    assert outcomes == ["sent", "sent", "loaded", "loaded"]

    # The rebinding shape: the other origin's name, now on the service's port.
    browser.get(f"http://{OTHER_ORIGIN_HOST}:{PORT}/ping")
    assert browser.find_element(By.TAG_NAME, "body").text == GUARD_TEXT

    seen = responses_from_service(browser)
    # The browser may add requests of its own (a favicon): refused the same way.
    assert all(status == 403 for _, status in seen), seen
    urls = [url for url, _ in seen]
    for url, count in [(f"http://127.0.0.1:{PORT}/start", 2), (f"http://localhost:{PORT}/start", 1),
                       (f"http://127.0.0.1:{PORT}/stop", 1), (f"http://{OTHER_ORIGIN_HOST}:{PORT}/ping", 1)]:
        assert urls.count(url) == count, seen
    assert companions_running(marker) == 0
    assert process_state(kept) == "running"
    assert log_entries() == before
    stop()
