#!/usr/bin/env python3
"""serve_test.py - tintab-serve running, over HTTP on 127.0.0.1: what goes
on the wire (headers, gzip, 304, HEAD, framing, refusals, the log),
rebuilds while requests run, a damaged rebuild, the signals, and hostile
clients beside a normal one. Every loop is bounded, every socket talks to
127.0.0.1 (a few from other loopback source addresses), every port is
chosen free by the service itself. Nothing here is timed: bench/ measures.

    serve_test.py TINTAB TINTAB_SERVE TINTAB_DUMP --group=wire|reload|hostile|unique|page
"""
import gzip
import http.client
import json
import os
import random
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.dom.minidom

TINTAB, SERVE, DUMP = (os.path.abspath(p) for p in sys.argv[1:4])
del sys.argv[1:4]
GROUP = None
if len(sys.argv) > 1 and sys.argv[1].startswith("--group="):
    GROUP = sys.argv.pop(1)[len("--group="):]

# The colours of the lists here: made up for these tests.
FIRST_LIST = """\
170 255 204 Mint Frost
214  59  43 Kiln Ember
40 92 51 Deep Moss
250 240 200 Cream Paper
10 20 30 Night Harbour
"""


def build(base, text):
    """Runs tintab over a list of `text` whose base is `base`."""
    with open(base + ".txt", "w") as f:
        f.write(text)
    subprocess.run([TINTAB, base + ".out", base + ".txt"], check=True, capture_output=True)


class Service:
    """tintab-serve on a free port of 127.0.0.1, its stderr read line by line."""

    def __init__(self, bases, *options):
        self.process = subprocess.Popen([SERVE, "--listen=127.0.0.1:0", *options, *bases],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        line = self.wait_for(r"listening on http://127\.0\.0\.1:(\d+)/")
        self.port = int(re.search(r":(\d+)/", line).group(1))

    def _read(self):
        for line in self.process.stderr:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_for(self, pattern, after=0, seconds=30):
        """The first stderr line from index `after` on that matches."""
        deadline = time.monotonic() + seconds
        with self.changed:
            while True:
                for line in self.lines[after:]:
                    if re.search(pattern, line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no line matching %r on stderr:\n%s" % (pattern, "\n".join(self.lines)))
                self.changed.wait(left)

    def wait_healthy(self):
        for _ in range(300):
            if self.get("/health")[0] == 200:
                return
            time.sleep(0.05)
        raise AssertionError("/health never answered 200")

    def connection(self, timeout=10):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def get(self, path, headers=None, method="GET", body=None):
        c = self.connection()
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            c.close()

    def stop(self, sig=signal.SIGTERM):
        self.process.send_signal(sig)
        status = self.process.wait(timeout=30)
        self.reader.join(timeout=5)
        return status


class AskingClients:
    """Threads that ask `service` for `path` over and over, each on a
    connection of its own (a new one after a failure), until stop() or for
    60 s at most: every answer is kept as (status, the names in its body),
    every failure as its repr."""

    def __init__(self, service, path, threads=4):
        self.answers, self.failures = [], []
        self._service, self._path = service, path
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=self._ask) for _ in range(threads)]
        for t in self._threads:
            t.start()

    def _ask(self):
        c = self._service.connection()
        deadline = time.monotonic() + 60
        while not self._stop.is_set() and time.monotonic() < deadline:
            try:
                c.request("GET", self._path)
                r = c.getresponse()
                self.answers.append((r.status, tuple(re.findall(r'"name":"([^"]*)"', r.read().decode()))))
            except OSError as e:
                self.failures.append(repr(e))
                c.close()
                c = self._service.connection()
        c.close()

    def wait_for(self, names, seconds=30):
        """Waits, `seconds` at most, until some request was answered 200
        with `names`, or one failed."""
        deadline = time.monotonic() + seconds
        while (200, names) not in self.answers and not self.failures and time.monotonic() < deadline:
            time.sleep(0.01)

    def stop(self):
        """Stops the threads; the set of the answers they got."""
        self._stop.set()
        for t in self._threads:
            t.join(timeout=60)
        return set(self.answers)


class ServiceTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.base = os.path.join(self.dir, "colours")
        build(self.base, FIRST_LIST)
        self.services = []

    def tearDown(self):
        for s in self.services:
            if s.process.poll() is None:
                s.process.kill()
                s.process.wait()
            s.reader.join(timeout=5)
            s.process.stderr.close()
        shutil.rmtree(self.dir)

    def start(self, bases=None, *options):
        s = Service(bases or [self.base], *options)
        self.services.append(s)
        s.wait_healthy()
        return s

    def name_of(self, service, hexes, extra=""):
        status, _, body = service.get("/v1/?values=" + hexes + extra)
        self.assertEqual(status, 200, body)
        return re.findall(r'"name":"([^"]*)"', body.decode())


