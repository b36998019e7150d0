"""Notices off the machine, against the real program under Wine and servers
this test starts on 127.0.0.1: an HTTP server that records each request and
answers as told (200, 429 with Retry-After, 500, a redirect, or nothing for a
while), one that sends its reply a byte a second, and an SMTP sink (aiosmtpd), plain and with STARTTLS under a certificate the
run's Wine prefix trusts. A failed night and the good one after it are
announced, a good night is not; the retries and their log lines; a slow
server never holds the night, and a stalling one holds the next notice only
for its tries; protected values; no secret in any file; a /once run waits
for its notice, and Exit says which notice it gave up; a body too wide for
its room; a /test-notice run's notices, lines and exit status, with nothing
written."""

import base64
import email
import http.server
import json
import re
import socket
import subprocess
import threading
import time

import harness
from harness import FAST
from test_faults import batch_file, fault_tool
from test_stop_build import IDLE, FINISHED

STAMP = harness.STAMP
SAMPLE = "quillon-sample"
SMTP_SINK = harness.REPO / "tests" / "e2e" / "smtp_sink.py"
SECRET_PATH = "/hooks/T0SECRETpath/B1SECRET"
PASSWORD = "pa55-SECRETword"


class HookServer:
    """A webhook receiver: answers each POST with the next of its replies
    (then 200): a status, (status, headers), ("delay", seconds, reply) or
    ("silent", seconds) for no answer at all; records (time, path, headers,
    body) of each."""

    def __init__(self, replies=()):
        self.replies = list(replies)
        self.requests = []
        self.lock = threading.Lock()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            disable_nagle_algorithm = True
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with owner.lock:
                    owner.requests.append((time.monotonic(), self.path, dict(self.headers), body))
                    reply = owner.replies.pop(0) if owner.replies else 200
                if isinstance(reply, tuple) and reply[0] == "delay":
                    time.sleep(reply[1])
                    reply = reply[2]
                if isinstance(reply, tuple) and reply[0] == "silent":
                    time.sleep(reply[1])
                    self.close_connection = True
                    return
                status, headers = (reply, {}) if isinstance(reply, int) else (reply[0], reply[1])
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"ok")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self):
        return "http://127.0.0.1:%d%s?token=Z9SECRET" % (self.port, SECRET_PATH)

    def bodies(self):
        with self.lock:
            return [json.loads(body.decode("utf-8")) for _, _, _, body in self.requests]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class DripServer:
    """A webhook that reads each POST, sends its status line and then one
    header byte a second for as long as the client stays; records the time
    of each request."""

    def __init__(self):
        self.requests = []
        self.lock = threading.Lock()
        self.stopped = threading.Event()
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.socket.settimeout(0.2)
        self.port = self.socket.getsockname()[1]
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        while not self.stopped.is_set():
            try:
                connection, _ = self.socket.accept()
            except OSError:
                continue
            threading.Thread(target=self.drip, args=(connection,), daemon=True).start()

    def drip(self, connection):
        with connection:
            connection.settimeout(5)
            data = b""
            try:
                while b"\r\n\r\n" not in data:
                    chunk = connection.recv(65536)
                    if not chunk:
                        return
                    data += chunk
                with self.lock:
                    self.requests.append(time.monotonic())
                connection.sendall(b"HTTP/1.1 200 OK\r\nX-Slow: ")
                while not self.stopped.wait(1):
                    connection.sendall(b"x")
            except OSError:
                return

    def url(self):
        return "http://127.0.0.1:%d/hook" % self.port

    def close(self):
        self.stopped.set()
        self.socket.close()


