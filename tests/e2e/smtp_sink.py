"""An SMTP sink for the notice tests, run with Debian's /usr/bin/python3 and
its python3-aiosmtpd: prints its port, then appends one JSON line per
message taken, per login tried and per EHLO and MAIL command (with whether
it came inside TLS) to the record file. With a certificate it offers
STARTTLS and takes a login only inside TLS; a refused login gets its reply
(535). Runs until it is ended."""

import argparse
import base64
import json
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    args = parser.parse_args()
    lock = threading.Lock()

    def write(entry):
        with lock, open(args.record, "a") as record:
            record.write(json.dumps(entry) + "\n")

    class Handler:
        async def handle_EHLO(self, server, session, envelope, hostname, responses):
            write({"kind": "ehlo", "tls": session.ssl is not None})
            session.host_name = hostname  # as the sink does without this hook
            return responses

        async def handle_MAIL(self, server, session, envelope, address, mail_options):
            write({"kind": "mail", "from": address, "tls": session.ssl is not None})
            envelope.mail_from = address
            envelope.mail_options.extend(mail_options)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            write({"kind": "message", "from": envelope.mail_from, "to": list(envelope.rcpt_tos),
                   "content": base64.b64encode(envelope.original_content).decode()})
            return "250 OK"

    def authenticate(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("latin-1")
        password = auth_data.password.decode("latin-1")
        write({"kind": "login", "login": login, "password": password, "tls": session.ssl is not None})
        return AuthResult(success=login == args.user and password == args.password, handled=False)

    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    controller = Controller(Handler(), hostname="127.0.0.1", port=port, tls_context=context,
                            require_starttls=False, authenticator=authenticate, auth_require_tls=True,
                            auth_required=False)
    controller.start()
    print(port, flush=True)
    try:
        threading.Event().wait()
    finally:
        controller.stop()


if __name__ == "__main__":
    sys.exit(main())