class Wire(ServiceTest):
    def test_headers_keep_alive_gzip_etag_and_head(self):
        s = self.start()
        c = s.connection()
        c.request("GET", "/v1/?values=aaffcc,d63b2b")
        r = c.getresponse()
        plain = r.read()
        self.assertEqual(r.status, 200)
        self.assertEqual(r.getheader("Content-Type"), "application/json; charset=utf-8")
        self.assertEqual(r.getheader("Cache-Control"), "no-cache")
        self.assertEqual(r.getheader("Access-Control-Allow-Origin"), "*")
        self.assertEqual(r.getheader("Vary"), "Accept-Encoding")
        etag = r.getheader("ETag")
        self.assertRegex(etag, r'^"[0-9a-f]{16}"$')
        self.assertEqual(re.findall(r'"name":"([^"]*)"', plain.decode()), ["mint frost", "kiln ember"])
        # The same connection, kept alive: gzip, then 304 for the ETag held.
        c.request("GET", "/v1/?values=aaffcc,d63b2b", headers={"Accept-Encoding": "gzip"})
        r = c.getresponse()
        zipped = r.read()
        self.assertEqual(r.getheader("Content-Encoding"), "gzip")
        self.assertEqual(gzip.decompress(zipped), plain)
        c.request("GET", "/v1/?values=aaffcc,d63b2b", headers={"If-None-Match": etag})
        r = c.getresponse()
        self.assertEqual((r.status, r.read()), (304, b""))
        self.assertEqual(r.getheader("ETag"), etag)
        c.request("HEAD", "/v1/?values=aaffcc,d63b2b")
        r = c.getresponse()
        self.assertEqual((r.status, r.read(), r.getheader("Content-Length")), (200, b"", str(len(plain))))
        c.close()
        # The whole list, streamed in chunks: gzip when asked, 304 for its ETag.
        c = s.connection()
        c.request("GET", "/v1/")
        r = c.getresponse()
        whole = r.read()
        self.assertEqual((r.status, r.getheader("Transfer-Encoding")), (200, "chunked"))
        self.assertEqual(len(json.loads(whole)["colors"]), 5)
        c.request("GET", "/v1/", headers={"Accept-Encoding": "gzip"})
        r = c.getresponse()
        self.assertEqual(r.getheader("Content-Encoding"), "gzip")
        self.assertEqual(gzip.decompress(r.read()), whole)
        c.request("GET", "/v1/", headers={"If-None-Match": r.getheader("ETag"), "Accept-Encoding": "gzip"})
        r = c.getresponse()
        self.assertEqual((r.status, r.read()), (304, b""))
        c.close()
        # Every answer carries an ETag and a Cache-Control, refusals too.
        for path in ["/", "/health", "/v1/", "/v1/lists/", "/v1/names/mint", "/v1/swatch/?color=fff", "/nowhere",
                     "/v1/?values=x", "/openapi.json"]:
            _, headers, _ = s.get(path)
            self.assertIn("ETag", headers, path)
            self.assertIn("Cache-Control", headers, path)
        self.assertEqual(s.stop(), 0)

    def test_framing_pipelining_http10_head_and_bodies(self):
        s = self.start()
        close = b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
        # Each case: the bytes sent at once, the methods of the requests, and
        # for each answer its status and its Connection header (None for none).
        cases = [
            ("pipelined, answered in order",
             b"GET /health HTTP/1.1\r\nHost: x\r\n\r\nGET /nothing HTTP/1.1\r\nHost: x\r\n\r\n" + close,
             ["GET", "GET", "GET"], [(200, None), (404, None), (200, "close")]),
            ("HTTP/1.0 closes", b"GET /health HTTP/1.0\r\n\r\n", ["GET"], [(200, "close")]),
            ("HTTP/1.0 kept alive when asked",
             b"GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /health HTTP/1.0\r\n\r\n",
             ["GET", "GET"], [(200, "Keep-Alive"), (200, "close")]),
            ("a streamed answer to HEAD has no body", b"HEAD /v1/ HTTP/1.1\r\nHost: x\r\n\r\n" + close,
             ["HEAD", "GET"], [(200, None), (200, "close")]),
            ("a streamed answer to HTTP/1.0 ends with the connection", b"GET /v1/ HTTP/1.0\r\n\r\n",
             ["GET"], [(200, "close")]),
            ("a small body read and dropped",
             b"POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde" + close,
             ["POST", "GET"], [(405, None), (200, "close")]),
            ("a chunked body answered at once", b"POST /health HTTP/1.1\r\nHost: x\r\n"
             b"Transfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n", ["POST"], [(405, "close")]),
            ("bytes that are not HTTP", b"NOT A REQUEST\r\n\r\n", ["GET"], [(400, "close")]),
            ("a version that is not spoken", b"GET /health HTTP/2.0\r\nHost: x\r\n\r\n", ["GET"],
             [(505, "close")]),
            ("a version that is not one", b"GET /health HTTX/1.1\r\nHost: x\r\n\r\n", ["GET"], [(400, "close")]),
        ]
        for what, sent, methods, expected in cases:
            sock = socket.create_connection(("127.0.0.1", s.port), timeout=10)
            sock.sendall(sent)
            stream = sock.makefile("rb")
            got = []
            for method in methods:
                status, headers, body = read_answer(stream, method)
                got.append((status, headers.get("connection")))
                if method == "HEAD":
                    self.assertEqual((headers.get("transfer-encoding"), body), ("chunked", b""), what)
                elif status in (400, 405, 505):
                    self.assertIn(b'"status":%d' % status, body, what)
                elif sent.startswith(b"GET /v1/ "):
                    self.assertEqual(len(json.loads(body)["colors"]), 5, what)
            self.assertEqual(got, expected, what)
            self.assertEqual(stream.read(), b"", what)  # closed after the last
            sock.close()
        # Expect: 100-continue: told to go on, then answered once the body is in.
        sock = socket.create_connection(("127.0.0.1", s.port), timeout=10)
        sock.sendall(b"POST /health HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n")
        stream = sock.makefile("rb")
        self.assertEqual(stream.readline(), b"HTTP/1.1 100 Continue\r\n")
        self.assertEqual(stream.readline(), b"\r\n")
        sock.sendall(b"abc")
        self.assertEqual(read_answer(stream, "POST")[0], 405)
        sock.close()
        self.assertEqual(s.stop(), 0)

    def test_requests_of_many_connections_at_once_each_get_their_own_answer(self):
        # Answers made together are sent together: each must still go to its
        # own connection, whole, a HEAD's without its body, in order.
        s = self.start()
        targets = ["%02x%02x%02x" % (i * 37 % 256, i * 91 % 256, i * 53 % 256) for i in range(48)]
        alone = {}
        for t in targets:
            c = s.connection()
            c.request("GET", "/v1/?values=" + t)
            alone[t] = c.getresponse().read()
            c.close()
        socks = [socket.create_connection(("127.0.0.1", s.port), timeout=10) for _ in targets]
        streams = [sock.makefile("rb") for sock in socks]
        for round_ in range(3):
            for i, (sock, t) in enumerate(zip(socks, targets)):
                req = b"GET /v1/?values=%s HTTP/1.1\r\nHost: x\r\n\r\n" % t.encode()
                if i % 6 == 1:
                    req = b"HEAD /v1/?values=%s HTTP/1.1\r\nHost: x\r\n\r\n" % t.encode() + req
                elif i % 6 == 2:
                    req += b"GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n"
                sock.sendall(req)
            for i, (stream, t) in enumerate(zip(streams, targets)):
                if i % 6 == 1:
                    status, headers, body = read_answer(stream, "HEAD")
                    self.assertEqual((status, body, int(headers["content-length"])), (200, b"", len(alone[t])))
                status, headers, body = read_answer(stream, "GET")
                self.assertEqual((status, body), (200, alone[t]), (round_, t))
                if i % 6 == 2:
                    self.assertEqual(read_answer(stream, "GET")[0], 404)
        for sock in socks:
            sock.close()
        self.assertEqual(s.stop(), 0)

    def test_refusals_on_the_wire_and_the_service_goes_on(self):
        s = self.start()
        cases = [
            ("GET", "/v1/?values=" + "f" * 9000, None, 414, b'"status":414'),
            ("POST", "/v1/?values=fff", b"x" * 100000, 405, b'"status":405'),
            ("PUT", "/v1/", None, 405, b'"status":405'),
            ("GET", "/v1/?values=%E0%A4%A", None, 400, b"bad percent-encoding"),
            ("GET", "//[", None, 404, b"no such path"),
            ("GET", "/v1/?values=fff&list=nope", None, 404, b"unknown list"),
        ]
        for method, path, body, status, part in cases:
            got, headers, text = s.get(path, method=method, body=body)
            self.assertEqual(got, status, path[:40])
            self.assertIn(part, text, path[:40])
            if status == 405:
                self.assertEqual(headers.get("Allow"), "GET, HEAD, OPTIONS")
        # A CORS preflight, on a connection that stays open.
        c = s.connection()
        c.request("OPTIONS", "/v1/?values=fff", headers={"Origin": "http://elsewhere.example",
                                                          "Access-Control-Request-Method": "GET"})
        r = c.getresponse()
        self.assertEqual((r.status, r.read()), (204, b""))
        self.assertEqual(r.getheader("Access-Control-Allow-Origin"), "*")
        self.assertEqual(r.getheader("Access-Control-Allow-Methods"), "GET, HEAD, OPTIONS")
        self.assertEqual(r.getheader("Access-Control-Max-Age"), "86400")
        self.assertIn("Accept", r.getheader("Access-Control-Allow-Headers"))
        c.request("GET", "/v1/?values=aaffcc")
        self.assertEqual(c.getresponse().status, 200)
        c.close()
        # A request line too long for a connection's memory is refused
        # all the same, and the service answers the next one.
        sock = socket.create_connection(("127.0.0.1", s.port), timeout=10)
        sock.sendall(b"GET /v1/?values=" + b"f" * 60000 + b" HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertRegex(sock.recv(100), rb"^HTTP/1\.1 414 ")
        sock.close()
        self.assertEqual(self.name_of(s, "aaffcc"), ["mint frost"])
        self.assertEqual(s.stop(), 0)

    def test_swatches_are_valid_xml(self):
        s = self.start()
        for name in ["Salt+%26+Pepper", "%3C%2Fsvg%3E%3Cscript%3E", "%22quoted%22+%27too%27", "%00%1b%ff", "caf%C3%A9"]:
            status, headers, body = s.get("/v1/swatch/?color=d63b2b&name=" + name)
            self.assertEqual(status, 200)
            self.assertEqual(headers["Content-Type"], "image/svg+xml; charset=utf-8")
            svg = xml.dom.minidom.parseString(body)
            self.assertEqual(svg.documentElement.tagName, "svg")
        title = xml.dom.minidom.parseString(s.get("/v1/swatch/?color=d63b2b&name=Salt+%26+Pepper")[2])
        self.assertEqual(title.getElementsByTagName("title")[0].firstChild.data, "Salt & Pepper")

    def test_a_log_line_a_request_unless_quiet(self):
        s = self.start()
        mark = len(s.lines)
        s.get("/v1/?values=aaffcc&x=%22%0a")
        line = s.wait_for(r"GET /v1/", after=mark)
        self.assertRegex(line, r'^127\.0\.0\.1 - - \[\d\d/\w\w\w/\d{4}:\d\d:\d\d:\d\d \+0000\] '
                               r'"GET /v1/\?values=aaffcc&x=%22%0a HTTP/1\.1" 200 \d+$')
        quiet = self.start(None, "--quiet")
        mark = len(quiet.lines)
        quiet.get("/v1/?values=aaffcc")
        self.assertEqual(quiet.stop(), 0)
        self.assertFalse([l for l in quiet.lines[mark:] if "GET" in l], quiet.lines)

    def test_sigterm_answers_the_request_in_flight_and_exits_0(self):
        s = self.start()
        sock = socket.create_connection(("127.0.0.1", s.port), timeout=10)
        # The request line and a header are in; the end of the headers not yet.
        sock.sendall(b"GET /v1/?values=aaffcc HTTP/1.1\r\nHost: x\r\n")
        time.sleep(0.3)
        s.process.send_signal(signal.SIGTERM)
        s.wait_for("SIGTERM: answering the requests in flight")
        sock.sendall(b"\r\n")
        answer = b""
        while b"mint frost" not in answer:
            chunk = sock.recv(4096)
            if not chunk:
                break
            answer += chunk
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer[:100])
        self.assertIn(b"mint frost", answer)
        sock.close()
        self.assertEqual(s.process.wait(timeout=30), 0)
        # It listens no more.
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", s.port), timeout=2)

    def test_sigterm_while_clients_connect_exits_0(self):
        # Connections accepted but not yet handed to their threads when it
        # stops go with the rest, each many times over (the sanitized build
        # reports any use of what a stopped thread held).
        for _ in range(5):
            s = self.start()
            stop = threading.Event()

            def connect():
                deadline = time.monotonic() + 10
                while not stop.is_set() and time.monotonic() < deadline:
                    try:
                        socket.create_connection(("127.0.0.1", s.port), timeout=2).close()
                    except OSError:
                        return  # it listens no more

            clients = [threading.Thread(target=connect) for _ in range(4)]
            for c in clients:
                c.start()
            time.sleep(0.2)
            status = s.stop()
            stop.set()
            for c in clients:
                c.join(timeout=15)
            self.assertEqual(status, 0, "\n".join(s.lines))

    def test_an_unknown_base_is_said_and_health_waits_for_it(self):
        s = Service([self.base, os.path.join(self.dir, "missing")])
        self.services.append(s)
        s.wait_for(r'unable to open colour database ".*missing"')
        status, _, body = s.get("/health")
        self.assertEqual(status, 503)
        self.assertEqual(json.loads(body)["waiting"], ["missing"])
        self.assertEqual(self.name_of(s, "aaffcc"), ["mint frost"])
        # Built later, it is served without a restart.
        build(os.path.join(self.dir, "missing"), "1 2 3 Late Arrival\n")
        s.wait_healthy()
        self.assertEqual(self.name_of(s, "010203", "&list=missing"), ["late arrival"])

    def test_the_openapi_document_and_the_routes_agree(self):
        s = self.start()
        status, headers, body = s.get("/openapi.json")
        self.assertEqual(status, 200)
        doc = json.loads(body)
        self.assertEqual(doc["openapi"], "3.1.0")
        for other in ["/.well-known/openapi.json", "/openapi.yaml"]:
            self.assertEqual(s.get(other)[2], body, other)
        # Every path the document names answers as it says, with a required
        # parameter given its example.
        for path, item in doc["paths"].items():
            operation = item["get"]
            query = []
            target = path
            for p in operation.get("parameters", []):
                if p["in"] == "path":
                    target = target.replace("{%s}" % p["name"], p["example"])
                elif p.get("required"):
                    query.append("%s=%s" % (p["name"], p.get("example", "x")))
            if query:
                target += "?" + "&".join(query)
            for accept in ["application/json", "text/html"] if path == "/" else ["*/*"]:
                got, headers, _ = s.get(target, headers={"Accept": accept})
                self.assertIn(str(got), operation["responses"], target)
                response = operation["responses"][str(got)]
                if "$ref" in response:
                    response = doc["components"]["responses"][response["$ref"].split("/")[-1]]
                self.assertIn(headers["Content-Type"].split(";")[0], response["content"], (target, accept))
        # And every path the service says it serves is in the document.
        _, _, refused = s.get("/nowhere")
        served = re.search(r"the paths served are (.*)", json.loads(refused)["error"]["message"]).group(1)
        named = [p.replace("HEX,HEX...", "{values}").replace("QUERY", "{name}")
                 for p in re.split(r", | and ", served)]
        self.assertEqual(sorted(named), sorted(doc["paths"]))

    def test_a_browser_gets_the_chart_page_and_a_client_the_description(self):
        listed = os.path.join(self.dir, "warm.txt")
        with open(listed, "w") as f:
            f.write("! title: Warm Things\n214 59 43 Kiln Ember\n240 200 150 Sand Dune\n")
        s = self.start([listed, self.base])
        browser = {"Accept": "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"}
        status, headers, page = s.get("/", headers=browser)
        self.assertEqual((status, headers["Content-Type"]), (200, "text/html; charset=utf-8"))
        self.assertIn("Accept", headers["Vary"])
        self.assertIn(b"Kiln Ember", page)  # as the list spells it
        status, headers, body = s.get("/")
        self.assertEqual((status, headers["Content-Type"]), (200, "application/json; charset=utf-8"))
        self.assertEqual(set(json.loads(body)["endpoints"]) >= {"colors", "names", "lists", "health"}, True)
        self.assertNotEqual(s.get("/", headers=browser)[1]["ETag"], headers["ETag"])


