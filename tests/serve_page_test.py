#!/usr/bin/env python3
"""The board's page in headless Chromium, driven over its DevTools protocol:
the day's rows drawn, hostile names shown as text (no script of theirs runs,
no element of theirs is made), and a call made while the page is open
appearing on it without a reload.

Usage: serve_page_test.py NODEHOST [SCREENSHOT.png]
Exits 77 (skipped) with one line when Chromium or Python's websocket client
is missing. The server and the browser are ended by their pids.
"""

import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

DEADLINE = 20.0
HOSTILE = ['<script>alert(1)</script>', '"><img src=x onerror=alert(2)>', '<i>Delft</i>']


def skip(why):
    print(f"skipped: {why}")
    sys.exit(77)


try:
    import websocket  # Debian's python3-websocket
except ImportError:
    skip("the page in Chromium, Python's websocket client missing (apt-get install "
         "python3-websocket)")
CHROMIUM = shutil.which("chromium")
if CHROMIUM is None:
    skip("the page in Chromium, which is not installed (apt-get install chromium)")


def ended(process):
    """Ends a process this test started, by its pid, while it is still running."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(DEADLINE)


def call(nodehost, sysdir, node, name, location):
    subprocess.run([nodehost, "call", "--sysdir", sysdir, "--node", str(node), "--name", name,
                    "--location", location, "--minutes", "7", "--baud", "33600"],
                   check=True, capture_output=True, timeout=60)


def wait_for(what, check, within=DEADLINE):
    end = time.monotonic() + within
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"{what}: not within {within} s")


class DevTools:
    """One page of the browser, over its WebSocket."""

    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=DEADLINE)
        self.next_id = 0
        self.events = []

    def send(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise AssertionError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)
        raise AssertionError(f"{method}: no answer in time")

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise AssertionError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def events_named(self, method):
        self.send("Runtime.evaluate", expression="0")  # takes in what came so far
        return [e for e in self.events if e.get("method") == method]


def start_browser(profile):
    options = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
               "--remote-debugging-port=0", "--remote-debugging-address=127.0.0.1",
               "--window-size=1000,1100"]
    if os.geteuid() == 0:
        options.append("--no-sandbox")
    browser = subprocess.Popen([CHROMIUM, *options, "about:blank"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    active = os.path.join(profile, "DevToolsActivePort")
    port = wait_for("the browser's DevTools port",
                    lambda: os.path.exists(active) and open(active).readline().strip())
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=DEADLINE) as r:
        pages = [t for t in json.load(r) if t["type"] == "page"]
    return browser, pages[0]["webSocketDebuggerUrl"]


def main():
    nodehost = sys.argv[1]
    screenshot = sys.argv[2] if len(sys.argv) > 2 else None
    work = tempfile.mkdtemp(prefix="serve-page-test-")
    board = os.path.join(work, "bbs")
    os.mkdir(board)
    for node, name, location in [(1, "Ann Example", "Utrecht"), (2, HOSTILE[0], "Delft"),
                                 (3, HOSTILE[1], HOSTILE[2])]:
        call(nodehost, board, node, name, location)
    server = subprocess.Popen([nodehost, "serve", "--sysdir", board, "--listen", "127.0.0.1:0"],
                              stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    browser = None
    try:
        line = server.stderr.readline().decode()
        if "listening on" not in line:
            raise AssertionError(f"serve did not start: {line!r}")
        address = line.split("listening on ", 1)[1].strip()
        browser, page_url = start_browser(os.path.join(work, "profile"))
        page = DevTools(page_url)
        page.send("Page.enable")
        page.send("Runtime.enable")
        page.send("Log.enable")
        page.send("Page.navigate", url=address)
        wait_for("the page following its events",
                 lambda: page.evaluate("document.documentElement?.dataset.live") == "yes")
        page.evaluate("window.stillTheSamePage = 42")

        table = page.evaluate("document.querySelector('#table pre').textContent")
        rows = [r for r in table.split("\n") if "Example" in r or "<script>" in r or '"><img' in r]
        assert len(rows) == 3, f"today's table has {len(rows)} rows of calls:\n{table}"
        last = page.evaluate("Array.from(document.querySelectorAll('#last td'), c => c.textContent)")
        for text in HOSTILE:
            assert text in last, f"{text!r} is not shown as text: {last}"
        made = page.evaluate("document.querySelectorAll('img, i, iframe, object, embed').length")
        assert made == 0, f"a record's text made {made} elements"
        scripts = page.evaluate("Array.from(document.scripts, s => s.src)")
        assert scripts == [address + "page.js"], f"the page's scripts: {scripts}"

        call(nodehost, board, 4, "Live Caller", "Leiden")
        wait_for("the new call on the page",
                 lambda: "Live Caller" in page.evaluate("document.getElementById('board').textContent"),
                 within=5)
        assert page.evaluate("window.stillTheSamePage") == 42, "the page was loaded again"
        assert int(page.evaluate("document.documentElement.dataset.updates")) >= 1
        table = page.evaluate("document.querySelector('#table pre').textContent")
        assert "Live Caller" in table, "the viewer's table was not drawn again"

        dialogs = page.events_named("Page.javascriptDialogOpening")
        assert not dialogs, f"a record's text ran script: {dialogs}"
        errors = [e["params"]["entry"]["text"] for e in page.events_named("Log.entryAdded")
                  if e["params"]["entry"]["level"] == "error"]
        exceptions = page.events_named("Runtime.exceptionThrown")
        assert not errors and not exceptions, f"the page's errors: {errors} {exceptions}"
        if screenshot:
            shot = page.send("Page.captureScreenshot", format="png", captureBeyondViewport=True)
            with open(screenshot, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        page.ws.close()
    finally:
        if browser is not None:
            ended(browser)
        ended(server)
        server.stderr.close()
        shutil.rmtree(work, ignore_errors=True)
    print("the page drew its rows, showed hostile names as text and took a call live")


if __name__ == "__main__":
    main()
