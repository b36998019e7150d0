"""The mail notice against the real program under Wine: the server's
certificate is checked after STARTTLS before anything more is sent (a fresh
self-signed certificate in no store, a trusted certificate for another name,
the trusted one for its own name), a real message's Date and Message-ID, and
a server that drips or floods its greeting is cut at the try's 10-s
deadline."""

import email
import email.utils
import re
import select
import socket
import ssl
import subprocess
import threading
import time

import harness
import test_notices
from test_notices import PASSWORD, MailServer, make_certificate
from test_stop_build import IDLE

STAMP = harness.STAMP


class StallingServer:
    """An SMTP server on 127.0.0.1 that never ends a reply: each connection,
    in turn, gets the next way of the list. "drip" sends "220-" and then one
    byte a second of its greeting; "flood" answers as a server would up to
    STARTTLS, takes the TLS handshake with the certificate given, and then
    answers the EHLO inside TLS with continuation lines as fast as the
    client reads them. Records for each connection when it was taken and
    when the client closed it (time.monotonic), and the bytes of the endless
    reply sent."""

    def __init__(self, ways, context=None):
        self.ways = list(ways)
        self.context = context
        self.connections = []  # [accepted, closed or None, bytes sent]
        self.lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.stopping = False
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while not self.stopping:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                record = [time.monotonic(), None, 0]
                self.connections.append(record)
                way = self.ways.pop(0) if self.ways else "drip"
            serve = self.drip if way == "drip" else self.flood
            threading.Thread(target=serve, args=(connection, record), daemon=True).start()

    def count(self, record, sent):
        with self.lock:
            record[2] += sent

    def closed(self, record):
        with self.lock:
            record[1] = time.monotonic()

    def drip(self, connection, record):
        greeting = b"220-" + b"x" * 1000
        with connection:
            for i in range(len(greeting)):
                # Wakes at once when the client closes; else sends the next byte after a second.
                readable, _, _ = select.select([connection], [], [], 1.0 if i > 0 else 0)
                try:
                    if readable and not connection.recv(4096):
                        break
                    connection.sendall(greeting[i:i + 1])
                except OSError:
                    break
                self.count(record, 1)
        self.closed(record)

    @staticmethod
    def read_line(connection):
        line = b""
        while not line.endswith(b"\n"):
            piece = connection.recv(1)
            if not piece:
                raise ConnectionError("closed")
            line += piece
        return line

    def flood(self, connection, record):
        lines = b"250-flood flood flood flood flood flood flood flood flood\r\n" * 4096
        try:
            connection.settimeout(15)
            connection.sendall(b"220 flood.example\r\n")
            self.read_line(connection)  # EHLO
            connection.sendall(b"250-flood.example\r\n250 STARTTLS\r\n")
            self.read_line(connection)  # STARTTLS
            connection.sendall(b"220 go ahead\r\n")
            connection = self.context.wrap_socket(connection, server_side=True)
            self.read_line(connection)  # EHLO inside TLS
            while not self.stopping:
                connection.sendall(lines)
                self.count(record, len(lines))
        except OSError:
            pass  # the client closed or reset the connection
        finally:
            self.closed(record)
            connection.close()

    def records(self):
        with self.lock:
            return [list(record) for record in self.connections]

    def close(self):
        self.stopping = True
        self.listener.close()