class Reload(ServiceTest):
    def test_a_list_edited_in_place_while_clients_loop(self):
        listed = os.path.join(self.dir, "warm.txt")
        targets = ["aaffcc", "d63b2b", "285c33", "faf0c8", "0a141e"]
        old_text = "! title: Warm Things\n" + FIRST_LIST
        new_text = "! title: Warm Things\n" + "".join(
            "%d %d %d Second %s\n" % (int(t[0:2], 16), int(t[2:4], 16), int(t[4:6], 16), t.upper()) for t in targets)
        with open(listed, "w") as f:
            f.write(old_text)
        s = self.start([listed])
        old = tuple(self.name_of(s, ",".join(targets)))
        self.assertEqual(old, ("Mint Frost", "Kiln Ember", "Deep Moss", "Cream Paper", "Night Harbour"))
        new = tuple("Second " + t.upper() for t in targets)
        clients = AskingClients(s, "/v1/?values=" + ",".join(targets))
        clients.wait_for(old)
        # Written in place as an editor may write it: truncated, then in
        # pieces a little apart, well within a poll of each other.
        mark = len(s.lines)
        data = new_text.encode()
        with open(listed, "r+b") as f:
            f.truncate(0)
            f.flush()
            for i in range(0, len(data), 40):
                time.sleep(0.03)
                f.write(data[i:i + 40])
                f.flush()
        s.wait_for(r'serving "warm" from the colour list .*: 5 records', after=mark)
        for _ in range(50):
            if tuple(self.name_of(s, ",".join(targets))) == new:
                break
            time.sleep(0.1)
        clients.wait_for(new)
        kinds = clients.stop()
        self.assertEqual(clients.failures, [])
        self.assertTrue(kinds <= {(200, old), (200, new)}, kinds - {(200, old), (200, new)})
        self.assertIn((200, old), kinds)
        self.assertIn((200, new), kinds)
        # One load for the edit: the list was never read while half written.
        self.assertEqual(len([l for l in s.lines[mark:] if "serving" in l]), 1, s.lines[mark:])
        # A list that goes away keeps its records served, and is read again when it comes back.
        mark = len(s.lines)
        os.rename(listed, listed + ".away")
        s.wait_for(r'unable to read colour list .*warm\.txt.*goes on being served', after=mark)
        self.assertEqual(tuple(self.name_of(s, ",".join(targets))), new)
        os.rename(listed + ".away", listed)
        s.wait_for(r'serving "warm"', after=mark)

    def test_a_rebuild_while_requests_run(self):
        s = self.start()
        targets = ["aaffcc", "d63b2b", "285c33", "faf0c8", "0a141e", "808080", "c0ffee"]
        old = self.expected(targets)
        # The second list adds a record at each target: after the rebuild,
        # each target is named by its own record.
        second = "".join("%d %d %d New %s\n" % (int(t[0:2], 16), int(t[2:4], 16), int(t[4:6], 16), t)
                         for t in targets)
        clients = AskingClients(s, "/v1/?values=" + ",".join(targets))
        clients.wait_for(old)  # requests run before the rebuild
        mark = len(s.lines)
        with open(self.base + ".txt", "a") as f:
            f.write(second)
        subprocess.run([TINTAB, self.base + ".out", self.base + ".txt"], check=True, capture_output=True)
        s.wait_for(r'serving "colours" from .*: 12 records', after=mark)
        new = self.expected(targets)
        self.assertNotEqual(old, new)
        # Answers after the swap come from the new snapshot.
        for _ in range(50):
            if self.name_of(s, ",".join(targets)) == list(new):
                break
            time.sleep(0.1)
        clients.wait_for(new)  # and after it
        kinds = clients.stop()
        self.assertEqual(clients.failures, [])
        self.assertTrue(kinds <= {(200, old), (200, new)}, kinds - {(200, old), (200, new)})
        self.assertIn((200, old), kinds)
        self.assertIn((200, new), kinds)
        self.assertEqual(self.name_of(s, ",".join(targets)), list(new))

    def expected(self, targets):
        """The nearest names by tintab-dump --near, an independent reader."""
        names = []
        for t in targets:
            out = subprocess.run([DUMP, "--colour=never", "--near=#" + t, "--count=1", self.base],
                                 check=True, capture_output=True, text=True).stdout
            names.append(out.split("\t", 1)[1].split(" ", 3)[3].rstrip("\n"))
        return tuple(names)

    def test_a_damaged_rebuild_keeps_the_old_snapshot(self):
        s = self.start()
        good = self.base + ".good"
        shutil.copy(self.base + ".pag", good)
        damaged = self.base + ".damaged"
        with open(good, "rb") as f:
            data = f.read()
        # A .pag cut in its middle, put in place by a rename as a rebuild is.
        with open(damaged, "wb") as f:
            f.write(data[: len(data) // 2])
        mark = len(s.lines)
        os.rename(damaged, self.base + ".pag")
        line = s.wait_for(r"(damaged|unable).*colours", after=mark)
        self.assertIn("the snapshot loaded before goes on being served", line)
        status, _, body = s.get("/v1/lists/")
        self.assertEqual(status, 200)
        listed = json.loads(body)["listDescriptions"]["colours"]
        self.assertEqual(listed["records"], 5)
        self.assertRegex(listed["error"], r'^(unable to open )?colour database ".*colours" ')
        self.assertEqual(self.name_of(s, "aaffcc"), ["mint frost"])
        self.assertEqual(s.get("/health")[0], 200)
        # A good file again: served, and the error gone.
        mark = len(s.lines)
        shutil.copy(good, self.base + ".new")
        os.rename(self.base + ".new", self.base + ".pag")
        s.wait_for(r'serving "colours"', after=mark)
        self.assertIn(b'"error":null', s.get("/v1/lists/")[2])

    def test_a_pag_that_goes_away_and_comes_back(self):
        s = self.start()
        mark = len(s.lines)
        os.rename(self.base + ".pag", self.base + ".away")
        s.wait_for(r'unable to open colour database ".*colours" \(error 2, .*goes on being served', after=mark)
        self.assertEqual(self.name_of(s, "aaffcc"), ["mint frost"])
        self.assertNotEqual(json.loads(s.get("/v1/lists/")[2])["listDescriptions"]["colours"]["error"], None)
        mark = len(s.lines)
        os.rename(self.base + ".away", self.base + ".pag")
        s.wait_for(r'serving "colours"', after=mark)
        self.assertEqual(json.loads(s.get("/v1/lists/")[2])["listDescriptions"]["colours"]["error"], None)

    def test_sighup_loads_every_list_again(self):
        s = self.start()
        mark = len(s.lines)
        s.process.send_signal(signal.SIGHUP)
        s.wait_for("SIGHUP: loading every list again", after=mark)
        s.wait_for(r'serving "colours" from .*: 5 records', after=mark)
        self.assertEqual(self.name_of(s, "aaffcc"), ["mint frost"])
        self.assertEqual(s.stop(), 0)


class Page(ServiceTest):
    def test_a_browsers_root_is_the_chart_of_the_list(self):
        """Headless Chromium opens / as a person would: the chart page of the
        default list, its names as the list spells them, drawn."""
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
        import browser_session
        listed = os.path.join(self.dir, "warm.txt")
        with open(listed, "w") as f:
            f.write("! title: Warm Things\n214 59 43 Kiln Ember\n240 200 150 Sand Dune\n40 92 51 Deep Moss\n")
        s = self.start([listed, self.base])
        browser = browser_session.Browser()
        try:
            tab = browser.tab()
            tab.open("http://127.0.0.1:%d/" % s.port)
            self.assertEqual(tab.evaluate("document.contentType"), "text/html")
            self.assertEqual(tab.evaluate("document.title"), "warm: colour chart")
            tab.wait_for("document.getElementById('total').textContent === '3'", "the chart's count")
            text = tab.evaluate("document.body.innerText")
            for name in ["Kiln Ember", "Sand Dune", "Deep Moss"]:
                self.assertIn(name, text)
            if os.environ.get("TINTAB_SCREENSHOTS"):
                tab.screenshot(os.path.join(os.environ["TINTAB_SCREENSHOTS"], "serve_root.png"))
        finally:
            browser.close()


def read_answer(stream, method):
    """One answer from a socket's stream: (status, headers with lower-case
    names, body), the body framed by its length, its chunks or the end of
    the connection."""
    status = int(stream.readline().split(b" ")[1])
    headers = {}
    while True:
        line = stream.readline()
        if line in (b"\r\n", b""):
            break
        name, _, value = line.decode("latin-1").partition(":")
        headers[name.strip().lower()] = value.strip()
    if method == "HEAD" or status in (204, 304):
        return status, headers, b""
    if "content-length" in headers:
        return status, headers, stream.read(int(headers["content-length"]))
    if headers.get("transfer-encoding") == "chunked":
        body = b""
        while True:
            size = int(stream.readline().strip(), 16)
            body += stream.read(size)
            stream.readline()
            if size == 0:
                return status, headers, body
    return status, headers, stream.read()


def raise_descriptor_limit(wanted):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0] >= wanted


class Hostile(ServiceTest):
    def normal_client_is_answered(self, s):
        """A normal request, answered whole on a connection of its own."""
        c = s.connection(timeout=5)
        c.request("GET", "/v1/?values=aaffcc")
        r = c.getresponse()
        body = r.read()
        c.close()
        self.assertEqual(r.status, 200)
        self.assertIn(b'"name":"mint frost"', body)

    def test_slow_idle_and_huge_clients_beside_a_normal_one(self):
        self.assertTrue(raise_descriptor_limit(2400), "the tests need 2,400 descriptors")
        s = self.start()
        # 2,000 idle connections, from four loopback source addresses (each
        # address may hold 1,000).
        idle = []
        for i in range(2000):
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.bind(("127.0.0.%d" % (2 + i % 4), 0))
            sock.connect(("127.0.0.1", s.port))
            idle.append(sock)
        # A slow client: a byte a second of headers that never end.
        slow = socket.create_connection(("127.0.0.1", s.port), timeout=30)
        slow.sendall(b"GET /v1/?values=aaffcc HTTP/1.1\r\n")
        # Huge ones: a header far past the limit, and a body nobody asked for.
        huge_header = socket.create_connection(("127.0.0.1", s.port), timeout=10)
        huge_body = socket.create_connection(("127.0.0.1", s.port), timeout=10)
        huge_body.sendall(b"GET /v1/?values=fff HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n")

        def flood():
            try:
                huge_header.sendall(b"GET / HTTP/1.1\r\nX-Big: " + b"a" * 200000 + b"\r\n\r\n")
            except OSError:
                pass  # cut off, as it should be

        flooder = threading.Thread(target=flood)
        flooder.start()
        cut_after = None
        started = time.monotonic()
        for second in range(40):
            self.normal_client_is_answered(s)
            try:
                slow.sendall(b"X")
                slow.settimeout(0.01)
                if slow.recv(1) == b"":
                    cut_after = second
                    break
            except socket.timeout:
                pass
            except OSError:
                cut_after = second
                break
            finally:
                slow.settimeout(30)
            time.sleep(max(0.0, started + second + 1 - time.monotonic()))
        self.assertIsNotNone(cut_after, "a client sending a byte a second was never cut off")
        flooder.join(timeout=30)
        self.assertRegex(huge_header.recv(100), rb"^(HTTP/1\.1 4\d\d |$)")
        answer = huge_body.recv(200)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer)
        self.normal_client_is_answered(s)
        for sock in idle + [slow, huge_header, huge_body]:
            sock.close()
        self.assertEqual(s.stop(), 0)

    def test_oversized_requests_are_answered_never_reset(self):
        s = self.start()

        def exchange(request):
            sock = socket.create_connection(("127.0.0.1", s.port), timeout=10)
            try:
                sock.sendall(request)
                answer = b""
                while True:
                    part = sock.recv(65536)
                    if not part:
                        return answer
                    answer += part
            finally:
                sock.close()

        # A request at the limits (a target of 8 KiB, 32 KiB of headers in
        # 300 lines) fits a connection's memory, and is answered.
        target = ("/v1/?values=" + ",".join(["aabbcc"] * 1000) + "&pad=").encode()
        target += b"x" * (8192 - len(target))
        fields = b"".join(b"X-Field-%03d: %s\r\n" % (i, b"v" * 94) for i in range(300))
        answer = exchange(b"GET " + target + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + fields + b"\r\n")
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer[:80])

        values = ",".join(["aabbcc"] * 10000)
        cases = [
            (b"GET /v1/?values=" + values.encode() + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
             414, b'"status":414'),
            (b"GET /v1/?values=fff HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Big: " + b"a" * 50000 + b"\r\n\r\n",
             431, b'"status":431'),
            (b"POST /v1/?values=fff HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 500000\r\n\r\n" +
             b"x" * 500000, 405, b'"status":405'),
            (b"POST /v1/?values=fff HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 3000000\r\n\r\n" +
             b"x" * 3000000, 405, b'"status":405'),
            # Within what a connection holds (1 MiB of line and headers), and past it: JSON
            # refusals all, the connection closed after those past it.
            (b"GET /v1/?values=" + ",".join(["aabbcc"] * 100000).encode() + b" HTTP/1.1\r\nHost: x\r\n"
             b"Connection: close\r\n\r\n", 414, b'"status":414'),
            (b"GET /v1/?values=fff HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Big: " + b"a" * 900000 + b"\r\n\r\n",
             431, b'"status":431'),
            (b"GET /v1/?values=" + ",".join(["aabbcc"] * 200000).encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n",
             414, b'"status":414'),
            (b"GET /v1/?values=fff HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 1100000 + b"\r\n\r\n",
             431, b'"status":431'),
        ]
        for request, status, part in cases:
            for _ in range(20):
                answer = exchange(request)
                self.assertTrue(answer.startswith(b"HTTP/1.1 %d " % status), (request[:40], answer[:80]))
                self.assertIn(part, answer)
        self.normal_client_is_answered(s)
        self.assertEqual(s.stop(), 0)

    def test_one_address_cannot_take_every_connection(self):
        self.assertTrue(raise_descriptor_limit(1400), "the tests need 1,400 descriptors")
        s = self.start()
        held = []
        for _ in range(1100):
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.bind(("127.0.0.9", 0))
            sock.connect(("127.0.0.1", s.port))
            held.append(sock)
        # The service closes the connections over its limit for one address: wait, with a deadline,
        # until it has closed as many as it should, then check that it closed no more.
        closed = set()

        def count_closed():
            for i, sock in enumerate(held):
                if i in closed:
                    continue
                sock.settimeout(0)
                try:
                    if sock.recv(1) == b"":
                        closed.add(i)
                except BlockingIOError:
                    pass
                except OSError:
                    closed.add(i)
            return len(closed)

        deadline = time.monotonic() + 30
        while count_closed() < 100 and time.monotonic() < deadline:
            time.sleep(0.02)
        refused = len(closed)
        self.assertEqual(refused, 100)
        self.normal_client_is_answered(s)
        self.assertEqual(count_closed(), 100, "the service closed a connection under its limit")
        for sock in held:
            sock.close()


