"""A mail server for the notice tests, on aiosmtpd (Debian's python3-aiosmtpd).

Prints "listening PORT" once it accepts connections, then stores every
message it accepts as one file per recipient in --folder (the raw message,
its envelope recipient on the first line). Recipients containing --refuse
get "550" at RCPT; a message to a recipient containing --drop is stored and
the connection is then closed before the server answers the data. --delay
waits that many seconds before answering each message. Ends on SIGTERM.
"""
import argparse
import asyncio
import os
import signal
import socket
import sys
import time
import uuid

from aiosmtpd.controller import Controller


class Handler:
    def __init__(self, args):
        self.args = args

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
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
    args = parser.parse_args()

    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    controller = Controller(Handler(args), hostname="127.0.0.1", port=port)
    controller.start()
    print("listening", port, flush=True)
    stop = []
    signal.signal(signal.SIGTERM, lambda *a: stop.append(1))
    while not stop:
        time.sleep(0.05)
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
