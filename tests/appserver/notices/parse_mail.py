"""Reads one stored message (an .eml, or a mail server's file whose first
line is the envelope recipient) with Python's e-mail parser and prints it as
JSON: to, subject, message_id, body, attachments (type, name, and where its
bytes were written: --out folder)."""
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
    print(json.dumps({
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