class Unique(ServiceTest):
    def test_names_are_those_of_tintab_dump_near(self):
        """noduplicates=true against --near=- --unique, and plain requests
        against --near=- --count=1, on batches crowded round a few colours
        so that many colours want the same name."""
        rng = random.Random(29)
        base = os.path.join(self.dir, "shades")
        build(base, "".join("%d %d %d shade %d\n" % (rng.randrange(256), rng.randrange(256), rng.randrange(256), i)
                            for i in range(1200)))
        s = self.start([base])
        centres = [[rng.randrange(256) for _ in range(3)] for _ in range(4)]
        # The last, 1,000 copies of one colour: the most a request takes.
        for size in [1, 2, 10, 60, 170, 1000, -1000]:
            batch = []
            for _ in range(abs(size)):
                c = rng.choice(centres)
                batch.append("%02x%02x%02x" % tuple(max(0, min(255, v + rng.randrange(-12, 13))) for v in c))
            if size < 0:
                batch = [batch[0]] * -size
            for dump_option, query in [("--unique", "&noduplicates=true"), ("--count=1", "")]:
                got = self.name_of(s, ",".join(batch), query)
                out = subprocess.run([DUMP, "--colour=never", "--near=-", dump_option, base],
                                     input="".join("#%s\n" % b for b in batch), capture_output=True, text=True,
                                     check=True).stdout
                expected = [line.split("\t")[2].split(" ", 3)[3] for line in out.splitlines()]
                self.assertEqual(got, expected, "%d colours, %s" % (size, dump_option))
                if dump_option == "--unique":
                    self.assertEqual(len(set(got)), abs(size))


def load_tests(loader, tests, pattern):
    if GROUP is None:
        return tests
    chosen = {"wire": Wire, "reload": Reload, "hostile": Hostile, "unique": Unique, "page": Page}.get(GROUP)
    if chosen is None:
        raise SystemExit("serve_test.py: no group %r" % GROUP)
    return loader.loadTestsFromTestCase(chosen)


if __name__ == "__main__":
    unittest.main(verbosity=2)