def make_certificate(folder, name="localhost"):
    """A self-signed certificate for the name given: PEM files for the
    server, DER for the prefix's Root store."""
    key, pem, der = folder / "key.pem", folder / "cert.pem", folder / "cert.der"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key),
                    "-out", str(pem), "-days", "2", "-subj", "/CN=" + name,
                    "-addext", "subjectAltName=DNS:" + name], check=True, capture_output=True, timeout=60)
    subprocess.run(["openssl", "x509", "-in", str(pem), "-outform", "DER", "-out", str(der)], check=True,
                   capture_output=True, timeout=60)
    return key, pem, der


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class MailServer:
    """An SMTP sink on 127.0.0.1 (smtp_sink.py under Debian's Python with
    its aiosmtpd): with a certificate it offers STARTTLS and takes a login
    only inside TLS."""

    def __init__(self, folder, tls=None, user="", password=""):
        self.record_path = folder / "smtp-record.jsonl"
        command = ["/usr/bin/python3", str(SMTP_SINK), str(self.record_path), "--user", user,
                   "--password", password]
        if tls is not None:
            command += ["--key", str(tls[0]), "--cert", str(tls[1])]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        line = self.process.stdout.readline()
        if not line.strip().isdigit():
            self.close()
            raise RuntimeError("the SMTP sink did not start")
        self.port = int(line)

    def entries(self, kind):
        if not self.record_path.is_file():
            return []
        return [entry for entry in map(json.loads, self.record_path.read_text().splitlines())
                if entry["kind"] == kind]

    def messages(self):
        return [(e["from"], e["to"], base64.b64decode(e["content"])) for e in self.entries("message")]

    def logins(self):
        return [(e["login"], e["password"], e["tls"]) for e in self.entries("login")]

    def close(self):
        harness.end_process(self.process)


def manual_schema():
    """The json format's schema as the manual gives it: the code block after
    "Its schema"."""
    text = (harness.REPO / "docs" / "manual.md").read_text()
    start = text.index("```json", text.index("Its schema")) + len("```json")
    return json.loads(text[start:text.index("```", start)])


def schema_errors(value, schema, where="$"):
    """Where value breaks the schema, for the schema's own vocabulary: type,
    enum, pattern, required, properties, additionalProperties, items, maxItems."""
    kinds = {"object": dict, "array": list, "string": str, "boolean": bool, "null": type(None)}
    errors = []
    wanted = schema.get("type")
    if wanted is not None:
        names = wanted if isinstance(wanted, list) else [wanted]
        def fits(name):
            if name == "integer":
                return isinstance(value, int) and not isinstance(value, bool)
            return isinstance(value, kinds[name])
        if not any(fits(name) for name in names):
            return ["%s: %r is not %s" % (where, value, wanted)]
    if "enum" in schema and value not in schema["enum"]:
        errors.append("%s: %r not in %s" % (where, value, schema["enum"]))
    if "pattern" in schema and not re.search(schema["pattern"], value):
        errors.append("%s: %r does not match %s" % (where, value, schema["pattern"]))
    if isinstance(value, dict):
        errors += ["%s: %s missing" % (where, name) for name in schema.get("required", []) if name not in value]
        properties = schema.get("properties", {})
        for name, item in value.items():
            if name in properties:
                errors += schema_errors(item, properties[name], where + "." + name)
            elif schema.get("additionalProperties") is False:
                errors.append("%s: %s not allowed" % (where, name))
    if isinstance(value, list):
        if "maxItems" in schema and len(value) > schema["maxItems"]:
            errors.append("%s: more than %d items" % (where, schema["maxItems"]))
        for i, item in enumerate(value):
            errors += schema_errors(item, schema.get("items", {}), "%s[%d]" % (where, i))
    return errors


