# Prints one stored message as JSON through Python's e-mail parser, for the notice tests to check.
"""Reads one stored message (an .eml, or a mail server's file whose first
line is the envelope recipient) with Python's e-mail parser and prints it as
JSON: to, subject, message_id, body, attachments (type, name, and where its
bytes were written: --out folder); the addresses and display names of From
and To, the names of all headers, the longest line of the header section
and the parser's complaints about the headers."""
import argparse
import email
import email.policy
import json
import os
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--envelope", action="store_true")
    parser.add_argument("--out", default="")
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        raw = f.read()
    envelope = ""
    if args.envelope:
        first, raw = raw.split(b"\n", 1)
        envelope = first.decode()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    body = message.get_body(preferencelist=("plain", "html"))
    attachments = []
    for part in message.iter_attachments():
        entry = {"type": part.get_content_type(), "name": part.get_filename() or ""}
        if args.out:
            path = os.path.join(args.out, os.path.basename(args.file) + "-" + entry["name"])
            with open(path, "wb") as out:
                out.write(part.get_payload(decode=True))
            entry["path"] = path
        attachments.append(entry)
    head = raw.split(b"\r\n\r\n", 1)[0]
    defects = [type(d).__name__ for name in ("From", "To", "Subject") if message[name] is not None
               for d in message[name].defects]
    print(json.dumps({
        "from": str(message["From"]),
        "from_addresses": [a.addr_spec for a in message["From"].addresses] if message["From"] else [],
        "from_name": message["From"].addresses[0].display_name if message["From"] else "",
        "to_addresses": [a.addr_spec for a in message["To"].addresses] if message["To"] else [],
        "to_name": message["To"].addresses[0].display_name if message["To"] else "",
        "header_names": list(message.keys()),
        "longest_header_line": max(len(line) for line in head.split(b"\r\n")),
        "defects": defects,
        "envelope": envelope,
        "to": str(message["To"]),
        "to_address": message["To"].addresses[0].addr_spec if message["To"] else "",
        "subject": str(message["Subject"]),
        "message_id": str(message["Message-ID"]),
        "body": body.get_content() if body is not None else "",
        "attachments": attachments,
    }, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