class MailTlsTest(harness.QuillonTestCase):
    """A started program whose failed night sends a mail notice."""

    # The notice tests' own steps, without their tests.
    write_notice_settings = test_notices.NoticeTest.write_notice_settings
    run_build = test_notices.NoticeTest.run_build
    fail_data_stage = test_notices.NoticeTest.fail_data_stage
    notice_lines = test_notices.NoticeTest.notice_lines
    trust_certificate = test_notices.NoticeTest.trust_certificate

    def start_with(self, settings, env=None):
        """The program with the settings loaded, idle; env: more of its environment."""
        self.app = self.start_quillon(extra_env=env)
        self.driver = self.app.driver
        self.load_settings(self.app, settings)
        self.driver.wait_title(IDLE)

    def mail_server(self, folder, certificate, user="night"):
        key, pem, _ = certificate
        server = MailServer(folder, tls=(key, pem), user=user, password=PASSWORD)
        self.addCleanup(server.close)
        return server

    def send_failed_night(self, host, port, env=None):
        self.fail_data_stage()
        self.start_with(self.write_notice_settings(
            notifyOn="failures", notifyMailServer="%s:%d" % (host, port), notifyMailFrom="night@example.com",
            notifyMailTo="a@example.com", notifyMailUser="night", notifyMailPassword=PASSWORD), env)
        self.run_build()

    def folder_for(self, name):
        folder = self.folder / name
        folder.mkdir()
        return folder

    def assert_nothing_after_the_handshake(self, server):
        """The server saw the first EHLO and the STARTTLS, then nothing: no
        EHLO inside TLS, no login, no sender, no message, and no second try."""
        self.assertEqual(server.entries("ehlo"), [{"kind": "ehlo", "tls": False}])
        self.assertEqual(server.logins(), [])
        self.assertEqual(server.entries("mail"), [])
        self.assertEqual(server.messages(), [])

    def test_a_certificate_in_no_store_gets_no_login_and_no_message(self):
        server = self.mail_server(self.folder_for("fresh"), make_certificate(self.folder_for("cert")))
        self.send_failed_night("localhost", server.port)
        log = self.app.wait_log(r"Warning: notice to localhost failed \(certificate not trusted\), tried 1 times "
                                r"at %s\n" % STAMP)
        self.assertEqual(len(self.notice_lines()), 1)
        self.assertLess(log.index("Finished build at "), log.index("Warning: notice to localhost"))
        self.assert_nothing_after_the_handshake(server)
        self.assertNotIn(PASSWORD, log)

    def test_a_trusted_certificate_reached_by_another_name_gets_no_login_and_no_message(self):
        certificate = make_certificate(self.folder_for("cert"))
        self.trust_certificate(certificate[2])
        server = self.mail_server(self.folder_for("mismatch"), certificate)
        self.send_failed_night("127.0.0.1", server.port)
        self.app.wait_log(r"Warning: notice to 127\.0\.0\.1 failed \(certificate not trusted\), tried 1 times "
                          r"at %s\n" % STAMP)
        self.assertEqual(len(self.notice_lines()), 1)
        self.assert_nothing_after_the_handshake(server)

    def test_the_trusted_certificate_by_its_name_gets_the_login_and_a_message_with_date_and_id(self):
        certificate = make_certificate(self.folder_for("cert"))
        self.trust_certificate(certificate[2])
        server = self.mail_server(self.folder_for("trusted"), certificate)
        before = time.time()
        # A zone ahead of universal time by hours and a half, with summer
        # time from October to April (a rule of the zone's own, no tzdata needed).
        zone = "ACST-9:30ACDT,M10.1.0,M4.1.0/3"
        self.send_failed_night("localhost", server.port, env={"TZ": zone})
        self.app.wait_log(r"Notice sent to localhost at %s\n" % STAMP)
        after = time.time()
        self.assertEqual([entry["tls"] for entry in server.entries("ehlo")], [False, True])
        self.assertEqual(server.logins(), [("night", PASSWORD, True)])
        [(sender, recipients, content)] = server.messages()
        self.assertEqual((sender, recipients), ("night@example.com", ["a@example.com"]))
        message = email.message_from_bytes(content)
        # Date in RFC 5322's form, the local time with the zone's offset, of
        # the moment the night ended; the Message-ID's milliseconds are that
        # moment too.
        self.assertRegex(message["Date"], r"^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d "
                         r"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [-+]\d{4}$")
        moment = email.utils.parsedate_to_datetime(message["Date"])
        date = moment.timestamp()
        self.assertTrue(before - 1 <= date <= after, (before, message["Date"], after))
        self.assertEqual(message["Date"][:3], moment.strftime("%a"))
        offset = subprocess.run(["date", "-d", "@%d" % date, "+%z"], env={"TZ": zone}, capture_output=True,
                                text=True, check=True).stdout.strip()
        self.assertIn(offset, ("+0930", "+1030"))
        self.assertEqual(message["Date"][-5:], offset, "the zone's offset then, summer time counted")
        found = re.fullmatch(r"<quillon\.(\d+)\.(\d+)@example\.com>", message["Message-ID"])
        self.assertIsNotNone(found, message["Message-ID"])
        self.assertEqual(int(found.group(1)) // 1000, int(date))
        self.assertGreater(int(found.group(2)), 0)
        self.assertEqual(len(message.get_all("Date")), 1)
        self.assertEqual(len(message.get_all("Message-ID")), 1)

    def test_a_server_that_drips_or_floods_is_cut_at_each_tries_deadline(self):
        # Drip, then flood inside TLS, then drip: every try is cut at its
        # 10 s, with the retry waits (10 s, then 30 s) between them.
        key, pem, der = make_certificate(self.folder_for("cert"))
        self.trust_certificate(der)
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(str(pem), str(key))
        server = StallingServer(["drip", "flood", "drip"], context)
        self.addCleanup(server.close)
        self.fail_data_stage()
        self.start_with(self.write_notice_settings(
            notifyOn="failures", notifyMailServer="localhost:%d" % server.port,
            notifyMailFrom="night@example.com", notifyMailTo="a@example.com"))
        self.run_build()
        log = self.app.wait_log(r"Warning: notice to localhost failed \(timed out\), tried 3 times at %s\n"
                                % STAMP, timeout=120)
        logged = time.monotonic()
        records = server.records()
        self.assertEqual(len(records), 3, records)
        for (accepted, closed, sent), way in zip(records, ["drip", "flood", "drip"]):
            self.assertIsNotNone(closed, "the client closed the %s connection" % way)
            # The deadline counts from the try's start, just before the
            # connection: 10 s, and 2 s for a loaded machine to act on it.
            self.assertTrue(9.5 <= closed - accepted <= 12, "%s held %.1f s" % (way, closed - accepted))
            self.assertGreater(sent, 5 if way == "drip" else 1000000, way)
        # The waits between the tries come after each cut; the line after the last.
        self.assertGreaterEqual(records[1][0] - records[0][1], 9.5)
        self.assertGreaterEqual(records[2][0] - records[1][1], 29.5)
        self.assertLess(records[2][1], logged)
        self.assertEqual(len(self.notice_lines()), 1)
        self.assertLess(log.index("Finished build at "), log.index("Warning: notice to localhost"))
