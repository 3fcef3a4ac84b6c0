#!/usr/bin/env python3
"""`nodehost serve` over loopback, as curl, a browser's event stream and
hostile clients reach it: its API against `nodehost log --json` on the same
folder, its events while calls are made and across a reconnect, the privacy
options, the metrics, a folder left untouched, and the limits.

Usage: serve_test.py NODEHOST [unittest arguments...]
Every server is started on 127.0.0.1 on a free port and ended by its pid;
every wait has a deadline.
"""

import http.client
import json
import os
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

NODEHOST = ""
DEADLINE = 10.0  # seconds any one wait may take


def run(*args, check=True):
    done = subprocess.run([NODEHOST, *args], capture_output=True, timeout=60, check=False)
    if check and done.returncode != 0:
        raise AssertionError(f"{args}: {done.returncode} {done.stderr.decode()}")
    return done


def call(sysdir, node, name, date="2026-03-12", logon="10:00:00", minutes=5, location="Delft"):
    run("call", "--sysdir", sysdir, "--node", str(node), "--name", name, "--date", date,
        "--logon", logon, "--minutes", str(minutes), "--location", location, "--baud", "9600",
        "--download", "10")


def log_json(sysdir, *filters):
    return run("log", "--sysdir", sysdir, "--json", *filters).stdout.decode()


