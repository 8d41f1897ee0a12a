# The notice tests' mail server on aiosmtpd, with TLS, AUTH, refusals, delays and dropped connections on request.
"""A mail server for the notice tests, on aiosmtpd (Debian's python3-aiosmtpd).

Prints "listening PORT" once it accepts connections, then stores every
message it accepts as one file per recipient in --folder (the raw message,
its envelope recipient on the first line). Recipients containing --refuse
get "550" at RCPT; a message to a recipient containing --drop is stored and
the connection is then closed before the server answers the data. --delay
waits that many seconds before answering each message. With --tls-cert and
--tls-key it offers STARTTLS and requires it; with --user and --password it
requires AUTH (after STARTTLS). Ends on SIGTERM.

Misbehaviours: --drop-at-rcpt closes the connection, unanswered, at the RCPT
of a recipient containing it; --stall-data stops reading after its "354"
and never answers; --silent accepts connections and never says anything.
The number of client connections so far is kept in --folder/conexiones.
"""
import argparse
import asyncio
import os
import signal
import socket
import ssl
import sys
import threading
import time
import uuid

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def count_connection(folder, count=[0]):
    count[0] += 1
    with open(os.path.join(folder, "conexiones.tmp"), "w") as out:
        out.write(str(count[0]))
    os.rename(os.path.join(folder, "conexiones.tmp"), os.path.join(folder, "conexiones"))


class CountingSMTP(SMTP):
    def __init__(self, handler, args, **kwargs):
        super().__init__(handler, **kwargs)
        self.args = args

    # Counted at the first greeting of the client: the controller's own
    # check at start sends none.
    async def smtp_EHLO(self, hostname):
        self.count_once()
        return await super().smtp_EHLO(hostname)

    async def smtp_HELO(self, hostname):
        self.count_once()
        return await super().smtp_HELO(hostname)

    def count_once(self):
        if not getattr(self, "counted", False):
            self.counted = True
            count_connection(self.args.folder)

    async def smtp_DATA(self, arg):
        if not self.args.stall_data or not self.envelope.rcpt_tos:
            return await super().smtp_DATA(arg)
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        self.transport.pause_reading()
        await asyncio.sleep(3600)


class CountingController(Controller):
    def __init__(self, handler, args, **kwargs):
        super().__init__(handler, **kwargs)
        self.args = args

    def factory(self):
        return CountingSMTP(self.handler, self.args, **self.SMTP_kwargs)


def serve_silently(folder):
    """Accepts connections, keeps them open and never answers."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    held = []

    def accept():
        while True:
            connection, _ = listener.accept()
            held.append(connection)
            count_connection(folder)

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


class Handler:
    def __init__(self, args):
        self.args = args

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.args.drop_at_rcpt and self.args.drop_at_rcpt in address:
            server.transport.abort()
            return "421 closing"
        if self.args.refuse and self.args.refuse in address:
            return "550 5.1.1 Buzón inexistente: " + address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.args.delay:
            await asyncio.sleep(self.args.delay)
        for rcpt in envelope.rcpt_tos:
            name = os.path.join(self.args.folder, uuid.uuid4().hex + ".eml")
            with open(name + ".tmp", "wb") as out:
                out.write(rcpt.encode() + b"\n")
                out.write(envelope.original_content or envelope.content)
            os.rename(name + ".tmp", name)
        if self.args.drop and any(self.args.drop in r for r in envelope.rcpt_tos):
            server.transport.abort()
            return "421 closing"
        return "250 2.0.0 Aceptado"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--refuse", default="")
    parser.add_argument("--drop", default="")
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--tls-cert", default="")
    parser.add_argument("--tls-key", default="")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--drop-at-rcpt", default="")
    parser.add_argument("--stall-data", action="store_true")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    stop = []
    signal.signal(signal.SIGTERM, lambda *a: stop.append(1))
    if args.silent:
        print("listening", serve_silently(args.folder), flush=True)
        while not stop:
            time.sleep(0.05)
        return 0

    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    options = {}
    if args.tls_cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        options.update(tls_context=context, require_starttls=True)
    if args.user:
        def authenticate(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
                  and auth_data.password.decode() == args.password)
            # Not "handled": aiosmtpd then answers 535 to a wrong password.
            return AuthResult(success=ok, handled=False)
        options.update(authenticator=authenticate, auth_required=True)
    controller = CountingController(Handler(args), args, hostname="127.0.0.1", port=port, **options)
    controller.start()
    print("listening", port, flush=True)
    while not stop:
        time.sleep(0.05)
    if args.stall_data or args.delay > 30:
        # A stalled session would hold the controller's stop.
        os._exit(0)
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