class NoticeTest(harness.QuillonTestCase):
    """A started program whose settings send notices."""

    def hook(self, replies=()):
        server = HookServer(replies)
        self.addCleanup(server.close)
        return server

    def write_notice_settings(self, **notify):
        path = self.folder / (SAMPLE + ".ini")
        lines = self.sample_settings(iniFileName=harness.win_path(path), **FAST)
        self.assertEqual(lines[-1], ("", None))
        added = [("bKeepStageOutput", "1")] + [(key, value) for key, value in notify.items()]
        path.write_bytes(self.settings_text(lines[:-1] + added + [("", None)]))
        return path

    def start_with(self, settings):
        self.app = self.start_quillon()
        self.driver = self.app.driver
        self.load_settings(self.app, settings)
        self.driver.wait_title(IDLE)

    def run_build(self):
        before = self.app.log()
        self.driver.click(2)
        self.app.wait_log(FINISHED, count=len(re.findall(FINISHED, before)) + 1, timeout=60)
        self.driver.wait_title(IDLE)

    def fail_data_stage(self, code=3):
        batch_file(self.folder / "batch" / "GetLatestParskP4.bat",
                   "for /l %%i in (1,1,30) do echo data line %%i", "exit /b %d" % code)

    def heal_data_stage(self):
        batch_file(self.folder / "batch" / "GetLatestParskP4.bat", "echo all fine")

    def notice_lines(self):
        return re.findall(r"(?:Notice sent to|Warning: notice to) [^\n]*\n", self.app.log())

    def export(self, name):
        return self.folder / "export" / ("Quillon_%s%s" % (SAMPLE, name))

    def test_a_failed_night_then_a_good_one_under_failures_sends_failed_then_fixed(self):
        server = self.hook()
        self.fail_data_stage()
        self.start_with(self.write_notice_settings(notifyOn="failures", notifyWebhookUrl=server.url()))
        self.run_build()
        self.app.wait_log(r"Notice sent to 127\.0\.0\.1 at %s\n" % STAMP)
        self.heal_data_stage()
        self.run_build()
        self.app.wait_log(r"Notice sent to 127\.0\.0\.1 at %s\n" % STAMP, count=2)
        self.run_build()  # a good night after a good one: none
        time.sleep(1)
        self.assertEqual(len(server.requests), 2)
        self.assertEqual(len(self.notice_lines()), 2)

        _, path, headers, _ = server.requests[0]
        self.assertEqual(path, SECRET_PATH + "?token=Z9SECRET")
        self.assertEqual(headers["Content-Type"], "application/json; charset=utf-8")
        failed, fixed = [body["text"].split("\n") for body in server.bodies()]
        self.assertEqual(failed[0], "Quillon %s: build FAILED (GetLatestData exit code 3)" % SAMPLE)
        self.assertRegex(failed[1], r"^Build result: FAILED, 6 stages run, 1 failed \(GetLatestData exit code 3\)")
        self.assertRegex(failed[2], r"^Start: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertRegex(failed[4], r"^Version: %s \(%s\)$" % (re.escape(harness.VERSION), harness.BUILD_ID))
        self.assertIn("GetLatestData: exit code 3, 0:00:0", "\n".join(failed))
        self.assertIn("Compile: exit code 0, ", "\n".join(failed))
        start = failed.index("Last lines of GetLatestData:")
        self.assertEqual(failed[start + 1:start + 21], ["| data line %d" % i for i in range(11, 31)])
        self.assertEqual(failed[-3], "Log file: " + harness.win_path(self.export(".log")))
        self.assertEqual(failed[-2], "Stage view: " + harness.win_path(self.export(".html")))
        self.assertEqual(fixed[0], "Quillon %s: build fixed" % SAMPLE)
        self.assertIn("GetLatestData: exit code 0, ", "\n".join(fixed))
        self.assertNotIn("Last lines", "\n".join(fixed))

    def test_always_sends_one_for_a_good_night(self):
        server = self.hook()
        self.start_with(self.write_notice_settings(notifyOn="always", notifyWebhookUrl=server.url(),
                                                   notifyWebhookFormat="json"))
        self.run_build()
        self.app.wait_log(r"Notice sent to 127\.0\.0\.1 at %s\n" % STAMP)
        [body] = server.bodies()
        self.assertEqual(body["notice"], "ok")
        self.assertEqual(body["subject"], "Quillon %s: build ok" % SAMPLE)
        self.assertEqual([stage["name"] for stage in body["stages"]],
                         ["GetLatestTools", "GetLatestExe", "GetLatestData", "DeleteTempFiles", "Export",
                          "Compile"])
        self.assertTrue(all(stage["exitCode"] == 0 and not stage["failed"] for stage in body["stages"]))
        self.assertEqual(set(body), {"name", "notice", "subject", "result", "failed", "start", "end", "version",
                                     "build", "stages", "logFile", "stageView"})
        self.assertEqual(body["version"], harness.VERSION)
        self.assertRegex(body["build"], "^%s$" % harness.BUILD_ID)
        self.assertEqual(schema_errors(body, manual_schema()), [])
        self.assertNotEqual(schema_errors(dict(body, failed="no"), manual_schema()), [], "the check can fail")

    def test_a_teams_card_has_the_fields_its_receiver_needs(self):
        server = self.hook()
        self.fail_data_stage()
        self.start_with(self.write_notice_settings(notifyOn="failures", notifyWebhookUrl=server.url(),
                                                   notifyWebhookFormat="teams"))
        self.run_build()
        self.app.wait_log(r"Notice sent to 127\.0\.0\.1 at %s\n" % STAMP)
        [card] = server.bodies()
        self.assertEqual(card["type"], "message")
        [attachment] = card["attachments"]
        self.assertEqual(attachment["contentType"], "application/vnd.microsoft.card.adaptive")
        content = attachment["content"]
        self.assertEqual(content["type"], "AdaptiveCard")
        self.assertRegex(content["version"], r"^1\.\d$")
        self.assertTrue(all(item["type"] in ("TextBlock", "FactSet") for item in content["body"]))
        self.assertEqual(content["body"][0]["text"],
                         "Quillon %s: build FAILED (GetLatestData exit code 3)" % SAMPLE)
        self.assertEqual(content["body"][-1]["text"].split("\n")[-1], "data line 30")

    def test_retries_and_their_log_lines_leave_the_nights_own_lines_and_history_as_they_were(self):
        # Two 429s with a Retry-After of one second, then a 500: three tries, given up.
        server = self.hook([(429, {"Retry-After": "1"}), (429, {"Retry-After": "1"}), 500])
        self.fail_data_stage()
        self.start_with(self.write_notice_settings(notifyOn="failures", notifyWebhookUrl=server.url()))
        self.run_build()
        log = self.app.wait_log(r"Warning: notice to 127\.0\.0\.1 failed \(HTTP 500\), tried 3 times at %s\n"
                                % STAMP, timeout=30)
        times = [t for t, _, _, _ in server.requests]
        self.assertEqual(len(times), 3)
        self.assertGreaterEqual(times[1] - times[0], 0.9)
        self.assertLess(times[2] - times[0], 8, "the Retry-After, not the 10-second wait")
        # The notice's line comes after the night's last line; history rows are the night's.
        night_end = log.index("Finished build at ")
        self.assertNotRegex(log[:night_end], r"Notice sent|Warning: notice")
        history = self.export(".history.csv").read_bytes().decode("latin-1")
        self.assertEqual(len(history.strip().split("\n")), 1 + 6 + 1)
        self.assertNotIn("127.0.0.1", history)

    def test_a_server_that_is_down_is_tried_three_times(self):
        port = free_port()
        self.fail_data_stage()
        self.start_with(self.write_notice_settings(notifyOn="failures",
                                                   notifyWebhookUrl="http://127.0.0.1:%d/hook" % port))
        started = time.monotonic()
        self.run_build()
        self.app.wait_log(r"Warning: notice to 127\.0\.0\.1 failed \(no connection\), tried 3 times at %s\n"
                          % STAMP, timeout=90)
        self.assertGreaterEqual(time.monotonic() - started, 39, "10 s, then 30 s between the tries")

    def test_a_slow_server_does_not_hold_the_next_build(self):
        # Silent for longer than a try may last: only the cut ends the try.
        server = self.hook([("silent", 45)])
        self.fail_data_stage()
        self.start_with(self.write_notice_settings(notifyOn="failures", notifyWebhookUrl=server.url()))
        self.run_build()
        harness.poll(lambda: server.requests, 10, what="the notice's request")
        self.heal_data_stage()
        self.run_build()  # six stages and their hand-offs while the server says nothing
        # The second night ended while the first notice still waited for its
        # retry, which comes 20 s after the first try (a try's 10 s, then the
        # 10-s wait).
        self.assertEqual(len(server.requests), 1, "the second night ran while the first notice waited")
        self.assertNotIn("Notice sent", self.app.log())
        # The silent try is cut at 10 s, the retry follows 10 s later and is
        # taken; the second night's notice (fixed) goes after it.
        self.app.wait_log(r"Notice sent to 127\.0\.0\.1 at %s\n" % STAMP, count=2, timeout=60)
        self.assertEqual(len(server.requests), 3)
        gap = server.requests[1][0] - server.requests[0][0]
        # At least the try's 10 s and the wait's 10 s; a try the cut did not
        # end would last the server's 45 s.
        self.assertTrue(19 <= gap < 45, "a try's 10 s, then the 10-s wait: %.1f s" % gap)
        subjects = [body["text"].split("\n")[0] for body in server.bodies()]
        self.assertEqual(subjects, ["Quillon %s: build FAILED (GetLatestData exit code 3)" % SAMPLE] * 2 +
                         ["Quillon %s: build fixed" % SAMPLE])

    def test_a_server_that_drips_its_reply_holds_the_notices_only_for_its_three_tries(self):
        drip = DripServer()
        self.addCleanup(drip.close)
        healthy = self.hook()
        self.fail_data_stage()
        self.start_with(self.write_notice_settings(notifyOn="failures", notifyWebhookUrl=drip.url()))
        self.run_build()
        harness.poll(lambda: drip.requests, 10, what="the first notice's request")
        # The next night's notice goes to a server that answers at once.
        self.heal_data_stage()
        self.load_settings(self.app, self.write_notice_settings(
            notifyOn="failures", notifyWebhookUrl="http://localhost:%d/hook" % healthy.port))
        self.driver.wait_title(IDLE)
        self.run_build()
        # Three tries of 10 s each, cut whatever the server sends, and the
        # waits of 10 s and 30 s between them: about 70 s.
        log = self.app.wait_log(r"Notice sent to localhost at %s\n" % STAMP, timeout=120)
        self.assertRegex(log, r"Warning: notice to 127\.0\.0\.1 failed \(timed out\), tried 3 times at %s\n"
                         r"Notice sent to localhost at %s\n" % (STAMP, STAMP))
        self.assertEqual(len(drip.requests), 3)
        self.assertGreaterEqual(drip.requests[1] - drip.requests[0], 19, "a try's 10 s, then the 10-s wait")
        self.assertGreaterEqual(drip.requests[2] - drip.requests[1], 39, "a try's 10 s, then the 30-s wait")
        [fixed] = healthy.bodies()
        self.assertEqual(fixed["text"].split("\n")[0], "Quillon %s: build fixed" % SAMPLE)

    def test_a_redirect_is_the_answer_and_is_not_followed(self):
        target = self.hook()
        server = self.hook([(307, {"Location": "http://127.0.0.1:%d/elsewhere" % target.port})])
        self.fail_data_stage()
        self.start_with(self.write_notice_settings(notifyOn="failures", notifyWebhookUrl=server.url()))
        self.run_build()
        self.app.wait_log(r"Warning: notice to 127\.0\.0\.1 failed \(HTTP 307\), tried 1 times at %s\n" % STAMP)
        time.sleep(0.5)
        self.assertEqual(len(server.requests), 1)
        self.assertEqual(target.requests, [], "the body never went where the redirect pointed")

    def test_a_wide_body_leaves_out_whole_early_lines_and_keeps_its_result_stages_and_files(self):
        # Three failing stages, each ending with 20 lines of 500 characters
        # beyond ASCII (u-umlaut in the console's code page).
        wide = "\x81" * 497
        for name in ("GetLatestAB", "GetLatestParskP4", "GetLatestParskExe"):
            batch_file(self.folder / "batch" / (name + ".bat"),
                       *["echo L%02d%s" % (i, wide) for i in range(1, 21)], "exit /b 1")
        server = self.hook()
        mail = MailServer(self.folder)
        self.addCleanup(mail.close)
        self.start_with(self.write_notice_settings(
            notifyOn="failures", notifyWebhookUrl=server.url(), notifyMailServer="127.0.0.1:%d" % mail.port,
            notifyMailFrom="n@example.com", notifyMailTo="a@example.com"))
        self.run_build()
        self.app.wait_log(r"Notice sent to 127\.0\.0\.1 at %s\n" % STAMP, count=2)
        [body] = server.bodies()
        [(_, _, content)] = mail.messages()
        texts = {"webhook": body["text"].split("\n"),
                 "mail": email.message_from_bytes(content).get_payload(decode=True).decode("utf-8").split("\r\n")}
        wide_text = "\u00fc" * 497
        for channel, lines in texts.items():
            with self.subTest(channel):
                self.assertRegex(lines[1], r"^Build result: FAILED, 6 stages run, 3 failed ")
                self.assertEqual(lines[5], "GetLatestTools: exit code 1, " + lines[5].split(", ")[1])
                at = lines.index("Last lines of GetLatestTools:")
                for name in ("GetLatestTools", "GetLatestExe", "GetLatestData"):
                    self.assertEqual(lines[at], "Last lines of %s:" % name)
                    left_out = re.fullmatch(r"\| \.\.\. (\d+) earlier lines left out", lines[at + 1])
                    self.assertIsNotNone(left_out, lines[at + 1])
                    first = int(left_out.group(1)) + 1
                    kept = lines[at + 2:at + 2 + 21 - first]
                    self.assertEqual(kept, ["| L%02d%s" % (i, wide_text) for i in range(first, 21)])
                    at += 2 + len(kept)
                self.assertEqual(lines[at], "Log file: " + harness.win_path(self.export(".log")))
                self.assertEqual(lines[at + 1], "Stage view: " + harness.win_path(self.export(".html")))

    def test_exit_while_a_notice_is_on_its_way_says_it_was_not_sent(self):
        # A server that never answers: Exit from the window while the notice is in its first try.
        silent = self.hook([("silent", 120)] * 3)
        self.fail_data_stage()
        self.start_with(self.write_notice_settings(notifyOn="failures", notifyWebhookUrl=silent.url()))
        self.run_build()
        harness.poll(lambda: silent.requests, 10, what="the notice's request")
        self.driver.post_click(3)  # Exit
        started = time.monotonic()
        self.app.wait_exit(60)
        self.assertLess(time.monotonic() - started, 40, "the 15-s wait, not the tries")
        tries = len(silent.requests)
        self.assertRegex(self.app.log(), r"Warning: notice to 127\.0\.0\.1 not sent, the program ended "
                         r"\(tried %d times\) at %s\nQuitting app at %s\n$" % (tries, STAMP, STAMP))
        self.app.close()

        # The end of a /once run: a server that refuses the connection is
        # tried at once and 10 s later, and the 15-s wait ends in the 30-s
        # wait before the third try; one that answers 429 with a huge
        # Retry-After waits 60 s after its one try.
        refused = "http://127.0.0.1:%d/hook" % free_port()
        busy = self.hook([(429, {"Retry-After": "86400"})])
        for url, tries in ((refused, 2), (busy.url(), 1)):
            with self.subTest(url):
                settings = self.write_notice_settings(notifyOn="failures", notifyWebhookUrl=url)
                app = self.start_quillon(args=(harness.win_path(settings), "/once"), find_window=False)
                started = time.monotonic()
                self.assertEqual(app.wait_exit(90), 1)
                self.assertLess(time.monotonic() - started, 50)
                self.assertRegex(app.log(), r"Warning: notice to 127\.0\.0\.1 not sent, the program ended "
                                 r"\(tried %d times\) at %s\nQuitting app at %s\n$" % (tries, STAMP, STAMP))
                app.close()
        self.assertEqual(len(busy.requests), 1)

    def trust_certificate(self, der):
        adder = self.session.wine(fault_tool("add_root_cert", ["crypt32"]), harness.win_path(der))
        self.assertEqual(adder.wait(60), 0, "the certificate is in the prefix's Root store")

    def test_an_https_webhook_is_sent_only_to_a_server_whose_certificate_holds(self):
        import ssl
        good = self.folder / "good"
        other = self.folder / "other"
        good.mkdir()
        other.mkdir()
        key, pem, der = make_certificate(good)
        other_key, other_pem, other_der = make_certificate(other, "otherhost")
        self.trust_certificate(der)
        self.trust_certificate(other_der)
        servers = []
        for certificate, private in ((pem, key), (other_pem, other_key)):
            server = self.hook()
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(str(certificate), str(private))
            server.server.socket = context.wrap_socket(server.server.socket, server_side=True)
            servers.append(server)
        self.fail_data_stage()
        url = "https://localhost:%d/hook" % servers[0].port
        self.start_with(self.write_notice_settings(notifyOn="failures", notifyWebhookUrl=url))
        self.run_build()
        self.app.wait_log(r"Notice sent to localhost at %s\n" % STAMP)
        self.assertEqual(len(servers[0].requests), 1)
        self.app.close()

        # A certificate for another name is refused by the system's checks: nothing is sent.
        url = "https://localhost:%d/hook" % servers[1].port
        self.start_with(self.write_notice_settings(notifyOn="failures", notifyWebhookUrl=url))
        self.run_build()
        self.app.wait_log(r"Warning: notice to localhost failed \(not sent\), tried 1 times at %s\n" % STAMP)
        self.assertEqual(servers[1].requests, [])

    def test_protected_values_reach_their_channels_and_no_secret_reaches_any_file(self):
        key, pem, der = make_certificate(self.folder)
        self.trust_certificate(der)
        mail = MailServer(self.folder, tls=(key, pem), user="night", password=PASSWORD)
        self.addCleanup(mail.close)
        server = self.hook()

        def protect(value):
            run = self.session.wine(harness.QUILLON_EXE, "/protect", value, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
            out, _ = run.communicate(timeout=60)
            self.assertEqual(run.returncode, 0)
            text = out.decode("latin-1").strip()
            self.assertRegex(text, r"^dpapi:[A-Za-z0-9+/=]+$")
            return text

        protected_url, protected_password = protect(server.url()), protect(PASSWORD)
        self.fail_data_stage()
        self.start_with(self.write_notice_settings(
            notifyOn="failures", notifyWebhookUrl=protected_url, notifyMailServer="localhost:%d" % mail.port,
            notifyMailFrom="night@example.com", notifyMailTo="a@example.com, b@example.com",
            notifyMailUser="night", notifyMailPassword=protected_password))
        self.run_build()
        self.app.wait_log(r"Notice sent to 127\.0\.0\.1 at %s\n" % STAMP)
        self.app.wait_log(r"Notice sent to localhost at %s\n" % STAMP, timeout=30)
        self.assertEqual(len(server.requests), 1)
        self.assertEqual(server.requests[0][1], SECRET_PATH + "?token=Z9SECRET")
        self.assertEqual(mail.logins(), [("night", PASSWORD, True)], "the login inside TLS")
        [(sender, recipients, content)] = mail.messages()
        self.assertEqual(sender, "night@example.com")
        self.assertEqual(recipients, ["a@example.com", "b@example.com"])
        message = email.message_from_bytes(content)
        self.assertEqual(message["Subject"], "Quillon %s: build FAILED (GetLatestData exit code 3)" % SAMPLE)
        self.assertIn("| data line 30", message.get_payload(decode=True).decode("utf-8"))
        self.app.close()

        # Every file of the test's folder, the program's output among them.
        for path in self.folder.rglob("*"):
            # Not the certificate's files nor the sink's own record of what it took.
            if path.is_file() and path.suffix not in (".pem", ".der") and path.name != "smtp-record.jsonl":
                data = path.read_bytes()
                for secret in (b"SECRET", PASSWORD.encode(), b"Z9SECRET"):
                    self.assertNotIn(secret, data, path)

    def test_a_mail_server_without_tls_gets_no_login_but_a_relay_without_one_gets_the_mail(self):
        mail = MailServer(self.folder)
        self.addCleanup(mail.close)
        self.fail_data_stage()
        self.start_with(self.write_notice_settings(
            notifyOn="failures", notifyMailServer="127.0.0.1:%d" % mail.port, notifyMailFrom="n@example.com",
            notifyMailTo="a@example.com", notifyMailUser="night", notifyMailPassword=PASSWORD))
        self.run_build()
        log = self.app.wait_log(r"Warning: notice to 127\.0\.0\.1 failed \(no TLS\), tried 1 times at %s\n"
                                % STAMP)
        self.assertIn("Warning: mail server 127.0.0.1 offers no TLS, login not sent\n", log)
        self.assertEqual(mail.logins(), [])
        self.assertEqual(mail.messages(), [])
        self.app.close()

        relay = self.write_notice_settings(notifyOn="failures", notifyMailServer="127.0.0.1:%d" % mail.port,
                                           notifyMailFrom="n@example.com", notifyMailTo="a@example.com")
        self.start_with(relay)
        self.run_build()
        self.app.wait_log(r"Notice sent to 127\.0\.0\.1 at %s\n" % STAMP)
        self.assertEqual(len(mail.messages()), 1)

    def test_a_once_run_with_a_failing_stage_ends_after_its_notice_arrived(self):
        server = self.hook([("delay", 3, 200)])
        self.fail_data_stage()
        settings = self.write_notice_settings(notifyOn="failures", notifyWebhookUrl=server.url())
        app = self.start_quillon(args=(harness.win_path(settings), "/once"), find_window=False)
        self.assertEqual(app.wait_exit(90), 1)
        self.assertEqual(len(server.requests), 1, "the notice arrived before the program ended")
        log = app.log()
        self.assertRegex(log, r"Notice sent to 127\.0\.0\.1 at %s\nQuitting app at %s\n$" % (STAMP, STAMP))


class TestNoticeRunTest(harness.QuillonTestCase):
    """quillon.exe SETTINGS_FILE /test-notice: no window, the test notice to
    each channel through the night's delivery, the delivery's lines on
    standard output, and no file written or changed."""

    hook = NoticeTest.hook
    write_notice_settings = NoticeTest.write_notice_settings

    # Written by the test itself: the run's standard output and error, the sink's record.
    OWN_FILES = ("quillon-stdout.txt", "quillon-stderr.txt", "smtp-record.jsonl")

    def listing(self):
        """Every folder and file under the test's folder, a file with its bytes."""
        return {str(path.relative_to(self.folder)): path.read_bytes() if path.is_file() else None
                for path in self.folder.rglob("*") if path.name not in self.OWN_FILES}

    def run_test_notice(self, settings, timeout=60):
        """A /test-notice run: its exit status and standard output; the
        folder's listing is the same after it."""
        before = self.listing()
        self.assertIn("export", before)
        app = self.start_quillon(args=(harness.win_path(settings), "/test-notice"), find_window=False)
        status = app.wait_exit(timeout)
        self.assertEqual(before, self.listing(), "the run wrote nothing: no log, history, page or metrics")
        return status, app.log()

    def test_a_test_notice_reaches_the_recorder_and_the_sink(self):
        server = self.hook()
        mail = MailServer(self.folder)
        self.addCleanup(mail.close)
        (self.folder / "metrics").mkdir()
        settings = self.write_notice_settings(
            notifyOn="failures", notifyWebhookUrl=server.url(), notifyWebhookFormat="json",
            notifyMailServer="127.0.0.1:%d" % mail.port, notifyMailFrom="n@example.com",
            notifyMailTo="a@example.com", metricsFolder=harness.win_path(self.folder / "metrics"))
        status, log = self.run_test_notice(settings)
        self.assertEqual(status, 0, log)
        self.assertRegex(log, r"^Notice sent to 127\.0\.0\.1 at %s\nNotice sent to 127\.0\.0\.1 at %s\n$"
                         % (STAMP, STAMP))
        subject = "Quillon %s: test notice" % SAMPLE
        [body] = server.bodies()
        self.assertEqual(body["notice"], "test")
        self.assertEqual(body["subject"], subject)
        self.assertFalse(body["failed"])
        self.assertEqual(body["stages"], [])
        self.assertRegex(body["result"], r"^Test notice from \S+, settings file (.+); no build ran$")
        self.assertIn("settings file %s;" % harness.win_path(settings), body["result"])
        self.assertEqual(body["start"], body["end"])
        self.assertEqual(schema_errors(body, manual_schema()), [])
        self.assertNotEqual(schema_errors(dict(body, notice="tested"), manual_schema()), [], "the check can fail")
        [(sender, recipients, content)] = mail.messages()
        self.assertEqual((sender, recipients), ("n@example.com", ["a@example.com"]))
        message = email.message_from_bytes(content)
        self.assertEqual(message["Subject"], subject)
        lines = message.get_payload(decode=True).decode("utf-8").split("\r\n")
        self.assertEqual(lines[:2], [subject, body["result"]])
        self.assertRegex(lines[2], r"^Sent: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertEqual(lines[3], "Version: %s (%s)" % (body["version"], body["build"]))

    def test_a_refused_port_is_tried_three_times_and_ends_with_one(self):
        port = free_port()
        settings = self.write_notice_settings(notifyOn="always",
                                              notifyWebhookUrl="http://127.0.0.1:%d/hook" % port)
        started = time.monotonic()
        status, log = self.run_test_notice(settings, timeout=120)
        self.assertEqual(status, 1, log)
        self.assertGreaterEqual(time.monotonic() - started, 39, "10 s, then 30 s between the tries")
        self.assertRegex(log, r"^Warning: notice to 127\.0\.0\.1 failed \(no connection\), tried 3 times at %s\n$"
                         % STAMP)

    def test_notify_on_never_or_a_missing_file_ends_with_two_and_sends_nothing(self):
        server = self.hook()
        settings = self.write_notice_settings(notifyOn="never", notifyWebhookUrl=server.url())
        status, log = self.run_test_notice(settings)
        self.assertEqual(status, 2, log)
        # The load's warning about the channel set under never, then the refusal.
        self.assertRegex(log, r"^Warning: %s line 47: notifyOn = never, so no notice goes to notifyWebhookUrl\n"
                         r"Test notice not sent: notifyOn is never, quitting at %s\n$"
                         % (re.escape(harness.win_path(settings)), STAMP))
        missing = self.folder / "missing.ini"
        status, log = self.run_test_notice(missing)
        self.assertEqual(status, 2, log)
        self.assertRegex(log, r"^Could not load settings file \"%s\", quitting at %s\n$"
                         % (re.escape(harness.win_path(missing)), STAMP))
        self.assertEqual(server.requests, [])