class Server:
    """A `nodehost serve` of its own, ended by its pid."""

    def __init__(self, sysdir, *options):
        self.process = subprocess.Popen(
            [NODEHOST, "serve", "--sysdir", sysdir, "--listen", "127.0.0.1:0", *options],
            stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.port = None
        end = time.monotonic() + DEADLINE
        line = b""
        while time.monotonic() < end and self.process.poll() is None:
            line = self.process.stderr.readline()
            if b"listening on" in line:
                self.port = int(line.rsplit(b":", 1)[1].strip(b"/\n"))
                break
        if self.port is None:
            self.stop()
            raise AssertionError(f"serve did not start: {line!r}")

    def stop(self):
        """Ends the server; it must end as asked, with status 0 and no report."""
        stopped = self.process.poll() is None
        if stopped:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(DEADLINE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(DEADLINE)
        rest = self.process.stderr.read().decode(errors="replace")
        self.process.stderr.close()
        if stopped and self.process.returncode != 0:
            raise AssertionError(f"serve ended with {self.process.returncode}: {rest[-2000:]}")

    def get(self, path, headers=None, method="GET"):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=DEADLINE)
        try:
            connection.request(method, path, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def rss_kb(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise AssertionError("no VmRSS")

    def sanitized(self):
        """Whether the server runs under AddressSanitizer, whose memory is its own."""
        with open(f"/proc/{self.process.pid}/maps") as maps:
            return "asan" in maps.read()

    def assert_grew_less(self, test, before_kb, most_kb):
        if not self.sanitized():
            test.assertLess(self.rss_kb() - before_kb, most_kb)

    def open_descriptors(self):
        return len(os.listdir(f"/proc/{self.process.pid}/fd"))


class EventReader:
    """A subscriber of /events that reads the stream's events as they come."""

    def __init__(self, port, last_event_id=None, source="127.0.0.1"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE,
                                             source_address=(source, 0))
        extra = f"Last-Event-ID: {last_event_id}\r\n" if last_event_id is not None else ""
        self.sock.sendall(f"GET /events HTTP/1.1\r\nHost: t\r\n{extra}\r\n".encode())
        self.buffer = b""
        head = self._until(b"\r\n\r\n", time.monotonic() + DEADLINE)
        if b" 200 " not in head.split(b"\r\n")[0]:
            raise AssertionError(f"/events answered {head!r}")
        self.chunked = b"chunked" in head.lower()
        self.text = ""

    def _until(self, mark, end):
        while mark not in self.buffer:
            if time.monotonic() > end:
                raise AssertionError(f"no {mark!r} in time")
            data = self._receive(end)
            if not data:
                raise AssertionError("stream closed")
            self.buffer += data
        head, self.buffer = self.buffer.split(mark, 1)
        return head

    def _receive(self, end):
        """What comes before `end`; an AssertionError when nothing does."""
        self.sock.settimeout(max(0.01, end - time.monotonic()))
        try:
            return self.sock.recv(65536)
        except socket.timeout:
            raise AssertionError("nothing came in time") from None

    def _more(self, end):
        if self.chunked:
            size = int(self._until(b"\r\n", end).split(b";")[0], 16)
            while len(self.buffer) < size + 2:
                data = self._receive(end)
                if not data:
                    raise AssertionError("stream closed")
                self.buffer += data
            self.text += self.buffer[:size].decode()
            self.buffer = self.buffer[size + 2:]
        else:
            data = self._receive(end)
            if not data:
                raise AssertionError("stream closed")
            self.text += data.decode()

    def events(self, count, kind=None, within=DEADLINE):
        """The next `count` events (of `kind`, the others passed over), each a
        dict of its fields."""
        found = []
        end = time.monotonic() + within
        while len(found) < count:
            while "\n\n" not in self.text:
                if time.monotonic() > end:
                    raise AssertionError(f"{len(found)} of {count} events in time: {found}")
                try:
                    self._more(end)
                except AssertionError as e:
                    raise AssertionError(f"{len(found)} of {count} events: {found}: {e}") from None
            block, self.text = self.text.split("\n\n", 1)
            fields = {}
            for line in block.split("\n"):
                if line.startswith(":") or ":" not in line:
                    continue
                name, value = line.split(":", 1)
                fields[name] = value[1:] if value.startswith(" ") else value
            if "event" in fields and (kind is None or fields["event"] == kind):
                found.append(fields)
        return found

    def close(self):
        self.sock.close()


def board():
    folder = tempfile.mkdtemp(prefix="serve-test-")
    calls = [(1, "Ann Example", "2026-03-10", "09:00:00", "Utrecht"),
             (2, "Bea Example", "2026-03-11", "10:30:00", "Delft"),
             (1, "Cor Example", "2026-03-11", "23:50:00", "Gouda"),
             (3, "Ann Example", "2026-03-12", "08:15:00", "Utrecht"),
             (2, "Dirk Example", "2026-03-12", "12:00:00", "Breda")]
    for node, name, date, logon, location in calls:
        call(folder, node, name, date=date, logon=logon, location=location)
    return folder


class ApiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = board()
        cls.server = Server(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.folder)

    def test_calls_are_what_log_json_prints(self):
        filters = [
            ("", []),
            ("?date=2026-03-11", ["--date", "2026-03-11"]),
            ("?from=2026-03-11&to=2026-03-12", ["--from", "2026-03-11", "--to", "2026-03-12"]),
            ("?from=2026-03-12", ["--from", "2026-03-12"]),
            ("?node=1", ["--node", "1"]),
            ("?last=2", ["--last", "2"]),
            ("?node=2&last=1", ["--node", "2", "--last", "1"]),
            ("?date=2026-01-01", ["--date", "2026-01-01"]),
        ]
        for query, options in filters:
            with self.subTest(query=query):
                status, headers, body = self.server.get("/api/calls" + query)
                self.assertEqual(status, 200)
                self.assertEqual(body.decode(), log_json(self.folder, *options))
                self.assertEqual(headers["Content-Type"], "application/x-ndjson")

    def test_bad_queries_are_refused(self):
        for path in ["/api/calls?date=2026-02-30", "/api/calls?node=x", "/api/calls?last=-1",
                     "/api/calls?color=red", "/api/calls?node=1&node=2",
                     "/api/calls?date=2026-03-11&from=2026-03-10",
                     "/api/calls?from=2026-03-12&to=2026-03-11", "/?day=FOUR", "/?day=one",
                     "/api/stats?days=0", "/api/stats?all=1&days=3", "/events?x=1"]:
            with self.subTest(path=path):
                status, _, body = self.server.get(path)
                self.assertEqual(status, 400, body)
                self.assertEqual(body.count(b"\n"), 1)

    def test_an_unchanged_answer_is_not_sent_again(self):
        for path in ["/api/calls?last=3", "/api/stats?all=1", "/api/nodes"]:
            with self.subTest(path=path):
                status, headers, body = self.server.get(path)
                self.assertEqual(status, 200)
                tag = headers["ETag"]
                status, _, again = self.server.get(path, {"If-None-Match": tag})
                self.assertEqual((status, again), (304, b""))
                status, _, _ = self.server.get(path, {"If-None-Match": '"0000"'})
                self.assertEqual(status, 200)

    def test_stats_count_what_the_log_holds(self):
        status, _, body = self.server.get("/api/stats?all=1")
        self.assertEqual(status, 200)
        stats = json.loads(body)
        records = [json.loads(line) for line in log_json(self.folder).splitlines()]
        self.assertEqual(stats["total"]["calls"], len(records))
        self.assertEqual(stats["total"]["minutes"], 5 * len(records))
        by_name = {c["name"]: c["calls"] for c in stats["callers"]}
        self.assertEqual(by_name["Ann Example"], 2)
        self.assertEqual({n["node"]: n["calls"] for n in stats["nodes"]}, {1: 2, 2: 2, 3: 1})
        self.assertEqual(stats["per_day"], {"2026-03-10": 1, "2026-03-11": 2, "2026-03-12": 2})
        status, _, body = self.server.get("/api/stats?from=2026-03-12&to=2026-03-12")
        self.assertEqual(json.loads(body)["total"]["calls"], 2)

    def test_metrics_count_by_node_and_pass_promtool(self):
        status, headers, body = self.server.get("/metrics")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/plain; version=0.0.4"))
        text = body.decode()
        for line in ['nodehost_calls_total{node="1"} 2', 'nodehost_calls_total{node="2"} 2',
                     'nodehost_calls_total{node="3"} 1', 'nodehost_call_seconds_total{node="1"} 600',
                     'nodehost_downloaded_bytes_total{node="3"} 10240', "nodehost_log_records 5",
                     "nodehost_log_bytes 1000", "nodehost_nodes_on_line 0"]:
            self.assertIn(line + "\n", text)
        promtool = shutil.which("promtool")
        if promtool is None:
            print("skipped: promtool's check, promtool not installed (apt-get install prometheus)")
            return
        checked = subprocess.run([promtool, "check", "metrics"], input=body, capture_output=True,
                                 timeout=60)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(checked.stdout + checked.stderr, b"")

    def test_one_connection_serves_request_after_request(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=DEADLINE)
        try:
            peers = []
            for path in ["/api/calls?last=1", "/metrics", "/"]:
                connection.request("GET", path)
                response = connection.getresponse()
                response.read()
                self.assertEqual(response.status, 200)
                self.assertNotEqual(response.getheader("Connection"), "close")
                peers.append(connection.sock.getsockname())
            self.assertEqual(len(set(peers)), 1)
        finally:
            connection.close()

    def test_head_sends_the_headers_alone(self):
        status, headers, body = self.server.get("/api/calls", method="HEAD")
        self.assertEqual((status, body), (200, b""))
        self.assertEqual(int(headers["Content-Length"]), len(log_json(self.folder).encode()))

    def test_every_answer_carries_its_policy(self):
        for path in ["/", "/page.js", "/page.css", "/api/calls", "/metrics", "/nothing"]:
            with self.subTest(path=path):
                _, headers, _ = self.server.get(path)
                policy = headers["Content-Security-Policy"]
                self.assertIn("default-src 'none'", policy)
                self.assertIn("script-src 'self'", policy)
                self.assertEqual(headers["X-Content-Type-Options"], "nosniff")

    def test_the_page_reads_without_script(self):
        status, headers, body = self.server.get("/?day=ONE")
        self.assertEqual(status, 200)
        page = body.decode()
        self.assertIn("Bea Example", page)  # 2026-03-11 is not "one day back" from today,
        self.assertIn("Dirk Example", page)  # but the last callers across days hold them
        self.assertIn('href="/?day=THREE"', page)
        self.assertNotIn("<script>", page)
        self.assertIn('<script src="/page.js" defer></script>', page)


class HostileTextTest(unittest.TestCase):
    NAME = '"><img src=x onerror=alert(1)>'
    LOCATION = "<script>x</script>"

    def test_a_record_text_is_escaped_for_where_it_goes(self):
        folder = tempfile.mkdtemp(prefix="serve-test-")
        server = Server(folder)
        try:
            reader = EventReader(server.port)
            call(folder, 1, self.NAME, date=time.strftime("%Y-%m-%d"), location=self.LOCATION)
            event = reader.events(1, "call")[0]
            self.assertEqual(json.loads(event["data"])["name"], self.NAME)
            reader.close()
            _, _, page = server.get("/")
            self.assertNotIn(b"<img", page)
            self.assertNotIn(b"<script>x", page)
            self.assertIn(b"&quot;&gt;&lt;img src=x onerror=alert(1)&gt;", page)  # the last callers
            table = page[page.index(b"<pre>"):page.index(b"</pre>")]
            self.assertIn(b"&lt;script&gt;x&lt;/s", table)  # the day's table, cut to fit
            _, _, body = server.get("/api/calls")
            self.assertEqual(json.loads(body)["location"], self.LOCATION)
            _, _, stats = server.get("/api/stats?local=1")
            self.assertEqual(json.loads(stats)["callers"][0]["name"], self.NAME)
        finally:
            server.stop()
            shutil.rmtree(folder)


class LongLogTest(unittest.TestCase):
    def test_an_answer_of_the_api_is_bounded_whatever_the_log(self):
        folder = tempfile.mkdtemp(prefix="serve-test-")
        call(folder, 1, "Ann Example")
        with open(os.path.join(folder, "BINLOG.WYX"), "rb") as log:
            record = log.read(200)
        with open(os.path.join(folder, "BINLOG.WYX"), "ab") as log:
            log.write(record * 10000)  # 10,001 calls
        server = Server(folder)
        try:
            status, _, body = server.get("/api/calls")
            self.assertEqual(status, 400)
            self.assertIn(b"more than 10000 calls", body)
            status, _, body = server.get("/api/calls?last=10000")
            self.assertEqual(status, 200)
            self.assertEqual(body.decode(), log_json(folder, "--last", "10000"))
            _, _, metrics = server.get("/metrics")
            self.assertIn(b"nodehost_log_records 10001\n", metrics)
        finally:
            server.stop()
            shutil.rmtree(folder)


class PrivacyTest(unittest.TestCase):
    def test_hidden_callers_and_locations_are_shown_nowhere(self):
        folder = board()
        server = Server(folder, "--hide", "ann example", "--hide", " Cor Example ",
                        "--no-locations")
        try:
            shown = [json.loads(line) for line in log_json(folder).splitlines()
                     if "Ann Example" not in line and "Cor Example" not in line]
            _, _, body = server.get("/api/calls")
            served = [json.loads(line) for line in body.decode().splitlines()]
            self.assertEqual([r["index"] for r in served], [r["index"] for r in shown])
            self.assertEqual({r["location"].strip() for r in served}, {""})
            _, _, page = server.get("/")
            for text in [b"Ann Example", b"Cor Example", b"Utrecht", b"Breda"]:
                self.assertNotIn(text, page)
            self.assertIn(b"Dirk Example", page)
            _, _, metrics = server.get("/metrics")
            self.assertIn(b'nodehost_calls_total{node="2"} 2\n', metrics)
            self.assertNotIn(b'node="1"', metrics)  # nodes 1 and 3 had only hidden callers
            self.assertNotIn(b'node="3"', metrics)
            _, _, stats = server.get("/api/stats?all=1")
            self.assertNotIn("Ann Example", [c["name"] for c in json.loads(stats)["callers"]])
            reader = EventReader(server.port)
            today = time.strftime("%Y-%m-%d")
            call(folder, 1, "Ann Example", date=today, location="Utrecht")
            call(folder, 2, "Eve Example", date=today, location="Leiden")
            event = reader.events(1, "call")[0]
            self.assertEqual(json.loads(event["data"])["name"], "Eve Example")
            self.assertEqual(json.loads(event["data"])["location"].strip(), "")
            self.assertEqual(event["id"], "6")  # index 5, Ann's, is never sent
            reader.close()
            _, _, page = server.get("/")
            table = page[page.index(b"<pre>"):page.index(b"</pre>")]
            self.assertIn(b"Eve Example", table)  # today's table, as the viewer drew it
            self.assertNotIn(b"Ann Example", table)
            self.assertNotIn(b"Leiden", table)
        finally:
            server.stop()
            shutil.rmtree(folder)


class RotatedLogTest(unittest.TestCase):
    """A board whose log was moved aside: the API reads its generations as
    `log` and `stats` do."""

    @classmethod
    def setUpClass(cls):
        cls.folder = board()
        run("log", "rotate", "--sysdir", cls.folder)
        call(cls.folder, 2, "New Example", date="2026-03-13", location="Leiden")
        call(cls.folder, 1, "Ann Example", date="2026-03-13")
        cls.server = Server(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.folder)

    def test_calls_are_what_log_json_prints(self):
        for query, options in [("", []), ("?last=3", ["--last", "3"]),
                               ("?date=2026-03-11", ["--date", "2026-03-11"]),
                               ("?from=2026-03-12", ["--from", "2026-03-12"])]:
            with self.subTest(query=query):
                status, _, body = self.server.get("/api/calls" + query)
                self.assertEqual(status, 200)
                self.assertEqual(body.decode(), log_json(self.folder, *options))

    def test_stats_and_the_page_count_the_generations(self):
        stats = json.loads(self.server.get("/api/stats?all=1")[2])
        self.assertEqual(stats["total"]["calls"], 7)
        self.assertEqual({c["name"]: c["calls"] for c in stats["callers"]}["Ann Example"], 3)
        page = self.server.get("/")[2].decode()
        self.assertIn("Dirk Example", page)
        self.assertIn("Cor Example", page)

    def test_events_are_numbered_after_the_generations(self):
        reader = EventReader(self.server.port, last_event_id="4")
        events = reader.events(2, "call")
        reader.close()
        lines = log_json(self.folder).splitlines()
        self.assertEqual([e["id"] for e in events], ["5", "6"])
        self.assertEqual([e["data"] for e in events], lines[5:7])


def calls_by_node(metrics):
    """nodehost_calls_total of the metrics, by node."""
    found = {}
    for line in metrics.splitlines():
        if line.startswith("nodehost_calls_total{"):
            found[line.split('"')[1]] = int(line.split()[-1])
    return found


class CountersTest(unittest.TestCase):
    """The metrics' counters count every call of the log and its generations,
    and never fall when the log is moved aside."""

    def test_the_counters_count_the_generations_and_never_fall(self):
        folder = board()
        run("log", "rotate", "--sysdir", folder)
        call(folder, 1, "New Example", date="2026-03-13")
        server = Server(folder)
        try:
            self.assertEqual(calls_by_node(server.get("/metrics")[2].decode()),
                             {"1": 3, "2": 2, "3": 1})
            reader = EventReader(server.port)
            run("log", "rotate", "--sysdir", folder)
            call(folder, 3, "Newer Example", date="2026-03-13")
            reader.events(1, "call")
            reader.close()
            self.assertEqual(calls_by_node(server.get("/metrics")[2].decode()),
                             {"1": 3, "2": 2, "3": 2})
            # A repair puts another file in the log's place, the same calls but the
            # record of zero bytes: the events and counters go on after them.
            reader = EventReader(server.port)
            with open(os.path.join(folder, "BINLOG.WYX"), "ab") as log:
                log.write(bytes(200))
            zeros = reader.events(1, "call")
            self.assertEqual(json.loads(zeros[0]["data"])["name"], "")
            self.assertEqual(run("log", "--repair", "--sysdir", folder, check=False).returncode, 1)
            call(folder, 2, "After Repair", date="2026-03-13")
            after = reader.events(1, "call")
            self.assertEqual(json.loads(after[0]["data"])["name"], "After Repair")
            with self.assertRaises(AssertionError):  # and no call sent again
                reader.events(1, "call", within=1.0)
            reader.close()
            self.assertEqual(calls_by_node(server.get("/metrics")[2].decode()),
                             {"1": 3, "2": 3, "3": 2})
        finally:
            server.stop()
            shutil.rmtree(folder)


class EventsTest(unittest.TestCase):
    def test_one_event_per_call_none_lost_or_doubled_across_a_reconnect(self):
        folder = board()
        server = Server(folder)
        try:
            self.assertEqual(server.get("/api/calls")[2].decode(), log_json(folder))
            reader = EventReader(server.port)
            for i in range(3):
                call(folder, 1 + i % 2, f"Live {i}", date="2026-03-13")
            first = reader.events(3, "call")
            reader.close()
            for i in range(3, 5):
                call(folder, 2, f"Live {i}", date="2026-03-13")
            again = EventReader(server.port, last_event_id=first[-1]["id"])
            rest = again.events(2, "call")
            call(folder, 3, "Live 5", date="2026-03-13")
            rest += again.events(1, "call")
            events = first + rest
            lines = log_json(folder).splitlines()
            self.assertEqual(server.get("/api/calls")[2].decode().splitlines(), lines)
            self.assertEqual([e["id"] for e in events], [str(i) for i in range(5, 11)])
            self.assertEqual([e["data"] for e in events], lines[5:11])
            with self.assertRaises(AssertionError):  # and nothing more: no event doubled
                again.events(1, "call", within=1.0)
            again.close()
        finally:
            server.stop()
            shutil.rmtree(folder)

    def test_the_calls_after_a_rotation_are_sent_numbered_on(self):
        folder = board()
        server = Server(folder)
        try:
            reader = EventReader(server.port)
            run("log", "rotate", "--sysdir", folder)
            call(folder, 2, "After One", date="2026-03-13")
            call(folder, 3, "After Two", date="2026-03-13")
            events = reader.events(2, "call")
            reader.close()
            lines = log_json(folder).splitlines()
            self.assertEqual([e["id"] for e in events], ["5", "6"])
            self.assertEqual([e["data"] for e in events], lines[5:7])
        finally:
            server.stop()
            shutil.rmtree(folder)

    def test_a_rotation_between_two_looks_is_seen_whatever_the_new_log_holds(self):
        folder = board()
        server = Server(folder)
        try:
            reader = EventReader(server.port)
            server.process.send_signal(signal.SIGSTOP)  # no look until all is done
            try:
                for i in range(2):
                    call(folder, 2, f"Before {i}", date="2026-03-13")
                run("log", "rotate", "--sysdir", folder)
                for i in range(6):
                    call(folder, 1 + i % 3, f"After {i}", date="2026-03-13")
            finally:
                server.process.send_signal(signal.SIGCONT)
            events = reader.events(8, "call")
            reader.close()
            lines = log_json(folder).splitlines()
            self.assertEqual([e["id"] for e in events], [str(i) for i in range(5, 13)])
            self.assertEqual([e["data"] for e in events], lines[5:13])
        finally:
            server.stop()
            shutil.rmtree(folder)

    def test_a_resume_from_the_start_sends_every_call(self):
        folder = board()
        server = Server(folder)
        try:
            reader = EventReader(server.port, last_event_id="1")
            events = reader.events(3, "call")
            self.assertEqual([e["id"] for e in events], ["2", "3", "4"])
            reader.close()
        finally:
            server.stop()
            shutil.rmtree(folder)


class NodesTest(unittest.TestCase):
    def test_a_call_on_line_is_seen_from_its_logon_to_its_hang_up(self):
        folder = board()
        server = Server(folder, "--hide", "Hidden Sysop", "--no-locations")
        on_line = []
        try:
            reader = EventReader(server.port)
            for node, name in [(2, "Eve Example"), (3, "Hidden Sysop")]:
                on_line.append(subprocess.Popen(
                    [NODEHOST, "call", "--sysdir", folder, "--node", str(node), "--name", name,
                     "--alias", name.split()[0], "--location", "Leiden", "--wait-hangup"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            logons = reader.events(2, "node")
            self.assertEqual(sorted(json.loads(e["data"])["node"] for e in logons), [2, 3])
            _, _, body = server.get("/api/nodes")
            nodes = {n["node"]: n for n in json.loads(body)}
            self.assertTrue(nodes[2]["on_line"])
            self.assertEqual((nodes[2]["name"], nodes[2]["alias"], nodes[2]["location"]),
                             ("Eve Example", "Eve", ""))
            self.assertRegex(nodes[2]["since"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
            self.assertTrue(nodes[3]["on_line"])  # on line, as whom it does not say
            self.assertEqual((nodes[3]["name"], nodes[3]["alias"]), ("", ""))
            _, _, page = server.get("/")
            self.assertIn(b"Eve Example", page)
            self.assertNotIn(b"Hidden Sysop", page)
            _, _, metrics = server.get("/metrics")
            self.assertIn(b"nodehost_nodes_on_line 2\n", metrics)
            run("hangup", "--sysdir", folder, "--node", "2")
            self.assertEqual(on_line[0].wait(DEADLINE), 0)
            after = {e["event"]: json.loads(e["data"]) for e in reader.events(2)}
            self.assertEqual(set(after), {"node", "call"})
            self.assertEqual((after["node"]["node"], after["node"]["on_line"]), (2, False))
            self.assertEqual(after["call"]["name"], "Eve Example")
            _, _, body = server.get("/api/nodes")
            nodes = {n["node"]: n for n in json.loads(body)}
            self.assertEqual(sorted(nodes), [1, 2, 3])  # the log's nodes, on line or not
            self.assertEqual([nodes[n]["on_line"] for n in [1, 2, 3]], [False, False, True])
            reader.close()
        finally:
            for process in on_line:
                if process.poll() is None:
                    process.send_signal(signal.SIGHUP)
                    process.wait(DEADLINE)
            server.stop()
            shutil.rmtree(folder)


def tree_state(folder):
    state = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            st = os.stat(path)
            with open(path, "rb") as f:
                state[path] = (st.st_size, st.st_mtime_ns, f.read())
    return state


class ReadOnlyTest(unittest.TestCase):
    def test_serving_writes_no_file_of_the_board(self):
        folder = board()
        before = tree_state(folder)
        server = Server(folder)
        try:
            for path in ["/", "/?day=ONE", "/?day=THREE", "/page.css", "/api/calls",
                         "/api/nodes", "/api/stats", "/metrics"]:
                status, _, _ = server.get(path)
                self.assertEqual(status, 200, path)
            reader = EventReader(server.port)
            reader.close()
        finally:
            server.stop()
        self.assertEqual(tree_state(folder), before)
        self.assertFalse(any(n.upper().startswith("USERDOES") for n in os.listdir(folder)))
        shutil.rmtree(folder)


def raw_request(port, data, source="127.0.0.1", read_for=DEADLINE):
    """What the server answers to `data`, up to its close or `read_for` seconds."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=read_for,
                                    source_address=(source, 0))
    try:
        sock.sendall(data)
        answer = b""
        end = time.monotonic() + read_for
        while time.monotonic() < end:
            try:
                chunk = sock.recv(65536)
            except (ConnectionResetError, socket.timeout):
                break
            if not chunk:
                break
            answer += chunk
        return answer
    finally:
        sock.close()


def closed_within(sock, seconds):
    """Whether the server closes `sock` within `seconds`, reading what it sends."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        sock.settimeout(max(0.05, end - time.monotonic()))
        try:
            if not sock.recv(65536):
                return True
        except ConnectionResetError:
            return True
        except socket.timeout:
            pass
    return False


class HostileClientTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = board()
        cls.server = Server(cls.folder, "--header-timeout", "2", "--idle-timeout", "3",
                            "--most-connections", "300", "--most-per-address", "8",
                            "--most-subscribers", "20")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.folder)

    def assert_still_serving(self):
        status, _, body = self.server.get("/api/calls?last=1")
        self.assertEqual(status, 200)
        self.assertEqual(body.decode(), log_json(self.folder, "--last", "1"))

    def test_requests_that_are_refused(self):
        port = self.server.port
        cases = [
            ("POST", b"POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc", b" 405 "),
            ("PUT", b"PUT /api/calls HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n", b" 405 "),
            ("DELETE", b"DELETE /metrics HTTP/1.1\r\nHost: t\r\n\r\n", b" 405 "),
            ("OPTIONS", b"OPTIONS * HTTP/1.1\r\nHost: t\r\n\r\n", b" 405 "),
            ("a GET with a body", b"GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello",
             b" 413 "),
            ("dot-dot", b"GET /../../etc/passwd HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", b" 404 "),
            ("escaped dot-dot", b"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
             b" 404 "),
            ("a file's name", b"GET /BINLOG.WYX HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", b" 404 "),
            ("under a route", b"GET /api/calls/../../BINLOG.WYX HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
             b" 404 "),
            ("a doubled slash", b"GET //api/calls HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", b" 404 "),
            ("a 1 MB header",
             b"GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n", b" 431 "),
            ("a 1 MB path", b"GET /" + b"a" * (1 << 20) + b" HTTP/1.1\r\nHost: t\r\n\r\n",
             b" 414 "),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                answer = raw_request(port, data, read_for=3)
                self.assertIn(expected, answer.split(b"\r\n")[0] if answer else b"(closed)")
                self.assertNotIn(b"root:", answer)
                self.assertNotIn(b"Ann Example", answer)
        self.assert_still_serving()

    def test_a_slowloris_client_is_cut(self):
        sock = socket.create_connection(("127.0.0.1", self.server.port), timeout=DEADLINE,
                                        source_address=("127.0.0.3", 0))
        started = time.monotonic()
        sock.sendall(b"GET / HTTP/1.1\r\nHost: t\r\n")
        cut = False
        for i in range(40):  # a header line every quarter second, for at most 10 s
            try:
                sock.sendall(f"X-{i}: {i}\r\n".encode())
            except (BrokenPipeError, ConnectionResetError):
                cut = True
                break
            if closed_within(sock, 0.25):
                cut = True
                break
        taken = time.monotonic() - started
        sock.close()
        self.assertTrue(cut, "the trickling client was never cut")
        self.assertLess(taken, 5.0)
        self.assertGreater(taken, 1.5)
        self.assert_still_serving()

    def test_ten_thousand_connections(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < 10500:
            self.skipTest(f"10,000 sockets need more descriptors than the hard limit {hard}")
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 10500), hard))
        before = self.server.rss_kb()
        socks = []
        try:
            for i in range(10000):  # 250 each from 40 loopback addresses
                s = socket.socket()
                s.setblocking(False)
                s.bind((f"127.0.1.{1 + i % 40}", 0))
                try:
                    s.connect(("127.0.0.1", self.server.port))
                except BlockingIOError:
                    pass
                socks.append(s)
            time.sleep(1.0)
            held = self.server.open_descriptors()
            self.assertLess(held, 300 + 64)  # the connections it holds, and its own
            self.server.assert_grew_less(self, before, 64 * 1024)
        finally:
            for s in socks:
                s.close()
        end = time.monotonic() + DEADLINE
        while self.server.open_descriptors() > 64 and time.monotonic() < end:
            time.sleep(0.1)
        self.assert_still_serving()

    def test_one_address_gets_its_share_only(self):
        socks = [socket.create_connection(("127.0.0.1", self.server.port), timeout=DEADLINE,
                                          source_address=("127.0.0.4", 0)) for _ in range(8)]
        try:
            answer = raw_request(self.server.port, b"GET / HTTP/1.1\r\nHost: t\r\n\r\n",
                                 source="127.0.0.4", read_for=2)
            self.assertNotIn(b" 200 ", answer)
            self.assert_still_serving()  # from another address
        finally:
            for s in socks:
                s.close()

    def test_a_subscriber_that_never_reads_is_cut_and_costs_no_memory(self):
        held_before = self.server.open_descriptors()
        sock = socket.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.bind(("127.0.0.5", 0))
        sock.connect(("127.0.0.1", self.server.port))
        sock.sendall(b"GET /events HTTP/1.1\r\nHost: t\r\n\r\n")
        reader = EventReader(self.server.port, source="127.0.0.6")
        before = self.server.rss_kb()
        first = len(log_json(self.folder).splitlines())
        with open(os.path.join(self.folder, "BINLOG.WYX"), "rb") as log:
            record = log.read(200)
        with open(os.path.join(self.folder, "BINLOG.WYX"), "ab") as log:
            log.write(record * 4000)  # 4,000 calls at once, about 2 MB of events
        events = reader.events(4000, "call", within=30)
        self.assertEqual([int(e["id"]) for e in events], list(range(first, first + 4000)))
        self.server.assert_grew_less(self, before, 16 * 1024)
        reader.close()
        end = time.monotonic() + 3 + 5  # the idle time, and a margin
        while self.server.open_descriptors() > held_before and time.monotonic() < end:
            time.sleep(0.1)
        self.assertEqual(self.server.open_descriptors(), held_before,
                         "the subscriber that never reads is held")
        sock.close()
        self.assert_still_serving()

    def test_subscribers_are_bounded_and_a_gone_one_frees_its_place(self):
        server = Server(self.folder, "--most-subscribers", "5")
        try:
            readers = [EventReader(server.port) for _ in range(5)]
            answer = raw_request(server.port, b"GET /events HTTP/1.1\r\nHost: t\r\n\r\n",
                                 read_for=2)
            self.assertIn(b" 503 ", answer.split(b"\r\n")[0])
            readers.pop().close()
            end = time.monotonic() + DEADLINE
            while time.monotonic() < end:  # its place is free within a look or two
                answer = raw_request(server.port, b"GET /events HTTP/1.1\r\nHost: t\r\n\r\n",
                                     read_for=0.5)
                if b" 200 " in answer.split(b"\r\n")[0]:
                    break
            self.assertIn(b" 200 ", answer.split(b"\r\n")[0])
            for r in readers:
                r.close()
        finally:
            server.stop()


class CommandLineTest(unittest.TestCase):
    def test_bad_options_are_one_line_errors(self):
        folder = tempfile.mkdtemp(prefix="serve-test-")
        try:
            for options in [["--listen", "localhost:80"], ["--listen", "127.0.0.1"],
                            ["--listen", "127.0.0.1:70000"], ["--listen", "[::1:80"],
                            ["--threads", "x"], ["--threads", "0"], ["--threads", "65"],
                            ["--idle-timeout", "0"], ["--most-connections", "00"]]:
                with self.subTest(options=options):
                    done = run("serve", "--sysdir", folder, *options, check=False)
                    self.assertEqual(done.returncode, 2)
                    self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
            taken = socket.socket()
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            done = run("serve", "--sysdir", folder, "--listen",
                       f"127.0.0.1:{taken.getsockname()[1]}", check=False)
            taken.close()
            self.assertEqual(done.returncode, 1)
            self.assertIn(b"cannot listen on", done.stderr)
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    NODEHOST = sys.argv.pop(1)
    unittest.main()
